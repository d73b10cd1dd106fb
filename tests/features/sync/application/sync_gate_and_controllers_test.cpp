// The key gate's decisions against the fake server, and the controllers
// that run the engine for the session and one at a time.

#include <gtest/gtest.h>

#include "features/sync/application/sync_controllers.h"
#include "features/sync/application/sync_engine_support.h"
#include "features/sync/application/sync_key_gate.h"
#include "features/sync/application/sync_providers.h"
#include "core/database/database_providers.h"
#include "core/database/tables/sync_conflict_records.h"
#include "core/database/tables/sync_outbox_records.h"
#include "core/providers/completer.h"

namespace cindral::sync::testing {
namespace {

using Json = nlohmann::ordered_json;

class SyncKeyGateTest : public SyncDevicesTest {
 protected:
  // Runs the key gate to its end and returns its decision. The gateway pointer is copied into a
  // local first, so the factory lambda shares ownership of the gateway instead of holding a
  // reference to the device.
  SyncKeyGateState gate(Device& d, std::optional<QString> user = QStringLiteral("u1")) {
    std::shared_ptr<SyncGateway> gateway = d.gateway;
    return waitTask(evaluateSyncKeyGate(std::move(user), d.keys, [gateway] { return gateway; }));
  }
  // Appends under dev_x, a device the tests never create, so the gate sees history from somebody
  // else. No key fingerprint is registered along with the events.
  void addRemoteEvents(int n) {
    for (int i = 0; i < n; ++i) server.appendEvent(kWorkspace, "dev_x", Json{{"id", "ev_" + std::to_string(i)}});
  }
};

TEST_F(SyncKeyGateTest, SignedOutOrAlreadySettledNeedsNoServer) {
  Device& a = device("dev_a");
  EXPECT_EQ(gate(a, std::nullopt), SyncKeyGateState::allowedWithSync());
  EXPECT_FALSE(a.keys->activeUser.has_value());
  // With both marks set the gate decides from local state alone, yet it still records u1 as the
  // active user. The signed-out call above must leave that field unset.
  a.keys->trusted = a.keys->registered = true;
  EXPECT_EQ(gate(a), SyncKeyGateState::allowedWithSync());
  EXPECT_EQ(a.keys->activeUser, QStringLiteral("u1"));
  // The request log covers both calls, so this one check shows that neither decision reached the
  // server.
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SyncKeyGateTest, TheFirstDeviceOfAWorkspaceRegistersAFreshKeyAndTheSecondNeedsIt) {
  Device& a = device("dev_a", false);
  EXPECT_EQ(gate(a), SyncKeyGateState::allowedWithSync());
  ASSERT_TRUE(a.keys->key.has_value());
  EXPECT_TRUE(a.keys->trusted);
  EXPECT_TRUE(a.keys->registered);
  // Comparing with the key stored on the device shows that the key the gate made is also the one
  // it announced to the server.
  EXPECT_EQ(server.keyFingerprint(kWorkspace), syncKeyFingerprintOf(*a.keys->key).toStdString());

  Device& b = device("dev_b", false);
  // The workspace already has a fingerprint, so b must not make a key of its own: the workspace
  // would end up with two keys that cannot read each other's events.
  EXPECT_EQ(gate(b), SyncKeyGateState::required());
  EXPECT_FALSE(b.keys->key.has_value());
  // With the workspace key (paired, untrusted marks aside) it matches.
  b.keys->key = *a.keys->key;
  // A matching fingerprint is enough to set both marks, although nothing set them on b beforehand.
  EXPECT_EQ(gate(b), SyncKeyGateState::allowedWithSync());
  EXPECT_TRUE(b.keys->trusted && b.keys->registered);
  // Another key: required.
  Device& c = device("dev_c", false);
  c.keys->key = crypto::randomBytes(32);
  EXPECT_EQ(gate(c), SyncKeyGateState::required());
}

TEST_F(SyncKeyGateTest, AWorkspaceWithEventsButNoFingerprintTakesOnlyATrustedKey) {
  addRemoteEvents(40);
  Device& a = device("dev_a");
  // The device does hold a key here, but without the trusted mark. Events with no fingerprint mean
  // that some unknown key is already in use, so the gate neither lets this one through nor
  // registers it, as the next check confirms.
  EXPECT_EQ(gate(a), SyncKeyGateState::required());
  EXPECT_FALSE(server.keyFingerprint(kWorkspace).has_value());
  a.keys->trusted = true;
  EXPECT_EQ(gate(a), SyncKeyGateState::allowedWithSync());
  EXPECT_EQ(server.keyFingerprint(kWorkspace), syncKeyFingerprintOf(rootKey).toStdString());
}

TEST_F(SyncKeyGateTest, ServerAnswersBecomeOutcomes) {
  Device& a = device("dev_a");
  a.keys->trusted = true;
  // A mismatch reported by the server has the same outcome as one found by comparing fingerprints:
  // the user has to supply the workspace's key.
  server.injectFault(QStringLiteral("/v1/sync/key"), FakeFault::error(409, "sync_key_mismatch", "other key"));
  EXPECT_EQ(gate(a), SyncKeyGateState::required());
  // A 403 from either endpoint lets the user in with sync switched off, whichever error code it
  // carries. A 500 instead becomes a failure that passes on the server's own message.
  server.injectFault(QStringLiteral("/v1/sync/key"), FakeFault::error(403, "workspace_forbidden", "no"));
  EXPECT_EQ(gate(a), SyncKeyGateState::allowedWithoutSync());
  server.injectFault(QStringLiteral("/v1/sync/cursor"), FakeFault::error(403, "forbidden", "no sync"));
  EXPECT_EQ(gate(a), SyncKeyGateState::allowedWithoutSync());
  server.injectFault(QStringLiteral("/v1/sync/cursor"), FakeFault::error(500, "internal", "Server down"));
  EXPECT_EQ(gate(a), SyncKeyGateState::failed(QStringLiteral("Server down")));
  server.injectFault(QStringLiteral("/v1/sync/key"), FakeFault::error(500, "internal", "Try later"));
  EXPECT_EQ(gate(a), SyncKeyGateState::failed(QStringLiteral("Try later")));
  // None of these answers may leave the registered mark behind. Together with the trusted mark it
  // would make later gate calls skip the server, as the first test shows.
  EXPECT_FALSE(a.keys->registered);
}

// --- Controllers

class SyncControllerTest : public SyncDevicesTest {
 protected:
  // Builds a controller over the device's own engine and snapshots. The callback only records the
  // reason, so a test can tell whether the controller asked for the session to end. It needs the
  // co_return to be a coroutine at all, as its return type demands.
  std::shared_ptr<SyncController> controller(Device& d) {
    SyncController::InvalidateSession invalidate = [this](QString reason) -> QCoro::Task<void> {
      invalidated.push_back(reason);
      co_return;
    };
    return std::make_shared<SyncController>(std::move(invalidate), d.engine, d.snapshots);
  }
  // Turns a stopped run into its code, and a run that finishes into "none". Other exceptions pass
  // through and fail the test. Callers may hand in a task from a temporary controller, because the
  // wait ends before the full expression does and the controller is still alive until then.
  std::string stopCode(QCoro::Task<SyncRunSummary> task) {
    try {
      waitTask(std::move(task));
    } catch (const SyncStoppedException& e) {
      return e.code();
    }
    return "none";
  }
  std::vector<QString> invalidated;
};

TEST_F(SyncControllerTest, ASnapshotIsRestoredOnlyOnADeviceWithNothingToLose) {
  Device& a = device("dev_a");
  addPlatform(a, "pl_1", "Broker");
  waitTask(a.engine->run());
  const SyncSnapshotResult made = waitTask(a.snapshots->createSnapshot());
  // Removes the events up to the snapshot's sequence number, so a device that starts from nothing
  // can no longer catch up by pulling events and has to use the snapshot.
  server.pruneThrough(kWorkspace, made.seq);

  Device& b = device("dev_b");
  // One local account is enough to count as something to lose. The run stops and reports that a
  // snapshot is needed, and the backup count of 0 shows that no restore was begun.
  addAccount(b, "acc_local");
  EXPECT_EQ(stopCode(controller(b)->run()), "snapshot_required");
  EXPECT_EQ(b.backups, 0);

  Device& c = device("dev_c");
  const SyncRunSummary s = waitTask(controller(c)->run());
  EXPECT_EQ(s.stopReason, SyncStopReason::completed);
  // The platform's events were pruned, so this row can only have come from the snapshot. A backup
  // was taken first-hand on c even though it held no rows of its own.
  EXPECT_EQ(c.count("platform_records"), 1);
  EXPECT_EQ(c.backups, 1);
  EXPECT_TRUE(invalidated.empty());
}

TEST_F(SyncControllerTest, ARevokedDeviceEndsTheSessionOnlyFromAFullRun) {
  Device& a = device("dev_a");
  server.revokeDevice("dev_a");
  // Both entry points report the same code, but pullOnly leaves the session alone. The order
  // matters: the empty list has to be checked before run() adds its reason.
  EXPECT_EQ(stopCode(controller(a)->pullOnly()), "device_revoked");
  EXPECT_TRUE(invalidated.empty());
  EXPECT_EQ(stopCode(controller(a)->run()), "device_revoked");
  EXPECT_EQ(invalidated, std::vector<QString>{QStringLiteral("sync_device_revoked")});
}

TEST(CloudSyncActivityTest, CallersShareOneRunAndTheStateTellsHowItEnded) {
  int calls = 0;
  bool fail = false;
  // Holds the fake run open until the test completes it, so that the second caller arrives while
  // the first run is still in progress.
  auto gate = std::make_shared<compute::Completer<bool>>();
  CloudSyncRun run = [&calls, &fail, gate]() -> QCoro::Task<SyncRunSummary> {
    // The inner lambda captures nothing and takes its state as parameters, which are copied into
    // the coroutine frame. Captures would live in the lambda object, and that temporary is gone by
    // the time the coroutine resumes after co_await.
    return [](int* calls, bool* fail, std::shared_ptr<compute::Completer<bool>> g) -> QCoro::Task<SyncRunSummary> {
      ++*calls;
      co_await g->future();
      if (*fail) throw std::runtime_error("offline");
      SyncRunSummary s;
      s.pushed = 4;
      co_return s;
    }(&calls, &fail, gate);
  };
  ProviderContainer scope{{cloudSyncRunProvider.overrideWithValue(run)}};
  auto activity = scope.notifier(cloudSyncActivityProvider);
  EXPECT_FALSE(scope.read(cloudSyncActivityProvider).running);
  auto first = activity->run();
  auto second = activity->run();
  // The state is already running before anything waits on the tasks, so run() has to set it as it
  // is called.
  EXPECT_TRUE(scope.read(cloudSyncActivityProvider).running);
  EXPECT_TRUE(scope.read(cloudSyncActivityProvider).startedAt.has_value());
  gate->complete(true);
  EXPECT_EQ(waitTask(std::move(first)).pushed, 4);
  EXPECT_EQ(waitTask(std::move(second)).pushed, 4);
  EXPECT_EQ(calls, 1);
  CloudSyncActivityState state = scope.read(cloudSyncActivityProvider);
  EXPECT_FALSE(state.running);
  EXPECT_FALSE(state.startedAt.has_value());
  ASSERT_TRUE(state.lastSummary.has_value());
  EXPECT_TRUE(state.finishedAt.has_value());

  // The completer is already completed, so this run goes straight through its co_await and throws.
  // The earlier summary, with 4 pushed, has to survive the failure.
  fail = true;
  EXPECT_THROW(waitTask(activity->run()), std::runtime_error);
  state = scope.read(cloudSyncActivityProvider);
  EXPECT_TRUE(state.lastError);
  EXPECT_EQ(state.lastSummary->pushed, 4);
  EXPECT_EQ(calls, 2);

  // The next run clears the error as it starts.
  fail = false;
  auto again = activity->run();
  EXPECT_FALSE(scope.read(cloudSyncActivityProvider).lastError);
  waitTask(std::move(again));
}

}  // namespace
}  // namespace cindral::sync::testing

namespace cindral::sync::testing {
namespace {

// --- Providers

class SyncProvidersTest : public db::testing::DaoTest {};

// Inserts more rows than either list holds: 250 dead rows are counted as 200 and 120 conflicts as
// 100. The one row without an explicit status is the only pending one, so dead rows must not leak
// into that count.
TEST_F(SyncProvidersTest, DeadAndConflictCountsStopAtTheirListLengths) {
  run([](DatabaseSession& s) {
    for (int i = 0; i < 250; ++i) {
      auto row = db::SyncOutboxRecordsCompanion::insert("o" + std::to_string(i), "account", "a", "upsert", "{}",
                                                        "h", UnixTime(i));
      row.status = std::string("dead");
      s.insert(db::SyncOutboxRecordsTable(), row);
    }
    s.insert(db::SyncOutboxRecordsTable(),
             db::SyncOutboxRecordsCompanion::insert("p1", "account", "a", "upsert", "{}", "h", UnixTime(1)));
    for (int i = 0; i < 120; ++i) {
      s.insert(db::SyncConflictRecordsTable(), db::SyncConflictRecordsCompanion::insert(
                                                   "cf" + std::to_string(i), "e" + std::to_string(i), "account",
                                                   "a", UnixTime(i)));
    }
  });
  // Here db is the fixture's member, while db:: still names the namespace, because lookup before
  // :: ignores variables. The local copy lets the provider lambda share ownership of the database.
  std::shared_ptr<db::AppDatabase> database = db;
  ProviderContainer scope{
      {db::databaseStateProvider.overrideWith([database] { return std::make_shared<db::DatabaseState>(database); })}};
  // The value -1 cannot be a count, so it marks "nothing received yet" and the pump below waits
  // until all three listeners have reported.
  std::int64_t dead = -1, conflicts = -1, pending = -1;
  ProviderSubscription a = scope.listen(syncDeadCountProvider, [&](const AsyncValue<std::int64_t>& v) {
    if (v.hasValue()) dead = v.value();
  });
  ProviderSubscription b = scope.listen(syncConflictCountProvider, [&](const AsyncValue<std::int64_t>& v) {
    if (v.hasValue()) conflicts = v.value();
  });
  ProviderSubscription c = scope.listen(syncPendingCountProvider, [&](const AsyncValue<std::int64_t>& v) {
    if (v.hasValue()) pending = v.value();
  });
  EXPECT_TRUE(db::testing::pumpUntil([&] { return dead >= 0 && conflicts >= 0 && pending >= 0; }));
  EXPECT_EQ(dead, 200);
  EXPECT_EQ(conflicts, 100);
  EXPECT_EQ(pending, 1);
  // The snapshot cipher is the event cipher's object.
  EXPECT_EQ(static_cast<const void*>(dynamic_cast<XchachaSyncCipher*>(scope.read(snapshotCipherProvider).get())),
            static_cast<const void*>(dynamic_cast<XchachaSyncCipher*>(scope.read(syncCipherProvider).get())));
}

}  // namespace
}  // namespace cindral::sync::testing
