#pragma once
// Every headline number of the data overview widget at once, in base
// currency, with the rate that turns amounts into the display currency.

#include <optional>
#include <string>

#include "core/money/decimal.h"
#include "features/dashboard/domain/cumulative_pnl.h"
#include "features/dashboard/domain/holding_targets.h"
#include "features/dashboard/domain/pnl_configs.h"

namespace cindral::kernel {
class KernelResult;
class PortfolioSummaryCache;
}

namespace cindral::dashboard {

struct DataOverviewMetrics {
  std::string baseCurrency;
  std::string displayCurrency;
  std::optional<Decimal> displayRate;  // base to display; 1 when equal
  std::size_t selectedAccountCount = 0;
  std::size_t eligibleAccountCount = 0;
  Decimal netWorth;
  Decimal totalAssets;
  Decimal totalLiabilities;
  Decimal cash;
  Decimal marketValue;
  Decimal costBasis;
  Decimal pricedCostBasis;  // of the holdings with a market value
  Decimal unrealizedGain;
  Decimal realizedGain;  // with the historical adjustment
  std::optional<Decimal> historicalPnl;
  Decimal income;
  Decimal totalGain;         // with the historical adjustment
  Decimal netContributions;  // less the historical adjustment
  std::optional<Decimal> cumulativeTwr;
  std::optional<Decimal> monthTwr;
  std::optional<Decimal> monthRealizedGain;
  std::optional<Decimal> monthIncome;
  std::optional<Decimal> monthPnl;
  // Days the figures rest on that are not complete valuations (a holding
  // without a price, a missing rate): the as-of day of the selected
  // accounts, a day of this month's measure, a day since inception.
  bool asOfIncomplete = false;
  bool monthIncomplete = false;
  bool wholeIncomplete = false;

  bool hasDisplayRate() const { return baseCurrency == displayCurrency || displayRate.has_value(); }
  // Base currency; none for the percent-only metrics.
  std::optional<Decimal> amountFor(DataOverviewMetric metric) const;
  // None without a display rate.
  std::optional<Decimal> displayAmountFor(DataOverviewMetric metric) const;
  // Fractions; none for the amount metrics.
  std::optional<Decimal> percentFor(DataOverviewMetric metric) const;
  std::optional<Decimal> valueFor(DataOverviewMetric metric, bool percent) const;
  // Whether the metric rests on a day that is not complete.
  bool incompleteFor(DataOverviewMetric metric) const;
};

// Pure apart from the kernel result's performance cache.
DataOverviewMetrics buildDataOverviewMetrics(const RateLookup& rate, const HistoricalPnlByAccount& historical,
                                             const DataOverviewRequest& request, const kernel::KernelResult& result,
                                             const kernel::PortfolioSummaryCache* summaries = nullptr);

}  // namespace cindral::dashboard
