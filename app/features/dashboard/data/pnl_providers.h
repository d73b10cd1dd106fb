#pragma once
// The providers of the profit-and-loss, monthly flow and data overview
// widgets. Each derives from the current kernel result and never starts a
// kernel run; errors of awaited providers pass through, a missing rate only
// sets a flag.

#include <QCoroTask>

#include <functional>
#include <memory>
#include <string>

#include "core/providers/providers.h"
#include "features/dashboard/domain/cumulative_pnl.h"
#include "features/dashboard/domain/daily_pnl_calendar.h"
#include "features/dashboard/domain/data_overview.h"
#include "features/dashboard/domain/monthly_flow.h"
#include "features/dashboard/domain/pnl_series_scope.h"
#include "features/dashboard/domain/pnl_statistics.h"
#include "features/quotes/domain/quote_sync_models.h"

namespace cindral::dashboard {

// One per kernel result, so the widgets (and the day-detail dialog) share
// their aggregated series; null before the first result.
extern const FutureProvider<std::shared_ptr<const PnlSeriesCache>> pnlSeriesCacheProvider;

extern const FutureProviderFamily<CumulativePnlMetrics, CumulativePnlRequest> cumulativePnlMetricsProvider;
extern const FutureProviderFamily<DailyPnlCalendarData, DailyPnlCalendarRequest> dailyPnlCalendarDataProvider;
extern const FutureProviderFamily<PnlStatisticsData, PnlStatisticsRequest> pnlStatisticsDataProvider;
// Also recomputes at each new local day, so a new month starts at zero.
extern const FutureProviderFamily<MonthlyFlowMetrics, MonthlyFlowRequest> monthlyFlowMetricsProvider;
extern const FutureProviderFamily<DataOverviewMetrics, DataOverviewRequest> dataOverviewMetricsProvider;

}  // namespace cindral::dashboard
