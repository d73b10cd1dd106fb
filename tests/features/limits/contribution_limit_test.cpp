// Contribution limits against a real database file: what save and delete
// store and record in the outbox, and what usage counts.

#include <gtest/gtest.h>

#include <QDateTime>

#include "features/activities/ledger_fixture.h"
#include "features/limits/data/contribution_limit_repository.h"
#include "core/sync_outbox/sync_payloads.h"

namespace cindral::limits {
namespace {

using db::ContributionLimitRecord;
using db::testing::Recorder;
using ledger::testing::LedgerTest;
using ledger::testing::OutboxRow;
using ledger::testing::waitTask;

// Runs a ContributionLimitRepository against the ledger fixture's database. The tests save limits
// and activities through repositories, then compare typed reads, raw SQL and the outbox rows with
// what is expected. Raw SQL also plants states the tests need ready-made, such as an old deleted
// limit or an exchange rate. Dates are built in the machine's local time zone, the one in which
// the limit periods are meant, so the edges of a year hold wherever the tests run.
std::int64_t local(int y, int m, int d, int h = 0, int min = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min)).toSecsSinceEpoch();
}

class ContributionLimitTest : public LedgerTest {
 protected:
  // The repository is built on the db and outbox that the base fixture provides, so the base
  // set-up has to run first.
  void SetUp() override {
    LedgerTest::SetUp();
    limits = std::make_shared<ContributionLimitRepository>(db, outbox);
    account = makeAccount("TFSA", "CAD");
  }

  // The name has stray spaces and the currency is lower case on purpose, so each save also
  // exercises the clean-up. periodEnd is the midnight that begins December 31, not the end of that
  // day.
  ContributionLimitSaveRequest request(const char* amount, const std::string& currency = "cad", int year = 2024) {
    ContributionLimitSaveRequest r;
    r.accountId = account.id;
    r.currency = currency;
    r.limitAmount = Decimal::parse(amount);
    r.name = "  Annual ";
    r.periodStart = db::UnixTime(local(year, 1, 1));
    r.periodEnd = db::UnixTime(local(year, 12, 31));
    return r;
  }
  // Reads the single live limit. It throws because gtest's ASSERT macros need a function returning
  // void. getAll skips deleted limits, so those do not count towards the one.
  ContributionLimitRecord only() {
    const auto all = waitTask(limits->getAll());
    if (all.size() != 1) throw std::runtime_error("expected one limit");
    return all.front();
  }
  std::string add(activities::ActivitySaveRequest r) { return waitTask(activityRepo->save(std::move(r))); }
  // Starts from the fixture's deposit and swaps in type and currency. CAD is both the account's
  // and the default limit's currency, so an activity made with the defaults needs no rate.
  activities::ActivitySaveRequest act(ActivityType type, const char* amount, std::int64_t at,
                                      const std::string& currency = "CAD") {
    auto r = deposit(account.id, amount, at);
    r.type = type;
    r.currency = currency;
    return r;
  }

  std::shared_ptr<ContributionLimitRepository> limits;
  db::AccountRecord account;
};

TEST_F(ContributionLimitTest, SaveTrimsUpcasesWritesNullNotesAndRecordsTheStoredRow) {
  clearOutbox();
  waitTask(limits->save(request("7000.50")));
  const auto l = only();
  EXPECT_EQ(l.name, "Annual");
  EXPECT_EQ(l.currency, "CAD");
  EXPECT_EQ(l.limitAmount, Decimal::parse("7000.5"));
  EXPECT_FALSE(l.notes);
  EXPECT_FALSE(l.deletedAt);
  // A first save stamps both times with the same value; a later save moves updatedAt alone.
  EXPECT_EQ(l.createdAt, l.updatedAt);
  // The end is stored as given, the first second of December 31. Stretching it to the end of the
  // day is left to the usage calculation.
  EXPECT_EQ(l.periodEnd.seconds(), local(2024, 12, 31));
  // The payload is built from the row read back, so the outbox has to carry the trimmed name and
  // "CAD", not the raw request.
  const std::vector<OutboxRow> expected{{"contribution_limit", l.id, "upsert", sync::SyncPayloads::contributionLimit(l)}};
  EXPECT_EQ(outboxRows(), expected);
}

TEST_F(ContributionLimitTest, SavingAnExistingIdKeepsCreatedAtClearsNotesAndRevivesIt) {
  // The planted row is already deleted (13) and has a note and small, known times, so each column
  // that survives or changes can be told apart.
  exec("INSERT INTO contribution_limit_records (id, account_id, name, period_start, period_end, limit_amount, "
       "currency, notes, created_at, updated_at, deleted_at) VALUES ('cl', '" + account.id +
       "', 'Old', 0, 10, '5', 'USD', 'n', 11, 12, 13)");
  auto r = request("100");
  r.id = "cl";
  // Saving under the id of a deleted limit brings it back: deleted_at is cleared, the old note
  // goes because the request has none, and created_at stays 11.
  waitTask(limits->save(r));
  const auto l = only();
  EXPECT_EQ(l.id, "cl");
  EXPECT_EQ(l.createdAt.seconds(), 11);
  EXPECT_GT(l.updatedAt.seconds(), 13);
  EXPECT_FALSE(l.notes);
  EXPECT_FALSE(l.deletedAt);
  EXPECT_EQ(l.name, "Annual");
  // Counts deleted rows as well, so 1 proves the old row was updated in place and no second one
  // was added.
  EXPECT_EQ(text("SELECT count(*) FROM contribution_limit_records"), "1");
}

TEST_F(ContributionLimitTest, ListsAreLiveNewestPeriodFirstThenByName) {
  // Recording starts before the first save, so the watch must report the changes by itself and not
  // just an initial read.
  Recorder live(limits->watchAll());
  auto a = request("1", "CAD", 2023);
  a.name = "B";
  auto b = request("1", "CAD", 2024);
  b.name = "Z";
  auto c = request("1", "CAD", 2024);
  c.name = "A";
  for (auto* r : {&a, &b, &c}) waitTask(limits->save(*r));
  ASSERT_TRUE(live.waitUntil([](const auto& v) { return v.size() == 3; }));
  std::vector<std::string> names;
  for (const auto& l : waitTask(limits->getAll())) names.push_back(l.name);
  // The two 2024 limits come before the 2023 one although "B" sorts before "Z"; the name decides
  // only between equal periods.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "Z", "B"}));
  // Removes "A", the first in the list. The watch has to drop to two entries, since deleted limits
  // are not live.
  waitTask(limits->remove(waitTask(limits->getAll()).front().id));
  ASSERT_TRUE(live.waitUntil([](const auto& v) { return v.size() == 2; }));
}

TEST_F(ContributionLimitTest, DeleteStampsOnlyTheTwoTimesAndRecordsEvenWithoutARow) {
  waitTask(limits->save(request("100")));
  const auto l = only();
  // Drops the record of the save, so the outbox check below sees the two deletions alone.
  clearOutbox();
  waitTask(limits->remove(l.id));
  // An id that matches no row is not an error, and its deletion is still queued.
  waitTask(limits->remove("nothing"));
  EXPECT_TRUE(waitTask(limits->getAll()).empty());
  // The row survives with its name and created_at untouched. In SQLite the comparison gives 1 when
  // both stamps are equal, so one time was used for the two columns.
  EXPECT_EQ(text("SELECT (deleted_at = updated_at) || '/' || name || '/' || created_at FROM "
                 "contribution_limit_records WHERE id = '" + l.id + "'"),
            "1/Annual/" + std::to_string(l.createdAt.seconds()));
  const std::vector<OutboxRow> expected{{"contribution_limit", l.id, "delete", "{}"},
                                        {"contribution_limit", "nothing", "delete", "{}"}};
  EXPECT_EQ(outboxRows(), expected);
}

TEST_F(ContributionLimitTest, AFailingLengthCheckOrOutboxWritesNothing) {
  auto longName = request("1");
  // One name of 65 characters and, below, one currency of two letters must each be refused.
  longName.name = std::string(65, 'x');
  EXPECT_ANY_THROW(waitTask(limits->save(longName)));
  EXPECT_ANY_THROW(waitTask(limits->save(request("1", "US"))));
  // Comes last because it makes any later save fail; done earlier, the length checks would seem to
  // pass for the wrong reason.
  breakOutboxTable();
  EXPECT_ANY_THROW(waitTask(limits->save(request("1"))));
  // Zero rows after the broken outbox means the limit and its outbox record are written together
  // or not at all.
  EXPECT_EQ(text("SELECT count(*) FROM contribution_limit_records"), "0");
}

// The counted and uncounted activities have different amounts, so a wrong total hints at which
// rule broke. The counted ones are 100, 40, 5, 7, 3 and 0.25.
TEST_F(ContributionLimitTest, UsageCountsOnlyMoneyPaidInFromOutside) {
  const auto mid = local(2024, 6, 1, 10);
  // A transfer in that belongs to a group is treated as money moved between own accounts, so its
  // 1000 must not count.
  auto groupedIn = act(ActivityType::transferIn, "1000", mid);
  groupedIn.sourceGroupId = "g1";
  auto groupedExternalIn = groupedIn;
  groupedExternalIn.sourceGroupId = "g2";
  // The external flag outweighs the group: the same transfer marked as external counts with its
  // 40.
  groupedExternalIn.isExternal = true;
  groupedExternalIn.amount = Decimal(40);
  auto blankGroupIn = act(ActivityType::transferIn, "5", mid);
  // A group id of spaces is the same as no group, so this 5 counts.
  blankGroupIn.sourceGroupId = "  ";
  auto groupedDeposit = act(ActivityType::deposit, "7", mid);
  // A group matters for transfers, not for deposits: the 7 still counts.
  groupedDeposit.sourceGroupId = "g3";
  auto externalCredit = act(ActivityType::credit, "3", mid);
  // A credit counts only when it is marked external. The unmarked credit of 900 in the list below
  // stays out.
  externalCredit.isExternal = true;
  auto pending = act(ActivityType::deposit, "500", mid);
  pending.status = "pending";
  // Currency codes are compared without regard to case, so "cad" adds 0.25 and is not reported as
  // unconverted.
  auto lowerCase = act(ActivityType::deposit, "0.25", mid, "cad");

  for (auto r : {act(ActivityType::deposit, "100", mid), groupedIn, groupedExternalIn, blankGroupIn, groupedDeposit,
                 externalCredit, act(ActivityType::credit, "900", mid), act(ActivityType::withdrawal, "50", mid),
                 act(ActivityType::transferOut, "60", mid), act(ActivityType::dividend, "70", mid),
                 act(ActivityType::deposit, "0", mid), act(ActivityType::deposit, "-9", mid), pending, lowerCase}) {
    add(r);
  }
  auto noAmount = act(ActivityType::deposit, "1", mid);
  // An activity without an amount must neither add to the total nor make the calculation fail.
  noAmount.amount = std::nullopt;
  add(noAmount);
  const auto other = makeAccount("Other", "CAD");
  // Money paid into another account stays out of this account's limit, even in the same currency.
  add(deposit(other.id, "800", mid));
  const auto gone = add(act(ActivityType::deposit, "300", mid));
  // Set by SQL to mark the deposit as deleted after it was saved normally; its 300 must vanish
  // from the total.
  exec("UPDATE activity_records SET deleted_at = 1 WHERE id = '" + gone + "'");

  waitTask(limits->save(request("100")));
  const auto u = waitTask(limits->usage(only()));
  EXPECT_EQ(u.used, Decimal::parse("155.25"));  // 100 + 40 + 5 + 7 + 3 + 0.25
  // Remaining may go below zero, 100 - 155.25, while progress stops at 1.0.
  EXPECT_EQ(u.remaining, Decimal::parse("-55.25"));
  EXPECT_TRUE(u.unconvertedCurrencies.empty());
  EXPECT_EQ(u.progress(), 1.0);
}

TEST_F(ContributionLimitTest, UsageCoversTheWholeYearToTheEndOfItsLastLocalDay) {
  // The first and last deposits fall one minute before the year and exactly at the start of the
  // next. The three between them count, including December 31 at 18:30, which is later than the
  // stored period end.
  for (auto at : {local(2023, 12, 31, 23, 59), local(2024, 1, 1), local(2024, 12, 31), local(2024, 12, 31, 18, 30),
                  local(2025, 1, 1)}) {
    add(act(ActivityType::deposit, "1", at));
  }
  waitTask(limits->save(request("10")));
  const auto u = waitTask(limits->usage(only()));
  EXPECT_EQ(u.used, Decimal(3));
  EXPECT_EQ(u.remaining, Decimal(7));
  EXPECT_DOUBLE_EQ(u.progress(), 0.3);
}

TEST_F(ContributionLimitTest, UsageConvertsWithStoredRatesAndListsACurrencyWithoutOneOnce) {
  // A rate is an asset of type fx with the pair as its symbol, and its quote's close is the price
  // of one USD in CAD.
  exec("INSERT INTO asset_records (id, symbol, name, quote_currency, instrument_type, created_at, updated_at) "
       "VALUES ('fxu', 'USD/CAD', 'USD/CAD', 'CAD', 'fx', 1, 1)");
  exec("INSERT INTO quote_records (id, asset_id, day, close, currency, created_at) VALUES ('q1', 'fxu', " +
       std::to_string(local(2024, 3, 1)) + ", '1.35', 'CAD', 1)");
  add(act(ActivityType::deposit, "100", local(2024, 3, 1, 9), "USD"));
  add(act(ActivityType::deposit, "5", local(2024, 3, 2), "CHF"));
  add(act(ActivityType::deposit, "2", local(2024, 3, 3), "EUR"));
  // Same currency as two days before but in lower case; it must not add a second entry to the
  // list.
  add(act(ActivityType::deposit, "6", local(2024, 3, 4), "chf"));
  add(act(ActivityType::deposit, "10", local(2024, 3, 5)));
  waitTask(limits->save(request("1000")));
  const auto u = waitTask(limits->usage(only()));
  // 100 USD x 1.35 = 135, plus 10 CAD makes 145. The CHF and EUR deposits add nothing.
  EXPECT_EQ(u.used, Decimal(145));
  EXPECT_EQ(u.unconvertedCurrencies, (std::vector<std::string>{"CHF", "EUR"}));
}

// Progress is worked out from the limit amount and the used amount alone, so no database is
// needed. Zero and negative limits give 0 instead of a division, and 250 of 100 gives 1.0, not
// 2.5.
TEST(ContributionLimitProgress, IsZeroForLimitsOfZeroOrLessAndClampedAboveOne) {
  struct Case {
    const char* limit;
    const char* used;
    double progress;
  } cases[] = {{"0", "5", 0.0}, {"-10", "5", 0.0}, {"100", "0", 0.0}, {"100", "25", 0.25},
               {"100", "100", 1.0}, {"100", "250", 1.0}, {"3", "1", 1.0 / 3.0}};
  for (const auto& c : cases) {
    ContributionLimitUsage u;
    u.limit.limitAmount = Decimal::parse(c.limit);
    u.used = Decimal::parse(c.used);
    EXPECT_DOUBLE_EQ(u.progress(), c.progress) << c.limit << " " << c.used;
  }
}

TEST_F(ContributionLimitTest, ProvidersFollowTheDatabase) {
  // Overriding the database provider makes the repository and the list built by the providers work
  // on the test's file.
  ProviderContainer scope{{db::appDatabaseProvider.overrideWithValue(db)}};
  auto repo = scope.read(contributionLimitRepositoryProvider);
  waitTask(repo->save(request("1")));
  const auto loaded = waitTask(scope.future(contributionLimitsProvider));
  // An ASSERT, because the next line reads the first element.
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].currency, "CAD");
}

}  // namespace
}  // namespace cindral::limits
