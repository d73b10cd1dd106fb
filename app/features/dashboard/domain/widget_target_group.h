#pragma once
// Target groups: the logical ids that several holdings widgets share so that
// they show and edit one set of targets. "holdings_weight|<grouping>|<id>"
// or "<kind>|<id>" for the detail and profit-and-loss kinds.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "features/dashboard/domain/holdings_weight_grouping.h"

namespace cindral::dashboard {

struct WidgetTargetGroupSpec {
  std::string kind;
  std::string uniqueId;
  std::optional<HoldingsWeightGrouping> grouping;  // holdings_weight only

  std::string encode() const;
  friend bool operator==(const WidgetTargetGroupSpec&, const WidgetTargetGroupSpec&) = default;
};

// The group a widget of this kind and props belongs to; none for kinds that
// have no targets. A weight widget without a known grouping counts as asset.
std::optional<WidgetTargetGroupSpec> widgetTargetGroupSpecFor(const nlohmann::ordered_json& props,
                                                              std::string_view kind, std::string_view uniqueId = {});
std::optional<WidgetTargetGroupSpec> parseWidgetTargetGroupId(std::string_view text);

}  // namespace cindral::dashboard
