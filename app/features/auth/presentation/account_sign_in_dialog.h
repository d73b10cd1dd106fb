#pragma once
// The account and password dialog. It calls nothing itself: it answers the
// trimmed account and the password as typed, or nothing when dismissed, and
// the page hands them to SessionController::signInWithAccount.
//
//   std::optional<AccountCredentials> c = co_await showAccountSignInDialog(engine, windowItem);

#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QQuickItem;

namespace cindral {

struct AccountCredentials {
  QString account;   // trimmed
  QString password;  // exactly as typed
  friend bool operator==(const AccountCredentials&, const AccountCredentials&) = default;
};

class AccountSignInDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString accountError READ accountError NOTIFY errorsChanged)
  Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
  Q_PROPERTY(bool obscurePassword READ obscurePassword NOTIFY obscurePasswordChanged)

 public:
  explicit AccountSignInDialogModel(QObject* parent = nullptr);

  const QString& accountError() const { return accountError_; }
  const QString& passwordError() const { return passwordError_; }
  bool obscurePassword() const { return obscure_; }

  // Validates; stays open with the field messages when a field is empty.
  Q_INVOKABLE void submit(const QString& account, const QString& password);
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void toggleObscure();

 signals:
  void errorsChanged();
  void obscurePasswordChanged();
  // Exactly once.
  void finished(std::optional<AccountCredentials> credentials);

 private:
  void finish(std::optional<AccountCredentials> credentials);

  QString accountError_;
  QString passwordError_;
  bool obscure_ = true;
  bool done_ = false;
};

QCoro::Task<std::optional<AccountCredentials>> showAccountSignInDialog(QQmlEngine& engine, QQuickItem* parent);

}  // namespace cindral
