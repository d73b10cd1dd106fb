#pragma once
// The project stage: folds the compiled ledger into one account state per
// projected account, day by day from each account's first day to the as-of
// day, with daily snapshots, monthly keyframes, disposals, activity issues
// and diagnostics. Each event applies to a working copy that is committed
// or dropped whole (working_state.h).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "features/portfolio/domain/kernel/account_state.h"
#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/keyframe.h"
#include "features/portfolio/domain/kernel/progress.h"
#include "features/portfolio/domain/kernel/surfaces.h"

namespace cindral::kernel {

using LogCallback = std::function<void(const std::string&)>;
// States to restart accounts from, and the first day each account's events
// apply from (a seed stands for the end of the day before).
using SeedStates = std::unordered_map<std::string, AccountState, TextHash, std::equal_to<>>;
using StartDates = std::unordered_map<std::string, KernelDate, TextHash, std::equal_to<>>;
// An account's keyframes by epoch day. A keyframe holds the account's state
// with its lots, or in its stored form (AccountState::storedForm): exactly
// what a restart from the stored keyframe sees, without the lot history
// that only the live state needs.
using Keyframes = std::map<std::int32_t, Keyframe>;

struct ProjectionBundle {
  OrderedIdMap<AccountState> accountStates;  // projected accounts, in the facts' order
  // Every account of the facts (an empty map for runs without snapshots).
  OrderedIdMap<std::vector<DailyAccountSnapshot>> accountSnapshots;
  std::vector<LotDisposal> disposals;  // by date, then id
  std::vector<ActivityIssue> issues;
  Diagnostics diagnostics;  // raised by the projection, in order
  OrderedIdMap<Keyframes> keyframes;
};

// Accounts that get a state: not archived, no accounting issue, tracked by
// transactions.
bool isProjectedAccount(const KernelAccount& account);

// Applies the order of events: date, then timestamp, then sequence, except
// that the out leg of a pair goes before its in leg on the same day. That
// rule and the timestamps can disagree (a paired out leg at noon, an
// unrelated event at ten, the in leg at nine), so no comparison function
// can express it for std::sort: the events are sorted strictly, and then
// each pair whose in leg comes first on a day trades places with its out
// leg, each keeping the other's slot.
using PairResolver = std::function<const TransferPair*(const EconomicEvent&)>;
void sortEventsForProjection(std::vector<const EconomicEvent*>& events, const PairResolver& pairOf);

ProjectionBundle projectLedger(const CanonicalFacts& facts, const CompiledLedger& ledger, LogCallback onLog,
                               ProgressCallback onProgress, bool includeSnapshots, const SeedStates& seedStates,
                               const StartDates& startDates, const ResolvedSurfaces& surfaces);
// The same bundle, giving way at the scheduler: in the pre-roll before every
// 50th event, in the day loop before every 20th day, and without snapshots
// before every event whose index is a positive multiple of 50 (then
// reporting progress, which the synchronous pass does not). The inputs must
// outlive the task.
QCoro::Task<ProjectionBundle> projectLedgerAsync(const CanonicalFacts& facts, const CompiledLedger& ledger,
                                                 LogCallback onLog, ProgressCallback onProgress,
                                                 bool includeSnapshots, YieldingKernelScheduler& scheduler,
                                                 const SeedStates& seedStates, const StartDates& startDates,
                                                 const ResolvedSurfaces& surfaces);

class ProjectStep final : public KernelStep {
 public:
  static constexpr std::size_t kPreRollChunk = 50;
  static constexpr std::size_t kDayChunk = 20;
  static constexpr std::size_t kFlatChunk = 50;

  // `cooperative` adds the progress reports of the pass without snapshots.
  ProjectStep(const CanonicalFacts& facts, const CompiledLedger& ledger, LogCallback onLog,
              ProgressCallback onProgress, bool includeSnapshots, const SeedStates& seedStates,
              const StartDates& startDates, const ResolvedSurfaces& surfaces, bool cooperative = false);
  // Applies every event to a full copy of its account's state, normalises
  // the whole copy and commits it by replacement: the plain form of safe
  // application, kept to check the in-place form against and to measure it.
  void applyToFullCopies(bool on);
  // Without missing-rate diagnostics (a missing rate still counts as 0 or
  // as unknown, as always); for runs that read only the issues.
  void recordMissingFx(bool on);
  ~ProjectStep() override;
  bool advance() override;
  ProjectionBundle takeResult();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace cindral::kernel
