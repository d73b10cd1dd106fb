/*
 * Reads, writes and applies the volatility bounds that sort holdings into risk tiers. Bounds from
 * JSON pass through a lenient number reader and are then checked as a set, so the tier lookup can
 * compare them in ascending order.
 */
#include "features/dashboard/domain/holding_risk.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <string>

#include "core/domain/text_rules.h"

namespace cindral::dashboard {

namespace {

using json = nlohmann::ordered_json;

// Accepts a JSON number or text holding one, so 0.2 and "0.2" read alike. Null and blank text are
// none, and other JSON types are dumped to text, which then fails to parse.
std::optional<double> readFraction(const json& v) {
  double d = 0;
  if (v.is_number()) {
    d = v.get<double>();
  } else {
    const std::string text = v.is_null() ? std::string() : v.is_string() ? v.get<std::string>() : v.dump();
    const std::string_view t = trimmedText(text);
    if (t.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    // The number must fill the whole text: "0.2x" stops early and is refused.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  }
  // Parsing also accepts "inf" and "nan", which must not become bounds.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// A missing key reads like an explicit null, as none.
std::optional<double> member(const json& map, const char* key) {
  const auto it = map.find(key);
  return readFraction(it == map.end() ? json() : *it);
}

}  // namespace

std::string_view storageKey(HoldingRiskTier tier) noexcept {
  static constexpr std::array<std::string_view, 5> keys{"low", "medium", "high", "extreme", "unknown"};
  return keys[static_cast<std::size_t>(tier)];
}

const HoldingRiskThresholds& HoldingRiskThresholds::defaults() {
  static const HoldingRiskThresholds d{};
  return d;
}

HoldingRiskThresholds HoldingRiskThresholds::fromJson(const json& value) {
  if (!value.is_object()) return defaults();
  const auto low = member(value, "lowMax");
  const auto medium = member(value, "mediumMax");
  const auto high = member(value, "highMax");
  if (!low || !medium || !high || !(*low > 0) || !(*low < *medium) || !(*medium < *high)) return defaults();
  return HoldingRiskThresholds{*low, *medium, *high};
}

json HoldingRiskThresholds::toJson() const {
  return json{{"lowMax", lowMax}, {"mediumMax", mediumMax}, {"highMax", highMax}};
}

// With the default bounds, 0.15 is not below lowMax and so is medium, and 0.4 is extreme. NaN has
// to be caught first, since it fails every comparison and would fall through to extreme.
HoldingRiskTier HoldingRiskThresholds::tierFor(std::optional<double> volatility) const noexcept {
  if (!volatility || !std::isfinite(*volatility) || *volatility < 0) return HoldingRiskTier::unknown;
  const double v = *volatility;
  if (v < lowMax) return HoldingRiskTier::low;
  if (v < mediumMax) return HoldingRiskTier::medium;
  if (v < highMax) return HoldingRiskTier::high;
  return HoldingRiskTier::extreme;
}

std::size_t HoldingRiskThresholds::hash() const noexcept {
  std::size_t h = 0;
  for (double d : {lowMax, mediumMax, highMax}) h = h * 31 + std::hash<double>()(d);
  return h;
}

}  // namespace cindral::dashboard
