/*
 * Builds the two built-in dashboard templates and hands them out through one shared registry. A
 * template is a portrait and a landscape list of placements, and place() makes each of them from a
 * kind, a size, a grid position and a text of JSON settings. Settings used more than once are
 * string constants or small text builders, in which the bare word RT stands for a shared set of
 * risk thresholds until place() expands and parses it.
 */
#include <string>

#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

using S = DashboardWidgetSize;

constexpr const char* kAccent = "#2F80ED";
// This and the other std::string constants are set up at program start. The registry must not be
// first requested from another source file's static initialiser, where they could still be empty.
const std::string kRt = R"({"lowMax": 0.15, "mediumMax": 0.25, "highMax": 0.4})";

// Replaces each RT, so "riskThresholds": RT gets the object above as its value. The match is on
// plain text: capital RT in a key or value would be replaced as well. The search resumes behind
// the inserted text, so it never scans its own insertion.
std::string withRt(const std::string& pattern) {
  std::string s = pattern;
  for (auto pos = s.find("RT"); pos != std::string::npos; pos = s.find("RT", pos + kRt.size())) s.replace(pos, 2, kRt);
  return s;
}

// With none, place() leaves the field unset instead of writing an empty value.
enum class Source { allAccounts, none };
enum class Accent { standard, none };

// Position counts in grid cells. The props text has to be valid JSON once RT is expanded. The
// defaults suit a widget that reads all accounts and carries the standard accent; widgets without
// account data pass Source::none.
DashboardTemplatePlacement place(const char* type, S size, int x, int y, const std::string& props,
                                 Source source = Source::allAccounts, Accent accent = Accent::standard) {
  DashboardTemplatePlacement p;
  p.type = type;
  p.size = size;
  p.x = x;
  p.y = y;
  p.props = Json::parse(withRt(props));
  if (source == Source::allAccounts) p.dataSource = Json::parse(R"({"kind": "accounts", "all": true})");
  if (accent == Accent::standard) p.accentColor = kAccent;
  return p;
}

// Not valid JSON until RT is expanded, so it has to go through place(). The adjacent literals join
// into one string, which is why the first ends with a comma and a space.
const std::string kHoldingsDetail =
    R"({"showTitle": false, "defaultGrouping": "risk", "riskThresholds": RT, "showBuildTargetLine": true, )"
    R"("displayCurrency": null, "defaultViewMode": "detail"})";
const std::string kHoldingsWeight =
    R"({"showTitle": false, "grouping": "asset", "assetCashMode": "exclude", "accountCashMode": "separate", )"
    R"("riskCashMode": "exclude", "riskThresholds": RT, "displayCurrency": null})";
// Differs from kHoldingsWeight in its grouping and in showing a title.
const std::string kHoldingsWeightAccount =
    R"({"showTitle": true, "grouping": "account", "assetCashMode": "exclude", "accountCashMode": "separate", )"
    R"("riskCashMode": "exclude", "riskThresholds": RT, "displayCurrency": null})";
// Differs from kHoldingsWeight in the grouping alone. The landscape layout stacks the asset,
// account and risk variants in column 12 at rows 0, 3 and 6.
const std::string kHoldingsWeightRisk =
    R"({"showTitle": false, "grouping": "risk", "assetCashMode": "exclude", "accountCashMode": "separate", )"
    R"("riskCashMode": "exclude", "riskThresholds": RT, "displayCurrency": null})";
const std::string kHoldingsPnl =
    R"({"showTitle": false, "defaultGrouping": "risk", "riskThresholds": RT, "showTargetLines": true, )"
    R"("targetLines": ["take_profit", "stop_loss"], "displayCurrency": null, "defaultViewMode": "detail"})";
const std::string kDailyPnl = R"({"showTitle": false, "showAmount": true, "showPercent": true, "displayCurrency": null})";
// The cumulative line shows amounts and the period line percentages. The benchmark line is off, in
// keeping with the null benchmark asset.
const std::string kPnlStatistics =
    R"({"showTitle": true, "period": "daily", "range": "1m", "lines": {"cumulative": {"enabled": true, )"
    R"("amount": true, "percent": false}, "period": {"enabled": true, "amount": false, "percent": true}, )"
    R"("benchmark": {"enabled": false, "amount": true, "percent": false}}, "benchmarkAssetId": null, )"
    R"("displayCurrency": null})";
const std::string kCumulativeAsset =
    R"({"showTitle": true, "grouping": "asset", "riskThresholds": RT, "displayCurrency": null})";

// The selections are spliced in unquoted, so they must be the text of a JSON array, such as
// [{"id": "cash", "display": "amount"}].
std::string overview(bool showTitle, const std::string& selections) {
  return std::string(R"({"showTitle": )") + (showTitle ? "true" : "false") + R"(, "selections": )" + selections +
         R"(, "displayCurrency": null})";
}

// The charts are the text of a JSON array too. The limit amount is written even when "limit" is
// not among them.
std::string monthlyFlow(bool showTitle, const std::string& charts) {
  return std::string(R"({"showTitle": )") + (showTitle ? "true" : "false") + R"(, "charts": )" + charts +
         R"(, "limitAmount": 250000.0, "displayCurrency": null})";
}

// Title and description are functions of the localizations, so the text follows the language at
// the time of reading rather than the one in use when the registry was built.
DashboardTemplateDefinition holdingsTemplate() {
  DashboardTemplateDefinition t;
  t.id = "holdings";
  t.title = [](const AppLocalizations& l) { return l.dashboardTemplateHoldingsTitle(); };
  t.description = [](const AppLocalizations& l) { return l.dashboardTemplateHoldingsDescription(); };
  t.icon = QStringLiteral("inventory_2");
  t.iconStyle = QStringLiteral("outlined");
  // Small widgets pair up at columns 0 and 2, and a new row of widgets starts every 2 grid rows.
  t.portrait.placements = {
      place("holdings_detail", S::medium, 0, 0, kHoldingsDetail),
      place("holdings_weight", S::small, 0, 2, kHoldingsWeight),
      place("monthly_flow", S::small, 2, 2, monthlyFlow(false, R"(["net_worth", "limit"])")),
      place("data_overview", S::small, 0, 4,
            overview(false, R"([{"id": "month_pnl", "display": "amount"}, {"id": "holding_gain_pct", "display": "percent"}])")),
      place("data_sync", S::small, 2, 4, "{}", Source::none),
      place("holdings_pnl", S::medium, 0, 6, kHoldingsPnl),
  };
  // Has room to split what portrait combines: the overview pair and the two monthly flow charts
  // become separate small widgets at columns 0 and 3. The right one of each pair shows its title
  // and has no accent.
  t.landscape.placements = {
      place("data_overview", S::small, 0, 0, overview(false, R"([{"id": "month_pnl", "display": "amount"}])")),
      place("data_overview", S::small, 3, 0, overview(true, R"([{"id": "holding_gain_pct", "display": "percent"}])"),
            Source::allAccounts, Accent::none),
      place("holdings_detail", S::large, 6, 0, kHoldingsDetail),
      place("holdings_weight", S::medium, 12, 0, kHoldingsWeight),
      place("monthly_flow", S::small, 0, 3, monthlyFlow(false, R"(["net_worth"])")),
      place("monthly_flow", S::small, 3, 3, monthlyFlow(true, R"(["limit"])"), Source::allAccounts, Accent::none),
      place("holdings_weight", S::medium, 12, 3, kHoldingsWeightAccount),
      place("data_sync", S::medium, 0, 6, "{}", Source::none),
      place("holdings_pnl", S::large, 6, 6, kHoldingsPnl),
      place("holdings_weight", S::medium, 12, 6, kHoldingsWeightRisk),
      place("data_overview", S::small, 0, 9, overview(false, R"([{"id": "cash", "display": "amount"}])")),
      place("quick_add", S::small, 3, 9,
            R"({"functions": ["accounts", "base_currency", "add_transaction", "mail_records"]})", Source::none),
      place("daily_pnl", S::medium, 12, 9, kDailyPnl),
  };
  return t;
}

// All placements here keep the default source and accent.
DashboardTemplateDefinition pnlTemplate() {
  DashboardTemplateDefinition t;
  t.id = "pnl";
  t.title = [](const AppLocalizations& l) { return l.dashboardTemplatePnlTitle(); };
  t.description = [](const AppLocalizations& l) { return l.dashboardTemplatePnlDescription(); };
  t.icon = QStringLiteral("trending_up");
  t.iconStyle = QStringLiteral("rounded");
  t.portrait.placements = {
      place("pnl_statistics", S::medium, 0, 0, kPnlStatistics),
      place("data_overview", S::small, 0, 2,
            overview(false,
                     R"([{"id": "total_gain", "display": "amount"}, {"id": "contributed_return", "display": "percent"}])")),
      place("data_overview", S::small, 2, 2,
            overview(false, R"([{"id": "net_worth", "display": "amount"}, {"id": "cash", "display": "amount"}])")),
      place("daily_pnl", S::medium, 0, 4, kDailyPnl),
      place("cumulative_pnl", S::medium, 0, 6, kCumulativeAsset),
  };
  // Three large widgets fill the top at columns 0, 6 and 12, and the rest starts at row 6. The
  // cumulative widget comes twice, by asset above and by account below, and the overview figures
  // stand one per widget instead of in pairs.
  t.landscape.placements = {
      place("daily_pnl", S::large, 0, 0, kDailyPnl),
      place("pnl_statistics", S::large, 6, 0, kPnlStatistics),
      place("cumulative_pnl", S::large, 12, 0, kCumulativeAsset),
      place("data_overview", S::small, 0, 6, overview(false, R"([{"id": "contributed_return", "display": "percent"}])")),
      place("data_overview", S::small, 3, 6, overview(true, R"([{"id": "cumulative_twr", "display": "percent"}])")),
      place("cumulative_pnl", S::medium, 6, 6,
            R"({"showTitle": false, "grouping": "account", "riskThresholds": RT, "displayCurrency": null})"),
      place("data_overview", S::small, 12, 6, overview(false, R"([{"id": "net_worth", "display": "amount"}])")),
      place("data_overview", S::small, 15, 6, overview(false, R"([{"id": "total_gain", "display": "amount"}])")),
  };
  return t;
}

}  // namespace

// Parses the settings anew on each call and returns fresh copies, holdings first.
std::vector<DashboardTemplateDefinition> builtInDashboardTemplates() {
  std::vector<DashboardTemplateDefinition> out;
  out.push_back(holdingsTemplate());
  out.push_back(pnlTemplate());
  return out;
}

// Built on the first call and kept to the end of the program, so references to the registry stay
// valid. C++ makes this initialisation happen once even when threads race for it.
const DashboardTemplateRegistry& dashboardTemplateRegistry() {
  static const DashboardTemplateRegistry registry(builtInDashboardTemplates());
  return registry;
}

}  // namespace cindral::dashboard
