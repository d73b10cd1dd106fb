// Figures of one name on one ledger, as the pages that show them build
// them: the dashboard's data overview and summary card, the portfolio's
// holdings bar and holding returns, the account detail's performance card.
// A holding without any price stays out of both sides of every return.
#include <gtest/gtest.h>

#include <QLocale>

#include <memory>

#include "core/formatting/number_format.h"
#include "features/accounts/domain/account_meta.h"
#include "features/accounts/presentation/detail/account_detail_view_model.h"
#include "features/dashboard/domain/data_overview.h"
#include "features/portfolio/domain/measure_fixtures.h"
#include "features/portfolio/domain/performance_queries.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/portfolio/presentation/holdings_list.h"
#include "features/portfolio/presentation/widgets/portfolio_summary_card.h"
#include "l10n/generated/app_localizations_en.h"

namespace cindral::dashboard {
namespace {

using kernel::testing::D;
using kernel::testing::day;

QString figureValue(const QVariantList& figures, const QString& label) {
  for (const auto& f : figures) {
    if (f.toMap().value("label").toString() == label) return f.toMap().value("value").toString();
  }
  return QStringLiteral("<no %1>").arg(label);
}

class SameFiguresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    const kernel::KernelDate d1 = day(2024, 3, 4);
    kernel::testing::KernelRun k(day(2024, 3, 20));
    k.account("a");
    k.asset("x");
    k.asset("unquoted");
    k.add("a", "DEPOSIT", d1, {.amount = "5000"});
    k.add("a", "BUY", d1, {.amount = "1000", .quantity = "100", .price = "10"}, "x");
    k.add("a", "BUY", d1, {.amount = "1000", .quantity = "50", .price = "20"}, "unquoted");
    k.add("a", "DIVIDEND", day(2024, 3, 10), {.amount = "30"}, "x");
    k.add("a", "SELL", day(2024, 3, 12), {.amount = "220", .quantity = "20", .price = "11"}, "x");
    k.quote("x", d1, "10");
    k.quote("x", day(2024, 3, 15), "12");
    result = k.run();
    summary = kernel::buildPortfolioSummary(*result);
    ASSERT_EQ(summary.accounts.size(), 1u);
  }

  const kernel::HoldingResult& holding(const std::string& assetId) const {
    for (const auto& h : summary.holdings) {
      if (h.assetId == assetId) return h;
    }
    throw std::runtime_error("no holding " + assetId);
  }

  kernel::SharedKernelResult result;
  kernel::PortfolioSummary summary;
  const QLocale locale{QStringLiteral("en_US")};
  const AppLocalizationsEn en;
};

TEST_F(SameFiguresTest, ReturnsGainsAndValuesAgreeAcrossPages) {
  const DataOverviewMetrics dashboard = buildDataOverviewMetrics(
      [](std::string_view, std::string_view, QDate) { return std::optional<Decimal>(); }, {}, DataOverviewRequest{},
      *result);
  const portfolio::PortfolioSummaryCardView card = portfolio::buildPortfolioSummaryCard(en, locale, summary);
  const portfolio::HoldingsListing listing = portfolio::listHoldings(summary, {}, {}, portfolio::HoldingsFilter{});
  const portfolio::HoldingsSummaryTotals bar = portfolio::summarizeHoldings(listing.entries, listing.cash);
  const kernel::AccountPortfolioResult& entry = summary.accounts.front();
  const kernel::PerformanceResult& perf = kernel::performance(*result, kernel::MeasureProfile::full, "a");
  const QVariantList account = accounts::accountPerformanceMetrics(entry, "USD", perf, "1Y");

  // Unrealised return: 80 held at 12 on a cost of 800; the unpriced 1,000
  // is in neither side (not 160 / 1,800).
  EXPECT_FALSE(holding("unquoted").marketValue);
  EXPECT_EQ(holding("x").unrealizedGainPct, std::optional(D("0.2")));
  EXPECT_EQ(dashboard.percentFor(DataOverviewMetric::holdingGainPct), holding("x").unrealizedGainPct);

  // Unrealised gain: the dashboard, the summary card, the holdings bar and
  // the account's card.
  EXPECT_EQ(dashboard.unrealizedGain, D("160"));
  EXPECT_EQ(bar.unrealized, dashboard.unrealizedGain);
  EXPECT_EQ(entry.unrealizedGain, dashboard.unrealizedGain);
  const QString unrealized = formatMoney(locale, D("160"), u"USD", {.isSigned = true});
  EXPECT_EQ(card.metrics[2].label, en.dashboardUnrealized());
  EXPECT_EQ(card.metrics[2].value, unrealized);
  EXPECT_EQ(figureValue(account, en.portfolioUnrealized()), unrealized);

  // Market value is the holdings alone wherever it is called so; holdings
  // and cash together are the total value, on the card and the account's.
  EXPECT_EQ(dashboard.marketValue, D("960"));
  EXPECT_EQ(bar.marketValue, dashboard.marketValue);
  EXPECT_EQ(figureValue(account, en.portfolioMarketValue()), QStringLiteral("<no Market value>"));
  EXPECT_EQ(card.totalLabel, en.commonTotalValue());
  EXPECT_EQ(figureValue(account, en.commonTotalValue()), card.totalValue);
  EXPECT_EQ(card.totalValue, formatMoney(locale, dashboard.marketValue + dashboard.cash, u"USD"));

  // Total gain: unrealised, realised (20) and income (30) on the dashboard
  // and the summary card alike.
  EXPECT_EQ(dashboard.totalGain, D("210"));
  EXPECT_EQ(card.gainLabel, en.dashboardDataOverviewMetricTotalGain());
  EXPECT_EQ(card.gain, formatMoney(locale, dashboard.totalGain, u"USD", {.isSigned = true}));

  // The time-weighted return of the one account is the portfolio's.
  const kernel::PerformanceResult& whole = kernel::performance(*result, kernel::MeasureProfile::full,
                                                               kernel::kPortfolioScope);
  ASSERT_TRUE(whole.returns.twr);
  EXPECT_EQ(figureValue(account, en.reportsTwr() + QStringLiteral(" (1Y)")), accounts::detailPercent(whole.returns.twr));
}

}  // namespace
}  // namespace cindral::dashboard
