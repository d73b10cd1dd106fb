#pragma once
// The modal PIN entry of the settings page. It never verifies a PIN: it
// answers the typed PIN (typed twice when confirm is set) or nothing when
// cancelled, and AppLockController does the rest.
//
//   std::optional<QString> pin = co_await showPinDialog(engine, windowItem,
//       AppLocalizations::of().pinSetupTitle(), /*confirm=*/true);

#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QQuickItem;

namespace cindral {

class PinDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(bool confirm READ confirm CONSTANT)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

 public:
  PinDialogModel(QString title, bool confirm, QObject* parent = nullptr);
  ~PinDialogModel() override;

  const QString& title() const { return title_; }
  bool confirm() const { return confirm_; }
  const QString& errorText() const { return errorText_; }

  Q_INVOKABLE void submit(const QString& pin, const QString& repeat);
  Q_INVOKABLE void cancel();

 signals:
  void errorTextChanged();
  // Exactly once: the PIN, or nothing when cancelled.
  void finished(std::optional<QString> pin);

 private:
  void finish(std::optional<QString> pin);

  QString title_;
  bool confirm_;
  QString errorText_;
  bool done_ = false;
};

// Opens PinDialog.qml over the given item (the window's content item) and
// completes when it closes.
QCoro::Task<std::optional<QString>> showPinDialog(QQmlEngine& engine, QQuickItem* parent, QString title,
                                                  bool confirm = false);

}  // namespace cindral
