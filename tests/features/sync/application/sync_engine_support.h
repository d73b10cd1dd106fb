/*
 * Gives sync tests several devices that share one server, one root key and one hand-set clock.
 * SyncDevicesTest::device() wires each device over its own database; a test then changes data
 * through Device::write(), runs the engine, and reads the outcome with run(), count() or
 * stateRow(). Time moves only through advanceSeconds(), and every clock() reads the same counter,
 * so retry times can be checked to the millisecond. The fixture owns the devices until TearDown(),
 * which lets go of the services before closing each database.
 */
#pragma once
// Devices of one workspace against the fake sync server, each with its own
// database file, an in-memory key slot, the real cipher, gateway and engine.

#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include <memory>
#include <optional>
#include <string>

#include "core/database/daos/dao_fixture.h"
#include "core/database/tables/platform_records.h"
#include "core/network/http_client.h"
#include "core/security/crypto.h"
#include "features/sync/data/engine/sync_engine.h"
#include "features/sync/data/engine/sync_snapshot_service.h"
#include "features/sync/data/gateway/http_sync_gateway.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "core/sync_outbox/sync_state_repository.h"
#include "features/sync/domain/crypto/sync_key_store.h"
#include "features/sync/domain/crypto/xchacha_sync_cipher.h"
#include "core/sync_domain/sync_operation_lock.h"
#include "support/fake_sync_server.h"

namespace cindral::sync::testing {

using cindral::testing::FakeFault;
using cindral::testing::FakeSyncServer;
using cindral::testing::waitTask;
using db::DatabaseSession;
using db::UnixTime;

// One user's key slot in memory; rootKey() makes a key like the real store.
class MemoryKeyStore final : public SyncKeyStore {
 public:
  // Public, so a test can plant a key directly without the trust changes that setRootKey() makes.
  std::optional<QByteArray> key;
  bool trusted = false;
  bool registered = false;
  std::optional<QString> activeUser;
  int rootKeyCalls = 0;

  QCoro::Task<void> setActiveUser(std::optional<QString> userId) override {
    activeUser = std::move(userId);
    co_return;
  }
  QCoro::Task<QByteArray> rootKey() override {
    ++rootKeyCalls;
    // A slot without a key makes a random one on the first request, so a device created without
    // the workspace key ends up with one that cannot open the others' events.
    if (!key) key = crypto::randomBytes(kRootKeyBytes);
    const QByteArray copy = *key;  // QCoro moves out of a non-const lvalue
    co_return copy;
  }
  QCoro::Task<bool> hasKey() override { co_return key.has_value(); }
  // Trust counts only while a key exists; the flag alone is not enough, and registration follows
  // the same rule.
  QCoro::Task<bool> isTrusted() override { co_return key && trusted; }
  QCoro::Task<bool> isRegistered() override { co_return key && registered; }
  QCoro::Task<void> markTrusted() override {
    trusted = true;
    co_return;
  }
  QCoro::Task<void> markRegistered() override {
    registered = true;
    co_return;
  }
  QCoro::Task<void> setRootKey(QByteArray k) override {
    // The length is checked before anything is assigned, so a refused key leaves the old key and
    // flags as they were.
    if (k.size() != kRootKeyBytes) throw std::invalid_argument("bad key");
    key = k;
    trusted = true;
    // The server has not been told about the new key, so registration starts over while trust is
    // granted at once.
    registered = false;
    co_return;
  }
  QCoro::Task<void> clearRootKey() override {
    key.reset();
    trusted = registered = false;
    co_return;
  }
};

// One device's services, all built on the same database, key slot and gateway.
struct Device {
  std::string deviceId;
  std::shared_ptr<db::AppDatabase> db;
  std::shared_ptr<MemoryKeyStore> keys;
  std::shared_ptr<HttpSyncGateway> gateway;
  std::shared_ptr<XchachaSyncCipher> cipher;
  std::shared_ptr<SyncOperationLock> lock;
  std::shared_ptr<SyncEngine> engine;
  std::shared_ptr<SyncStateRepository> state;
  std::shared_ptr<SyncOutboxService> outbox;
  std::shared_ptr<SyncSnapshotService> snapshots;
  int backups = 0;  // pre-restore copies made

  template <class F>
  auto run(F fn) {
    // Reads and raw edits go straight to the database and leave no outbox change.
    return waitTask(db->run(std::move(fn)));
  }
  template <class F>
  void write(F fn) {
    // Goes through the outbox's transaction, so a data row and its outbox change are written
    // together.
    waitTask(outbox->transaction(std::move(fn)));
  }
  std::int64_t count(const std::string& table, const std::string& where = {}) {
    const std::string sql = "SELECT count(*) FROM " + table + (where.empty() ? "" : " WHERE " + where);
    // The closure owns its copy of the SQL text. A count without grouping gives one row even for
    // an empty table, so the value can be dereferenced.
    return run([sql](DatabaseSession& s) { return std::get<std::int64_t>(*s.queryValue(sql)); });
  }
  db::SyncStateRecord stateRow() { return waitTask(state->ensure()); }
};

class SyncDevicesTest : public db::testing::DaoTest {
 protected:
  static constexpr const char* kWorkspace = "ws_1";

  void SetUp() override {
    DaoTest::SetUp();
    // Keeps a proxy set on the machine from taking the requests meant for the fake server.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    // New for each test and given to every device created with withKey.
    rootKey = crypto::randomBytes(32);
  }
  void TearDown() override {
    for (auto& d : devices_) {
      // Both services work on the database, so they are released before it is closed.
      d->snapshots.reset();
      d->engine.reset();
      if (d->db) waitTask(d->db->close());
    }
    devices_.clear();
    DaoTest::TearDown();
  }

  // A signed-in device with the workspace key (or none), sync on.
  Device& device(const std::string& id, bool withKey = true, bool withLock = true) {
    auto d = std::make_shared<Device>();
    d->deviceId = id;
    const QString token = QString::fromStdString("tok_" + id);
    // The server has to know the token before the first request; the same token goes into the
    // Authorization header below.
    server.addDevice(token, kWorkspace, id);
    // The id is part of the name, so no two devices open the same file.
    d->db = open(std::nullopt, QString::fromStdString("device_" + id));
    d->keys = std::make_shared<MemoryKeyStore>();
    if (withKey) d->keys->key = rootKey;
    HttpClientOptions options;
    options.baseUrl = server.baseUrl();
    options.connectTimeout = std::chrono::seconds(5);
    options.sendTimeout = std::chrono::seconds(5);
    options.receiveTimeout = std::chrono::seconds(5);
    options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    d->gateway = std::make_shared<HttpSyncGateway>(HttpClient::create(options));
    d->cipher = std::make_shared<XchachaSyncCipher>(d->keys);
    // Without a lock the pointer stays null for both the engine and the snapshot service.
    if (withLock) d->lock = std::make_shared<SyncOperationLock>();
    d->engine = SyncEngine::create(d->db, d->gateway, d->cipher, d->lock, clock());
    d->state = std::make_shared<SyncStateRepository>(*d->db, clock());
    d->outbox = std::make_shared<SyncOutboxService>(*d->db, clock());
    // The engine refuses to run without an identity or with sync off, so both are set before the
    // device is handed out.
    waitTask(d->state->setIdentity(kWorkspace, id));
    waitTask(d->state->setEnabled(true));

    SyncSnapshotService::Dependencies deps;
    deps.database = d->db;
    deps.gateway = d->gateway;
    deps.syncGateway = d->gateway;
    deps.cipher = d->cipher;
    deps.state = d->state;
    deps.lock = d->lock;
    // A plain pointer, because the callback is stored inside the device and a shared one would
    // keep the device alive through itself.
    Device* raw = d.get();
    deps.beforeRestore = [raw]() -> QCoro::Task<void> {
      ++raw->backups;
      co_return;
    };
    std::weak_ptr<SyncEngine> engine = d->engine;
    deps.afterRestore = [engine]() -> QCoro::Task<void> {
      // The engine is passed as a parameter because a coroutine keeps its parameters in its own
      // frame, whereas a lambda's captures live in the lambda object, which may be gone on
      // resumption. The argument true lets the device's own events apply again, as the restored
      // data may lack them.
      return [](std::weak_ptr<SyncEngine> weak) -> QCoro::Task<void> {
        co_await weak.lock()->pullOnlyUnlocked(true);
      }(engine);
    };
    // Short waits, so a test that retries a transfer loses only milliseconds.
    deps.transferTimings.firstRetry = std::chrono::milliseconds(30);
    deps.transferTimings.secondRetry = std::chrono::milliseconds(60);
    deps.nowMs = clock();
    d->snapshots = std::make_shared<SyncSnapshotService>(std::move(deps));
    devices_.push_back(d);
    return *d;
  }

  // The stop a run ends with; a failed check when it ends otherwise.
  SyncStoppedException stopOf(QCoro::Task<SyncRunSummary> task) {
    // Other exception types pass through to the test. After a normal finish the returned code is
    // empty, so the caller's comparison fails as well.
    try {
      waitTask(std::move(task));
    } catch (const SyncStoppedException& e) {
      return e;
    }
    ADD_FAILURE() << "no SyncStoppedException";
    return SyncStoppedException("", "");
  }

  SyncNowMs clock() {
    // The closure shares the counter instead of copying its value, so services built earlier see
    // later advances.
    auto now = now_;
    return [now] { return *now; };
  }
  void advanceSeconds(std::int64_t s) { *now_ += s * 1000; }
  std::int64_t nowMs() const { return *now_; }

  // A platform written with its outbox change.
  static void addPlatform(Device& d, const std::string& id, const std::string& name) {
    auto outbox = d.outbox;
    d.write([outbox, id, name](DatabaseSession& s) {
      s.insert(db::PlatformRecordsTable(), db::PlatformRecordsCompanion::insert(id, name, UnixTime(1000), UnixTime(1000)));
      const std::vector<db::SqlValue> args{id};
      // The row is read back, so the outbox records what the database holds. addAccount() and
      // addActivity() work the same way.
      outbox->recordPlatform(s, s.select(db::PlatformRecordsTable(), "WHERE id = ?", args).front());
    });
  }
  static void addAccount(Device& d, const std::string& id) {
    auto outbox = d.outbox;
    d.write([outbox, id](DatabaseSession& s) {
      s.insert(db::AccountRecordsTable(), account(id));
      const std::vector<db::SqlValue> args{id};
      outbox->recordAccount(s, s.select(db::AccountRecordsTable(), "WHERE id = ?", args).front());
    });
  }
  static void addActivity(Device& d, const std::string& id, const std::string& accountId, std::int64_t date) {
    auto outbox = d.outbox;
    d.write([outbox, id, accountId, date](DatabaseSession& s) {
      s.insert(db::ActivityRecordsTable(), activity(id, accountId, date));
      const std::vector<db::SqlValue> args{id};
      outbox->recordActivity(s, s.select(db::ActivityRecordsTable(), "WHERE id = ?", args).front());
    });
  }

  FakeSyncServer server;
  QByteArray rootKey;

 private:
  std::shared_ptr<std::int64_t> now_ = std::make_shared<std::int64_t>(1709280000000);
  // Held by pointer, so a Device& from device() stays valid when more devices are added.
  std::vector<std::shared_ptr<Device>> devices_;
};

}  // namespace cindral::sync::testing
