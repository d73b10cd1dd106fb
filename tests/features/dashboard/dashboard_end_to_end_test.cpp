// End to end on a real database file: targets written through the
// container's repository, and weight metrics of the driver's kernel result.
#include <gtest/gtest.h>

#include <QDate>

#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "features/dashboard/data/holdings_targets_provider.h"
#include "features/dashboard/data/holdings_weight_provider.h"
#include "features/dashboard/data/widget_target_repository.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::dashboard {
namespace {

using db::testing::pumpUntil;
using projection::testing::LedgerDatabase;
using projection::testing::waitTask;

// Dates are counted back from today, so the ledger entries stay in the past and keep their spacing
// whenever the test runs.
db::UnixTime daysAgo(int n) {
  const QDate d = QDate::currentDate().addDays(-n);
  return projection::testing::at(d.year(), d.month(), d.day());
}

TEST(DashboardEndToEndTest, WeightMetricsAndTargetsFromOneLedgerFile) {
  QTemporaryDir dir;
  auto store = std::make_unique<LedgerDatabase>(dir.path());
  store->account("acc");
  store->asset("X");
  // The deposit of 1000 less the purchase of 10 x 10 leaves 900 in cash. The later quote of 12
  // values the ten units at 120.
  store->activity("dep", "acc", "deposit", daysAgo(40), std::nullopt, {.amount = "1000"});
  store->activity("buy", "acc", "buy", daysAgo(30), "X", {.quantity = "10", .price = "10", .amount = "100"});
  store->quote("X", daysAgo(30), "10");
  store->quote("X", daysAgo(5), "12");

  // The container is declared after the store and so destroyed first, while the database it works
  // on still exists.
  ProviderContainer scope{std::vector<Override>{
      db::databaseStateProvider.overrideWith([database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))}};

  HoldingsWeightRequest request;
  request.cashMode = HoldingsWeightCashMode::include;
  // The subscription is held so that the provider has a listener while the loop below reads it
  // again and again; the callback itself has nothing to do.
  auto sub = scope.listen(holdingsWeightMetricsProvider(request), [](const auto&) {});
  auto metrics = [&] { return scope.read(holdingsWeightMetricsProvider(request)); };
  // The result is computed asynchronously from the file, so the event loop is pumped for up to 20
  // s. The end of loading may also mean an error, hence the separate check for a value.
  ASSERT_TRUE(pumpUntil([&] { return !metrics().isLoading(); }, 20000));
  ASSERT_TRUE(metrics().hasValue());
  const HoldingsWeightMetrics m = metrics().value();
  EXPECT_EQ(m.accountCount, 1u);
  EXPECT_FALSE(m.fxMissing);
  // The asset comes before cash although cash is the larger amount, so the slices are not simply
  // sorted by size.
  ASSERT_EQ(m.slices.size(), 2u);
  EXPECT_EQ(m.slices[0].id, "asset:X");
  EXPECT_EQ(m.slices[0].amount, Decimal(120));
  EXPECT_EQ(m.slices[1].id, "cash");
  EXPECT_EQ(m.slices[1].amount, Decimal(900));

  auto holdingsSub = scope.listen(holdingsMetricsProvider(HoldingsRequest{}), [](const auto&) {});
  ASSERT_TRUE(pumpUntil([&] { return !scope.read(holdingsMetricsProvider(HoldingsRequest{})).isLoading(); }, 20000));
  const HoldingsMetrics rows = scope.read(holdingsMetricsProvider(HoldingsRequest{})).value();
  ASSERT_EQ(rows.items.size(), 1u);
  EXPECT_EQ(rows.items[0].quantity, Decimal(10));
  // Ten units bought at 10 and now quoted at 12: 10 x (12 - 10) = 20.
  EXPECT_EQ(rows.items[0].unrealizedPnl, std::optional<Decimal>(Decimal(20)));

  auto repository = scope.read(widgetTargetRepositoryProvider);
  // The target is parsed from text, so 0.4 is compared as an exact decimal and not as a rounded
  // double.
  const auto saved = waitTask(repository->save("holdings_weight|asset|g", "asset:X", "weight", Decimal::parse("0.4"),
                                               std::string("ratio")));
  auto targetsSub = scope.listen(holdingsWeightTargetsProvider("holdings_weight|asset|g"), [](const auto&) {});
  // This provider hands out the map itself with no loading state, so the test waits for its size
  // to become 1.
  ASSERT_TRUE(pumpUntil([&] { return scope.read(holdingsWeightTargetsProvider("holdings_weight|asset|g")).size() == 1; }));
  EXPECT_EQ(scope.read(holdingsWeightTargetsProvider("holdings_weight|asset|g")).at("asset:X"), Decimal::parse("0.4"));
  // Saving must also leave one outbox record for sync, found through the id that save() returned.
  EXPECT_EQ(store->count("sync_outbox_records", "entity = 'widget_target' AND entity_id = '" + saved.id + "'"), 1);
}

}  // namespace
}  // namespace cindral::dashboard
