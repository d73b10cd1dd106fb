/*
 * Tests that a FeatureGate shows itself and takes its child's size only while the exposure policy
 * allows its feature key. The fixture builds a ProviderContainer over an in-memory preferences
 * store and hands it to the gate class through a static pointer, so gates find their policy
 * without being given one. Tests change the policy through the notifier of
 * featureExposureProvider, wait for the write and then read the gate's state, once with the gate
 * created from QML.
 */
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "core/exposure/feature_exposure_controller.h"
#include "core/exposure/feature_gate.h"
#include "core/logging/wait_task.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"

namespace cindral {
namespace {

using testing::waitTask;

class FeatureGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prefs = waitTask(PreferencesService::create(AppLogger::named(QStringLiteral("Cindral.偏好设置")),
                                                     std::make_shared<InMemoryPreferencesStore>()));
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{preferencesServiceProvider.overrideWithValue(prefs)});
    FeatureGate::setProviderScope(scope.get());
  }
  // Runs before the fixture's members are destroyed, so the static pointer is cleared while the
  // container still exists.
  void TearDown() override { FeatureGate::setProviderScope(nullptr); }

  std::unique_ptr<ProviderContainer> scope;
};

TEST_F(FeatureGateTest, OpensAndClosesWithTheAccessPolicy) {
  FeatureGate gate;
  gate.setFeatureKey(QStringLiteral("experimental.dataExport"));
  QQuickItem child(&gate);
  child.setSize(QSizeF(40, 30));
  EXPECT_FALSE(gate.allowed());
  EXPECT_FALSE(gate.isVisible());
  // The child is already 40 by 30, so the 0 comes from the closed gate.
  EXPECT_EQ(gate.implicitWidth(), 0);

  auto controller = scope->notifier(featureExposureProvider);
  waitTask(controller->setCategory(FeatureCategory::experimental, true));
  EXPECT_TRUE(gate.allowed());
  EXPECT_EQ(gate.implicitWidth(), 40);
  EXPECT_EQ(gate.implicitHeight(), 30);

  // The category stays on here; a flag of false for the single feature outweighs it.
  waitTask(controller->setFeatureFlag(QStringLiteral("experimental.dataExport"), false));
  EXPECT_FALSE(gate.allowed());
  EXPECT_EQ(gate.implicitHeight(), 0);

  // Changing the key evaluates the policy again: this feature has no flag of its own, so the open
  // category decides.
  gate.setFeatureKey(QStringLiteral("experimental.mailRotateAddress"));
  EXPECT_TRUE(gate.allowed());
}

TEST_F(FeatureGateTest, WithoutAScopeTheGateStaysClosed) {
  FeatureGate::setProviderScope(nullptr);
  FeatureGate gate;
  gate.setFeatureKey(QStringLiteral("experimental.dataExport"));
  EXPECT_FALSE(gate.allowed());
}

TEST_F(FeatureGateTest, UsableFromQml) {
  registerFeatureGateQmlType();
  waitTask(scope->notifier(featureExposureProvider)->setCategory(FeatureCategory::experimental, true));
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQuick
    import Cindral.Core 1.0
    FeatureGate { featureKey: "experimental.taxonomyManagement"; Item { width: 12; height: 7 } }
  )", QUrl());
  std::unique_ptr<QObject> object(component.create());
  ASSERT_TRUE(object) << component.errorString().toStdString();
  auto* gate = qobject_cast<FeatureGate*>(object.get());
  ASSERT_TRUE(gate);
  EXPECT_TRUE(gate->allowed());
  EXPECT_EQ(gate->implicitWidth(), 12);
}

}  // namespace
}  // namespace cindral
