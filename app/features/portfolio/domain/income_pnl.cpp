/*
 * Walks the ledger's events once to add up income, and walks the portfolio's valuations in pairs
 * to get daily profit and loss. Each income amount is converted at the rate of its own event day
 * before it enters any sum, so total, months, currencies and years all hold the same base currency
 * amounts. The average and the yearly comparison are derived after the loop, once the sums are
 * final.
 */
#include "features/portfolio/domain/income_pnl.h"

#include <algorithm>
#include <unordered_map>

#include "core/money/currency.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/portfolio/domain/normalized_product.h"

namespace cindral::kernel {

IncomeSummary buildIncomeSummary(const KernelResult& result) {
  const CanonicalFacts& facts = result.facts();
  const std::string& base = facts.policy.baseCurrency;
  const KernelDate asOf = facts.policy.asOf;
  const int year = asOf.year();
  IncomeSummary s;
  std::optional<int> earliest;
  std::unordered_map<int, std::size_t> monthIndex;
  for (const EconomicEvent& e : result.ledger().events) {
    Decimal income = e.attribution.incomeOrZero();
    // Zero and negative attributions are left out, so reversals do not reduce the sums.
    if (!income.isPositive()) continue;
    const KernelAccount* account = facts.accounts.find(e.accountId);
    // An event whose account is not found still counts; only a known credit card account excludes
    // it.
    if (account && account->kind == KernelAccountKind::creditCard) continue;
    const std::string currency = normalizeCurrencyCode(e.currency);
    if (currency != base) {
      const std::optional<Decimal> rate = result.surfaces().fx.rate(currency, base, e.date);
      if (!rate) {
        auto& missing = s.missingFxCurrencies;
        if (std::find(missing.begin(), missing.end(), currency) == missing.end()) missing.push_back(currency);
        continue;
      }
      income = normalizedProduct(income, *rate);
    }
    const int month = monthKey(e.date);
    s.total += income;
    // The map holds positions in byMonth, which keeps first appearance order while lookups stay
    // constant time.
    auto [m, added] = monthIndex.try_emplace(month, s.byMonth.size());
    if (added) {
      s.byMonth.emplace_back(month, income);
    } else {
      s.byMonth[m->second].second += income;
    }
    if (Decimal* c = s.byCurrency.find(currency)) {
      *c += income;
    } else {
      s.byCurrency.put(currency, income);
    }
    earliest = earliest ? std::min(*earliest, month) : month;
    if (e.type == ActivityType::dividend) s.dividends += income;
    const int y = e.date.year();
    if (y == year) {
      s.yearToDate += income;
    } else if (y == year - 1) {
      s.lastYear += income;
    } else if (y == year - 2) {
      s.twoYearsAgo += income;
    }
  }
  // Both end months count: income from November 2023 (key 24287) with an as-of day in February
  // 2024 (24290) gives 4 months. The lower bound keeps the divisor positive when the earliest
  // income lies after the as-of month.
  const int months = earliest ? std::clamp(monthKey(asOf) - *earliest + 1, 1, 1200) : 1;
  s.monthlyAverage = divideDecimal(s.total, Decimal(months), kKernelScale);
  if (s.lastYear.isPositive()) {
    s.yearOverYear = divideDecimal(s.yearToDate - s.lastYear, s.lastYear, kKernelScale).toDouble();
  }
  return s;
}

std::vector<DailyPnlPoint> buildDailyPnl(const KernelResult& result, KernelDate firstDay, KernelDate lastDay) {
  const std::vector<DailyValuation>& s = result.portfolioSeries().valuations;
  std::vector<DailyPnlPoint> out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const DailyValuation& previous = s[i - 1];
    const DailyValuation& current = s[i];
    if (current.date < firstDay || current.date > lastDay) continue;
    // A rise from 1000 to 1150 with an inflow of 200 gives -50: the deposit is not a gain.
    // Outflows are added back likewise.
    const Decimal pnl = normalizeKernelDecimal(current.performanceValueBase() - previous.performanceValueBase() -
                                               current.flow.inflowBase() + current.flow.outflowBase());
    out.push_back(DailyPnlPoint{current.date, pnl,
                                previous.valueStatus != ValueStatus::complete ||
                                    current.valueStatus != ValueStatus::complete});
  }
  return out;
}

}  // namespace cindral::kernel
