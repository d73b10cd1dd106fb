#pragma once
// The account filter of a dashboard widget (its data source), shared by the
// holdings, daily calendar, data overview and statistics families: one type,
// one lenient reader and one writer of the stored JSON.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace cindral::dashboard {

struct WidgetAccountFilter {
  bool all = true;
  // Sorted ascending, unique, no blanks; empty when all.
  std::vector<std::string> accountIds;

  // None for every account; an empty list selects no account at all.
  std::optional<std::vector<std::string>> filterIds() const {
    if (all) return std::nullopt;
    return accountIds;
  }
  static const WidgetAccountFilter& allAccounts();
  // The chosen ids, cleaned (trimmed, blanks dropped, sorted, unique).
  static WidgetAccountFilter of(std::vector<std::string> ids);

  friend bool operator==(const WidgetAccountFilter&, const WidgetAccountFilter&) = default;
};

// Families that store the same filter.
using HoldingsDataSource = WidgetAccountFilter;
using DailyPnlCalendarDataSource = WidgetAccountFilter;
using DataOverviewDataSource = WidgetAccountFilter;
using PnlStatisticsDataSource = WidgetAccountFilter;

// A stored data source (an object, JSON text, or anything else); whatever
// cannot be read is every account. Never throws.
WidgetAccountFilter readWidgetAccountFilter(const nlohmann::ordered_json& stored);
// {"kind":"accounts","all":true} or {"kind":"accounts","accountIds":[...]}.
nlohmann::ordered_json widgetAccountFilterToJson(const WidgetAccountFilter& filter);

}  // namespace cindral::dashboard
