/*
 * Converts between a widget's kind, id and weight grouping and the bar-separated text that names
 * its target group. Building a spec from widget props is lenient and falls back to a default
 * grouping, while parsing text is strict and gives none for any part it can't accept. Both return
 * none for kinds outside the three constants.
 */
#include "features/dashboard/domain/widget_target_group.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "core/domain/text_rules.h"

namespace cindral::dashboard {

namespace {

constexpr std::string_view kWeight = "holdings_weight";
constexpr std::string_view kDetail = "holdings_detail";
constexpr std::string_view kPnl = "holdings_pnl";

std::string trim(std::string_view text) { return std::string(trimmedText(text)); }

// Empty parts are kept, so "a||b" gives three parts and empty text gives one empty part. Callers
// can therefore tell a blank field from a missing one by the count. The views point into the given
// text and must not outlive it.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
}

}  // namespace

std::string WidgetTargetGroupSpec::encode() const {
  const std::string id = trim(uniqueId);
  if (kind == kWeight) {
    // Without a grouping the middle part is left empty, but both bars are still written.
    const std::string_view key = grouping ? storageKey(*grouping) : std::string_view();
    // Appended in place: GCC 12 warns falsely on chained + of temporaries.
    std::string out(kWeight);
    out.append("|").append(key).append("|").append(id);
    return out;
  }
  return kind + "|" + id;
}

std::optional<WidgetTargetGroupSpec> widgetTargetGroupSpecFor(const nlohmann::ordered_json& props,
                                                              std::string_view kind, std::string_view uniqueId) {
  if (kind == kWeight) {
    std::optional<HoldingsWeightGrouping> grouping;
    if (props.is_object()) {
      const auto it = props.find("grouping");
      if (it != props.end() && it->is_string()) grouping = tryParseHoldingsWeightGrouping(it->get_ref<const std::string&>());
    }
    // The id is stored as given and may be empty; encode() trims it when writing.
    return WidgetTargetGroupSpec{std::string(kind), std::string(uniqueId), grouping.value_or(HoldingsWeightGrouping::asset)};
  }
  if (kind == kDetail || kind == kPnl) return WidgetTargetGroupSpec{std::string(kind), std::string(uniqueId), std::nullopt};
  return std::nullopt;
}

std::optional<WidgetTargetGroupSpec> parseWidgetTargetGroupId(std::string_view text) {
  const std::string_view whole = trimmedText(text);
  if (whole.empty()) return std::nullopt;
  const auto parts = split(whole);
  if (parts.size() < 2) return std::nullopt;
  const std::string kind = trim(parts[0]);
  if (kind == kWeight) {
    // The exact count also refuses an id that contains a bar: "holdings_weight|asset|a|b" splits
    // into four parts.
    if (parts.size() != 3) return std::nullopt;
    const auto grouping = tryParseHoldingsWeightGrouping(parts[1]);
    std::string id = trim(parts[2]);
    if (!grouping || id.empty()) return std::nullopt;
    return WidgetTargetGroupSpec{kind, std::move(id), grouping};
  }
  if (kind == kDetail || kind == kPnl) {
    if (parts.size() != 2) return std::nullopt;
    std::string id = trim(parts[1]);
    if (id.empty()) return std::nullopt;
    return WidgetTargetGroupSpec{kind, std::move(id), std::nullopt};
  }
  return std::nullopt;
}

}  // namespace cindral::dashboard
