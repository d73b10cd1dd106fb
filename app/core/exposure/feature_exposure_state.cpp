/*
 * Holds the rules for what is visible and the JSON form in which that choice is stored. parse
 * builds a state from stored text, copyWith derives changed states from it, and toJsonString
 * writes them back. The category names link the two directions, since the same function supplies
 * the keys for writing and for matching on reading. Visibility is answered in two steps: the
 * experimental category first, then the flag of the single feature.
 */
#include "core/exposure/feature_exposure_state.h"

#include <nlohmann/json.hpp>

namespace cindral {

namespace {
using Json = nlohmann::ordered_json;
}

// The array size is fixed in the header too. A row too many does not compile, but a row too few
// leaves a last entry with null key and group, so change both sizes with the rows.
const std::array<ExperimentalFeature, 13> kExperimentalFeatures{{
    {experimental_features::dataExport, "data"},
    {experimental_features::platformManagement, "data"},
    {experimental_features::assetClassification, "data"},
    {experimental_features::assetDetailAdvanced, "data"},
    {experimental_features::taxonomyManagement, "data"},
    {experimental_features::accountAdvancedFields, "data"},
    {experimental_features::dataOverviewExtraMetrics, "dashboard"},
    {experimental_features::activityAdvancedFields, "activity"},
    {experimental_features::activityExtraTypes, "activity"},
    {experimental_features::importAdvancedFields, "import"},
    {experimental_features::mailAdvancedFields, "mail"},
    {experimental_features::mailExtraTradeSides, "mail"},
    {experimental_features::mailRotateAddress, "mail"},
}};

// These names are also the keys inside "categoryOverrides". Renaming one makes parse skip the
// overrides already stored under the old name.
QString featureCategoryName(FeatureCategory category) {
  switch (category) {
    case FeatureCategory::core: return QStringLiteral("core");
    case FeatureCategory::developerTools: return QStringLiteral("developerTools");
    case FeatureCategory::experimental: return QStringLiteral("experimental");
  }
  return QStringLiteral("core");
}

std::optional<FeatureCategory> featureCategoryFromName(const QString& name) {
  // The match is exact and case-sensitive, and a name outside the list gives nullopt.
  for (FeatureCategory category : kFeatureCategories) {
    if (featureCategoryName(category) == name) return category;
  }
  return std::nullopt;
}

bool featureCategoryDefaultVisible(FeatureCategory category) { return category == FeatureCategory::core; }

bool FeatureExposureState::isCategoryVisible(FeatureCategory category) const {
  // Tested before the overrides because parse accepts "core" as a name: a stored "core": false
  // lands in the map but has no effect.
  if (category == FeatureCategory::core) return true;
  if (auto it = categoryOverrides.find(category); it != categoryOverrides.end()) return it->second;
  return featureCategoryDefaultVisible(category);
}

bool FeatureExposureState::isExperimentalFeatureEnabled(const QString& key) const {
  // The category outranks the flag, so a feature flagged true still reads false while experimental
  // is hidden.
  if (!isCategoryVisible(FeatureCategory::experimental)) return false;
  if (auto it = featureFlags.find(key); it != featureFlags.end()) return it->second;
  return true;
}

FeatureExposureState FeatureExposureState::copyWith(std::optional<bool> unlocked,
                                                    std::optional<std::map<FeatureCategory, bool>> overrides,
                                                    std::optional<std::map<QString, bool>> flags) const {
  // An absent argument keeps the old member; a present one replaces the whole map without merging.
  // Callers that change one entry must therefore start from a copy of the current map.
  FeatureExposureState next = *this;
  if (unlocked) next.developerUnlocked = *unlocked;
  if (overrides) next.categoryOverrides = std::move(*overrides);
  if (flags) next.featureFlags = std::move(*flags);
  return next;
}

QString FeatureExposureState::toJsonString() const {
  // Starts as an explicit object, since a default Json value is null and would be written as null
  // when there are no overrides. Walking kFeatureCategories in an ordered_json also keeps the key
  // order fixed.
  Json overrides = Json::object();
  for (FeatureCategory category : kFeatureCategories) {
    if (auto it = categoryOverrides.find(category); it != categoryOverrides.end()) {
      overrides[featureCategoryName(category).toStdString()] = it->second;
    }
  }
  Json flags = Json::object();
  for (const auto& [key, on] : featureFlags) flags[key.toStdString()] = on;
  Json document = Json::object();
  document["version"] = 1;
  document["developerUnlocked"] = developerUnlocked;
  document["categoryOverrides"] = std::move(overrides);
  document["featureFlags"] = std::move(flags);
  return QString::fromStdString(document.dump());
}

FeatureExposureState::Parsed FeatureExposureState::parse(const std::optional<QString>& text) {
  // Nothing stored is a normal case, so no problem is reported and the controller logs no warning.
  if (!text || text->trimmed().isEmpty()) return {};
  const Json document = Json::parse(text->toStdString(), nullptr, /*allow_exceptions=*/false);
  // With exceptions turned off, malformed text comes back as a discarded value, which must be
  // ruled out before use. Text such as "1" is valid JSON and fails the object test instead.
  if (document.is_discarded()) return {{}, QStringLiteral("不是有效的 JSON")};
  if (!document.is_object()) return {{}, QStringLiteral("不是 JSON 对象")};

  FeatureExposureState state;
  if (auto it = document.find("categoryOverrides"); it != document.end() && it->is_object()) {
    for (const auto& [name, value] : it->items()) {
      const auto category = featureCategoryFromName(QString::fromStdString(name));
      if (category && value.is_boolean()) state.categoryOverrides[*category] = value.get<bool>();
    }
  }
  if (auto it = document.find("featureFlags"); it != document.end() && it->is_object()) {
    for (const auto& [key, value] : it->items()) {
      if (value.is_boolean()) state.featureFlags[QString::fromStdString(key)] = value.get<bool>();
    }
  }
  if (auto it = document.find("developerUnlocked"); it != document.end() && it->is_boolean()) {
    state.developerUnlocked = it->get<bool>();
  }
  return {state, std::nullopt};
}

FeatureExposureState FeatureExposureState::fromJsonString(const std::optional<QString>& text) {
  return parse(text).state;
}

}  // namespace cindral
