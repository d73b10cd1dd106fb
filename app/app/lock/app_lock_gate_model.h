#pragma once
// The C++ side of AppLockGate.qml, the component that wraps every routed
// page. It follows AppLockController, forwards the application's lifecycle
// to it and says what to lay over the content:
//   - lockScreen: a LockScreenModel while the app is locked (a fresh one
//     each time, so the use-PIN choice and the error text start anew);
//   - cover: the plain cover while the application is not in the
//     foreground, whether or not the lock is on;
//   - contentBlocked: either of them; the gate then disables the content
//     (no keyboard focus, no input) and hides it from accessibility tools,
//     while the content itself stays alive.
//
// Use (the shell owns one per window and passes it in):
//   auto* gateModel = new AppLockGateModel(scope, rootItem);   // C++
//   AppLockGate { model: gateModel; RoutedPages { ... } }      // QML
// import "qrc:/cindral/app/lock" for AppLockGate. The gate calls start()
// once after its first frame (biometric availability and the saved
// screen-capture protection).

#include <QGuiApplication>
#include <QObject>
#include <QPointer>

#include "core/providers/providers.h"

namespace cindral {

class LockScreenModel;

// The application's lifecycle states; Qt's application states map onto
// them (active: resumed, inactive: inactive, hidden: hidden, suspended:
// paused).
enum class AppLifecycleState { detached, resumed, inactive, hidden, paused };
AppLifecycleState lifecycleStateOf(Qt::ApplicationState state);

class AppLockGateModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool locked READ locked NOTIFY changed)
  Q_PROPERTY(bool cover READ cover NOTIFY changed)
  Q_PROPERTY(bool contentBlocked READ contentBlocked NOTIFY changed)
  Q_PROPERTY(QObject* lockScreen READ lockScreen NOTIFY changed)

 public:
  // Follows the application's state when followApplication is true (tests
  // feed states through handleLifecycle instead).
  explicit AppLockGateModel(ProviderContainer& container, QObject* parent = nullptr, bool followApplication = true);
  ~AppLockGateModel() override;

  bool locked() const { return locked_; }
  bool obscured() const { return obscured_; }
  bool cover() const { return obscured_ && lifecycle_ != AppLifecycleState::resumed; }
  bool contentBlocked() const { return locked_ || cover(); }
  QObject* lockScreen() const;

  void handleLifecycle(AppLifecycleState state);

  Q_INVOKABLE void start();

 signals:
  void changed();

 private:
  void follow(bool locked);

  ProviderContainer& container_;
  ProviderSubscription subscription_;
  AppLifecycleState lifecycle_ = AppLifecycleState::resumed;
  bool obscured_ = false;
  bool locked_ = false;
  bool started_ = false;
  QPointer<LockScreenModel> lockScreen_;
};

}  // namespace cindral
