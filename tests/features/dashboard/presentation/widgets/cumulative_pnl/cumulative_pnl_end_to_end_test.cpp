// End to end on a real database file: a short ledger with a realised sale
// and unrealised gains and losses in two accounts, run through the kernel;
// the live widget's groups (by asset and by account) sum to the kernel's
// total profit and loss, and an account filter keeps only its account.
#include <gtest/gtest.h>

#include <QDate>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "features/dashboard/domain/pnl_configs.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_chart.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_pages.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_ui.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "l10n/generated/l10n_object.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::dashboard {
namespace {

using db::testing::pumpUntil;
using projection::testing::LedgerDatabase;

// Fills a ledger in a temporary folder, runs it through the providers and checks four widget
// models against one kernel summary. The ledger is complete before the first provider is read, and
// each model is pumped until it reaches "data" before its chart or message is looked at. All four
// models share one container, so the kernel result read once serves as the reference for them.
// Dates count back from today, which keeps the deposits, buys, sale and quotes in the same order
// and distance whenever the test runs.
db::UnixTime cumulativeDaysAgo(int n) {
  const QDate d = QDate::currentDate().addDays(-n);
  return projection::testing::at(d.year(), d.month(), d.day());
}

// The grouping is written over the default props, so the other settings stay at their defaults. A
// source of nullopt means no account filter.
DashboardWidgetBuildContext cumulativeLiveContext(const char* grouping, std::optional<nlohmann::ordered_json> source) {
  DashboardWidgetBuildContext c;
  c.instance.id = std::string("w-") + grouping;
  c.instance.type = "cumulative_pnl";
  c.instance.props = defaultCumulativePnlProps();
  c.instance.props["grouping"] = grouping;
  c.instance.dataSource = std::move(source);
  return c;
}

// Added up in Decimal, so the result can be compared with the kernel's total by plain equality,
// without a tolerance.
Decimal sumOfNets(const CumulativePnlWidgetModel& w) {
  Decimal sum;
  for (const auto& g : w.chart()->groups()) sum += g.net;
  return sum;
}

TEST(CumulativePnlEndToEndTest, GroupsSumToTheKernelsTotalPnl) {
  L10n::instance()->setLocale(QLocale(QLocale::English));
  QTemporaryDir dir;
  // Declared after the folder and therefore destroyed before it, so the database is let go before
  // its files are removed.
  auto store = std::make_unique<LedgerDatabase>(dir.path());
  store->account("a1");
  store->account("a2");
  for (const char* a : {"X", "Y", "Z"}) store->asset(a);
  // The deposits come ten days before the buys and cover them: a1 spends 300 and a2 spends 250.
  store->activity("d1", "a1", "deposit", cumulativeDaysAgo(40), std::nullopt, {.amount = "10000"});
  store->activity("d2", "a2", "deposit", cumulativeDaysAgo(40), std::nullopt, {.amount = "10000"});
  store->activity("bx", "a1", "buy", cumulativeDaysAgo(30), "X", {.quantity = "10", .price = "10", .amount = "100"});
  store->activity("by", "a1", "buy", cumulativeDaysAgo(30), "Y", {.quantity = "5", .price = "40", .amount = "200"});
  store->activity("bz", "a2", "buy", cumulativeDaysAgo(30), "Z", {.quantity = "4", .price = "50", .amount = "200"});
  store->activity("bx2", "a2", "buy", cumulativeDaysAgo(30), "X", {.quantity = "5", .price = "10", .amount = "50"});
  // Half of a1's X sold at 15: a realised gain of 25.
  store->activity("sx", "a1", "sell", cumulativeDaysAgo(10), "X", {.quantity = "5", .price = "15", .amount = "75"});
  // The first quotes equal the buying prices, so the whole unrealised result comes from the later
  // ones.
  store->quote("X", cumulativeDaysAgo(30), "10");
  store->quote("Y", cumulativeDaysAgo(30), "40");
  store->quote("Z", cumulativeDaysAgo(30), "50");
  // Against cost, X at 12 gives (12 - 10) * 5 in each account after the sale, Y at 30 gives (30 -
  // 40) * 5, and Z at 55 gives (55 - 50) * 4.
  store->quote("X", cumulativeDaysAgo(2), "12");
  store->quote("Y", cumulativeDaysAgo(2), "30");
  store->quote("Z", cumulativeDaysAgo(2), "55");

  ProviderContainer scope{std::vector<Override>{
      db::databaseStateProvider.overrideWith([database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))}};

  std::unique_ptr<CumulativePnlWidgetModel> byAsset(
      makeCumulativePnlWidgetModel(scope, cumulativeLiveContext("asset", std::nullopt)));
  ASSERT_TRUE(pumpUntil([&] { return byAsset->state() == QLatin1String("data"); }, 20000)) << byAsset->state().toStdString();
  // Read once the first widget shows data. The assertion below stops the test before an absent
  // result is dereferenced.
  const auto result = scope.read(portfolio::kernelResultProvider);
  ASSERT_TRUE(result.hasValue() && result.value());
  const kernel::PortfolioSummary summary = kernel::buildPortfolioSummary(*result.value());
  // With no income in the ledger, the total to compare is just unrealised plus realised gain.
  ASSERT_TRUE(summary.income.isZero());
  const Decimal kernelTotal = summary.unrealizedGain + summary.realizedGain;
  // X: +25 realised, +10 and +10 unrealised; Y: -50; Z: +20.
  EXPECT_EQ(kernelTotal, Decimal(15));
  // X is held in both accounts but forms one group: 25 + 10 + 10 = 45.
  EXPECT_EQ(byAsset->chart()->count(), 3);
  EXPECT_EQ(sumOfNets(*byAsset), kernelTotal);
  EXPECT_EQ(byAsset->layout().total, std::optional<Decimal>(kernelTotal));
  EXPECT_EQ(byAsset->totalText(), "Total +15");

  std::unique_ptr<CumulativePnlWidgetModel> byAccount(
      makeCumulativePnlWidgetModel(scope, cumulativeLiveContext("account", std::nullopt)));
  ASSERT_TRUE(pumpUntil([&] { return byAccount->state() == QLatin1String("data"); }, 20000));
  // By account the same 15 splits differently: a1 has 25 + 10 - 50 = -15 and a2 has 10 + 20 = 30.
  EXPECT_EQ(byAccount->chart()->count(), 2);
  EXPECT_EQ(sumOfNets(*byAccount), kernelTotal);

  // Only a2: its own total P&L.
  std::unique_ptr<CumulativePnlWidgetModel> onlyA2(makeCumulativePnlWidgetModel(
      scope, cumulativeLiveContext("asset", nlohmann::ordered_json{{"kind", "accounts"}, {"accountIds", nlohmann::ordered_json::array({"a2"})}})));
  ASSERT_TRUE(pumpUntil([&] { return onlyA2->state() == QLatin1String("data"); }, 20000));
  const auto a2 = kernel::buildPortfolioSummary(*result.value(), std::vector<std::string>{"a2"});
  EXPECT_EQ(sumOfNets(*onlyA2), a2.unrealizedGain + a2.realizedGain);
  // Compared with a fixed number too, so that a filter ignored by both widget and kernel would
  // still fail here.
  EXPECT_EQ(sumOfNets(*onlyA2), Decimal(30));

  // An unknown account: the no-account message instead of the chart.
  std::unique_ptr<CumulativePnlWidgetModel> nobody(makeCumulativePnlWidgetModel(
      scope, cumulativeLiveContext("asset", nlohmann::ordered_json{{"kind", "accounts"}, {"accountIds", nlohmann::ordered_json::array({"zz"})}})));
  // The state is still "data": an account filter that matches nothing is a message, not an error.
  ASSERT_TRUE(pumpUntil([&] { return nobody->state() == QLatin1String("data"); }, 20000));
  EXPECT_EQ(nobody->message(), "No accounts selected");
}

}  // namespace
}  // namespace cindral::dashboard
