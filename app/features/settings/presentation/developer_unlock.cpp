/*
 * Guards the developer options with a run of quick taps and a PIN dialog. The dialog's view model
 * filters and compares the input and reports its outcome through one `finished` signal.
 * showDeveloperPinDialog builds the QML dialog around that model, waits for the signal and returns
 * its value.
 */
#include "features/settings/presentation/developer_unlock.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <stdexcept>

#include <qcoro/qcorosignal.h>

#include "core/security/crypto.h"
#include "l10n/generated/app_localizations.h"

#ifndef CINDRAL_DEVELOPER_PIN
// A build that sets this itself must give a quoted string literal, since QStringLiteral accepts
// nothing else.
#define CINDRAL_DEVELOPER_PIN "5831"
#endif

namespace cindral {

QString configuredDeveloperPin() { return QStringLiteral(CINDRAL_DEVELOPER_PIN); }

bool DeveloperTapGesture::tap(std::chrono::microseconds now) {
  // The gap is measured from the previous tap, not the first, and a gap of exactly kMaxGap still
  // counts. A late tap starts a new run as its first tap.
  if (!last_ || now - *last_ > kMaxGap) count_ = 0;
  last_ = now;
  if (++count_ < kTapsToUnlock) return false;
  count_ = 0;
  return true;
}

DeveloperPinDialogViewModel::DeveloperPinDialogViewModel(QString expectedPin, QObject* parent)
    : QObject(parent), expectedPin_(std::move(expectedPin)) {}

// Closing the dialog by destroying it counts as a refusal, unless an outcome was already reported.
DeveloperPinDialogViewModel::~DeveloperPinDialogViewModel() { finish(false); }

QString DeveloperPinDialogViewModel::filterInput(const QString& text) const {
  QString digits;
  for (QChar ch : text) {
    // Only ASCII digits pass, so digits of other scripts are dropped too. With a length of 4,
    // "12a3 45" becomes "1234".
    if (ch >= u'0' && ch <= u'9') digits.append(ch);
    if (digits.size() == pinLength()) break;
  }
  return digits;
}

void DeveloperPinDialogViewModel::submit(const QString& pin) {
  if (done_) return;
  const QByteArray typed = pin.toUtf8();
  const QByteArray expected = expectedPin_.toUtf8();
  // Same length first (the length is public: four digits), then constant time.
  if (!expected.isEmpty() && typed.size() == expected.size() && crypto::constantTimeEquals(typed, expected)) {
    finish(true);
    return;
  }
  // A wrong PIN leaves the dialog unfinished, so another try is possible.
  errorText_ = AppLocalizations::of().developerPinInvalid();
  emit errorTextChanged();
}

void DeveloperPinDialogViewModel::cancel() { finish(false); }

void DeveloperPinDialogViewModel::finish(bool unlocked) {
  if (done_) return;
  // Set before the signal, so a slot that calls back into the model cannot report a second
  // outcome.
  done_ = true;
  emit finished(unlocked);
}

QCoro::Task<bool> showDeveloperPinDialog(QQmlEngine& engine, QQuickItem* parent, QString expectedPin) {
  auto* model = new DeveloperPinDialogViewModel(std::move(expectedPin));
  QQmlComponent component(&engine,
                          QUrl(QStringLiteral("qrc:/cindral/features/settings/presentation/DeveloperPinDialog.qml")));
  QObject* dialog = component.createWithInitialProperties(
      {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model)},
       {QStringLiteral("parent"), QVariant::fromValue<QObject*>(parent)}});
  if (!dialog) {
    // The model has no parent up to here and must be deleted by hand. Once the dialog exists it
    // owns the model, and `parent` owns the dialog.
    delete model;
    throw std::runtime_error("the developer PIN dialog could not be built: " + component.errorString().toStdString());
  }
  model->setParent(dialog);
  dialog->setParent(parent);
  QPointer<QObject> guard(dialog);
  QMetaObject::invokeMethod(dialog, "open");
  const bool unlocked = co_await qCoro(model, &DeveloperPinDialogViewModel::finished);
  // The dialog may have gone during the wait, which clears the guard. Otherwise deletion is left
  // to the event loop, and the model goes with its dialog.
  if (guard) guard->deleteLater();
  co_return unlocked;
}

}  // namespace cindral
