#pragma once
// What the shell shows for the key gate, and the actions of the gate page
// and its error page. The pages that obtain the key (pairing, recovery
// import) are opened through functions that end with their result: true
// only when the key arrived, and only then is the gate evaluated again.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace cindral::sync {

struct SyncKeyGateState;

enum class KeyGateScreen { signedOut, startup, gate, error, application };

struct KeyGateView {
  KeyGateScreen screen = KeyGateScreen::startup;
  QString message;  // the error page's text
};

// `evaluationError` is the text form of a failed evaluation; `state` is
// absent while the evaluation runs.
KeyGateView keyGateView(bool signedIn, const std::optional<SyncKeyGateState>& state,
                        const std::optional<QString>& evaluationError);

class SyncKeyGatePageViewModel : public QObject {
  Q_OBJECT
 public:
  struct Actions {
    std::function<QCoro::Task<bool>()> openPairing;   // the pairing page as the new device
    std::function<QCoro::Task<bool>()> openRecovery;  // the recovery code import page
    std::function<void()> reevaluate;                 // invalidates the gate
    std::function<QCoro::Task<void>()> signOut;
    std::function<void(const QString&)> showMessage;
  };

  explicit SyncKeyGatePageViewModel(Actions actions, QObject* parent = nullptr);

  Q_INVOKABLE void pair();
  Q_INVOKABLE void recover();
  // The app bar's back arrow; the system back does nothing on the gate page.
  Q_INVOKABLE void signOut();
  // The error page's Retry.
  Q_INVOKABLE void retry();

  QCoro::Task<void> pairTask();
  QCoro::Task<void> recoverTask();

 private:
  Actions actions_;
};

}  // namespace cindral::sync
