#pragma once
// The portfolio's cumulative return beside one benchmark asset's price
// return over the same days, both measured from the first day on which
// both are known. The portfolio side is a difference of cumulative
// returns (not re-compounded from the base day), as the reports show it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_result.h"

namespace cindral::kernel {

struct BenchmarkPortfolioPoint {
  KernelDate day;
  double value = 0;  // cumulative return of the portfolio
  bool incomplete = false;  // the day is not a complete valuation
};

struct BenchmarkComparisonPoint {
  double portfolioReturn = 0;
  double benchmarkReturn = 0;
  // The portfolio's day or the first compared day is not a complete
  // valuation: the portfolio's return is short of the whole.
  bool incomplete = false;

  friend bool operator==(const BenchmarkComparisonPoint&, const BenchmarkComparisonPoint&) = default;
};

struct BenchmarkComparison {
  std::string assetId;
  std::vector<BenchmarkComparisonPoint> points;  // ascending days, at least two
  double portfolioReturn = 0;
  double benchmarkReturn = 0;
};

std::optional<BenchmarkComparison> buildBenchmarkComparison(std::string_view benchmarkAssetId,
                                                            const std::vector<BenchmarkPortfolioPoint>& portfolio,
                                                            const KernelResult& result);

// The quote's close in base currency on its own day, or none.
std::optional<Decimal> benchmarkPriceInBase(const KernelResult& result, const QuoteRef& quote,
                                            std::string_view baseCurrency);

}  // namespace cindral::kernel
