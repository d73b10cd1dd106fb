#pragma once
// The lock screen: PIN entry or the biometric button, the lock-out
// countdown (redrawn every second while it shows, so the PIN entry comes
// back by itself when the lock-out ends) and the error text. Lives only
// while the app is locked.

#include <QObject>
#include <QString>
#include <QTimer>

#include "core/providers/providers.h"

namespace cindral {

class LockScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool lockedOut READ lockedOut NOTIFY changed)
  Q_PROPERTY(QString lockoutText READ lockoutText NOTIFY changed)
  // Exactly one of the three input modes shows: none while locked out.
  Q_PROPERTY(bool showPinEntry READ showPinEntry NOTIFY changed)
  Q_PROPERTY(bool showBiometricButton READ showBiometricButton NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

 public:
  explicit LockScreenModel(ProviderContainer& container, QObject* parent = nullptr);

  bool busy() const;
  bool lockedOut() const;
  QString lockoutText() const;
  bool showPinEntry() const;
  bool showBiometricButton() const;
  const QString& errorText() const { return errorText_; }

  // The typed PIN; anything but 6 characters is answered here.
  Q_INVOKABLE void submit(const QString& pin);
  Q_INVOKABLE void useBiometrics();
  Q_INVOKABLE void usePin();

 signals:
  void changed();
  // The view empties the PIN field / gives it the focus.
  void clearPinField();
  void focusPinField();

 private:
  QCoro::Task<void> runSubmit(QString pin);
  QCoro::Task<void> runBiometrics();
  void setError(QString text);

  ProviderContainer& container_;
  ProviderSubscription subscription_;
  QTimer countdown_;
  QString errorText_;
  bool usePin_ = false;
  bool countdownShown_ = false;
};

}  // namespace cindral
