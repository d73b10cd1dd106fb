/*
 * Holds the current session for the screens and drives sign-in, logout, account deletion and
 * refresh through the auth repository. Repository changes arrive by a listener and, like the
 * results of the account calls, go through setSession, which replaces the value and emits
 * sessionChanged. The operations are coroutines that may outlive the controller, so they copy what
 * they need into locals before suspending and check a QPointer before touching members again.
 * SessionUserIdController listens to the same signal and passes on only changes of the user id.
 */
#include "features/auth/application/session_controller.h"

#include <QPointer>

#include <exception>

#include "features/auth/data/auth_repository.h"
#include "features/sync/domain/crypto/sync_key_store.h"

namespace cindral {

SessionController::SessionController(std::shared_ptr<AuthRepository> repository, Options options, QObject* parent)
    : QObject(parent), repository_(std::move(repository)), options_(std::move(options)) {
  // Options may carry an empty function here, and calling that in ensureFresh would throw
  // std::bad_function_call.
  if (!options_.clock) options_.clock = systemAuthNow;
  QPointer<SessionController> self(this);
  listenerId_ = repository_->addSessionListener([self](const std::optional<AuthSession>& session) {
    if (self) self->setSession(session);
  });
}

// Without this the repository would keep calling a listener whose controller is gone; the QPointer
// in the listener only turns such a call into a no-op.
SessionController::~SessionController() { repository_->removeSessionListener(listenerId_); }

// Ends loading and drops an earlier error along with the new value, and emits even when the
// session is equal to the old one.
void SessionController::setSession(std::optional<AuthSession> session) {
  session_ = std::move(session);
  loading_ = false;
  errorText_.clear();
  emit sessionChanged();
}

QCoro::Task<void> SessionController::start() {
  QPointer<SessionController> self(this);
  const std::shared_ptr<AuthRepository> repository = repository_;
  std::optional<AuthSession> restored;
  QString failure;
  try {
    restored = co_await repository->restore();
  } catch (...) {
    failure = describeAuthFailure(std::current_exception());
  }
  if (!self) co_return;
  // The error state leaves session_ as it was and only ends loading, so setSession, which clears
  // the error text, is not used here.
  if (!failure.isEmpty()) {
    loading_ = false;
    errorText_ = failure;
    emit sessionChanged();
    co_return;
  }
  // The repository's present session wins over the restored one, because it may have changed while
  // restore() was suspended.
  std::optional<AuthSession> current = repository->currentSession() ? repository->currentSession() : restored;
  if (current) bootstrap(current->user.id);  // not awaited
  setSession(repository->currentSession());
}

// Nobody awaits this task, so a failure ends in the log instead of a caller. The options are
// copied before the first suspension and no member is read afterwards, which lets it finish after
// the controller is destroyed.
QCoro::Task<void> SessionController::bootstrap(QString userId) {
  const std::shared_ptr<SyncKeyStore> keyStore = options_.keyStore;
  const auto bootstrapSnapshot = options_.bootstrapSnapshot;
  const std::optional<AppLogger> logger = options_.syncLogger;
  if (!keyStore) co_return;
  std::exception_ptr failure;
  try {
    const std::optional<QString> user = userId;
    // The active user is set before isTrusted() is asked, and the snapshot runs only after a
    // positive answer.
    co_await keyStore->setActiveUser(user);
    const bool trusted = co_await keyStore->isTrusted();
    if (trusted && bootstrapSnapshot) co_await bootstrapSnapshot();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && logger) logger->warning(QStringLiteral("启动时快照引导失败 | ") + describeAuthFailure(failure));
}

QCoro::Task<AuthSession> SessionController::signIn(Method method, QString account, QString password) {
  QPointer<SessionController> self(this);
  const std::shared_ptr<AuthRepository> repository = repository_;
  // Taken before the first suspension, so a failed attempt puts back the session that was shown
  // when it began.
  const std::optional<AuthSession> kept = session_;
  std::exception_ptr failure;
  AuthSession session;
  try {
    switch (method) {
      case Method::account:
        session = co_await repository->signInWithAccount(account, password);
        break;
      case Method::google:
        session = co_await repository->signInWithGoogle();
        break;
      case Method::apple:
        session = co_await repository->signInWithApple();
        break;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (self) setSession(kept);
    std::rethrow_exception(failure);
  }
  if (self) setSession(session);
  co_return session;
}

QCoro::Task<AuthSession> SessionController::signInWithAccount(QString account, QString password) {
  AuthSession s = co_await signIn(Method::account, account, password);
  co_return s;
}

QCoro::Task<AuthSession> SessionController::signInWithGoogle() {
  const QString none;
  AuthSession s = co_await signIn(Method::google, none, none);
  co_return s;
}

QCoro::Task<AuthSession> SessionController::signInWithApple() {
  const QString none;
  AuthSession s = co_await signIn(Method::apple, none, none);
  co_return s;
}

// The screens turn signed out at once, before the repository has finished. A failure of the
// repository still reaches the caller, but the session shown here is not put back.
QCoro::Task<void> SessionController::logout() {
  const std::shared_ptr<AuthRepository> repository = repository_;
  setSession(std::nullopt);
  co_await repository->logout();
}

QCoro::Task<void> SessionController::deleteAccount(bool deleteLocalData) {
  QPointer<SessionController> self(this);
  const std::shared_ptr<AuthRepository> repository = repository_;
  const auto onDeleted = options_.onLocalDataDeleted;
  std::exception_ptr failure;
  try {
    co_await repository->deleteAccount(deleteLocalData);
    // A failure in this reload takes the same path as a failed deletion: the controller shows
    // whatever session the repository then holds, and the caller gets the exception.
    if (deleteLocalData && onDeleted) co_await onDeleted();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (self) setSession(repository->currentSession());
    std::rethrow_exception(failure);
  }
  if (self) setSession(std::nullopt);
}

QCoro::Task<void> SessionController::ensureFresh() {
  const std::shared_ptr<AuthRepository> repository = repository_;
  const std::optional<AuthSession> current = repository->currentSession();
  if (!current) co_return;
  // Times are in microseconds. With the clock at 1,000,000,000 the limit is 1,120,000,000: a
  // session expiring exactly then is refreshed, one expiring a microsecond later is left alone.
  if (current->expiresAt > options_.clock() + kFreshMarginSeconds * 1'000'000) co_return;
  const std::optional<AppLogger> logger = options_.authLogger;
  std::optional<AuthException> authFailure;
  std::exception_ptr other;
  try {
    co_await repository->refresh();
  } catch (const AuthException& e) {
    authFailure = e;
  } catch (...) {
    other = std::current_exception();
  }
  if (!logger) co_return;
  // An invalidated session is not logged; only failures that leave the session valid, and
  // unexpected exceptions, give a warning.
  if (authFailure && !authFailure->isSessionInvalidation()) {
    logger->warning(QStringLiteral("会话续期暂时失败，稍后重试 | code=") + authFailure->code());
  } else if (other) {
    logger->warning(QStringLiteral("会话续期异常 | ") + describeAuthFailure(other));
  }
}

SessionUserIdController::SessionUserIdController(SessionController* session, QObject* parent)
    : QObject(parent), session_(session) {
  // The starting id is read directly, without a signal, since only later changes are announced.
  if (session_->session()) userId_ = session_->session()->user.id;
  connect(session_, &SessionController::sessionChanged, this, &SessionUserIdController::follow);
}

void SessionUserIdController::follow() {
  std::optional<QString> id;
  if (session_->session()) id = session_->session()->user.id;
  // Compares optionals, so a token refresh for the same user stops here, while a sign-out (an id
  // becoming nullopt) is announced.
  if (id == userId_) return;
  userId_ = id;
  emit userIdChanged();
}

}  // namespace cindral
