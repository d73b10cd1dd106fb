// Accounts and platforms: list filters and orders, lookups, insert-or-update
// and soft deletes.

#include <gtest/gtest.h>

#include "core/database/daos/account_dao.h"
#include "core/database/daos/activity_dao.h"
#include "core/database/daos/platform_dao.h"
#include "dao_fixture.h"

namespace cindral::db {
namespace {

using testing::DaoTest;
using testing::idsOf;
using testing::Recorder;
using testing::waitTask;

// Runs the account DAO on the fixture's database, with four accounts that cover the live, archived
// and soft-deleted states. Creation times differ from the insertion order, so a list sorted by
// insertion would be caught.
class AccountDaoTest : public DaoTest {
 protected:
  // a (created 3), b (1, archived), c (2, soft-deleted), d (4).
  void seed() {
    auto dao = accountDao(db);
    waitTask(dao.upsert(account("a", 3)));
    auto b = account("b", 1);
    b.isArchived = true;
    waitTask(dao.upsert(b));
    auto c = account("c", 2);
    c.deletedAt = UnixTime(9);
    waitTask(dao.upsert(c));
    waitTask(dao.upsert(account("d", 4)));
    // Drops the lines logged by the four upserts, so a test that reads the log sees just what it
    // did itself.
    clearLog();
  }
};

TEST_F(AccountDaoTest, ListsLiveAccountsByCreationArchivedOnlyOnRequest) {
  seed();
  EXPECT_EQ(idsOf(waitTask(accountDao(db).getAll())), (std::vector<std::string>{"a", "d"}));
  // Asking for archived accounts adds b, which comes first because it was created at 1, before a
  // at 3 and d at 4. The soft-deleted c stays out either way.
  EXPECT_EQ(idsOf(waitTask(accountDao(db).getAll(true))), (std::vector<std::string>{"b", "a", "d"}));

  // The watches must apply the same filter and order as the one-off reads above.
  Recorder<std::vector<AccountRecord>> active(accountDao(db).watchAll());
  Recorder<std::vector<AccountRecord>> everything(accountDao(db).watchAll(true));
  ASSERT_TRUE(active.waitFor(1) && everything.waitFor(1));
  EXPECT_EQ(idsOf(active.last()), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(idsOf(everything.last()), (std::vector<std::string>{"b", "a", "d"}));
}

TEST_F(AccountDaoTest, GetByIdFindsArchivedButNotDeletedAccounts) {
  seed();
  EXPECT_TRUE(waitTask(accountDao(db).getById("b")).has_value());
  EXPECT_FALSE(waitTask(accountDao(db).getById("c")).has_value());
  EXPECT_FALSE(waitTask(accountDao(db).getById("zz")).has_value());
}

TEST_F(AccountDaoTest, UpsertInsertsWithDefaultsAndUpdatesOnlyCarriedColumns) {
  auto dao = accountDao(db);
  waitTask(dao.upsert(account("a")));
  EXPECT_EQ(log(), QStringList{"INFO 保存账户 | id=a"});
  auto stored = *waitTask(dao.getById("a"));
  // None of these values was set in this test's companion code, so they show what a freshly
  // inserted account ends up with.
  EXPECT_EQ(stored.costBasisMethod, "fifo");
  EXPECT_EQ(stored.trackingMode, "transactions");
  EXPECT_TRUE(stored.isActive);
  EXPECT_FALSE(stored.isArchived);

  AccountRecordsCompanion hifo = account("a");
  hifo.costBasisMethod = "hifo";
  hifo.metaJson = std::string("{}");
  waitTask(dao.upsert(hifo));
  // The columns a companion leaves out keep their stored values on update.
  AccountRecordsCompanion rename = account("a", 2'000);
  // This companion carries a new name and creation time but neither a cost basis method nor
  // metadata, so those two must survive from the previous upsert.
  rename.name = "Renamed";
  waitTask(dao.upsert(rename));
  stored = *waitTask(dao.getById("a"));
  EXPECT_EQ(stored.name, "Renamed");
  EXPECT_EQ(stored.createdAt, UnixTime(2'000));
  EXPECT_EQ(stored.costBasisMethod, "hifo");
  EXPECT_EQ(stored.metaJson, "{}");
}

TEST_F(AccountDaoTest, CompanionsBreakingTheColumnRulesWriteAndLogNothing) {
  auto longName = account("a");
  // One rule is broken per companion: a 65-character name, a two-letter currency, and an insert
  // that has an id but lacks other required columns.
  longName.name = std::string(65, 'x');
  auto shortCurrency = account("b");
  shortCurrency.currency = "US";
  AccountRecordsCompanion noName;  // an insert without its required columns
  noName.id = "c";
  for (const auto& bad : {longName, shortCurrency, noName}) {
    EXPECT_THROW(waitTask(accountDao(db).upsert(bad)), InvalidDataError);
  }
  // The checks must fire before both the insert and the log line, so a refused companion leaves no
  // trace in either.
  EXPECT_EQ(count("account_records"), 0);
  EXPECT_TRUE(log().isEmpty());
}

TEST_F(AccountDaoTest, SoftDeleteMarksTheRowOnlyAndAlwaysLogs) {
  seed();
  // Gives account a an activity of its own, to show below that deleting the account does not
  // cascade to it.
  waitTask(activityDao(db).upsert(activity("x", "a", 5'000)));
  clearLog();
  auto dao = accountDao(db);
  // An unknown id is not an error: the result is 0 affected rows, and the log line is still
  // written.
  EXPECT_EQ(waitTask(dao.softDeleteById("zz", UnixTime(50))), 0);
  EXPECT_EQ(waitTask(dao.softDeleteById("a", UnixTime(60))), 1);
  // Already deleted: still one row, both instants move on.
  EXPECT_EQ(waitTask(dao.softDeleteById("c", UnixTime(70))), 1);
  EXPECT_EQ(log(), (QStringList{"INFO 软删除账户 | id=zz | 影响行数=0", "INFO 软删除账户 | id=a | 影响行数=1",
                                "INFO 软删除账户 | id=c | 影响行数=1"}));
  EXPECT_EQ(count("account_records", "id = 'c' AND deleted_at = 70 AND updated_at = 70"), 1);
  EXPECT_EQ(count("account_records", "id = 'a' AND deleted_at = 60 AND updated_at = 60"), 1);
  // The activity of the deleted account a is still live, so readers of activities cannot rely on
  // the account being live too.
  EXPECT_EQ(count("activity_records", "deleted_at IS NULL"), 1);
}

// Builds platforms that differ in name and sort order while sharing their timestamps, so creation
// time cannot explain the order of a list.
class PlatformDaoTest : public DaoTest {
 protected:
  static PlatformRecordsCompanion platform(const std::string& id, const std::string& name, std::int64_t sortOrder) {
    auto p = PlatformRecordsCompanion::insert(id, name, UnixTime(1), UnixTime(1));
    p.sortOrder = sortOrder;
    return p;
  }
};

TEST_F(PlatformDaoTest, WatchListsLivePlatformsBySortOrderThenNameAndFollowsWrites) {
  auto dao = platformDao(db);
  waitTask(dao.upsert(platform("p1", "Zeta", 1)));
  waitTask(dao.upsert(platform("p2", "Alpha", 2)));
  waitTask(dao.upsert(platform("p3", "Beta", 1)));
  Recorder<std::vector<PlatformRecord>> list(dao.watchAll());
  ASSERT_TRUE(list.waitFor(1));
  // Beta and Zeta share sort order 1 and are split by name, and Alpha comes last with sort order 2
  // although its name sorts first.
  EXPECT_EQ(idsOf(list.last()), (std::vector<std::string>{"p3", "p1", "p2"}));

  EXPECT_EQ(waitTask(dao.softDeleteById("p3", UnixTime(5))), 1);
  // The new list reaches the recorder after the commit, so the test waits for the expected
  // contents instead of reading the last event at once.
  EXPECT_TRUE(list.waitUntil([](const auto& rows) { return idsOf(rows) == std::vector<std::string>{"p1", "p2"}; }));
  // A soft-deleted platform is still found by id.
  EXPECT_EQ(waitTask(dao.getById("p3"))->deletedAt, UnixTime(5));
  EXPECT_EQ(waitTask(dao.softDeleteById("none", UnixTime(5))), 0);
  // Unlike the account DAO, platform upserts and soft deletes write no log lines, not even for an
  // unknown id.
  EXPECT_TRUE(log().isEmpty());
}

TEST_F(PlatformDaoTest, NewPlatformsTakeTheColumnDefaults) {
  // The insert carries just the id, name and two instants, which leaves kind, sort order and the
  // active flag to their defaults.
  waitTask(platformDao(db).upsert(PlatformRecordsCompanion::insert("p", "Broker", UnixTime(1), UnixTime(1))));
  const auto p = *waitTask(platformDao(db).getById("p"));
  EXPECT_EQ(p.kind, "broker");
  EXPECT_EQ(p.sortOrder, 0);
  EXPECT_TRUE(p.isActive);
}

}  // namespace
}  // namespace cindral::db
