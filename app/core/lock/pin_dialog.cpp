/*
 * Runs one PIN prompt as a coroutine. showPinDialog builds the QML item around a PinDialogModel,
 * opens it and suspends until the model emits finished. Calls to submit and cancel, as well as the
 * model's destructor, all end in finish, which lets a single answer through.
 */
#include "core/lock/pin_dialog.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <qcoro/qcorosignal.h>

#include "l10n/generated/app_localizations.h"

namespace cindral {

PinDialogModel::PinDialogModel(QString title, bool confirm, QObject* parent)
    : QObject(parent), title_(std::move(title)), confirm_(confirm) {}

PinDialogModel::~PinDialogModel() {
  // A dialog torn down from outside still answers its caller.
  finish(std::nullopt);
}

void PinDialogModel::submit(const QString& pin, const QString& repeat) {
  if (done_) return;
  QString error;
  // The length is tested before the repeat, so a five-character PIN gets the length message even
  // when both entries differ. Either error leaves the dialog open for another try.
  if (pin.size() != 6) {
    error = AppLocalizations::of().pinLength();
  } else if (!confirm_ || repeat == pin) {
    finish(pin);
    return;
  } else {
    error = AppLocalizations::of().pinMismatch();
  }
  errorText_ = error;
  emit errorTextChanged();
}

void PinDialogModel::cancel() { finish(std::nullopt); }

void PinDialogModel::finish(std::optional<QString> pin) {
  if (done_) return;
  // Set before the signal, so a call that re-enters from a slot returns at once.
  done_ = true;
  emit finished(std::move(pin));
}

QCoro::Task<std::optional<QString>> showPinDialog(QQmlEngine& engine, QQuickItem* parent, QString title, bool confirm) {
  auto* model = new PinDialogModel(std::move(title), confirm);
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/cindral/core/lock/PinDialog.qml")));
  QObject* dialog = component.createWithInitialProperties(
      {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model)},
       {QStringLiteral("parent"), QVariant::fromValue<QObject*>(parent)}});
  if (!dialog) {
    // Nothing owns the model until setParent below, so this path has to free it.
    delete model;
    throw std::runtime_error("the PIN dialog could not be built: " + component.errorString().toStdString());
  }
  model->setParent(dialog);
  // Goes with the item it was opened over, should that go first.
  dialog->setParent(parent);
  QPointer<QObject> guard(dialog);
  QMetaObject::invokeMethod(dialog, "open");
  std::optional<QString> answer = co_await qCoro(model, &PinDialogModel::finished);
  // Deleted later because this may resume inside the model's own signal, and the model is a child
  // of the dialog.
  if (guard) guard->deleteLater();
  co_return answer;
}

}  // namespace cindral
