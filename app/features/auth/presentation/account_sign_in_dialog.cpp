/*
 * Runs the dialog as one awaited call. showAccountSignInDialog builds the QML around a model and
 * waits for the model's finished signal. submit and cancel both end in finish, which lets one
 * answer through, and the dialog is then scheduled for deletion.
 */
#include "features/auth/presentation/account_sign_in_dialog.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <stdexcept>

#include <qcoro/qcorosignal.h>

#include "l10n/generated/app_localizations.h"

namespace cindral {

AccountSignInDialogModel::AccountSignInDialogModel(QObject* parent) : QObject(parent) {}

void AccountSignInDialogModel::submit(const QString& account, const QString& password) {
  if (done_) return;
  const QString trimmed = account.trimmed();
  accountError_ = trimmed.isEmpty() ? AppLocalizations::of().accountSignInRequired() : QString();
  passwordError_ = password.isEmpty() ? AppLocalizations::of().accountSignInRequired() : QString();
  // Sent on success too, so messages from an earlier attempt clear.
  emit errorsChanged();
  if (!accountError_.isEmpty() || !passwordError_.isEmpty()) return;
  finish(AccountCredentials{trimmed, password});
}

void AccountSignInDialogModel::cancel() { finish(std::nullopt); }

void AccountSignInDialogModel::toggleObscure() {
  obscure_ = !obscure_;
  emit obscurePasswordChanged();
}

void AccountSignInDialogModel::finish(std::optional<AccountCredentials> credentials) {
  if (done_) return;
  // Set before the signal, so a slot that calls submit or cancel again finds the dialog closed.
  done_ = true;
  emit finished(std::move(credentials));
}

QCoro::Task<std::optional<AccountCredentials>> showAccountSignInDialog(QQmlEngine& engine, QQuickItem* parent) {
  auto* model = new AccountSignInDialogModel;
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/cindral/features/auth/presentation/AccountSignInDialog.qml")));
  QObject* dialog = component.createWithInitialProperties(
      {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model)},
       {QStringLiteral("parent"), QVariant::fromValue<QObject*>(parent)}});
  if (!dialog) {
    // The model has no parent until the dialog exists, so it is deleted by hand here.
    delete model;
    throw std::runtime_error("the sign-in dialog could not be built: " + component.errorString().toStdString());
  }
  model->setParent(dialog);
  dialog->setParent(parent);
  // The dialog's parent may delete it during the wait; the guard then reads null.
  QPointer<QObject> guard(dialog);
  QMetaObject::invokeMethod(dialog, "open");
  std::optional<AccountCredentials> answer = co_await qCoro(model, &AccountSignInDialogModel::finished);
  if (guard) guard->deleteLater();
  co_return answer;
}

}  // namespace cindral
