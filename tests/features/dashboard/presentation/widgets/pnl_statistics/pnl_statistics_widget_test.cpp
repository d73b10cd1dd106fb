// The statistics widget body (range chips, request, legend, preview), its
// editor (period chips, checks, benchmark take-over) and the benchmark and
// line dialogs with the add-asset flow.
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_widget.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <stdexcept>

#include "core/localization/language_follow.h"
#include "features/dashboard/presentation/editor/editor_fixture.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_editor.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

using L = PnlStatisticsLine;
using R = PnlStatisticsRange;
using cindral::testing::waitTask;

// The tests compare English texts, and the L10n singleton keeps its locale from one test to the
// next, so it is set before each.
class PnlStatisticsWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { L10n::instance()->setLocale(QLocale(QLocale::English)); }
};

DashboardWidgetBuildContext wContext(Json props, bool preview = false, std::string size = "medium") {
  DashboardWidgetBuildContext c;
  c.instance = testing::widget("w1", "pnl_statistics", size, std::move(props));
  c.size = c.instance.sizeOrMedium();
  c.preview = preview;
  // Differs from the USD and JPY used elsewhere, so a test can tell which source a currency came
  // from.
  c.baseCurrency = "EUR";
  return c;
}

// Keeps the order of the chips, so a comparison checks order as well as text.
QStringList chipLabels(const PnlStatisticsWidgetModel& m) {
  QStringList out;
  for (const QVariant& v : m.ranges()) out << v.toMap().value("label").toString();
  return out;
}

// The chosen chip lives in the model beside the stored config. The test follows both through
// selections and prop edits to show when the choice is kept and when the stored range takes over.
TEST_F(PnlStatisticsWidgetTest, RangeChipsChangeTheRequestNeverTheProps) {
  // A stored range that does not fit the period shows the period's first.
  PnlStatisticsWidgetModel monthly(wContext({{"period", "monthly"}, {"range", "1m"}}));
  // 1m is a daily range, so the monthly widget falls back to 1y, the first of its three chips.
  EXPECT_EQ(monthly.rangeKey(), "1y");
  EXPECT_EQ(chipLabels(monthly), (QStringList{"1Y", "3Y", "5Y"}));

  const Json props = {{"period", "daily"}, {"range", "1m"}, {"showTitle", true}};
  PnlStatisticsWidgetModel m(wContext(props));
  EXPECT_EQ(m.ranges()[1].toMap().value("key").toString(), "pnl_statistics_range_6m");
  // Data comes first so that the later "loading" state can only be due to the new selection.
  m.setData(previewPnlStatisticsData(m.config(), "EUR", R::month1));
  int requests = 0;
  // Connected after setData, so the counter sees only what the selections below cause.
  QObject::connect(&m, &PnlStatisticsWidgetModel::requestChanged, [&] { ++requests; });
  m.selectRange(QStringLiteral("6m"));
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(m.request().range, R::month6);
  EXPECT_EQ(m.state(), "loading");  // a new request waits for its own data
  // The request has moved to six months while the stored config still says one month; a chip is a
  // view choice, not an edit.
  EXPECT_EQ(m.config().range, R::month1);
  // A range of the other period is ignored; the selected chip again asks nothing new.
  m.selectRange(R::year3);
  // year3 belongs to the monthly period and month6 is already selected, so neither may raise the
  // count above 1.
  m.selectRange(R::month6);
  EXPECT_EQ(requests, 1);

  // A later prop edit with the same period and range keeps 6M ...
  DashboardWidgetInstance edited = wContext(props).instance;
  edited.props["showTitle"] = false;
  m.updateInstance(edited, false);
  EXPECT_EQ(m.rangeKey(), "6m");
  EXPECT_FALSE(m.showTitle());
  // ... a period change resets it to the stored range (or the default).
  edited.props["period"] = "monthly";
  // The stored range is still 1m, which does not fit the monthly period, so the result is 1y and
  // not the earlier 6m choice.
  m.updateInstance(edited, false);
  EXPECT_EQ(m.rangeKey(), "1y");
  edited.props["period"] = "daily";
  edited.props["range"] = "12m";
  // Period and range change together here, and 12m fits daily, so the stored range is taken as it
  // is.
  m.updateInstance(edited, false);
  EXPECT_EQ(m.rangeKey(), "12m");
  // Equal configs would normally keep the current range, but year5 does not fit the default
  // period, so the answer is month1.
  EXPECT_EQ(pnlRangeAfterUpdate(PnlStatisticsConfig{}, PnlStatisticsConfig{}, R::year5), R::month1);
}

TEST_F(PnlStatisticsWidgetTest, RequestTitleRetryAndLegendBySize) {
  Json props = {{"displayCurrency", "JPY"}, {"benchmarkAssetId", "spy"}};
  DashboardWidgetBuildContext c = wContext(props);
  // The ids are given as b, a and come out of the request as a, b: the request holds them sorted,
  // whatever order they were picked in.
  c.instance.dataSource = Json{{"kind", "accounts"}, {"accountIds", {"b", "a"}}};
  PnlStatisticsWidgetModel m(c);
  const PnlStatisticsRequest r = m.request();
  EXPECT_EQ(r.accountIds, (AccountIdList{std::vector<std::string>{"a", "b"}}));
  EXPECT_EQ(r.displayCurrency, std::optional<std::string>("JPY"));
  EXPECT_EQ(r.benchmarkAssetId, std::optional<std::string>("spy"));
  // The configured JPY wins over the context's base currency, EUR.
  EXPECT_EQ(m.title(), "P&L trend · JPY");  // loading: the configured currency
  int retries = 0;
  // The failure brings its own retry callback, which retry then runs once.
  m.setFailed([&] { ++retries; });
  EXPECT_TRUE(m.canRetry());
  m.retry();
  EXPECT_EQ(retries, 1);
  // The EUR passed here does not reach the title, because the widget has a display currency of its
  // own.
  m.setData(previewPnlStatisticsData(m.config(), "EUR", R::month1));
  EXPECT_EQ(m.title(), "P&L trend · JPY");
  EXPECT_TRUE(m.legend().isEmpty());  // medium: no legend
  EXPECT_TRUE(m.chart()->hasSeries());

  // Only the cumulative line is configured. The daily group still appears, since a line left out
  // of the props keeps its default and is not switched off.
  PnlStatisticsWidgetModel large(wContext({{"lines", {{"cumulative", {{"enabled", true}, {"amount", true}, {"percent", true}}}}}},
                                          false, "large"));
  large.setData(previewPnlStatisticsData(large.config(), "EUR", R::month1));
  const QVariantList groups = large.legend();
  ASSERT_EQ(groups.size(), 2);  // cumulative (amount + TWR), daily
  const QVariantList items = groups[0].toMap().value("items").toList();
  ASSERT_EQ(items.size(), 2);
  // Within a group the amount comes first and the TWR second; the second is the one marked soft
  // and percent.
  EXPECT_TRUE(items[1].toMap().value("soft").toBool());
  EXPECT_TRUE(items[1].toMap().value("percent").toBool());

  // No account in scope: the message replaces the chart.
  PnlStatisticsData none;
  // Three accounts are available, but accountCount is left at its default, which gives the message
  // about the selection.
  none.displayCurrency = "JPY";
  none.availableAccountCount = 3;
  // The model held a full series until now, so this also checks that the old chart is cleared.
  large.setData(none);
  EXPECT_EQ(large.message(), "No accounts selected");
  EXPECT_FALSE(large.chart()->hasSeries());
}

TEST_F(PnlStatisticsWidgetTest, PreviewShowsTheSampleAndFollowsTheChips) {
  // The third argument makes this a preview, which fills itself with sample data; no setData call
  // is needed.
  PnlStatisticsWidgetModel m(wContext({{"period", "monthly"}, {"range", "3y"}}, true, "large"));
  EXPECT_EQ(m.state(), "data");
  ASSERT_TRUE(m.data());
  // One point per month: 3 years give 36 points, and the 5-year chip below gives 60.
  EXPECT_EQ(m.data()->cumulative.size(), 36u);
  EXPECT_EQ(m.data()->cumulative.front().date, QDate(2026, 1, 31));
  EXPECT_EQ(m.data()->displayCurrency, "EUR");
  EXPECT_FALSE(m.chart()->interactive());  // a preview never shows the crosshair
  m.selectRange(R::year5);
  EXPECT_EQ(m.data()->cumulative.size(), 60u);
  // The sample follows the chip, yet the stored range stays at three years, as in a live widget.
  EXPECT_EQ(m.config().range, R::year3);
}

// Picks the text shapes out of the chart's variant list in drawing order, so index 0 is the first
// label drawn, a month name in the test below.
QStringList axisLabels(const PnlStatisticsWidgetModel& m) {
  QStringList out;
  for (const auto& shape : m.chart()->renderModel()->shapes)
    if (const auto* l = std::get_if<charts::ChartLabel>(&shape)) out << l->text;
  return out;
}

TEST_F(PnlStatisticsWidgetTest, TheDateAxisFollowsALanguageChange) {
  // The fixture sets only the L10n locale; the process-wide QLocale default is separate and needs
  // its own call.
  QLocale::setDefault(QLocale(QLocale::English));
  PnlStatisticsWidgetModel m(wContext({{"period", "monthly"}, {"range", "1y"}}, true, "large"));
  // No QML item gives the chart a size here, so the test sets one for the labels to be laid out
  // in.
  m.chart()->setChartSize(600, 160);
  const QStringList english = axisLabels(m);
  ASSERT_FALSE(english.isEmpty());
  EXPECT_EQ(english[0], "Jan");

  followLanguageChanges(&m);
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  // QLocale::setDefault sends no signal, so it must come before the L10n call; whatever reacts to
  // that call then finds the Chinese default in place.
  QLocale::setDefault(chinese);
  L10n::instance()->setLocale(chinese);
  const QStringList followed = axisLabels(m);
  ASSERT_EQ(followed.size(), english.size());
  EXPECT_EQ(followed[0], QStringLiteral("1月"));

  // Both locales go back to English in the same order. This restores the global state for later
  // tests and checks that the labels return exactly.
  QLocale::setDefault(QLocale(QLocale::English));
  L10n::instance()->setLocale(QLocale(QLocale::English));
  EXPECT_EQ(axisLabels(m), english);
}

// ------------------------------------------------------------- editor

class PnlStatisticsEditorTest : public PnlStatisticsWidgetTest {
 protected:
  // The workspace and recorder are fixture members, so they outlive the editor handed back to the
  // test.
  std::unique_ptr<PnlStatisticsEditorModel> open(Json props) {
    workspace = testing::workspaceWith({testing::widget("s1", "pnl_statistics", "medium", std::move(props))});
    return std::make_unique<PnlStatisticsEditorModel>(testing::editArgs("s1"), dashboardWidgetRegistry(), workspace,
                                                      recorder.services());
  }
  // Gives the props of the latest save, or JSON null when nothing was saved or the update carried
  // no props.
  Json saved() {
    if (recorder.updates.empty()) return nullptr;
    return recorder.updates.back().props.value_or(Json());
  }
  DashboardWorkspace workspace;
  testing::Recorder recorder;
};

// Shows that the draft keeps no memory of the range it had under the other period.
TEST_F(PnlStatisticsEditorTest, PeriodChipsRefitTheRange) {
  auto e = open({{"period", "daily"}, {"range", "6m"}});
  // 6m does not fit monthly, so the range becomes 1y. Going back finds that 1y does not fit daily
  // and takes 1m, the first daily range.
  e->selectPeriod(PnlStatisticsPeriod::monthly);
  EXPECT_EQ(e->range(), R::year1);
  e->selectPeriod(PnlStatisticsPeriod::daily);
  EXPECT_EQ(e->range(), R::month1);  // not month6

  auto y3 = open({{"period", "monthly"}, {"range", "3y"}});
  // Selecting the period that is already set must not refit anything, so 3y stays.
  y3->selectPeriod(QStringLiteral("monthly"));
  EXPECT_EQ(y3->range(), R::year3);
  EXPECT_EQ(y3->periods()[1].toMap().value("key").toString(), "pnl_statistics_period_monthly");
  EXPECT_TRUE(y3->periods()[1].toMap().value("selected").toBool());
  // The preview follows the draft.
  EXPECT_EQ(y3->preview()->data()->cumulative.size(), 36u);
}

TEST_F(PnlStatisticsEditorTest, SaveChecksInOrderAndTheBenchmarkTakeOver) {
  // Benchmark line on without an asset: the second check.
  auto e = open({{"lines", {{"benchmark", {{"enabled", true}, {"amount", true}}}}}, {"keep", 7}});
  // The line check passes because the cumulative and daily lines are on by default, which lets the
  // save reach the asset check. That check reports a message and writes no update.
  waitTask(e->frame()->saveTask());
  ASSERT_FALSE(recorder.messages.empty());
  EXPECT_EQ(recorder.messages.back().first, "Select a benchmark asset.");
  EXPECT_TRUE(recorder.updates.empty());

  // Both lines off, a benchmark chosen: the benchmark alone saves.
  PnlLineMap lines = e->lines();
  // Index 0 is the cumulative line, 1 the period line and 2 the benchmark. The three flags are
  // enabled, amount and percent.
  lines[0] = PnlLineOptions{false, false, false};
  lines[1] = PnlLineOptions{false, false, false};
  e->applyLines(lines);
  // Takes over the asset and the options of its line in one step, so the draft cannot have one
  // without the other.
  e->applyBenchmark({std::string("spy"), {true, true, false}});
  // An empty result means the draft may be saved; otherwise check returns the message to show.
  EXPECT_FALSE(e->check());
  // Then "No benchmark": no line is left.
  e->applyBenchmark({std::nullopt, {false, true, false}});
  EXPECT_EQ(e->check(), std::optional<QString>("Select at least one line."));
  lines = e->lines();
  lines[0] = PnlLineOptions{true, true, false};
  e->applyLines(lines);
  waitTask(e->frame()->saveTask());
  // Exactly one update: the refused save at the top must have left none behind.
  ASSERT_EQ(recorder.updates.size(), 1u) << (recorder.messages.empty() ? std::string() : recorder.messages.back().first.toStdString());
  const Json props = saved();
  // The cleared benchmark is stored as null.
  EXPECT_TRUE(props["benchmarkAssetId"].is_null());
  // The amount flag stays set while the line is off, so a line's enabled flag has to be read and
  // not worked out from its modes.
  EXPECT_EQ(props["lines"]["benchmark"], (Json{{"enabled", false}, {"amount", true}, {"percent", false}}));
  EXPECT_EQ(props["keep"], 7);  // unknown keys survive
}

TEST_F(PnlStatisticsEditorTest, BenchmarkDialogSaveTurnsTheLineOnAndSummaries) {
  auto e = open({{"benchmarkAssetId", "spy"}, {"lines", {{"benchmark", {{"enabled", false}, {"amount", true}}}}}});
  e->setAssets({db::AssetRecord{.id = "spy", .symbol = "SPY", .name = "X"}});
  // The summary names the asset and its modes even though the benchmark line is still off.
  EXPECT_EQ(e->benchmarkSummary(), "X（Amount）");
  auto* cancelled = qobject_cast<PnlBenchmarkDialogModel*>(e->openBenchmarkDialog());
  ASSERT_NE(cancelled, nullptr);
  // Closed without saving, so applying this dialog must leave the line off.
  cancelled->close();
  e->applyBenchmarkDialog(cancelled);
  EXPECT_FALSE(e->lines()[2]->enabled);
  auto* dialog = qobject_cast<PnlBenchmarkDialogModel*>(e->openBenchmarkDialog());
  EXPECT_EQ(dialog->selectedId(), "spy");
  // The asset was already chosen; saving it again is what turns enabled from false to true, while
  // the modes stay as they were.
  dialog->saveAndClose();
  e->applyBenchmarkDialog(dialog);
  EXPECT_EQ(*e->lines()[2], (PnlLineOptions{true, true, false}));
  EXPECT_EQ(e->benchmarkAssetId(), std::optional<std::string>("spy"));
  // A deleted asset shows its id; no benchmark reads "No benchmark".
  e->setAssets({});
  EXPECT_EQ(e->benchmarkSummary(), "spy（Amount）");
  e->applyBenchmark({std::nullopt, {false, true, false}});
  EXPECT_EQ(e->benchmarkSummary(), "No benchmark");
  // USD belongs to the editor fixture; the EUR of wContext plays no part here.
  EXPECT_EQ(e->currencySummary(), "Follow base currency (USD)");
  // The cumulative and daily lines were never configured and show their defaults; the benchmark
  // does not appear in this summary.
  EXPECT_EQ(e->lineSummary(), "Cumulative P&L（Amount）  Daily P&L（Amount）");
}

// ------------------------------------------------------------ dialogs

db::AssetRecord dAsset(std::string id, std::string symbol, std::string name = "Asset") {
  db::AssetRecord a;
  a.id = std::move(id);
  a.symbol = std::move(symbol);
  a.name = std::move(name);
  return a;
}

// Makes one quote a day at midnight UTC from May 1, 2026, so n = 3 ends on May 3. Keep n at 31 or
// less, since the day number is not carried into June.
std::vector<db::QuoteRecord> dQuotes(const std::string& assetId, int n) {
  std::vector<db::QuoteRecord> out;
  for (int i = 0; i < n; ++i) {
    db::QuoteRecord q;
    q.assetId = assetId;
    q.day = db::UnixTime(QDateTime(QDate(2026, 5, 1 + i), QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
    out.push_back(q);
  }
  return out;
}

std::vector<db::QuoteRecord> concatQuotes(std::initializer_list<std::vector<db::QuoteRecord>> parts) {
  std::vector<db::QuoteRecord> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(PnlStatisticsWidgetTest, BenchmarkCandidates) {
  // Asset 3 is dropped as cash despite its nine quotes, even with spaces and lower case in its
  // symbol. Asset 5 is dropped because one quote is too few. AAPL, MSFT and msft remain.
  const std::vector<db::AssetRecord> assets{dAsset("1", "msft"), dAsset("2", "MSFT"), dAsset("3", " $cash-usd "),
                                            dAsset("4", "AAPL"), dAsset("5", "ONE")};
  const auto quotes = concatQuotes({dQuotes("1", 2), dQuotes("2", 3), dQuotes("3", 9), dQuotes("4", 2), dQuotes("5", 1)});
  const auto c = pnlBenchmarkCandidates(assets, quotes);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].asset.symbol, "AAPL");
  EXPECT_EQ(c[1].asset.symbol, "MSFT");  // upper case before lower case
  EXPECT_EQ(c[2].asset.symbol, "msft");
  EXPECT_EQ(c[0].quoteCount, 2);
  EXPECT_EQ(c[1].lastQuoteDay, QDate(2026, 5, 3));

  PnlBenchmarkDialogModel dialog(std::string("2"), "USD", {});
  dialog.setSources(assets, quotes);
  const QVariantList rows = dialog.rows();
  // Three candidates plus the leading "No benchmark" row.
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0].toMap().value("title").toString(), "No benchmark");
  EXPECT_EQ(rows[1].toMap().value("subtitle").toString(), "2 quotes · Last May 2, 2026");
  EXPECT_FALSE(dialog.unavailable());
  // Asset 2 is MSFT, the second candidate, so it sits in row 2. Taking the row uses it up, and the
  // next call gives -1.
  EXPECT_EQ(dialog.takeScrollRow(), 2);  // row 0 is "No benchmark"
  EXPECT_EQ(dialog.takeScrollRow(), -1);
  // A default-constructed id picks "No benchmark", and save turns it into no asset with the line
  // switched off.
  dialog.select(QString());
  EXPECT_EQ(dialog.save(), (PnlBenchmarkSelection{std::nullopt, {false, true, false}}));
}

TEST_F(PnlStatisticsWidgetTest, UnavailableChoiceWarnsAndScrollsOnlyOnceItIsACandidate) {
  // The chosen asset exists but has a single quote, so it is no candidate, and the list holds only
  // "No benchmark" and a notice that cannot be selected.
  PnlBenchmarkDialogModel dialog(std::string("5"), "USD", {});
  dialog.setSources({dAsset("5", "ONE")}, dQuotes("5", 1));
  EXPECT_TRUE(dialog.unavailable());
  // Asking too early gives -1 but does not use up the scroll; it is still there once the asset
  // qualifies below.
  EXPECT_EQ(dialog.takeScrollRow(), -1);
  ASSERT_EQ(dialog.rows().size(), 2);
  EXPECT_EQ(dialog.rows()[1].toMap().value("title").toString(), "No assets with enough quotes. Add an asset first.");
  EXPECT_FALSE(dialog.rows()[1].toMap().value("selectable").toBool());
  // An unavailable choice is still returned like any other.
  dialog.setSources({dAsset("5", "ONE")}, dQuotes("5", 2));
  EXPECT_FALSE(dialog.unavailable());
  EXPECT_EQ(dialog.takeScrollRow(), 1);
}

// Stands in for the asset form; an empty optional plays the user cancelling it.
QCoro::Task<std::optional<db::AssetRecord>> formGives(std::optional<db::AssetRecord> asset) { co_return asset; }

// Summary and flag are taken by value so that they live in the coroutine while it waits. The gate
// is only a pointer and must outlive the task.
QCoro::Task<quotes::SyncSummary> syncGives(testing::Gate* gate, quotes::SyncSummary summary, bool fail) {
  // Without a gate the task runs straight through; with one it stops here until the test opens it,
  // which holds the dialog in its busy state.
  if (gate) co_await qCoro(gate, &testing::Gate::opened);
  if (fail) throw std::runtime_error("offline");
  co_return summary;
}

// One outcome of the sync and what the dialog must show after it. The selected flag also decides
// whether the statistics are expected to be invalidated.
struct FlowCase {
  const char* name;
  std::vector<quotes::AssetSyncResult> results;
  bool fail;
  const char* status;
  bool error;
  bool selected;
};

TEST_F(PnlStatisticsWidgetTest, AddAssetFlowOutcomes) {
  auto result = [](std::optional<QString> error, std::optional<quotes::SyncSkipReason> skip) {
    quotes::AssetSyncResult r;
    r.error = std::move(error);
    r.skipReason = skip;
    return r;
  };
  // A value-initialised reason is enough, because the case is about a reason being present next to
  // an error.
  const auto skip = quotes::SyncSkipReason{};
  const std::vector<FlowCase> cases{
      {"synced", {result(std::nullopt, std::nullopt)}, false, "Quotes synced.", false, true},
      {"skip wins over error", {result(QString("x"), skip)}, false,
       "This asset uses manual pricing; add at least two quotes.", false, false},
      {"error", {result(QString("x"), std::nullopt)}, false, "Quote sync failed.", true, false},
      {"no result", {}, false, "Quote sync failed.", true, false},
      {"throws", {}, true, "Quote sync failed.", true, false},
  };
  for (const FlowCase& c : cases) {
    int invalidated = 0;
    std::string syncedId;
    PnlBenchmarkDialogServices s;
    s.showAssetForm = [](QString currency) {
      // The form must be offered the currency the dialog was built with.
      EXPECT_EQ(currency, "EUR");
      return formGives(dAsset("new", "NEW"));
    };
    quotes::SyncSummary summary;
    summary.results = c.results;
    // The summary and flag are copied into the callback, while syncedId is a reference to this
    // round's local, which is declared before the dialog and so outlives it.
    s.syncAsset = [&syncedId, summary, fail = c.fail](std::string id) {
      syncedId = id;
      return syncGives(nullptr, summary, fail);
    };
    s.invalidateStatistics = [&invalidated] { ++invalidated; };
    // Starting from "old" makes an unwanted change of selection visible in the failing cases.
    PnlBenchmarkDialogModel dialog(std::string("old"), "EUR", s);
    waitTask(dialog.addAssetTask());
    // Holds for the failing cases too: the sync is tried with the new asset's id whatever its
    // outcome.
    EXPECT_EQ(syncedId, "new") << c.name;
    EXPECT_EQ(dialog.status(), QString::fromUtf8(c.status)) << c.name;
    EXPECT_EQ(dialog.statusIsError(), c.error) << c.name;
    EXPECT_FALSE(dialog.busy()) << c.name;
    EXPECT_EQ(dialog.selectedId(), c.selected ? "new" : "old") << c.name;
    EXPECT_EQ(invalidated, c.selected ? 1 : 0) << c.name;
  }

  // Cancelled form: nothing changes.
  PnlBenchmarkDialogServices none;
  // Only the form service is supplied, so the flow has to end at the cancelled form, before any
  // sync.
  none.showAssetForm = [](QString) { return formGives(std::nullopt); };
  PnlBenchmarkDialogModel cancelled(std::nullopt, "EUR", none);
  waitTask(cancelled.addAssetTask());
  EXPECT_TRUE(cancelled.status().isEmpty());
  EXPECT_FALSE(cancelled.busy());
}

TEST_F(PnlStatisticsWidgetTest, AddAssetFlowAfterTheDialogClosedChangesNothing) {
  // Declared before the dialog, so the gate is still alive when the dialog and its waiting task go
  // away.
  testing::Gate gate;
  int invalidated = 0;
  PnlBenchmarkDialogServices s;
  s.showAssetForm = [](QString) { return formGives(dAsset("new", "NEW")); };
  quotes::SyncSummary ok;
  // One result with neither error nor skip reason counts as a successful sync, so only the closed
  // dialog can explain why nothing is selected afterwards.
  ok.results.emplace_back();
  s.syncAsset = [&gate, ok](std::string) { return syncGives(&gate, ok, false); };
  s.invalidateStatistics = [&invalidated] { ++invalidated; };
  PnlBenchmarkDialogModel dialog(std::nullopt, "EUR", s);
  dialog.addAsset();
  // addAsset returns no task to wait on, so the event loop is turned until the flow reports busy,
  // at most 100 times so that a failure cannot hang the test.
  for (int i = 0; i < 100 && !dialog.busy(); ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(dialog.busy());
  EXPECT_EQ(dialog.status(), "Syncing quotes…");
  dialog.addAsset();  // a second press while busy starts nothing
  dialog.close();
  // The sync now finishes with success, after the dialog was closed; its continuation must neither
  // select the asset nor invalidate the statistics.
  gate.open();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.selectedId(), "");
  EXPECT_EQ(invalidated, 0);
}

TEST_F(PnlStatisticsWidgetTest, LineDialogKeepsEnabledEqualToAmountOrTwr) {
  // In order: cumulative with amount only, period with amount and TWR, benchmark with amount only.
  PnlLineMap lines{PnlLineOptions{true, true, false}, PnlLineOptions{true, true, true},
                   PnlLineOptions{true, true, false}};
  PnlLineSelectionDialogModel dialog(lines, PnlStatisticsPeriod::monthly);
  const QVariantList rows = dialog.rows();
  // Two rows, amount and TWR, for each of the cumulative and period lines. The benchmark has no
  // rows here, as it is edited in its own dialog.
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[2].toMap().value("title").toString(), "Monthly P&L·Amount");
  EXPECT_EQ(rows[3].toMap().value("title").toString(), "Monthly P&L·TWR");
  EXPECT_EQ(rows[3].toMap().value("switchKey").toString(), "pnl_statistics_line_period_percent");
  EXPECT_EQ(rows[0].toMap().value("rowKey").toString(), "pnl_statistics_line_row_cumulative_amount");
  // Amount goes off but TWR is still on, so the line stays enabled.
  dialog.setMode(QStringLiteral("period"), QStringLiteral("amount"), false);
  EXPECT_EQ(*dialog.lines()[1], (PnlLineOptions{true, false, true}));
  // The second argument picks TWR when true and amount when false; the third is the new state.
  // This removes the period line's last mode, which also turns enabled off.
  dialog.setMode(L::period, true, false);
  dialog.setMode(L::cumulative, false, false);
  EXPECT_EQ(*dialog.lines()[1], (PnlLineOptions{false, false, false}));
  EXPECT_FALSE(dialog.lines()[0]->enabled);
  // The benchmark line alone passes.
  EXPECT_TRUE(dialog.confirm());
  EXPECT_TRUE(dialog.lines()[2]->enabled);

  // The benchmark has its amount flag set but is not enabled, so it does not count as a selected
  // line, and cumulative is the only one left to switch off.
  PnlLineSelectionDialogModel off({PnlLineOptions{true, true, false}, PnlLineOptions{false, false, false},
                                   PnlLineOptions{false, true, false}},
                                  PnlStatisticsPeriod::daily);
  off.setMode(L::cumulative, false, false);
  EXPECT_FALSE(off.confirm());
  EXPECT_EQ(off.error(), "Select at least one line.");
  // Turning a mode on clears the message at once, without waiting for the next confirm.
  off.setMode(L::cumulative, true, true);
  EXPECT_TRUE(off.error().isEmpty());
  EXPECT_TRUE(off.confirm());
}

}  // namespace
}  // namespace cindral::dashboard
