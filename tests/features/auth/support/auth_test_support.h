/*
 * Wires an AuthRepository to an HTTP client, secure storage and key store that run as in the app,
 * with a scripted loopback server at one end and an in-memory store at the other. AuthHarness
 * builds the client and the dependencies in its constructor, and make() then creates the
 * repository and puts it in the slot that the client's callbacks use. Tests script replies on the
 * server, run tasks, and look at the store, the two fakes and the captured logs. The fakes keep
 * their state in public fields, so a test can set up a condition first and read the effects
 * afterwards.
 */
#pragma once
// A repository over the real client, storage and key store, talking to the
// loopback server; fakes for the sync state row and the local data.

#include <QStringList>

#include <memory>

#include "core/network/interceptors/create_http_client.h"
#include "core/network/support/network_test_support.h"
#include "core/network/support/test_http_server.h"
#include "core/security_storage/in_memory_secure_store.h"
#include "core/security_storage/secure_storage_service.h"
#include "features/auth/data/auth_repository.h"
#include "features/sync/data/keys/secure_sync_key_store.h"

namespace cindral::testing {

class FakeSyncState final : public AuthSyncState {
 public:
  QCoro::Task<void> setIdentity(QString workspaceId, QString deviceId) override {
    // Thrown inside a coroutine, so the error reaches the caller when the task is awaited. It
    // comes before the assignments, which leaves the old identity in place.
    if (failing) throw std::runtime_error("state row locked");
    workspace = workspaceId;
    device = deviceId;
    co_return;
  }
  QCoro::Task<void> setEnabled(bool on) override {
    if (failing) throw std::runtime_error("state row locked");
    enabled = on;
    co_return;
  }
  // Ignores failing, so a test can make the writes fail and still have the state cleared.
  QCoro::Task<void> clear() override {
    cleared = true;
    workspace.clear();
    device.clear();
    enabled = false;
    co_return;
  }
  QString workspace;
  QString device;
  bool enabled = false;
  bool cleared = false;
  bool failing = false;
};

class FakeLocalReset final : public LocalDataReset {
 public:
  QCoro::Task<bool> hasBusinessData() override {
    ++asked;
    co_return hasData;
  }
  // Keeps the flag of each call in order, so a test can check both whether a reset happened and
  // what it covered. Afterwards hasBusinessData answers false.
  QCoro::Task<void> clear(bool clearPreferences) override {
    clears << clearPreferences;
    hasData = false;
    co_return;
  }
  bool hasData = false;
  int asked = 0;
  QList<bool> clears;
};

// For example, ("u1", "t1", 60) gives access token t1, refresh token r-t1, workspace w-u1 and a
// lifetime of 60 s.
inline QByteArray sessionReply(const QString& user, const QString& token, int expiresIn = 3600,
                               const QString& device = QStringLiteral("d1")) {
  // The two-argument arg() fills %1 and %2 in one pass, and the single calls then take the lowest
  // number left, so the expiry must come before the device.
  return QStringLiteral(R"({"accessToken":"%2","refreshToken":"r-%2","expiresIn":%3,"user":{"id":"%1","email":"%1@x"},)"
                        R"("workspace":{"id":"w-%1","name":"W","role":"owner"},"device":{"id":"%4","platform":"windows","name":"n"}})")
      .arg(user, token)
      .arg(expiresIn)
      .arg(device)
      .toUtf8();
}

struct AuthHarness {
  explicit AuthHarness(AuthClock clock = systemAuthNow) {
    useNoProxy();
    HttpClientTimings t;
    t.receiveTimeout = std::chrono::milliseconds(3000);
    t.retryDelays = {};
    client = createHttpClient(testEnv(server.baseUrl(), AppEnvironment::dev), networkLogger(),
                              std::make_shared<FakeNetworkInfo>(), secure, t);
    // The client needs the repository for its callbacks and the repository needs the client
    // through AuthApi. The slot breaks that circle: it is attached empty here and filled by
    // make().
    slot = attachAuthRepositoryCallbacks(client, AppLogger::named(QStringLiteral("Cindral.认证")));
    AuthRepository::Dependencies d;
    d.gateway = std::make_shared<AuthApi>(client, clock);
    d.storage = storage;
    d.googleIdentity = std::make_shared<GoogleAuthAdapter>();
    d.appleIdentity = std::make_shared<AppleAuthAdapter>();
    d.deviceInfo = std::make_shared<DefaultDeviceInfoProvider>();
    d.syncState = syncState;
    d.keyStore = keyStore;
    d.localReset = localReset;
    d.logger = AppLogger::named(QStringLiteral("Cindral.认证"));
    d.clock = clock;
    // Short, so that a logout the server doesn't answer won't hold up the tests.
    d.remoteLogoutLimit = std::chrono::milliseconds(300);
    dependencies = d;
  }
  // Reads dependencies at the time of the call, so a test may change them first. A second call
  // builds a new repository over the same store and points the slot at it.
  std::shared_ptr<AuthRepository> make() {
    repository = AuthRepository::create(dependencies);
    *slot = repository;
    return repository;
  }
  // A missing key gives a null string; has() tells it apart from an entry stored as empty.
  QString entry(const QString& key) const {
    const auto it = store->values().find(key);
    return it == store->values().end() ? QString() : it->second;
  }
  bool has(const QString& key) const { return store->values().contains(key); }

  // Order matters: the services below are initialized from the store and from secure, and the
  // constructor body asks the server for its address.
  TestHttpServer server;
  std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
  std::shared_ptr<SecureStorageService> secure = std::make_shared<SecureStorageService>(store, std::nullopt);
  std::shared_ptr<SecureAuthStorage> storage = std::make_shared<SecureAuthStorage>(secure);
  std::shared_ptr<SecureSyncKeyStore> keyStore = std::make_shared<SecureSyncKeyStore>(secure);
  std::shared_ptr<FakeSyncState> syncState = std::make_shared<FakeSyncState>();
  std::shared_ptr<FakeLocalReset> localReset = std::make_shared<FakeLocalReset>();
  std::shared_ptr<HttpClient> client;
  AuthRepositorySlot slot;
  AuthRepository::Dependencies dependencies;
  std::shared_ptr<AuthRepository> repository;
  NetworkLogCapture logs;
};

// Only AuthException is caught; another type passes through to the test. If nothing is thrown, the
// failure is recorded and an empty exception returned, so the caller's checks can still run.
template <class T>
AuthException authFailureOf(QCoro::Task<T> task) {
  try {
    waitTask(std::move(task));
  } catch (const AuthException& e) {
    return e;
  }
  ADD_FAILURE() << "no AuthException";
  return AuthException("", "");
}

}  // namespace cindral::testing
