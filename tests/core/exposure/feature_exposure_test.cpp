/*
 * Checks which feature categories and experimental features a user can see, and how that state is
 * kept. The state is a plain value that reads and writes JSON, and its rules are tested first
 * without any storage. The controller tests then run each operation through the provider
 * container, which publishes the new state to listeners and writes it to the preferences store.
 * Several tests prepare the store and call SetUp again, because the state is loaded when the
 * provider is first read.
 */
#include <gtest/gtest.h>

#include "core/exposure/feature_exposure_controller.h"
#include "core/logging/log_capture.h"
#include "core/logging/qt_test_printers.h"
#include "core/logging/wait_task.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"

namespace cindral {
namespace {

using testing::LogCapture;
using testing::waitTask;

// The state's flag map uses QString keys, so the UTF-16 constants are converted once for all
// tests.
const QString kExport = QString::fromUtf16(experimental_features::dataExport);
const QString kMail = QString::fromUtf16(experimental_features::mailRotateAddress);

TEST(FeatureExposureState, DefaultState) {
  const FeatureExposureState state;
  EXPECT_TRUE(state.isCategoryVisible(FeatureCategory::core));
  EXPECT_FALSE(state.isCategoryVisible(FeatureCategory::developerTools));
  EXPECT_FALSE(state.isCategoryVisible(FeatureCategory::experimental));
  EXPECT_FALSE(state.developerUnlocked);
  // No feature has a flag by default, and a missing flag counts as on. They stay hidden because
  // their category is hidden.
  for (const ExperimentalFeature& feature : kExperimentalFeatures) {
    EXPECT_FALSE(AccessPolicy(state).canSeeFeature(QString::fromUtf16(feature.key)));
  }
  EXPECT_EQ(state.toJsonString(),
            QStringLiteral(R"({"version":1,"developerUnlocked":false,"categoryOverrides":{},"featureFlags":{}})"));
}

TEST(FeatureExposureState, JsonKeepsMemberOrderAndRoundTrips) {
  FeatureExposureState state;
  state.developerUnlocked = true;
  // Both maps are filled in the reverse of the expected order, which shows that the JSON order
  // doesn't depend on insertion.
  state.categoryOverrides = {{FeatureCategory::experimental, true}, {FeatureCategory::developerTools, false}};
  state.featureFlags = {{kMail, false}, {kExport, true}};
  const QString json = state.toJsonString();
  EXPECT_EQ(json, QStringLiteral(R"({"version":1,"developerUnlocked":true,)"
                                 R"("categoryOverrides":{"developerTools":false,"experimental":true},)"
                                 R"("featureFlags":{"experimental.dataExport":true,"experimental.mailRotateAddress":false}})"));
  EXPECT_EQ(FeatureExposureState::fromJsonString(json), state);
}

TEST(FeatureExposureState, ReadingStoredText) {
  // unreadable tells whether parse must report a problem, which is separate from the state it
  // returns: unreadable text still gives a usable default state.
  struct Case {
    const char* text;
    bool unreadable;
    FeatureExposureState expected;
  };
  // Blank text counts as nothing stored, not as a problem. In a valid object, bad entries are
  // dropped one by one without a report: "yes" is no boolean, "bogus" is no category, and 1 does
  // not unlock the developer tools. A version of 99 is not refused.
  const Case cases[] = {
      {"", false, {}},
      {"   ", false, {}},
      {"not json", true, {}},
      {"[1,2]", true, {}},
      {"\"text\"", true, {}},
      {R"({"categoryOverrides":{"experimental":"yes","bogus":true,"developerTools":true}})", false,
       {false, {{FeatureCategory::developerTools, true}}, {}}},
      {R"({"featureFlags":{"experimental.dataExport":false,"x":1},"developerUnlocked":1})", false,
       {false, {}, {{kExport, false}}}},
      {R"({"developerUnlocked":true,"categoryOverrides":[],"version":99})", false, {true, {}, {}}},
  };
  for (const Case& c : cases) {
    const auto parsed = FeatureExposureState::parse(QString::fromUtf8(c.text));
    EXPECT_EQ(parsed.state, c.expected) << c.text;
    EXPECT_EQ(parsed.problem.has_value(), c.unreadable) << c.text;
  }
  EXPECT_EQ(FeatureExposureState::fromJsonString(std::nullopt), FeatureExposureState{});
}

TEST(FeatureExposureState, ExperimentalFlagsNeedTheCategory) {
  FeatureExposureState state;
  state.featureFlags = {{kExport, true}};
  // The flag is on, but the category is still hidden, and the category wins.
  EXPECT_FALSE(state.isExperimentalFeatureEnabled(kExport));
  state.categoryOverrides[FeatureCategory::experimental] = true;
  EXPECT_TRUE(state.isExperimentalFeatureEnabled(kExport));
  EXPECT_TRUE(state.isExperimentalFeatureEnabled(kMail));  // no flag: on
  state.featureFlags[kMail] = false;
  EXPECT_FALSE(state.isExperimentalFeatureEnabled(kMail));
  // An override that hides core can be present in the map, but it has no effect when visibility is
  // asked for.
  state.categoryOverrides[FeatureCategory::core] = false;
  EXPECT_TRUE(state.isCategoryVisible(FeatureCategory::core));
}

class FeatureExposureControllerTest : public ::testing::Test {
 protected:
  // Also called by tests to imitate a restart: it builds a new preferences service and container
  // over the same store, so earlier state survives only if it was stored.
  void SetUp() override {
    prefs = waitTask(PreferencesService::create(AppLogger::named(QStringLiteral("Cindral.偏好设置")), store));
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{preferencesServiceProvider.overrideWithValue(prefs)});
  }
  std::shared_ptr<FeatureExposureController> controller() { return scope->notifier(featureExposureProvider); }
  FeatureExposureState state() { return scope->read(featureExposureProvider); }
  // Reads the store directly and not through the service, so it shows what was really written. The
  // result is empty when nothing has been stored.
  std::optional<FeatureExposureState> stored() {
    auto text = store->getString(QStringLiteral("feature_exposure"));
    if (!text) return std::nullopt;
    return FeatureExposureState::fromJsonString(*text);
  }

  std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
  std::shared_ptr<PreferencesService> prefs;
  std::unique_ptr<ProviderContainer> scope;
};

TEST_F(FeatureExposureControllerTest, OperationsPublishAndStore) {
  // Seven entries are expected: one from fireImmediately and one for each of the six operations.
  // Only the fifth is true, after the experimental category is opened and before dataExport is
  // switched off again. Operations that leave the answer at false still add an entry.
  std::vector<bool> canExport;
  auto sub = scope->listen(accessPolicyProvider, [&](const AccessPolicy& p) { canExport.push_back(p.canSeeFeature(kExport)); },
                           {.fireImmediately = true});

  waitTask(controller()->unlockDeveloper());
  EXPECT_TRUE(state().developerUnlocked);
  EXPECT_TRUE(state().isCategoryVisible(FeatureCategory::developerTools));
  waitTask(controller()->lockDeveloper());
  EXPECT_FALSE(state().developerUnlocked);
  // Locking takes back the developer flag but not the category that unlocking made visible.
  EXPECT_TRUE(state().isCategoryVisible(FeatureCategory::developerTools));

  waitTask(controller()->setFeatureFlag(kExport, false));
  waitTask(controller()->setCategory(FeatureCategory::experimental, true));  // clears the flags
  EXPECT_TRUE(state().featureFlags.empty());
  // The flag set to false before the category was opened is gone, so the feature is visible by the
  // rule for missing flags.
  EXPECT_TRUE(scope->read(accessPolicyProvider).canSeeFeature(kExport));
  waitTask(controller()->setFeatureFlag(kExport, false));
  EXPECT_FALSE(scope->read(accessPolicyProvider).canSeeFeature(kExport));
  EXPECT_TRUE(scope->read(accessPolicyProvider).canSeeFeature(kMail));
  EXPECT_EQ(stored(), state());

  // Resetting clears the feature flags together with the category overrides.
  waitTask(controller()->resetCategories());
  EXPECT_EQ(state(), (FeatureExposureState{false, {}, {}}));
  EXPECT_EQ(stored(), state());
  // Every change of the state reaches the listener.
  EXPECT_EQ(canExport, (std::vector<bool>{false, false, false, false, true, false, false}));
}

TEST_F(FeatureExposureControllerTest, CoreCannotBeChanged) {
  // Taken as a baseline instead of assuming zero, so the check doesn't depend on what the setup
  // wrote.
  const int writes = store->writeCount();
  waitTask(controller()->setCategory(FeatureCategory::core, false));
  EXPECT_EQ(store->writeCount(), writes);
  EXPECT_EQ(state(), FeatureExposureState{});
}

TEST_F(FeatureExposureControllerTest, StartsFromTheStoredPreference) {
  store->seed(QStringLiteral("feature_exposure"),
              QStringLiteral(R"({"version":1,"developerUnlocked":true,"categoryOverrides":{"experimental":true},"featureFlags":{}})"));
  // Must follow the seed, so that the new service and container start from the seeded text.
  SetUp();
  EXPECT_TRUE(state().developerUnlocked);
  EXPECT_TRUE(scope->read(accessPolicyProvider).canSeeFeature(kExport));
}

TEST_F(FeatureExposureControllerTest, CorruptPreferenceReadsAsDefaultAndIsLogged) {
  store->seed(QStringLiteral("feature_exposure"), QStringLiteral("{broken"));
  SetUp();
  // The capture starts after SetUp and before the first state() call, because that call loads the
  // preference and logs the warning.
  LogCapture capture;
  EXPECT_EQ(state(), FeatureExposureState{});
  ASSERT_EQ(capture.messagesAt(LogLevel::warning).size(), 1);
  EXPECT_TRUE(capture.messagesAt(LogLevel::warning).front().startsWith(QStringLiteral("功能可见性设置无法解析")));
}

TEST_F(FeatureExposureControllerTest, FailedWriteKeepsThePublishedState) {
  store->setFailWrites(true);
  // The new state is published before the write is attempted. The error still reaches the caller,
  // but the unlocked state isn't rolled back, so memory and store differ until a later write
  // succeeds.
  EXPECT_THROW(waitTask(controller()->unlockDeveloper()), PreferencesStoreError);
  EXPECT_TRUE(state().developerUnlocked);
}

}  // namespace
}  // namespace cindral
