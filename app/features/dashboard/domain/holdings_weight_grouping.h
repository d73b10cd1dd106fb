#pragma once
// How the holdings weight widget splits its value; also part of a weight
// target group's id.

#include <optional>
#include <string_view>

namespace cindral::dashboard {

enum class HoldingsWeightGrouping { asset, account, risk };
enum class HoldingsWeightCashMode { exclude, include, separate };

std::string_view storageKey(HoldingsWeightGrouping grouping) noexcept;
std::string_view storageKey(HoldingsWeightCashMode mode) noexcept;
// Trimmed, case-sensitive; none when unmatched.
std::optional<HoldingsWeightGrouping> tryParseHoldingsWeightGrouping(std::string_view text) noexcept;
std::optional<HoldingsWeightCashMode> tryParseHoldingsWeightCashMode(std::string_view text) noexcept;

}  // namespace cindral::dashboard
