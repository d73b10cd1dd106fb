/*
 * Builds the table of built-in widget kinds and shares it as one registry. The list passes each
 * kind through a helper that fills a definition, while two small adapters turn localization
 * getters and route functions into callables. Titles are therefore looked up with the
 * localizations given at call time, and editor routes are built only when asked for. The table
 * itself is built once, on the first request for the registry.
 */
#include "features/dashboard/presentation/dashboard_widget_registry.h"

#include "core/routing/app_routes.h"
#include "features/dashboard/domain/holdings_config.h"
#include "features/dashboard/domain/holdings_weight.h"
#include "features/dashboard/domain/monthly_flow_config.h"
#include "features/dashboard/domain/pnl_configs.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

using router::AppRoutes;
using S = DashboardWidgetSize;

Json allAccounts() { return Json::parse(R"({"kind": "accounts", "all": true})"); }

using RouteFn = QString (*)(const QString&, const QString&, const QString&);

// Adapts a route function to the definition's callable. The argument order changes here: the
// callable takes the tab before the orientation, the route function takes the orientation's
// storage key second and the tab third. All three are QString by then, so a swap would still
// compile.
WidgetEditorRoute routeOf(RouteFn fn) {
  return [fn](const QString& instanceId, const QString& tabId, DashboardOrientation o) {
    // The length is passed explicitly, so the key's characters need no terminating zero.
    return fn(instanceId, QString::fromLatin1(storageKey(o).data(), static_cast<qsizetype>(storageKey(o).size())),
              tabId);
  };
}

// The getter is a template argument, so the lambda captures nothing and holds no translated text;
// each call reads the string from the localizations it is given.
template <QString (AppLocalizations::*Getter)() const>
LocalizedText text() {
  return [](const AppLocalizations& l) { return (l.*Getter)(); };
}

// Arguments are matched by position, and defaults and preview share a type, as do view and editor,
// so exchanging either pair compiles unnoticed. Passing {} for preview hands over an empty
// function, which must be tested before it is called.
DashboardWidgetDefinition kind(std::string id, LocalizedText title, LocalizedText description,
                               std::vector<S> sizes, S defaultSize, std::function<Json()> defaults,
                               std::function<Json()> preview, std::optional<Json> dataSource, const char* view,
                               const char* editor, RouteFn route) {
  DashboardWidgetDefinition d;
  d.id = std::move(id);
  d.title = std::move(title);
  d.description = std::move(description);
  d.allowedSizes = std::move(sizes);
  d.defaultSize = defaultSize;
  d.defaultProps = std::move(defaults);
  d.previewProps = std::move(preview);
  d.defaultDataSource = std::move(dataSource);
  d.viewComponent = QString::fromLatin1(view);
  d.editorComponent = QString::fromLatin1(editor);
  d.editorRoute = routeOf(route);
  return d;
}

}  // namespace

// Parses a new value on each call, so a caller can change its copy without touching the defaults
// of others.
Json defaultQuickFunctionsProps() {
  return Json::parse(R"({"functions": ["accounts", "base_currency", "add_transaction", "mail_records"]})");
}

// Each entry's default size is also among its allowed sizes; keep that when adding a kind.
std::vector<DashboardWidgetDefinition> builtInWidgetDefinitions() {
  using L = AppLocalizations;
  std::vector<DashboardWidgetDefinition> out;
  // With a single allowed size, this kind gets no size switcher, which needs at least two.
  out.push_back(kind("quick_add", text<&L::dashboardQuickFunctionsWidgetTitle>(),
                     text<&L::dashboardQuickFunctionsWidgetDescription>(), {S::small}, S::small,
                     defaultQuickFunctionsProps, {}, std::nullopt, "QuickFunctionsDashboardWidget",
                     "QuickFunctionsWidgetEditorPage", &AppRoutes::dashboardQuickFunctionsEditorFor));
  // The props functions are passed uncalled and run later, but allAccounts() runs here, so its
  // value is stored in the definition.
  out.push_back(kind("data_overview", text<&L::dashboardDataOverviewWidgetTitle>(),
                     text<&L::dashboardDataOverviewWidgetDescription>(), {S::small}, S::small,
                     defaultDataOverviewProps, defaultDataOverviewProps, allAccounts(), "DataOverviewDashboardWidget",
                     "DataOverviewWidgetEditorPage", &AppRoutes::dashboardDataOverviewEditorFor));
  out.push_back(kind("data_sync", text<&L::dashboardDataSyncWidgetTitle>(),
                     text<&L::dashboardDataSyncWidgetDescription>(), {S::small, S::medium}, S::small,
                     [] { return DashboardWidgetDefinition::emptyProps(); }, {}, std::nullopt,
                     "DataSyncDashboardWidget", "DataSyncWidgetEditorPage", &AppRoutes::dashboardDataSyncEditorFor));
  out.push_back(kind("monthly_flow", text<&L::dashboardMonthlyFlowWidgetTitle>(),
                     text<&L::dashboardMonthlyFlowWidgetDescription>(), {S::small}, S::small, defaultMonthlyFlowProps,
                     defaultMonthlyFlowProps, std::nullopt, "MonthlyFlowDashboardWidget", "MonthlyFlowWidgetEditorPage",
                     &AppRoutes::dashboardMonthlyFlowEditorFor));
  out.push_back(kind("holdings_detail", text<&L::dashboardHoldingsDetailWidgetTitle>(),
                     text<&L::dashboardHoldingsDetailWidgetDescription>(), {S::medium, S::large}, S::medium,
                     defaultHoldingsDetailProps, {}, std::nullopt, "HoldingsDetailDashboardWidget",
                     "HoldingsDetailWidgetEditorPage", &AppRoutes::dashboardHoldingsDetailEditorFor));
  out.push_back(kind("holdings_pnl", text<&L::dashboardHoldingsPnlWidgetTitle>(),
                     text<&L::dashboardHoldingsPnlWidgetDescription>(), {S::medium, S::large}, S::medium,
                     defaultHoldingsPnlProps, {}, std::nullopt, "HoldingsPnlDashboardWidget",
                     "HoldingsPnlWidgetEditorPage", &AppRoutes::dashboardHoldingsPnlEditorFor));
  // Starts small and stops at medium, unlike the other two holdings kinds, which offer medium and
  // large.
  out.push_back(kind("holdings_weight", text<&L::dashboardHoldingsWeightWidgetTitle>(),
                     text<&L::dashboardHoldingsWeightWidgetDescription>(), {S::small, S::medium}, S::small,
                     defaultHoldingsWeightProps, {}, allAccounts(), "HoldingsWeightDashboardWidget",
                     "HoldingsWeightWidgetEditorPage", &AppRoutes::dashboardHoldingsWeightEditorFor));
  out.push_back(kind("pnl_statistics", text<&L::dashboardPnlStatisticsWidgetTitle>(),
                     text<&L::dashboardPnlStatisticsWidgetDescription>(), {S::medium, S::large}, S::medium,
                     defaultPnlStatisticsProps, defaultPnlStatisticsProps, allAccounts(),
                     "PnlStatisticsDashboardWidget", "PnlStatisticsWidgetEditorPage",
                     &AppRoutes::dashboardPnlStatisticsEditorFor));
  out.push_back(kind("daily_pnl", text<&L::dashboardDailyPnlWidgetTitle>(),
                     text<&L::dashboardDailyPnlWidgetDescription>(), {S::medium, S::large}, S::medium,
                     defaultDailyPnlCalendarProps, defaultDailyPnlCalendarProps, allAccounts(),
                     "DailyPnlDashboardWidget", "DailyPnlWidgetEditorPage", &AppRoutes::dashboardDailyPnlEditorFor));
  // Has a default data source but no preview props; the two are set independently.
  out.push_back(kind("cumulative_pnl", text<&L::dashboardCumulativePnlWidgetTitle>(),
                     text<&L::dashboardCumulativePnlWidgetDescription>(), {S::medium, S::large}, S::medium,
                     defaultCumulativePnlProps, {}, allAccounts(), "CumulativePnlDashboardWidget",
                     "CumulativePnlWidgetEditorPage", &AppRoutes::dashboardCumulativePnlEditorFor));
  return out;
}

// The local static is initialised once, even when first calls come from several threads, and lives
// until program exit, so view models can keep a plain reference to it.
const DashboardWidgetRegistry& dashboardWidgetRegistry() {
  static const DashboardWidgetRegistry registry(builtInWidgetDefinitions());
  return registry;
}

}  // namespace cindral::dashboard
