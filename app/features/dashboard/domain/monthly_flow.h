#pragma once
// The monthly flow widget's numbers: this calendar month's buy and sell
// volume in the display currency, beside the net worth of the same
// accounts and the monthly limit.

#include <QDateTime>

#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/money/decimal.h"
#include "features/dashboard/domain/holding_targets.h"
#include "features/dashboard/domain/pnl_configs.h"

namespace cindral::db {
struct ActivityRecord;
}
namespace cindral::kernel {
class KernelResult;
}

namespace cindral::dashboard {

struct MonthlyFlowMetrics {
  Decimal flowAmount;  // what could be converted
  Decimal netWorth;    // 0 when it could not be converted
  bool netWorthUnavailable = false;
  bool netWorthIncomplete = false;  // an account's as-of valuation is not complete
  std::string displayCurrency;
  Decimal limitAmount;
  std::size_t accountCount = 0;
  std::set<std::string> unconvertedCurrencies;
};

struct MonthlyFlowSum {
  Decimal amount;
  std::set<std::string> unconvertedCurrencies;
};

// Posted buys and sells dated in [monthStart, monthEnd).
MonthlyFlowSum calculateMonthlyFlow(const std::optional<std::unordered_set<std::string>>& accountIds,
                                    const std::vector<db::ActivityRecord>& activities, const RateLookup& rate,
                                    const QDateTime& monthEnd, const QDateTime& monthStart,
                                    const std::string& displayCurrency);

// The local calendar month holding `now`: its first instant and the next
// month's.
std::pair<QDateTime, QDateTime> localMonthBounds(const QDateTime& now);

MonthlyFlowMetrics buildMonthlyFlowMetrics(const MonthlyFlowRequest& request,
                                           const std::vector<db::ActivityRecord>& activities, const RateLookup& rate,
                                           const kernel::KernelResult& result, const QDateTime& now);

}  // namespace cindral::dashboard
