// The widget's view model (states, titles, month navigation, which cells
// open the day), the day detail dialog on a kernel run and the editor.
#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>

#include "features/dashboard/domain/pnl_series_scope.h"
#include "core/formatting/dashboard_formatter.h"
#include "core/providers/providers.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_source.h"
#include "features/dashboard/presentation/editor/editor_dialogs.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_day_detail.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_editor.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_widget.h"
#include "features/portfolio/domain/measure_fixtures.h"
#include "features/dashboard/presentation/editor/editor_fixture.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

using namespace dashboard::testing;

// Parses decimal text, so 0.01 stays exact and never passes through a binary double.
Decimal num(const char* s) { return Decimal::parse(s); }

// The helpers build the widget instance and its calendar data by hand, so a test can drive the
// model through its setters without a kernel run.
class DailyPnlModelTest : public ::testing::Test {
 protected:
  // The expected titles, month names and weekdays are English, and the default locale is shared by
  // the whole process, so each test sets it again whatever ran before.
  void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

  // Without arguments the instance names neither a display currency nor a source, so the title has
  // to take its currency from elsewhere.
  static DashboardWidgetInstance instance(Json props = Json::object(), std::optional<Json> source = std::nullopt) {
    DashboardWidgetInstance w = widget("d1", "daily_pnl", "medium", std::move(props));
    w.dataSource = std::move(source);
    return w;
  }
  // The currency is EUR, unlike the USD shown before anything is known, so a title tells whether
  // it came from the data. One selected account out of one keeps the account messages away; an
  // empty day list gives data without points.
  static DailyPnlCalendarData data(std::vector<QDate> days, QDate asOf) {
    DailyPnlCalendarData d;
    d.displayCurrency = "EUR";
    d.accountCount = 1;
    d.availableAccountCount = 1;
    d.asOf = asOf;
    for (QDate day : days) d.points.push_back({day, num("10"), num("0.01")});
    return d;
  }
  // Counts over all rows. A cell without a "tappable" entry yields an invalid variant, which reads
  // as false and is not counted.
  static int tappableCells(const DailyPnlWidgetModel& m) {
    int n = 0;
    for (const QVariant& row : m.rows())
      for (const QVariant& cell : row.toList()) n += cell.toMap().value("tappable").toBool() ? 1 : 0;
    return n;
  }
};

// Walks the title's currency from weakest to strongest: USD, then the base currency, then the
// widget's own displayCurrency, and at last the currency of the data.
TEST_F(DailyPnlModelTest, TitlesAndMessagesOfEachState) {
  DailyPnlWidgetModel m;
  m.setContext(instance(), DashboardWidgetSize::medium, false, false);
  EXPECT_EQ(m.state(), "loading");
  EXPECT_EQ(m.title(), "Daily P&L calendar · USD");  // base currency not known yet
  m.setBaseCurrency("CNY");
  EXPECT_EQ(m.title(), "Daily P&L calendar · CNY");
  // The widget's own JPY wins over the CNY set just before.
  m.setContext(instance(Json{{"displayCurrency", "JPY"}}), DashboardWidgetSize::medium, false, false);
  EXPECT_EQ(m.title(), "Daily P&L calendar · JPY");

  // selected goes into accountCount and eligible into availableAccountCount; together with the
  // points they decide which empty message is shown.
  struct Case {
    std::size_t selected, eligible;
    bool points;
    const char* message;
    const char* icon;
  };
  // The first two rows both have nothing selected and differ only in the eligible count: with 0
  // eligible the message is "No accounts", with 3 it blames the selection. The third has accounts
  // but no points.
  const Case cases[] = {
      {0, 0, false, "No accounts", "account_balance_wallet"},  // all archived or with an issue
      {0, 3, false, "No accounts selected", "account_balance_wallet"},
      {2, 3, false, "No daily P&L data in this period", "calendar_month"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    DailyPnlCalendarData d = data(c.points ? std::vector<QDate>{QDate(2024, 1, 2)} : std::vector<QDate>{},
                                  QDate(2024, 1, 2));
    d.accountCount = c.selected;
    d.availableAccountCount = c.eligible;
    // One model runs through all the cases, so each new data set has to replace the message and
    // icon of the one before.
    m.setData(d);
    EXPECT_EQ(m.state(), "empty");
    EXPECT_EQ(m.message(), c.message);
    EXPECT_EQ(m.messageIcon(), c.icon);
    // The context still asks for JPY from above; once data is there, its EUR is what the title
    // names.
    EXPECT_EQ(m.title(), "Daily P&L calendar · EUR");
    EXPECT_TRUE(m.rows().isEmpty());
  }
}

// Loading replaces neither data nor an error already on screen; only new data or a failure changes
// the state.
TEST_F(DailyPnlModelTest, ARecomputationKeepsWhatIsShown) {
  DailyPnlWidgetModel m;
  m.setContext(instance(), DashboardWidgetSize::medium, false, false);
  m.setData(data({QDate(2024, 1, 2)}, QDate(2024, 1, 2)));
  m.setLoading();
  EXPECT_EQ(m.state(), "data");
  EXPECT_EQ(m.rows().size(), 2);

  int retries = 0;
  // The failure brings its own retry action, which retry() calls once. The title drops back from
  // the EUR of the data to USD, as no base currency was set on this model.
  m.setFailed([&] { ++retries; });
  EXPECT_EQ(m.state(), "error");
  EXPECT_EQ(m.title(), "Daily P&L calendar · USD");
  EXPECT_TRUE(m.canRetry());
  m.retry();
  EXPECT_EQ(retries, 1);
  // A retry under way leaves the error standing until data or another failure arrives.
  m.setLoading();
  EXPECT_EQ(m.state(), "error");
  EXPECT_EQ(m.fxNote(), "");

  // A missing rate is a note beside the data and not a failure: the state returns from "error" to
  // "data" and the note names the display currency.
  DailyPnlCalendarData fx = data({QDate(2024, 1, 2)}, QDate(2024, 1, 2));
  fx.missingFxRate = true;
  m.setData(fx);
  EXPECT_EQ(m.state(), "data");
  EXPECT_EQ(m.fxNote(), "No FX rate for EUR; some daily P&L is unavailable.");
}

// Editing, preview and a missing opener are each enough on their own to switch off both the cells
// and openDay.
TEST_F(DailyPnlModelTest, OnlyALiveBodyOutsideEditingOpensDaysWithAPoint) {
  const QDate asOf(2024, 1, 14);
  std::vector<QDate> opened;
  auto opener = [&](QDate d) { opened.push_back(d); };
  struct Case {
    const char* name;
    bool editing, preview, withOpener;
    int tappable;
  };
  // The live case expects 2 because both points, January 10 and 14, lie within the strip that ends
  // on the as-of day.
  const Case cases[] = {{"live", false, false, true, 2},
                        {"editing", true, false, true, 0},
                        {"preview", false, true, true, 0},
                        {"no opener", false, false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    DailyPnlWidgetModel m;
    m.setContext(instance(), DashboardWidgetSize::medium, c.editing, c.preview);
    if (c.withOpener) m.setOpener(opener);
    m.setData(data({QDate(2024, 1, 10), asOf}, asOf));
    EXPECT_EQ(tappableCells(m), c.tappable);
    // The key is year, month and day as one number: 2024 * 10000 + 1 * 100 + 10 = 20240110.
    // Calling openDay directly, past the cells, shows that the model makes the check itself.
    m.openDay(20240110);
    m.openDay(20240111);  // no point that day
    // Of the two calls only the one for January 10 gets through in the live case; the other cases
    // open nothing.
    EXPECT_EQ(opened.size(), c.tappable > 0 ? 1u : 0u);
    if (!opened.empty()) {
      EXPECT_EQ(opened[0], QDate(2024, 1, 10));
    }
  }
}

TEST_F(DailyPnlModelTest, MonthGridNavigatesBetweenTheMonthsWithData) {
  DailyPnlWidgetModel m;
  // Monday is 1 in Qt's numbering. Setting it keeps the grid independent of the locale, since
  // en_US weeks start on Sunday.
  m.setFirstWeekday(1);
  m.setContext(instance(), DashboardWidgetSize::large, false, false);
  // The months run from that of the first point to that of the as-of day. January has no point but
  // is still a step on the way.
  m.setData(data({QDate(2023, 12, 30), QDate(2024, 2, 10)}, QDate(2024, 2, 10)));
  // The grid opens on the as-of day's month, held as the first of that month.
  EXPECT_EQ(m.month(), QDate(2024, 2, 1));
  EXPECT_EQ(m.monthLabel(), "Feb 2024");
  EXPECT_EQ(m.accessibleLabel(), "Daily P&L calendar · EUR, Feb 2024");
  EXPECT_EQ(m.weekdayNames().first(), "Mon");
  // With Monday first, 3 leading cells and 29 days make 32, which needs five weeks.
  EXPECT_EQ(m.rows().size(), 5);  // February 2024 starts on a Thursday
  EXPECT_TRUE(m.canGoBack());
  EXPECT_FALSE(m.canGoForward());
  // A step past the last month is ignored.
  m.shiftMonth(1);
  EXPECT_EQ(m.month(), QDate(2024, 2, 1));
  m.shiftMonth(-1);
  m.shiftMonth(-1);
  EXPECT_EQ(m.month(), QDate(2023, 12, 1));  // across the year
  EXPECT_FALSE(m.canGoBack());
  // The same holds before the first month: December stays.
  m.shiftMonth(-1);
  EXPECT_EQ(m.month(), QDate(2023, 12, 1));

  // The shown month survives new data unless it falls outside it.
  m.setData(data({QDate(2023, 12, 30), QDate(2024, 2, 11)}, QDate(2024, 2, 11)));
  // December still holds a point, so a user who had gone back is not thrown forward to February.
  EXPECT_EQ(m.month(), QDate(2023, 12, 1));
  // The first point is now in January, so December is out of range. The month moves to the nearest
  // one left, January, not to the as-of month.
  m.setData(data({QDate(2024, 1, 15), QDate(2024, 2, 11)}, QDate(2024, 2, 11)));
  EXPECT_EQ(m.month(), QDate(2024, 1, 1));
}

// A month grid on screen while the user picks another language names its
// month, weekdays and days in the new one: what the dashboard builds follows
// the change (the default locale is set before the table, as the program
// does).
TEST_F(DailyPnlModelTest, AMonthGridOnScreenFollowsALanguageChange) {
  // The type has to be registered before the source is asked to build a "daily_pnl" widget.
  registerDailyPnlDashboardWidget();
  L10n::instance()->setLocale(QLocale(QStringLiteral("en_US")));
  ProviderContainer scope;
  DashboardWidgetSource source(&scope, dashboardWidgetRegistry());
  QObject owner;
  const QVariantMap built = source.build(widget("d1", "daily_pnl", "large"), true, false, &owner, nullptr, "EUR");
  auto* m = qobject_cast<DailyPnlWidgetModel*>(built.value("viewModel").value<QObject*>());
  ASSERT_TRUE(m);
  // Needed for the comparisons below: without data there would be no rows whose texts could
  // change.
  ASSERT_EQ(m->state(), "data");
  // These are copies, so they keep the English texts while the model changes.
  const QString month = m->monthLabel();
  const QStringList weekdays = m->weekdayNames();
  const QVariantList rows = m->rows();
  QSignalSpy changed(m, &DailyPnlWidgetModel::changed);

  // QLocale::setDefault sends no signal, so only the L10n call after it can announce the change.
  // By then the default must already be the new one.
  QLocale::setDefault(QLocale(QStringLiteral("zh_CN")));
  L10n::instance()->setLocale(QLocale(QStringLiteral("zh_CN")));
  EXPECT_FALSE(changed.isEmpty());
  EXPECT_NE(m->monthLabel(), month);
  // The expected text comes from the formatter, so the test does not depend on how the locale data
  // words a Chinese month.
  EXPECT_EQ(m->monthLabel(), DashboardFormatter::current().date(m->month(), DateSkeleton::yMMM));
  EXPECT_NE(m->weekdayNames(), weekdays);
  EXPECT_NE(m->rows(), rows);  // the cells' spoken labels name the day anew
  EXPECT_EQ(m->errorText(), AppLocalizations::of().dashboardDailyPnlError());

  // Besides checking the way back, this restores the L10n table for later tests; SetUp resets only
  // the default locale.
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  L10n::instance()->setLocale(QLocale(QStringLiteral("en_US")));
  EXPECT_EQ(m->monthLabel(), month);
  EXPECT_EQ(m->weekdayNames(), weekdays);
}

TEST_F(DailyPnlModelTest, TodayFollowsTheInjectedDay) {
  DailyPnlWidgetModel m;
  m.setContext(instance(), DashboardWidgetSize::medium, false, false);
  m.setToday(QDate(2024, 1, 13));
  // Today, the 13th, is neither the day with a point (12th) nor the as-of day (14th), so the mark
  // can come only from setToday.
  m.setData(data({QDate(2024, 1, 12)}, QDate(2024, 1, 14)));
  // Gives the key of the first cell marked as today, or an empty string when none is.
  auto todayKey = [&] {
    for (const QVariant& row : m.rows())
      for (const QVariant& cell : row.toList())
        if (cell.toMap().value("today").toBool()) return cell.toMap().value("key").toString();
    return QString();
  };
  EXPECT_EQ(todayKey(), "daily_pnl_day_20240113");
  // Moving the day alone moves the mark; no new data is set.
  m.setToday(QDate(2024, 1, 14));
  EXPECT_EQ(todayKey(), "daily_pnl_day_20240114");
}

TEST_F(DailyPnlModelTest, PreviewWithoutSelectedAccountsSaysSo) {
  DailyPnlWidgetModel m;
  // An account source with an empty list counts as nothing selected, unlike no source at all,
  // which shows sample data further down.
  m.setContext(instance(Json::object(), Json::parse(R"({"kind": "accounts", "accountIds": []})")),
               DashboardWidgetSize::medium, false, true);
  m.showPreview();
  EXPECT_EQ(m.state(), "empty");
  EXPECT_EQ(m.message(), "No accounts selected");
  EXPECT_EQ(m.title(), "Daily P&L calendar · USD");

  m.setContext(instance(), DashboardWidgetSize::large, false, true);
  m.showPreview();
  EXPECT_EQ(m.state(), "data");
  // The sample days look like data but stay closed to clicks.
  EXPECT_EQ(tappableCells(m), 0);
}

// ---------------------------------------------------------- day dialog

class DailyPnlDayDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
  // As the day-detail domain fixture: 3/30 opens, 3/31 moves, 4/1 is flat.
  static kernel::SharedKernelResult run() {
    using namespace kernel::testing;
    // The run ends two days later, which gives three valued days: 3/30, 3/31 and 4/1.
    const kernel::KernelDate d1 = day(2024, 3, 30);
    KernelRun k(d1.plusDays(2));
    k.account("a");
    k.asset("x");
    k.asset("y");
    k.add("a", "DEPOSIT", d1, {.amount = "5100"});
    k.add("a", "BUY", d1, {.amount = "1050", .quantity = "105", .price = "10"}, "x");
    k.add("a", "BUY", d1, {.amount = "50", .quantity = "10", .price = "5"}, "y");
    // Bought at 11 on a day that closes at 12, so these 50 shares earn 50 that the shares already
    // held do not explain.
    k.add("a", "BUY", d1.next(), {.amount = "550", .quantity = "50", .price = "11"}, "x");
    k.quote("x", d1, "10");
    k.quote("x", d1.next(), "12");
    k.quote("y", d1, "5");
    k.quote("y", d1.next(), "4");
    return k.run();
  }
};

TEST_F(DailyPnlDayDialogTest, TilesRowsSharesAndSteps) {
  const auto result = run();
  DailyPnlDayDetailDialogModel dialog(QDate(2024, 3, 31), DailyPnlCalendarRequest{}, result,
                                      std::make_shared<const PnlSeriesCache>(result), "#336699");
  EXPECT_EQ(dialog.title(), "Sun, Mar 31, 2024");
  EXPECT_EQ(dialog.currency(), "USD");
  // 105 held x shares gain 2 each (210), the 50 bought that day gain 1 each (50) and 10 y shares
  // lose 1 each (-10): 250 in all. The purchase itself adds nothing.
  EXPECT_EQ(dialog.pnlText(), "+$250.00");
  EXPECT_EQ(dialog.pnlTone(), "up");
  EXPECT_EQ(dialog.changeText().left(1), "+");
  const QVariantList rows = dialog.rows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].toMap().value("label"), "Asset x");
  EXPECT_EQ(rows[0].toMap().value("amountText"), "+$210.0");
  // Shares are taken of the summed absolute amounts, 210 + 50 + 10 = 270, not of the net 250: 210
  // / 270 = 77.8%.
  EXPECT_EQ(rows[0].toMap().value("shareText"), "77.8%");
  EXPECT_TRUE(rows[1].toMap().value("isOther").toBool());
  EXPECT_EQ(rows[1].toMap().value("shareText"), "18.5%");
  EXPECT_EQ(rows[2].toMap().value("amountText"), "-$10.0");
  EXPECT_EQ(rows[2].toMap().value("tone"), "down");
  // A loss has a positive share, 10 / 270; its direction shows only in the amount and tone.
  EXPECT_EQ(rows[2].toMap().value("shareText"), "3.7%");

  // The first day with a P&L: no step back.
  EXPECT_FALSE(dialog.hasPrevious());
  EXPECT_EQ(dialog.previousLabel(), "");
  EXPECT_EQ(dialog.nextLabel(), "Apr 1");
  EXPECT_EQ(dialog.nextTooltip(), "Mon, Apr 1, 2024");
  QSignalSpy changed(&dialog, &DailyPnlDayDetailDialogModel::dayChanged);
  // At the edge a step does nothing and sends no signal.
  dialog.previous();
  EXPECT_EQ(changed.count(), 0);
  dialog.next();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(dialog.date(), QDate(2024, 4, 1));  // one calendar day, across the clock change
  EXPECT_FALSE(dialog.hasNext());               // the last valued day
  EXPECT_EQ(dialog.nextLabel(), "");
  EXPECT_EQ(dialog.previousLabel(), "Mar 31");
  // Held assets that did not move still give rows, with a zero share.
  for (const QVariant& row : dialog.rows()) EXPECT_EQ(row.toMap().value("shareText"), "0.0%");
  dialog.next();
  EXPECT_EQ(dialog.date(), QDate(2024, 4, 1));
}

// 3/30 is the first valued day, with no day before to measure from. The dialog shows dashes and no
// rows, but stepping forward still works and brings the full detail.
TEST_F(DailyPnlDayDialogTest, ADayWithoutDetail) {
  const auto result = run();
  DailyPnlDayDetailDialogModel dialog(QDate(2024, 3, 30), DailyPnlCalendarRequest{}, result, nullptr, "");
  EXPECT_EQ(dialog.pnlText(), QString::fromUtf8("—"));
  EXPECT_EQ(dialog.changeText(), QString::fromUtf8("—"));
  EXPECT_EQ(dialog.currency(), "");
  EXPECT_TRUE(dialog.rows().isEmpty());
  EXPECT_TRUE(dialog.hasNext());
  dialog.next();
  EXPECT_EQ(dialog.pnlText(), "+$250.00");
}

// A buy of an asset without any quote leaves that day and the next short:
// the dialog says so, a complete day says nothing.
TEST_F(DailyPnlDayDialogTest, AnIncompleteDaySaysSo) {
  using namespace kernel::testing;
  const kernel::KernelDate d1 = day(2024, 3, 30);
  KernelRun k(d1.plusDays(3));
  k.account("a");
  k.asset("x");
  k.asset("z");
  k.add("a", "DEPOSIT", d1, {.amount = "5000"});
  k.add("a", "BUY", d1, {.amount = "1000", .quantity = "100", .price = "10"}, "x");
  // z never gets a quote, and its trade price does not stand in for one, so 4/1 cannot be fully
  // valued.
  k.add("a", "BUY", d1.plusDays(2), {.amount = "500", .quantity = "50", .price = "10"}, "z");
  k.add("a", "SELL", d1.plusDays(3), {.amount = "500", .quantity = "50", .price = "10"}, "z");
  k.quote("x", d1, "10");
  // This last quote carries forward, so on the later days only z is short of a price.
  k.quote("x", d1.next(), "11");
  const auto result = k.run();
  DailyPnlDayDetailDialogModel dialog(QDate(2024, 3, 31), DailyPnlCalendarRequest{}, result, nullptr, "");
  EXPECT_EQ(dialog.incompleteNote(), "");
  dialog.next();  // 4/1: z is held without a price
  EXPECT_EQ(dialog.incompleteNote(), AppLocalizations::of().dashboardDailyPnlIncompleteDay());
  dialog.next();  // 4/2: sold again, but measured from the short day before
  EXPECT_EQ(dialog.incompleteNote(), AppLocalizations::of().dashboardDailyPnlIncompleteDay());
}

// -------------------------------------------------------------- editor

class DailyPnlEditorTest : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
};

TEST_F(DailyPnlEditorTest, TheLastChipOnStaysOn) {
  Recorder rec;
  // Nothing is in the workspace yet, so the editor starts from the defaults: amount on, percent
  // off.
  DailyPnlEditorModel e(editArgs("new"), dashboardWidgetRegistry(), workspaceWith({}), rec.services());
  EXPECT_TRUE(e.showAmount());
  EXPECT_FALSE(e.showPercent());
  // The amount is the only chip on, so switching it off is refused.
  e.toggleAmount();
  EXPECT_TRUE(e.showAmount());
  e.togglePercent();
  EXPECT_TRUE(e.showAmount() && e.showPercent());
  EXPECT_TRUE(e.preview()->showPercent());  // the preview follows at once
  // With percent also on, the amount may go. The guard then protects percent in the same way.
  e.toggleAmount();
  EXPECT_FALSE(e.showAmount());
  EXPECT_TRUE(e.showPercent());
  e.togglePercent();
  EXPECT_TRUE(e.showPercent());

  // Saving is a task, so the result can be read only after it has finished.
  cindral::testing::waitTask(e.frame()->saveTask());
  ASSERT_TRUE(e.frame()->result());
  EXPECT_EQ(e.frame()->result()->type, "daily_pnl");
  // All four keys are written, though only two were touched; a null currency means following the
  // base currency.
  EXPECT_EQ(e.frame()->result()->props,
            Json::parse(R"({"showTitle": true, "showAmount": false, "showPercent": true, "displayCurrency": null})"));
}

TEST_F(DailyPnlEditorTest, ReadsLenientlyAndSavesEveryKeyKeepingUnknownOnes) {
  Recorder rec;
  const auto w = widget("d1", "daily_pnl", "large",
                        Json::parse(R"({"showAmount": false, "showPercent": false, "displayCurrency": "EUR", "mine": 7})"));
  DailyPnlEditorModel e(editArgs("d1"), dashboardWidgetRegistry(), workspaceWith({w}), rec.services());
  EXPECT_TRUE(e.showAmount());  // neither on reads as the amount
  EXPECT_FALSE(e.showPercent());
  EXPECT_EQ(e.currencySubtitle(), "EUR");
  EXPECT_EQ(e.preview()->title(), "Daily P&L calendar · EUR");

  // The test owns the dialog and keeps it alive until its choice has been applied; selecting alone
  // does not change the editor.
  std::unique_ptr<QObject> dialog(e.openCurrencyDialog());
  qobject_cast<DisplayCurrencyDialogModel*>(dialog.get())->setSelected("");
  e.applyCurrencyDialog(dialog.get());
  // The base currency arrives after the choice was made, and both the subtitle and the preview
  // pick it up.
  e.frame()->setBaseCurrency("CNY");
  EXPECT_EQ(e.currencySubtitle(), "Follow base currency (CNY)");
  EXPECT_EQ(e.preview()->title(), "Daily P&L calendar · CNY");

  cindral::testing::waitTask(e.frame()->saveTask());
  // Editing a widget already in the workspace is saved as one update.
  ASSERT_EQ(rec.updates.size(), 1u);
  const Json& props = *rec.updates[0].props;
  // A key the editor does not know passes through the save unchanged.
  EXPECT_EQ(props["mine"], 7);
  EXPECT_TRUE(props.contains("displayCurrency"));
  EXPECT_TRUE(props["displayCurrency"].is_null());
  // The stored false is not written back: the amount that was turned on while reading is what gets
  // saved.
  EXPECT_EQ(props["showAmount"], true);
  EXPECT_EQ(props["showPercent"], false);
  EXPECT_EQ(props["showTitle"], true);
  // The size was never touched here and is saved as it was.
  EXPECT_EQ(rec.updates[0].size, DashboardWidgetSize::large);
}

}  // namespace
}  // namespace cindral::dashboard
