/*
 * Keeps each gate's visibility and size in step with the access policy: a policy or key change
 * runs refresh, and a change in the children's bounds runs updateImplicitSize.
 */
#include "core/exposure/feature_gate.h"

#include <QtQml/qqml.h>

#include "core/exposure/feature_exposure_controller.h"

namespace cindral {

namespace {
ProviderContainer* gateScope = nullptr;
}

void FeatureGate::setProviderScope(ProviderContainer* scope) { gateScope = scope; }

FeatureGate::FeatureGate(QQuickItem* parent) : QQuickItem(parent) {
  connect(this, &QQuickItem::childrenRectChanged, this, &FeatureGate::updateImplicitSize);
  // The scope is looked at only once here, so a gate created without one never gets a subscription
  // and stays closed.
  if (gateScope) {
    subscription_ = std::make_unique<ProviderSubscription>(
        gateScope->listen(accessPolicyProvider, [this](const AccessPolicy&) { refresh(); }));
  }
  refresh();
}

// Defined here because the header only forward-declares ProviderSubscription, and unique_ptr needs
// the full type to delete it.
FeatureGate::~FeatureGate() = default;

void FeatureGate::setFeatureKey(const QString& key) {
  if (key == featureKey_) return;
  featureKey_ = key;
  emit featureKeyChanged();
  refresh();
}

void FeatureGate::refresh() {
  bool next = false;
  if (gateScope && subscription_ && !featureKey_.isEmpty()) {
    try {
      next = gateScope->read(accessPolicyProvider).canSeeFeature(featureKey_);
    } catch (...) {
      next = false;  // no preferences yet: closed
    }
  }
  setVisible(next);
  if (next != allowed_) {
    // Set before the size is computed, which depends on it; the signal comes last, so handlers see
    // the final size.
    allowed_ = next;
    updateImplicitSize();
    emit allowedChanged();
  } else {
    updateImplicitSize();
  }
}

void FeatureGate::updateImplicitSize() {
  if (!allowed_) {
    setImplicitSize(0, 0);
    return;
  }
  const QRectF children = childrenRect();
  // A child at x 10 with width 100 gives 110, so its offset is included.
  setImplicitSize(children.x() + children.width(), children.y() + children.height());
}

void registerFeatureGateQmlType() { qmlRegisterType<FeatureGate>("Cindral.Core", 1, 0, "FeatureGate"); }

}  // namespace cindral
