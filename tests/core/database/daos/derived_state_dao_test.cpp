// Valuations, lots and the projection cache row: the replace rules, their
// transactions and the delete order of lots and disposals.

#include <gtest/gtest.h>

#include "core/database/daos/account_dao.h"
#include "core/database/daos/asset_dao.h"
#include "core/database/daos/daily_account_valuation_dao.h"
#include "core/database/daos/lot_dao.h"
#include "core/database/daos/projection_state_dao.h"
#include "core/database/sqlite_connection.h"
#include "dao_fixture.h"

namespace cindral::db {
namespace {

using testing::DaoTest;
using testing::waitTask;

// Seconds in a day. The tests count days from the epoch, so day 2 is 172,800.
constexpr std::int64_t kDay = 86'400;

// The id is built from account and day, so two calls with the same pair give the same id:
// valuation("a", 2, "7") has id "a@2". The total fills all the amount columns, as these tests look
// at no other amount.
DailyAccountValuationRecordsCompanion valuation(const std::string& account, std::int64_t day,
                                                const std::string& total = "1") {
  const Decimal v = Decimal::parse(total);
  return DailyAccountValuationRecordsCompanion::insert(account + "@" + std::to_string(day), account,
                                                       UnixTime(day * kDay), "USD", "USD", Decimal(1), v, v, v, v, v,
                                                       v, v, v, v, v, v, v, v, "ok", "ok", Decimal(0), Decimal(0),
                                                       "kernel", UnixTime(1), UnixTime(1));
}

LotRecordsCompanion lot(const std::string& id, const std::string& account) {
  return LotRecordsCompanion::insert(id, account, "spy", Decimal(1), Decimal(1), Decimal(10), Decimal(10), "USD",
                                     UnixTime(1), UnixTime(1), UnixTime(1));
}

LotDisposalRecordsCompanion disposal(const std::string& id, const std::string& account, const std::string& lotId) {
  auto d = LotDisposalRecordsCompanion::insert(id, account, "spy", Decimal(1), Decimal(12), Decimal(10), Decimal(2),
                                               Decimal(2), UnixTime(2), UnixTime(2));
  // The lot link is not among the values insert() requires, so it is set afterwards.
  d.lotId = lotId;
  return d;
}

class DerivedStateDaoTest : public DaoTest {
 protected:
  // Rows as "account@day=total", in getAll order.
  std::vector<std::string> valuations() {
    std::vector<std::string> out;
    for (const auto& r : waitTask(dailyAccountValuationDao(db).getAll())) {
      // Integer division turns the stored seconds back into the day number, 172,800 / 86,400 = 2,
      // to match what valuation() was given.
      out.push_back(r.accountId + "@" + std::to_string(r.date.seconds() / kDay) + "=" + r.totalValue.toString());
    }
    return out;
  }
  void seedValuations() {
    // Account "a" has days 1 to 3 and "b" has days 1 and 3. No account rows are created, so
    // valuations can be stored without them.
    waitTask(dailyAccountValuationDao(db).replaceAll(
        {valuation("a", 1), valuation("b", 1), valuation("a", 2), valuation("a", 3), valuation("b", 3)}));
  }
};

TEST_F(DerivedStateDaoTest, GetAllListsOneDayForAllAccountsBeforeTheNext) {
  // Inserted out of order on purpose: the result must be sorted by day first and by account within
  // a day.
  waitTask(dailyAccountValuationDao(db).replaceAll({valuation("b", 2), valuation("a", 2), valuation("b", 1)}));
  EXPECT_EQ(valuations(), (std::vector<std::string>{"b@1=1", "a@2=1", "b@2=1"}));
}

TEST_F(DerivedStateDaoTest, ReplaceRangeKeepsEarlierDaysAndOtherAccounts) {
  seedValuations();
  waitTask(dailyAccountValuationDao(db).replaceRange({"a"}, UnixTime(2 * kDay), {valuation("a", 2, "7")}));
  // The start day is included: a@2 is replaced, and a@3 is deleted without a successor. b@3 lies
  // in the range too but belongs to an account that was not named.
  EXPECT_EQ(valuations(), (std::vector<std::string>{"a@1=1", "b@1=1", "a@2=7", "b@3=1"}));
}

TEST_F(DerivedStateDaoTest, EmptyAccountListsDifferBetweenRangeAndAccounts) {
  seedValuations();
  auto dao = dailyAccountValuationDao(db);
  waitTask(dao.replaceRange({}, UnixTime(0), {valuation("c", 1)}));
  EXPECT_EQ(valuations().size(), 5u);  // nothing deleted, nothing inserted
  waitTask(dao.replaceAccounts({}, {valuation("c", 1)}));
  EXPECT_EQ(valuations().size(), 6u);  // nothing deleted, the row inserted
  // Naming an account twice does no harm. All days of "a" go, whatever their date, and the single
  // new row takes their place.
  waitTask(dao.replaceAccounts({"a", "a"}, {valuation("a", 5)}));
  EXPECT_EQ(valuations(), (std::vector<std::string>{"b@1=1", "c@1=1", "b@3=1", "a@5=1"}));
  waitTask(dao.replaceAll({}));
  EXPECT_TRUE(valuations().empty());
  // The result is the number of deleted rows, so an empty table gives 0 and no error.
  EXPECT_EQ(waitTask(dao.deleteAll()), 0);
}

TEST_F(DerivedStateDaoTest, AFailedReplaceLeavesTheOldRows) {
  seedValuations();
  auto dao = dailyAccountValuationDao(db);
  // The new row for b@1 has a new id but b@1 stays: the unique day index fails.
  auto clash = valuation("b", 1);
  clash.id = "another-id";
  // By the time the clash is hit, the rows of "a" have been deleted and a@9 may already be in. The
  // old rows survive only if deletes and inserts share one transaction.
  EXPECT_THROW(waitTask(dao.replaceRange({"a"}, UnixTime(0), {valuation("a", 9), clash})), SqliteError);
  // The same row twice in one list is an error too; the replace does not quietly merge duplicates.
  EXPECT_THROW(waitTask(dao.replaceAll({valuation("a", 1), valuation("a", 1)})), SqliteError);
  EXPECT_EQ(valuations(), (std::vector<std::string>{"a@1=1", "b@1=1", "a@2=1", "a@3=1", "b@3=1"}));
}

TEST_F(DerivedStateDaoTest, ManyAccountsAtOnceStayWithinTheVariableLimit) {
  seedValuations();
  std::vector<std::string> ids;
  for (int i = 0; i < 33'000; ++i) ids.push_back("acct-" + std::to_string(i));
  // With 33,000 ids before it, "b" lies beyond the 32,766 variables SQLite binds by default. Its
  // rows disappear only if the ids past the first batch are handled as well.
  ids.push_back("b");
  // Starting at day 2 this removes b@3 but leaves b@1, which the replaceAccounts call below then
  // takes.
  waitTask(dailyAccountValuationDao(db).replaceRange(ids, UnixTime(2 * kDay), {}));
  waitTask(dailyAccountValuationDao(db).replaceAccounts(ids, {}));
  EXPECT_EQ(valuations(), (std::vector<std::string>{"a@1=1", "a@2=1", "a@3=1"}));
}

class LotDaoTest : public DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    // Accounts and the asset come first because the lot and disposal rows refer to them; a
    // disposal with an unknown account is refused.
    for (const char* id : {"a", "b"}) waitTask(accountDao(db).upsert(account(id)));
    waitTask(assetDao(db).upsert(asset("spy", "SPY")));
    // Disposals are the first argument and lots the second, and each disposal points to a lot
    // handed over in the same call.
    waitTask(lotDao(db).replaceAll({disposal("da", "a", "la"), disposal("db", "b", "lb")}, {lot("la", "a"), lot("lb", "b")}));
    // Drops the statements of the setup, so that a test can claim that its own call ran none.
    clearStatements();
  }
};

TEST_F(LotDaoTest, ReplaceForAccountsTouchesOnlyThoseAccounts) {
  // Rows are passed along with an empty account list and are ignored, as in replaceRange but
  // unlike replaceAccounts for valuations.
  waitTask(lotDao(db).replaceForAccounts({}, {disposal("x", "a", "la")}, {lot("y", "a")}));
  EXPECT_TRUE(statements().empty());  // not even a transaction

  waitTask(lotDao(db).replaceForAccounts({"a"}, {disposal("da2", "a", "la2")}, {lot("la2", "a")}));
  EXPECT_EQ(count("lot_records", "account_id = 'a'"), 1);
  // Together with the count of 1 for the account, this shows that the old lot "la" is gone and not
  // merely joined by the new one.
  EXPECT_EQ(count("lot_records", "id = 'la2'"), 1);
  EXPECT_EQ(count("lot_disposal_records", "id = 'da2' AND lot_id = 'la2'"), 1);
  EXPECT_EQ(count("lot_records", "id = 'lb'"), 1);
  // Checking lot_id as well as the id shows that the other account's disposal kept its link, not
  // just its row.
  EXPECT_EQ(count("lot_disposal_records", "id = 'db' AND lot_id = 'lb'"), 1);
}

TEST_F(LotDaoTest, AFailingReplaceKeepsTheOldLotsAndDeleteAllEmptiesBoth) {
  // The disposal names an account that does not exist: the whole replace rolls back.
  EXPECT_THROW(waitTask(lotDao(db).replaceAll({disposal("bad", "ghost", "la")}, {lot("l", "a")})), SqliteError);
  EXPECT_EQ(count("lot_records"), 2);
  EXPECT_EQ(count("lot_disposal_records"), 2);
  waitTask(lotDao(db).deleteAll());
  // Counts cannot be negative, so a sum of 0 means that both tables are empty.
  EXPECT_EQ(count("lot_records") + count("lot_disposal_records"), 0);
}

TEST_F(DerivedStateDaoTest, TheCacheRowIsNotADirtyMarker) {
  auto dao = projectionStateDao(db);
  // Starts from an empty table, so that the number of deleted rows at the end is exact.
  waitTask(dao.deleteAll());
  exec("INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) VALUES ('acct', 0, 1, 0)");
  // A marker row is present, yet get() finds nothing, because it looks for the cache's own scope
  // and not for any row in the table.
  EXPECT_EQ(waitTask(dao.get()), std::nullopt);

  auto cache = ProjectionStateRecordsCompanion::insert("@cache", UnixTime(3));
  cache.snapshotJson = std::string("{}");
  waitTask(dao.upsert(cache));
  cache.snapshotJson = std::string("{\"v\":2}");
  // The scope is the same as before, so the second upsert replaces the JSON instead of adding a
  // row.
  waitTask(dao.upsert(cache));
  EXPECT_EQ(waitTask(dao.get())->snapshotJson, "{\"v\":2}");
  // The two rows are "acct" and "@cache": deleteAll clears the dirty markers along with the cache.
  EXPECT_EQ(waitTask(dao.deleteAll()), 2);
}

}  // namespace
}  // namespace cindral::db
