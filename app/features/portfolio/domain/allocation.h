#pragma once
// The allocation report: what the portfolio holds split by asset class,
// sector, country, instrument type, risk category and custom group, each
// label with its value in base currency and its weight in the whole. Also
// the value of alternative assets (valued at their latest quote, outside
// the daily valuations), which net worth uses too.

#include <optional>
#include <string>
#include <string_view>

#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/portfolio_summary.h"

namespace cindral::kernel {

struct AllocationSlice {
  Decimal value;   // base currency
  Decimal weight;  // a fraction of the report total; 0 when the total is not positive

  friend bool operator==(const AllocationSlice&, const AllocationSlice&) = default;
};

// Labels in order of first appearance.
using AllocationSlices = OrderedIdMap<AllocationSlice>;

struct AllocationReport {
  AllocationSlices byClass;
  AllocationSlices bySector;
  AllocationSlices byCountry;
  AllocationSlices byType;
  AllocationSlices byRisk;
  AllocationSlices byCustom;
};

AllocationReport buildAllocation(const KernelResult& result, const PortfolioSummary& summary);

// The value of a position of an alternative asset on a day, in the
// position's currency: quantity × latest close (converted to the position
// currency) × split factor × contract multiplier; none without a quote or
// rate.
std::optional<Decimal> alternativePositionValue(const KernelResult& result, const KernelAsset& asset,
                                                std::string_view positionCurrency, const Decimal& quantity,
                                                KernelDate day);

// Every alternative asset held at the as-of day, by asset id, in base
// currency (the same asset in several accounts adds up).
OrderedIdMap<Decimal> allocationAlternatives(const KernelResult& result);

}  // namespace cindral::kernel
