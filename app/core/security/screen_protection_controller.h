#pragma once
// The user's choice of screen-capture protection ("screenshot_protection"),
// applied at start-up and whenever the settings page changes it. The choice
// is saved whether or not the platform can honour it.

#include <memory>

#include <qcoro/qcorotask.h>

#include "core/providers/providers.h"

namespace cindral {

class PreferencesService;
class ScreenGuard;

class ScreenProtectionController : public Notifier<bool> {
 public:
  // Called once after the first frame.
  QCoro::Task<void> initialize();
  QCoro::Task<void> setEnabled(bool enabled);

 protected:
  bool build() override;

 private:
  std::shared_ptr<PreferencesService> preferences_;
  std::shared_ptr<ScreenGuard> guard_;
};

}  // namespace cindral
