// The ledger: orders of the reads, duplicate keys in chunks, bounds, and the
// narrow writes with their updated_at rules.

#include <gtest/gtest.h>

#include "core/database/daos/account_dao.h"
#include "core/database/daos/activity_dao.h"
#include "core/database/daos/asset_dao.h"
#include "core/database/sqlite_connection.h"
#include "dao_fixture.h"

namespace cindral::db {
namespace {

using testing::DaoTest;
using testing::idsOf;
using testing::Recorder;
using testing::waitTask;

class ActivityDaoTest : public DaoTest {
 protected:
  // Creates the accounts and assets that the activities point to. An activity naming an account
  // that does not exist is refused with a SqliteError, so the accounts must be in place before a
  // test adds rows. The log and the recorded statements are cleared last, so that later counts
  // start from zero.
  void SetUp() override {
    DaoTest::SetUp();
    waitTask(accountDao(db).upsert(account("acc")));
    waitTask(accountDao(db).upsert(account("other")));
    waitTask(assetDao(db).upsert(asset("spy", "SPY")));
    waitTask(assetDao(db).upsert(asset("bnd", "BND")));
    clearLog();
    clearStatements();
  }
  void add(ActivityRecordsCompanion a) { waitTask(activityDao(db).upsert(std::move(a))); }
  // Selects straight from the table, without the DAO's filter on deleted rows, so tests can
  // inspect soft-deleted activities. A missing id makes at(0) throw.
  ActivityRecord row(const std::string& id) {
    return run([id](DatabaseSession& s) {
      return s.select(ActivityRecordsTable(), "WHERE id = ?", std::vector<SqlValue>{id}).at(0);
    });
  }
};

TEST_F(ActivityDaoTest, ReadsComeInTheirOwnOrders) {
  // (id, account, asset, date, created)
  const struct {
    const char* id;
    const char* account;
    const char* asset;
    std::int64_t date;
    std::int64_t created;
  } rows[] = {
      {"late", "acc", "spy", 300, 1}, {"tie2", "acc", "spy", 200, 9}, {"tie1", "acc", "spy", 200, 5},
      {"early", "acc", nullptr, 100, 7}, {"elsewhere", "other", "spy", 150, 1},
  };
  for (const auto& r : rows) {
    auto a = activity(r.id, r.account, r.date, r.created);
    // A null asset leaves the column out of the companion, which gives an activity without an
    // asset.
    if (r.asset) a.assetId = std::string(r.asset);
    add(a);
  }
  auto dao = activityDao(db);
  // Rows sort by activity date, then by creation time: tie1 and tie2 share date 200 and are split
  // by 5 against 9. The row created at 1 still comes last, because its date of 300 decides first.
  EXPECT_EQ(idsOf(waitTask(dao.getAll())), (std::vector<std::string>{"early", "elsewhere", "tie1", "tie2", "late"}));
  EXPECT_EQ(idsOf(waitTask(dao.getForAccount("acc"))), (std::vector<std::string>{"early", "tie1", "tie2", "late"}));
  const auto forAsset = idsOf(waitTask(dao.getForAsset("spy")));
  // Just the ends are checked, so the order of the two rows that share a date is left open for
  // this read.
  ASSERT_EQ(forAsset.size(), 4u);
  EXPECT_EQ(forAsset.front(), "elsewhere");
  EXPECT_EQ(forAsset.back(), "late");
  Recorder<std::vector<ActivityRecord>> newest(dao.watchAll());
  ASSERT_TRUE(newest.waitFor(1));
  // The watch runs newest first, and the tie is reversed as well: tie2, created at 9, now precedes
  // tie1, created at 5.
  EXPECT_EQ(idsOf(newest.last()), (std::vector<std::string>{"late", "tie2", "tie1", "elsewhere", "early"}));
}

TEST_F(ActivityDaoTest, SoftDeletedRowsAreInvisibleToReadsButNotToWrites) {
  auto a = activity("gone", "acc", 100);
  a.idempotencyKey = std::string("key-gone");
  a.notes = std::string("kept note");
  add(a);
  auto dao = activityDao(db);
  EXPECT_EQ(waitTask(dao.softDeleteById("gone", UnixTime(50))), 1);
  EXPECT_FALSE(waitTask(dao.getById("gone")).has_value());
  EXPECT_TRUE(waitTask(dao.getByIds({"gone"})).empty());
  // A soft-deleted activity gives up its idempotency key as far as the lookups can tell, so its
  // key is reported as not existing.
  EXPECT_FALSE(waitTask(dao.findByIdempotencyKey("key-gone")).has_value());
  EXPECT_TRUE(waitTask(dao.existingIdempotencyKeys({"key-gone"})).empty());
  // The deleted row is the sole activity in the table, so there is no first date to report.
  EXPECT_EQ(waitTask(dao.firstActivityDateOverall()), std::nullopt);

  waitTask(dao.setMetadata("gone", std::string("{\"a\":1}"), std::nullopt));
  waitTask(dao.setExternal("gone"));
  waitTask(dao.setSourceGroupId("gone", std::string("g1")));
  const auto stored = row("gone");
  EXPECT_EQ(stored.metadataJson, "{\"a\":1}");
  EXPECT_EQ(stored.notes, "kept note");  // notes not given
  EXPECT_EQ(stored.isExternal, true);
  EXPECT_EQ(stored.sourceGroupId, "g1");
  // None of the three narrow writes brings the row back: the deletion instant is still the one set
  // above.
  EXPECT_EQ(stored.deletedAt, UnixTime(50));

  // Deleting again moves both instants; an unknown id still logs.
  EXPECT_EQ(waitTask(dao.softDeleteById("gone", UnixTime(60))), 1);
  EXPECT_EQ(waitTask(dao.softDeleteById("nope", UnixTime(60))), 0);
  EXPECT_EQ(row("gone").updatedAt, UnixTime(60));
  EXPECT_TRUE(log().contains("INFO 软删除活动 | id=nope | 影响行数=0"));
}

// Runs each narrow write against a row whose updated_at was pushed far into the past, then checks
// whether the write moved it. Row b is the bystander and must keep its old instant throughout.
TEST_F(ActivityDaoTest, WhichWritesMoveUpdatedAt) {
  auto a = activity("a", "acc", 100);
  a.sourceGroupId = std::string("g");
  a.needsReview = true;
  a.metadataJson = std::string("{}");
  add(a);
  add(activity("b", "acc", 100));
  auto dao = activityDao(db);
  // Taken before the writes, so an instant that a write sets to the current time cannot be earlier
  // than this one.
  const UnixTime before = UnixTime::now();
  // Resets both rows to 5 ahead of each case, so one write's new instant cannot be mistaken for
  // the effect of the next.
  const auto stale = [&] { exec("UPDATE activity_records SET updated_at = 5"); };

  // Changes to the source group leave updated_at alone, while metadata, review and external writes
  // move it. The cases run in order on the same row, and their combined result is checked after
  // the loop.
  const struct {
    const char* what;
    std::function<void()> write;
    bool moves;
  } cases[] = {
      {"setSourceGroupId", [&] { waitTask(dao.setSourceGroupId("a", std::nullopt)); }, false},
      {"clearSourceGroup", [&] { waitTask(dao.clearSourceGroup("g")); }, false},
      {"setMetadata", [&] { waitTask(dao.setMetadata("a", std::nullopt, std::string("n"))); }, true},
      {"markReviewed", [&] { waitTask(dao.markReviewed({"a", "a"})); }, true},
      {"setExternal", [&] { waitTask(dao.setExternal("a")); }, true},
  };
  for (const auto& c : cases) {
    stale();
    c.write();
    EXPECT_EQ(row("a").updatedAt >= before, c.moves) << c.what;
    EXPECT_EQ(row("b").updatedAt, UnixTime(5)) << c.what;
  }
  const auto stored = row("a");
  // The two optional arguments of setMetadata differ: a missing metadata text clears the column,
  // while missing notes keep the stored ones.
  EXPECT_EQ(stored.metadataJson, std::nullopt);  // cleared by the null text
  EXPECT_EQ(stored.notes, "n");
  EXPECT_FALSE(stored.needsReview);

  // Clearing a group leaves other groups alone.
  waitTask(dao.setSourceGroupId("a", std::string("g1")));
  waitTask(dao.setSourceGroupId("b", std::string("g2")));
  waitTask(dao.clearSourceGroup("g1"));
  EXPECT_EQ(row("a").sourceGroupId, std::nullopt);
  EXPECT_EQ(row("b").sourceGroupId, "g2");

  clearStatements();
  // An empty id list must return before any SQL is run.
  waitTask(dao.markReviewed({}));
  EXPECT_TRUE(statements().empty());
}

TEST_F(ActivityDaoTest, ExistingIdempotencyKeysAsksInChunksOf400) {
  auto dao = activityDao(db);
  std::vector<ActivityRecordsCompanion> batch;
  // Stores five keys: k0, k100, k200, k300 and k400.
  for (int i = 0; i < 401; i += 100) {
    auto a = activity("a" + std::to_string(i), "acc", 100);
    a.idempotencyKey = "k" + std::to_string(i);
    batch.push_back(a);
  }
  waitTask(dao.insertAll(batch));

  clearStatements();
  // Empty keys are dropped before the query is built, and when nothing remains no statement runs.
  EXPECT_TRUE(waitTask(dao.existingIdempotencyKeys({"", "", ""})).empty());
  EXPECT_TRUE(statements().empty());

  // The list has 403 entries: one empty key, k0 to k400, and k0 again. Without the empty key and
  // the repeat, 401 remain, which makes one chunk of 400 and one of 1.
  std::vector<std::string> keys{""};
  for (int i = 0; i < 401; ++i) keys.push_back("k" + std::to_string(i));
  keys.push_back("k0");  // repeated: still 401 distinct keys
  const auto found = waitTask(dao.existingIdempotencyKeys(keys));
  EXPECT_EQ(found, (std::set<std::string>{"k0", "k100", "k200", "k300", "k400"}));
  const auto sql = statements();
  ASSERT_EQ(sql.size(), 2u);
  // Each key takes one placeholder, so counting the question marks gives the chunk sizes.
  EXPECT_EQ(std::count(sql[0].begin(), sql[0].end(), '?'), 400);
  EXPECT_EQ(std::count(sql[1].begin(), sql[1].end(), '?'), 1);
}

TEST_F(ActivityDaoTest, ExistingIdempotencyKeysReadsAllKeysOnceForALargeList) {
  ActivityDao dao = activityDao(db);
  auto live = activity("a", "acc", 100);
  live.idempotencyKey = "k7";
  auto gone = activity("b", "acc", 100);
  gone.idempotencyKey = "k8";
  gone.deletedAt = UnixTime(5);
  add(live);
  add(gone);
  std::vector<std::string> keys;
  // The inclusive bound makes one key more than the threshold, the smallest list that must switch
  // from chunks to a single read.
  for (std::size_t i = 0; i <= ActivityDao::kIdempotencyScanAbove; ++i) keys.push_back("k" + std::to_string(i));
  clearStatements();
  // The single read must keep the same rule as the chunks: k8 is in the list and in the table, but
  // its row is soft-deleted.
  EXPECT_EQ(waitTask(dao.existingIdempotencyKeys(keys)), (std::set<std::string>{"k7"}));
  EXPECT_EQ(statements().size(), 1u);
}

TEST_F(ActivityDaoTest, GetByIdsCollapsesRepeatsAndRunsNoQueryForNothing) {
  add(activity("a", "acc", 100));
  add(activity("b", "acc", 100));
  clearStatements();
  EXPECT_TRUE(waitTask(activityDao(db).getByIds({})).empty());
  EXPECT_TRUE(statements().empty());
  // The repeated a gives one row and the unknown x gives none. The ids are sorted before the
  // comparison, so the test does not depend on the order of the result.
  auto rows = idsOf(waitTask(activityDao(db).getByIds({"a", "b", "a", "x"})));
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ActivityDaoTest, InsertAllReplacesWholeRowsInOneBatch) {
  auto existing = activity("a", "acc", 100);
  existing.status = "pending";
  existing.needsReview = true;
  existing.notes = std::string("old");
  add(existing);
  clearLog();

  auto dao = activityDao(db);
  clearStatements();
  // An empty batch neither touches the database nor logs a line with a count of 0.
  waitTask(dao.insertAll({}));
  EXPECT_TRUE(statements().empty());
  EXPECT_TRUE(log().isEmpty());

  waitTask(dao.insertAll({activity("a", "acc", 200), activity("b", "acc", 300)}));
  EXPECT_EQ(log(), QStringList{"INFO 批量保存活动 | 条数=2"});
  const auto replaced = row("a");
  EXPECT_EQ(replaced.activityDate, UnixTime(200));
  // Here insertAll differs from upsert: columns the new companion leaves out fall back to their
  // defaults instead of keeping the stored values, so pending becomes posted and the old note is
  // gone.
  EXPECT_EQ(replaced.status, "posted");
  EXPECT_FALSE(replaced.needsReview);
  EXPECT_EQ(replaced.notes, std::nullopt);

  // A failing row fails the whole batch.
  EXPECT_THROW(waitTask(dao.insertAll({activity("c", "acc", 1), activity("d", "no-such-account", 1)})), SqliteError);
  // Row c was valid by itself, but it must vanish together with d, whose account does not exist.
  EXPECT_EQ(count("activity_records", "id IN ('c', 'd')"), 0);
}

// The batch path that inserts new ids plainly ends exactly as replacing
// every row would: same rows, same rowids, a taken id (live, deleted, or
// earlier in the batch) replaced whole; only taken ids use the replace.
TEST_F(ActivityDaoTest, ABatchOfNewAndTakenIdsEndsAsReplacingEveryRowWould) {
  // Seeds one live and one soft-deleted row, because a deleted row still occupies its id and a
  // plain insert would collide with it.
  auto prepare = [this](DatabaseSession& s) {
    s.insert(ActivityRecordsTable(), activity("b", "acc", 100));
    auto gone = activity("d", "acc", 100);
    gone.deletedAt = UnixTime(50);
    gone.notes = std::string("deleted");
    s.insert(ActivityRecordsTable(), gone);
  };
  // The ids a and c are new, b and d are taken by the seeded rows, and the second a is taken by
  // the first one in this very batch.
  std::vector<ActivityRecordsCompanion> batch{activity("a", "acc", 200), activity("b", "acc", 210),
                                              activity("c", "other", 220), activity("a", "acc", 230),
                                              activity("d", "acc", 240)};
  batch[1].notes = std::string("new b");
  batch[3].status = std::string("pending");
  // The rowid is part of each line because a replace removes the old row and inserts a new one.
  // Equal dumps therefore show that the rows were also written in the same order.
  auto dump = [](DatabaseSession& s) {
    std::vector<std::string> out;
    s.query("SELECT rowid, id, account_id, activity_date, status, notes, deleted_at FROM activity_records ORDER BY rowid",
            {}, [&](const SqliteStatement& row) {
              std::string line;
              for (int c = 0; c < 7; ++c) line += describeSqlValue(row.value(c)) + " ";
              out.push_back(line);
            });
    return out;
  };

  // The companions alone, and with their columns made and checked ahead.
  std::vector<dao_detail::CheckedColumns> checked;
  // Prepared in batch order, so that entry i holds the columns of row i when both are handed to
  // the second writer.
  for (const auto& a : batch) checked.emplace_back(ActivityRecordsTable().def(), a.toColumns(), [&a] { return a.toString(); });
  const std::span<const ActivityRecordsCompanion> rows(batch);
  const std::vector<std::function<void(DatabaseSession&)>> writers{
      [&](DatabaseSession& s) { activityDao(db).insertAllUnlogged(s, rows); },
      [&](DatabaseSession& s) { activityDao(db).insertAllUnlogged(s, rows, checked); },
  };
  std::vector<std::vector<std::string>> results;
  for (const auto& write : writers) {
    // Starts each writer from an empty table, where SQLite hands out rowids from 1 again.
    // Otherwise the two dumps would differ in their rowids alone.
    run([](DatabaseSession& s) { s.connection().exec("DELETE FROM activity_records"); });
    run(prepare);
    // Must come after the seeding, whose own inserts would otherwise be counted below.
    clearStatements();
    run(write);
    EXPECT_EQ(statementsStartingWith("INSERT OR REPLACE INTO"), 3);  // b, the second a, d
    EXPECT_EQ(statementsStartingWith("INSERT INTO"), 2);  // the first a, c
    results.push_back(run(dump));
  }
  const auto& got = results.front();
  EXPECT_EQ(results.back(), got);

  // A row that could not be written fails where its columns are made.
  ActivityRecordsCompanion incomplete = activity("e", "acc", 1);
  incomplete.accountId = ColumnValue<std::string>::absent();
  // Leaving out the account makes the constructor throw, before any session or statement is
  // involved.
  EXPECT_THROW(dao_detail::CheckedColumns(ActivityRecordsTable().def(), incomplete.toColumns(), [] { return std::string("e"); }),
               InvalidDataError);

  // A second database, where the batch is written by replacing each row, gives the expected
  // result. It starts without the fixture's accounts, so they are inserted before the seeded
  // activities that refer to them.
  auto reference = open(std::nullopt, QStringLiteral("reference"));
  waitTask(reference->run([&](DatabaseSession& s) {
    s.insert(AccountRecordsTable(), account("acc"));
    s.insert(AccountRecordsTable(), account("other"));
    prepare(s);
    s.transaction([&](DatabaseSession& t) {
      dao_detail::writeBatch(
          t, ActivityRecordsTable().def(), batch.size(), [&](std::size_t i) { return batch[i].toColumns(); },
          [&](std::size_t i) { return batch[i].toString(); }, dao_detail::BatchMode::InsertOrReplace);
    });
  }));
  const auto expected = waitTask(reference->run(dump));
  waitTask(reference->close());
  EXPECT_EQ(got, expected);
  // Two seeded rows and five batch rows make seven writes, and three of them replace an earlier
  // row, which leaves four. In rowid order they are b, c, a and d.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(row("a").status, "pending");
  EXPECT_EQ(row("b").notes, "new b");
  // The batch row carries no deletion instant, so replacing the whole row makes d live again.
  EXPECT_EQ(row("d").deletedAt, std::nullopt);
}

TEST_F(ActivityDaoTest, UpsertLogsIdAndTypeAndKeepsUncarriedColumns) {
  auto a = activity("a", "acc", 100);
  a.notes = std::string("keep me");
  add(a);
  auto change = activity("a", "acc", 100);
  change.type = "withdrawal";
  add(change);
  EXPECT_EQ(log(), (QStringList{"INFO 保存活动 | id=a | type=deposit", "INFO 保存活动 | id=a | type=withdrawal"}));
  // An upsert on a taken id changes the columns it carries, so the type moves on while the note
  // stays.
  EXPECT_EQ(row("a").notes, "keep me");
  EXPECT_EQ(row("a").type, "withdrawal");

  clearLog();
  EXPECT_THROW(waitTask(activityDao(db).upsert(activity("z", "no-such-account", 1))), SqliteError);
  // The line is logged after the write has succeeded, so a refused activity leaves none.
  EXPECT_TRUE(log().isEmpty());
}

TEST_F(ActivityDaoTest, BoundsPerAssetAndTheFirstDate) {
  const struct {
    const char* id;
    const char* asset;
    std::int64_t date;
    bool deleted;
  } rows[] = {
      {"s1", "spy", 500, false}, {"s2", "spy", 200, false}, {"s3", "spy", 900, true},
      {"b1", "bnd", 50, true},   {"cash", nullptr, 10, false},
  };
  for (const auto& r : rows) {
    auto a = activity(r.id, "acc", r.date);
    if (r.asset) a.assetId = std::string(r.asset);
    if (r.deleted) a.deletedAt = UnixTime(1);
    add(a);
  }
  const auto bounds = waitTask(activityDao(db).boundsByAsset());
  // For spy the bounds are 200 and 500, since the row at 900 is deleted. The asset bnd has nothing
  // but a deleted row and so gets no entry, and the activity without an asset is left out as well.
  EXPECT_EQ(bounds, (std::map<std::string, ActivityDateBounds>{{"spy", {UnixTime(200), UnixTime(500)}}}));
  // The overall date does count the activity without an asset, so it is 10.
  EXPECT_EQ(waitTask(activityDao(db).firstActivityDateOverall()), UnixTime(10));
}

}  // namespace
}  // namespace cindral::db
