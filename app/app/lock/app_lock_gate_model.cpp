/*
 * Turns two inputs, the controller's lock state and the application's lifecycle, into what the
 * gate lays over the content. Lock changes arrive through the subscription in follow(), which
 * makes or retires the lock screen. Lifecycle changes pass through handleLifecycle(), which tells
 * the controller and sets the obscured flag. Both end in changed(), on which every property is
 * read again.
 */
#include "app/lock/app_lock_gate_model.h"

#include <QTimer>

#include "core/lock/app_lock_controller.h"
#include "app/lock/lock_screen_model.h"
#include "core/security/security_providers.h"

namespace cindral {

AppLifecycleState lifecycleStateOf(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive: return AppLifecycleState::resumed;
    case Qt::ApplicationInactive: return AppLifecycleState::inactive;
    case Qt::ApplicationHidden: return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended: return AppLifecycleState::paused;
  }
  return AppLifecycleState::inactive;
}

AppLockGateModel::AppLockGateModel(ProviderContainer& container, QObject* parent, bool followApplication)
    : QObject(parent), container_(container) {
  subscription_ = container.listen(
      appLockControllerProvider, [this](const AppLockState& state) { follow(state.locked); },
      {.fireImmediately = true});
  if (followApplication && qGuiApp) {
    // Only the state is recorded here; obscured_ stays false, so no cover shows until the first
    // state change, even if the application starts inactive.
    lifecycle_ = lifecycleStateOf(QGuiApplication::applicationState());
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { handleLifecycle(lifecycleStateOf(state)); });
  }
}

AppLockGateModel::~AppLockGateModel() = default;

QObject* AppLockGateModel::lockScreen() const { return lockScreen_.data(); }

void AppLockGateModel::follow(bool locked) {
  // Other changes of the controller's state, such as busy, arrive here too; without this check
  // each would replace the lock screen and lose its error text.
  if (locked == locked_) return;
  const bool wasLocked = locked_;
  locked_ = locked;
  if (locked) {
    lockScreen_ = new LockScreenModel(container_, this);
  } else if (lockScreen_) {
    // Deletion is deferred so that changed() lets the view drop the pointer, by then null, before
    // the object goes.
    lockScreen_->deleteLater();
    lockScreen_.clear();
  }
  emit changed();
  if (wasLocked && !locked) {
    // So the cover does not come back after an unlock.
    QTimer::singleShot(0, this, [this] {
      if (!obscured_) return;
      obscured_ = false;
      emit changed();
    });
  }
}

void AppLockGateModel::handleLifecycle(AppLifecycleState state) {
  lifecycle_ = state;
  auto controller = container_.notifier(appLockControllerProvider);
  if (state == AppLifecycleState::resumed) {
    controller->handleAppResumed();
    obscured_ = false;
  } else {
    controller->handleAppBackgrounded();
    obscured_ = true;
  }
  emit changed();
}

void AppLockGateModel::start() {
  if (started_) return;
  started_ = true;
  // Fire and forget: neither fails (platform errors are swallowed below).
  container_.notifier(appLockControllerProvider)->initialize();
  container_.notifier(screenProtectionControllerProvider)->initialize();
}

}  // namespace cindral
