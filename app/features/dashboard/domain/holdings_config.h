#pragma once
// Props of the holdings detail and holdings profit-and-loss widgets.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "features/dashboard/domain/holding_risk.h"
#include "features/dashboard/domain/holding_targets.h"

namespace cindral::dashboard {

enum class HoldingsViewMode { global, detail };
// The widgets' own toggle (by risk tier or by profit and loss), not the
// portfolio page's grouping.
enum class HoldingsWidgetGrouping { risk, pnl };

std::string_view storageKey(HoldingsViewMode mode) noexcept;
std::string_view storageKey(HoldingsWidgetGrouping grouping) noexcept;
std::optional<HoldingsViewMode> tryParseHoldingsViewMode(std::string_view text) noexcept;
std::optional<HoldingsWidgetGrouping> tryParseHoldingsWidgetGrouping(std::string_view text) noexcept;

struct HoldingsDetailConfig {
  bool showTitle = true;
  HoldingsWidgetGrouping defaultGrouping = HoldingsWidgetGrouping::risk;
  HoldingRiskThresholds riskThresholds;
  bool showBuildTargetLine = true;
  std::optional<std::string> displayCurrency;
  HoldingsViewMode defaultViewMode = HoldingsViewMode::detail;

  static HoldingsDetailConfig fromProps(const nlohmann::ordered_json& props);
  nlohmann::ordered_json toProps() const;
  friend bool operator==(const HoldingsDetailConfig&, const HoldingsDetailConfig&) = default;
};

struct HoldingsPnlConfig {
  bool showTitle = true;
  HoldingsWidgetGrouping defaultGrouping = HoldingsWidgetGrouping::risk;
  HoldingRiskThresholds riskThresholds;
  bool showTargetLines = true;
  // Only take-profit and stop-loss; never empty.
  std::set<HoldingTargetKind> targetLines{HoldingTargetKind::takeProfit, HoldingTargetKind::stopLoss};
  std::optional<std::string> displayCurrency;
  HoldingsViewMode defaultViewMode = HoldingsViewMode::detail;

  static HoldingsPnlConfig fromProps(const nlohmann::ordered_json& props);
  nlohmann::ordered_json toProps() const;
  friend bool operator==(const HoldingsPnlConfig&, const HoldingsPnlConfig&) = default;
};

nlohmann::ordered_json defaultHoldingsDetailProps();
nlohmann::ordered_json defaultHoldingsPnlProps();
// Trimmed and upper-cased; blank or absent is none.
std::optional<std::string> readDisplayCurrency(const nlohmann::ordered_json& props);

}  // namespace cindral::dashboard
