/*
 * Reads the props of the two holdings widgets into typed configs and writes them back. Reading
 * starts from a default config and replaces only what can be understood, so damaged or partial
 * props still give a usable widget. A shared template reads the fields both configs have, and each
 * fromProps adds its own. Writing puts out every field, including those at their default.
 */
#include "features/dashboard/domain/holdings_config.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "core/domain/text_rules.h"

namespace cindral::dashboard {

namespace {

using json = nlohmann::ordered_json;

// Both tables follow the declaration order of their enums, since the index is converted to and
// from the enumerator.
constexpr std::array<std::string_view, 2> kViewModes{"global", "detail"};
constexpr std::array<std::string_view, 2> kGroupings{"risk", "pnl"};

template <class E, std::size_t N>
std::optional<E> parseKey(std::string_view text, const std::array<std::string_view, N>& keys) noexcept {
  const std::string_view t = trimmedText(text);
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == t) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Only an explicit boolean false switches a flag off. An absent key, null, 0 or the text "false"
// all read as true.
bool flag(const json& props, const char* key) {
  const auto it = props.find(key);
  return !(it != props.end() && it->is_boolean() && !it->get<bool>());
}

// Values that are not text are dumped rather than refused, so 5 becomes "5" and the key parsers
// then reject it like any unknown word.
std::optional<std::string> text(const json& props, const char* key) {
  const auto it = props.find(key);
  if (it == props.end() || it->is_null()) return std::nullopt;
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Expects a freshly built config: where a value does not parse, the field keeps what it holds,
// which is the default. It is a template because the two configs share field names but no base
// type.
template <class C>
void readCommon(const json& props, C& c) {
  c.showTitle = flag(props, "showTitle");
  if (const auto g = text(props, "defaultGrouping")) {
    c.defaultGrouping = tryParseHoldingsWidgetGrouping(*g).value_or(c.defaultGrouping);
  }
  if (const auto it = props.find("riskThresholds"); it != props.end()) c.riskThresholds = HoldingRiskThresholds::fromJson(*it);
  c.displayCurrency = readDisplayCurrency(props);
  if (const auto v = text(props, "defaultViewMode")) c.defaultViewMode = tryParseHoldingsViewMode(*v).value_or(c.defaultViewMode);
}

// Writes none as null, which text() reads back as none, so the setting survives a round trip.
json currencyJson(const std::optional<std::string>& c) { return c ? json(*c) : json(); }

}  // namespace

std::string_view storageKey(HoldingsViewMode mode) noexcept { return kViewModes[static_cast<std::size_t>(mode)]; }
std::string_view storageKey(HoldingsWidgetGrouping grouping) noexcept {
  return kGroupings[static_cast<std::size_t>(grouping)];
}
std::optional<HoldingsViewMode> tryParseHoldingsViewMode(std::string_view t) noexcept {
  return parseKey<HoldingsViewMode>(t, kViewModes);
}
std::optional<HoldingsWidgetGrouping> tryParseHoldingsWidgetGrouping(std::string_view t) noexcept {
  return parseKey<HoldingsWidgetGrouping>(t, kGroupings);
}

std::optional<std::string> readDisplayCurrency(const json& props) {
  if (!props.is_object()) return std::nullopt;
  const auto raw = text(props, "displayCurrency");
  if (!raw) return std::nullopt;
  std::string t(trimmedText(*raw));
  // The unsigned char parameter matters, as toupper is undefined for negative char values. " eur "
  // ends up as "EUR"; the code is not checked against any list of currencies.
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  if (t.empty()) return std::nullopt;
  return t;
}

HoldingsDetailConfig HoldingsDetailConfig::fromProps(const json& props) {
  HoldingsDetailConfig c;
  if (!props.is_object()) return c;
  readCommon(props, c);
  c.showBuildTargetLine = flag(props, "showBuildTargetLine");
  return c;
}

json HoldingsDetailConfig::toProps() const {
  json p = json::object();
  p["showTitle"] = showTitle;
  p["defaultGrouping"] = std::string(storageKey(defaultGrouping));
  p["riskThresholds"] = riskThresholds.toJson();
  p["showBuildTargetLine"] = showBuildTargetLine;
  p["displayCurrency"] = currencyJson(displayCurrency);
  p["defaultViewMode"] = std::string(storageKey(defaultViewMode));
  return p;
}

HoldingsPnlConfig HoldingsPnlConfig::fromProps(const json& props) {
  HoldingsPnlConfig c;
  if (!props.is_object()) return c;
  readCommon(props, c);
  c.showTargetLines = flag(props, "showTargetLines");
  // Unknown kinds and build are dropped, and the set removes duplicates. If nothing is left, even
  // from an empty array, both default lines stay; hiding the lines is the job of showTargetLines.
  if (const auto it = props.find("targetLines"); it != props.end() && it->is_array()) {
    std::set<HoldingTargetKind> lines;
    for (const auto& e : *it) {
      const auto kind = tryParseHoldingTargetKind(e.is_string() ? e.get<std::string>() : e.dump());
      if (kind && *kind != HoldingTargetKind::build) lines.insert(*kind);
    }
    if (!lines.empty()) c.targetLines = std::move(lines);
  }
  return c;
}

// Keys come out in the order assigned here because the JSON type is the ordered one.
json HoldingsPnlConfig::toProps() const {
  json p = json::object();
  p["showTitle"] = showTitle;
  p["defaultGrouping"] = std::string(storageKey(defaultGrouping));
  p["riskThresholds"] = riskThresholds.toJson();
  p["showTargetLines"] = showTargetLines;
  json lines = json::array();
  for (HoldingTargetKind k : targetLines) lines.push_back(std::string(storageKey(k)));  // enum order
  p["targetLines"] = std::move(lines);
  p["displayCurrency"] = currencyJson(displayCurrency);
  p["defaultViewMode"] = std::string(storageKey(defaultViewMode));
  return p;
}

// Default props come from the member initialisers, so a changed default needs no second edit here.
json defaultHoldingsDetailProps() { return HoldingsDetailConfig().toProps(); }
json defaultHoldingsPnlProps() { return HoldingsPnlConfig().toProps(); }

}  // namespace cindral::dashboard
