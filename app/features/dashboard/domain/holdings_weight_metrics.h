#pragma once
// The weight slices of a kernel result for one widget request, in the
// widget's display currency.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "features/dashboard/domain/holding_targets.h"
#include "features/dashboard/domain/holdings_weight.h"
#include "features/dashboard/domain/volatility_index.h"

namespace cindral::kernel {
class PortfolioSummaryCache;
}

namespace cindral::dashboard {

struct HoldingsWeightRequest {
  std::optional<std::vector<std::string>> accountIds;  // none for all
  std::optional<std::string> displayCurrency;
  HoldingsWeightGrouping grouping = HoldingsWeightGrouping::asset;
  HoldingsWeightCashMode cashMode = HoldingsWeightCashMode::exclude;
  HoldingRiskThresholds riskThresholds;

  friend bool operator==(const HoldingsWeightRequest&, const HoldingsWeightRequest&) = default;
  std::size_t hash() const noexcept;
};

struct HoldingsWeightMetrics {
  std::string displayCurrency;
  std::vector<HoldingsWeightSlice> slices;
  std::size_t accountCount = 0;
  bool fxMissing = false;
  // Holdings without a price, by display name, once each: the slices leave
  // them out, so the shares are of the priced value.
  std::vector<std::string> unpriced;
  Decimal total() const;
};

// A missing display rate gives no slices and fxMissing, never an error.
// The summary comes from `summaries` when it serves this result.
HoldingsWeightMetrics buildHoldingsWeightMetrics(const RateLookup& rate, const HoldingsWeightRequest& request,
                                                 const kernel::KernelResult& result, const VolatilityIndex& index,
                                                 const kernel::PortfolioSummaryCache* summaries = nullptr);

}  // namespace cindral::dashboard

template <>
struct std::hash<cindral::dashboard::HoldingsWeightRequest> {
  std::size_t operator()(const cindral::dashboard::HoldingsWeightRequest& r) const noexcept { return r.hash(); }
};
