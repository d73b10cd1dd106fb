#pragma once
// The three lines of the profit-and-loss statistics widget over its window:
// cumulative profit and loss, profit and loss per day or month, and what the
// same money would have made in a benchmark asset.

#include <QDate>
#include <QTimeZone>

#include <optional>
#include <string>
#include <vector>

#include "core/money/decimal.h"
#include "features/dashboard/domain/pnl_configs.h"

namespace cindral::kernel {
class KernelResult;
class PortfolioSummaryCache;
}

namespace cindral::dashboard {

class PnlSeriesCache;

struct PnlStatisticsPoint {
  QDate date;
  std::optional<Decimal> amount;   // display currency; none without a rate
  std::optional<Decimal> percent;  // a fraction; never on benchmark points
  // A day it rests on is not a complete valuation (a holding without a
  // price, a rate missing): the figures are short of the whole.
  bool incomplete = false;
  friend bool operator==(const PnlStatisticsPoint&, const PnlStatisticsPoint&) = default;
};

struct PnlStatisticsData {
  std::string displayCurrency;
  std::size_t accountCount = 0;
  std::size_t availableAccountCount = 0;
  std::vector<PnlStatisticsPoint> cumulative;
  std::vector<PnlStatisticsPoint> period;
  std::vector<PnlStatisticsPoint> benchmark;
  std::optional<std::string> benchmarkName;
  bool benchmarkMissing = false;
  bool missingFxRate = false;
};

// Pure apart from filling the result's lazy surfaces and performance
// cache. The window is taken in `zone` (the device's by default).
PnlStatisticsData buildPnlStatisticsData(const PnlStatisticsRequest& request, const kernel::KernelResult& result,
                                         const PnlSeriesCache* cache = nullptr,
                                         const QTimeZone& zone = QTimeZone::systemTimeZone(),
                                         const kernel::PortfolioSummaryCache* summaries = nullptr);

}  // namespace cindral::dashboard
