#pragma once
// The cloud session of this device: restore at start, the three sign-ins,
// one shared token refresh, invalidation, logout, account deletion and the
// device list. Every change of the current session is published to the
// listeners in registration order. Signing in hands the identity to sync
// (key store user, state row identity, enabled flag); ending it takes it
// back. All on the UI thread.
//
// The session generation orders a refresh against everything else: any
// persist or invalidation while a refresh waits on the server makes that
// refresh end with "cancelled" and store nothing.

#include <QList>
#include <QString>

#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/logging/app_logger.h"
#include "features/auth/data/auth_api.h"
#include "features/auth/data/auth_seams.h"
#include "features/auth/data/auth_storage.h"
#include "features/auth/data/desktop_auth.h"

namespace cindral {

class SyncKeyStore;

class AuthRepository : public std::enable_shared_from_this<AuthRepository> {
 public:
  using SessionListener = std::function<void(const std::optional<AuthSession>&)>;

  struct Dependencies {
    std::shared_ptr<AuthGateway> gateway;
    std::shared_ptr<AuthStorage> storage;
    std::shared_ptr<GoogleIdentityProvider> googleIdentity;
    std::shared_ptr<GoogleDesktopAuthProvider> googleDesktop;  // optional
    std::shared_ptr<AppleIdentityProvider> appleIdentity;      // optional
    std::shared_ptr<AppleDesktopAuthProvider> appleDesktop;    // optional
    std::shared_ptr<DeviceInfoProvider> deviceInfo;
    std::shared_ptr<AuthSyncState> syncState;
    std::shared_ptr<SyncKeyStore> keyStore;        // optional
    std::shared_ptr<LocalDataReset> localReset;    // optional
    std::optional<AppLogger> logger;
    AuthClock clock = systemAuthNow;
    std::chrono::milliseconds remoteLogoutLimit{5000};
  };

  static std::shared_ptr<AuthRepository> create(Dependencies dependencies);

  const std::optional<AuthSession>& currentSession() const { return current_; }

  QCoro::Task<std::optional<AuthSession>> restore();
  QCoro::Task<AuthSession> signInWithAccount(QString account, QString password);
  QCoro::Task<AuthSession> signInWithGoogle();
  QCoro::Task<AuthSession> signInWithGoogleIdentityToken(QString identityToken);
  QCoro::Task<AuthSession> signInWithApple();
  // Concurrent callers share one request and its outcome.
  QCoro::Task<AuthSession> refresh();
  // Ends the session locally; never fails.
  QCoro::Task<void> invalidateSession(QString reason);
  // Never fails.
  QCoro::Task<void> logout();
  QCoro::Task<void> deleteAccount(bool deleteLocalData);
  QCoro::Task<QList<AuthDevice>> listDevices();
  QCoro::Task<void> revokeDevice(QString deviceId);

  bool supportsGoogle() const { return deps_.googleDesktop != nullptr; }
  bool supportsApple() const {
    return (deps_.appleIdentity && deps_.appleIdentity->isSupported()) || deps_.appleDesktop != nullptr;
  }

  int addSessionListener(SessionListener listener);
  void removeSessionListener(int id);

  // The generation: bumped by every persist and every invalidation.
  std::uint64_t sessionGeneration() const { return generation_; }

 private:
  explicit AuthRepository(Dependencies dependencies);

  struct Flight;
  enum class Method { account, google, googleToken, apple };

  QCoro::Task<AuthSession> signIn(Method method, QString first, QString second);
  QCoro::Task<AuthSession> obtain(Method method, QString first, QString second, AuthDeviceInput device);
  QCoro::Task<AuthSession> refreshInternal();
  QCoro::Task<void> runRefresh(std::shared_ptr<Flight> flight);
  QCoro::Task<void> persist(AuthSession session);
  QCoro::Task<void> applyIdentitySafely(AuthSession session);
  QCoro::Task<void> guardAccountSwitch(AuthSession session);
  QCoro::Task<void> signOutProviders();
  void publish(std::optional<AuthSession> session);
  static QCoro::Task<void> backgroundRefresh(std::shared_ptr<AuthRepository> self);

  void info(const QString& message) const;
  void warning(const QString& message) const;
  void debug(const QString& message) const;

  Dependencies deps_;
  std::optional<AuthSession> current_;
  std::map<int, SessionListener> listeners_;
  int nextListenerId_ = 1;
  std::shared_ptr<Flight> inFlight_;
  std::uint64_t generation_ = 0;
};

// A failure as log text.
QString describeAuthFailure(std::exception_ptr error);

}  // namespace cindral

namespace cindral {

class HttpClient;

// Where the client's token-refresh callbacks go: empty until the repository
// exists, and then they do nothing (the refresh gives no token).
using AuthRepositorySlot = std::shared_ptr<std::weak_ptr<AuthRepository>>;

// Attaches the token-refresh interceptor (once per client) with callbacks
// into the slot: a revoked device invalidates the session, a 401 refreshes
// through the repository's shared refresh.
AuthRepositorySlot attachAuthRepositoryCallbacks(const std::shared_ptr<HttpClient>& client, AppLogger logger);

}  // namespace cindral
