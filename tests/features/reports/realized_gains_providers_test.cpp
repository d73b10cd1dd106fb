// The realised-gains report through the providers on a real database file:
// the driver's disposals, the page's year and account choices, the CSV rows.
#include <gtest/gtest.h>

#include "core/database/database_providers.h"
#include "core/database/daos/dao_fixture.h"
#include "core/logging/logging_providers.h"
#include "features/reports/data/realized_gains_providers.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::reports {
namespace {

using db::testing::pumpUntil;
using projection::testing::at;

TEST(RealizedGainsProvidersTest, ReportOfTheDriversDisposalsFollowsTheChoices) {
  QTemporaryDir dir;
  // Declared after dir, so it is destroyed first, while the directory that holds its files still
  // exists.
  auto store = std::make_unique<projection::testing::LedgerDatabase>(dir.path());
  store->account("fifo", "USD", "fifo");
  store->account("lifo", "USD", "lifo");
  store->asset("X");
  // Both accounts get the same ledger, so any difference in gain comes from the order in which
  // lots are used up. Selling 15 against lots of 10 forces each sale to split across both buys.
  for (const char* acc : {"fifo", "lifo"}) {
    const std::string a = acc;
    store->activity(a + "dep", a, "deposit", at(2023, 1, 2), std::nullopt, {.amount = "10000"});
    store->activity(a + "b1", a, "buy", at(2023, 2, 1), "X", {.quantity = "10", .price = "10", .amount = "100"});
    store->activity(a + "b2", a, "buy", at(2023, 3, 1), "X", {.quantity = "10", .price = "20", .amount = "200"});
    store->activity(a + "s1", a, "sell", at(2024, 5, 6), "X", {.quantity = "15", .price = "30", .amount = "450"});
  }
  store->quote("X", at(2024, 5, 6), "30");
  {
    // The inner block ends the container's life before store and dir are destroyed.
    ProviderContainer scope{{db::databaseStateProvider.overrideWith(
                                 [database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
                             appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))}};
    auto sub = scope.listen(realizedGainsProvider, [](const auto&) {});
    ASSERT_TRUE(pumpUntil([&] { return scope.read(realizedGainsProvider).hasValue(); }, 20000));
    auto report = scope.read(realizedGainsProvider).value();
    // FIFO: 450 − (100 + 5 × 20) = 250; LIFO: 450 − (200 + 5 × 10) = 200.
    EXPECT_EQ(report.totalRealizedBase, Decimal::parse("450"));
    EXPECT_FALSE(report.missingFx);
    // Both accounts sold the same asset, so their gains of 250 and 200 fall into one group.
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(report.groups[0].key, "X");

    scope.notifier(realizedGainsAccountProvider)->setState(std::string("lifo"));
    scope.notifier(realizedGainsGroupingProvider)->setState(RealizedGrouping::month);
    ASSERT_TRUE(pumpUntil(
        [&] {
          // A value alone is not enough to stop on, since the earlier report with 450 also has
          // one. Only the lifo account's 200 shows that the new choice took effect.
          const auto r = scope.read(realizedGainsProvider);
          return r.hasValue() && r.value().totalRealizedBase == Decimal::parse("200");
        },
        20000));
    // The local report is a copy and does not follow the provider, so it is read again.
    report = scope.read(realizedGainsProvider).value();
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(report.groups[0].key, "2024-05");
    const auto rows = realizedGainsCsvRows(report);
    // Row 0 is skipped as the header; this must hold before rows[1] is indexed.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "2024-05-06T00:00:00.000");
    EXPECT_EQ(rows[1][3], "Account lifo");
    Decimal quantity;
    // Summing the column accepts either one row of 15 or one row per lot, 10 + 5.
    for (std::size_t i = 1; i < rows.size(); ++i) quantity += Decimal::parse(rows[i][4]);
    EXPECT_EQ(quantity, Decimal::parse("15"));

    // 2023 holds only deposits and buys, as the sales are dated 2024, so the report must become
    // empty.
    scope.notifier(realizedGainsYearProvider)->setState(2023);
    ASSERT_TRUE(pumpUntil(
        [&] {
          const auto r = scope.read(realizedGainsProvider);
          return r.hasValue() && r.value().rows.empty();
        },
        20000));
  }
}

}  // namespace
}  // namespace cindral::reports
