// End to end on real database files: device A records changes and runs,
// device B pulls and ends with the same rows in every synced table, and a
// snapshot made on A lets an empty device C bootstrap to the same data.

#include <gtest/gtest.h>

#include "core/database/tables/app_kv.h"
#include "core/database/tables/asset_taxonomy_assignment_records.h"
#include "core/database/tables/contribution_limit_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/portfolio_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/database/tables/widget_target_records.h"
#include "features/sync/application/sync_engine_support.h"

namespace cindral::sync::testing {
namespace {

// Every synced table's rows by id (app_kv: the synced key only).
struct SyncedRows {
  std::vector<db::PlatformRecord> platforms;
  std::vector<db::AssetRecord> assets;
  std::vector<db::PortfolioRecord> portfolios;
  std::vector<db::AccountRecord> accounts;
  std::vector<db::ContributionLimitRecord> limits;
  std::vector<db::HoldingsSnapshotRecord> snapshots;
  std::vector<db::SnapshotPositionRecord> positions;
  std::vector<db::SnapshotBalanceRecord> balances;
  std::vector<db::ActivityRecord> activities;
  std::vector<db::QuoteRecord> manualQuotes;
  std::vector<db::TaxonomyRecord> taxonomies;
  std::vector<db::TaxonomyCategoryRecord> categories;
  std::vector<db::AssetTaxonomyAssignmentRecord> assignments;
  std::vector<db::WidgetTargetRecord> widgetTargets;
  std::vector<std::pair<std::string, std::string>> preferences;  // key, value: the write time is each device's
  bool operator==(const SyncedRows&) const = default;
};

SyncedRows rowsOf(Device& d) {
  return d.run([](DatabaseSession& s) {
    SyncedRows r;
    r.platforms = s.select(db::PlatformRecordsTable(), "ORDER BY id");
    r.assets = s.select(db::AssetRecordsTable(), "ORDER BY id");
    r.portfolios = s.select(db::PortfolioRecordsTable(), "ORDER BY id");
    r.accounts = s.select(db::AccountRecordsTable(), "ORDER BY id");
    r.limits = s.select(db::ContributionLimitRecordsTable(), "ORDER BY id");
    r.snapshots = s.select(db::HoldingsSnapshotRecordsTable(), "ORDER BY id");
    r.positions = s.select(db::SnapshotPositionRecordsTable(), "ORDER BY id");
    r.balances = s.select(db::SnapshotBalanceRecordsTable(), "ORDER BY id");
    r.activities = s.select(db::ActivityRecordsTable(), "ORDER BY id");
    r.manualQuotes = s.select(db::QuoteRecordsTable(), "WHERE source = 'manual' ORDER BY id");
    r.taxonomies = s.select(db::TaxonomyRecordsTable(), "ORDER BY id");
    r.categories = s.select(db::TaxonomyCategoryRecordsTable(), "ORDER BY id");
    r.assignments = s.select(db::AssetTaxonomyAssignmentRecordsTable(), "ORDER BY id");
    r.widgetTargets = s.select(db::WidgetTargetRecordsTable(), "ORDER BY id");
    for (const auto& kv : s.select(db::AppKvTable(), "WHERE key = 'ui.market_color_convention'")) {
      r.preferences.emplace_back(kv.key, kv.value);
    }
    return r;
  });
}

class SyncTwoDevicesTest : public SyncDevicesTest {
 protected:
  // A ledger with one row or more of most kinds, an update and a delete.
  void recordLedger(Device& a) {
    addPlatform(a, "pl_1", "Broker");
    addAccount(a, "acc_1");
    addAccount(a, "acc_2");
    addActivity(a, "act_1", "acc_1", 86400);
    addActivity(a, "act_2", "acc_1", 2 * 86400);
    addActivity(a, "act_3", "acc_2", 3 * 86400);
    auto outbox = a.outbox;
    a.write([outbox](DatabaseSession& s) {
      s.insert(db::AssetRecordsTable(), asset("as_1", "AAPL"));
      outbox->recordAsset(s, s.select(db::AssetRecordsTable()).front());
      s.insert(db::QuoteRecordsTable(), quote("q_1", "as_1", 86400, "190.25"));
      outbox->recordManualQuote(s, s.select(db::QuoteRecordsTable()).front());
      s.insert(db::TaxonomyRecordsTable(),
               db::TaxonomyRecordsCompanion::insert("tx_1", "Regions", "custom", UnixTime(1000), UnixTime(1000)));
      outbox->recordTaxonomy(s, s.select(db::TaxonomyRecordsTable()).front());
      s.insertOrUpdate(db::AppKvTable(), db::AppKvCompanion::insert("ui.market_color_convention", "red_up"));
      outbox->recordAppPreference(s, "ui.market_color_convention",
                                  s.select(db::AppKvTable(), "WHERE key = 'ui.market_color_convention'").front().updatedAt,
                                  "red_up");
    });
    // An update and a delete.
    a.write([outbox](DatabaseSession& s) {
      s.connection().exec("UPDATE account_records SET name = 'Renamed', updated_at = 5000 WHERE id = 'acc_2'");
      outbox->recordAccount(s, s.select(db::AccountRecordsTable(), "WHERE id = 'acc_2'").front());
      s.connection().exec("UPDATE activity_records SET deleted_at = 6000, updated_at = 6000 WHERE id = 'act_2'");
      outbox->recordActivity(s, s.select(db::ActivityRecordsTable(), "WHERE id = 'act_2'").front());
    });
  }
};

TEST_F(SyncTwoDevicesTest, BPullsWhatARecordedAndCBootstrapsFromASnapshotOfA) {
  Device& a = device("dev_a");
  Device& b = device("dev_b");
  recordLedger(a);
  const SyncRunSummary pushed = waitTask(a.engine->run());
  EXPECT_EQ(pushed.pushed, 12);
  EXPECT_EQ(a.count("sync_outbox_records", "status = 'sent'"), 12);

  const SyncRunSummary pulled = waitTask(b.engine->run());
  EXPECT_EQ(pulled.applied, 12);
  const SyncedRows rowsA = rowsOf(a);
  EXPECT_EQ(rowsA.accounts.size(), 2u);
  EXPECT_EQ(rowsA.activities.size(), 3u);
  EXPECT_TRUE(rowsA == rowsOf(b));

  // The server's store holds no plaintext of any of it.
  for (const auto& e : server.events(kWorkspace)) {
    const std::string text = e.event.dump();
    for (const char* secret : {"Broker", "Renamed", "190.25", "AAPL", "red_up", "Regions"}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
  }

  // A change on B reaches A.
  addAccount(b, "acc_b");
  waitTask(b.engine->run());
  waitTask(a.engine->run());
  EXPECT_TRUE(rowsOf(a) == rowsOf(b));

  // A snapshot of A; the log before it is gone, so C can only bootstrap.
  const SyncSnapshotResult made = waitTask(a.snapshots->createSnapshot());
  server.pruneThrough(kWorkspace, made.seq);
  Device& c = device("dev_c");
  const std::optional<SyncSnapshotResult> restored = waitTask(c.snapshots->bootstrapIfNeeded());
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->seq, made.seq);
  EXPECT_TRUE(restored->caughtUp);
  const SyncedRows rowsC = rowsOf(c);
  SyncedRows live = rowsOf(a);
  // Snapshots carry live rows only: A's soft-deleted activity is not among them.
  std::erase_if(live.activities, [](const db::ActivityRecord& r) { return r.deletedAt.has_value(); });
  EXPECT_TRUE(live == rowsC);
  EXPECT_EQ(c.stateRow().cursor, made.seq);

  // After the bootstrap C runs like any device.
  addPlatform(a, "pl_2", "Later");
  waitTask(a.engine->run());
  waitTask(c.engine->run());
  EXPECT_EQ(c.count("platform_records", "id = 'pl_2'"), 1);
}

}  // namespace
}  // namespace cindral::sync::testing
