/*
 * Holds a fixed table of route patterns, each paired with a null pointer or a sentence of
 * explanation, and hands it out through one inline function as a read-only view. The table is
 * built at compile time and never changes, so calls need no set-up and may come in any order.
 */
#pragma once
// Every route of the route table, in its order, as the route tour meets it:
// toured (reason null), or not toured with the reason why. The router's
// test checks that this list and the table name the same routes, so a new
// route is toured or explained here.

#include <span>

namespace cindral::testing {

// A plain aggregate, filled by position: path first, then the reason. A row written with the path
// alone would leave the reason null and so count as toured.
struct TourRoute {
  // The route pattern, not a concrete address: a segment such as :id or :instanceId stands for a
  // value, while /custom/1 to /custom/3 are spelled out as separate rows. Compare it by its
  // characters, since equal text elsewhere may have another pointer.
  const char* path;
  // Why the tour does not reach the route; null when it does.
  const char* notYet;
};

// Being inline, the function can be included in several source files, and they all share the one
// array inside it.
inline std::span<const TourRoute> tourRoutes() {
  // The array takes its length from the rows, so adding or removing one needs no count changed. A
  // null second value marks a toured route; even an empty string there would be non-null and read
  // as a reason. Only /settings/developer carries a reason.
  static constexpr TourRoute kRoutes[] = {
      {"/", nullptr},
      {"/portfolio", nullptr},
      {"/transactions", nullptr},
      {"/transactions/new", nullptr},
      {"/transactions/import", nullptr},
      {"/transactions/:id/edit", nullptr},
      {"/reports", nullptr},
      {"/reports/income", nullptr},
      {"/reports/net-worth", nullptr},
      {"/reports/accounts", nullptr},
      {"/reports/daily-pnl", nullptr},
      {"/reports/symbol", nullptr},
      {"/reports/realized", nullptr},
      {"/reports/allocation", nullptr},
      {"/settings", nullptr},
      {"/settings/accounts", nullptr},
      {"/settings/platforms", nullptr},
      {"/settings/portfolios", nullptr},
      {"/settings/assets", nullptr},
      {"/settings/taxonomy", nullptr},
      {"/settings/taxonomy/unclassified", nullptr},
      {"/settings/sync", nullptr},
      {"/settings/sync/pairing", nullptr},
      {"/settings/sync/recovery", nullptr},
      {"/settings/sync/devices", nullptr},
      {"/settings/sync/diagnostics", nullptr},
      {"/settings/logs", nullptr},
      {"/settings/health", nullptr},
      {"/settings/cash-audit", nullptr},
      {"/settings/data-sources", nullptr},
      {"/settings/widget-target-groups", nullptr},
      {"/settings/imports", nullptr},
      {"/settings/imports/:id", nullptr},
      {"/settings/holdings", nullptr},
      {"/settings/lots", nullptr},
      {"/settings/fx-conflicts", nullptr},
      {"/settings/quote-import", nullptr},
      {"/settings/quotes", nullptr},
      {"/settings/export", nullptr},
      {"/settings/review", nullptr},
      {"/settings/duplicates", nullptr},
      {"/settings/transfers", nullptr},
      {"/settings/limits", nullptr},
      {"/settings/profiles", nullptr},
      {"/settings/developer",
       "no page of its own and nothing links to it: the router sends it on to /developer while the developer options "
       "are unlocked, else to /settings (the tour checks where it lands)"},
      {"/custom/1", nullptr},
      {"/custom/2", nullptr},
      {"/custom/3", nullptr},
      {"/developer", nullptr},
      {"/developer/widget-targets", nullptr},
      {"/settings/dashboard-sync", nullptr},
      {"/settings/data-sync", nullptr},
      {"/settings/mail", nullptr},
      {"/settings/mail/models", nullptr},
      {"/settings/mail/parse", nullptr},
      {"/settings/mail/:id", nullptr},
      {"/settings/navigation", nullptr},
      {"/accounts/:id", nullptr},
      {"/assets/:id", nullptr},
      {"/dashboard/widgets/quick_add/:instanceId", nullptr},
      {"/dashboard/widgets/data_overview/:instanceId", nullptr},
      {"/dashboard/widgets/data_sync/:instanceId", nullptr},
      {"/dashboard/widgets/monthly_flow/:instanceId", nullptr},
      {"/dashboard/widgets/holdings_detail/:instanceId", nullptr},
      {"/dashboard/widgets/holdings_pnl/:instanceId", nullptr},
      {"/dashboard/widgets/holdings_weight/:instanceId", nullptr},
      {"/dashboard/widgets/pnl_statistics/:instanceId", nullptr},
      {"/dashboard/widgets/daily_pnl/:instanceId", nullptr},
      {"/dashboard/widgets/cumulative_pnl/:instanceId", nullptr},
      {"/legacy/overview", nullptr},
      {"/legacy/portfolio", nullptr},
      {"/legacy/reports", nullptr},
  };
  // The span takes its length from the array's type and copies no rows. It stays valid after the
  // return because the array is static; with an ordinary local array it would dangle.
  return kRoutes;
}

}  // namespace cindral::testing
