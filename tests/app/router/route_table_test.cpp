// Every path of the route table: which page it opens, on which stack, with
// which arguments, and where the guards send it.
#include <gtest/gtest.h>

#include <set>

#include "core/routing/app_routes.h"
#include "core/routing/route_matcher.h"
#include "app/router/route_pages.h"
#include "core/routing/route_table.h"
#include "core/exposure/feature_exposure_state.h"
#include "first_session/tour_routes.h"

namespace cindral::router {
namespace {

// Resolves locations against the route table and compares the page, stack, arguments and final
// path that come out. Tests build an access policy from a few switches, then pass it with a
// location to a helper that flattens the result into plain values. Two sweeps run the other way,
// from the table to the cases and to the route tour, so a route added without its entries fails
// here. The policy starts from a default exposure state, and a switch left off keeps that state's
// own default.
AccessPolicy policy(bool developer, bool experimentalVisible, std::map<QString, bool> flags = {}) {
  FeatureExposureState state;
  state.developerUnlocked = developer;
  // Set only when asked for: without an override the category keeps its default, which hides the
  // experimental screens, and the guard test relies on that.
  if (experimentalVisible) state.categoryOverrides[FeatureCategory::experimental] = true;
  // Flags come on top of the category, so a single feature can be off while its category is
  // visible.
  for (const auto& [k, v] : flags) state.featureFlags[k] = v;
  return AccessPolicy(state);
}

// What a location led to, in values that compare easily. An unmatched location leaves the
// defaults, and -2 is used for the branch because -1 already stands for pages that lie on no shell
// branch.
struct Resolved {
  QString page;  // leaf page key, "" for the error page
  int branch = -2;
  QVariantMap args;
  QString finalPath;
};

// Runs the location through matching and guards, then looks up the route it ended on. The results
// therefore describe the place after redirects: with developer options unlocked,
// "/settings/developer" comes back with the path "/developer" and branch 8.
Resolved resolve(const QString& location, const AccessPolicy& p) {
  const RouteResolution r = resolveLocation(location, [p] { return p; });
  Resolved out;
  // Nothing below may run without a match, since the route index is read from it.
  if (!r.match) return out;
  const RouteDef& def = routeTable()[static_cast<size_t>(r.match->route)];
  out.page = QString::fromLatin1(def.page);
  out.branch = r.match->branch;
  // A route need not have an argument builder; without one the page gets an empty map.
  out.args = def.arguments ? def.arguments(*r.match) : QVariantMap();
  out.finalPath = r.match->path;
  return out;
}

TEST(RouteTable, EveryPathOpensItsPageOnItsStack) {
  // Everything is unlocked and visible, so no case is turned away to "/settings" and each one
  // shows its own page.
  const AccessPolicy open = policy(true, true);
  const struct {
    const char* location;
    const char* page;
    int branch;
  } cases[] = {
      {"/", "DashboardHomePage", 0},
      {"/portfolio", "PortfolioHomePage", 1},
      {"/transactions", "TransactionsPage", 2},
      {"/transactions/new", "ActivityFormPage", 2},
      {"/transactions/import", "ImportPage", 2},
      {"/transactions/a1/edit", "ActivityFormPage", 2},
      {"/reports", "ReportsPage", 3},
      {"/reports/income", "IncomePage", 3},
      {"/reports/net-worth", "NetWorthPage", 3},
      {"/reports/accounts", "AccountPerformancePage", 3},
      {"/reports/daily-pnl", "DailyPnlPage", 3},
      {"/reports/symbol", "SymbolPerformancePage", 3},
      {"/reports/realized", "RealizedGainsPage", 3},
      {"/reports/allocation", "AllocationDetailPage", 3},
      {"/settings", "SettingsPage", 4},
      {"/settings/accounts", "AccountsPage", 4},
      {"/settings/platforms", "PlatformsPage", 4},
      {"/settings/portfolios", "PortfoliosPage", 4},
      {"/settings/assets", "AssetProfilesPage", 4},
      {"/settings/taxonomy", "TaxonomyPage", 4},
      {"/settings/taxonomy/unclassified", "UnclassifiedAssetsPage", 4},
      {"/settings/sync", "SyncSettingsPage", 4},
      {"/settings/sync/pairing", "PairingPage", 4},
      {"/settings/sync/recovery", "RecoveryCodePage", 4},
      {"/settings/sync/devices", "DevicesPage", 4},
      {"/settings/sync/diagnostics", "SyncDiagnosticsPage", 4},
      {"/settings/logs", "LogsPage", 4},
      {"/settings/health", "HealthPage", 4},
      {"/settings/cash-audit", "CashAuditPage", 4},
      {"/settings/data-sources", "DataSourcesPage", 4},
      {"/settings/widget-target-groups", "WidgetTargetGroupsPage", 4},
      {"/settings/imports", "ImportHistoryPage", 4},
      {"/settings/imports/r9", "ImportRunDetailPage", 4},
      {"/settings/holdings", "HoldingsSnapshotsPage", 4},
      {"/settings/lots", "LotsPage", 4},
      {"/settings/fx-conflicts", "FxConflictsPage", 4},
      {"/settings/quote-import", "QuoteImportPage", 4},
      {"/settings/quotes", "QuoteListPage", 4},
      {"/settings/export", "DataExportPage", 4},
      {"/settings/review", "NeedsReviewPage", 4},
      {"/settings/duplicates", "DuplicateActivitiesPage", 4},
      {"/settings/transfers", "TransferReviewPage", 4},
      {"/settings/limits", "ContributionLimitsPage", 4},
      {"/settings/profiles", "ProfilesPage", 4},
      {"/settings/developer", "DeveloperOptionsPage", 8},
      {"/custom/1", "CustomTabPage", 5},
      {"/custom/2", "CustomTabPage", 6},
      {"/custom/3", "CustomTabPage", 7},
      {"/developer", "DeveloperOptionsPage", 8},
      {"/developer/widget-targets", "WidgetTargetsPage", 8},
      {"/settings/dashboard-sync", "DashboardSyncPage", -1},
      {"/settings/data-sync", "DataSyncPage", -1},
      {"/settings/mail", "MailInboxPage", -1},
      {"/settings/mail/models", "MailModelListPage", -1},
      {"/settings/mail/parse", "MailReviewPage", -1},
      {"/settings/mail/m1", "MailReviewPage", -1},
      {"/settings/navigation", "NavigationSettingsPage", -1},
      {"/accounts/acc1", "AccountDetailPage", -1},
      {"/assets/as1", "AssetDetailPage", -1},
      {"/dashboard/widgets/quick_add/w1", "QuickFunctionsWidgetEditorPage", -1},
      {"/dashboard/widgets/data_overview/w1", "DataOverviewWidgetEditorPage", -1},
      {"/dashboard/widgets/data_sync/w1", "DataSyncWidgetEditorPage", -1},
      {"/dashboard/widgets/monthly_flow/w1", "MonthlyFlowWidgetEditorPage", -1},
      {"/dashboard/widgets/holdings_detail/w1", "HoldingsDetailWidgetEditorPage", -1},
      {"/dashboard/widgets/holdings_pnl/w1", "HoldingsPnlWidgetEditorPage", -1},
      {"/dashboard/widgets/holdings_weight/w1", "HoldingsWeightWidgetEditorPage", -1},
      {"/dashboard/widgets/pnl_statistics/w1", "PnlStatisticsWidgetEditorPage", -1},
      {"/dashboard/widgets/daily_pnl/w1", "DailyPnlWidgetEditorPage", -1},
      {"/dashboard/widgets/cumulative_pnl/w1", "CumulativePnlWidgetEditorPage", -1},
      {"/legacy/overview", "DashboardPage", -1},
      {"/legacy/portfolio", "PortfolioHomePage", -1},
      {"/legacy/reports", "ReportsPage", -1},
  };
  // Table paths the cases have touched, kept as patterns: "/settings/imports/r9" is entered under
  // the path of the route it matches, not under its own text.
  std::set<std::string> covered;
  for (const auto& c : cases) {
    const Resolved r = resolve(QString::fromLatin1(c.location), open);
    EXPECT_EQ(r.page.toStdString(), c.page) << c.location;
    EXPECT_EQ(r.branch, c.branch) << c.location;
    // Matches the location as written, before any guard. That way "/settings/developer" covers its
    // own route although it resolves to "/developer"; taking the resolved route would leave it
    // uncovered.
    if (auto m = matchLocation(QString::fromLatin1(c.location))) {
      covered.insert(routeTable()[static_cast<size_t>(m->route)].path);
    }
  }
  // The cases reach every route of the table, and every page key has its
  // line in the page list.
  for (const RouteDef& def : routeTable()) {
    EXPECT_TRUE(covered.count(def.path)) << def.path;
    // A route with an empty page key has no page to look up, so it is skipped here but must still
    // be covered above.
    if (*def.page) EXPECT_NE(routePage(QString::fromLatin1(def.page)), nullptr) << def.page;
  }
  // Branches 0 to 8 in the cases make nine; the pages with -1 belong to none of them.
  EXPECT_EQ(shellBranches().size(), 9u);
}

TEST(RouteTable, SettingsHasItsTwentyFourChildrenInTableOrder) {
  QStringList children;
  for (const RouteDef& def : routeTable()) {
    // Goes by the parent field, not the path's prefix, so a full-screen page such as
    // "/settings/mail" does not count merely because its path begins alike.
    if (QLatin1String(def.parent) == QLatin1String("/settings")) children << QString::fromLatin1(def.path);
  }
  // Stops here on a wrong count, because first() and last() must not be called on an empty list.
  ASSERT_EQ(children.size(), 24);
  EXPECT_EQ(children.first(), "/settings/accounts");
  EXPECT_EQ(children.last(), "/settings/developer");
}

TEST(RouteTable, GuardsSendHiddenScreensToSettings) {
  // Developer options locked and the experimental category at its hidden default, so both kinds of
  // guard are met in one list.
  const AccessPolicy locked = policy(false, false);
  for (const char* path : {"/settings/developer", "/developer", "/developer/widget-targets", "/settings/export",
                           "/settings/platforms", "/settings/assets", "/settings/taxonomy",
                           "/settings/taxonomy/unclassified"}) {
    const Resolved r = resolve(QString::fromLatin1(path), locked);
    // Path and page are both checked: the redirect must replace the location, not just show the
    // settings page under the refused path.
    EXPECT_EQ(r.finalPath, "/settings") << path;
    EXPECT_EQ(r.page, "SettingsPage") << path;
  }
  // Unlocked developer options: the settings entry leads to "/developer".
  EXPECT_EQ(resolve("/settings/developer", policy(true, false)).finalPath, "/developer");
  // The category visible but one flag off: only that feature is refused.
  const AccessPolicy oneOff = policy(false, true, {{"experimental.dataExport", false}});
  // The flag that is off wins over the visible category. The next two lines show that its
  // neighbours, a nested screen included, stay open.
  EXPECT_EQ(resolve("/settings/export", oneOff).finalPath, "/settings");
  EXPECT_EQ(resolve("/settings/platforms", oneOff).finalPath, "/settings/platforms");
  EXPECT_EQ(resolve("/settings/taxonomy/unclassified", oneOff).finalPath, "/settings/taxonomy/unclassified");
}

TEST(RouteTable, UnknownLocationsEndOnTheErrorPage) {
  // Each fails for its own reason: unknown paths, an empty id between two slashes, an id spread
  // over two segments, no leading slash, nothing at all, and a custom tab beyond the three that
  // exist.
  for (const char* location : {"/nowhere", "/settings/nothing", "/transactions//edit", "/transactions/a/b/edit",
                               "relative", "", "/custom/4"}) {
    EXPECT_FALSE(resolveLocation(QString::fromLatin1(location), {}).match) << location;
  }
  // A trailing slash is the same location.
  EXPECT_EQ(resolve("/settings/", policy(false, false)).page, "SettingsPage");
}

TEST(RouteTable, PageArgumentsFromPathAndQuery) {
  const AccessPolicy p = policy(true, true);
  // With no query both arguments still arrive, filled with defaults, so the page need not handle
  // missing keys.
  EXPECT_EQ(resolve("/reports/allocation", p).args,
            (QVariantMap{{"group", "class"}, {"key", "unknown"}}));
  EXPECT_EQ(resolve("/reports/allocation?group=market&key=US", p).args,
            (QVariantMap{{"group", "market"}, {"key", "US"}}));
  EXPECT_EQ(resolve("/dashboard/widgets/daily_pnl/w1", p).args,
            (QVariantMap{{"instanceId", "w1"}, {"tabId", "home"}, {"orientation", "portrait"}}));
  EXPECT_EQ(resolve("/dashboard/widgets/daily_pnl/w1?orientation=landscape", p).args.value("orientation"), "landscape");
  // The value is compared with its case: anything but the exact "landscape" falls back to
  // portrait.
  EXPECT_EQ(resolve("/dashboard/widgets/daily_pnl/w1?orientation=LANDSCAPE", p).args.value("orientation"), "portrait");
  // "parse" is a fixed word here and not a mail id, although "/settings/mail/m7" has the same
  // shape. The fixed route has to win, or the page would look for a mail called "parse".
  EXPECT_EQ(resolve("/settings/mail/parse", p).args, (QVariantMap{{"mailId", ""}, {"pastedText", true}}));
  EXPECT_EQ(resolve("/settings/mail/m7", p).args, (QVariantMap{{"mailId", "m7"}, {"pastedText", false}}));
  EXPECT_EQ(resolve("/settings/sync/diagnostics?focus=issues", p).args.value("focusIssues"), true);
  // Only "issues" turns the focus on; another value counts the same as no query.
  EXPECT_EQ(resolve("/settings/sync/diagnostics?focus=all", p).args.value("focusIssues"), false);
  EXPECT_EQ(resolve("/settings/sync/diagnostics", p).args.value("focusIssues"), false);
  EXPECT_EQ(resolve("/settings/cash-audit?account=a%201", p).args.value("accountId"), "a 1");
  EXPECT_EQ(resolve("/settings/imports/run-3", p).args.value("importRunId"), "run-3");
  EXPECT_EQ(resolve("/settings/sync/pairing", p).args.value("role"), "approver");
  EXPECT_EQ(resolve("/custom/2", p).args.value("tabNumber"), 2);
  // New and edit open the same form page, and the empty id is what tells them apart.
  EXPECT_EQ(resolve("/transactions/new", p).args.value("activityId"), "");
  EXPECT_EQ(resolve("/transactions/t5/edit", p).args.value("activityId"), "t5");
}

// Sends ids through a builder and back through the table, and expects the same id to come out.
// This ties the encoding in the builders to the decoding in the matcher; changing one side alone
// breaks it.
TEST(AppRoutesTest, BuildersRoundTripThroughTheTable) {
  const AccessPolicy p = policy(true, true);
  // Ids from outside stay one segment whatever they hold.
  for (const QString id : {QStringLiteral("plain"), QStringLiteral("a/b"), QStringLiteral("x?y#z"),
                           QStringLiteral("../../settings"), QStringLiteral("合同 1"), QStringLiteral("parse%2F")}) {
    // A slash in an id travels as "%2F" and is decoded only after the path is split, so "a/b"
    // stays one segment and "../../settings" does not climb. The id "parse%2F" needs its percent
    // sign encoded too; otherwise it would come back as "parse/".
    const Resolved mail = resolve(AppRoutes::settingsMailDetail(id), p);
    EXPECT_EQ(mail.page, "MailReviewPage") << id.toStdString();
    EXPECT_EQ(mail.args.value("mailId").toString(), id);
    // False shows that the id went to the mail route and not to the fixed "parse" one.
    EXPECT_EQ(mail.args.value("pastedText"), false);
    EXPECT_EQ(resolve(AppRoutes::transactionEdit(id), p).args.value("activityId").toString(), id);
    EXPECT_EQ(resolve(AppRoutes::accountDetail(id), p).args.value("accountId").toString(), id);
    EXPECT_EQ(resolve(AppRoutes::assetDetail(id), p).args.value("assetId").toString(), id);
  }
  EXPECT_EQ(AppRoutes::transactionEdit("t1"), "/transactions/t1/edit");
  // The builder takes the orientation before the tab, but writes the tab first. Mind the order
  // when calling it, as both are plain strings.
  EXPECT_EQ(AppRoutes::dashboardHoldingsPnlEditorFor("w1", "landscape", "custom2"),
            "/dashboard/widgets/holdings_pnl/w1?tab=custom2&orientation=landscape");
  EXPECT_EQ(AppRoutes::dashboardQuickFunctionsEditorFor("w1", "portrait", "home"),
            "/dashboard/widgets/quick_add/w1?tab=home&orientation=portrait");
  // A blank in a tab id is a plus sign, and reads back as a blank.
  const QString spaced = AppRoutes::dashboardDailyPnlEditorFor("w 2", "portrait", "my tab+1");
  // Path and query encode differently: the blank in "w 2" becomes "%20", the one in "my tab+1" a
  // plus sign. The real plus must then be "%2B", or it would read back as a blank.
  EXPECT_EQ(spaced, "/dashboard/widgets/daily_pnl/w%202?tab=my+tab%2B1&orientation=portrait");
  const Resolved r = resolve(spaced, p);
  EXPECT_EQ(r.args.value("instanceId"), "w 2");
  EXPECT_EQ(r.args.value("tabId"), "my tab+1");
  const Resolved landscape = resolve(AppRoutes::dashboardHoldingsPnlEditorFor("w1", "landscape", "custom2"), p);
  EXPECT_EQ(landscape.page, "HoldingsPnlWidgetEditorPage");
  EXPECT_EQ(landscape.args, (QVariantMap{{"instanceId", "w1"}, {"tabId", "custom2"}, {"orientation", "landscape"}}));
  // These builders share one signature, so they can be called through the same pointer type. A new
  // widget editor's builder has to be added by hand.
  for (const auto& build : {&AppRoutes::dashboardCumulativePnlEditorFor, &AppRoutes::dashboardDailyPnlEditorFor,
                            &AppRoutes::dashboardPnlStatisticsEditorFor, &AppRoutes::dashboardHoldingsWeightEditorFor,
                            &AppRoutes::dashboardHoldingsPnlEditorFor, &AppRoutes::dashboardHoldingsDetailEditorFor,
                            &AppRoutes::dashboardMonthlyFlowEditorFor, &AppRoutes::dashboardDataSyncEditorFor,
                            &AppRoutes::dashboardDataOverviewEditorFor,
                            &AppRoutes::dashboardQuickFunctionsEditorFor}) {
    // The page is empty when nothing matches, so this catches a builder whose path has no route.
    EXPECT_FALSE(resolve(build("w1", "portrait", "home"), p).page.isEmpty());
  }
}

// The route tour names every route of the table, in its order: a new route is
// toured, or its reason for not being toured is written down there.
TEST(RouteTable, TheRouteTourNamesEveryRoute) {
  // Lists rather than sets, so that order and repeated entries count as well as presence.
  std::vector<std::string> table;
  for (const RouteDef& def : routeTable()) table.emplace_back(def.path);
  std::vector<std::string> toured;
  for (const testing::TourRoute& route : testing::tourRoutes()) toured.emplace_back(route.path);
  EXPECT_EQ(toured, table);
}

}  // namespace
}  // namespace cindral::router
