/*
 * Reads and writes the monthly flow widget's settings and turns its amounts into ratios, tiers and
 * percent labels. fromProps takes each setting through its own helper, which falls back to a
 * default when the stored value is unusable, and toProps writes a form that fromProps accepts.
 * Numbers travel as text between double and Decimal so that binary rounding noise does not enter
 * the decimal values.
 */
#include "features/dashboard/domain/monthly_flow_config.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/domain/text_rules.h"

namespace cindral::dashboard {

namespace {

using json = nlohmann::ordered_json;

// Indexed by the MonthlyFlowChart value in both directions, so the order here must match the enum.
constexpr std::array<std::string_view, 2> kChartKeys{"net_worth", "limit"};

// Returns a reference into props, or to a shared null when there is nothing to find, so the result
// must not outlive props.
const json& member(const json& props, const char* key) {
  static const json none;
  if (!props.is_object()) return none;
  const auto it = props.find(key);
  return it == props.end() ? none : *it;
}

std::string textOf(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Keeps the stored order, drops repeats and ignores unknown keys: "limit", "x", "limit" gives
// limit alone. When nothing usable remains, both charts are shown, so the list is never empty.
std::vector<MonthlyFlowChart> chartsFromProps(const json& props) {
  const json& value = member(props, "charts");
  const std::vector<MonthlyFlowChart> both{MonthlyFlowChart::netWorth, MonthlyFlowChart::limit};
  if (!value.is_array()) return both;
  std::vector<MonthlyFlowChart> out;
  for (const auto& e : value) {
    if (e.is_null()) continue;
    const std::string text = textOf(e);
    const std::string_view t = trimmedText(text);
    for (std::size_t i = 0; i < kChartKeys.size(); ++i) {
      const auto chart = static_cast<MonthlyFlowChart>(i);
      if (kChartKeys[i] == t && std::find(out.begin(), out.end(), chart) == out.end()) out.push_back(chart);
    }
  }
  return out.empty() ? both : out;
}

// The shortest text that reads back as the same double, without exponent.
std::string shortestText(double v) {
  // Fixed notation writes out every zero, so the largest doubles need 309 digits and the tiniest
  // well over 300 places; 400 characters hold either.
  std::array<char, 400> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc()) return {};
  return std::string(buf.data(), r.ptr);
}

// Integers are parsed from their JSON text, since a double would lose digits beyond 2^53. Floats
// go through the shortest text, so 0.1 becomes exactly 0.1 and not its long binary expansion.
std::optional<Decimal> numberDecimal(const json& v) {
  if (v.is_number_integer()) return Decimal::tryParse(v.dump());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return Decimal::tryParse(shortestText(d));
  }
  return std::nullopt;
}

Decimal limitFromProps(const json& props) {
  const json& v = member(props, "limitAmount");
  std::optional<Decimal> d;
  if (v.is_number()) {
    d = numberDecimal(v);
  } else if (v.is_string()) {
    std::string t(trimmedText(v.get_ref<const std::string&>()));
    // Grouping commas are removed before parsing, so "1,500,000" reads as 1500000.
    t.erase(std::remove(t.begin(), t.end(), ','), t.end());
    d = Decimal::tryParse(t);
  }
  // Zero and negative limits get the default just like unreadable ones, so the limit can serve as
  // a divisor.
  if (!d || !d->isPositive()) return defaultMonthlyFlowLimit();
  return *d;
}

// Null and blank both mean no currency. Other values are trimmed and upper-cased, with non-strings
// taken as their JSON text.
std::optional<std::string> currencyOf(const json& v) {
  if (v.is_null()) return std::nullopt;
  std::string t(trimmedText(textOf(v)));
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (t.empty()) return std::nullopt;
  return t;
}

// The key's presence decides: a stored null means none even beside an old
// "limitCurrency".
std::optional<std::string> displayCurrencyFromProps(const json& props) {
  if (!props.is_object()) return std::nullopt;
  if (const auto it = props.find("displayCurrency"); it != props.end()) return currencyOf(*it);
  return currencyOf(member(props, "limitCurrency"));
}

}  // namespace

std::string_view storageKey(MonthlyFlowChart chart) noexcept { return kChartKeys[static_cast<std::size_t>(chart)]; }

std::vector<MonthlyFlowChart> chartsOf(MonthlyFlowChartMode mode) {
  switch (mode) {
    case MonthlyFlowChartMode::netWorth: return {MonthlyFlowChart::netWorth};
    case MonthlyFlowChartMode::limit: return {MonthlyFlowChart::limit};
    case MonthlyFlowChartMode::both: break;
  }
  return {MonthlyFlowChart::netWorth, MonthlyFlowChart::limit};
}

// Reverses chartsOf for its three modes; a list with neither chart comes out as limit.
MonthlyFlowChartMode monthlyFlowChartModeFromCharts(const std::vector<MonthlyFlowChart>& charts) {
  const bool worth = std::find(charts.begin(), charts.end(), MonthlyFlowChart::netWorth) != charts.end();
  const bool limit = std::find(charts.begin(), charts.end(), MonthlyFlowChart::limit) != charts.end();
  if (worth && limit) return MonthlyFlowChartMode::both;
  if (worth) return MonthlyFlowChartMode::netWorth;
  return MonthlyFlowChartMode::limit;
}

// The bounds are inclusive and tested from the top: 0.79 is warning and 0.8 is danger. The order
// matters, since 0.8 also passes the second test.
MonthlyFlowTier monthlyFlowTier(double ratio) noexcept {
  if (ratio >= 0.8) return MonthlyFlowTier::danger;
  if (ratio >= 0.5) return MonthlyFlowTier::warning;
  return MonthlyFlowTier::safe;
}

bool MonthlyFlowConfig::showNetWorthChart() const {
  return std::find(charts.begin(), charts.end(), MonthlyFlowChart::netWorth) != charts.end();
}

bool MonthlyFlowConfig::showLimitChart() const {
  return std::find(charts.begin(), charts.end(), MonthlyFlowChart::limit) != charts.end();
}

MonthlyFlowConfig MonthlyFlowConfig::fromProps(const json& props) {
  MonthlyFlowConfig c;
  const json& title = member(props, "showTitle");
  c.showTitle = !(title.is_boolean() && !title.get<bool>());
  c.charts = chartsFromProps(props);
  c.limitAmount = limitFromProps(props);
  c.displayCurrency = displayCurrencyFromProps(props);
  return c;
}

json MonthlyFlowConfig::toProps() const {
  json p = json::object();
  p["showTitle"] = showTitle;
  json list = json::array();
  for (MonthlyFlowChart chart : charts) list.push_back(std::string(storageKey(chart)));
  p["charts"] = std::move(list);
  p["limitAmount"] = limitAmount.toDouble();
  // Null is written instead of omitting the key, because a missing "displayCurrency" would make
  // the next read fall back to "limitCurrency".
  p["displayCurrency"] = displayCurrency ? json(*displayCurrency) : json();
  return p;
}

json defaultMonthlyFlowProps() { return MonthlyFlowConfig().toProps(); }

MonthlyFlowDataSource resolveMonthlyFlowDataSource(const json& stored) { return readWidgetAccountFilter(stored); }

// A missing value or a target of zero or less gives none, which also rules out division by zero.
// The result is a fraction: 50 against 200 gives 0.25.
std::optional<double> monthlyFlowRatio(const std::optional<Decimal>& amount, const std::optional<Decimal>& target) {
  if (!amount || !target || !target->isPositive()) return std::nullopt;
  if (const auto exact = Decimal::exactQuotient(*amount, *target)) return exact->toDouble();
  // Beyond double precision either way: 40 digits keep the nearest double.
  return Decimal::divide(*amount, *target, 40).toDouble();
}

std::string monthlyFlowPercentLabel(std::optional<double> ratio) {
  if (!ratio || !std::isfinite(*ratio)) return "--";
  const auto d = Decimal::tryParse(shortestText(*ratio));
  if (!d) return "--";
  // Multiplying in decimal keeps halves exact before rounding: 0.285 becomes 28.5, where double
  // arithmetic would give slightly less and could round the other way.
  const Decimal percent = (*d * Decimal(100)).rounded(0);
  return percent.stripped().toString() + "%";
}

}  // namespace cindral::dashboard
