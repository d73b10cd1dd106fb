#pragma once
// Everything one kernel run produces. A result is created whole (on the
// kernel's worker, or on the UI thread when rebuilt from the store) and then
// only read; it is shared by reference by every reader.
//
// Lazy fields: the compiled ledger, the surfaces, the account snapshots and
// the formatted diagnostics are filled on first read when the creator did
// not supply them (a result rebuilt from the store may also give its facts,
// account states and disposals as loaders), and the performance cache only
// grows. Both happen
// without locking, so a result is read by one thread only: the thread that
// owns it (its creator, until bindToCurrentThread hands it over). Debug
// builds check this on every lazy read.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/kernel_models.h"
#include "features/portfolio/domain/kernel/projection.h"
#include "features/portfolio/domain/kernel/surfaces.h"
#include "features/portfolio/domain/valuation/valuation_models.h"

namespace cindral::kernel {

struct PerformanceResult;  // the measures' result

using AccountSnapshots = OrderedIdMap<std::vector<DailyAccountSnapshot>>;
using AccountSnapshotsLoader = std::function<AccountSnapshots()>;
using FactsLoader = std::function<CanonicalFacts()>;
using AccountStatesLoader = std::function<OrderedIdMap<AccountState>()>;
using DisposalsLoader = std::function<std::vector<LotDisposal>()>;
using IssuesLoader = std::function<std::vector<ActivityIssue>()>;
// The account series and the "@scope" series together.
using SeriesLoader = std::function<std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries>()>;

class KernelResult {
 public:
  // The constructor's arguments; what a result rebuilt from the store does
  // not have stays empty and is filled lazily.
  struct Parts {
    OrderedIdMap<ValuationSeries> accountSeries;
    // When set, the account series and the portfolio series come from it on
    // first read of either.
    SeriesLoader seriesLoader;
    OrderedIdMap<AccountState> accountStates;
    // When set, the states come from it on first read (a cache hit decodes
    // them only when something reads them); likewise the disposals and the
    // issues.
    AccountStatesLoader accountStatesLoader;
    Diagnostics diagnostics;  // normalize, compile and project, in that order
    std::shared_ptr<const ValueDiagnostics> valueDiagnostics = ValueDiagnostics::none();
    std::vector<LotDisposal> disposals;
    DisposalsLoader disposalsLoader;
    CanonicalFacts facts;
    // When set, the facts come from it on first read (a cache hit decodes
    // them only when something reads them).
    FactsLoader factsLoader;
    std::vector<ActivityIssue> issues;
    IssuesLoader issuesLoader;
    ValuationSeries portfolioSeries;
    std::optional<AccountSnapshots> accountSnapshots;
    AccountSnapshotsLoader accountSnapshotsLoader;
    OrderedIdMap<Keyframes> keyframes;
    std::optional<CompiledLedger> ledger;
    std::optional<ResolvedSurfaces> surfaces;
    // Parts another result holds, shared instead of copied: each set one
    // stands for its value member above (and its loader). None of them
    // changes once made, so results on different threads may share them.
    std::shared_ptr<const CanonicalFacts> sharedFacts;
    std::shared_ptr<const std::vector<LotDisposal>> sharedDisposals;
    std::shared_ptr<const std::vector<ActivityIssue>> sharedIssues;
    std::shared_ptr<const OrderedIdMap<Keyframes>> sharedKeyframes;
    std::shared_ptr<const CompiledLedger> sharedLedger;
    // The portfolio series is exactly the "@scope" aggregate of every
    // account series (a kernel run's own; series read back from storage are
    // rounded and do not say so).
    bool portfolioAggregatesAccounts = false;
    // The portfolio series was summed from the account series (read back
    // from storage), flows too: a transfer between two of its accounts
    // then counts as money in and out. On first read its flows are made
    // the run's own (buildScopeFlows over the valued accounts).
    bool portfolioFlowsSummed = false;
  };

  explicit KernelResult(Parts parts);
  KernelResult(const KernelResult&) = delete;
  KernelResult& operator=(const KernelResult&) = delete;
  ~KernelResult();

  // From the loader on first read when one was given.
  const CanonicalFacts& facts() const;
  // From their loaders on first read when those were given.
  const OrderedIdMap<AccountState>& accountStates() const;
  // From the series loader on first read when one was given.
  const OrderedIdMap<ValuationSeries>& accountSeries() const;
  const ValuationSeries& portfolioSeries() const;
  // Whether portfolioSeries() equals aggregating all account series anew.
  bool portfolioAggregatesAccounts() const noexcept { return portfolioAggregatesAccounts_; }
  const std::vector<LotDisposal>& disposals() const;
  const std::vector<ActivityIssue>& issues() const;
  const OrderedIdMap<Keyframes>& keyframes() const noexcept { return *keyframes_; }

  // The same parts for a result made from this one (Parts::shared...):
  // read first when they come from a loader; the ledger only once made
  // (null before).
  const std::shared_ptr<const CanonicalFacts>& sharedFacts() const;
  const std::shared_ptr<const std::vector<LotDisposal>>& sharedDisposals() const;
  const std::shared_ptr<const std::vector<ActivityIssue>>& sharedIssues() const;
  const std::shared_ptr<const OrderedIdMap<Keyframes>>& sharedKeyframes() const noexcept { return keyframes_; }
  const std::shared_ptr<const CompiledLedger>& sharedLedger() const noexcept { return ledger_; }

  // Compiled from the facts on first read when not given.
  const CompiledLedger& ledger() const;
  bool hasLedger() const noexcept { return ledger_ != nullptr; }
  // Resolved from the facts on first read when not given.
  const ResolvedSurfaces& surfaces() const;
  bool hasSurfaces() const noexcept { return surfaces_.has_value(); }
  // The same, resolved (when not yet) with the quote series of `earlier`
  // kept where the facts share its blocks: a result made after an edit
  // that left most quotes as they were resolves only the others
  // (bench_portfolio_data BM_OneEditOnTheScaledLedger).
  // With `earlierFx`, an FX surface of the same rates as the facts' (see
  // FxSurface::sameObservationsAs).
  const ResolvedSurfaces& surfacesAfter(const QuoteSurface& earlier, const FxSurface* earlierFx = nullptr) const;
  // The quote surface once the surfaces are resolved, else null. Unlike the
  // FX surface it fills no memos on reads: any thread may read it.
  const QuoteSurface* resolvedQuotes() const noexcept { return surfaces_ ? &surfaces_->quotes : nullptr; }
  // The FX surface once the surfaces are resolved, else null: another
  // thread may only copy its series (FxSurface::sameObservationsAs).
  const FxSurface* resolvedFx() const noexcept { return surfaces_ ? &surfaces_->fx : nullptr; }
  // From the loader on first read when not given (empty without one).
  const AccountSnapshots& accountSnapshots() const;
  // Every diagnostic of the run: normalize, compile, project, then value.
  // The value stage's messages are written on first read.
  const Diagnostics& diagnostics() const;
  std::size_t diagnosticCount() const noexcept { return stageDiagnostics_.size() + valueDiagnostics_->size(); }
  // The value stage's diagnostics in their compact form.
  const ValueDiagnostics& valueDiagnostics() const noexcept { return *valueDiagnostics_; }
  // The normalize, compile and project diagnostics.
  const Diagnostics& stageDiagnostics() const noexcept { return stageDiagnostics_; }

  // Measured performance by key, filled by the performance queries.
  const PerformanceResult* cachedPerformance(std::string_view key) const;
  const PerformanceResult& cachePerformance(std::string key, std::shared_ptr<const PerformanceResult> value) const;
  std::size_t performanceCacheSize() const noexcept { return performanceCache_.size(); }

  // Hands the result to the calling thread: from now on only it may read
  // the lazy fields. The executor calls this when a result arrives.
  void bindToCurrentThread() const noexcept { owner_ = std::this_thread::get_id(); }
  bool isOwnedByCurrentThread() const noexcept { return owner_ == std::this_thread::get_id(); }

 private:
  void checkThread() const;

  mutable std::shared_ptr<const CanonicalFacts> facts_;
  mutable FactsLoader factsLoader_;
  mutable OrderedIdMap<AccountState> accountStates_;
  mutable AccountStatesLoader accountStatesLoader_;
  void loadSeries() const;

  mutable OrderedIdMap<ValuationSeries> accountSeries_;
  mutable ValuationSeries portfolioSeries_;
  mutable SeriesLoader seriesLoader_;
  mutable std::shared_ptr<const std::vector<LotDisposal>> disposals_;
  mutable DisposalsLoader disposalsLoader_;
  mutable std::shared_ptr<const std::vector<ActivityIssue>> issues_;
  mutable IssuesLoader issuesLoader_;
  std::shared_ptr<const OrderedIdMap<Keyframes>> keyframes_;
  Diagnostics stageDiagnostics_;
  std::shared_ptr<const ValueDiagnostics> valueDiagnostics_;
  bool portfolioAggregatesAccounts_ = false;
  mutable bool portfolioFlowsSummed_ = false;
  void takeScopeFlows() const;

  mutable std::shared_ptr<const CompiledLedger> ledger_;
  mutable std::optional<ResolvedSurfaces> surfaces_;
  mutable std::optional<AccountSnapshots> accountSnapshots_;
  mutable AccountSnapshotsLoader accountSnapshotsLoader_;
  mutable std::optional<Diagnostics> diagnostics_;
  mutable std::unordered_map<std::string, std::shared_ptr<const PerformanceResult>, TextHash, std::equal_to<>>
      performanceCache_;
  mutable std::thread::id owner_;
};

using SharedKernelResult = std::shared_ptr<const KernelResult>;

}  // namespace cindral::kernel
