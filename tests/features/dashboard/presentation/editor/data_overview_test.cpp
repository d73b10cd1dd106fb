/*
 * Covers the data overview widget from number formatting up to its editor. A configuration and a
 * set of metrics go through a formatter into a layout of tiles, a title, a message and an
 * accessibility label. The widget model adds the loading, failed and data states, and the editor
 * model turns toggles and the currency dialog into properties that its frame saves. Recorder
 * collects the messages and updates, so a test can see both what was saved and what was refused.
 */
#include "features/dashboard/presentation/widgets/data_overview/data_overview_ui.h"

#include <gtest/gtest.h>

#include "core/formatting/dashboard_formatter.h"
#include "editor_fixture.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

using namespace testing;
using M = DataOverviewMetric;
using Mode = DataOverviewDisplayMode;

// Parsing from text keeps the value exact, where a double could shift the last digit and with it
// the rounding under test.
Decimal dec(const char* t) { return Decimal::parse(t); }

DataOverviewConfig configOf(std::vector<DataOverviewMetricSelection> selections) {
  DataOverviewConfig c;
  c.selections = std::move(selections);
  return c;
}

TEST(DataOverviewFormatTest, AmountsAndPercents) {
  const DashboardFormatter f("en");
  // Below 1,000 up to two decimals are kept and trailing zeros dropped; from there on the amount
  // is shown whole, so 1000.4 becomes 1,000. The last argument asks for a plus sign on positive
  // values. Zero gets no sign, and a minus is shown either way.
  EXPECT_EQ(formatDataOverviewAmount(f, dec("999.5"), false), "999.5");
  EXPECT_EQ(formatDataOverviewAmount(f, dec("999.456"), false), "999.46");
  EXPECT_EQ(formatDataOverviewAmount(f, dec("1000.4"), false), "1,000");
  EXPECT_EQ(formatDataOverviewAmount(f, dec("-1280000"), true), "-1,280,000");
  EXPECT_EQ(formatDataOverviewAmount(f, dec("12"), true), "+12");
  EXPECT_EQ(formatDataOverviewAmount(f, dec("12"), false), "12");
  EXPECT_EQ(formatDataOverviewAmount(f, dec("0"), true), "0");
  EXPECT_EQ(formatDataOverviewAmount(f, std::nullopt, true), "—");
  // Percentages arrive as fractions, so 0.065 is 6.50%, and they keep two decimals at all times.
  EXPECT_EQ(formatDataOverviewPercent(f, dec("0.065"), false), "6.50%");
  EXPECT_EQ(formatDataOverviewPercent(f, dec("0.065"), true), "+6.50%");
  EXPECT_EQ(formatDataOverviewPercent(f, dec("-0.0075"), true), "-0.75%");
}

TEST(DataOverviewLayoutTest, MessagePrecedence) {
  const DashboardFormatter f("en");
  DataOverviewMetrics m = previewDataOverviewMetrics("USD", "EUR");
  // Without a rate from USD to EUR no amount can be shown. If the selection consists of amounts
  // alone, a message replaces the tiles. One percent metric is enough to keep them, as it needs no
  // conversion.
  m.displayRate.reset();
  const auto amounts = configOf({{M::netWorth, Mode::amount}, {M::cash, Mode::amount}});
  EXPECT_EQ(dataOverviewLayout(amounts, m, f).message, "FX rate missing; values cannot be converted");
  EXPECT_EQ(dataOverviewLayout(amounts, m, f).messageIcon, "currency_exchange");
  // An amount and a percent: the tiles, the amount as a dash.
  const auto mixed = configOf({{M::netWorth, Mode::amount}, {M::monthTwr, Mode::percent}});
  const DataOverviewLayout l = dataOverviewLayout(mixed, m, f);
  EXPECT_TRUE(l.message.isEmpty());
  ASSERT_EQ(l.tiles.size(), 2u);
  EXPECT_EQ(l.tiles[0].value, "—");
  EXPECT_EQ(l.tiles[1].value, "-0.75%");
  EXPECT_EQ(l.tiles[1].tone, "down");
  // No account in scope wins over the FX gap.
  m.selectedAccountCount = 0;
  EXPECT_EQ(dataOverviewLayout(amounts, m, f).message, "No accounts selected");
  // Now all three conditions hold at once: no rate, none selected, none eligible. The most basic
  // one is reported, since choosing accounts would not help a user who has none.
  m.eligibleAccountCount = 0;
  EXPECT_EQ(dataOverviewLayout(amounts, m, f).message, "No accounts");
  EXPECT_EQ(dataOverviewLayout(amounts, m, f).messageIcon, "account_balance_wallet");
}

TEST(DataOverviewLayoutTest, PreviewNumbersTitleAndAccessibility) {
  const DashboardFormatter f("en");
  const DataOverviewMetrics m = previewDataOverviewMetrics("USD", "USD");
  // Three metrics are configured, but a tile is made for the first two, so cash appears neither in
  // the tiles nor in the accessibility label.
  DataOverviewConfig c = configOf({{M::netWorth, Mode::amount}, {M::monthTwr, Mode::percent},
                                   {M::cash, Mode::amount}});
  const DataOverviewLayout l = dataOverviewLayout(c, m, f);
  ASSERT_EQ(l.tiles.size(), 2u);  // only the first two
  EXPECT_EQ(l.tiles[0].value, "1,280,000");
  EXPECT_EQ(l.tiles[0].tone, "accent");
  EXPECT_EQ(l.title, "USD");
  EXPECT_EQ(l.accessibleLabel, "Data overview · USD, Net worth 1,280,000, Month TWR -0.75%");
  c.showTitle = false;
  EXPECT_TRUE(dataOverviewLayout(c, m, f).title.isEmpty());
  // Privacy masks both kinds, also in the accessibility label.
  const DataOverviewLayout hidden = dataOverviewLayout(configOf({{M::netWorth, Mode::amount}, {M::monthTwr,
                                                                 Mode::percent}}), m, DashboardFormatter("en", true));
  EXPECT_EQ(hidden.tiles[0].value, "••••");
  EXPECT_EQ(hidden.tiles[1].value, "••••");
  EXPECT_EQ(hidden.accessibleLabel, "Data overview · USD, Net worth ••••, Month TWR ••••");
  // No selections fall back to net worth and cash.
  EXPECT_EQ(dataOverviewLayout(configOf({}), m, f).tiles[1].label, "Cash");

  // A month measured over a day without a price: its tile says so, in
  // words for a screen reader too; net worth rests on a complete day.
  DataOverviewMetrics partial = m;
  // The flag marks the month's tile alone. The note is repeated at the end of the accessibility
  // label, because a screen reader user cannot see a mark on the tile.
  partial.monthIncomplete = true;
  const DataOverviewLayout marked =
      dataOverviewLayout(configOf({{M::netWorth, Mode::amount}, {M::monthTwr, Mode::percent}}), partial, f);
  EXPECT_TRUE(marked.tiles[0].incompleteNote.isEmpty());
  EXPECT_EQ(marked.tiles[1].incompleteNote, "Incomplete: some holdings have no price or rate");
  EXPECT_EQ(marked.accessibleLabel, "Data overview · USD, Net worth 1,280,000, Month TWR -0.75%, "
                                    "Incomplete: some holdings have no price or rate");
}

TEST(DataOverviewWidgetTest, RetryIsOffWhileEditingAndReloadsKeepNumbers) {
  DataOverviewWidgetModel w;
  int retries = 0;
  // The second argument is the edit mode. A failed widget keeps its retry callback during editing
  // but does not run it, so a tap meant for arranging widgets starts no reload.
  w.setInstance(widget("d", "data_overview", "small"), true);
  w.setFailed([&] { ++retries; });
  EXPECT_FALSE(w.canRetry());
  w.retry();
  EXPECT_EQ(retries, 0);
  w.setInstance(widget("d", "data_overview", "small"), false);
  EXPECT_TRUE(w.canRetry());
  w.retry();
  EXPECT_EQ(retries, 1);
  EXPECT_EQ(w.title(), "USD");  // the base currency while nothing loaded
  w.setMetrics(previewDataOverviewMetrics("USD", "USD"));
  // Loading after numbers have arrived leaves the state at "data", so a reload does not blank the
  // tile.
  w.setLoading();
  EXPECT_EQ(w.state(), "data");
}

TEST(DataOverviewEditorTest, TwoSelectedDisableEveryOffSwitch) {
  Recorder rec;
  DataOverviewEditorModel e(editArgs("new"), dashboardWidgetRegistry(), workspaceWith({}), rec.services());
  ASSERT_EQ(e.selections().size(), 2u);  // net worth and cash
  EXPECT_EQ(e.selectedNote(), "2/2 · Drag to reorder");
  for (const QVariant& g : e.groups()) {
    for (const QVariant& metric : g.toMap().value("metrics").toList()) {
      const QVariantMap row = metric.toMap();
      // With two of two selected, a row can be operated exactly when it is on. The selected ones
      // must stay enabled, or there would be no way to free a place.
      EXPECT_EQ(row.value("enabled").toBool(), row.value("on").toBool()) << row.value("id").toString().toStdString();
    }
  }
  // Calling the model directly goes past the disabled switch, so the limit is enforced here as
  // well: the selection stays and a message is sent.
  e.toggleMetric({M::monthTwr, Mode::percent});
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].first, "You can select at most two metrics");
  e.toggleMetric("cash", "amount");
  EXPECT_EQ(e.selectedNote(), "1/2");
  e.toggleMetric("month_twr", "amount");  // a percent-only metric is always a percent
  ASSERT_EQ(e.selections().size(), 2u);
  EXPECT_EQ(e.selections()[1], (DataOverviewMetricSelection{M::monthTwr, Mode::percent}));
  // Moves net worth from place 0 to place 1, which brings the month's return to the front.
  e.reorderMetrics(0, 1);
  EXPECT_EQ(e.selections()[0].metric, M::monthTwr);
}

TEST(DataOverviewEditorTest, ExperimentalMetricsShowOnlyWhenTheFeatureIsVisible) {
  Recorder rec;
  DataOverviewEditorModel e(editArgs("new"), dashboardWidgetRegistry(), workspaceWith({}), rec.services());
  // Reads the groups again on every call, because a list taken before the switch would still hold
  // five metrics. The two experimental ones are not simply appended: one of them sits at index 1.
  auto balance = [&] { return e.groups()[0].toMap(); };
  EXPECT_EQ(balance().value("metrics").toList().size(), 5);
  EXPECT_EQ(balance().value("subtitle").toString(), "5 options");
  e.setExperimentalVisible(true);
  EXPECT_EQ(balance().value("metrics").toList().size(), 7);
  EXPECT_EQ(balance().value("metrics").toList()[1].toMap().value("subtitle").toString().left(14), "Experimental ·");
}

TEST(DataOverviewEditorTest, SaveDropsLegacyKeysKeepsUnknownOnesAndFollowsBase) {
  DashboardWidgetInstance w = widget(
      "d1", "data_overview", "small",
      Json::parse(R"({"metrics": ["cash"], "percentMetrics": ["month_twr"], "displayCurrency": "EUR", "mine": 1})"));
  Recorder rec;
  DataOverviewEditorModel e(editArgs("d1"), dashboardWidgetRegistry(), workspaceWith({w}), rec.services());
  EXPECT_EQ(e.displayCurrency(), std::optional<std::string>("EUR"));
  // The caller owns the dialog model, and the editor reads the choice from it when applied. Here
  // the choice clears the stored EUR, so the subtitle follows whatever base currency the frame is
  // given.
  std::unique_ptr<QObject> dialog(e.openCurrencyDialog());
  qobject_cast<DisplayCurrencyDialogModel*>(dialog.get())->setSelected("");
  e.applyCurrencyDialog(dialog.get());
  EXPECT_FALSE(e.displayCurrency().has_value());
  e.frame()->setBaseCurrency("CNY");
  EXPECT_EQ(e.currencySubtitle(), "Follow base currency (CNY)");
  cindral::testing::waitTask(e.frame()->saveTask());
  ASSERT_EQ(rec.updates.size(), 1u);
  const Json& props = *rec.updates[0].props;
  // The old keys were read when the editor opened and must not be written back beside the new
  // format. The key "mine" means nothing to the editor, yet it has to survive the save.
  EXPECT_FALSE(props.contains("metrics"));
  EXPECT_FALSE(props.contains("percentMetrics"));
  EXPECT_EQ(props["mine"], 1);
  EXPECT_TRUE(props["displayCurrency"].is_null() || !props.contains("displayCurrency"));
  EXPECT_EQ(rec.updates[0].size, DashboardWidgetSize::small);
}

TEST(DataOverviewEditorTest, SavingWithoutAMetricIsRefused) {
  Recorder rec;
  DataOverviewEditorModel e(editArgs("new"), dashboardWidgetRegistry(), workspaceWith({}), rec.services());
  // A new editor starts with net worth and cash, so two toggles leave the selection empty. Saving
  // then sends one message and produces no result.
  e.toggleMetric("net_worth", "amount");
  e.toggleMetric("cash", "amount");
  e.frame()->save();
  EXPECT_FALSE(e.frame()->result().has_value());
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0], std::make_pair(QString("Select at least one metric"), true));
}

}  // namespace
}  // namespace cindral::dashboard
