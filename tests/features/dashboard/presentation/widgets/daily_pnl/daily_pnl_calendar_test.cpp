// The calendar as values: grid shape, weekday header, the strip, the cells'
// texts and tones, month bounds and the preview data.
#include <gtest/gtest.h>

#include <QLocale>

#include "core/formatting/dashboard_formatter.h"
#include "core/formatting/number_format.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_calendar_view.h"
#include "l10n/generated/app_localizations_en.h"

namespace cindral::dashboard {
namespace {

// Every test of this program starts from the English texts and numbers.
class DailyPnlEnglishTexts : public ::testing::Environment {
 public:
  // Both are process-wide: the installed texts supply the words, and the default locale decides
  // how numbers are written wherever no locale is passed.
  void SetUp() override {
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  }
};
// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it, so it must not be deleted here.
const auto* const kDailyPnlEnglishTexts = ::testing::AddGlobalTestEnvironment(new DailyPnlEnglishTexts);

// Parsed from text so that a value such as 0.015 is exact, which a double could not guarantee.
Decimal dec(const char* s) { return Decimal::parse(s); }

// Amount and ratio can be missing independently of each other. The incomplete flag is not set
// here; the test that needs it sets it on a copy.
DailyPnlCalendarPoint pointOn(QDate d, std::optional<Decimal> amount, std::optional<Decimal> ratio) {
  return DailyPnlCalendarPoint{d, std::move(amount), std::move(ratio)};
}

// One account, selected and available, so the account counts do not interfere with tests about
// dates and cells. The callers list their points in date order.
DailyPnlCalendarData dataWith(std::vector<DailyPnlCalendarPoint> points, QDate asOf, std::string currency = "USD") {
  DailyPnlCalendarData d;
  d.displayCurrency = std::move(currency);
  d.accountCount = 1;
  d.availableAccountCount = 1;
  d.asOf = asOf;
  d.points = std::move(points);
  return d;
}

// Only cells with a date are counted, so the result must equal the number of days in the month
// however the weeks are padded.
int cellCount(const std::vector<DailyPnlWeekRow>& rows) {
  int n = 0;
  for (const auto& row : rows)
    for (const auto& c : row) n += c.blank() ? 0 : 1;
  return n;
}

struct GridCase {
  QDate month;
  // Counted from 0 for Sunday to 6 for Saturday.
  int firstWeekday;
  int blanks;
  int rows;
};

TEST(DailyPnlCalendarGridTest, BlanksAndRowsFollowTheFirstWeekday) {
  const DashboardFormatter f(QStringLiteral("en"));
  // Blanks are the distance from the first weekday to the weekday of the 1st, and rows are blanks
  // plus days, divided by 7 and rounded up. September 2024 with Monday first gives 6 + 30 = 36, so
  // 6 rows. The leap February begins on a Thursday, five days after Saturday, and gives 5 + 29 =
  // 34, so 5 rows.
  const GridCase cases[] = {
      {QDate(2024, 9, 1), 1, 6, 6},   // starts on a Sunday, Monday first
      {QDate(2024, 9, 1), 0, 0, 5},   // the same month, Sunday first
      {QDate(2021, 2, 1), 1, 0, 4},   // 28 days from a Monday
      {QDate(2015, 2, 1), 0, 0, 4},   // 28 days from a Sunday, Sunday first
      {QDate(2021, 8, 1), 1, 6, 6},   // 31 days from the last weekday (Sunday)
      {QDate(2022, 1, 1), 0, 6, 6},   // 31 days from Saturday, Sunday first
      {QDate(2024, 2, 1), 6, 5, 5},   // leap February, Saturday first
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.month.toString(Qt::ISODate).toStdString() + " first " + std::to_string(c.firstWeekday));
    EXPECT_EQ(dailyPnlLeadingBlanks(c.month, c.firstWeekday), c.blanks);
    // No points and no today are passed: the shape of the grid comes from the month and the first
    // weekday alone.
    const auto rows = dailyPnlMonthRows(c.month, c.firstWeekday, dataWith({}, c.month), QDate(), {}, f);
    EXPECT_EQ(static_cast<int>(rows.size()), c.rows);
    EXPECT_EQ(cellCount(rows), c.month.daysInMonth());
    // The cell right after the blanks must be the 1st. Together with the day count this catches a
    // grid shifted by one.
    EXPECT_EQ(rows[0][static_cast<std::size_t>(c.blanks)].date, c.month);
    EXPECT_EQ(rows[0][static_cast<std::size_t>(c.blanks)].dayLabel, "1");
    for (int i = 0; i < c.blanks; ++i) EXPECT_TRUE(rows[0][static_cast<std::size_t>(i)].blank());
  }
}

TEST(DailyPnlCalendarGridTest, WeekdayNamesRotateToTheFirstWeekday) {
  const DashboardFormatter en(QStringLiteral("en"));
  EXPECT_EQ(dailyPnlWeekdayNames(0, en), QStringList({"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
  EXPECT_EQ(dailyPnlWeekdayNames(1, en), QStringList({"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
  EXPECT_EQ(dailyPnlWeekdayNames(6, en).first(), "Sat");
  // The names follow the formatter's language, not the English default set for the program.
  const QStringList zh = dailyPnlWeekdayNames(1, DashboardFormatter(QStringLiteral("zh")));
  EXPECT_EQ(zh.first(), QString::fromUtf8("周一"));
  EXPECT_EQ(zh.last(), QString::fromUtf8("周日"));
  // Qt numbers Sunday as 7, while the calendar needs 0 so that it can serve as the start of the
  // rotation.
  EXPECT_EQ(dailyPnlFirstWeekday(QLocale(QStringLiteral("en_US"))), 0);
  EXPECT_EQ(dailyPnlFirstWeekday(QLocale(QStringLiteral("de_DE"))), 1);
}

TEST(DailyPnlCalendarGridTest, TwoWeekStripEndsOnTheAsOfDayAcrossAClockChange) {
  const DashboardFormatter f(QStringLiteral("en"));
  // Berlin's clocks go back on 27 October 2024: a day of 25 hours.
  const QDate asOf(2024, 11, 2);
  const auto rows = dailyPnlTwoWeekRows(dataWith({pointOn(asOf, dec("5"), std::nullopt)}, asOf), QDate(), {}, f);
  ASSERT_EQ(rows.size(), 2u);
  // Fourteen days with the last one included: 2 November less 13 days.
  EXPECT_EQ(rows[0][0].date, QDate(2024, 10, 20));
  // Cell i sits in row i / 7 and column i % 7, so i = 8 is 28 October in the second row. Under the
  // clock change, a step of 24 hours from midnight on the 27th would end at 23:00 the same day and
  // show it twice.
  for (int i = 1; i < 14; ++i)
    EXPECT_EQ(rows[static_cast<std::size_t>(i / 7)][static_cast<std::size_t>(i % 7)].date,
              QDate(2024, 10, 20).addDays(i));
  EXPECT_EQ(rows[1][6].date, asOf);
  // The strip can span two months, so its labels carry the month, whereas the month grid shows the
  // day alone.
  EXPECT_EQ(rows[1][6].dayLabel, "11/2");
  EXPECT_EQ(rows[1][6].key, "daily_pnl_day_20241102");
  EXPECT_TRUE(rows[1][6].hasPoint);
  // Days without data still get a cell with a date; only the point is missing.
  EXPECT_FALSE(rows[1][5].hasPoint);
}

TEST(DailyPnlCalendarCellTest, TextsAndTones) {
  const DashboardFormatter f(QStringLiteral("en"));
  const QDate d(2024, 1, 5);
  const std::string usd = "USD";
  struct Case {
    const char* name;
    std::optional<Decimal> amount;
    std::optional<Decimal> ratio;
    DailyPnlCellOptions options;
    QString amountLine, percentLine, tooltip;
    DailyPnlTone tone;
  };
  // The options are amount, percent and tappable, in that order. The amount line is shortened
  // while the tooltip keeps it in full. A negative return is written without a minus sign, so
  // -0.015 reads 1.50% and the tone tells the direction. The tone follows the amount even when
  // only the percentage is shown: a missing amount is neutral despite a positive return, and a
  // gain without a return is still up.
  const Case cases[] = {
      {"both, a 1.5 % loss", dec("-1500"), dec("-0.015"), {true, true, false}, "-1.5K", "1.50%",
       "Jan 5, 2024 · -$1,500.00 · 1.50%", DailyPnlTone::down},
      {"percent only, a 0.5 % gain", dec("25"), dec("0.005"), {false, true, false}, "", "+0.50%",
       "Jan 5, 2024 · +0.50%", DailyPnlTone::up},
      {"amount only, a gain", dec("1234567"), dec("0.01"), {true, false, false}, "+1.2M", "",
       "Jan 5, 2024 · +$1,234,567.00", DailyPnlTone::up},
      {"the return takes the amount's colour", dec("-3"), dec("0.002"), {true, true, false}, "-3", "0.20%",
       "Jan 5, 2024 · -$3.00 · 0.20%", DailyPnlTone::down},
      {"zero", dec("0"), dec("0"), {true, true, false}, "0", "0.00%", "Jan 5, 2024 · $0.00 · 0.00%",
       DailyPnlTone::neutral},
      {"missing rate, amount only", std::nullopt, dec("0.01"), {true, false, false}, QString::fromUtf8("—"), "",
       "Jan 5, 2024 · No FX rate for USD; some daily P&L is unavailable.", DailyPnlTone::neutral},
      {"no return", dec("4"), std::nullopt, {false, true, false}, "", QString::fromUtf8("—"),
       "Jan 5, 2024 · No FX rate for USD; some daily P&L is unavailable.", DailyPnlTone::up},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DailyPnlCalendarPoint p = pointOn(d, c.amount, c.ratio);
    // The point goes in by pointer because a day may have none; the null today keeps the today
    // mark out of these cases.
    const DailyPnlDayCell cell = dailyPnlDayCell(d, &p, usd, false, QDate(), c.options, f);
    EXPECT_EQ(cell.amountLine, c.amountLine);
    EXPECT_EQ(cell.percentLine, c.percentLine);
    EXPECT_EQ(cell.tooltip, c.tooltip);
    EXPECT_EQ(cell.tone, c.tone);
    EXPECT_EQ(cell.dayLabel, "5");
  }
}

TEST(DailyPnlCalendarCellTest, TodayPrivacyAndTaps) {
  const DashboardFormatter f(QStringLiteral("en"));
  const DashboardFormatter hidden(QStringLiteral("en"), true);
  const QDate d(2024, 1, 5);
  const DailyPnlCalendarPoint p = pointOn(d, dec("12"), dec("-0.01"));

  const auto masked = dailyPnlDayCell(d, &p, "USD", false, QDate(), {true, true, true}, hidden);
  EXPECT_EQ(masked.amountLine, QString::fromUtf8("••••"));
  // Hiding applies to the money only; the return stays readable.
  EXPECT_EQ(masked.percentLine, "1.00%");
  EXPECT_TRUE(masked.tappable);
  // The spoken label joins its parts with commas, where the tooltip uses dots; the date and its
  // separator take 13 characters.
  EXPECT_EQ(masked.accessibleLabel.left(13), "Jan 5, 2024, ");

  // Today has no point when it is after the as-of day, and is still marked.
  const auto today = dailyPnlDayCell(d.addDays(3), nullptr, "USD", false, d.addDays(3), {true, false, true}, f);
  EXPECT_TRUE(today.today);
  EXPECT_FALSE(today.hasPoint);
  // Taps are allowed by the options here, but a day without a point has nothing to open.
  EXPECT_FALSE(today.tappable);
  EXPECT_TRUE(today.amountLine.isEmpty());
  EXPECT_TRUE(today.tooltip.isEmpty());
  EXPECT_EQ(today.accessibleLabel, "Jan 8, 2024");

  // The reverse of the case above: there is a point, but the options rule out taps.
  const auto inert = dailyPnlDayCell(d, &p, "USD", false, QDate(), {true, false, false}, f);
  EXPECT_FALSE(inert.tappable);
  EXPECT_FALSE(inert.today);
  EXPECT_FALSE(inert.incomplete);

  // A day that is not a complete valuation says so to the eye and the ear.
  DailyPnlCalendarPoint partial = p;
  partial.incomplete = true;
  const auto marked = dailyPnlDayCell(d, &partial, "USD", false, QDate(), {true, false, true}, f);
  EXPECT_TRUE(marked.incomplete);
  EXPECT_TRUE(marked.tooltip.endsWith(" · Incomplete: some holdings have no price or rate")) << marked.tooltip.toStdString();
  EXPECT_TRUE(marked.accessibleLabel.endsWith(", Incomplete: some holdings have no price or rate"));
}

TEST(DailyPnlCalendarCellTest, PointLookupTakesTheLastOfADay) {
  const QDate d(2024, 3, 1);
  const std::vector<DailyPnlCalendarPoint> points{pointOn(d, dec("1"), {}), pointOn(d.addDays(1), dec("2"), {}),
                                                  pointOn(d.addDays(1), dec("3"), {}),
                                                  pointOn(d.addDays(5), dec("4"), {})};
  // Two points share this day, with 2 before 3, and the later entry is the one returned.
  EXPECT_EQ(findDailyPnlPoint(points, d.addDays(1))->amount, dec("3"));
  EXPECT_EQ(findDailyPnlPoint(points, d)->amount, dec("1"));
  // A gap between points, a day before the first and a day after the last all give null; the
  // nearest point is not used instead.
  EXPECT_EQ(findDailyPnlPoint(points, d.addDays(2)), nullptr);
  EXPECT_EQ(findDailyPnlPoint(points, d.addDays(-1)), nullptr);
  EXPECT_EQ(findDailyPnlPoint(points, d.addDays(9)), nullptr);
}

TEST(DailyPnlCalendarMonthTest, BoundsOfTheNavigation) {
  // Navigation runs from the month of the first point to the month of the as-of day, here January
  // to March. February has no points and can still be visited.
  const auto data = dataWith({pointOn(QDate(2024, 1, 30), dec("1"), {}), pointOn(QDate(2024, 3, 4), dec("1"), {})},
                             QDate(2024, 3, 4));
  const QDate jan(2024, 1, 1), feb(2024, 2, 1), mar(2024, 3, 1);
  // A null month means that none has been chosen yet, and the calendar opens on the as-of month.
  EXPECT_EQ(dailyPnlClampMonth(QDate(), data), mar);
  EXPECT_FALSE(dailyPnlCanGoBack(jan, data));
  EXPECT_TRUE(dailyPnlCanGoForward(jan, data));
  EXPECT_TRUE(dailyPnlCanGoBack(feb, data));
  EXPECT_TRUE(dailyPnlCanGoForward(feb, data));
  EXPECT_FALSE(dailyPnlCanGoForward(mar, data));
  // New data that starts later pulls the month forward; one that ends
  // earlier pulls it back; otherwise the month stays.
  EXPECT_EQ(dailyPnlClampMonth(QDate(2023, 11, 1), data), jan);
  EXPECT_EQ(dailyPnlClampMonth(QDate(2024, 6, 1), data), mar);
  EXPECT_EQ(dailyPnlClampMonth(feb, data), feb);

  const auto single = dataWith({pointOn(QDate(2024, 3, 2), dec("1"), {})}, QDate(2024, 3, 4));
  // First point and as-of day share a month, so there is nowhere to go in either direction.
  EXPECT_FALSE(dailyPnlCanGoBack(mar, single));
  EXPECT_FALSE(dailyPnlCanGoForward(mar, single));
}

TEST(DailyPnlCalendarPreviewTest, OneHundredTwentyDaysEndingToday) {
  const QDate today(2024, 3, 31);  // the preview crosses the end of February
  DailyPnlCalendarConfig config;
  const auto data = previewDailyPnlCalendarData(config, "CNY", true, today);
  ASSERT_EQ(data.points.size(), 120u);
  EXPECT_EQ(data.displayCurrency, "CNY");
  EXPECT_EQ(data.points.back().date, today);
  // Both ends count, so 120 days reach back 119, to 3 December 2023.
  EXPECT_EQ(data.points.front().date, today.addDays(-119));
  EXPECT_EQ(data.points[0].amount, dec("210"));           // -110 + 320
  EXPECT_EQ(data.points[1].amount, dec("-73"));           // 37 - 110
  // The ratio is the amount over 100000: 210 / 100000 = 0.0021.
  EXPECT_EQ(data.points[0].returnRatio, dec("0.0021"));
  EXPECT_EQ(data.accountCount, 2u);

  config.displayCurrency = "EUR";
  // With false there are no points and no selected accounts, while two remain available, so the
  // two counts can be told apart. The currency in the configuration wins over the one passed in.
  const auto none = previewDailyPnlCalendarData(config, "CNY", false, today);
  EXPECT_TRUE(none.points.empty());
  EXPECT_EQ(none.accountCount, 0u);
  EXPECT_EQ(none.availableAccountCount, 2u);
  EXPECT_EQ(none.displayCurrency, "EUR");
}

}  // namespace
}  // namespace cindral::dashboard
