/*
 * Ties each page key to the QML component, view-model factory and title text key of its page,
 * through one constant table and a lookup by exact key. Most table rows name a feature's factory
 * directly, because it already has the ViewModelFactory signature. The small functions before the
 * table adapt the factories that take other arguments, such as the id from the route match or
 * builders for links to other pages. Passing those builders in here keeps the choice of target
 * route in the router layer. The table has static storage and is only read, so a pointer from
 * routePage stays valid after the call.
 */
#include "app/router/route_pages.h"

#include <array>
#include <cstring>

#include "core/routing/app_routes.h"
#include "core/routing/route_matcher.h"
#include "features/accounts/presentation/account_pages.h"
#include "features/accounts/presentation/detail/account_detail_page.h"
#include "features/activities/presentation/activity_pages.h"
#include "features/assets/presentation/asset_pages.h"
#include "features/assets/presentation/detail/asset_detail_page.h"
#include "features/dashboard/presentation/dashboard_route_pages.h"
#include "features/dashboard/presentation/overview/dashboard_overview_page.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_pages.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_editor.h"
#include "features/dashboard/presentation/widgets/data_overview/data_overview_pages.h"
#include "features/dashboard/presentation/widgets/data_sync/data_sync_dashboard_widget.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_widget_editors.h"
#include "features/dashboard/presentation/widgets/holdings_weight/widget_target_groups_page.h"
#include "features/dashboard/presentation/widgets/monthly_flow/monthly_flow_pages.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_editor.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_widget.h"
#include "features/dashboard/presentation/widgets/quick_functions/quick_functions_pages.h"
#include "features/export/presentation/data_export_page.h"
#include "features/import/presentation/import_page.h"
#include "features/limits/presentation/limit_pages.h"
#include "features/mail/presentation/mail_inbox_view_model.h"
#include "features/mail/presentation/mail_model_view_models.h"
#include "features/mail/presentation/mail_review_view_model.h"
#include "features/portfolio/presentation/portfolio_home_page.h"
#include "features/quotes/presentation/quote_pages.h"
#include "features/reports/presentation/realized_gains_page.h"
#include "features/reports/presentation/report_pages.h"
#include "features/reports/presentation/reports_hub_view_model.h"
#include "features/settings/developer/presentation/developer_route_pages.h"
#include "features/settings/diagnostics/presentation/diagnostics_route_pages.h"
#include "features/settings/presentation/settings_route_pages.h"
#include "features/sync/presentation/sync_route_pages.h"
#include "features/taxonomy/presentation/taxonomy_pages.h"

namespace cindral::router {

namespace {

// ViewModelFactory is a plain function pointer, so a table row cannot bind an extra argument such
// as a route builder; a named function with the exact signature does it instead. The match is
// unnamed because this list takes nothing from the location, but the parameter must stay for the
// signature to fit.
QObject* accountsPage(ProviderContainer& scope, const RouteMatch&) {
  // Passes the builder function itself, not a location: which account is opened is not known yet
  // when the list page is made.
  return accounts::makeAccountsPageViewModel(scope, &AppRoutes::accountDetail);
}

// Adapts the portfolio factory for its asset link; the match is dropped, so two locations that
// differ only in their parameters would get the same arguments here.
QObject* portfolioHomePage(ProviderContainer& scope, const RouteMatch&) {
  return portfolio::makePortfolioHomeViewModel(scope, &AppRoutes::assetDetail);
}

// Exists only to drop the match: the hub's factory is called with the scope alone, which does not
// fit the two-parameter pointer type of the table.
QObject* reportsPage(ProviderContainer& scope, const RouteMatch&) { return reports::makeReportsHubViewModel(scope); }

// Here too the factory is called without the match, so a parameter added to this route has no
// effect until it is passed on here.
QObject* realizedGainsPage(ProviderContainer& scope, const RouteMatch&) {
  return reports::makeRealizedGainsViewModel(scope);
}
// Unlike the account performance row, which names its factory directly, this page needs the asset
// detail builder and so goes through an adapter.
QObject* symbolPerformancePage(ProviderContainer& scope, const RouteMatch&) {
  return reports::makeSymbolPerformanceViewModel(scope, &AppRoutes::assetDetail);
}

// Serves the key DashboardPage. The similar key DashboardHomePage has its own row with
// makeDashboardHomeViewModel, so a change here does not touch the home page.
QObject* dashboardOverviewPage(ProviderContainer& scope, const RouteMatch&) {
  return dashboard::makeDashboardOverviewViewModel(scope, &AppRoutes::assetDetail);
}

// The account to show comes from the match parameter "id". The name is a plain string that the
// compiler cannot check, so renaming the parameter in the route means changing it here as well.
QObject* accountDetailPage(ProviderContainer& scope, const RouteMatch& match) {
  // The three builders in braces are positional: transaction edit, cash audit, asset detail. Keep
  // their order in step with the type declared by the accounts feature; two builders with the same
  // signature could be swapped without a compile error, and links would then open the wrong page.
  return accounts::makeAccountDetailViewModel(
      scope, match.param("id"),
      {&AppRoutes::transactionEdit, &AppRoutes::settingsCashAuditFor, &AppRoutes::assetDetail});
}

// Reads a parameter of the same name as the account page does, but here it identifies an asset, so
// the two adapters are not interchangeable although their signatures are equal.
QObject* assetDetailPage(ProviderContainer& scope, const RouteMatch& match) {
  return assets::makeAssetDetailViewModel(scope, match.param("id"), {&AppRoutes::transactionEdit});
}

// Passes the whole match on instead of a single parameter, so the mail feature decides what it
// reads from it; the adapter is needed only for the added detail builder.
QObject* mailInboxPage(ProviderContainer& scope, const RouteMatch& match) {
  return mail::makeMailInboxViewModel(scope, match, &AppRoutes::settingsMailDetail);
}

// clang-format off
const std::array kPages{
    RoutePage{"DashboardHomePage", dashboard::kDashboardViewUrl, dashboard::makeDashboardHomeViewModel, "navDashboard"},
    RoutePage{"PortfolioHomePage", portfolio::kPortfolioHomePageUrl, portfolioHomePage, "portfolioTitle"},
    RoutePage{"TransactionsPage", activities::kTransactionsPageUrl, activities::makeTransactionsViewModel, "navTransactions"},
    RoutePage{"ActivityFormPage", activities::kActivityFormPageUrl, activities::makeActivityFormViewModel, "navTransactions"},
    RoutePage{"ImportPage", csvimport::kImportPageUrl, csvimport::makeImportViewModel, "importTitle"},
    RoutePage{"ReportsPage", reports::kReportsPageUrl, reportsPage, "navReports"},
    RoutePage{"IncomePage", reports::kIncomePageUrl, reports::makeIncomeViewModel, "exportGroupIncome"},
    RoutePage{"NetWorthPage", reports::kNetWorthPageUrl, reports::makeNetWorthViewModel, "dashboardMonthlyFlowNetWorthLabel"},
    RoutePage{"AccountPerformancePage", reports::kAccountPerformancePageUrl, reports::makeAccountPerformanceViewModel, "reportsPerformance"},
    RoutePage{"DailyPnlPage", reports::kDailyPnlPageUrl, reports::makeDailyPnlViewModel, "dailyPnlTitle"},
    RoutePage{"SymbolPerformancePage", reports::kSymbolPerformancePageUrl, symbolPerformancePage, "reportsPerformance"},
    RoutePage{"RealizedGainsPage", reports::kRealizedGainsPageUrl, realizedGainsPage, "exportDatasetRealized"},
    RoutePage{"AllocationDetailPage", reports::kAllocationDetailPageUrl, reports::makeAllocationDetailViewModel, "reportsAllocation"},
    RoutePage{"SettingsPage", settings::kSettingsPageUrl, settings::makeSettingsViewModel, "navMine"},
    RoutePage{"AccountsPage", accounts::kAccountsPageUrl, accountsPage, "accountsTitle"},
    RoutePage{"PlatformsPage", accounts::kPlatformsPageUrl, accounts::makePlatformsPageViewModel, "platformsTitle"},
    RoutePage{"PortfoliosPage", accounts::kPortfoliosPageUrl, accounts::makePortfoliosPageViewModel, "portfoliosTitle"},
    RoutePage{"AssetProfilesPage", assets::kAssetProfilesPageUrl, assets::makeAssetProfilesViewModel, "assetsProfileTitle"},
    RoutePage{"TaxonomyPage", taxonomy::kTaxonomyPageUrl, taxonomy::makeTaxonomyPageViewModel, "taxonomyTitle"},
    RoutePage{"UnclassifiedAssetsPage", assets::kUnclassifiedAssetsPageUrl, assets::makeUnclassifiedAssetsViewModel,
             "taxonomyUnclassifiedTitle"},
    RoutePage{"SyncSettingsPage", sync::kSyncSettingsPageUrl, sync::makeSyncSettingsPageViewModel, "dashboardDataSyncWidgetTitle"},
    RoutePage{"PairingPage", sync::kPairingPageUrl, sync::makePairingPageViewModel, "dashboardDataSyncWidgetTitle"},
    RoutePage{"RecoveryCodePage", sync::kRecoveryCodePageUrl, sync::makeRecoveryCodePageViewModel, "cloudSyncRecoveryCode"},
    RoutePage{"DevicesPage", sync::kDevicesPageUrl, sync::makeDevicesPageViewModel, "cloudSyncDevices"},
    RoutePage{"SyncDiagnosticsPage", sync::kSyncDiagnosticsPageUrl, sync::makeSyncDiagnosticsPageViewModel, "settingsDiagnostics"},
    RoutePage{"LogsPage", settings::kLogsPageUrl, settings::makeLogsViewModel, "logsTitle"},
    RoutePage{"HealthPage", diagnostics::kHealthPageUrl, diagnostics::makeHealthViewModel, "healthCenterTitle"},
    RoutePage{"CashAuditPage", diagnostics::kCashAuditPageUrl, diagnostics::makeCashAuditViewModel, "cashAuditTitle"},
    RoutePage{"DataSourcesPage", settings::kDataSourcesPageUrl, settings::makeDataSourcesViewModel, "dataSourcesTitle"},
    RoutePage{"WidgetTargetGroupsPage", dashboard::kWidgetTargetGroupsPageUrl, dashboard::makeWidgetTargetGroupsViewModel,
             "dashboardTemplateTargetGroupTitle"},
    RoutePage{"ImportHistoryPage", diagnostics::kImportHistoryPageUrl, diagnostics::makeImportHistoryViewModel, "importsHistoryTitle"},
    RoutePage{"ImportRunDetailPage", diagnostics::kImportRunDetailPageUrl, diagnostics::makeImportRunDetailViewModel, "importRunTitle"},
    RoutePage{"HoldingsSnapshotsPage", diagnostics::kHoldingsSnapshotsPageUrl, diagnostics::makeHoldingsSnapshotsViewModel, "accountsTrackingHoldings"},
    RoutePage{"LotsPage", diagnostics::kLotsPageUrl, diagnostics::makeLotsViewModel, "lotsTitle"},
    RoutePage{"FxConflictsPage", diagnostics::kFxConflictsPageUrl, diagnostics::makeFxConflictsViewModel, "fxConflictsTitle"},
    RoutePage{"QuoteImportPage", quotes::kQuoteImportPageUrl, quotes::makeQuoteImportViewModel, "quoteImportTitle"},
    RoutePage{"QuoteListPage", quotes::kQuoteListPageUrl, quotes::makeQuoteListViewModel, "quoteListTitle"},
    RoutePage{"DataExportPage", exporting::kDataExportPageUrl, exporting::makeDataExportViewModel, "exportTitle"},
    RoutePage{"NeedsReviewPage", activities::kNeedsReviewPageUrl, activities::makeNeedsReviewViewModel, "needsReviewTitle"},
    RoutePage{"DuplicateActivitiesPage", activities::kDuplicateActivitiesPageUrl, activities::makeDuplicateActivitiesViewModel, "duplicatesTitle"},
    RoutePage{"TransferReviewPage", activities::kTransferReviewPageUrl, activities::makeTransferReviewViewModel, "transfersReviewTitle"},
    RoutePage{"ContributionLimitsPage", limits::kLimitsPageUrl, limits::makeLimitsPageViewModel, "limitsTitle"},
    RoutePage{"ProfilesPage", settings::kProfilesPageUrl, settings::makeProfilesViewModel, "profilesTitle"},
    RoutePage{"CustomTabPage", dashboard::kDashboardViewUrl, dashboard::makeCustomTabViewModel, ""},
    RoutePage{"DeveloperOptionsPage", developer::kDeveloperOptionsPageUrl, developer::makeDeveloperOptionsViewModel, "developerOptionsTitle"},
    RoutePage{"WidgetTargetsPage", settings::kWidgetTargetsPageUrl, settings::makeWidgetTargetsViewModel, "widgetTargetsTitle"},
    RoutePage{"DashboardSyncPage", dashboard::kDashboardSyncPageUrl, dashboard::makeDashboardSyncPageViewModel, "dashboardBackupTitle"},
    RoutePage{"DataSyncPage", sync::kDataSyncPageUrl, sync::makeDataSyncPageViewModel, "dashboardDataSyncWidgetTitle"},
    RoutePage{"MailInboxPage", mail::kMailInboxPageUrl, mailInboxPage, "mailTitle"},
    RoutePage{"MailModelListPage", mail::kMailModelListPageUrl, mail::makeMailModelListViewModel, "mailEditModelTitle"},
    RoutePage{"MailReviewPage", mail::kMailReviewPageUrl, mail::makeMailReviewViewModel, "mailMailDetailTitle"},
    RoutePage{"NavigationSettingsPage", settings::kNavigationSettingsPageUrl, settings::makeNavigationSettingsViewModel, "navigationSettingsTitle"},
    RoutePage{"AccountDetailPage", accounts::kAccountDetailPageUrl, accountDetailPage, "exportGroupAccounts"},
    RoutePage{"AssetDetailPage", assets::kAssetDetailPageUrl, assetDetailPage, "assetsProfileTitle"},
    RoutePage{"QuickFunctionsWidgetEditorPage", dashboard::kQuickFunctionsEditorPageUrl, dashboard::makeQuickFunctionsEditorViewModel,
             "dashboardQuickFunctionsWidgetTitle"},
    RoutePage{"DataOverviewWidgetEditorPage", dashboard::kDataOverviewEditorPageUrl, dashboard::makeDataOverviewEditorViewModel,
             "dashboardDataOverviewWidgetTitle"},
    RoutePage{"DataSyncWidgetEditorPage", dashboard::kDataSyncEditorPageUrl, dashboard::makeDataSyncEditorViewModel,
             "dashboardDataSyncWidgetTitle"},
    RoutePage{"MonthlyFlowWidgetEditorPage", dashboard::kMonthlyFlowEditorPageUrl, dashboard::makeMonthlyFlowEditorViewModel,
             "dashboardMonthlyFlowWidgetTitle"},
    RoutePage{"HoldingsDetailWidgetEditorPage", dashboard::kHoldingsDetailEditorPageUrl, dashboard::makeHoldingsDetailEditorViewModel,
             "dashboardHoldingsDetailWidgetTitle"},
    RoutePage{"HoldingsPnlWidgetEditorPage", dashboard::kHoldingsPnlEditorPageUrl, dashboard::makeHoldingsPnlEditorViewModel,
             "dashboardHoldingsPnlWidgetTitle"},
    RoutePage{"HoldingsWeightWidgetEditorPage", dashboard::kHoldingsWeightEditorPageUrl, dashboard::makeHoldingsWeightEditorViewModel,
             "dashboardHoldingsWeightWidgetTitle"},
    RoutePage{"PnlStatisticsWidgetEditorPage", dashboard::kPnlStatisticsEditorPageUrl,
             dashboard::makePnlStatisticsEditorViewModel, "dashboardPnlStatisticsWidgetTitle"},
    RoutePage{"DailyPnlWidgetEditorPage", dashboard::kDailyPnlEditorPageUrl, dashboard::makeDailyPnlEditorViewModel, "dashboardDailyPnlWidgetTitle"},
    RoutePage{"CumulativePnlWidgetEditorPage", dashboard::kCumulativePnlEditorPageUrl, dashboard::makeCumulativePnlEditorViewModel,
             "dashboardCumulativePnlWidgetTitle"},
    RoutePage{"DashboardPage", dashboard::kDashboardOverviewPageUrl, dashboardOverviewPage, "navOverview"},
};
// clang-format on

}  // namespace

// Walks the table from the top and returns the address of the first row whose key is equal, so a
// second row with the same key would never be reached. The key is the identity of a page, not its
// component: DashboardHomePage and CustomTabPage share kDashboardViewUrl and differ in their
// factory and title key.
const RoutePage* routePage(const QString& key) {
  // Converted once and kept in a local, because constData points into this byte array and must
  // stay valid for the whole loop. The table keys are plain ASCII, so a key that is in the table
  // converts without loss. A null or empty string becomes "", which equals no row.
  const QByteArray k = key.toLatin1();
  // The loop variable must stay a reference: with a copy, the returned address would point to a
  // local that is gone after the return.
  for (const RoutePage& page : kPages) {
    // strcmp compares the characters; == on the two pointers would compare addresses. The match is
    // whole and case-sensitive: "accountsPage" does not find "AccountsPage".
    if (std::strcmp(page.key, k.constData()) == 0) return &page;
  }
  // Callers must check for null before using the result. Null means that the key has no row, which
  // differs from a row with an empty component, the mark of a page that is known but not built.
  return nullptr;
}

}  // namespace cindral::router
