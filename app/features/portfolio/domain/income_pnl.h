#pragma once
// The income summary (all income the ledger attributes, in base currency,
// by month, currency and calendar year relative to the as-of day) and the
// daily profit and loss of the portfolio: each day's change of value that
// external flows do not explain.

#include <optional>
#include <string>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_result.h"

namespace cindral::kernel {

struct IncomeSummary {
  Decimal total;
  std::vector<std::pair<int, Decimal>> byMonth;  // month key (year × 12 + month), first appearance order
  Decimal yearToDate;
  Decimal lastYear;
  Decimal twoYearsAgo;
  Decimal monthlyAverage;
  Decimal dividends;
  std::optional<double> yearOverYear;  // none when lastYear is not positive
  OrderedIdMap<Decimal> byCurrency;    // income of each currency, in base currency units
  // Currencies of income without a rate into the base currency on its day,
  // in first appearance order: that income is left out of every sum above.
  std::vector<std::string> missingFxCurrencies;
};

struct DailyPnlPoint {
  KernelDate date;
  Decimal pnl;
  // The day or the one before is not a complete valuation: the change
  // leaves out what could not be valued.
  bool incomplete = false;

  friend bool operator==(const DailyPnlPoint&, const DailyPnlPoint&) = default;
};

IncomeSummary buildIncomeSummary(const KernelResult& result);
// Points of the portfolio series' days within [firstDay, lastDay]; the
// valuation before the first day is the previous value of the first point.
std::vector<DailyPnlPoint> buildDailyPnl(const KernelResult& result, KernelDate firstDay, KernelDate lastDay);

}  // namespace cindral::kernel
