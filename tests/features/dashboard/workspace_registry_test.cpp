/*
 * Checks the built-in dashboard templates and the registry of widget kinds against tables written
 * out by hand. The template test walks both templates and compares each placement with the next
 * table row, then resolves the layouts onto their grids. The widget tests compare sizes, default
 * props, data sources, editor routes and picker orders, and build registries of their own to see
 * how order text, repeated ids and invalid definitions are handled. A deliberate change to a
 * built-in template or kind therefore needs the matching table changed with it.
 */
#include <gtest/gtest.h>

#include "features/dashboard/domain/holdings_config.h"
#include "features/dashboard/domain/pnl_configs.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"

namespace cindral::dashboard {
namespace {

using O = DashboardOrientation;
using S = DashboardWidgetSize;

// One expected row of the template table. Rows are matched by position, not looked up: template by
// template, portrait before landscape, then in placement order. Adding or moving a placement means
// changing the row at the same position, or the rows after it are compared with the wrong
// placements.
struct ExpectedPlacement {
  const char* templateId;
  O orientation;
  const char* type;
  S size;
  int x, y;
  // True when the placement must carry the data source for all accounts, false when it must carry
  // none, as for data_sync and quick_add.
  bool allAccounts;
  // False means that no accent colour is stored at all, not that another colour is expected.
  bool accent;
  // Compared as dumped text, so key order, explicit nulls and number form all count: 250000.0
  // would not match 250000.
  const char* props;
};

// Every placement of both templates, in order.
const ExpectedPlacement kExpectedPlacements[] = {
    {"holdings", O::portrait, "holdings_detail", S::medium, 0, 0, true, true,
     R"({"showTitle":false,"defaultGrouping":"risk","riskThresholds":{"lowMax":0.15,"mediumMax":0.25,"highMax":0.4},"showBuildTargetLine":true,"displayCurrency":null,"defaultViewMode":"detail"})"},
    {"holdings", O::portrait, "holdings_weight", S::small, 0, 2, true, true,
     R"({"showTitle":false,"grouping":"asset","assetCashMode":"exclude","accountCashMode":"separate","riskCashMode":"exclude","riskThresholds":{"lowMax":0.15,"mediumMax":0.25,"highMax":0.4},"displayCurrency":null})"},
    {"holdings", O::portrait, "monthly_flow", S::small, 2, 2, true, true,
     R"({"showTitle":false,"charts":["net_worth","limit"],"limitAmount":250000.0,"displayCurrency":null})"},
    {"holdings", O::portrait, "data_overview", S::small, 0, 4, true, true,
     R"({"showTitle":false,"selections":[{"id":"month_pnl","display":"amount"},{"id":"holding_gain_pct","display":"percent"}],"displayCurrency":null})"},
    {"holdings", O::portrait, "data_sync", S::small, 2, 4, false, true,
     R"({})"},
    {"holdings", O::portrait, "holdings_pnl", S::medium, 0, 6, true, true,
     R"({"showTitle":false,"defaultGrouping":"risk","riskThresholds":{"lowMax":0.15,"mediumMax":0.25,"highMax":0.4},"showTargetLines":true,"targetLines":["take_profit","stop_loss"],"displayCurrency":null,"defaultViewMode":"detail"})"},
    {"holdings", O::landscape, "data_overview", S::small, 0, 0, true, true,
     R"({"showTitle":false,"selections":[{"id":"month_pnl","display":"amount"}],"displayCurrency":null})"},
    {"holdings", O::landscape, "data_overview", S::small, 3, 0, true, false,
     R"({"showTitle":true,"selections":[{"id":"holding_gain_pct","display":"percent"}],"displayCurrency":null})"},
    {"holdings", O::landscape, "holdings_detail", S::large, 6, 0, true, true,
     R"({"showTitle":false,"defaultGrouping":"risk","riskThresholds":{"lowMax":0.15,"mediumMax":0.25,"highMax":0.4},"showBuildTargetLine":true,"displayCurrency":null,"defaultViewMode":"detail"})"},
    {"holdings", O::landscape, "holdings_weight", S::medium, 12, 0, true, true,
     R"({"showTitle":false,"grouping":"asset","assetCashMode":"exclude","accountCashMode":"separate","riskCashMode":"exclude","riskThresholds":{"lowMax":0.15,"mediumMax":0.25,"highMax":0.4},"displayCurrency":null})"},
    {"holdings", O::landscape, "monthly_flow", S::small, 0, 3, true, true,
     R"({"showTitle":false,"charts":["net_worth"],"limitAmount":250000.0,"displayCurrency":null})"},
    {"holdings", O::landscape, "monthly_flow", S::small, 3, 3, true, false,
     R"({"showTitle":true,"charts":["limit"],"limitAmount":250000.0,"displayCurrency":null})"},
    {"holdings", O::landscape, "holdings_weight", S::medium, 12, 3, true, true,
     R"({"showTitle":true,"grouping":"account","assetCashMode":"exclude","accountCashMode":"separate","riskCashMode":"exclude","riskThresholds":{"lowMax":0.15,"mediumMax":0.25,"highMax":0.4},"displayCurrency":null})"},
    {"holdings", O::landscape, "data_sync", S::medium, 0, 6, false, true,
     R"({})"},
    {"holdings", O::landscape, "holdings_pnl", S::large, 6, 6, true, true,
     R"({"showTitle":false,"defaultGrouping":"risk","riskThresholds":{"lowMax":0.15,"mediumMax":0.25,"highMax":0.4},"showTargetLines":true,"targetLines":["take_profit","stop_loss"],"displayCurrency":null,"defaultViewMode":"detail"})"},
    {"holdings", O::landscape, "holdings_weight", S::medium, 12, 6, true, true,
     R"({"showTitle":false,"grouping":"risk","assetCashMode":"exclude","accountCashMode":"separate","riskCashMode":"exclude","riskThresholds":{"lowMax":0.15,"mediumMax":0.25,"highMax":0.4},"displayCurrency":null})"},
    {"holdings", O::landscape, "data_overview", S::small, 0, 9, true, true,
     R"({"showTitle":false,"selections":[{"id":"cash","display":"amount"}],"displayCurrency":null})"},
    {"holdings", O::landscape, "quick_add", S::small, 3, 9, false, true,
     R"({"functions":["accounts","base_currency","add_transaction","mail_records"]})"},
    {"holdings", O::landscape, "daily_pnl", S::medium, 12, 9, true, true,
     R"({"showTitle":false,"showAmount":true,"showPercent":true,"displayCurrency":null})"},
    {"pnl", O::portrait, "pnl_statistics", S::medium, 0, 0, true, true,
     R"({"showTitle":true,"period":"daily","range":"1m","lines":{"cumulative":{"enabled":true,"amount":true,"percent":false},"period":{"enabled":true,"amount":false,"percent":true},"benchmark":{"enabled":false,"amount":true,"percent":false}},"benchmarkAssetId":null,"displayCurrency":null})"},
    {"pnl", O::portrait, "data_overview", S::small, 0, 2, true, true,
     R"({"showTitle":false,"selections":[{"id":"total_gain","display":"amount"},{"id":"contributed_return","display":"percent"}],"displayCurrency":null})"},
    {"pnl", O::portrait, "data_overview", S::small, 2, 2, true, true,
     R"({"showTitle":false,"selections":[{"id":"net_worth","display":"amount"},{"id":"cash","display":"amount"}],"displayCurrency":null})"},
    {"pnl", O::portrait, "daily_pnl", S::medium, 0, 4, true, true,
     R"({"showTitle":false,"showAmount":true,"showPercent":true,"displayCurrency":null})"},
    {"pnl", O::portrait, "cumulative_pnl", S::medium, 0, 6, true, true,
     R"({"showTitle":true,"grouping":"asset","riskThresholds":{"lowMax":0.15,"mediumMax":0.25,"highMax":0.4},"displayCurrency":null})"},
    {"pnl", O::landscape, "daily_pnl", S::large, 0, 0, true, true,
     R"({"showTitle":false,"showAmount":true,"showPercent":true,"displayCurrency":null})"},
    {"pnl", O::landscape, "pnl_statistics", S::large, 6, 0, true, true,
     R"({"showTitle":true,"period":"daily","range":"1m","lines":{"cumulative":{"enabled":true,"amount":true,"percent":false},"period":{"enabled":true,"amount":false,"percent":true},"benchmark":{"enabled":false,"amount":true,"percent":false}},"benchmarkAssetId":null,"displayCurrency":null})"},
    {"pnl", O::landscape, "cumulative_pnl", S::large, 12, 0, true, true,
     R"({"showTitle":true,"grouping":"asset","riskThresholds":{"lowMax":0.15,"mediumMax":0.25,"highMax":0.4},"displayCurrency":null})"},
    {"pnl", O::landscape, "data_overview", S::small, 0, 6, true, true,
     R"({"showTitle":false,"selections":[{"id":"contributed_return","display":"percent"}],"displayCurrency":null})"},
    {"pnl", O::landscape, "data_overview", S::small, 3, 6, true, true,
     R"({"showTitle":true,"selections":[{"id":"cumulative_twr","display":"percent"}],"displayCurrency":null})"},
    {"pnl", O::landscape, "cumulative_pnl", S::medium, 6, 6, true, true,
     R"({"showTitle":false,"grouping":"account","riskThresholds":{"lowMax":0.15,"mediumMax":0.25,"highMax":0.4},"displayCurrency":null})"},
    {"pnl", O::landscape, "data_overview", S::small, 12, 6, true, true,
     R"({"showTitle":false,"selections":[{"id":"net_worth","display":"amount"}],"displayCurrency":null})"},
    {"pnl", O::landscape, "data_overview", S::small, 15, 6, true, true,
     R"({"showTitle":false,"selections":[{"id":"total_gain","display":"amount"}],"displayCurrency":null})"},
};

// Compares both templates with the table in full, and also checks that their coordinates already
// fit the grid.
TEST(DashboardTemplates, HoldTheirTablesExactly) {
  const auto& defs = dashboardTemplateRegistry().definitions();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0].id, "holdings");
  EXPECT_EQ(defs[1].id, "pnl");
  EXPECT_EQ(defs[0].icon, QStringLiteral("inventory_2"));
  EXPECT_EQ(defs[1].iconStyle, QStringLiteral("rounded"));
  // Runs on across templates and orientations without a reset, which is what ties each placement
  // to its row.
  std::size_t i = 0;
  for (const auto& d : defs) {
    EXPECT_TRUE(d.hasContent());
    for (const O o : {O::portrait, O::landscape}) {
      for (const auto& p : d.layout(o).placements) {
        // Stops the test before the table is read past its end when a template has more placements
        // than there are rows. The opposite case, too few placements, is caught by the final check
        // on i.
        ASSERT_LT(i, std::size(kExpectedPlacements));
        const auto& e = kExpectedPlacements[i++];
        // Puts template, orientation and type into each failure message; without it, a mismatch
        // inside these nested loops would not show which row it belongs to.
        SCOPED_TRACE(std::string(e.templateId) + " " + std::string(storageKey(o)) + " " + e.type);
        EXPECT_EQ(d.id, e.templateId);
        EXPECT_EQ(o, e.orientation);
        EXPECT_EQ(p.type, e.type);
        EXPECT_EQ(p.size, e.size);
        EXPECT_EQ(p.x, e.x);
        EXPECT_EQ(p.y, e.y);
        EXPECT_EQ(p.props.dump(), e.props);  // key order included
        // Presence is checked first, so the content is only dumped when there is a data source. A
        // missing one is then reported as a plain mismatch.
        EXPECT_EQ(p.dataSource.has_value(), e.allAccounts);
        if (p.dataSource) EXPECT_EQ(p.dataSource->dump(), R"({"kind":"accounts","all":true})");
        EXPECT_EQ(p.accentColor, e.accent ? std::optional<std::string>("#2F80ED") : std::nullopt);
      }
      // The built-in placements fit their grid as given.
      for (const auto& r : resolveDashboardTemplatePlacements(DashboardGridSpec::forOrientation(o), d.layout(o))) {
        // Resolution may move a placement that sticks out. Equal coordinates show that nothing was
        // moved, so the table positions are the ones resolution yields.
        EXPECT_EQ(r.x, r.placement->x);
        EXPECT_EQ(r.y, r.placement->y);
      }
    }
  }
  // Reaching the end exactly proves that no row was left unused.
  EXPECT_EQ(i, std::size(kExpectedPlacements));
}

// Placements past an edge are pushed back until they fit, not dropped or refused, and the results
// keep the input order.
TEST(DashboardTemplates, ResolutionClampsOntoTheGrid) {
  DashboardTemplateLayout layout;
  // Appends a placement to the captured layout. The type is one that no registry knows, which
  // shows that resolving depends on size and position and not on a registered kind.
  const auto put = [&](S size, int x, int y) {
    DashboardTemplatePlacement p;
    p.type = "unknown_kind";
    p.size = size;
    p.x = x;
    p.y = y;
    layout.placements.push_back(p);
  };
  put(S::small, 16, 0);
  put(S::medium, 14, 5);
  put(S::small, -2, -1);
  const auto wide = resolveDashboardTemplatePlacements(DashboardGridSpec::landscape(), layout);
  ASSERT_EQ(wide.size(), 3u);
  // The largest allowed x is the column count less the widget's width. With 18 columns, a small
  // widget 3 wide goes from 16 to 15, and a medium one 6 wide goes from 14 to 12.
  EXPECT_EQ(wide[0].x, 15);
  EXPECT_EQ(wide[1].x, 12);
  // Only the column was out of range here, so the row stays at 5.
  EXPECT_EQ(wide[1].y, 5);
  // Negative coordinates are raised to 0 on both axes.
  EXPECT_EQ(wide[2].x, 0);
  EXPECT_EQ(wide[2].y, 0);
  // Keeps just the small widget and tries it on the portrait grid, which is 4 columns wide. There
  // a small widget takes 2, so x 3 becomes 2.
  layout.placements.resize(1);
  layout.placements[0].x = 3;
  EXPECT_EQ(resolveDashboardTemplatePlacements(DashboardGridSpec::portrait(), layout)[0].x, 2);
  // An empty layout gives an empty result, and a default-made definition counts as having no
  // content.
  EXPECT_TRUE(resolveDashboardTemplatePlacements(DashboardGridSpec::portrait(), {}).empty());
  EXPECT_FALSE(DashboardTemplateDefinition{}.hasContent());
  // A repeated template id makes the constructor throw. Widget kinds behave differently: there a
  // later definition with the same id replaces the earlier one.
  auto twice = builtInDashboardTemplates();
  twice.push_back(twice.front());
  EXPECT_THROW(DashboardTemplateRegistry{twice}, std::invalid_argument);
}

// Reduces definitions to their ids in the given order, so that whole picker orders can be compared
// in one check. The pointers must not be null, since each is dereferenced.
std::vector<std::string> ids(const std::vector<const DashboardWidgetDefinition*>& defs) {
  std::vector<std::string> out;
  for (const auto* d : defs) out.push_back(d->id);
  return out;
}

// Checks each built-in kind against a table, then the picker orders, sample instances and the test
// for supported widgets.
TEST(DashboardWidgetKinds, SizesDefaultsAndPickerOrders) {
  const auto& r = dashboardWidgetRegistry();
  // Rows stand in registration order and are compared by index, so a newly registered kind needs
  // its row at the same position.
  struct Kind {
    const char* id;
    std::vector<S> sizes;
    S defaultSize;
    // This is the default of the kind itself. A template placement can differ: monthly_flow has no
    // default source here, yet the templates place it with all accounts.
    bool allAccounts;
  } kinds[] = {
      {"quick_add", {S::small}, S::small, false},
      {"data_overview", {S::small}, S::small, true},
      {"data_sync", {S::small, S::medium}, S::small, false},
      {"monthly_flow", {S::small}, S::small, false},
      {"holdings_detail", {S::medium, S::large}, S::medium, false},
      {"holdings_pnl", {S::medium, S::large}, S::medium, false},
      {"holdings_weight", {S::small, S::medium}, S::small, true},
      {"pnl_statistics", {S::medium, S::large}, S::medium, true},
      {"daily_pnl", {S::medium, S::large}, S::medium, true},
      {"cumulative_pnl", {S::medium, S::large}, S::medium, true},
  };
  ASSERT_EQ(r.definitions().size(), std::size(kinds));
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    const auto& d = r.definitions()[i];
    SCOPED_TRACE(d.id);
    EXPECT_EQ(d.id, kinds[i].id);
    EXPECT_EQ(d.allowedSizes, kinds[i].sizes);
    EXPECT_EQ(d.defaultSize, kinds[i].defaultSize);
    EXPECT_EQ(d.defaultDataSource.has_value(), kinds[i].allAccounts);
    EXPECT_EQ(d.schemaVersion, 1);
    for (const S s : {S::small, S::medium, S::large}) {
      // Tries all three sizes, so a size accepted without being listed fails just like a listed
      // one that is refused.
      EXPECT_EQ(d.supports(s), std::find(kinds[i].sizes.begin(), kinds[i].sizes.end(), s) != kinds[i].sizes.end());
    }
    // A new map per call: changing one leaves the next untouched.
    Json first = d.defaultProps();
    first["changed"] = true;
    EXPECT_FALSE(d.defaultProps().contains("changed"));
    // The instance id becomes a path segment and has to be escaped, so the space in "w 1" turns
    // into %20. Tab and orientation travel in the query.
    EXPECT_EQ(d.editorRoute(QStringLiteral("w 1"), QStringLiteral("home"), O::landscape),
              QStringLiteral("/dashboard/widgets/") + QString::fromStdString(d.id) +
                  QStringLiteral("/w%201?tab=home&orientation=landscape"));
  }
  // The changes made to props in the loop must not show up in the empty props either.
  EXPECT_FALSE(DashboardWidgetDefinition::emptyProps().contains("changed"));
  EXPECT_EQ(r.find("quick_add")->defaultProps().dump(),
            R"({"functions":["accounts","base_currency","add_transaction","mail_records"]})");
  // Comparing with the configuration's own default function keeps the registry and the
  // configuration code from drifting apart.
  EXPECT_EQ(r.find("holdings_detail")->defaultProps(), defaultHoldingsDetailProps());
  // The profit-and-loss kinds start from their configurations' defaults.
  EXPECT_EQ(r.find("data_overview")->defaultProps(), defaultDataOverviewProps());
  EXPECT_EQ(r.find("pnl_statistics")->defaultProps(), defaultPnlStatisticsProps());
  EXPECT_EQ(r.find("daily_pnl")->defaultProps(), defaultDailyPnlCalendarProps());
  EXPECT_EQ(r.find("cumulative_pnl")->defaultProps(), defaultCumulativePnlProps());

  // Both orders differ from registration order. They agree on the first seven kinds; after those,
  // portrait puts quick_add last, while landscape puts it ahead of the two remaining kinds.
  const std::vector<std::string> portrait{"holdings_detail", "holdings_pnl", "pnl_statistics", "data_sync",
                                          "holdings_weight", "data_overview", "monthly_flow", "cumulative_pnl",
                                          "daily_pnl", "quick_add"};
  const std::vector<std::string> landscape{"holdings_detail", "holdings_pnl", "pnl_statistics", "data_sync",
                                           "holdings_weight", "data_overview", "monthly_flow", "quick_add",
                                           "cumulative_pnl", "daily_pnl"};
  EXPECT_EQ(ids(r.definitionsFor(O::portrait)), portrait);
  EXPECT_EQ(ids(r.definitionsFor(O::landscape)), landscape);

  // A sample takes the id it is given and fills the rest from the kind's defaults: the default
  // size as its stored text, position 0 and the default data source.
  const auto sample = r.find("daily_pnl")->sampleInstance("picker_daily_pnl");
  EXPECT_EQ(sample.size, "medium");
  EXPECT_EQ(sample.x, 0);
  EXPECT_EQ(sample.dataSource->dump(), R"({"kind":"accounts","all":true})");
  // A sample gets no logicalId, so it is not tied to any other widget.
  EXPECT_FALSE(sample.logicalId);
  // The counterpart without defaults: data_sync has neither props nor a data source, and both stay
  // empty.
  const auto sync = r.find("data_sync")->sampleInstance("picker_data_sync");
  EXPECT_TRUE(sync.props.empty());
  EXPECT_FALSE(sync.dataSource);

  DashboardWidgetInstance w;
  w.type = "holdings_pnl";
  // Support needs a known type and a schema version no higher than the registered one. With
  // version 1 registered, 0 and 1 pass and 2 does not.
  for (const auto& [type, schema, supported] : std::vector<std::tuple<const char*, int, bool>>{
           {"holdings_pnl", 0, true}, {"holdings_pnl", 1, true}, {"holdings_pnl", 2, false}, {"nope", 1, false}}) {
    w.type = type;
    w.schemaVersion = schema;
    // An unknown size must not make a widget unsupported, so it is set for each row, including
    // those expected to pass.
    w.size = "giant";
    EXPECT_EQ(r.isSupported(w), supported) << type << schema;
  }
  // Looking up an unknown id gives an empty result and does not throw, so callers have to test it
  // before use.
  EXPECT_FALSE(r.find("nope"));
}

// The order text can reorder kinds but cannot remove or add any: what it leaves out is appended,
// and what it does not match is ignored.
TEST(DashboardWidgetKinds, OrderTextIsReadLeniently) {
  // The fallback order, which is the order of the built-in definitions. It must be kept in step
  // with them.
  const std::vector<std::string> registration{"quick_add",       "data_overview", "data_sync",     "monthly_flow",
                                              "holdings_detail", "holdings_pnl",  "holdings_weight", "pnl_statistics",
                                              "daily_pnl",       "cumulative_pnl"};
  // Empty, blank, malformed, non-object and wrongly typed texts all lead to registration order in
  // both orientations, with no exception.
  for (const char* bad : {"", "  ", "not json", "[1, 2]", R"({"portrait": 5})"}) {
    const DashboardWidgetRegistry r(builtInWidgetDefinitions(), bad);
    EXPECT_EQ(ids(r.definitionsFor(O::portrait)), registration) << bad;
    EXPECT_EQ(ids(r.definitionsFor(O::landscape)), registration) << bad;
  }
  // The "order" list serves portrait, which has no list of its own here, while landscape uses its
  // own. The unknown "ghost" is skipped and the second "daily_pnl" is ignored.
  const DashboardWidgetRegistry r(builtInWidgetDefinitions(),
                                  R"({"order": ["daily_pnl", "ghost", "daily_pnl", "holdings_pnl"],
                                      "landscape": ["cumulative_pnl"]})");
  const auto p = ids(r.definitionsFor(O::portrait));
  // Still ten entries: the two listed kinds come first and the other eight follow in registration
  // order, starting with quick_add.
  EXPECT_EQ(p.size(), 10u);
  EXPECT_EQ(p[0], "daily_pnl");
  EXPECT_EQ(p[1], "holdings_pnl");
  EXPECT_EQ(p[2], "quick_add");
  EXPECT_EQ(ids(r.definitionsFor(O::landscape))[0], "cumulative_pnl");
  // The kinds after cumulative_pnl come from registration order. Had the general list been used as
  // a second choice, daily_pnl would stand here.
  EXPECT_EQ(ids(r.definitionsFor(O::landscape))[1], "quick_add");

  // quick_add allows small only, so a large default contradicts its own size list and the
  // constructor must refuse it.
  auto defs = builtInWidgetDefinitions();
  defs[0].defaultSize = S::large;
  try {
    DashboardWidgetRegistry broken(defs);
    // Reached only when nothing was thrown; without it the test would pass silently in that case.
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    // The message is compared in full because it names the kind at fault.
    EXPECT_STREQ(e.what(), "Widget quick_add defaultSize must be supported.");
  }
  // A repeated id replaces the earlier one in its place.
  defs = builtInWidgetDefinitions();
  // Index 3 is monthly_flow. Its changed copy is appended as an eleventh definition, yet the
  // registry ends up with ten, and slot 3 holds the copy with two sizes. Keeping the slot means
  // that an override does not disturb the registration order.
  auto replacement = defs[3];
  replacement.allowedSizes = {S::small, S::medium};
  defs.push_back(replacement);
  const DashboardWidgetRegistry replaced(defs, "");
  EXPECT_EQ(replaced.definitions().size(), 10u);
  EXPECT_EQ(replaced.definitions()[3].allowedSizes.size(), 2u);
}

}  // namespace
}  // namespace cindral::dashboard
