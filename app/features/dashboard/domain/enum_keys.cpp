/*
 * Maps the dashboard's value kinds, weight groupings and cash modes to their stored text and back.
 * Each enum has one key table that serves both directions: its numeric value is the index for
 * writing, and the index of the matching key becomes the enum value when reading.
 */
#include <array>

#include "core/domain/text_rules.h"
#include "features/dashboard/domain/holdings_weight_grouping.h"
#include "features/dashboard/domain/widget_target_value_kind.h"

namespace cindral::dashboard {

namespace {

// Casts the index of the match to the enum, so " ratio " is trimmed, matches index 2 and gives the
// enumerator with value 2. Matching is case-sensitive; blank or unknown text gives none.
template <class E, std::size_t N>
std::optional<E> parseKey(std::string_view text, const std::array<std::string_view, N>& keys) noexcept {
  const std::string_view t = trimmedText(text);
  if (t.empty()) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == t) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Keys must stand in the order of their enumerators; moving one changes the meaning of text
// already stored.
constexpr std::array<std::string_view, 5> kValueKinds{"price", "amount", "ratio", "count", "number"};
constexpr std::array<std::string_view, 3> kGroupings{"asset", "account", "risk"};
constexpr std::array<std::string_view, 3> kCashModes{"exclude", "include", "separate"};

}  // namespace

std::string_view storageKey(WidgetTargetValueKind kind) noexcept { return kValueKinds[static_cast<std::size_t>(kind)]; }
std::optional<WidgetTargetValueKind> tryParseWidgetTargetValueKind(std::string_view text) noexcept {
  return parseKey<WidgetTargetValueKind>(text, kValueKinds);
}

std::string_view storageKey(HoldingsWeightGrouping grouping) noexcept {
  return kGroupings[static_cast<std::size_t>(grouping)];
}
std::optional<HoldingsWeightGrouping> tryParseHoldingsWeightGrouping(std::string_view text) noexcept {
  return parseKey<HoldingsWeightGrouping>(text, kGroupings);
}

std::string_view storageKey(HoldingsWeightCashMode mode) noexcept { return kCashModes[static_cast<std::size_t>(mode)]; }
std::optional<HoldingsWeightCashMode> tryParseHoldingsWeightCashMode(std::string_view text) noexcept {
  return parseKey<HoldingsWeightCashMode>(text, kCashModes);
}

}  // namespace cindral::dashboard
