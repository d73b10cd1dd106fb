#pragma once
// Risk tiers of holdings by annualised volatility (a fraction: 0.25 is 25 %).

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace cindral::dashboard {

enum class HoldingRiskTier { low, medium, high, extreme, unknown };

std::string_view storageKey(HoldingRiskTier tier) noexcept;

struct HoldingRiskThresholds {
  double lowMax = 0.15;
  double mediumMax = 0.25;
  double highMax = 0.4;

  static const HoldingRiskThresholds& defaults();
  // The three bounds as read, or the defaults as a whole when any is
  // missing, unreadable or out of order (0 < low < medium < high).
  static HoldingRiskThresholds fromJson(const nlohmann::ordered_json& value);
  nlohmann::ordered_json toJson() const;
  // Each bound belongs to the higher tier; none, negative, NaN or infinite
  // volatility is unknown.
  HoldingRiskTier tierFor(std::optional<double> volatility) const noexcept;
  std::size_t hash() const noexcept;

  friend bool operator==(const HoldingRiskThresholds&, const HoldingRiskThresholds&) = default;
};

}  // namespace cindral::dashboard
