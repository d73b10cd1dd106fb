/*
 * Carries the device's cloud session from sign-in or restore to its end. A sign-in describes the
 * device, obtains a session from the gateway, checks for a change of account, then stores, applies
 * to sync and publishes it through persist. invalidateSession is the common way out for restore,
 * refresh, logout and account deletion. Callers of refresh meet in one shared Flight, and a
 * generation counter tells a refresh whether the session changed while it waited. HTTP client
 * callbacks reach the repository through a weak slot, so they neither own it nor need it to exist
 * yet.
 */
#include "features/auth/data/auth_repository.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>

#include "core/network/http_types.h"
#include "features/sync/domain/crypto/sync_key_store.h"

namespace cindral {

// Coroutine bodies below keep to plain named locals around co_await: GCC 12
// mishandles temporaries and objects declared in conditions across one.

QString describeAuthFailure(std::exception_ptr error) {
  // Rethrowing is how the stored exception gets its type back. The handlers are tried in order, so
  // the general std::exception one comes last before the catch-all, which falls through to the
  // fixed text. The pointer must not be null; callers here test it first or pass
  // std::current_exception().
  try {
    std::rethrow_exception(error);
  } catch (const AuthException& e) {
    return e.toString();
  } catch (const HttpClientException& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}

// The one refresh in flight: its outcome once done, and the callers waiting.
struct AuthRepository::Flight {
  // Once this is true, either session or error is set, and later awaiters do not suspend.
  bool done = false;
  std::optional<AuthSession> session;
  std::exception_ptr error;
  // Suspended callers of refresh(), resumed in the order they joined by runRefresh.
  std::vector<std::coroutine_handle<>> waiters;

  // Holds a plain pointer, so the awaiting coroutine must own the Flight itself; refresh() does so
  // through its local shared pointer.
  struct Awaiter {
    Flight* flight;
    bool await_ready() const noexcept { return flight->done; }
    void await_suspend(std::coroutine_handle<> waiter) { flight->waiters.push_back(waiter); }
    void await_resume() const noexcept {}
  };
};

namespace {

// The server logout races a timer; whichever ends first ends the wait.
struct LogoutRace {
  // Serves both as the time limit and as the wake-up: remoteLogout restarts it at zero when the
  // server call ends.
  QTimer timer;
  bool finished = false;
  bool gaveUp = false;
  std::exception_ptr error;
};

// Runs detached, so it takes its arguments by value: the coroutine frame then owns the gateway,
// token and race even after logout() has returned. Errors are recorded rather than thrown, since
// nobody awaits this task.
QCoro::Task<void> remoteLogout(std::shared_ptr<AuthGateway> gateway, QString token, std::shared_ptr<LogoutRace> race) {
  try {
    co_await gateway->logout(token);
  } catch (...) {
    race->error = std::current_exception();
  }
  race->finished = true;
  // A zero interval makes the timeout arrive through the event loop, which ends the wait in
  // logout(). After giving up nobody waits, so the timer is left alone.
  if (!race->gaveUp) race->timer.start(0);
}

}  // namespace

AuthRepository::AuthRepository(Dependencies dependencies) : deps_(std::move(dependencies)) {
  // A caller can pass an empty clock over the default, and restore() calls it without a test.
  if (!deps_.clock) deps_.clock = systemAuthNow;
}

std::shared_ptr<AuthRepository> AuthRepository::create(Dependencies dependencies) {
  // The constructor is private, out of reach of std::make_shared. Shared ownership is required
  // because several coroutines call shared_from_this().
  return std::shared_ptr<AuthRepository>(new AuthRepository(std::move(dependencies)));
}

void AuthRepository::info(const QString& message) const {
  if (deps_.logger) deps_.logger->info(message);
}
void AuthRepository::warning(const QString& message) const {
  if (deps_.logger) deps_.logger->warning(message);
}
void AuthRepository::debug(const QString& message) const {
  if (deps_.logger) deps_.logger->debug(message);
}

int AuthRepository::addSessionListener(SessionListener listener) {
  // Ids count up from 1 and are not reused after removal. As the map is sorted by id, iteration
  // follows the order of registration.
  const int id = nextListenerId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void AuthRepository::removeSessionListener(int id) { listeners_.erase(id); }

void AuthRepository::publish(std::optional<AuthSession> session) {
  // Set before the calls, so a listener that asks currentSession() sees the new value.
  current_ = session;
  // A copy, so listeners may add or remove listeners while being called.
  const std::map<int, SessionListener> listeners = listeners_;
  // A listener removed during this round is still called in it, and one added first hears the next
  // change. An exception is logged and the remaining listeners still run.
  for (const auto& [id, listener] : listeners) {
    try {
      listener(session);
    } catch (...) {
      warning(QStringLiteral("会话监听器异常，已忽略 | ") + describeAuthFailure(std::current_exception()));
    }
  }
}

QCoro::Task<void> AuthRepository::applyIdentitySafely(AuthSession session) {
  std::exception_ptr failure;
  try {
    // The key store user comes before the sync flag, so sync is not enabled here until the user is
    // set. Both sit in one try: a failure in the key store also skips the sync state.
    if (deps_.keyStore) {
      const std::optional<QString> user = session.user.id;
      co_await deps_.keyStore->setActiveUser(user);
    }
    if (deps_.syncState) {
      co_await deps_.syncState->setIdentity(session.workspace.id, session.device.id);
      co_await deps_.syncState->setEnabled(true);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) warning(QStringLiteral("更新同步身份失败（不影响登录） | ") + describeAuthFailure(failure));
}

QCoro::Task<void> AuthRepository::persist(AuthSession session) {
  if (!session.isValid()) {
    throw AuthException(auth_codes::kInvalidResponse.toString(), QStringLiteral("The server returned an incomplete session."));
  }
  // Raised before the first suspension, so a refresh waiting on the server sees the change even
  // while the save is still running, or if it fails.
  ++generation_;
  co_await deps_.storage->saveSession(session);
  co_await applyIdentitySafely(session);
  // Comes last, so listeners are told once the session is stored and the identity has been
  // attempted. If the save throws, nothing is published.
  publish(session);
}

QCoro::Task<std::optional<AuthSession>> AuthRepository::restore() {
  const std::optional<AuthSession> stored = co_await deps_.storage->readSession();
  // An empty result means either no entry or one that cannot be decoded; hasSession() tells the
  // two apart.
  if (!stored) {
    bool exists = false;
    std::exception_ptr failure;
    try {
      exists = co_await deps_.storage->hasSession();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) warning(QStringLiteral("读取本地会话状态失败 | ") + describeAuthFailure(failure));
    // An unreadable entry is cleared, or the next start would meet it again. If the check itself
    // failed, exists stays false and the entry is kept.
    if (exists) {
      const QString reason = QStringLiteral("restore_unreadable_session");
      co_await invalidateSession(reason);
    } else {
      publish(std::nullopt);
    }
    co_return std::nullopt;
  }
  if (!stored->isValid()) {
    const QString reason = QStringLiteral("restore_invalid_session");
    co_await invalidateSession(reason);
    co_return std::nullopt;
  }
  const AuthSession session = *stored;
  co_await applyIdentitySafely(session);
  std::exception_ptr failure;
  try {
    const std::optional<QString> user = session.user.id;
    // Keeps the id that guardAccountSwitch compares at the next sign-in. A failure here is logged
    // and does not stop the restore.
    co_await deps_.storage->saveLastUserId(user);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) warning(QStringLiteral("记录上次登录账号失败 | ") + describeAuthFailure(failure));
  publish(session);
  if (session.isExpired(deps_.clock())) {
    // Not awaited: the session is published as signed in meanwhile.
    backgroundRefresh(shared_from_this());
  }
  co_return session;
}

// Static, with the owner as a by-value parameter, so the coroutine frame keeps the repository
// alive. Failures end here as log lines because the caller does not await the task.
QCoro::Task<void> AuthRepository::backgroundRefresh(std::shared_ptr<AuthRepository> self) {
  std::optional<AuthException> authFailure;
  std::exception_ptr other;
  try {
    co_await self->refresh();
  } catch (const AuthException& e) {
    authFailure = e;
  } catch (...) {
    other = std::current_exception();
  }
  if (authFailure) {
    // For an invalidating failure refreshInternal has already ended the session, so there is no
    // kept session to report.
    if (!authFailure->isSessionInvalidation()) {
      self->warning(QStringLiteral("后台刷新令牌暂时失败，保留本地会话 | code=") + authFailure->code());
    }
  } else if (other) {
    self->warning(QStringLiteral("后台刷新令牌异常，保留本地会话 | ") + describeAuthFailure(other));
  } else {
    self->info(QStringLiteral("后台刷新令牌成功"));
  }
}

QCoro::Task<AuthSession> AuthRepository::refresh() {
  // The local copy keeps the Flight alive after runRefresh has reset inFlight_. With three
  // overlapping calls, the first runs the request, and the other two wait here and then return the
  // same session or rethrow the same error.
  const std::shared_ptr<Flight> pending = inFlight_;
  if (pending) {
    Flight::Awaiter awaiter{pending.get()};
    co_await awaiter;
    if (pending->error) std::rethrow_exception(pending->error);
    co_return AuthSession(*pending->session);
  }
  auto own = std::make_shared<Flight>();
  // Stored before the first suspension; otherwise a second caller could start its own request in
  // between.
  inFlight_ = own;
  // Keeps the repository alive while the refresh runs.
  const std::shared_ptr<AuthRepository> self = shared_from_this();
  co_await runRefresh(own);
  if (own->error) std::rethrow_exception(own->error);
  co_return AuthSession(*own->session);
}

QCoro::Task<void> AuthRepository::runRefresh(std::shared_ptr<Flight> flight) {
  try {
    flight->session = co_await refreshInternal();
  } catch (...) {
    flight->error = std::current_exception();
  }
  // The flight is marked done and detached before waiters resume, so a waiter that calls refresh()
  // again at once starts a new flight instead of joining the finished one.
  flight->done = true;
  if (inFlight_ == flight) inFlight_.reset();
  const std::vector<std::coroutine_handle<>> waiters = std::move(flight->waiters);
  flight->waiters.clear();
  // resume() runs a waiter right here until it next suspends or ends. The caller that started the
  // flight continues after them, when this coroutine completes.
  for (std::coroutine_handle<> waiter : waiters) waiter.resume();
}

QCoro::Task<AuthSession> AuthRepository::refreshInternal() {
  // Taken before the first suspension, to be compared once the server has answered. If it is 4
  // here and a logout raises it to 5 meanwhile, the new tokens are dropped and the call ends as
  // cancelled.
  const std::uint64_t generation = generation_;
  const std::optional<AuthSession> stored = co_await deps_.storage->readSession();
  if (!stored) {
    const QString reason = QStringLiteral("refresh_without_session");
    co_await invalidateSession(reason);
    throw AuthException(auth_codes::kUnauthorized.toString(), QStringLiteral("No cloud session is available."));
  }
  const QString refreshToken = stored->refreshToken;
  std::optional<AuthException> failure;
  AuthSession fresh;
  try {
    fresh = co_await deps_.gateway->refresh(refreshToken);
    if (!fresh.isValid()) {
      throw AuthException(auth_codes::kInvalidResponse.toString(),
                          QStringLiteral("The server returned an incomplete session."));
    }
    // Has to come before persist, which raises the generation itself.
    if (generation_ != generation) {
      throw AuthException(auth_codes::kCancelled.toString(), QStringLiteral("The session changed while refreshing."));
    }
    co_await persist(fresh);
  } catch (const AuthException& e) {
    // Copied out because co_await is not allowed inside a catch handler, and the invalidation
    // below needs it. Exceptions of other types pass straight to the caller without invalidating
    // the session.
    failure = e;
  }
  if (failure) {
    if (failure->isSessionInvalidation()) {
      const QString reason = QStringLiteral("refresh_") + failure->code();
      co_await invalidateSession(reason);
    }
    throw *failure;
  }
  co_return fresh;
}

QCoro::Task<void> AuthRepository::invalidateSession(QString reason) {
  bool stored = false;
  std::exception_ptr failure;
  try {
    // Asks for the entry's presence rather than its content, so an undecodable session is found
    // and cleared too. If the check fails, the cleanup depends on the session held in memory.
    stored = co_await deps_.storage->hasSession();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) warning(QStringLiteral("读取本地会话状态失败 | ") + describeAuthFailure(failure));
  const bool held = current_.has_value();
  // Raised even when there is nothing to clear, so a refresh in progress cannot bring a session
  // back.
  ++generation_;
  if (stored || held) {
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    warning(QStringLiteral("清除云端会话 | 原因=") + reason + QStringLiteral(" | 本地记录=") + flag(stored) +
            QStringLiteral(" | 内存会话=") + flag(held));
    // The three steps have separate try blocks: a failing store does not keep the sync user or the
    // sync flag from being reset. Resetting the pointer between them stops one failure from being
    // logged under the next label.
    std::exception_ptr step;
    try {
      co_await deps_.storage->clearSession();
    } catch (...) {
      step = std::current_exception();
    }
    if (step) warning(QStringLiteral("清除安全存储会话失败 | ") + describeAuthFailure(step));
    step = nullptr;
    try {
      if (deps_.keyStore) {
        const std::optional<QString> none;
        co_await deps_.keyStore->setActiveUser(none);
      }
    } catch (...) {
      step = std::current_exception();
    }
    if (step) warning(QStringLiteral("清除当前同步账号失败 | ") + describeAuthFailure(step));
    step = nullptr;
    try {
      if (deps_.syncState) co_await deps_.syncState->setEnabled(false);
    } catch (...) {
      step = std::current_exception();
    }
    if (step) warning(QStringLiteral("停用同步失败 | ") + describeAuthFailure(step));
  }
  // Runs even when nothing was held. Until this point currentSession() still returns the old
  // session.
  publish(std::nullopt);
}

QCoro::Task<void> AuthRepository::guardAccountSwitch(AuthSession session) {
  const std::optional<QString> last = co_await deps_.storage->lastUserId();
  // With last id "u1", a sign-in as "u2" is refused if business data exists; without data it
  // passes and "u2" is recorded below. No recorded id, the same id, or no localReset skips the
  // data check.
  if (last && *last != session.user.id && deps_.localReset) {
    const bool hasData = co_await deps_.localReset->hasBusinessData();
    if (hasData) {
      throw AuthException(auth_codes::kAccountSwitchRequired.toString(),
                          QStringLiteral("This device has data for another account. Use Switch account to clear it first."));
    }
  }
  const std::optional<QString> user = session.user.id;
  co_await deps_.storage->saveLastUserId(user);
}

// The meaning of first and second depends on the method: account and password for account, the
// identity token in first for googleToken, and empty strings for google and apple.
QCoro::Task<AuthSession> AuthRepository::obtain(Method method, QString first, QString second, AuthDeviceInput device) {
  switch (method) {
    case Method::account: {
      AuthSession s = co_await deps_.gateway->loginWithAccount(first, device, second);
      co_return s;
    }
    case Method::google: {
      if (deps_.googleDesktop) {
        const GoogleDesktopAuthResult r = co_await deps_.googleDesktop->authorize();
        // The redirect URI goes along because an OAuth code exchange must repeat the one used in
        // the authorization request, and the verifier must match the challenge sent there.
        AuthSession s = co_await deps_.gateway->loginWithGoogleDesktop(r.authorizationCode, r.codeVerifier, device,
                                                                       r.redirectUri);
        co_return s;
      }
      if (!deps_.googleIdentity) {
        throw AuthException(auth_codes::kUnsupportedPlatform.toString(),
                            QStringLiteral("Google sign-in is not available on this platform yet."));
      }
      const QString token = co_await deps_.googleIdentity->idToken();
      AuthSession s = co_await deps_.gateway->loginWithGoogle(device, token);
      co_return s;
    }
    case Method::googleToken: {
      AuthSession s = co_await deps_.gateway->loginWithGoogle(device, first);
      co_return s;
    }
    case Method::apple: {
      if (!deps_.appleDesktop) {
        throw AuthException(auth_codes::kUnsupportedPlatform.toString(),
                            QStringLiteral("Apple sign-in is not available on this platform."));
      }
      const AppleDesktopAuthResult r = co_await deps_.appleDesktop->authorize();
      const std::optional<QString> none;
      const std::optional<QString> code = r.authorizationCode;
      const std::optional<QString> redirect = r.redirectUri;
      AuthSession s = co_await deps_.gateway->loginWithApple(device, r.nonce, none, code, redirect);
      co_return s;
    }
  }
  // Reached only with a value outside the enum, since each case returns or throws.
  throw std::logic_error("unknown sign-in method");
}

QCoro::Task<AuthSession> AuthRepository::signIn(Method method, QString first, QString second) {
  // Holds the repository for the whole sign-in, which may wait a long time on the browser.
  const std::shared_ptr<AuthRepository> self = shared_from_this();
  const QString nonce = co_await deps_.storage->deviceNonce();
  const AuthDeviceInput device = co_await deps_.deviceInfo->describe(nonce);
  const AuthSession session = co_await obtain(method, first, second, device);
  // Checked before the guard too, so that an incomplete reply never leaves
  // an empty last user id behind.
  if (!session.isValid()) {
    throw AuthException(auth_codes::kInvalidResponse.toString(), QStringLiteral("The server returned an incomplete session."));
  }
  // Comes before persist, so a refused account switch leaves the stored and published session as
  // they were.
  co_await guardAccountSwitch(session);
  co_await persist(session);
  const QString label = method == Method::account  ? QStringLiteral("账号登录成功 | userId=")
                        : method == Method::apple ? QStringLiteral("Apple 登录成功 | userId=")
                                                  : QStringLiteral("云端登录成功 | userId=");
  info(label + session.user.id);
  co_return session;
}

QCoro::Task<AuthSession> AuthRepository::signInWithAccount(QString account, QString password) {
  AuthSession s = co_await signIn(Method::account, account, password);
  co_return s;
}

QCoro::Task<AuthSession> AuthRepository::signInWithGoogle() {
  const QString none;
  AuthSession s = co_await signIn(Method::google, none, none);
  co_return s;
}

QCoro::Task<AuthSession> AuthRepository::signInWithGoogleIdentityToken(QString identityToken) {
  const QString none;
  AuthSession s = co_await signIn(Method::googleToken, identityToken, none);
  co_return s;
}

QCoro::Task<AuthSession> AuthRepository::signInWithApple() {
  const QString none;
  AuthSession s = co_await signIn(Method::apple, none, none);
  co_return s;
}

// Providers that are absent are skipped, and a failure in one is logged at debug level without
// stopping the others.
QCoro::Task<void> AuthRepository::signOutProviders() {
  std::exception_ptr step;
  try {
    if (deps_.googleIdentity) co_await deps_.googleIdentity->signOut();
  } catch (...) {
    step = std::current_exception();
  }
  if (step) debug(QStringLiteral("Google 登出失败 | ") + describeAuthFailure(step));
  step = nullptr;
  try {
    if (deps_.googleDesktop) co_await deps_.googleDesktop->signOut();
  } catch (...) {
    step = std::current_exception();
  }
  if (step) debug(QStringLiteral("桌面 Google 登出失败 | ") + describeAuthFailure(step));
  step = nullptr;
  try {
    if (deps_.appleIdentity) co_await deps_.appleIdentity->signOut();
  } catch (...) {
    step = std::current_exception();
  }
  if (step) debug(QStringLiteral("Apple 登出失败 | ") + describeAuthFailure(step));
  step = nullptr;
  try {
    if (deps_.appleDesktop) co_await deps_.appleDesktop->signOut();
  } catch (...) {
    step = std::current_exception();
  }
  if (step) debug(QStringLiteral("桌面 Apple 登出失败 | ") + describeAuthFailure(step));
}

QCoro::Task<void> AuthRepository::logout() {
  const std::shared_ptr<AuthRepository> self = shared_from_this();
  QString token;
  std::exception_ptr failure;
  try {
    const std::optional<AuthSession> stored = co_await deps_.storage->readSession();
    // Read before invalidateSession removes it from the store; the server call further down needs
    // it.
    if (stored) token = stored->accessToken;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) debug(QStringLiteral("读取待登出的会话失败 | ") + describeAuthFailure(failure));
  const QString reason = QStringLiteral("user_logout");
  // The local session ends first, so a slow or unreachable server cannot delay it.
  co_await invalidateSession(reason);
  co_await signOutProviders();
  if (!token.isEmpty()) {
    auto race = std::make_shared<LogoutRace>();
    race->timer.setSingleShot(true);
    race->timer.start(deps_.remoteLogoutLimit);
    remoteLogout(deps_.gateway, token, race);  // detached; keeps the race alive
    // The call may already have ended without suspending, and then there is nothing to wait for.
    if (!race->finished) {
      QTimer* timer = &race->timer;
      co_await qCoro(timer, &QTimer::timeout);
    }
    // The timeout signal arrives in both cases, so finished decides. With the default limit of
    // 5000 ms, a reply after 300 ms ends the wait at about 300 ms with finished set; without a
    // reply the wait lasts the full limit and gaveUp becomes true.
    race->gaveUp = !race->finished;
    if (race->gaveUp) {
      debug(QStringLiteral("远程登出失败，已忽略 | timeout"));
    } else if (race->error) {
      debug(QStringLiteral("远程登出失败，已忽略 | ") + describeAuthFailure(race->error));
    }
  }
  info(QStringLiteral("云端已退出"));
}

QCoro::Task<void> AuthRepository::deleteAccount(bool deleteLocalData) {
  const std::shared_ptr<AuthRepository> self = shared_from_this();
  // Taken before anything ends the session: the deleted user's own key slot
  // is cleared below as well as the unscoped one.
  std::optional<QString> deletedUser;
  if (current_) deletedUser = current_->user.id;
  if (!deletedUser) {
    try {
      const std::optional<AuthSession> stored = co_await deps_.storage->readSession();
      if (stored && !stored->user.id.isEmpty()) deletedUser = stored->user.id;
    } catch (...) {
    }
  }
  // The server goes first: if it refuses, the exception leaves before local state is touched.
  co_await deps_.gateway->deleteAccount();
  co_await signOutProviders();
  const QString reason = QStringLiteral("delete_account");
  co_await invalidateSession(reason);
  const std::optional<QString> none;
  // With no last id recorded, guardAccountSwitch lets a different account sign in next.
  co_await deps_.storage->saveLastUserId(none);
  if (deps_.syncState) co_await deps_.syncState->clear();
  if (deps_.keyStore) {
    co_await deps_.keyStore->clearRootKey();  // the unscoped slot: no user is active now
    if (deletedUser && !deletedUser->isEmpty()) {
      // clearRootKey acts on the active user's slot, so the deleted user is made active just for
      // this and then deactivated again.
      co_await deps_.keyStore->setActiveUser(deletedUser);
      co_await deps_.keyStore->clearRootKey();
      co_await deps_.keyStore->setActiveUser(none);
    }
  }
  // The log line reports this combined value, so asking for a wipe without a localReset is
  // recorded as data kept.
  const bool wipe = deleteLocalData && deps_.localReset;
  if (wipe) co_await deps_.localReset->clear(true);
  warning(QStringLiteral("云端账号已删除 | 本地数据=") + (wipe ? QStringLiteral("已清除") : QStringLiteral("保留")));
}

QCoro::Task<QList<AuthDevice>> AuthRepository::listDevices() {
  QList<AuthDevice> devices = co_await deps_.gateway->listDevices();
  co_return devices;
}

QCoro::Task<void> AuthRepository::revokeDevice(QString deviceId) { co_await deps_.gateway->revokeDevice(deviceId); }

}  // namespace cindral

#include "core/network/http_client.h"
#include "core/network/interceptors/token_refresh_interceptor.h"

namespace cindral {

namespace {

QCoro::Task<void> invalidateThrough(AuthRepositorySlot slot, QString reason) {
  // lock() gives a strong reference that holds the repository through the await, or null when the
  // slot is empty or the repository is gone.
  const std::shared_ptr<AuthRepository> repository = slot->lock();
  if (repository) co_await repository->invalidateSession(reason);
}

QCoro::Task<std::optional<QString>> refreshThrough(AuthRepositorySlot slot) {
  const std::shared_ptr<AuthRepository> repository = slot->lock();
  if (!repository) co_return std::nullopt;
  // Joins a refresh already in flight. A failure is not turned into an empty token but reaches the
  // interceptor as an exception.
  const AuthSession session = co_await repository->refresh();
  co_return std::optional<QString>(session.accessToken);
}

}  // namespace

AuthRepositorySlot attachAuthRepositoryCallbacks(const std::shared_ptr<HttpClient>& client, AppLogger logger) {
  // Starts empty; the caller assigns the repository to the returned slot later. Both lambdas share
  // this same pointer, so they see that assignment, and the weak reference keeps the client from
  // owning the repository.
  auto slot = std::make_shared<std::weak_ptr<AuthRepository>>();
  // Plain lambdas that hand over to coroutine functions: the callbacks'
  // captures then never live across a suspension.
  attachTokenRefreshInterceptor(
      client, std::move(logger), [slot](QString reason) { return invalidateThrough(slot, std::move(reason)); },
      [slot]() { return refreshThrough(slot); });
  return slot;
}

}  // namespace cindral
