#pragma once
// Which parts of the application the user has chosen to see: developer
// tools and experimental features, stored as JSON in "feature_exposure".

#include <QString>

#include <array>
#include <map>
#include <optional>

namespace cindral {

enum class FeatureCategory { core, developerTools, experimental };

inline constexpr std::array<FeatureCategory, 3> kFeatureCategories{
    FeatureCategory::core, FeatureCategory::developerTools, FeatureCategory::experimental};

QString featureCategoryName(FeatureCategory category);
std::optional<FeatureCategory> featureCategoryFromName(const QString& name);
// Visibility without an override: only core.
bool featureCategoryDefaultVisible(FeatureCategory category);

// The experimental feature keys, in the order of the developer options page.
namespace experimental_features {
inline constexpr const char16_t* dataExport = u"experimental.dataExport";
inline constexpr const char16_t* platformManagement = u"experimental.platformManagement";
inline constexpr const char16_t* assetClassification = u"experimental.assetClassification";
inline constexpr const char16_t* assetDetailAdvanced = u"experimental.assetDetailAdvanced";
inline constexpr const char16_t* taxonomyManagement = u"experimental.taxonomyManagement";
inline constexpr const char16_t* accountAdvancedFields = u"experimental.accountAdvancedFields";
inline constexpr const char16_t* dataOverviewExtraMetrics = u"experimental.dataOverviewExtraMetrics";
inline constexpr const char16_t* activityAdvancedFields = u"experimental.activityAdvancedFields";
inline constexpr const char16_t* activityExtraTypes = u"experimental.activityExtraTypes";
inline constexpr const char16_t* importAdvancedFields = u"experimental.importAdvancedFields";
inline constexpr const char16_t* mailAdvancedFields = u"experimental.mailAdvancedFields";
inline constexpr const char16_t* mailExtraTradeSides = u"experimental.mailExtraTradeSides";
inline constexpr const char16_t* mailRotateAddress = u"experimental.mailRotateAddress";
}  // namespace experimental_features

struct ExperimentalFeature {
  const char16_t* key;
  const char* group;  // data, dashboard, activity, import, mail
};
extern const std::array<ExperimentalFeature, 13> kExperimentalFeatures;

struct FeatureExposureState {
  bool developerUnlocked = false;
  std::map<FeatureCategory, bool> categoryOverrides;
  std::map<QString, bool> featureFlags;

  bool isCategoryVisible(FeatureCategory category) const;
  // Off while experimental is hidden; otherwise the key's flag, on without one.
  bool isExperimentalFeatureEnabled(const QString& key) const;

  FeatureExposureState copyWith(std::optional<bool> developerUnlocked,
                                std::optional<std::map<FeatureCategory, bool>> categoryOverrides = std::nullopt,
                                std::optional<std::map<QString, bool>> featureFlags = std::nullopt) const;

  // {"version":1,"developerUnlocked":...,"categoryOverrides":{...},"featureFlags":{...}}
  QString toJsonString() const;

  struct Parsed;
  // The default state for nothing, blank text, text that is not JSON or JSON
  // that is not an object; members of the wrong form are skipped.
  static FeatureExposureState fromJsonString(const std::optional<QString>& text);
  // The same, telling why a non-blank text gave the default state.
  static Parsed parse(const std::optional<QString>& text);

  friend bool operator==(const FeatureExposureState&, const FeatureExposureState&) = default;
};

struct FeatureExposureState::Parsed {
  FeatureExposureState state;
  std::optional<QString> problem;  // set when a stored text was unreadable
};

}  // namespace cindral
