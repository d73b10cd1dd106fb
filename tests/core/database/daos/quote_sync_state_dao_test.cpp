// The quote sync bookkeeping: failures counted, successes resetting, the
// whole-row writes keeping what they do not own.

#include <gtest/gtest.h>

#include "core/database/daos/asset_dao.h"
#include "core/database/daos/quote_sync_state_dao.h"
#include "core/database/sqlite_connection.h"
#include "dao_fixture.h"

namespace cindral::db {
namespace {

using testing::DaoTest;
using testing::Recorder;
using testing::waitTask;

class QuoteSyncStateDaoTest : public DaoTest {
 protected:
  // The state row refers to asset_records by foreign key, so the asset has to be written first.
  void SetUp() override {
    DaoTest::SetUp();
    waitTask(assetDao(db).upsert(asset("spy", "SPY")));
    clearLog();
  }
  // Dereferences the result unchecked, so call it only once the row for "spy" exists.
  QuoteSyncStateRecord state() { return *waitTask(quoteSyncStateDao(db).getByAssetId("spy")); }
};

TEST_F(QuoteSyncStateDaoTest, AFirstFailureCreatesTheRowWithDefaults) {
  const auto before = UnixTime::now();
  waitTask(quoteSyncStateDao(db).updateAfterFailure("spy", "HTTP 503"));
  const auto s = state();
  EXPECT_EQ(s.errorCount, 1);
  // The failure call passes only asset and error text; priority 80 and the blank source are the
  // column defaults of the table.
  EXPECT_EQ(s.syncPriority, 80);
  EXPECT_EQ(s.dataSource, "");
  EXPECT_EQ(s.lastError, "HTTP 503");
  // A failure does not count as a sync, so the time stays unset.
  EXPECT_EQ(s.lastSyncedAt, std::nullopt);
  EXPECT_GE(s.createdAt, before);
  // Creation stamps both columns with the same instant.
  EXPECT_EQ(s.createdAt, s.updatedAt);
  EXPECT_EQ(log(), QStringList{"WARNING 行情同步失败 | asset=spy | 次数=1 | HTTP 503"});
}

TEST_F(QuoteSyncStateDaoTest, FailuresCountUpAndASuccessResetsKeepingSourceAndPriority) {
  auto dao = quoteSyncStateDao(db);
  // Source and priority differ from the defaults, 20 instead of 80, so a write that reset them
  // would be noticed.
  auto initial = QuoteSyncStateRecordsCompanion::insert("spy", UnixTime(10), UnixTime(10));
  initial.dataSource = "YAHOO";
  initial.syncPriority = std::int64_t{20};
  initial.lastSyncedAt = UnixTime(30);
  waitTask(dao.upsert(initial));
  // Each failure adds one to the count, 0 to 3, and replaces the error text, so only the last one
  // remains.
  for (const char* error : {"timeout", "HTTP 500", "parse error"}) waitTask(dao.updateAfterFailure("spy", error));
  auto s = state();
  EXPECT_EQ(s.errorCount, 3);
  EXPECT_EQ(s.lastError, "parse error");
  EXPECT_EQ(s.lastSyncedAt, UnixTime(30));  // the last success survives
  EXPECT_EQ(s.createdAt, UnixTime(10));
  EXPECT_TRUE(log().last().endsWith("次数=3 | parse error"));

  const auto before = UnixTime::now();
  // Clears count and error and moves the sync time forward from 30, while source and priority stay
  // as seeded.
  waitTask(dao.updateAfterSync("spy"));
  s = state();
  EXPECT_EQ(s.errorCount, 0);
  EXPECT_EQ(s.lastError, std::nullopt);
  EXPECT_GE(*s.lastSyncedAt, before);
  EXPECT_EQ(s.dataSource, "YAHOO");
  EXPECT_EQ(s.syncPriority, 20);
}

TEST_F(QuoteSyncStateDaoTest, ASuccessCreatesNoRow) {
  // A success only updates. Unlike a failure, it does not insert a missing row.
  waitTask(quoteSyncStateDao(db).updateAfterSync("spy"));
  EXPECT_EQ(count("quote_sync_state_records"), 0);
}

TEST_F(QuoteSyncStateDaoTest, DataSourceAndEnrichmentTouchOnlyTheirColumns) {
  auto dao = quoteSyncStateDao(db);
  waitTask(dao.updateAfterFailure("spy", "boom"));
  // Old fixed times make a later write visible: any stamp from the clock is greater than 5. The
  // sync time of 40 gives the writes below something to lose.
  exec("UPDATE quote_sync_state_records SET last_synced_at = 40, updated_at = 5, created_at = 5");
  const auto base = state();

  waitTask(dao.setDataSource("spy", "SINA"));
  auto s = state();
  EXPECT_EQ(s.dataSource, "SINA");
  EXPECT_GT(s.updatedAt, UnixTime(5));
  // Puts back the two columns that may change and compares the whole record, so a change in any
  // other column fails the test.
  s.dataSource = base.dataSource;
  s.updatedAt = base.updatedAt;
  EXPECT_EQ(s, base);  // error count, error text, last sync kept

  waitTask(dao.markProfileEnriched("spy"));
  s = state();
  ASSERT_TRUE(s.profileEnrichedAt.has_value());
  // Both columns come from one reading of the clock.
  EXPECT_EQ(*s.profileEnrichedAt, s.updatedAt);
  s.profileEnrichedAt = base.profileEnrichedAt;
  s.updatedAt = base.updatedAt;
  // The source still holds SINA from the step before, so it is restored too.
  s.dataSource = base.dataSource;
  EXPECT_EQ(s, base);

  // A whole-row write for a new instrument creates it.
  waitTask(assetDao(db).upsert(asset("bnd", "BND")));
  // "bnd" has no state row yet, so this inserts one and the remaining columns take their defaults.
  waitTask(dao.setDataSource("bnd", "TENCENT"));
  const auto fresh = *waitTask(dao.getByAssetId("bnd"));
  EXPECT_EQ(fresh.dataSource, "TENCENT");
  EXPECT_EQ(fresh.errorCount, 0);
  EXPECT_EQ(fresh.syncPriority, 80);
}

TEST_F(QuoteSyncStateDaoTest, AnUnknownInstrumentFailsWithoutALine) {
  // The foreign key refuses the insert. The warning line is tied to a successful write, so the log
  // stays empty.
  EXPECT_THROW(waitTask(quoteSyncStateDao(db).updateAfterFailure("no-such-asset", "x")), SqliteError);
  EXPECT_TRUE(log().isEmpty());
  EXPECT_TRUE(waitTask(quoteSyncStateDao(db).getAll()).empty());
}

TEST_F(QuoteSyncStateDaoTest, WatchFollowsWritesAndDeletedAssetsTakeTheirRows) {
  Recorder<std::vector<QuoteSyncStateRecord>> rows(quoteSyncStateDao(db).watchAll());
  // Wait for the first, empty result before writing; otherwise the second one could not be told
  // apart from it.
  ASSERT_TRUE(rows.waitFor(1));
  EXPECT_TRUE(rows.last().empty());
  waitTask(quoteSyncStateDao(db).setDataSource("spy", "YAHOO"));
  ASSERT_TRUE(rows.waitFor(2));
  EXPECT_EQ(rows.last().size(), 1u);
  // Deletes the asset with plain SQL, so the state row can only go through the foreign key's
  // CASCADE.
  exec("DELETE FROM asset_records WHERE id = 'spy'");
  EXPECT_EQ(count("quote_sync_state_records"), 0);
}

}  // namespace
}  // namespace cindral::db
