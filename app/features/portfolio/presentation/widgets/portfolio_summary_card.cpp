/*
 * Turns a portfolio summary into localised display texts, and those into the map a QML card binds
 * to. The builder does the formatting and picks the tones from the unformatted amounts; the map
 * conversion only copies and casts, so QML receives strings, booleans and integers. Both steps are
 * free functions that keep no state.
 */
#include "features/portfolio/presentation/widgets/portfolio_summary_card.h"

#include <QVariantList>

#include "core/formatting/number_format.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::portfolio {

QString signedPercent(const QLocale& locale, const std::optional<Decimal>& ratio) {
  return formatPercent(locale, ratio, {.decimalDigits = 2, .isSigned = true});
}

PortfolioSummaryCardView buildPortfolioSummaryCard(const AppLocalizations& texts, const QLocale& locale,
                                                   const kernel::PortfolioSummary& summary) {
  // Every amount on the card is formatted in the summary's base currency.
  const QString currency = QString::fromStdString(summary.baseCurrency);
  PortfolioSummaryCardView v;
  v.totalLabel = texts.commonTotalValue();
  v.totalValue = formatMoney(locale, summary.totalValue(), currency);
  const Decimal gain = summary.totalGain();
  v.gainLabel = texts.dashboardDataOverviewMetricTotalGain();
  v.gain = formatMoney(locale, gain, currency, {.isSigned = true});
  v.gainPct = signedPercent(locale, summary.totalGainPct());
  // The tone comes from the amount, not the percentage, so a gain whose percentage is missing
  // still gets its colour.
  v.gainTone = gainTone(gain);
  v.metrics[0] = {texts.dashboardTotalCost(), formatMoney(locale, summary.costBasis, currency)};
  v.metrics[1] = {texts.dashboardDataOverviewMetricCash(), formatMoney(locale, summary.cash, currency)};
  // Only this metric sets coloured; cost and cash keep the defaults, false and neutral.
  v.metrics[2] = {texts.dashboardUnrealized(),
                  formatMoney(locale, summary.unrealizedGain, currency, {.isSigned = true}), true,
                  gainTone(summary.unrealizedGain)};
  // A missing rate makes the converted notice moot: show only the warning.
  if (summary.fxMissing) {
    v.notice = PortfolioSummaryCardView::Notice::fxMissing;
    v.noticeText = texts.dashboardFxMissing();
  } else if (summary.fxConverted) {
    v.notice = PortfolioSummaryCardView::Notice::fxConverted;
    v.noticeText = texts.dashboardFxConverted(currency);
  }
  return v;
}

QVariantMap toVariant(const PortfolioSummaryCardView& view) {
  QVariantList metrics;
  for (const SummaryMetric& m : view.metrics) {
    metrics.push_back(QVariantMap{{"label", m.label},
                                  {"value", m.value},
                                  {"coloured", m.coloured},
                                  {"tone", static_cast<int>(m.tone)}});
  }
  // The notice travels as a name, whereas the tones travel as the enum's numbers -1, 0 and 1.
  // Renumbering GainTone would therefore change what QML receives.
  QString notice;
  switch (view.notice) {
    case PortfolioSummaryCardView::Notice::fxMissing:
      notice = QStringLiteral("fxMissing");
      break;
    case PortfolioSummaryCardView::Notice::fxConverted:
      notice = QStringLiteral("fxConverted");
      break;
    case PortfolioSummaryCardView::Notice::none:
      break;
  }
  return {{"totalLabel", view.totalLabel}, {"totalValue", view.totalValue},
          {"gainLabel", view.gainLabel},   {"gain", view.gain},
          {"gainPct", view.gainPct},       {"gainTone", static_cast<int>(view.gainTone)},
          {"metrics", metrics},            {"notice", notice},
          {"noticeText", view.noticeText}};
}

}  // namespace cindral::portfolio
