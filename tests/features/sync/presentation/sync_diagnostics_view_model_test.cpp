/*
 * Drives the sync diagnostics view model without a server or database and checks when it fetches,
 * what it lists and which messages it emits. The Diagnostics fake supplies both halves: provider
 * overrides feed the summaries and lists, and a set of service functions stands in for the clock,
 * the conflict lookup and the actions. Each test builds a ProviderContainer from the fake, then
 * the view model on it, and pumps events so that provider results arrive before the checks. The
 * lambdas capture the fake by pointer, so it has to outlive the container and the view model.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <stdexcept>

#include "features/sync/application/sync_providers.h"
#include "features/sync/data/apply/sync_apply_service.h"
#include "features/sync/presentation/sync_diagnostics_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/pump_events.h"

namespace cindral::sync {
namespace {

using cindral::testing::pumpEvents;

// Entity and entity id are fixed, so rows differ by id and payload only, and each is titled
// "activity · a1". A nullopt payload makes the conflict whose remote side cannot be applied.
db::SyncConflictRecord conflict(const char* id, std::optional<std::string> payload) {
  db::SyncConflictRecord c;
  c.id = id;
  c.entity = "activity";
  c.entityId = "a1";
  c.remotePayload = std::move(payload);
  c.createdAt = db::UnixTime(1'714'545'000);
  return c;
}

struct Diagnostics {
  int cursorFetches = 0;
  int statusFetches = 0;
  bool cursorFails = false;
  QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);
  // What findConflict sees, kept apart from the list the conflicts provider shows. A row can
  // therefore be on screen and already gone from storage, which is the state at the start of the
  // use-remote test.
  std::vector<db::SyncConflictRecord> stored;
  std::vector<std::string> applied, dismissed;

  std::vector<Override> overrides() {
    return {
        syncCursorProvider.overrideWith([this](Ref) -> QCoro::Task<SyncCursorSummary> {
          // Counted before the throw, so a failed fetch shows up in the counter as well.
          ++cursorFetches;
          if (cursorFails) throw std::runtime_error("offline");
          co_return SyncCursorSummary{130, 100, std::nullopt};
        }),
        syncStatusProvider.overrideWith([this](Ref) -> QCoro::Task<SyncStatusSummary> {
          ++statusFetches;
          co_return SyncStatusSummary{125, 118, 118, 900, 90};
        }),
        syncStateProvider.overrideWithValue(std::optional<db::SyncStateRecord>{}),
        syncDiagnosticsConflictsProvider.overrideWithValue(
            {conflict("cf_1", std::string("{\"id\":\"a1\"}")), conflict("cf_2", std::nullopt)}),
        syncDiagnosticsDeadLettersProvider.overrideWithValue(std::vector<db::SyncOutboxRecord>{}),
    };
  }

  SyncDiagnosticsViewModel::Services services() {
    SyncDiagnosticsViewModel::Services s;
    s.now = [this] { return now; };
    s.signedIn = [] { return true; };
    s.findConflict = [this](std::string id) -> QCoro::Task<std::optional<db::SyncConflictRecord>> {
      for (const auto& c : stored)
        if (c.id == id) co_return c;
      co_return std::nullopt;
    };
    s.useRemote = [this](db::SyncConflictRecord c) -> QCoro::Task<void> {
      // Throws before recording, so a conflict without a payload leaves applied empty and must not
      // go on to be dismissed.
      if (!c.remotePayload || c.remotePayload->empty()) throw SyncConflictStateError();
      applied.push_back(c.id);
      co_return;
    };
    s.dismissConflict = [this](std::string id) -> QCoro::Task<void> {
      dismissed.push_back(id);
      co_return;
    };
    s.retryDead = [](std::string) -> QCoro::Task<void> { throw std::runtime_error("database is locked"); };
    s.discardDead = [](std::string) -> QCoro::Task<void> { co_return; };
    return s;
  }
};

class SyncDiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLocalizations::install(std::make_shared<AppLocalizationsEn>()); }
  Diagnostics fake;
};

// The cursor counter runs 1 on load, 2 after a tick, 3 after the failing tick, still 3 during the
// pause and 4 after the manual refresh. The status counter moves only on load and on that refresh.
TEST_F(SyncDiagnosticsTest, TicksRefetchTheCursorOnlyAndPauseAfterAFailure) {
  ProviderContainer scope(fake.overrides());
  SyncDiagnosticsViewModel vm(scope, false, fake.services());
  pumpEvents(5, 0);
  EXPECT_EQ(fake.cursorFetches, 1);
  EXPECT_EQ(fake.statusFetches, 1);
  EXPECT_EQ(vm.remoteState(), "data");
  // Latest and snapshot follow the cursor summary; the backlog is against cursor 0.
  EXPECT_EQ(vm.remoteLines().value(0), "Cloud latest seq: 130");
  EXPECT_EQ(vm.remoteLines().value(1), "Snapshot seq: 100");
  EXPECT_TRUE(vm.lagging());
  EXPECT_EQ(vm.stateLines().value(1), QStringLiteral("Last push: —"));

  vm.tick();
  pumpEvents(5, 0);
  EXPECT_EQ(fake.cursorFetches, 2);
  EXPECT_EQ(fake.statusFetches, 1);  // a tick never refetches the status

  fake.cursorFails = true;
  vm.tick();
  pumpEvents(5, 0);
  EXPECT_EQ(fake.cursorFetches, 3);
  EXPECT_TRUE(vm.backingOff());
  // The pause is measured on the injected clock, so the test moves it by hand: 299 s is the last
  // whole second inside the 300 s window.
  fake.now = fake.now.addSecs(299);
  vm.tick();
  pumpEvents(5, 0);
  EXPECT_EQ(fake.cursorFetches, 3);  // within 300 s of the failure
  // The failed cursor falls back to the status summary.
  EXPECT_EQ(vm.remoteLines().value(0), "Cloud latest seq: 125");

  fake.cursorFails = false;
  vm.refreshRemote();  // at once, both summaries
  pumpEvents(5, 0);
  EXPECT_EQ(fake.cursorFetches, 4);
  EXPECT_EQ(fake.statusFetches, 2);
  EXPECT_FALSE(vm.backingOff());
}

// The second constructor argument turns on the issues-only mode. Both a tick and a manual refresh
// are tried, and neither may reach the fetch counters, while the lists still fill from their
// providers.
TEST_F(SyncDiagnosticsTest, FocusIssuesShowsTheListsWithoutTimerOrServerRequest) {
  ProviderContainer scope(fake.overrides());
  SyncDiagnosticsViewModel vm(scope, true, fake.services());
  pumpEvents(5, 0);
  vm.tick();
  vm.refreshRemote();
  pumpEvents(5, 0);
  EXPECT_EQ(fake.cursorFetches, 0);
  EXPECT_EQ(fake.statusFetches, 0);
  ASSERT_EQ(vm.conflicts().size(), 2);
  EXPECT_EQ(vm.conflicts()[0].toMap().value("title").toString(), "activity · a1");
  EXPECT_EQ(vm.conflictPayload(1), "—");
}

TEST_F(SyncDiagnosticsTest, UseRemoteReadsTheRowAgainAndShowsFailures) {
  ProviderContainer scope(fake.overrides());
  SyncDiagnosticsViewModel vm(scope, true, fake.services());
  QSignalSpy messages(&vm, &SyncDiagnosticsViewModel::message);
  pumpEvents(5, 0);

  // Settled elsewhere meanwhile: nothing applied, nothing said.
  vm.useRemote(0);
  // No pump is needed after useRemote: the fake tasks finish without suspending, so their effects
  // are there when the call returns.
  EXPECT_TRUE(fake.applied.empty());
  EXPECT_TRUE(fake.dismissed.empty());
  EXPECT_TRUE(messages.isEmpty());

  fake.stored = {conflict("cf_1", std::string("{\"id\":\"a1\"}")), conflict("cf_2", std::nullopt)};
  vm.useRemote(1);  // no usable payload: the state error, the conflict stays
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0][0].toString(), "The conflict does not contain a usable remote payload.");
  EXPECT_TRUE(fake.dismissed.empty());

  // Row 0 has a payload and is now in storage, so it is applied, then dismissed, and the success
  // message follows the earlier error.
  vm.useRemote(0);
  EXPECT_EQ(fake.applied, std::vector<std::string>{"cf_1"});
  EXPECT_EQ(fake.dismissed, std::vector<std::string>{"cf_1"});
  EXPECT_EQ(messages.last()[0].toString(), "Use remote");
}

TEST_F(SyncDiagnosticsTest, AFailedRetryIsShown) {
  auto overrides = fake.overrides();
  db::SyncOutboxRecord dead;
  dead.id = "o1";
  dead.entity = "asset";
  dead.entityId = "x";
  dead.status = "dead";
  // Replaces the empty dead-letter list by position, so that override has to stay last in
  // Diagnostics::overrides().
  overrides.back() = (syncDiagnosticsDeadLettersProvider.overrideWithValue(std::vector<db::SyncOutboxRecord>{dead}));
  ProviderContainer scope(std::move(overrides));
  SyncDiagnosticsViewModel vm(scope, true, fake.services());
  QSignalSpy messages(&vm, &SyncDiagnosticsViewModel::message);
  pumpEvents(5, 0);
  ASSERT_EQ(vm.deadLetters().size(), 1);
  EXPECT_EQ(vm.deadLetters()[0].toMap().value("subtitle").toString(), "dead");
  vm.retryDead(0);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0][0].toString(), "database is locked");
}

}  // namespace
}  // namespace cindral::sync
