/*
 * Holds the outcome of a kernel run and fills its costlier parts on first read. The constructor
 * takes each part as a finished value, a shared block or a loader; an accessor that finds a loader
 * runs it, keeps the result and drops the loader. Ledger and surfaces can instead be derived from
 * the facts, so asking for them may load the facts first. The const accessors write to members
 * without a lock, so a result belongs to the thread that constructed it.
 */
#include "features/portfolio/domain/kernel/kernel_result.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "features/portfolio/domain/valuation/flows.h"
#include "features/portfolio/domain/valuation/value_portfolio.h"

namespace cindral::kernel {

namespace {

// The shared part when given, else the value moved into a block of its own.
template <class T>
std::shared_ptr<const T> sharedOr(std::shared_ptr<const T>& shared, T& value) {
  // Either branch gives a non-null block when value is used, so accessors can dereference without
  // a test; with a loader pending, that block is just a placeholder.
  return shared ? std::move(shared) : std::make_shared<const T>(std::move(value));
}
// The same for a part that may come from a loader: a shared part leaves
// the loader unused.
template <class T, class Loader>
std::shared_ptr<const T> sharedOr(std::shared_ptr<const T>& shared, T& value, Loader& loader) {
  // A loader left in place would run on the first read and replace the shared part.
  if (shared) loader = nullptr;
  return sharedOr(shared, value);
}

}  // namespace

// sharedOr may clear a loader still inside p, so each shared part has to be initialised before its
// loader member is moved out; the order of declaration in the class decides that. A ledger given
// neither way stays null and is compiled on demand.
KernelResult::KernelResult(Parts p)
    : facts_(sharedOr(p.sharedFacts, p.facts, p.factsLoader)),
      factsLoader_(std::move(p.factsLoader)),
      accountStates_(std::move(p.accountStates)),
      accountStatesLoader_(std::move(p.accountStatesLoader)),
      accountSeries_(std::move(p.accountSeries)),
      portfolioSeries_(std::move(p.portfolioSeries)),
      seriesLoader_(std::move(p.seriesLoader)),
      disposals_(sharedOr(p.sharedDisposals, p.disposals, p.disposalsLoader)),
      disposalsLoader_(std::move(p.disposalsLoader)),
      issues_(sharedOr(p.sharedIssues, p.issues, p.issuesLoader)),
      issuesLoader_(std::move(p.issuesLoader)),
      keyframes_(sharedOr(p.sharedKeyframes, p.keyframes)),
      stageDiagnostics_(std::move(p.diagnostics)),
      valueDiagnostics_(p.valueDiagnostics ? std::move(p.valueDiagnostics) : ValueDiagnostics::none()),
      portfolioAggregatesAccounts_(p.portfolioAggregatesAccounts),
      portfolioFlowsSummed_(p.portfolioFlowsSummed),
      ledger_(p.sharedLedger ? std::move(p.sharedLedger)
              : p.ledger     ? std::make_shared<const CompiledLedger>(std::move(*p.ledger))
                             : nullptr),
      surfaces_(std::move(p.surfaces)),
      accountSnapshots_(std::move(p.accountSnapshots)),
      accountSnapshotsLoader_(std::move(p.accountSnapshotsLoader)),
      owner_(std::this_thread::get_id()) {}

KernelResult::~KernelResult() = default;

// Compiled to nothing under NDEBUG, so only debug builds stop on a read from another thread.
void KernelResult::checkThread() const {
#ifndef NDEBUG
  if (owner_ != std::this_thread::get_id()) {
    std::fprintf(stderr, "KernelResult: lazy fields read outside the thread that owns the result\n");
    std::abort();
  }
#endif
}

// The loader is cleared only after it returns, so one that throws stays in place for the next
// read. Copying the returned pointer keeps the facts alive beyond this result.
const std::shared_ptr<const CanonicalFacts>& KernelResult::sharedFacts() const {
  if (factsLoader_) {
    checkThread();
    facts_ = std::make_shared<const CanonicalFacts>(factsLoader_());
    factsLoader_ = nullptr;
  }
  return facts_;
}

const CanonicalFacts& KernelResult::facts() const { return *sharedFacts(); }

// One loader yields both series, so reading either accessor fills the two together.
void KernelResult::loadSeries() const {
  checkThread();
  auto [accounts, portfolio] = seriesLoader_();
  accountSeries_ = std::move(accounts);
  portfolioSeries_ = std::move(portfolio);
  seriesLoader_ = nullptr;
}

const OrderedIdMap<ValuationSeries>& KernelResult::accountSeries() const {
  if (seriesLoader_) loadSeries();
  return accountSeries_;
}

const ValuationSeries& KernelResult::portfolioSeries() const {
  if (seriesLoader_) loadSeries();
  // Has to follow loadSeries, which replaces the whole portfolio series and would discard flows
  // written earlier.
  if (portfolioFlowsSummed_) takeScopeFlows();
  return portfolioSeries_;
}

// Replaces the flows in the portfolio series, once, with flows built for the valued accounts taken
// as one scope.
void KernelResult::takeScopeFlows() const {
  checkThread();
  portfolioFlowsSummed_ = false;
  const CanonicalFacts& f = facts();
  std::vector<std::string> ids;
  for (const auto& [id, account] : f.accounts) {
    if (isValuedAccount(account, false)) ids.push_back(id);
  }
  const DayFlows flows = buildScopeFlows(f, ledger(), surfaces(), ScopeMembers(std::move(ids)));
  for (DailyValuation& v : portfolioSeries_.valuations) {
    const DailyFlow* flow = flows.find(v.date.epochDay());
    // Days without a scope flow are overwritten too: with valuations on days 10, 11 and 12 and a
    // flow only on 11, days 10 and 12 get the empty flow.
    v.flow = flow ? flow->normalForm() : DailyFlow::empty();
  }
}

const OrderedIdMap<AccountState>& KernelResult::accountStates() const {
  if (accountStatesLoader_) {
    checkThread();
    accountStates_ = accountStatesLoader_();
    accountStatesLoader_ = nullptr;
  }
  return accountStates_;
}

const std::shared_ptr<const std::vector<LotDisposal>>& KernelResult::sharedDisposals() const {
  if (disposalsLoader_) {
    checkThread();
    disposals_ = std::make_shared<const std::vector<LotDisposal>>(disposalsLoader_());
    disposalsLoader_ = nullptr;
  }
  return disposals_;
}

const std::vector<LotDisposal>& KernelResult::disposals() const { return *sharedDisposals(); }

const std::shared_ptr<const std::vector<ActivityIssue>>& KernelResult::sharedIssues() const {
  if (issuesLoader_) {
    checkThread();
    issues_ = std::make_shared<const std::vector<ActivityIssue>>(issuesLoader_());
    issuesLoader_ = nullptr;
  }
  return issues_;
}

const std::vector<ActivityIssue>& KernelResult::issues() const { return *sharedIssues(); }

const CompiledLedger& KernelResult::ledger() const {
  if (!ledger_) {
    checkThread();
    ledger_ = std::make_shared<const CompiledLedger>(compileLedger(facts()));
  }
  return *ledger_;
}

const ResolvedSurfaces& KernelResult::surfaces() const {
  checkThread();  // reads fill the surfaces' own lookup memos too
  if (!surfaces_) {
    const CanonicalFacts& f = facts();
    surfaces_.emplace(resolveSurfaces(f.activities, f.policy.asOf, f.fxRates, f.quotes));
  }
  return *surfaces_;
}

// The earlier surfaces matter only if none exist yet; otherwise both arguments are ignored. Call
// it before surfaces() or a portfolioSeries() that still has flows to replace, since those build
// the surfaces from scratch.
const ResolvedSurfaces& KernelResult::surfacesAfter(const QuoteSurface& earlier, const FxSurface* earlierFx) const {
  checkThread();
  if (!surfaces_) {
    const CanonicalFacts& f = facts();
    surfaces_.emplace(resolveSurfacesPatched(earlier, f.activities, f.policy.asOf, f.fxRates, f.quotes, earlierFx));
  }
  return *surfaces_;
}

const AccountSnapshots& KernelResult::accountSnapshots() const {
  if (!accountSnapshots_) {
    checkThread();
    if (accountSnapshotsLoader_) {
      accountSnapshots_.emplace(accountSnapshotsLoader_());
      accountSnapshotsLoader_ = nullptr;
    } else {
      // Without a loader the snapshots are an empty set, not an error.
      accountSnapshots_.emplace();
    }
  }
  return *accountSnapshots_;
}

// Joined once and kept: stage entries come first, then those from valuation.
const Diagnostics& KernelResult::diagnostics() const {
  if (!diagnostics_) {
    checkThread();
    Diagnostics all;
    all.reserve(diagnosticCount());
    all.insert(all.end(), stageDiagnostics_.begin(), stageDiagnostics_.end());
    valueDiagnostics_->appendTo(all);
    diagnostics_.emplace(std::move(all));
  }
  return *diagnostics_;
}

// Null means nothing is cached under the key; a hit stays owned by the cache.
const PerformanceResult* KernelResult::cachedPerformance(std::string_view key) const {
  checkThread();
  auto it = performanceCache_.find(key);
  return it == performanceCache_.end() ? nullptr : it->second.get();
}

// The first value stored under a key wins, and a later one is dropped, so callers should use the
// returned reference. The value must not be null, as it is dereferenced here.
const PerformanceResult& KernelResult::cachePerformance(std::string key,
                                                        std::shared_ptr<const PerformanceResult> value) const {
  checkThread();
  auto it = performanceCache_.find(key);
  if (it == performanceCache_.end()) it = performanceCache_.emplace(std::move(key), std::move(value)).first;
  return *it->second;
}

}  // namespace cindral::kernel
