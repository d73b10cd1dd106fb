#pragma once
// Owns the stored feature visibility and publishes it; every change is
// published first, then written to the "feature_exposure" preference.

#include <qcoro/qcorotask.h>

#include "core/exposure/feature_exposure_state.h"
#include "core/providers/providers.h"

namespace cindral {

class FeatureExposureController : public Notifier<FeatureExposureState> {
 public:
  QCoro::Task<void> unlockDeveloper();
  QCoro::Task<void> lockDeveloper();
  // Nothing for core; showing experimental clears the per-feature flags.
  QCoro::Task<void> setCategory(FeatureCategory category, bool visible);
  QCoro::Task<void> resetCategories();
  QCoro::Task<void> setFeatureFlag(QString key, bool enabled);

 protected:
  FeatureExposureState build() override;

 private:
  QCoro::Task<void> publish(FeatureExposureState next);
};

inline const NotifierProvider<FeatureExposureController> featureExposureProvider{"featureExposureProvider"};

// The one question screens ask: may this feature be seen?
class AccessPolicy {
 public:
  explicit AccessPolicy(FeatureExposureState state = {}) : state_(std::move(state)) {}
  bool canSeeFeature(const QString& key) const { return state_.isExperimentalFeatureEnabled(key); }
  const FeatureExposureState& state() const { return state_; }
  friend bool operator==(const AccessPolicy&, const AccessPolicy&) = default;

 private:
  FeatureExposureState state_;
};

inline const Provider<AccessPolicy> accessPolicyProvider{
    "accessPolicyProvider", [](Ref ref) { return AccessPolicy(ref.watch(featureExposureProvider)); }};

}  // namespace cindral
