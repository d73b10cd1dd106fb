/*
 * Builds grids of day cells ready for display from points sorted by ascending date. Both grid
 * builders walk their days in order, look each day up by binary search and hand the result,
 * possibly null, to one cell builder, so they differ only in slot arithmetic and the compact flag.
 * Navigation helpers compare months as dates on the 1st and bound them by the first month with
 * data and the as-of month. No state is kept between calls.
 */
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_calendar_view.h"

#include <QLocale>

#include <algorithm>

#include "core/formatting/dashboard_formatter.h"
#include "core/formatting/number_format.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A missing amount and an exact zero both give neutral, so the tone alone cannot tell them apart.
DailyPnlTone toneOf(const std::optional<Decimal>& amount) {
  if (!amount || amount->isZero()) return DailyPnlTone::neutral;
  return amount->isPositive() ? DailyPnlTone::up : DailyPnlTone::down;
}

}  // namespace

const DailyPnlCalendarPoint* findDailyPnlPoint(const std::vector<DailyPnlCalendarPoint>& points, QDate day) {
  // Ascending by date; a later point of the same day wins.
  auto it = std::upper_bound(points.begin(), points.end(), day,
                             [](QDate d, const DailyPnlCalendarPoint& p) { return d < p.date; });
  // The search gives the first point after the day; if that is the beginning, the list is empty or
  // starts later, and stepping back would leave the vector. With points on the 3rd, 5th and 5th,
  // asking for the 5th steps back to the second of the two, while the 4th steps back to the 3rd
  // and gives null. The returned pointer is into the vector and lasts only while that is
  // unchanged.
  if (it == points.begin()) return nullptr;
  --it;
  return it->date == day ? &*it : nullptr;
}

QString dailyPnlDayKey(QDate date) {
  return QStringLiteral("daily_pnl_day_%1").arg(dailyPnlDateKey(date), 8, 10, QLatin1Char('0'));
}

QString dailyPnlCompactAmount(const DashboardFormatter& f, const Decimal& amount) {
  // Leaves before the sign is added, so the mask does not show whether the day was a gain.
  if (f.privacy()) return kPrivacyMask.toString();
  const QString text = f.compact(amount);
  return amount.isPositive() ? QLatin1Char('+') + text : text;
}

DailyPnlDayCell dailyPnlDayCell(QDate date, const DailyPnlCalendarPoint* point, const std::string& currency,
                                bool compact, QDate today, const DailyPnlCellOptions& options,
                                const DashboardFormatter& f) {
  const AppLocalizations& t = AppLocalizations::of();
  DailyPnlDayCell cell;
  cell.date = date;
  cell.key = dailyPnlDayKey(date);
  cell.dayLabel = compact ? f.date(date, DateSkeleton::Md) : QString::number(date.day());
  cell.today = date == today;
  cell.hasPoint = point != nullptr;
  const QString longDate = f.date(date, DateSkeleton::yMMMd);
  cell.accessibleLabel = longDate;
  // A day without a point keeps its date, key, label and today flag; tooltip and value lines stay
  // empty and the cell cannot be tapped.
  if (!point) return cell;

  const std::optional<Decimal>& amount = point->amount;
  const std::optional<Decimal>& ratio = point->returnRatio;
  cell.tone = toneOf(amount);
  const QLocale locale(f.localeName());
  if (amount) cell.moneyText = formatMoney(locale, amount, qs(currency), {.decimalDigits = 2, .isSigned = true});
  const bool both = options.showAmount && options.showPercent;
  if (ratio) {
    // Both lines: the amount carries the sign, the percent shows unsigned.
    const Decimal shown = both ? ratio->abs() : *ratio;
    cell.percentText = f.percent(shown, 2);
    // The plus is added by hand: a ratio of 0.02 alone gets one, while with both lines on it stays
    // bare.
    if (!both && ratio->isPositive()) cell.percentText.prepend(QLatin1Char('+'));
  }
  const QString missing = kMissingValue.toString();
  // A line that is switched on but has no value shows the missing mark; a line that is switched
  // off stays empty.
  if (options.showAmount) cell.amountLine = amount ? dailyPnlCompactAmount(f, *amount) : missing;
  if (options.showPercent) cell.percentLine = ratio ? cell.percentText : missing;

  QStringList shown;
  if (options.showAmount && amount) shown.append(cell.moneyText);
  if (options.showPercent && ratio) shown.append(cell.percentText);
  const QString sep = QStringLiteral(" · ");
  // When none of the switched-on values exists for the point, the tooltip gives the missing
  // exchange rate as the reason instead of ending after the date.
  cell.tooltip = longDate + sep + (shown.isEmpty() ? t.dashboardDailyPnlFxMissing(qs(currency)) : shown.join(sep));
  if (!shown.isEmpty()) cell.accessibleLabel += QStringLiteral(", ") + shown.join(QStringLiteral(", "));
  cell.incomplete = point->incomplete;
  if (cell.incomplete) {
    cell.tooltip += sep + t.dashboardDailyPnlIncompleteDay();
    cell.accessibleLabel += QStringLiteral(", ") + t.dashboardDailyPnlIncompleteDay();
  }
  cell.tappable = options.interactive;
  return cell;
}

// QDate counts Monday as 1 to Sunday as 7, so the remainder turns Sunday into 0 and leaves the
// other days as they are.
int dailyPnlWeekday(QDate date) { return date.dayOfWeek() % 7; }

int dailyPnlFirstWeekday(const QLocale& locale) { return static_cast<int>(locale.firstDayOfWeek()) % 7; }

int dailyPnlLeadingBlanks(QDate month, int firstWeekday) {
  // Adding 7 keeps the difference from going negative. A month starting on Sunday (0) in a grid
  // starting on Monday (1) gives (0 - 1 + 7) % 7 = 6 blanks.
  return (dailyPnlWeekday(QDate(month.year(), month.month(), 1)) - firstWeekday + 7) % 7;
}

QStringList dailyPnlWeekdayNames(int firstWeekday, const DashboardFormatter& f) {
  QStringList names;
  // The remainder wraps within one week: with a Monday start, i = 6 gives (1 + 6) % 7 = 0, which
  // is Sunday the 7th, as the last name.
  for (int i = 0; i < 7; ++i) names.append(f.date(QDate(2024, 1, 7 + (firstWeekday + i) % 7), DateSkeleton::E));
  return names;
}

std::vector<DailyPnlWeekRow> dailyPnlMonthRows(QDate month, int firstWeekday, const DailyPnlCalendarData& data,
                                               QDate today, const DailyPnlCellOptions& options,
                                               const DashboardFormatter& f) {
  const QDate first(month.year(), month.month(), 1);
  const int blanks = dailyPnlLeadingBlanks(first, firstWeekday);
  const int days = first.daysInMonth();
  // Adding 6 rounds the division up: 6 blanks and 30 days give 42 / 7 = 6 rows, while 0 blanks and
  // 28 days give 34 / 7 = 4.
  const int rows = (blanks + days + 6) / 7;
  std::vector<DailyPnlWeekRow> out(static_cast<std::size_t>(rows));
  for (int day = 1; day <= days; ++day) {
    // Slots count from 0 across the whole grid. With 6 blanks, day 1 takes slot 6 (row 0, column
    // 6) and day 2 slot 7 (row 1, column 0). Slots not written keep their default cell, whose
    // invalid date marks it as blank.
    const int slot = blanks + day - 1;
    const QDate date(first.year(), first.month(), day);
    out[static_cast<std::size_t>(slot / 7)][static_cast<std::size_t>(slot % 7)] =
        dailyPnlDayCell(date, findDailyPnlPoint(data.points, date), data.displayCurrency, false, today, options, f);
  }
  return out;
}

std::vector<DailyPnlWeekRow> dailyPnlTwoWeekRows(const DailyPnlCalendarData& data, QDate today,
                                                 const DailyPnlCellOptions& options, const DashboardFormatter& f) {
  std::vector<DailyPnlWeekRow> out(2);
  // Without a valid as-of day the result is still two rows, all blank, so callers can rely on the
  // shape.
  if (!data.asOf.isValid()) return out;
  const QDate start = data.asOf.addDays(-13);
  for (int i = 0; i < 14; ++i) {
    const QDate date = start.addDays(i);
    out[static_cast<std::size_t>(i / 7)][static_cast<std::size_t>(i % 7)] =
        dailyPnlDayCell(date, findDailyPnlPoint(data.points, date), data.displayCurrency, true, today, options, f);
  }
  return out;
}

QDate dailyPnlMonthOf(QDate day) { return day.isValid() ? QDate(day.year(), day.month(), 1) : QDate(); }

// Expects the 1st of a month, because whole dates are compared. Without a first month there is
// nothing to clamp to, so a valid month comes back unchanged.
QDate dailyPnlClampMonth(QDate month, const DailyPnlCalendarData& data) {
  const QDate asOfMonth = dailyPnlMonthOf(data.asOf);
  if (!month.isValid()) return asOfMonth;
  const std::optional<QDate> first = data.firstMonth();
  if (!first) return month;
  if (month < *first) return *first;
  if (asOfMonth.isValid() && month > asOfMonth) return asOfMonth;
  return month;
}

bool dailyPnlCanGoBack(QDate month, const DailyPnlCalendarData& data) {
  const std::optional<QDate> first = data.firstMonth();
  return first && month.isValid() && month > *first;
}

bool dailyPnlCanGoForward(QDate month, const DailyPnlCalendarData& data) {
  const QDate asOfMonth = dailyPnlMonthOf(data.asOf);
  return asOfMonth.isValid() && month.isValid() && month < asOfMonth;
}

DailyPnlCalendarData previewDailyPnlCalendarData(const DailyPnlCalendarConfig& config,
                                                 const std::string& baseCurrency, bool hasAccounts, QDate today) {
  DailyPnlCalendarData data;
  data.asOf = today;
  data.displayCurrency = config.displayCurrency.value_or(baseCurrency);
  data.availableAccountCount = 2;
  if (!hasAccounts) return data;
  data.accountCount = 2;
  data.points.reserve(120);
  const Decimal limit = Decimal::parse("0.1");
  for (int i = 0; i < 120; ++i) {
    // Plain arithmetic on i, so the same day and settings give the same sample each time. i = 0
    // gives 0 - 110 + 320 = 210 and i = 1 gives 37 - 110 = -73, which mixes gains and losses.
    int units = (37 * i) % 240 - 110;
    if (i % 11 == 0) units += 320;
    const Decimal amount = Decimal(units).rounded(2);
    Decimal ratio = Decimal::divide(amount, Decimal(100000), 6);
    ratio = std::clamp(ratio, -limit, limit);
    // i = 119 lands on today and dates rise by one day each step, which keeps the ascending order
    // the point search needs.
    data.points.push_back(DailyPnlCalendarPoint{today.addDays(i - 119), amount, ratio});
  }
  return data;
}

}  // namespace cindral::dashboard
