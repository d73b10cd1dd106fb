#pragma once
// The route table: every screen and the path that reaches it. Shell routes
// (the nine branches and their children) come first, then the full-screen
// routes shown above the shell, in the order the matcher tries them.
//
// A route names its page by a page key ("TransactionsPage"). What a key
// shows is decided in route_pages.cpp, one line per page: a key without a
// component there shows the placeholder page. A later page therefore never
// edits this table; it fills in its own line of route_pages.cpp:
//
//   {"TransactionsPage", "qrc:/cindral/features/activities/presentation/TransactionsPage.qml",
//    makeTransactionsViewModel},
//
// The page gets the route's arguments (pageArguments below) as initial
// properties, and, when a factory is given, the view model it makes as the
// property "viewModel" (the page adopts it once shown, so it goes with it).

#include <QString>
#include <QVariantMap>

#include <span>

namespace cindral::router {

struct RouteMatch;

enum class RouteGuard {
  none,
  experimental,       // hidden unless AccessPolicy.canSeeFeature(featureKey)
  developer,          // hidden until the developer options are unlocked
  settingsDeveloper,  // no page: "/developer" when unlocked, else "/settings"
};

// The page arguments of one match: path parameters, queries with their
// defaults, and fixed values (a tab number, a mode).
using PageArguments = QVariantMap (*)(const RouteMatch& match);

struct RouteDef {
  const char* path;    // full pattern; ":name" segments are parameters
  const char* parent;  // full pattern of the parent route, "" at the top
  const char* name;    // route name, "" for none
  const char* page;    // page key, "" for a route that always redirects
  int branch;          // shell branch of a top-level shell route; -1 for full-screen; children inherit
  RouteGuard guard = RouteGuard::none;
  const char* featureKey = "";
  PageArguments arguments = nullptr;
};

// The whole table in matching order.
std::span<const RouteDef> routeTable();

// The nine shell branches: index, root path, root route name.
struct ShellBranch {
  int index;
  const char* path;
  const char* name;
};
std::span<const ShellBranch> shellBranches();
inline constexpr int kShellBranchCount = 9;

}  // namespace cindral::router
