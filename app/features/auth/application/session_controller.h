#pragma once
// The session for the screens: signed in (a session) or signed out, with
// the user-facing account operations. It follows every change the
// repository publishes, so a refresh or an invalidation anywhere reaches the
// screens. SessionUserIdController narrows that to the user id and changes
// only when the user does, not when a refresh replaces the tokens.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/logging/app_logger.h"
#include "features/auth/domain/auth_session.h"

namespace cindral {

class AuthRepository;
class SyncKeyStore;

class SessionController : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY sessionChanged)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY sessionChanged)
  Q_PROPERTY(QString userId READ userId NOTIFY sessionChanged)
  Q_PROPERTY(QString email READ email NOTIFY sessionChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY sessionChanged)

 public:
  static constexpr std::int64_t kFreshMarginSeconds = 120;

  struct Options {
    std::shared_ptr<SyncKeyStore> keyStore;
    // The snapshot bootstrap for a trusted key; optional.
    std::function<QCoro::Task<void>()> bootstrapSnapshot;
    // After an account deletion that wiped the local data: reload what
    // depends on the emptied stores.
    std::function<QCoro::Task<void>()> onLocalDataDeleted;
    std::optional<AppLogger> authLogger;
    std::optional<AppLogger> syncLogger;
    AuthClock clock = systemAuthNow;
  };

  SessionController(std::shared_ptr<AuthRepository> repository, Options options, QObject* parent = nullptr);
  ~SessionController() override;

  // Restores the session; a failure becomes the error state.
  QCoro::Task<void> start();

  const std::optional<AuthSession>& session() const { return session_; }
  bool loading() const { return loading_; }
  bool signedIn() const { return session_.has_value(); }
  QString userId() const { return session_ ? session_->user.id : QString(); }
  QString email() const { return session_ && session_->user.email ? *session_->user.email : QString(); }
  const QString& errorText() const { return errorText_; }

  // Failures reach the caller; the previous value is kept.
  QCoro::Task<AuthSession> signInWithAccount(QString account, QString password);
  QCoro::Task<AuthSession> signInWithGoogle();
  QCoro::Task<AuthSession> signInWithApple();
  QCoro::Task<void> logout();
  QCoro::Task<void> deleteAccount(bool deleteLocalData);
  // Refreshes a session that expires within 120 s; never fails.
  QCoro::Task<void> ensureFresh();

 signals:
  void sessionChanged();

 private:
  enum class Method { account, google, apple };
  QCoro::Task<AuthSession> signIn(Method method, QString account, QString password);
  QCoro::Task<void> bootstrap(QString userId);
  void setSession(std::optional<AuthSession> session);

  std::shared_ptr<AuthRepository> repository_;
  Options options_;
  int listenerId_ = 0;
  bool loading_ = true;
  QString errorText_;
  std::optional<AuthSession> session_;
};

class SessionUserIdController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString userId READ userIdText NOTIFY userIdChanged)

 public:
  explicit SessionUserIdController(SessionController* session, QObject* parent = nullptr);
  const std::optional<QString>& userId() const { return userId_; }
  QString userIdText() const { return userId_.value_or(QString()); }

 signals:
  void userIdChanged();

 private:
  void follow();
  SessionController* session_;
  std::optional<QString> userId_;
};

}  // namespace cindral
