#pragma once
// The daily profit-and-loss calendar: each valuation day's change in value
// less that day's external flows, with its return on the day before, and
// the breakdown of one day by holding.

#include <QDate>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/money/decimal.h"
#include "features/dashboard/domain/pnl_configs.h"

namespace cindral::kernel {
class KernelResult;
}

namespace cindral::dashboard {

class PnlSeriesCache;

struct DailyPnlCalendarPoint {
  QDate date;
  std::optional<Decimal> amount;  // display currency; none without a rate
  std::optional<Decimal> returnRatio;
  // The day or the one before is not a complete valuation (a holding
  // without a price, a rate missing): the change is not the whole of it.
  bool incomplete = false;
  friend bool operator==(const DailyPnlCalendarPoint&, const DailyPnlCalendarPoint&) = default;
};

// year × 10000 + month × 100 + day
int dailyPnlDateKey(QDate date);

struct DailyPnlCalendarData {
  std::string displayCurrency;
  std::size_t accountCount = 0;
  std::size_t availableAccountCount = 0;
  QDate asOf;
  std::vector<DailyPnlCalendarPoint> points;  // ascending
  bool missingFxRate = false;

  bool hasData() const { return !points.empty(); }
  // The first of the month of the first point.
  std::optional<QDate> firstMonth() const;
  std::map<int, DailyPnlCalendarPoint> pointsByDate() const;
};

struct DailyPnlContribution {
  std::string label;  // empty for the residual row
  Decimal amount;
  bool isOther = false;
  friend bool operator==(const DailyPnlContribution&, const DailyPnlContribution&) = default;
};

struct DailyPnlDayDetail {
  std::string displayCurrency;
  std::optional<Decimal> amount;
  std::optional<Decimal> returnRatio;
  std::vector<DailyPnlContribution> contributions;  // largest |amount| first
  bool incomplete = false;  // as the calendar point of the day

  Decimal grossContribution() const;
};

// Pure. Credit-card accounts take part here.
DailyPnlCalendarData buildDailyPnlCalendarData(const DailyPnlCalendarRequest& request,
                                               const kernel::KernelResult& result,
                                               const PnlSeriesCache* cache = nullptr);
// None for a day that is not a valuation day, or the first one.
std::optional<DailyPnlDayDetail> buildDailyPnlDayDetail(QDate date, const DailyPnlCalendarRequest& request,
                                                        const kernel::KernelResult& result,
                                                        const PnlSeriesCache* cache = nullptr);
// The day before, the day and the day after, as the day-detail dialog
// pages through them: calendar days, so a clock change neither skips nor
// repeats a day.
std::array<std::optional<DailyPnlDayDetail>, 3> buildDailyPnlDayDetails(QDate date,
                                                                         const DailyPnlCalendarRequest& request,
                                                                         const kernel::KernelResult& result,
                                                                         const PnlSeriesCache* cache = nullptr);

}  // namespace cindral::dashboard
