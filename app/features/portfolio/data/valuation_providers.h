#pragma once
// The choices of the performance and net-worth views (range, custom start
// and end, scoped account, measure profile, benchmark) and the providers
// that limit the current kernel result to them.

#include <cstdint>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "features/portfolio/domain/kernel/kernel_time.h"
#include "features/portfolio/domain/measure_models.h"
#include "features/portfolio/domain/net_worth.h"
#include "features/portfolio/domain/portfolio_summary.h"

namespace cindral::portfolio {

enum class ValuationRange : std::uint8_t { oneMonth, threeMonths, sixMonths, oneYear, all };

// The first day of a range: a fixed number of seconds before today's local
// midnight (so a clock change moves the day); for all the day before the
// earliest data day, today when the data starts today or later, and a year
// without data.
kernel::KernelDate valuationRangeStart(ValuationRange range, kernel::KernelDate today,
                                       std::optional<kernel::KernelDate> earliest);

extern const StateProvider<ValuationRange> valuationRangeProvider;
extern const StateProvider<std::optional<kernel::KernelDate>> customRangeStartProvider;
extern const StateProvider<std::optional<kernel::KernelDate>> customRangeEndProvider;
// None measures the whole portfolio.
extern const StateProvider<std::optional<std::string>> selectedPortfolioAccountProvider;
extern const StateProvider<kernel::MeasureProfile> performanceProfileProvider;

extern const FutureProvider<kernel::PerformanceMetrics> performanceMetricsProvider;
// Always the whole portfolio.
extern const FutureProvider<kernel::NetWorthHistory> netWorthHistoryProvider;
extern const FutureProvider<kernel::LegacyValuationSeries> valuationSeriesProvider;
// The trimmed "performance.benchmark_asset_id" setting; blank gives none.
extern const StreamProvider<std::optional<std::string>> benchmarkAssetIdProvider;

}  // namespace cindral::portfolio
