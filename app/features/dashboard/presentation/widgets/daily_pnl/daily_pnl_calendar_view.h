#pragma once
// The daily profit-and-loss calendar as plain values: the two-week strip
// ending on the as-of day, the month grid with its leading and trailing
// blanks, each day cell's texts and tone, the weekday header and the month
// bounds of the navigation. Pure: the formatter, the wall-clock day and the
// locale's first weekday come in as arguments. Calendar steps use QDate
// (never fixed 86,400-second steps, so clock changes skip no day).

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/money/decimal.h"
#include "features/dashboard/domain/daily_pnl_calendar.h"

class QLocale;

namespace cindral {
class DashboardFormatter;
}

namespace cindral::dashboard {

// The market colour a cell takes: QML maps it to Theme.marketUp/Down/Neutral.
enum class DailyPnlTone { neutral, up, down };

struct DailyPnlCellOptions {
  bool showAmount = true;
  bool showPercent = false;
  // Cells with a point open the day detail (never in previews or while the
  // dashboard is edited).
  bool interactive = false;
};

struct DailyPnlDayCell {
  QDate date;          // invalid for a blank cell of the month grid
  QString key;         // "daily_pnl_day_" + yyyymmdd
  QString dayLabel;    // "Md" in the strip, the day number in the month
  QString amountLine;  // only with a point and showAmount
  QString percentLine; // only with a point and showPercent
  QString moneyText;   // signed money of the amount, when there is one
  QString percentText; // unsigned when both lines show, else signed
  QString tooltip;     // empty without a point
  QString accessibleLabel;
  DailyPnlTone tone = DailyPnlTone::neutral;
  bool hasPoint = false;
  bool incomplete = false;  // the point's day is not a complete valuation
  bool today = false;
  bool tappable = false;

  bool blank() const { return !date.isValid(); }
};

using DailyPnlWeekRow = std::array<DailyPnlDayCell, 7>;

// The last point of `day` in ascending points, or null. O(log n).
const DailyPnlCalendarPoint* findDailyPnlPoint(const std::vector<DailyPnlCalendarPoint>& points, QDate day);

// "daily_pnl_day_20240105"
QString dailyPnlDayKey(QDate date);

// "••••" in privacy mode; else the locale's short compact form, "+" before
// gains, the format's own minus for losses, no sign for zero.
QString dailyPnlCompactAmount(const DashboardFormatter& f, const Decimal& amount);

DailyPnlDayCell dailyPnlDayCell(QDate date, const DailyPnlCalendarPoint* point, const std::string& currency,
                                bool compact, QDate today, const DailyPnlCellOptions& options,
                                const DashboardFormatter& f);

// 0 = Sunday ... 6 = Saturday.
int dailyPnlWeekday(QDate date);
// The locale's first day of the week, 0 = Sunday.
int dailyPnlFirstWeekday(const QLocale& locale);
// Blanks before the 1st of `month` in a grid starting on `firstWeekday`.
int dailyPnlLeadingBlanks(QDate month, int firstWeekday);
// The abbreviated weekday names starting with `firstWeekday` (taken from
// 7 to 13 January 2024, which run Sunday to Saturday).
QStringList dailyPnlWeekdayNames(int firstWeekday, const DashboardFormatter& f);

// The month grid of the month of `month`: ceil((blanks + days) / 7) rows.
std::vector<DailyPnlWeekRow> dailyPnlMonthRows(QDate month, int firstWeekday, const DailyPnlCalendarData& data,
                                               QDate today, const DailyPnlCellOptions& options,
                                               const DashboardFormatter& f);
// Two rows of seven: the as-of day minus 13 days to the as-of day, oldest
// first, in compact cells; no weekday alignment.
std::vector<DailyPnlWeekRow> dailyPnlTwoWeekRows(const DailyPnlCalendarData& data, QDate today,
                                                 const DailyPnlCellOptions& options, const DashboardFormatter& f);

QDate dailyPnlMonthOf(QDate day);  // the 1st of its month
// The shown month after new data: pulled into firstMonth ... the as-of
// month; an invalid `month` (first build) becomes the as-of month.
QDate dailyPnlClampMonth(QDate month, const DailyPnlCalendarData& data);
bool dailyPnlCanGoBack(QDate month, const DailyPnlCalendarData& data);
bool dailyPnlCanGoForward(QDate month, const DailyPnlCalendarData& data);

// The fixed sample data of pickers, templates and editors: 120 days ending
// on `today`, or no accounts selected when `hasAccounts` is off.
DailyPnlCalendarData previewDailyPnlCalendarData(const DailyPnlCalendarConfig& config,
                                                 const std::string& baseCurrency, bool hasAccounts, QDate today);

}  // namespace cindral::dashboard
