// The router's page stacks: each branch keeps its own, Back pops within the
// shown one, full-screen pages lie above the shell, and the QML stacks are
// told only what changed.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/router/app_router.h"
#include "core/exposure/feature_exposure_state.h"

namespace cindral::router {
namespace {

class AppRouterTest : public ::testing::Test {
 protected:
  AppRouter router{[this] { return AccessPolicy(state); }, nullptr};
  FeatureExposureState state;
};

TEST_F(AppRouterTest, OpensAtTheDashboard) {
  EXPECT_EQ(router.location(), "/");
  EXPECT_EQ(router.currentBranch(), 0);
  EXPECT_EQ(router.pageKeys(0), QStringList{"DashboardHomePage"});
  EXPECT_FALSE(router.canPop());
}

TEST_F(AppRouterTest, GoBuildsTheStackOfAncestorsAndKeepsWhatStays) {
  QSignalSpy spy(&router, &AppRouter::stackChanged);
  router.go("/settings/sync/devices");
  EXPECT_EQ(router.currentBranch(), 4);
  EXPECT_EQ(router.pageKeys(4), (QStringList{"SettingsPage", "SyncSettingsPage", "DevicesPage"}));
  ASSERT_EQ(spy.size(), 1);
  EXPECT_EQ(spy[0][1].toInt(), 0);
  EXPECT_EQ(spy[0][2].toList().size(), 3);

  spy.clear();
  router.go("/settings/sync/recovery");
  EXPECT_EQ(router.pageKeys(4), (QStringList{"SettingsPage", "SyncSettingsPage", "RecoveryCodePage"}));
  ASSERT_EQ(spy.size(), 1);
  EXPECT_EQ(spy[0][1].toInt(), 2);  // the two pages below stay as they are
  EXPECT_EQ(spy[0][2].toList().size(), 1);
}

TEST_F(AppRouterTest, BranchesKeepTheirStacksAndBackPopsWithinTheShownOne) {
  router.go("/transactions/new");
  router.go("/settings/logs");
  EXPECT_EQ(router.pageKeys(2), (QStringList{"TransactionsPage", "ActivityFormPage"}));
  router.goBranch(2, false);  // back to the transactions stack as it was left
  EXPECT_EQ(router.location(), "/transactions/new");
  EXPECT_TRUE(router.pop());
  EXPECT_EQ(router.location(), "/transactions");
  EXPECT_FALSE(router.pop());  // a branch root stays
  EXPECT_EQ(router.pageKeys(4), (QStringList{"SettingsPage", "LogsPage"}));
  router.goBranch(4, true);  // the initial location resets the branch
  EXPECT_EQ(router.pageKeys(4), QStringList{"SettingsPage"});
}

TEST_F(AppRouterTest, FullScreenPagesLieAboveTheShell) {
  router.go("/settings/logs");
  router.push("/accounts/a%2Fb");
  EXPECT_EQ(router.fullScreenDepth(), 1);
  EXPECT_EQ(router.location(), "/accounts/a%2Fb");
  const QVariantMap page = router.pages(kFullScreenStack).first().toMap();
  EXPECT_EQ(page.value("properties").toMap().value("accountId"), "a/b");
  EXPECT_EQ(router.currentBranch(), 4);  // the shell below is untouched
  EXPECT_TRUE(router.pop());
  EXPECT_EQ(router.fullScreenDepth(), 0);
  EXPECT_EQ(router.location(), "/settings/logs");
  // A shell location closes the full-screen pages.
  router.push("/settings/data-sync");
  router.go("/portfolio");
  EXPECT_EQ(router.fullScreenDepth(), 0);
  EXPECT_EQ(router.currentBranch(), 1);
}

TEST_F(AppRouterTest, UnknownLocationsShowTheErrorPageAndRetryLeadsHome) {
  router.go("/nowhere");
  EXPECT_EQ(router.pageKeys(kFullScreenStack), QStringList{"RouteErrorPage"});
  router.replace("/");
  EXPECT_EQ(router.fullScreenDepth(), 0);
  EXPECT_EQ(router.location(), "/");
}

TEST_F(AppRouterTest, RedirectsReadThePolicyAtNavigation) {
  router.go("/developer");
  EXPECT_EQ(router.location(), "/settings");
  state.developerUnlocked = true;
  router.go("/settings/developer");
  EXPECT_EQ(router.location(), "/developer");
  EXPECT_EQ(router.currentBranch(), 8);
  // Locking again does not move the page shown; the next navigation sees it.
  state.developerUnlocked = false;
  EXPECT_EQ(router.location(), "/developer");
  router.go("/developer/widget-targets");
  EXPECT_EQ(router.location(), "/settings");
}

TEST_F(AppRouterTest, PlaceholdersLinkEveryScreenWithoutParameters) {
  QStringList hidden;
  for (const QVariant& link : router.linksFrom("/settings")) hidden << link.toMap().value("location").toString();
  EXPECT_FALSE(hidden.contains("/settings/export"));  // the experimental screens are hidden by default
  EXPECT_TRUE(hidden.contains("/settings/logs"));
  state.developerUnlocked = true;
  state.categoryOverrides[FeatureCategory::experimental] = true;
  QStringList reachable{"/", "/settings", "/transactions", "/developer", "/custom/1", "/custom/2", "/custom/3"};
  // Walk the links from the navigation's roots.
  for (int i = 0; i < reachable.size(); ++i) {
    for (const QVariant& link : router.linksFrom(reachable[i])) {
      const QString location = link.toMap().value("location").toString();
      if (!reachable.contains(location)) reachable << location;
    }
  }
  for (const RouteDef& def : routeTable()) {
    const QString path = QString::fromLatin1(def.path);
    if (path.contains(':') || !*def.page) continue;
    EXPECT_TRUE(reachable.contains(path)) << def.path;
  }
}

}  // namespace
}  // namespace cindral::router
