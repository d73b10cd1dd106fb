/*
 * Holds the fixed lists of routes and shell branches, with the small functions that turn a match
 * into the arguments of its page. The matcher takes the first route that fits, so a literal path
 * must stand before a parameter pattern that would also fit it: "/settings/mail/parse" comes
 * before "/settings/mail/:id". A parent must stand before its children, because the matcher looks
 * it up while compiling the table. Each argument function sees nothing but the match, so the names
 * it asks for must be those in the route's pattern or query.
 */
#include "core/routing/route_table.h"

#include <array>

#include "core/routing/route_matcher.h"

namespace cindral::router {

namespace {


// Shares ActivityFormPage with editActivity(), so both fill the same key; here the id is an empty
// string, as "/transactions/new" carries none.
QVariantMap newActivity(const RouteMatch&) { return {{QStringLiteral("activityId"), QString()}}; }
// "id" is the ":id" segment of "/transactions/:id/edit", already percent-decoded by the matcher:
// "a%2Fb" in the path arrives as "a/b". param() gives an empty string for a name the pattern
// lacks, so a misspelt name would not fail visibly.
QVariantMap editActivity(const RouteMatch& m) { return {{QStringLiteral("activityId"), m.param("id")}}; }

// Both queries are optional and fall back independently: "?group=sector" gives the group "sector"
// with the key "unknown", and no query at all gives "class" and "unknown".
QVariantMap allocationDetail(const RouteMatch& m) {
  // The default depends on the query being present, not on its text: "?group=" keeps an empty
  // group instead of "class".
  const QString group = m.hasQuery("group") ? m.queryValue("group") : QStringLiteral("class");
  const QString key = m.hasQuery("key") ? m.queryValue("key") : QStringLiteral("unknown");
  return {{QStringLiteral("group"), group}, {QStringLiteral("key"), key}};
}

// This device approves another one; it is not the new device.
QVariantMap pairingApprover(const RouteMatch&) { return {{QStringLiteral("role"), QStringLiteral("approver")}}; }

// The page gets a bool, not the query text. The comparison is exact, so "?focus=issues" gives
// true, while "?focus=Issues", another value or no query gives false.
QVariantMap syncDiagnostics(const RouteMatch& m) {
  return {{QStringLiteral("focusIssues"), m.queryValue("focus") == QLatin1String("issues")}};
}

// Reads the query that AppRoutes::settingsCashAuditFor() writes. The page cannot tell a missing
// "account" from an empty one, since both arrive as an empty string; the plain
// "/settings/cash-audit" therefore opens with an empty accountId.
QVariantMap cashAudit(const RouteMatch& m) { return {{QStringLiteral("accountId"), m.queryValue("account")}}; }
// The id is the last segment of "/settings/imports/:id". The list at "/settings/imports" has one
// segment fewer, so it can't end up here.
QVariantMap importRun(const RouteMatch& m) { return {{QStringLiteral("importRunId"), m.param("id")}}; }

// The three custom routes share CustomTabPage and have literal paths, so the match holds no number
// to read. PageArguments is a plain function pointer and cannot capture one either, hence one
// function for each tab. The number is that of the path, not the branch: "/custom/1" is tab 1 on
// branch 5.
QVariantMap customTab1(const RouteMatch&) { return {{QStringLiteral("tabNumber"), 1}}; }
QVariantMap customTab2(const RouteMatch&) { return {{QStringLiteral("tabNumber"), 2}}; }
QVariantMap customTab3(const RouteMatch&) { return {{QStringLiteral("tabNumber"), 3}}; }

// MailReviewPage serves two routes and gets the same two keys from both. Here there is no stored
// mail to name, so the id is empty and the flag tells the page to work from pasted text.
QVariantMap mailPasted(const RouteMatch&) {
  return {{QStringLiteral("mailId"), QString()}, {QStringLiteral("pastedText"), true}};
}
// The counterpart for an existing mail. This route comes after the literal "models" and "parse"
// routes, so those two words are matched there and do not arrive as an id.
QVariantMap mailDetail(const RouteMatch& m) {
  return {{QStringLiteral("mailId"), m.param("id")}, {QStringLiteral("pastedText"), false}};
}

// The pattern calls its parameter "id", while the page property is "accountId"; only the key on
// the left is seen by the page.
QVariantMap accountDetail(const RouteMatch& m) { return {{QStringLiteral("accountId"), m.param("id")}}; }
// Same pattern parameter as for accounts but a different property name, so the two functions
// cannot stand in for each other.
QVariantMap assetDetail(const RouteMatch& m) { return {{QStringLiteral("assetId"), m.param("id")}}; }

// Instance from the path; tab "home" when absent; landscape only for that
// exact text (what the orientation's fromStorage reads).
QVariantMap widgetEditor(const RouteMatch& m) {
  // As with the allocation queries, only a missing "tab" gets the default; "?tab=" passes on an
  // empty tab id.
  const QString tab = m.hasQuery("tab") ? m.queryValue("tab") : QStringLiteral("home");
  // Anything else becomes portrait, including a missing query, an empty value and "Landscape" with
  // a capital, so the page receives one of two values whatever the location says.
  const QString orientation =
      m.queryValue("orientation") == QLatin1String("landscape") ? QStringLiteral("landscape") : QStringLiteral("portrait");
  // The widget patterns name their parameter ":instanceId", not ":id" as elsewhere in the table; a
  // new editor route must keep that name, or the page would get an empty instance id.
  return {{QStringLiteral("instanceId"), m.param("instanceId")},
          {QStringLiteral("tabId"), tab},
          {QStringLiteral("orientation"), orientation}};
}

using G = RouteGuard;
// Must point to a real string and not be null, because the matcher builds a std::string from the
// parent field of every route.
constexpr const char* kNone = "";

// clang-format off
const std::array kRoutes{
    // Shell, branch 0: dashboard.
    RouteDef{"/", kNone, "dashboard", "DashboardHomePage", 0},
    // Branch 1: portfolio.
    RouteDef{"/portfolio", kNone, "portfolio", "PortfolioHomePage", 1},
    // Branch 2: transactions.
    RouteDef{"/transactions", kNone, "transactions", "TransactionsPage", 2},
    RouteDef{"/transactions/new", "/transactions", "transactionsNew", "ActivityFormPage", -1, G::none, kNone, newActivity},
    RouteDef{"/transactions/import", "/transactions", "transactionsImport", "ImportPage", -1},
    RouteDef{"/transactions/:id/edit", "/transactions", "transactionsEdit", "ActivityFormPage", -1, G::none, kNone, editActivity},
    // Branch 3: reports.
    RouteDef{"/reports", kNone, "reports", "ReportsPage", 3},
    RouteDef{"/reports/income", "/reports", kNone, "IncomePage", -1},
    RouteDef{"/reports/net-worth", "/reports", kNone, "NetWorthPage", -1},
    RouteDef{"/reports/accounts", "/reports", kNone, "AccountPerformancePage", -1},
    RouteDef{"/reports/daily-pnl", "/reports", kNone, "DailyPnlPage", -1},
    RouteDef{"/reports/symbol", "/reports", kNone, "SymbolPerformancePage", -1},
    RouteDef{"/reports/realized", "/reports", "reportsRealized", "RealizedGainsPage", -1},
    RouteDef{"/reports/allocation", "/reports", kNone, "AllocationDetailPage", -1, G::none, kNone, allocationDetail},
    // Branch 4: settings and its 24 children.
    RouteDef{"/settings", kNone, "settings", "SettingsPage", 4},
    RouteDef{"/settings/accounts", "/settings", "settingsAccounts", "AccountsPage", -1},
    RouteDef{"/settings/platforms", "/settings", "settingsPlatforms", "PlatformsPage", -1, G::experimental, "experimental.platformManagement"},
    RouteDef{"/settings/portfolios", "/settings", "settingsPortfolios", "PortfoliosPage", -1},
    RouteDef{"/settings/assets", "/settings", "settingsAssets", "AssetProfilesPage", -1, G::experimental, "experimental.assetClassification"},
    RouteDef{"/settings/taxonomy", "/settings", "settingsTaxonomy", "TaxonomyPage", -1, G::experimental, "experimental.taxonomyManagement"},
    RouteDef{"/settings/taxonomy/unclassified", "/settings/taxonomy", "settingsTaxonomyUnclassified", "UnclassifiedAssetsPage", -1},
    RouteDef{"/settings/sync", "/settings", "settingsSync", "SyncSettingsPage", -1},
    RouteDef{"/settings/sync/pairing", "/settings/sync", "settingsSyncPairing", "PairingPage", -1, G::none, kNone, pairingApprover},
    RouteDef{"/settings/sync/recovery", "/settings/sync", "settingsSyncRecovery", "RecoveryCodePage", -1},
    RouteDef{"/settings/sync/devices", "/settings/sync", "settingsSyncDevices", "DevicesPage", -1},
    RouteDef{"/settings/sync/diagnostics", "/settings/sync", "settingsSyncDiagnostics", "SyncDiagnosticsPage", -1, G::none, kNone, syncDiagnostics},
    RouteDef{"/settings/logs", "/settings", "settingsLogs", "LogsPage", -1},
    RouteDef{"/settings/health", "/settings", "settingsHealth", "HealthPage", -1},
    RouteDef{"/settings/cash-audit", "/settings", "settingsCashAudit", "CashAuditPage", -1, G::none, kNone, cashAudit},
    RouteDef{"/settings/data-sources", "/settings", "settingsDataSources", "DataSourcesPage", -1},
    RouteDef{"/settings/widget-target-groups", "/settings", "settingsWidgetTargetGroups", "WidgetTargetGroupsPage", -1},
    RouteDef{"/settings/imports", "/settings", "settingsImports", "ImportHistoryPage", -1},
    RouteDef{"/settings/imports/:id", "/settings/imports", kNone, "ImportRunDetailPage", -1, G::none, kNone, importRun},
    RouteDef{"/settings/holdings", "/settings", "settingsHoldings", "HoldingsSnapshotsPage", -1},
    RouteDef{"/settings/lots", "/settings", "settingsLots", "LotsPage", -1},
    RouteDef{"/settings/fx-conflicts", "/settings", "settingsFxConflicts", "FxConflictsPage", -1},
    RouteDef{"/settings/quote-import", "/settings", "settingsQuoteImport", "QuoteImportPage", -1},
    RouteDef{"/settings/quotes", "/settings", "settingsQuotes", "QuoteListPage", -1},
    RouteDef{"/settings/export", "/settings", "settingsExport", "DataExportPage", -1, G::experimental, "experimental.dataExport"},
    RouteDef{"/settings/review", "/settings", "settingsReview", "NeedsReviewPage", -1},
    RouteDef{"/settings/duplicates", "/settings", "settingsDuplicates", "DuplicateActivitiesPage", -1},
    RouteDef{"/settings/transfers", "/settings", "settingsTransfers", "TransferReviewPage", -1},
    RouteDef{"/settings/limits", "/settings", kNone, "ContributionLimitsPage", -1},
    RouteDef{"/settings/profiles", "/settings", kNone, "ProfilesPage", -1},
    RouteDef{"/settings/developer", "/settings", "settingsDeveloper", kNone, -1, G::settingsDeveloper},
    // Branches 5 to 7: the custom tabs.
    RouteDef{"/custom/1", kNone, "custom1", "CustomTabPage", 5, G::none, kNone, customTab1},
    RouteDef{"/custom/2", kNone, "custom2", "CustomTabPage", 6, G::none, kNone, customTab2},
    RouteDef{"/custom/3", kNone, "custom3", "CustomTabPage", 7, G::none, kNone, customTab3},
    // Branch 8: developer options.
    RouteDef{"/developer", kNone, "developer", "DeveloperOptionsPage", 8, G::developer},
    RouteDef{"/developer/widget-targets", "/developer", "developerWidgetTargets", "WidgetTargetsPage", -1, G::developer},

    // Full-screen routes, above the shell.
    RouteDef{"/settings/dashboard-sync", kNone, "settingsDashboardSync", "DashboardSyncPage", -1},
    RouteDef{"/settings/data-sync", kNone, "settingsDataSync", "DataSyncPage", -1},
    RouteDef{"/settings/mail", kNone, "settingsMail", "MailInboxPage", -1},
    RouteDef{"/settings/mail/models", "/settings/mail", "settingsMailModels", "MailModelListPage", -1},
    RouteDef{"/settings/mail/parse", "/settings/mail", "settingsMailParse", "MailReviewPage", -1, G::none, kNone, mailPasted},
    RouteDef{"/settings/mail/:id", "/settings/mail", "settingsMailDetail", "MailReviewPage", -1, G::none, kNone, mailDetail},
    RouteDef{"/settings/navigation", kNone, "settingsNavigation", "NavigationSettingsPage", -1},
    RouteDef{"/accounts/:id", kNone, "accountDetail", "AccountDetailPage", -1, G::none, kNone, accountDetail},
    RouteDef{"/assets/:id", kNone, "assetDetail", "AssetDetailPage", -1, G::none, kNone, assetDetail},
    RouteDef{"/dashboard/widgets/quick_add/:instanceId", kNone, "dashboardQuickFunctionsEditor", "QuickFunctionsWidgetEditorPage", -1, G::none, kNone, widgetEditor},
    RouteDef{"/dashboard/widgets/data_overview/:instanceId", kNone, "dashboardDataOverviewEditor", "DataOverviewWidgetEditorPage", -1, G::none, kNone, widgetEditor},
    RouteDef{"/dashboard/widgets/data_sync/:instanceId", kNone, "dashboardDataSyncEditor", "DataSyncWidgetEditorPage", -1, G::none, kNone, widgetEditor},
    RouteDef{"/dashboard/widgets/monthly_flow/:instanceId", kNone, "dashboardMonthlyFlowEditor", "MonthlyFlowWidgetEditorPage", -1, G::none, kNone, widgetEditor},
    RouteDef{"/dashboard/widgets/holdings_detail/:instanceId", kNone, "dashboardHoldingsDetailEditor", "HoldingsDetailWidgetEditorPage", -1, G::none, kNone, widgetEditor},
    RouteDef{"/dashboard/widgets/holdings_pnl/:instanceId", kNone, "dashboardHoldingsPnlEditor", "HoldingsPnlWidgetEditorPage", -1, G::none, kNone, widgetEditor},
    RouteDef{"/dashboard/widgets/holdings_weight/:instanceId", kNone, "dashboardHoldingsWeightEditor", "HoldingsWeightWidgetEditorPage", -1, G::none, kNone, widgetEditor},
    RouteDef{"/dashboard/widgets/pnl_statistics/:instanceId", kNone, "dashboardPnlStatisticsEditor", "PnlStatisticsWidgetEditorPage", -1, G::none, kNone, widgetEditor},
    RouteDef{"/dashboard/widgets/daily_pnl/:instanceId", kNone, "dashboardDailyPnlEditor", "DailyPnlWidgetEditorPage", -1, G::none, kNone, widgetEditor},
    RouteDef{"/dashboard/widgets/cumulative_pnl/:instanceId", kNone, "dashboardCumulativePnlEditor", "CumulativePnlWidgetEditorPage", -1, G::none, kNone, widgetEditor},
    RouteDef{"/legacy/overview", kNone, "legacyOverview", "DashboardPage", -1},
    RouteDef{"/legacy/portfolio", kNone, "legacyPortfolio", "PortfolioHomePage", -1},
    RouteDef{"/legacy/reports", kNone, "legacyReports", "ReportsPage", -1},
};
// clang-format on

constexpr std::array<ShellBranch, kShellBranchCount> kBranches{{
    {0, "/", "dashboard"},
    {1, "/portfolio", "portfolio"},
    {2, "/transactions", "transactions"},
    {3, "/reports", "reports"},
    {4, "/settings", "settings"},
    {5, "/custom/1", "custom1"},
    {6, "/custom/2", "custom2"},
    {7, "/custom/3", "custom3"},
    {8, "/developer", "developer"},
}};

}  // namespace

// A view of an array with static storage, so it stays valid and callers own nothing.
// RouteMatch::route and the entries of its chain are positions in this span; they change when a
// row is inserted above, so they should not be stored beyond the running program.
std::span<const RouteDef> routeTable() { return kRoutes; }

// Also a view of static data, with each entry's position equal to its index. The path and name
// repeat those of the matching top-level route, so a change to a branch root has to be made in
// both lists. The array's size comes from kShellBranchCount: an entry too many does not compile,
// but one too few would leave a last entry with null strings.
std::span<const ShellBranch> shellBranches() { return kBranches; }

}  // namespace cindral::router
