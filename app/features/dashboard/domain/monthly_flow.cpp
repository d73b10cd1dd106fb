/*
 * Sums the month's buy and sell volume in the display currency and sets it beside the converted
 * net worth. buildMonthlyFlowMetrics resolves the currency and account filter, takes the month
 * from localMonthBounds and passes both to calculateMonthlyFlow. A missing rate never aborts the
 * work: it is recorded in the metrics and the remaining figures are still computed.
 */
#include "features/dashboard/domain/monthly_flow.h"

#include "core/database/tables/activity_records.h"
#include "core/domain/domain_enums.h"
#include "core/money/currency.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/net_worth.h"

namespace cindral::dashboard {

namespace {

// A non-zero amount takes precedence; otherwise quantity times unit price is used, so -3 units at
// 20 give 60. Absolute values make buys and sells add up instead of cancelling out.
std::optional<Decimal> volumeOf(const db::ActivityRecord& a) {
  if (a.amount && !a.amount->isZero()) return a.amount->abs();
  if (a.quantity && a.unitPrice) return (*a.quantity * *a.unitPrice).abs();
  return std::nullopt;
}

std::optional<Decimal> convertAmount(const Decimal& amount, QDate day, const std::string& from, const RateLookup& rate,
                                     const std::string& to) {
  // Matching currencies need no rate, so this works even when the rate function is empty.
  if (from == to) return amount;
  const auto r = rate ? rate(from, to, day) : std::nullopt;
  if (!r) return std::nullopt;
  return amount * *r;
}

}  // namespace

// The end comes before the start in the parameters. Both have the same type, so swapped arguments
// would compile and leave an empty range.
MonthlyFlowSum calculateMonthlyFlow(const std::optional<std::unordered_set<std::string>>& accountIds,
                                    const std::vector<db::ActivityRecord>& activities, const RateLookup& rate,
                                    const QDateTime& monthEnd, const QDateTime& monthStart,
                                    const std::string& displayCurrency) {
  MonthlyFlowSum sum;
  const std::int64_t start = monthStart.toSecsSinceEpoch();
  const std::int64_t end = monthEnd.toSecsSinceEpoch();
  const std::string display = normalizeCurrencyCode(displayCurrency);
  for (const auto& a : activities) {
    if (accountIds && !accountIds->contains(a.accountId)) continue;
    if (a.status != "posted") continue;
    const std::int64_t at = a.activityDate.seconds();
    // The end is exclusive: an activity at the first instant of next month belongs to that month.
    if (at < start || at >= end) continue;
    const ActivityType type = activityTypeFromStorage(a.type);
    if (type != ActivityType::buy && type != ActivityType::sell) continue;
    const auto volume = volumeOf(a);
    if (!volume || !volume->isPositive()) continue;
    const std::string currency = normalizeCurrencyCode(a.currency);
    // Each activity is converted at the rate of its own local day, not at one rate for the month.
    const QDate day = QDateTime::fromSecsSinceEpoch(at).date();
    const auto converted = convertAmount(*volume, day, currency, rate, display);
    if (!converted) {
      // The volume is left out of the sum and its currency noted, so the amount is partial
      // whenever this set is not empty.
      sum.unconvertedCurrencies.insert(currency);
    } else {
      sum.amount += *converted;
    }
  }
  return sum;
}

std::pair<QDateTime, QDateTime> localMonthBounds(const QDateTime& now) {
  const QDate today = now.toLocalTime().date();
  // Starting from day 1 avoids month-length trouble, and addMonths carries December into January.
  // Building both ends as local midnights keeps them right when the clocks change within the
  // month.
  const QDate first(today.year(), today.month(), 1);
  return {QDateTime(first, QTime(0, 0)), QDateTime(first.addMonths(1), QTime(0, 0))};
}

MonthlyFlowMetrics buildMonthlyFlowMetrics(const MonthlyFlowRequest& request,
                                           const std::vector<db::ActivityRecord>& activities, const RateLookup& rate,
                                           const kernel::KernelResult& result, const QDateTime& now) {
  const kernel::CanonicalFacts& facts = result.facts();
  MonthlyFlowMetrics m;
  const std::string base = normalizeCurrencyCode(facts.policy.baseCurrency);
  m.displayCurrency = request.displayCurrency ? normalizeCurrencyCode(*request.displayCurrency) : base;
  m.limitAmount = request.limitAmount;
  std::optional<std::unordered_set<std::string>> filter;
  // No list means no filter, while an empty list makes an empty filter that matches no account.
  if (request.accountIds) filter.emplace(request.accountIds->begin(), request.accountIds->end());
  // Walks the known accounts instead of the requested ids, so unknown or repeated ids do not
  // change the count.
  for (const auto& [id, account] : facts.accounts) m.accountCount += !filter || filter->contains(id) ? 1 : 0;

  const auto [start, end] = localMonthBounds(now);
  MonthlyFlowSum flow = calculateMonthlyFlow(filter, activities, rate, end, start, m.displayCurrency);
  m.flowAmount = flow.amount;
  m.unconvertedCurrencies = std::move(flow.unconvertedCurrencies);

  const kernel::NetWorthBreakdown worth = kernel::buildNetWorth(result, request.accountIds);
  // Net worth is converted at the rate of the valuation's as-of day, which need not fall in the
  // month being summed.
  const QDate asOf(facts.policy.asOf.year(), facts.policy.asOf.month(), facts.policy.asOf.dayOfMonth());
  if (const auto converted = convertAmount(worth.netWorth(), asOf, base, rate, m.displayCurrency)) {
    m.netWorth = *converted;
    m.netWorthIncomplete = worth.incomplete;
  } else {
    m.netWorthUnavailable = true;
  }
  return m;
}

}  // namespace cindral::dashboard
