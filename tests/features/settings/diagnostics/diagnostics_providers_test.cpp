// The data tools' providers (limits, orders, filters, the base-currency
// fallback, credit cards in the cash audit) and the health ignore list, on
// a real database file.
#include "features/settings/diagnostics/data/diagnostics_providers.h"

#include <gtest/gtest.h>

#include "features/settings/diagnostics/data/health_ignore_repository.h"
#include "features/settings/diagnostics/diagnostics_fixture.h"

namespace cindral::diagnostics {
namespace {

using testing::DiagnosticsTest;
using testing::waitTask;

// Seeds tables with raw SQL in a real database, then reads them back through the providers to
// check the sort order, the cut-off and the filter each one applies. Reads go through valueOf,
// which pumps until the provider stops loading and turns an error into a test failure. The ignore
// list is written through its repository, so a test invalidates healthIgnoredKeysProvider after
// such a write before it reads those keys again. The last test joins both halves: an interval from
// the cash audit shows up in the health report and leaves it once its key is ignored.
class DiagnosticsProvidersTest : public DiagnosticsTest {};

TEST_F(DiagnosticsProvidersTest, LimitsAndOrders) {
  store->account("acc");
  store->asset("X");
  std::string runs = "INSERT INTO import_run_records (id, started_at) VALUES ";
  // The conditional comma leaves the first tuple bare and separates the rest. Start times run from
  // 1000 for run0 to 1149 for run149, so the newest run has the highest number.
  for (int i = 0; i < 150; ++i) runs += std::string(i ? ", " : "") + "('run" + std::to_string(i) + "', " + std::to_string(1000 + i) + ")";
  store->exec(runs);
  // Inserted as 3, 1, 2, so plain insertion order cannot pass for a sort by row number.
  store->exec("INSERT INTO import_run_row_records (id, run_id, row_number) VALUES ('r3', 'run7', 3), ('r1', 'run7', 1), "
              "('r2', 'run7', 2)");
  std::string disposals =
      "INSERT INTO lot_disposal_records (id, account_id, asset_id, quantity, proceeds, cost_basis, realized, "
      "realized_base, disposed_at, created_at) VALUES ";
  // The disposal time falls as i grows, from 5000 for d0 to 4751 for d249, while created_at is the
  // same for all. Only a sort on disposed_at, newest first, gives the order expected below.
  for (int i = 0; i < 250; ++i)
    disposals += std::string(i ? ", " : "") + "('d" + std::to_string(i) + "', 'acc', 'X', '1', '1', '1', '0', '0', " +
                 std::to_string(5000 - i) + ", 1000)";
  store->exec(disposals);
  // The later lot goes in first, so finding 'empty' at index 0 shows the list is sorted by
  // acquisition time, oldest first.
  store->exec("INSERT INTO lot_records (id, account_id, asset_id, original_quantity, remaining_quantity, "
              "cost_basis_account, cost_basis_base, currency, acquired_at, created_at, updated_at) VALUES "
              "('late', 'acc', 'X', '1', '1', '1', '1', 'USD', 2000, 1, 1), "
              "('empty', 'acc', 'X', '1', '0', '0', '0', 'USD', 1000, 1, 1)");
  // 'gone' has the latest date but a deletion time, so it would head the list if deleted snapshots
  // were not filtered out.
  store->exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, source, created_at, deleted_at) "
              "VALUES ('s1', 'acc', 100, 'manual', 1, NULL), ('s2', 'acc', 300, 'manual', 1, NULL), "
              "('gone', 'acc', 500, 'manual', 1, 2)");

  const auto allRuns = valueOf(importRunsProvider);
  // 150 runs are cut to the 100 newest, which leaves run149 down to run50.
  ASSERT_EQ(allRuns.size(), 100u);
  EXPECT_EQ(allRuns.front().id, "run149");
  EXPECT_EQ(allRuns.back().id, "run50");
  EXPECT_EQ(valueOf(importRunProvider("run7"))->id, "run7");
  // An unknown id is an empty optional, not an error; valueOf would report an error as a failure.
  EXPECT_FALSE(valueOf(importRunProvider("nope")).has_value());
  std::vector<std::int64_t> numbers;
  for (const auto& r : valueOf(importRunRowsProvider("run7"))) numbers.push_back(r.rowNumber);
  EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_TRUE(valueOf(importRunRowsProvider("nope")).empty());

  const auto latest = valueOf(allDisposalsProvider);
  // 250 disposals are cut to 200, so d200 to d249, the oldest, drop out.
  ASSERT_EQ(latest.size(), 200u);
  EXPECT_EQ(latest.front().id, "d0");
  EXPECT_EQ(latest.back().id, "d199");

  const auto lots = valueOf(allLotsProvider);
  ASSERT_EQ(lots.size(), 2u);
  EXPECT_EQ(lots[0].id, "empty");  // a used-up lot is still listed

  const auto snapshots = valueOf(holdingsSnapshotsProvider);
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[0].id, "s2");
  EXPECT_EQ(snapshots[1].id, "s1");
}

TEST_F(DiagnosticsProvidersTest, IgnoreUpsertsByKindAndKey) {
  const auto repository = scope->read(healthIgnoreRepositoryProvider);
  waitTask(repository->ignore(std::string("acc"), "negative_cash|acc|2025-01-02", "negativeCash"));
  const auto first = waitTask(repository->getAll());
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].accountId, std::optional<std::string>("acc"));
  EXPECT_FALSE(first[0].assetId.has_value());
  EXPECT_FALSE(first[0].reason.has_value());
  // 36 characters is the length of a UUID written with hyphens.
  EXPECT_EQ(first[0].id.size(), 36u);

  // Ageing the row by hand makes the refreshed time visible even when both ignores fall in the
  // same second.
  store->exec("UPDATE health_issue_ignore_records SET ignored_at = 5");
  // Same key and kind, so the row and its id stay, but the other fields are overwritten: the
  // account goes back to null and the asset becomes X.
  waitTask(repository->ignore(std::nullopt, "negative_cash|acc|2025-01-02", "negativeCash", std::string("X")));
  const auto second = waitTask(repository->getAll());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].id, first[0].id);
  EXPECT_GT(second[0].ignoredAt.seconds(), 5);
  EXPECT_FALSE(second[0].accountId.has_value());
  EXPECT_EQ(second[0].assetId, std::optional<std::string>("X"));

  // The same key under another kind is its own row.
  waitTask(repository->ignore(std::nullopt, "negative_cash|acc|2025-01-02", "valuationGap"));
  EXPECT_EQ(waitTask(repository->getAll()).size(), 2u);
  // The provider gives bare keys without their kind, so the two rows collapse into one entry.
  EXPECT_EQ(valueOf(healthIgnoredKeysProvider), (std::unordered_set<std::string>{"negative_cash|acc|2025-01-02"}));

  waitTask(repository->clear());
  EXPECT_TRUE(waitTask(repository->getAll()).empty());
  scope->invalidate(healthIgnoredKeysProvider);
  EXPECT_TRUE(valueOf(healthIgnoredKeysProvider).empty());
}

TEST_F(DiagnosticsProvidersTest, HealthReportUsesCashAuditIgnoresAndFallbackBase) {
  // A credit card below zero gives no interval; a securities account does.
  store->account("card", "EUR");
  store->exec("UPDATE account_records SET type = 'credit_card' WHERE id = 'card'");
  store->account("broker", "EUR");
  // A date relative to today keeps the withdrawals in the recent past whenever the test runs.
  const QDate d = QDate::currentDate().addDays(-20);
  const auto when = testing::at(d.year(), d.month(), d.day());
  // Neither account has a deposit, so the card ends at -50 and the broker account at -80; only the
  // account type tells them apart.
  store->activity("spend", "card", "withdrawal", when, std::nullopt, {.amount = "50", .currency = "EUR"});
  store->activity("out", "broker", "withdrawal", when, std::nullopt, {.amount = "80", .currency = "EUR"});

  const auto intervals = valueOf(cashAuditProvider);
  ASSERT_EQ(intervals.size(), 1u);
  EXPECT_EQ(intervals[0].accountId, "broker");
  // Only the flagged account's rows are read, and they still explain it.
  ASSERT_EQ(intervals[0].suspects.size(), 1u);
  EXPECT_EQ(intervals[0].suspects[0].id, "out");

  auto report = valueOf(healthReportProvider);
  std::vector<std::string> keys;
  for (const auto& i : report.issues) keys.push_back(i.ignoreKey());
  // The report's issue must carry the same key as the audit's interval, because that key is what
  // gets ignored below.
  EXPECT_NE(std::find(keys.begin(), keys.end(), intervals[0].ignoreKey()), keys.end());
  // No base-currency setting yet: the accounts' EUR needs a rate to USD.
  EXPECT_NE(std::find(keys.begin(), keys.end(), "fx-missing:EUR"), keys.end());

  waitTask(scope->read(healthIgnoreRepositoryProvider)->ignore(std::string("broker"), intervals[0].ignoreKey(), "negativeCash"));
  // Only the ignored keys are invalidated here; the report is simply read again and has to pick up
  // the change.
  scope->invalidate(healthIgnoredKeysProvider);
  report = valueOf(healthReportProvider);
  keys.clear();
  for (const auto& i : report.issues) keys.push_back(i.ignoreKey());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), intervals[0].ignoreKey()), keys.end());
}

}  // namespace
}  // namespace cindral::diagnostics
