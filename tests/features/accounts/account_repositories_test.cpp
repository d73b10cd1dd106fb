// The account, platform and portfolio repositories against real database
// files: what each write stores, what it records in the outbox and in which
// order, and that a failing outbox leaves nothing behind.

#include <gtest/gtest.h>

#include "core/database/database_providers.h"
#include "features/accounts/domain/repository_errors.h"
#include "features/activities/ledger_fixture.h"
#include "core/sync_outbox/sync_payloads.h"

namespace cindral::accounts {
namespace {

using db::testing::Recorder;
using ledger::testing::LedgerTest;
using ledger::testing::OutboxRow;
using ledger::testing::waitTask;

// Adds nothing of its own. It gives the account tests a separate suite name, while the
// repositories, the database and the SQL and outbox helpers come from LedgerTest.
class AccountRepositoryTest : public LedgerTest {};

TEST_F(AccountRepositoryTest, CreateTrimsUpcasesAndRecordsTheRowReadBack) {
  AccountCreateRequest r;
  r.name = "  Broker  ";
  r.currency = "usd";
  // A group name made only of spaces trims to nothing and is expected back as absent, not as an
  // empty string.
  r.groupName = "  ";
  r.provider = " ib ";
  r.historicalProfit = Decimal(100);
  const auto a = waitTask(accountRepo->create(r));
  EXPECT_EQ(a.name, "Broker");
  EXPECT_EQ(a.currency, "USD");
  EXPECT_FALSE(a.groupName);
  EXPECT_EQ(a.provider, "ib");
  // The whole string is compared, so key order counts. The request names no cost basis method, yet
  // "fifo" is written. The profit is stored as a decimal string, and the loss that was not given
  // leaves no key behind.
  EXPECT_EQ(a.metaJson, R"({"accounting":{"costBasisMethod":"fifo"},"historicalPnl":{"profit":"100"}})");
  EXPECT_TRUE(a.isActive);
  EXPECT_FALSE(a.isArchived);
  EXPECT_EQ(a.createdAt, a.updatedAt);
  const auto rows = outboxRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].entity, "account");
  EXPECT_EQ(rows[0].entityId, a.id);
  EXPECT_EQ(rows[0].op, "upsert");
  // Building the expected payload from the returned account ties the two together: a payload made
  // from the raw request, with "usd" or the untrimmed name, would not match.
  EXPECT_EQ(rows[0].payload, sync::SyncPayloads::account(a));
}

// For the links and texts of an update, absent and empty mean different things. The portfolio is
// not mentioned and must survive, while the platform given as "" and the group given as " " must
// both be cleared.
TEST_F(AccountRepositoryTest, UpdateKeepsLinksWhenAbsentClearsThemWhenEmptyAndMergesMeta) {
  const auto pf = waitTask(portfolioRepo->create("Main"));
  AccountCreateRequest r;
  r.name = "A";
  r.currency = "EUR";
  r.portfolioId = pf.id;
  r.platformId = "pl";
  r.groupName = "g";
  auto a = waitTask(accountRepo->create(r));
  // Plants meta keys that the update request does not carry, plus the default flag, so that an
  // update rebuilding the row from the request alone would lose them.
  exec("UPDATE account_records SET meta_json = '{\"x\":1,\"accounting\":{\"costBasisProfile\":\"generic\","
       "\"costBasisMethod\":\"fifo\"}}', is_default = 1 WHERE id = '" + a.id + "'");
  // The update is handed the account object as well as the changes, so it is loaded again to carry
  // the planted meta and flag.
  a = *waitTask(accountRepo->getById(a.id));

  AccountUpdateRequest u;
  u.name = "A2";
  u.currency = "eur";
  u.costBasisMethod = CostBasisMethod::lifo;
  u.platformId = "";
  u.groupName = " ";
  u.historicalLoss = Decimal::parse("2.50");
  waitTask(accountRepo->update(a, u));
  const auto b = *waitTask(accountRepo->getById(a.id));
  EXPECT_EQ(b.portfolioId, pf.id);
  EXPECT_FALSE(b.platformId);
  EXPECT_FALSE(b.groupName);
  EXPECT_TRUE(b.isDefault);
  EXPECT_EQ(b.createdAt, a.createdAt);
  EXPECT_EQ(b.costBasisMethod, "lifo");
  // Only costBasisMethod changes in place, from fifo to lifo. The key x and the profile keep their
  // values and positions, historicalPnl is appended with the loss alone, and 2.50 is written as
  // "2.5".
  EXPECT_EQ(b.metaJson, R"({"x":1,"accounting":{"costBasisProfile":"generic","costBasisMethod":"lifo"},)"
                        R"("historicalPnl":{"loss":"2.5"}})");
  EXPECT_EQ(outboxRows().back().payload, sync::SyncPayloads::account(b));
}

TEST_F(AccountRepositoryTest, ArchivingMovesBetweenTheTwoListsAndKeepsTheRest) {
  auto a = makeAccount("A");
  // Gives the row values that makeAccount did not ask for, so that an archive call which rewrote
  // these columns from defaults would show up below.
  exec("UPDATE account_records SET tracking_mode = 'holdings', portfolio_id = NULL, platform_id = 'p' WHERE id = '" +
       a.id + "'");
  a = *waitTask(accountRepo->getById(a.id));
  Recorder active(accountRepo->watchAll());
  Recorder all(accountRepo->watchAll(true));
  // Waiting for the one-row list first makes sure that the empty list awaited after archiving is a
  // change and not a starting state.
  ASSERT_TRUE(active.waitUntil([](const auto& v) { return v.size() == 1; }));
  waitTask(accountRepo->setArchived(a, true));
  ASSERT_TRUE(active.waitUntil([](const auto& v) { return v.empty(); }));
  ASSERT_TRUE(all.waitUntil([](const auto& v) { return v.size() == 1 && v[0].isArchived; }));
  const auto b = *waitTask(accountRepo->getById(a.id));
  EXPECT_EQ(b.trackingMode, "holdings");
  EXPECT_EQ(b.platformId, "p");
  EXPECT_EQ(b.metaJson, a.metaJson);
  // getAll without an argument still returns the archived account, whereas watchAll without one
  // leaves it out.
  EXPECT_EQ(waitTask(accountRepo->getAll()).size(), 1u);
}

// Deleting an account reaches its activities, holdings snapshots and contribution limits. Live
// rows get the account's own stamp, rows deleted earlier keep theirs, and another account's rows
// stay as they were.
TEST_F(AccountRepositoryTest, DeleteStampsLiveRowsWithOneInstantAndRecordsInOrder) {
  const auto a = makeAccount("A");
  const auto other = makeAccount("B");
  const auto act1 = waitTask(activityRepo->save(deposit(a.id, "1")));
  const auto act2 = waitTask(activityRepo->save(deposit(a.id, "2")));
  const auto gone = waitTask(activityRepo->save(deposit(a.id, "3")));
  const auto keep = waitTask(activityRepo->save(deposit(other.id, "4")));
  // The small stamp 5 cannot be mistaken for the current time, so a second stamping of this row
  // would be visible.
  exec("UPDATE activity_records SET deleted_at = 5, updated_at = 5 WHERE id = '" + gone + "'");
  exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, created_at, updated_at) VALUES "
       "('hs1', '" + a.id + "', 100, 1, 1), ('hs0', '" + a.id + "', 200, 1, 1)");
  exec("UPDATE holdings_snapshot_records SET deleted_at = 7, updated_at = 7 WHERE id = 'hs0'");
  exec("INSERT INTO contribution_limit_records (id, account_id, name, period_start, period_end, limit_amount, "
       "currency, created_at, updated_at) VALUES ('cl1', '" + a.id + "', 'L', 0, 10, '100', 'USD', 1, 1)");
  // Drops what the setup recorded, which lets the outbox be compared below as one complete list.
  clearOutbox();

  waitTask(accountRepo->remove(a.id));
  const std::string stamp = text("SELECT deleted_at FROM account_records WHERE id = '" + a.id + "'");
  // The text helper shows SQL NULL as "<null>". The test has to stop here in that case, because
  // the stamp is spliced into the following queries as a number.
  ASSERT_NE(stamp, "<null>");
  // Each query must yield 1. The first counts the different stamps on the two live activities, the
  // other two count rows that carry the account's stamp in both deleted_at and updated_at.
  for (const std::string& q : {"SELECT count(DISTINCT deleted_at) FROM activity_records WHERE id IN ('" + act1 +
                                   "','" + act2 + "')",
                               std::string("SELECT count(*) FROM holdings_snapshot_records WHERE id = 'hs1' AND "
                                           "deleted_at = ") + stamp + " AND updated_at = " + stamp,
                               std::string("SELECT count(*) FROM contribution_limit_records WHERE deleted_at = ") +
                                   stamp + " AND updated_at = " + stamp}) {
    EXPECT_EQ(text(q), "1") << q;
  }
  EXPECT_EQ(text("SELECT deleted_at FROM activity_records WHERE id = '" + act1 + "'"), stamp);
  // Joining both columns checks them in one comparison: had the removal touched the row, either
  // half of 5/5 would differ.
  EXPECT_EQ(text("SELECT updated_at || '/' || deleted_at FROM activity_records WHERE id = '" + gone + "'"), "5/5");
  EXPECT_EQ(text("SELECT updated_at || '/' || deleted_at FROM holdings_snapshot_records WHERE id = 'hs0'"), "7/7");
  EXPECT_EQ(text("SELECT deleted_at FROM activity_records WHERE id = '" + keep + "'"), "<null>");

  // Dependent rows come before the account, which is recorded last. The activity and the snapshot
  // that were already deleted have no entry, since nothing changed for them.
  const std::vector<OutboxRow> expected{{"activity", act1, "delete", "{}"},
                                        {"activity", act2, "delete", "{}"},
                                        {"holdings_snapshot", "hs1", "delete", "{}"},
                                        {"contribution_limit", "cl1", "delete", "{}"},
                                        {"account", a.id, "delete", "{}"}};
  EXPECT_EQ(outboxRows(), expected);
  EXPECT_FALSE(waitTask(accountRepo->getById(a.id)));
}

TEST_F(AccountRepositoryTest, AFailingOutboxLeavesNoRowChanged) {
  const auto a = makeAccount("A");
  const auto act = waitTask(activityRepo->save(deposit(a.id, "1")));
  const auto before = outboxRows().size();
  // Shares the database with the working repository and differs only in its outbox, so the
  // failures come from recording and not from the row writes.
  AccountRepository broken(db, failingOutbox());
  AccountCreateRequest r;
  r.name = "New";
  r.currency = "USD";
  EXPECT_ANY_THROW(waitTask(broken.create(r)));
  EXPECT_ANY_THROW(waitTask(broken.remove(a.id)));
  EXPECT_ANY_THROW(waitTask(broken.setArchived(a, true)));
  // Counts deleted rows too, so 1 means that the insert of "New" was undone and not merely hidden.
  EXPECT_EQ(count("account_records"), 1);
  EXPECT_EQ(count("account_records", "deleted_at IS NULL AND is_archived = 0"), 1);
  EXPECT_EQ(count("activity_records", "deleted_at IS NULL AND id = '" + act + "'"), 1);

  // The second way to fail: the ordinary repository now meets a damaged outbox table. The activity
  // has to stay live along with the account, so the removal must be undone as a whole.
  breakOutboxTable();
  EXPECT_ANY_THROW(waitTask(accountRepo->remove(a.id)));
  EXPECT_EQ(count("account_records", "deleted_at IS NULL"), 1);
  EXPECT_EQ(count("activity_records", "deleted_at IS NULL"), 1);
  EXPECT_EQ(outboxRows().size(), before);
}

TEST_F(AccountRepositoryTest, ReviveBySoftDeletedIdTakesANewCreationTime) {
  const auto a = makeAccount("A");
  // Sets a creation time of 3, a value the clock will not produce, so that keeping the old time
  // can be told from taking a new one.
  exec("UPDATE account_records SET deleted_at = 3, created_at = 3 WHERE id = '" + a.id + "'");
  AccountCreateRequest r;
  // Creating with the id of a soft-deleted row brings that row back instead of failing on the
  // duplicate key.
  r.id = a.id;
  r.name = "A again";
  r.currency = "USD";
  const auto b = waitTask(accountRepo->create(r));
  EXPECT_FALSE(b.deletedAt);
  EXPECT_NE(b.createdAt, db::UnixTime(3));
}

class PlatformRepositoryTest : public LedgerTest {};

TEST_F(PlatformRepositoryTest, SaveTrimsRefusesBlankNamesAndNeverClearsStoredTexts) {
  PlatformSaveRequest r;
  r.name = "   ";
  // Caught by hand because both the message and the argument name are checked. FAIL leaves the
  // test if nothing is thrown.
  try {
    waitTask(platformRepo->save(r));
    FAIL() << "blank name saved";
  } catch (const ledger::RepositoryArgumentError& e) {
    EXPECT_STREQ(e.what(), "平台名称不能为空");
    EXPECT_EQ(e.argument(), "name");
  }
  EXPECT_EQ(count("platform_records"), 0);

  r.name = "  IB  ";
  r.website = "https://a";
  r.provider = "ibkr";
  r.sortOrder = 3;
  auto p = waitTask(platformRepo->save(r));
  EXPECT_EQ(p.name, "IB");
  exec("UPDATE platform_records SET logo_key = 'logo' WHERE id = '" + p.id + "'");

  PlatformSaveRequest edit;
  edit.id = p.id;
  edit.name = "IB";
  edit.kind = "bank";
  edit.sortOrder = 3;
  // An empty website keeps the stored one, and so does the provider left unset. This is the
  // opposite of the account update, where an empty platform id clears the link.
  edit.website = "";
  auto q = waitTask(platformRepo->save(edit));
  EXPECT_EQ(q.website, "https://a");
  EXPECT_EQ(q.provider, "ibkr");
  EXPECT_EQ(q.logoKey, "logo");
  EXPECT_EQ(q.kind, "bank");
  EXPECT_EQ(q.createdAt, p.createdAt);

  waitTask(platformRepo->setActive(p.id, false));
  auto off = *waitTask(platformRepo->getById(p.id));
  EXPECT_FALSE(off.isActive);
  EXPECT_EQ(off.logoKey, "logo");
  EXPECT_EQ(off.sortOrder, 3);
  waitTask(platformRepo->setActive("missing", true));
  // Two saves and one setActive make three records. The refused blank name and the unknown id add
  // none.
  EXPECT_EQ(outboxRows().size(), 3u);
}

TEST_F(PlatformRepositoryTest, DeleteClearsEveryLinkAndRecordsLiveAccountsThenThePlatform) {
  PlatformSaveRequest r;
  r.name = "Bank";
  const auto p = waitTask(platformRepo->save(r));
  std::vector<std::string> ids;
  for (const char* n : {"A", "B", "C"}) {
    AccountCreateRequest a;
    a.name = n;
    a.currency = "USD";
    a.platformId = p.id;
    ids.push_back(waitTask(accountRepo->create(a)).id);
  }
  // Account B is soft-deleted but still linked. Its link must be cleared like the others, yet it
  // gets no outbox record, so only A and C appear before the platform.
  exec("UPDATE account_records SET deleted_at = 9 WHERE id = '" + ids[1] + "'");
  clearOutbox();
  waitTask(platformRepo->remove(p.id));
  EXPECT_EQ(count("account_records", "platform_id IS NOT NULL"), 0);
  const auto rows = outboxRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].entityId, ids[0]);
  EXPECT_EQ(rows[1].entityId, ids[2]);
  EXPECT_EQ(rows[2], (OutboxRow{"platform", p.id, "delete", "{}"}));
  // Unlike the account lookup, getById still returns a deleted platform, with its deletion time
  // set.
  EXPECT_TRUE(waitTask(platformRepo->getById(p.id))->deletedAt);
  waitTask(platformRepo->remove("missing"));
  EXPECT_EQ(outboxRows().size(), 3u);
}

class PortfolioRepositoryTest : public LedgerTest {};

TEST_F(PortfolioRepositoryTest, EnsureDefaultCreatesOnceOrPromotesTheOldestWithoutRecording) {
  const auto made = waitTask(portfolioRepo->ensureDefault());
  EXPECT_EQ(made.name, "默认组合");
  EXPECT_TRUE(made.isDefault);
  EXPECT_EQ(made.sortOrder, 0);
  EXPECT_EQ(waitTask(portfolioRepo->ensureDefault()).id, made.id);
  EXPECT_EQ(count("portfolio_records"), 1);

  exec("DELETE FROM portfolio_records");
  // No row is flagged as default, so one must be promoted. Sort order decides before age: "sorted"
  // was created first, at 1, but has sort order 1. Of the two rows with 0, "early" at 10 beats
  // "late" at 20.
  exec("INSERT INTO portfolio_records (id, name, is_default, sort_order, created_at, updated_at) VALUES "
       "('late', 'L', 0, 0, 20, 20), ('early', 'E', 0, 0, 10, 10), ('sorted', 'S', 0, 1, 1, 1)");
  clearOutbox();
  const auto promoted = waitTask(portfolioRepo->ensureDefault());
  EXPECT_EQ(promoted.id, "early");
  // Promotion leaves the update time at 10, in line with writing nothing to the outbox.
  EXPECT_EQ(promoted.updatedAt, db::UnixTime(10));
  EXPECT_TRUE(outboxRows().empty());
}

TEST_F(PortfolioRepositoryTest, CreateDefaultUnflagsOthersAndTextsFollowTheirRules) {
  const auto first = waitTask(portfolioRepo->create("One", std::nullopt, std::nullopt, true));
  const auto second = waitTask(portfolioRepo->create(" Two ", std::string("   "), std::string(" #334155 "), true));
  EXPECT_EQ(second.name, "Two");
  // On creation a blank description is stored as an empty string. On update, further down, a blank
  // one becomes absent.
  EXPECT_EQ(second.description, "");
  EXPECT_EQ(second.color, "#334155");
  EXPECT_EQ(count("portfolio_records", "is_default = 1"), 1);
  // Losing the default flag to the second portfolio must not move the first one's update time.
  EXPECT_EQ(text("SELECT updated_at FROM portfolio_records WHERE id = '" + first.id + "'"),
            std::to_string(first.updatedAt.seconds()));

  waitTask(portfolioRepo->updatePortfolio(second.id, "Two", std::string("  "), std::string("")));
  const auto all = waitTask(portfolioRepo->getAll());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(all[1].description);
  EXPECT_FALSE(all[1].color);
  EXPECT_TRUE(all[1].isDefault);
  waitTask(portfolioRepo->updatePortfolio("missing", "x", std::nullopt, std::nullopt));
  // Two creations and one update. Unflagging the first portfolio and updating an unknown id record
  // nothing.
  EXPECT_EQ(outboxRows().size(), 3u);
}

TEST_F(PortfolioRepositoryTest, DeleteLeavesTheDefaultAndUnlinksTheAccountsOfAnother) {
  const auto def = waitTask(portfolioRepo->create("D", std::nullopt, std::nullopt, true));
  const auto other = waitTask(portfolioRepo->create("O"));
  AccountCreateRequest a;
  a.name = "A";
  a.currency = "USD";
  a.portfolioId = other.id;
  const auto acc = waitTask(accountRepo->create(a));
  clearOutbox();
  // Removing the default portfolio is ignored without an error, and no record is written.
  waitTask(portfolioRepo->remove(def.id));
  EXPECT_TRUE(outboxRows().empty());
  waitTask(portfolioRepo->remove(other.id));
  EXPECT_FALSE(waitTask(accountRepo->getById(acc.id))->portfolioId);
  const std::vector<std::string> entities{"account", "portfolio"};
  const auto rows = outboxRows();
  // The unlinked account is recorded before the portfolio's deletion, the same order as when a
  // platform is removed.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].entity, "account");
  EXPECT_EQ(rows[1], (OutboxRow{"portfolio", other.id, "delete", "{}"}));
  EXPECT_EQ(waitTask(portfolioRepo->getAll()).size(), 1u);
}

TEST_F(PortfolioRepositoryTest, ProvidersLiveOnAndAreRebuiltForAReplacedDatabase) {
  // The container starts on the fixture's database through the overridden state, which makes it
  // possible to swap the database later in the same scope.
  ProviderContainer scope{{db::databaseStateProvider.overrideWith(
      [d = db]() mutable { return std::make_shared<db::DatabaseState>(d); })}};
  const auto repo = scope.read(accountRepositoryProvider);
  EXPECT_EQ(scope.read(accountRepositoryProvider), repo);
  scope.notifier(selectedPortfolioProvider)->setState(std::optional<std::string>("p1"));
  EXPECT_EQ(scope.read(selectedPortfolioProvider), std::optional<std::string>("p1"));

  auto second = open(std::nullopt, QStringLiteral("second"));
  // Replacing the state must rebuild the repositories that depend on it, otherwise they would go
  // on writing to the old file.
  scope.notifier(db::databaseStateProvider)->setState(second);
  const auto rebuilt = scope.read(accountRepositoryProvider);
  EXPECT_NE(rebuilt, repo);
  AccountCreateRequest r;
  r.name = "On the new file";
  r.currency = "USD";
  waitTask(rebuilt->create(r));
  // count looks at the fixture's first database, so 0 shows that the new account went to the
  // second file.
  EXPECT_EQ(count("account_records"), 0);
  EXPECT_NE(scope.read(platformRepositoryProvider), nullptr);
  EXPECT_NE(scope.read(portfolioRepositoryProvider), nullptr);
  // The selected portfolio does not follow the database and keeps its value across the swap.
  EXPECT_EQ(scope.read(selectedPortfolioProvider), std::optional<std::string>("p1"));
  waitTask(second->close());
}

}  // namespace
}  // namespace cindral::accounts
