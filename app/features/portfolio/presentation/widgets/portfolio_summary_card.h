#pragma once
// The headline card of a portfolio summary: total value, total gain with
// its percentage, cost, cash and unrealised gain, and at most one currency
// notice. Built as plain texts so the portfolio page, the reports hub and
// the dashboard bind the same QML card to it.

#include <QLocale>
#include <QString>
#include <QVariantMap>

#include <array>

#include "features/portfolio/presentation/widgets/portfolio_colors.h"

namespace cindral {
class AppLocalizations;
}
namespace cindral::kernel {
struct PortfolioSummary;
}

namespace cindral::portfolio {

struct SummaryMetric {
  QString label;
  QString value;
  bool coloured = false;
  GainTone tone = GainTone::neutral;
};

struct PortfolioSummaryCardView {
  enum class Notice { none, fxMissing, fxConverted };
  QString totalLabel;
  QString totalValue;
  // Names the gain line: its percentage is of the cost basis, unlike the
  // time-weighted return the performance figures show.
  QString gainLabel;
  QString gain;     // signed money
  QString gainPct;  // signed percentage, "—" without a positive cost basis
  GainTone gainTone = GainTone::neutral;
  std::array<SummaryMetric, 3> metrics;  // cost, cash, unrealised
  Notice notice = Notice::none;
  QString noticeText;
};

PortfolioSummaryCardView buildPortfolioSummaryCard(const AppLocalizations& texts, const QLocale& locale,
                                                   const kernel::PortfolioSummary& summary);
// The keys PortfolioSummaryCard.qml reads.
QVariantMap toVariant(const PortfolioSummaryCardView& view);

// Signed percentages of the portfolio views: two fraction digits.
QString signedPercent(const QLocale& locale, const std::optional<Decimal>& ratio);

}  // namespace cindral::portfolio
