#pragma once
// The hidden gate in front of the developer options: seven quick taps on the
// version row open a PIN dialog, and only the right PIN unlocks them.

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QQuickItem;

namespace cindral {

// The developer PIN this build expects: the CINDRAL_DEVELOPER_PIN build
// setting ("5831" when none is given). Never logged or shown.
QString configuredDeveloperPin();

// Counts taps on the version row; a pause of more than 2 s restarts the count
// from the tap that ends it. Times are a monotonic clock's, given by the caller.
class DeveloperTapGesture {
 public:
  static constexpr int kTapsToUnlock = 7;
  static constexpr std::chrono::microseconds kMaxGap{2'000'000};

  // True on the seventh tap in time, and the count starts over.
  bool tap(std::chrono::microseconds now);
  int count() const { return count_; }

 private:
  int count_ = 0;
  std::optional<std::chrono::microseconds> last_;
};

class DeveloperPinDialogViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(int pinLength READ pinLength CONSTANT)

 public:
  explicit DeveloperPinDialogViewModel(QString expectedPin, QObject* parent = nullptr);
  ~DeveloperPinDialogViewModel() override;

  const QString& errorText() const { return errorText_; }
  int pinLength() const { return 4; }

  // Keeps digits only, at most four: what the field accepts of a typed or
  // pasted text.
  Q_INVOKABLE QString filterInput(const QString& text) const;
  Q_INVOKABLE void submit(const QString& pin);
  Q_INVOKABLE void cancel();

 signals:
  void errorTextChanged();
  // Exactly once: yes for the right PIN, no when cancelled or torn down.
  void finished(bool unlocked);

 private:
  void finish(bool unlocked);

  QString expectedPin_;
  QString errorText_;
  bool done_ = false;
};

// Opens DeveloperPinDialog.qml over the given item; yes only for the right PIN.
QCoro::Task<bool> showDeveloperPinDialog(QQmlEngine& engine, QQuickItem* parent, QString expectedPin);

}  // namespace cindral
