// Recording changes: one outbox row, one clock stamp and one entity version
// per change, all inside the writer's transaction and gone with it when the
// write fails.

#include <gtest/gtest.h>

#include <functional>

#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/asset_taxonomy_assignment_records.h"
#include "core/database/tables/contribution_limit_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/platform_records.h"
#include "core/database/tables/portfolio_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/database/tables/widget_target_records.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "core/sync_outbox/sync_payloads.h"
#include "sync_data_fixture.h"

namespace cindral::sync {
namespace {

using db::DatabaseSession;
using db::UnixTime;
using testing::SyncDataTest;
using testing::waitTask;

// Fixture for the recording tests: a service on the fixture's own database and clock, with the
// identity already stored. Tests write through the service and read the tables back with the base
// class helpers. The clock stands still unless a test moves it, so expected stamps can be written
// out exactly.
class SyncOutboxServiceTest : public SyncDataTest {
 protected:
  // The base set-up goes first because the service is built from its db and clock. Storing the
  // identity also makes the state row, which is why tests may dereference stateRow() without a
  // check and why their stamps end in "dev_a".
  void SetUp() override {
    SyncDataTest::SetUp();
    service = std::make_shared<SyncOutboxService>(*db, clock());
    waitTask(service->state().setIdentity("ws", "dev_a"));
  }

  // Runs fn inside one transaction of the service.
  void inTransaction(std::function<void(DatabaseSession&)> fn) { waitTask(service->transaction(std::move(fn))); }

  // Builds an activity that differs only by id, so a test can rebuild the same record later and
  // compare payloads. No account "acc_1" has to exist, since recording does not touch the activity
  // table and so meets no foreign key.
  static db::ActivityRecord activity(const std::string& id) {
    db::ActivityRecord r;
    r.id = id;
    r.accountId = "acc_1";
    r.type = "deposit";
    r.status = "posted";
    r.activityDate = UnixTime(1'000);
    r.currency = "USD";
    r.createdAt = UnixTime(1'000);
    r.updatedAt = UnixTime(1'000);
    return r;
  }

  // Outlives db in the closed-database test, which drops the fixture's handle and then still calls
  // the service.
  std::shared_ptr<SyncOutboxService> service;
};

// Table-driven check that a record call is wired to the right entity name, id and payload builder.
// The expected payload comes from SyncPayloads itself, so the exact bytes are not proven here but
// in the payload tests.
TEST_F(SyncOutboxServiceTest, EveryRecordOperationWritesItsKindIdAndPayload) {
  db::PlatformRecord platform;
  platform.id = "pl_1";
  db::AccountRecord account;
  account.id = "acc_1";
  db::AssetRecord asset;
  asset.id = "as_1";
  db::PortfolioRecord portfolio;
  portfolio.id = "pf_1";
  db::ActivityRecord act = activity("act_1");
  db::HoldingsSnapshotRecord snapshot;
  snapshot.id = "hs_1";
  db::SnapshotPositionRecord position;
  position.id = "pos_1";
  db::SnapshotBalanceRecord balance;
  balance.id = "bal_1";
  db::QuoteRecord quote;
  quote.id = "q_1";
  db::ContributionLimitRecord limit;
  limit.id = "cl_1";
  db::TaxonomyRecord taxonomy;
  taxonomy.id = "tx_1";
  db::TaxonomyCategoryRecord category;
  category.id = "tc_1";
  db::AssetTaxonomyAssignmentRecord assignment;
  assignment.id = "ata_1";
  db::WidgetTargetRecord target;
  target.id = "wt_1";

  // One row of the table. The callback captures its record by reference while the payload is built
  // at once, so the records must not change after the table is made.
  struct Case {
    std::function<void(const SyncOutboxService&, DatabaseSession&)> record;
    std::string entity;
    std::string entityId;
    std::string payload;
  };
  // The order matters: the position in this list is also the expected outbox position and stamp
  // counter. Note the argument order of the preference case: recordAppPreference takes key, time,
  // value, while SyncPayloads::appPreference takes key, value, time.
  const std::vector<Case> cases{
      {[&](auto& o, auto& s) { o.recordPlatform(s, platform); }, "platform", "pl_1", SyncPayloads::platform(platform)},
      {[&](auto& o, auto& s) { o.recordAccount(s, account); }, "account", "acc_1", SyncPayloads::account(account)},
      {[&](auto& o, auto& s) { o.recordAsset(s, asset); }, "asset", "as_1", SyncPayloads::asset(asset)},
      {[&](auto& o, auto& s) { o.recordPortfolio(s, portfolio); }, "portfolio", "pf_1",
       SyncPayloads::portfolio(portfolio)},
      {[&](auto& o, auto& s) { o.recordActivity(s, act); }, "activity", "act_1", SyncPayloads::activity(act)},
      {[&](auto& o, auto& s) { o.recordHoldingsSnapshot(s, snapshot, {position}, {balance}); }, "holdings_snapshot",
       "hs_1", SyncPayloads::holdingsSnapshot(snapshot, {position}, {balance})},
      {[&](auto& o, auto& s) { o.recordManualQuote(s, quote); }, "manual_quote", "q_1",
       SyncPayloads::manualQuote(quote)},
      {[&](auto& o, auto& s) { o.recordContributionLimit(s, limit); }, "contribution_limit", "cl_1",
       SyncPayloads::contributionLimit(limit)},
      {[&](auto& o, auto& s) { o.recordAppPreference(s, "ui.market_color_convention", UnixTime(5), "red_up"); },
       "app_preference", "ui.market_color_convention",
       SyncPayloads::appPreference("ui.market_color_convention", "red_up", UnixTime(5))},
      {[&](auto& o, auto& s) { o.recordTaxonomy(s, taxonomy); }, "taxonomy", "tx_1", SyncPayloads::taxonomy(taxonomy)},
      {[&](auto& o, auto& s) { o.recordTaxonomyCategory(s, category); }, "taxonomy_category", "tc_1",
       SyncPayloads::taxonomyCategory(category)},
      {[&](auto& o, auto& s) { o.recordAssetTaxonomyAssignment(s, assignment); }, "asset_taxonomy_assignment",
       "ata_1", SyncPayloads::assetTaxonomyAssignment(assignment)},
      {[&](auto& o, auto& s) { o.recordWidgetTarget(s, target); }, "widget_target", "wt_1",
       SyncPayloads::widgetTarget(target)},
  };
  // One transaction per case, so the counter also has to carry on from one transaction to the next
  // through the stored state row.
  for (const auto& c : cases) {
    inTransaction([&](DatabaseSession& s) { c.record(*service, s); });
  }
  const auto rows = outboxRows();
  const auto metas = metaRows();
  // A fatal check, because the loop below indexes rows and metas by case. It also shows that a
  // snapshot with a position and a balance gives one row, not three.
  ASSERT_EQ(rows.size(), cases.size());
  ASSERT_EQ(metas.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].entity);
    EXPECT_EQ(rows[i].entity, cases[i].entity);
    EXPECT_EQ(rows[i].entityId, cases[i].entityId);
    EXPECT_EQ(rows[i].op, "upsert");
    EXPECT_EQ(rows[i].payload, cases[i].payload);
    // The stored physical time starts at 0, so the first stamp jumps to kStartMs with counter 0.
    // The clock then stands still and case i gets counter i.
    EXPECT_EQ(rows[i].hlc, (Hlc{kStartMs, static_cast<std::int64_t>(i), "dev_a"}).encode());
    EXPECT_EQ(metas[i].entity, cases[i].entity);
    EXPECT_EQ(metas[i].entityId, cases[i].entityId);
    // The version row must name the very outbox row and stamp written with it.
    EXPECT_EQ(metas[i].lastEventId, rows[i].id);
    EXPECT_EQ(metas[i].lastHlc, rows[i].hlc);
    EXPECT_EQ(metas[i].lastOp, "upsert");
    // A change recorded locally has no server sequence, so the column stays null.
    EXPECT_EQ(metas[i].lastSeq, std::nullopt);
  }
  // Counting starts at zero: 13 cases leave the counter at 12.
  EXPECT_EQ(stateRow()->lastCounter, static_cast<std::int64_t>(cases.size() - 1));
}

TEST_F(SyncOutboxServiceTest, ADeleteCarriesAnEmptyObjectAndClearsTheServerSequence) {
  // Plants a version as if a remote change with sequence 12 had been applied, so that there is an
  // old sequence to clear.
  run([](DatabaseSession& s) {
    s.connection().exec(
        "INSERT INTO sync_entity_meta_records (entity, entity_id, last_event_id, last_hlc, last_op, last_seq, "
        "updated_at) VALUES ('account', 'acc_1', 'ev_remote', '0000000000001:000000:dev_b', 'upsert', 12, 0)");
  });
  inTransaction([this](DatabaseSession& s) { service->recordDelete(s, SyncEntity::account, "acc_1"); });
  const auto rows = outboxRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].entity, "account");
  EXPECT_EQ(rows[0].op, "delete");
  EXPECT_EQ(rows[0].payload, "{}");
  const auto metas = metaRows();
  // Still one row: the delete replaced the planted version of acc_1 instead of adding a second
  // one.
  ASSERT_EQ(metas.size(), 1u);
  EXPECT_EQ(metas[0].lastOp, "delete");
  EXPECT_EQ(metas[0].lastEventId, rows[0].id);
  EXPECT_EQ(metas[0].lastSeq, std::nullopt);
}

// The outbox keeps both changes, while the version table keeps one row per entity that points at
// the later change.
TEST_F(SyncOutboxServiceTest, TwoChangesOfOneEntityGiveTwoRowsWithRisingStamps) {
  const auto act = activity("act_1");
  inTransaction([&](DatabaseSession& s) { service->recordActivity(s, act); });
  advanceSeconds(-3600);  // even with the wall clock an hour back
  inTransaction([&](DatabaseSession& s) { service->recordActivity(s, act); });
  const auto rows = outboxRows();
  ASSERT_EQ(rows.size(), 2u);
  const auto first = Hlc::tryParse(rows[0].hlc);
  const auto second = Hlc::tryParse(rows[1].hlc);
  ASSERT_TRUE(first && second);
  // The physical part cannot follow the clock back, so the stamps are kStartMs with counter 0 and
  // then kStartMs with counter 1. The order is checked on the parsed stamps, not on their text.
  EXPECT_TRUE(second->isAfter(*first));
  EXPECT_EQ(metaRows().size(), 1u);
  EXPECT_EQ(metaRows()[0].lastEventId, rows[1].id);
}

TEST_F(SyncOutboxServiceTest, ManyActivitiesTakeOneBlockOfStampsInOneClockWrite) {
  // Forgets the statements of the set-up, whose identity write would otherwise be counted below.
  clearStatements();
  // An empty list must not tick the clock: no row, no UPDATE, and a stored physical time still at
  // 0.
  inTransaction([&](DatabaseSession& s) { service->recordActivities(s, {}); });
  EXPECT_TRUE(outboxRows().empty());
  EXPECT_EQ(statementsStartingWith("UPDATE"), 0);
  EXPECT_EQ(stateRow()->lastPhysical, 0);

  inTransaction([&](DatabaseSession& s) {
    service->recordActivities(s, {activity("a_1"), activity("a_2"), activity("a_3")});
  });
  const auto rows = outboxRows();
  ASSERT_EQ(rows.size(), 3u);
  // The stamps follow the order of the list: a_1 gets counter 0, a_2 gets 1 and a_3 gets 2.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].entityId, "a_" + std::to_string(i + 1));
    EXPECT_EQ(rows[i].hlc, (Hlc{kStartMs, static_cast<std::int64_t>(i), "dev_a"}).encode());
    EXPECT_EQ(rows[i].payload, SyncPayloads::activity(activity(rows[i].entityId)));
  }
  EXPECT_EQ(stateRow()->lastCounter, 2);
  // Three stamps must cost one write of the state row, not three. The prefix includes the quotes
  // around the table name, so only statements written in that form are counted.
  int clockWrites = 0;
  for (const auto& sql : statements()) clockWrites += sql.starts_with("UPDATE \"sync_state_records\"") ? 1 : 0;
  EXPECT_EQ(clockWrites, 1);
  EXPECT_EQ(metaRows().size(), 3u);
}

TEST_F(SyncOutboxServiceTest, AFailingDataWriteLeavesClockOutboxAndVersionUnchanged) {
  // A first change, so that there is a clock, a row and a version to keep.
  const auto act = activity("act_1");
  run([](DatabaseSession& s) {
    s.insert(db::AccountRecordsTable(),
             db::AccountRecordsCompanion::insert("acc_1", "A", "securities", "USD", UnixTime(1), UnixTime(1)));
  });
  inTransaction([&](DatabaseSession& s) { service->recordActivity(s, act); });
  // Whole rows are kept for comparison, so a change in any compared column after the failures
  // would show.
  const auto stateBefore = stateRow();
  const auto outboxBefore = outboxRows();
  const auto metaBefore = metaRows();
  // Moves the clock so that a leaked stamp could not go unnoticed: it would carry kStartMs plus
  // 60000 and counter 0.
  advanceSeconds(60);

  // The change is recorded first, then its data write fails on the foreign key.
  auto dangling = db::ActivityRecordsCompanion::insert("act_1", "no_such_account", "deposit", UnixTime(1), "USD",
                                                       UnixTime(1), UnixTime(1));
  // Recording comes before the failing write on purpose. The other way round, the write would
  // throw before there was anything to roll back.
  EXPECT_ANY_THROW(inTransaction([&](DatabaseSession& s) {
    service->recordActivity(s, act);
    s.insertOrUpdate(db::ActivityRecordsTable(), dangling);
  }));
  // The caller's own failure after the record rolls it back too.
  EXPECT_THROW(inTransaction([&](DatabaseSession& s) {
                 // This record succeeds by itself. Only the exception leaving the callback undoes
                 // it, and that exception must reach the caller with its type intact.
                 service->recordAppPreference(s, "k", UnixTime(1), "v");
                 throw std::runtime_error("caller gave up");
               }),
               std::runtime_error);

  EXPECT_EQ(stateRow(), stateBefore);
  EXPECT_EQ(outboxRows(), outboxBefore);
  EXPECT_EQ(metaRows(), metaBefore);
  // Holds even though the first recordActivity was committed: recording fills the sync tables and
  // leaves the data table to the caller.
  EXPECT_EQ(count("activity_records"), 0);
}

TEST_F(SyncOutboxServiceTest, RecordingOutsideATransactionIsRefusedAndWritesNothing) {
  const auto act = activity("act_1");
  // run() gives a session with no transaction open. Both the single and the batch call must refuse
  // before their first write, since nothing would undo a stamp or row already stored.
  EXPECT_THROW(run([&](DatabaseSession& s) { service->recordActivity(s, act); }), std::logic_error);
  EXPECT_THROW(run([&](DatabaseSession& s) { service->recordActivities(s, {act}); }), std::logic_error);
  EXPECT_TRUE(outboxRows().empty());
  EXPECT_TRUE(metaRows().empty());
  EXPECT_EQ(stateRow()->lastPhysical, 0);
}

TEST_F(SyncOutboxServiceTest, TheServiceTransactionGivesTheResultAndAClosedDatabaseFails) {
  const int result = waitTask(service->transaction([](DatabaseSession& s) {
    // An SQLite integer arrives as the int64 alternative of the value, so std::get with another
    // type would throw. The cast makes the callback's int the result type of transaction().
    return static_cast<int>(std::get<std::int64_t>(*s.queryValue("SELECT 41 + 1")));
  }));
  EXPECT_EQ(result, 42);
  waitTask(db->close());
  // Drops the fixture's handle after closing, so the service has to report the closed database
  // without help from db.
  db.reset();
  EXPECT_THROW(waitTask(service->transaction([](DatabaseSession&) {})), db::DatabaseClosedError);
}

TEST_F(SyncOutboxServiceTest, ProvidersFollowTheCurrentDatabase) {
  auto second = open(std::nullopt, QStringLiteral("second"));
  // The override starts the container on the fixture's database; the capture holds its own shared
  // handle to it.
  ProviderContainer scope{{db::databaseStateProvider.overrideWith([first = db] {
    return std::make_shared<db::DatabaseState>(first);
  })}};
  const auto conflicts = scope.read(syncConflictRepositoryProvider);
  const auto outbox = scope.read(syncOutboxServiceProvider);
  ASSERT_TRUE(conflicts && outbox && scope.read(syncStateRepositoryProvider) && scope.read(syncOutboxRepositoryProvider));
  // Recording through the provided service lands in the current database.
  waitTask(outbox->transaction([&](DatabaseSession& s) { outbox->recordDelete(s, SyncEntity::asset, "as_1"); }));
  EXPECT_EQ(outboxRows().size(), 1u);

  // Replacing the state must rebuild the providers that depend on it. The old objects are still
  // held here, so a new one cannot reuse their address and the pointer comparison is reliable.
  scope.notifier(db::databaseStateProvider)->setState(second);
  EXPECT_NE(scope.read(syncConflictRepositoryProvider), conflicts);
  const auto swapped = scope.read(syncOutboxServiceProvider);
  EXPECT_NE(swapped, outbox);
  waitTask(swapped->transaction([&](DatabaseSession& s) { swapped->recordDelete(s, SyncEntity::asset, "as_2"); }));
  // outboxRows() reads the fixture's database, so its count staying at 1 shows that as_2 did not
  // land there. The next line finds it in the second one.
  EXPECT_EQ(outboxRows().size(), 1u);
  EXPECT_EQ(waitTask(SyncOutboxRepository(*second).countByStatus(SyncOutboxStatus::pending)), 1);
  waitTask(second->close());
}

}  // namespace
}  // namespace cindral::sync
