#include "app/router/route_pages.h"

#include <array>
#include <cstring>

#include "features/import/presentation/import_page.h"
#include "features/quotes/presentation/quote_pages.h"

namespace cindral::router {

namespace {

// clang-format off
const std::array kPages{
    RoutePage{"DashboardHomePage", "", nullptr, "navDashboard"},
    RoutePage{"PortfolioHomePage", "", nullptr, "portfolioTitle"},
    RoutePage{"TransactionsPage", "", nullptr, "navTransactions"},
    RoutePage{"ActivityFormPage", "", nullptr, "navTransactions"},
    RoutePage{"ImportPage", csvimport::kImportPageUrl, csvimport::makeImportViewModel, "importTitle"},
    RoutePage{"ReportsPage", "", nullptr, "navReports"},
    RoutePage{"IncomePage", "", nullptr, "exportGroupIncome"},
    RoutePage{"NetWorthPage", "", nullptr, "dashboardMonthlyFlowNetWorthLabel"},
    RoutePage{"AccountPerformancePage", "", nullptr, "reportsPerformance"},
    RoutePage{"DailyPnlPage", "", nullptr, "dailyPnlTitle"},
    RoutePage{"SymbolPerformancePage", "", nullptr, "reportsPerformance"},
    RoutePage{"RealizedGainsPage", "", nullptr, "exportDatasetRealized"},
    RoutePage{"AllocationDetailPage", "", nullptr, "reportsAllocation"},
    RoutePage{"SettingsPage", "", nullptr, "navMine"},
    RoutePage{"AccountsPage", "", nullptr, "dashboardMonthlyFlowAccounts"},
    RoutePage{"PlatformsPage", "", nullptr, "platformsTitle"},
    RoutePage{"PortfoliosPage", "", nullptr, "portfoliosTitle"},
    RoutePage{"AssetProfilesPage", "", nullptr, "assetsProfileTitle"},
    RoutePage{"TaxonomyPage", "", nullptr, "taxonomyTitle"},
    RoutePage{"UnclassifiedAssetsPage", "", nullptr, "taxonomyUnclassifiedTitle"},
    RoutePage{"SyncSettingsPage", "", nullptr, "dashboardDataSyncWidgetTitle"},
    RoutePage{"PairingPage", "", nullptr, "dashboardDataSyncWidgetTitle"},
    RoutePage{"RecoveryCodePage", "", nullptr, "cloudSyncRecoveryCode"},
    RoutePage{"DevicesPage", "", nullptr, "cloudSyncDevices"},
    RoutePage{"SyncDiagnosticsPage", "", nullptr, "settingsDiagnostics"},
    RoutePage{"LogsPage", "", nullptr, "logsTitle"},
    RoutePage{"HealthPage", "", nullptr, "healthCenterTitle"},
    RoutePage{"CashAuditPage", "", nullptr, "cashAuditTitle"},
    RoutePage{"DataSourcesPage", "", nullptr, "dataSourcesTitle"},
    RoutePage{"WidgetTargetGroupsPage", "", nullptr, "dashboardTemplateTargetGroupTitle"},
    RoutePage{"ImportHistoryPage", "", nullptr, "importsHistoryTitle"},
    RoutePage{"ImportRunDetailPage", "", nullptr, "importRunTitle"},
    RoutePage{"HoldingsSnapshotsPage", "", nullptr, "portfolioTitle"},
    RoutePage{"LotsPage", "", nullptr, "lotsTitle"},
    RoutePage{"FxConflictsPage", "", nullptr, "fxConflictsTitle"},
    RoutePage{"QuoteImportPage", quotes::kQuoteImportPageUrl, quotes::makeQuoteImportViewModel, "quoteImportTitle"},
    RoutePage{"QuoteListPage", quotes::kQuoteListPageUrl, quotes::makeQuoteListViewModel, "quoteListTitle"},
    RoutePage{"DataExportPage", "", nullptr, "exportTitle"},
    RoutePage{"NeedsReviewPage", "", nullptr, "needsReviewTitle"},
    RoutePage{"DuplicateActivitiesPage", "", nullptr, "duplicatesTitle"},
    RoutePage{"TransferReviewPage", "", nullptr, "transfersReviewTitle"},
    RoutePage{"ContributionLimitsPage", "", nullptr, "limitsTitle"},
    RoutePage{"ProfilesPage", "", nullptr, "profilesTitle"},
    RoutePage{"CustomTabPage", "", nullptr, ""},
    RoutePage{"DeveloperOptionsPage", "", nullptr, "developerOptionsTitle"},
    RoutePage{"WidgetTargetsPage", "", nullptr, "widgetTargetsTitle"},
    RoutePage{"DashboardSyncPage", "", nullptr, "dashboardBackupTitle"},
    RoutePage{"DataSyncPage", "", nullptr, "dashboardDataSyncWidgetTitle"},
    RoutePage{"MailInboxPage", "", nullptr, "mailTitle"},
    RoutePage{"MailModelListPage", "", nullptr, "mailEditModelTitle"},
    RoutePage{"MailReviewPage", "", nullptr, "mailMailDetailTitle"},
    RoutePage{"NavigationSettingsPage", "", nullptr, "navigationSettingsTitle"},
    RoutePage{"AccountDetailPage", "", nullptr, "exportGroupAccounts"},
    RoutePage{"AssetDetailPage", "", nullptr, "assetsProfileTitle"},
    RoutePage{"QuickFunctionsWidgetEditorPage", "", nullptr, "dashboardQuickFunctionsWidgetTitle"},
    RoutePage{"DataOverviewWidgetEditorPage", "", nullptr, "dashboardDataOverviewWidgetTitle"},
    RoutePage{"DataSyncWidgetEditorPage", "", nullptr, "dashboardDataSyncWidgetTitle"},
    RoutePage{"MonthlyFlowWidgetEditorPage", "", nullptr, "dashboardMonthlyFlowWidgetTitle"},
    RoutePage{"HoldingsDetailWidgetEditorPage", "", nullptr, "dashboardHoldingsDetailWidgetTitle"},
    RoutePage{"HoldingsPnlWidgetEditorPage", "", nullptr, "dashboardHoldingsPnlWidgetTitle"},
    RoutePage{"HoldingsWeightWidgetEditorPage", "", nullptr, "dashboardHoldingsWeightWidgetTitle"},
    RoutePage{"PnlStatisticsWidgetEditorPage", "", nullptr, "dashboardPnlStatisticsWidgetTitle"},
    RoutePage{"DailyPnlWidgetEditorPage", "", nullptr, "dashboardDailyPnlWidgetTitle"},
    RoutePage{"CumulativePnlWidgetEditorPage", "", nullptr, "dashboardCumulativePnlWidgetTitle"},
    RoutePage{"DashboardPage", "", nullptr, "navOverview"},
};
// clang-format on

}  // namespace

const RoutePage* routePage(const QString& key) {
  const QByteArray k = key.toLatin1();
  for (const RoutePage& page : kPages) {
    if (std::strcmp(page.key, k.constData()) == 0) return &page;
  }
  return nullptr;
}

}  // namespace cindral::router
