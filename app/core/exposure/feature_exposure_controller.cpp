/*
 * Loads the feature visibility from the preferences and changes it by copy: each setter takes the
 * current state, builds a new one with copyWith and passes it to publish.
 */
#include "core/exposure/feature_exposure_controller.h"

#include "core/logging/logging_providers.h"
#include "core/preferences/preferences_providers.h"

namespace cindral {

FeatureExposureState FeatureExposureController::build() {
  // watch ties this state to the preferences provider, so a new service there leads to a new
  // build; the logger is only read.
  const auto& prefs = ref().watch(preferencesServiceProvider);
  FeatureExposureState::Parsed parsed = FeatureExposureState::parse(prefs->featureExposureJson());
  if (parsed.problem) {
    ref().read(taggedLoggerProvider(QStringLiteral("功能可见性")))
        .warning(QStringLiteral("功能可见性设置无法解析，已使用默认设置 | 原因=") + *parsed.problem);
  }
  return parsed.state;
}

QCoro::Task<void> FeatureExposureController::publish(FeatureExposureState next) {
  setState(next);
  auto prefs = ref().read(preferencesServiceProvider);
  co_await prefs->setFeatureExposureJson(next.toJsonString());
}

QCoro::Task<void> FeatureExposureController::unlockDeveloper() {
  // The override is set along with the unlocked flag, because developerTools is hidden by default.
  auto overrides = state().categoryOverrides;
  overrides[FeatureCategory::developerTools] = true;
  co_await publish(state().copyWith(true, std::move(overrides)));
}

QCoro::Task<void> FeatureExposureController::lockDeveloper() { co_await publish(state().copyWith(false)); }

QCoro::Task<void> FeatureExposureController::setCategory(FeatureCategory category, bool visible) {
  if (category == FeatureCategory::core) co_return;
  auto overrides = state().categoryOverrides;
  overrides[category] = visible;
  std::optional<std::map<QString, bool>> flags;
  // An engaged but empty map makes copyWith clear the flags, while nullopt would keep them. With
  // dataExport flagged false, showing the category makes it visible again; hiding leaves the flags
  // alone.
  if (category == FeatureCategory::experimental && visible) flags.emplace();
  co_await publish(state().copyWith(std::nullopt, std::move(overrides), std::move(flags)));
}

QCoro::Task<void> FeatureExposureController::resetCategories() {
  // Empty maps replace both old ones; nullopt leaves developerUnlocked as it is.
  co_await publish(state().copyWith(std::nullopt, std::map<FeatureCategory, bool>{}, std::map<QString, bool>{}));
}

QCoro::Task<void> FeatureExposureController::setFeatureFlag(QString key, bool enabled) {
  auto flags = state().featureFlags;
  flags[key] = enabled;
  co_await publish(state().copyWith(std::nullopt, std::nullopt, std::move(flags)));
}

}  // namespace cindral
