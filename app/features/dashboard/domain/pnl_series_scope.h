#pragma once
// The accounts a profit-and-loss widget covers and the day sums of their
// valuation series, memoised per kernel result and account set so that
// several widgets (and the three days of a day detail) aggregate once.

#include <QDate>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/money/decimal.h"
#include "features/dashboard/domain/pnl_configs.h"

namespace cindral::kernel {
class KernelDate;
class KernelResult;
struct ValuationSeries;
}  // namespace cindral::kernel

namespace cindral::dashboard {

struct PnlAccountScope {
  std::size_t eligibleCount = 0;
  // The requested ids (request order, each once) that are eligible, or
  // every eligible account in the facts' order.
  std::vector<std::string> selected;
};

// Eligible: known, not archived, no accounting issue, and (unless
// `creditCardsEligible`) not a credit card.
PnlAccountScope pnlAccountScope(const kernel::KernelResult& result, const AccountIdList& accountIds,
                                bool creditCardsEligible);

// Memo of aggregated series for one kernel result (UI thread only).
class PnlSeriesCache {
 public:
  explicit PnlSeriesCache(std::shared_ptr<const kernel::KernelResult> result);
  ~PnlSeriesCache();
  PnlSeriesCache(const PnlSeriesCache&) = delete;
  PnlSeriesCache& operator=(const PnlSeriesCache&) = delete;

  const kernel::KernelResult& result() const { return *result_; }
  // Day sums in base currency of the selected accounts that have a series.
  std::shared_ptr<const kernel::ValuationSeries> aggregate(const std::vector<std::string>& selected) const;

 private:
  struct Entries;
  std::shared_ptr<const kernel::KernelResult> result_;
  std::unique_ptr<Entries> entries_;
};

// Through the cache when it serves this result, else computed afresh.
std::shared_ptr<const kernel::ValuationSeries> aggregatePnlSeries(const kernel::KernelResult& result,
                                                                  const std::vector<std::string>& selected,
                                                                  const PnlSeriesCache* cache);

// Calendar date of a kernel day.
QDate pnlQDate(const kernel::KernelDate& day);
// The display conversion of the P&L widgets through the result's FX
// surface: equal currencies (and, with `zeroNeedsNoRate`, a zero amount)
// need no rate; none when the surface has none. Normalised.
std::optional<Decimal> convertPnlAmount(const kernel::KernelResult& result, const Decimal& amount,
                                        const std::string& from, const std::string& to,
                                        const kernel::KernelDate& day, bool zeroNeedsNoRate = false);

// A finite return as the decimal of its shortest text (0.1 stays 0.1);
// none for none, infinities and NaN.
std::optional<Decimal> ratioFromDouble(std::optional<double> value);

}  // namespace cindral::dashboard
