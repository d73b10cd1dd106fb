#pragma once
// The value stage: every daily snapshot of every valued account becomes one
// DailyValuation (cash, liabilities and investments in the account currency
// and in base currency, cost and book basis, net contribution, the day's
// external flows and two completeness statuses), and the valued accounts
// together become the portfolio scope "@scope".
//
// Pure over immutable inputs: the same inputs give the same valuations and
// diagnostics in the same order. Gaps never fail the stage; they become
// diagnostics and statuses.

#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/progress.h"
#include "features/portfolio/domain/kernel/projection.h"
#include "features/portfolio/domain/kernel/surfaces.h"
#include "features/portfolio/domain/valuation/flows.h"
#include "features/portfolio/domain/valuation/valuation_models.h"

namespace cindral::kernel {

// Accounts the stage values: not archived, no accounting issue, and tracked
// by transactions unless holdings-tracked accounts are included.
bool isValuedAccount(const KernelAccount& account, bool includeHoldings);

ValueBundle valuePortfolio(const CanonicalFacts& facts, const CompiledLedger& ledger, const ProjectionBundle& bundle,
                           const ResolvedSurfaces& surfaces, bool includeHoldings = false,
                           ProgressCallback onProgress = {});

// Of the same bundle (holdings-tracked accounts skipped), the account series
// alone: no "@scope" series, and only the events dated within the days the
// snapshots cover are valued for their flows. Each account's days equal
// valuePortfolio's (a revaluation values a few days of a long ledger).
ValueBundle valueAccountsOnTheirDays(const CanonicalFacts& facts, const CompiledLedger& ledger,
                                     const ProjectionBundle& bundle, const ResolvedSurfaces& surfaces);

// The same bundle (holdings-tracked accounts always skipped), giving way
// after every 200 events of each flows pass, after every 20 days of
// snapshots and before every 50th portfolio date. The inputs must outlive
// the task.
QCoro::Task<ValueBundle> valuePortfolioAsync(const CanonicalFacts& facts, const CompiledLedger& ledger,
                                             ProgressCallback onProgress, const ProjectionBundle& bundle,
                                             YieldingKernelScheduler& scheduler, const ResolvedSurfaces& surfaces);

// The valuation of one account on one snapshot with the day's flow; its
// diagnostics are appended to `diagnostics`. Position values, costs and
// eligible values are summed per position currency before each sum is
// converted to the account currency (one rounding per currency and day).
// Each position is valued in decimals from its quote: the series of
// valuePortfolio, which take faster paths, equal these days.
DailyValuation valueAccountDay(const KernelAccount& account, ValueDiagnostics& diagnostics,
                               const CanonicalFacts& facts, const DailyFlow& flow,
                               const DailyAccountSnapshot& snapshot, const ResolvedSurfaces& surfaces);

// "@scope" from account series: per date the exact sums of the base
// figures (normalised), the statuses combined and the scope flow of the
// day, as stored (the empty flow when there is none). A flow on a day
// without any valuation is dropped. Every re-aggregation uses this with the
// flows of buildScopeFlows over the same accounts.
ValuationSeries aggregateScope(const std::vector<const ValuationSeries*>& accountSeries, const DayFlows& scopeFlows,
                               const std::string& baseCurrency,
                               std::shared_ptr<const ValueDiagnostics> diagnostics = ValueDiagnostics::none());

// The stage as resumable work (see progress.h).
class ValueStep final : public KernelStep {
 public:
  static constexpr std::size_t kFlowChunk = 200;
  static constexpr std::size_t kDayChunk = 20;
  static constexpr std::size_t kDateChunk = 50;

  ValueStep(const CanonicalFacts& facts, const CompiledLedger& ledger, const ProjectionBundle& bundle,
            const ResolvedSurfaces& surfaces, bool includeHoldings, ProgressCallback onProgress);
  ~ValueStep() override;
  bool advance() override;
  ValueBundle takeResult();

 private:
  friend ValueBundle valueAccountsOnTheirDays(const CanonicalFacts&, const CompiledLedger&, const ProjectionBundle&,
                                              const ResolvedSurfaces&);
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace cindral::kernel
