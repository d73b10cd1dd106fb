/*
 * Runs the registration function of each dashboard widget module, so that the kind table has a
 * view for every kind before a dashboard looks one up. A widget module that should appear on the
 * dashboard needs its call added to the one function here.
 */
#include "features/dashboard/presentation/widgets/dashboard_widget_kinds.h"

#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_pages.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_widget.h"
#include "features/dashboard/presentation/widgets/data_overview/data_overview_pages.h"
#include "features/dashboard/presentation/widgets/data_sync/data_sync_dashboard_widget.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_qml.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_widget_model.h"
#include "features/dashboard/presentation/widgets/monthly_flow/monthly_flow_pages.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_widget.h"
#include "features/dashboard/presentation/widgets/quick_functions/quick_functions_pages.h"

namespace cindral::dashboard {

void registerDashboardWidgetKinds() {
  static bool done = false;
  // The flag is set before the registrations run, so a second call, even one made from inside a
  // registration, returns here without filling the table twice.
  if (done) return;
  done = true;
  registerQuickFunctionsDashboardWidget();
  registerDataOverviewDashboardWidget();
  registerHoldingsDashboardWidgets();
  registerDataSyncDashboardWidget();
  registerMonthlyFlowDashboardWidget();
  registerCumulativePnlDashboardWidget();
  registerDailyPnlDashboardWidget();
  registerHoldingsWeightDashboardWidget();
  registerPnlStatisticsDashboardWidget();
}

}  // namespace cindral::dashboard
