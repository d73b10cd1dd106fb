#pragma once
// What the monthly flow widget and its editor share and store: the props
// (show title, the charts, the limit, the display currency), the account
// choice of the data source, and the ratio, percent label and tier of a
// flow against a target. Reading never fails: every unreadable value takes
// its default.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/money/decimal.h"
#include "features/dashboard/domain/widget_account_filter.h"

namespace cindral::dashboard {

enum class MonthlyFlowChart { netWorth, limit };
// "net_worth" and "limit".
std::string_view storageKey(MonthlyFlowChart chart) noexcept;

// The editor's one choice among the three allowed chart sets.
enum class MonthlyFlowChartMode { both, netWorth, limit };
std::vector<MonthlyFlowChart> chartsOf(MonthlyFlowChartMode mode);
// Both when both are in; netWorth when only it is; limit otherwise (also
// for an empty collection).
MonthlyFlowChartMode monthlyFlowChartModeFromCharts(const std::vector<MonthlyFlowChart>& charts);

enum class MonthlyFlowTier { safe, warning, danger };
// Safe below 0.5, warning below 0.8, danger from 0.8.
MonthlyFlowTier monthlyFlowTier(double ratio) noexcept;

inline const Decimal& defaultMonthlyFlowLimit() {
  static const Decimal limit(250000);
  return limit;
}

struct MonthlyFlowConfig {
  bool showTitle = true;
  // Never empty, no repeats, in stored order.
  std::vector<MonthlyFlowChart> charts{MonthlyFlowChart::netWorth, MonthlyFlowChart::limit};
  Decimal limitAmount = defaultMonthlyFlowLimit();  // always above 0
  std::optional<std::string> displayCurrency;      // upper case; none follows the base currency

  bool showNetWorthChart() const;
  bool showLimitChart() const;

  static MonthlyFlowConfig fromProps(const nlohmann::ordered_json& props);
  // Exactly "showTitle", "charts", "limitAmount" (a floating-point number)
  // and "displayCurrency" (null for none), in this order.
  nlohmann::ordered_json toProps() const;
  friend bool operator==(const MonthlyFlowConfig&, const MonthlyFlowConfig&) = default;
};
nlohmann::ordered_json defaultMonthlyFlowProps();

// The account choice: an empty list with the flag off chooses no account.
using MonthlyFlowDataSource = WidgetAccountFilter;
// Any stored value (null, JSON text, an object); never throws.
MonthlyFlowDataSource resolveMonthlyFlowDataSource(const nlohmann::ordered_json& stored);

// None when the target is none or not above 0; the exact quotient as a
// double otherwise (above 1 when the flow exceeds the target).
std::optional<double> monthlyFlowRatio(const std::optional<Decimal>& amount, const std::optional<Decimal>& target);
// "--" for none, else the percent rounded half away from zero ("38%",
// "150%"). The double is read by its shortest decimal text, so 0.145
// gives 15%, as a person reading the ratio would expect.
std::string monthlyFlowPercentLabel(std::optional<double> ratio);

}  // namespace cindral::dashboard
