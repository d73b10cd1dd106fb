/*
 * Drives a kernel run as a state machine that can stop after any piece of work and go on at the
 * next call. Each stage is a step object built from the results of the stages before it; advance()
 * works on the current one and, once it is finished, takes its result and moves to the next phase.
 * The last phase moves the collected results into one shared, immutable result. The synchronous
 * entry points loop over advance() and ask the stop check in between, while the asynchronous one
 * hands the same object to a scheduler. Options must be set before the phase that reads them, in
 * practice before the first advance().
 */
#include "features/portfolio/domain/kernel/portfolio_kernel.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/surfaces.h"
#include "features/portfolio/domain/valuation/value_portfolio.h"

namespace cindral::kernel {

namespace {

std::string n(std::size_t v) { return std::to_string(v); }

}  // namespace

struct KernelRunStep::State {
  // A phase ending in Start builds its step once; the phase after it is entered again and again
  // until that step has no more work. The value step has no such phase: it is built at the end of
  // project.
  enum class Phase : std::uint8_t {
    start,
    normalize,
    compileStart,
    compile,
    surfacesStart,
    surfaces,
    projectStart,
    project,
    value,
    finish,
    done,
  };

  State(const KernelInputs& in, bool snapshots, LogCallback log, ProgressCallback progress, const SeedStates& seeds,
        const StartDates& starts, bool coop)
      : inputs(in), includeSnapshots(snapshots), onLog(std::move(log)), onProgress(std::move(progress)),
        seedStates(seeds), startDates(starts), cooperative(coop) {}

  void report(KernelStage stage, std::int64_t done, std::int64_t total) const {
    if (onProgress) onProgress(KernelProgress{stage, done, total});
  }
  void log(const std::string& line) const {
    if (onLog) onLog(line);
  }
  // Stage lines are written by the synchronous form only.
  void stageLog(const std::string& line) const {
    if (!cooperative) log(line);
  }
  // Inner progress of normalize, compile and surfaces: cooperative only.
  ProgressCallback innerProgress() const { return cooperative ? onProgress : ProgressCallback{}; }

  // This reference, like seedStates and startDates below, points at the caller's object, which has
  // to outlive the phases that read it.
  const KernelInputs& inputs;
  bool includeSnapshots;
  LogCallback onLog;
  ProgressCallback onProgress;
  const SeedStates& seedStates;
  const StartDates& startDates;
  bool cooperative;

  Phase phase = Phase::start;
  CanonicalFacts facts;
  std::vector<CanonicalActivity> outsideSplits;  // of inputs.outsideSplits
  CompiledLedger ledger;
  ResolvedSurfaces surfaces;
  ProjectionBundle bundle;
  ValueBundle value;
  // At most one of these steps exists at a time: each is reset once its result is taken, before
  // the next is built.
  std::unique_ptr<NormalizeStep> normalizeStep;
  std::unique_ptr<CompileStep> compileStep;
  std::unique_ptr<SurfacesStep> surfacesStep;
  std::unique_ptr<ProjectStep> projectStep;
  std::unique_ptr<ValueStep> valueStep;
  SharedKernelResult result;
  std::function<void()> inputsRead;
  // Null means the inputs are only read.
  KernelInputs* ownedInputs = nullptr;  // inputs the run may take texts from
  bool keepStages = true;
  bool missingFxDiagnostics = true;
};

KernelRunStep::KernelRunStep(const KernelInputs& inputs, bool includeSnapshots, LogCallback onLog,
                             ProgressCallback onProgress, const SeedStates& seedStates, const StartDates& startDates,
                             bool cooperative)
    : s_(std::make_unique<State>(inputs, includeSnapshots, std::move(onLog), std::move(onProgress), seedStates,
                                 startDates, cooperative)) {}

// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
KernelRunStep::~KernelRunStep() = default;

// Has to be set before normalize ends, since the callback is looked for only at that point.
void KernelRunStep::onInputsRead(std::function<void()> release) { s_->inputsRead = std::move(release); }

void KernelRunStep::keepStages(bool keep) { s_->keepStages = keep; }

void KernelRunStep::recordMissingFx(bool on) { s_->missingFxDiagnostics = on; }

void KernelRunStep::consumeInputs(KernelInputs& inputs) {
  // Compares addresses, not contents: the run holds its inputs as const, and this pointer to the
  // very same object is what permits moving texts out of it.
  if (&inputs != &s_->inputs) throw std::logic_error("consumeInputs: not the run's inputs");
  s_->ownedInputs = &inputs;
}

// True means there is more to do, false that the result is ready. The phase is updated before each
// return, so the next call resumes exactly there; where nothing is returned, control falls through
// into the next phase within the same call.
bool KernelRunStep::advance() {
  State& s = *s_;
  using P = State::Phase;
  switch (s.phase) {
    case P::start: {
      const KernelInputs& in = s.inputs;
      // Written in both forms, unlike the stage lines. The counts are taken before normalize may
      // move anything out of the inputs. Quote rows and quote columns are added up: 3 rows and 2
      // columns log quotes=5.
      s.log("开始 | base=" + in.policy.baseCurrency + " asOf=" + in.policy.asOf.dayKey() + " accounts=" +
            n(in.accounts.size()) + " assets=" + n(in.assets.size()) + " activities=" + n(in.activities.size()) +
            " quotes=" + n(in.quotes.size() + in.quoteColumns.size()) + " fx=" + n(in.fxRates.size()));
      s.report(KernelStage::normalize, 0, 1);
      s.normalizeStep = std::make_unique<NormalizeStep>(in, s.innerProgress());
      // Wired up before the first advance of the step, and only for inputs the caller has handed
      // over through consumeInputs.
      if (s.ownedInputs) {
        s.normalizeStep->takeQuoteTextsFrom(s.ownedInputs->quotes);
        s.normalizeStep->takeQuoteColumnsFrom(s.ownedInputs->quoteColumns);
        s.normalizeStep->takeActivityTextsFrom(s.ownedInputs->activities);
      }
      s.phase = P::normalize;
      if (s.cooperative) return true;
      [[fallthrough]];
    }
    case P::normalize:
      if (s.normalizeStep->advance()) return true;
      s.facts = s.normalizeStep->takeResult();
      s.normalizeStep.reset();
      // Must stand between its neighbours: it needs the policy from the finished facts, and it
      // reads the inputs, which the callback on the next line may empty.
      s.outsideSplits = canonicalOutsideSplits(s.inputs.outsideSplits, s.facts.policy);
      // The member is emptied before the call, so the callback runs once and whatever it captured
      // is let go right after.
      if (s.inputsRead) std::exchange(s.inputsRead, {})();
      s.report(KernelStage::normalize, 1, 1);
      s.phase = P::compileStart;
      [[fallthrough]];
    case P::compileStart:
      s.report(KernelStage::compile, 0, 1);
      s.stageLog("normalize 完成 | activities=" + n(s.facts.activities.size()) + " quotes=" +
                 n(s.facts.quotes.size()) + " fx=" + n(s.facts.fxRates.size()) + " diagnostics=" +
                 n(s.facts.diagnostics.size()));
      s.compileStep = std::make_unique<CompileStep>(s.facts, s.innerProgress());
      s.phase = P::compile;
      if (s.cooperative) return true;
      [[fallthrough]];
    case P::compile:
      if (s.compileStep->advance()) return true;
      s.ledger = s.compileStep->takeResult();
      s.compileStep.reset();
      s.report(KernelStage::compile, 1, 1);
      s.phase = P::surfacesStart;
      [[fallthrough]];
    case P::surfacesStart:
      s.report(KernelStage::surfaces, 0, 1);
      s.stageLog("compile 完成 | events=" + n(s.ledger.events.size()) + " transferPairs=" +
                 n(s.ledger.transferPairs.size()) + " diagnostics=" + n(s.ledger.diagnostics.size()));
      s.surfacesStep = std::make_unique<SurfacesStep>(s.facts.activities, s.facts.policy.asOf, s.facts.fxRates,
                                                      s.facts.quotes, s.innerProgress(), &s.outsideSplits);
      s.phase = P::surfaces;
      if (s.cooperative) return true;
      [[fallthrough]];
    case P::surfaces:
      if (s.surfacesStep->advance()) return true;
      s.surfaces = s.surfacesStep->takeResult();
      s.surfacesStep.reset();
      s.report(KernelStage::surfaces, 1, 1);
      s.stageLog("surfaces 完成 | recordedSplits=" + n(s.surfaces.recordedSplits.size()) + " adjustedSplits=" +
                 n(s.surfaces.adjustedSplits.size()));
      s.phase = P::projectStart;
      if (s.cooperative) return true;  // the checkpoint before projecting
      [[fallthrough]];
    case P::projectStart:
      // Gets the caller's progress callback directly, not through innerProgress(), so the
      // synchronous form passes it on as well.
      s.projectStep = std::make_unique<ProjectStep>(s.facts, s.ledger, s.onLog, s.onProgress, s.includeSnapshots,
                                                    s.seedStates, s.startDates, s.surfaces, s.cooperative);
      s.projectStep->recordMissingFx(s.missingFxDiagnostics);
      s.phase = P::project;
      [[fallthrough]];
    case P::project:
      if (s.projectStep->advance()) return true;
      s.bundle = s.projectStep->takeResult();
      s.projectStep.reset();
      s.stageLog("project 完成 | accounts=" + n(s.bundle.accountSnapshots.size()) + " disposals=" +
                 n(s.bundle.disposals.size()) + " issues=" + n(s.bundle.issues.size()));
      // Without snapshots there is nothing for the value stage to do; an empty bundle in the base
      // currency takes its place.
      if (!s.includeSnapshots) {
        s.value = ValueBundle::emptyFor(s.facts.policy.baseCurrency);
        s.phase = P::finish;
        // Falling through would enter the value case with no value step. The call recurses one
        // level only, as finish returns false.
        return advance();
      }
      s.valueStep = std::make_unique<ValueStep>(s.facts, s.ledger, s.bundle, s.surfaces, false, s.onProgress);
      s.phase = P::value;
      [[fallthrough]];
    case P::value:
      if (s.valueStep->advance()) return true;
      s.value = s.valueStep->takeResult();
      s.valueStep.reset();
      s.phase = P::finish;
      [[fallthrough]];
    case P::finish: {
      // Refers into s.value, so the log line has to be written before the series is moved into the
      // parts. `last` is null for an empty series, which logs "-".
      const ValuationSeries& portfolio = s.value.portfolio;
      const DailyValuation* last = portfolio.last();
      s.stageLog("value 完成 | scopeDays=" + n(portfolio.valuations.size()) + " lastTotalBase=" +
                 (last ? formatDecimalForLog(last->totalValueBase) : std::string("-")) + " lastStatus=" +
                 (last ? std::string(enumName(last->valueStatus)) : std::string("-")));
      KernelResult::Parts parts;
      // One list in stage order: normalize, compile, project. The first two are copied because
      // facts and ledger may go into the result with their own lists intact; the bundle is taken
      // apart anyway, so its entries are moved. Value diagnostics stay in a field of their own.
      parts.diagnostics.reserve(s.facts.diagnostics.size() + s.ledger.diagnostics.size() +
                                s.bundle.diagnostics.size());
      parts.diagnostics.insert(parts.diagnostics.end(), s.facts.diagnostics.begin(), s.facts.diagnostics.end());
      parts.diagnostics.insert(parts.diagnostics.end(), s.ledger.diagnostics.begin(), s.ledger.diagnostics.end());
      parts.diagnostics.insert(parts.diagnostics.end(), std::make_move_iterator(s.bundle.diagnostics.begin()),
                               std::make_move_iterator(s.bundle.diagnostics.end()));
      parts.valueDiagnostics = s.value.diagnostics;
      parts.accountSeries = std::move(s.value.accounts);
      parts.portfolioSeries = std::move(s.value.portfolio);
      parts.portfolioAggregatesAccounts = s.includeSnapshots;  // the value stage's own "@scope"
      parts.accountStates = std::move(s.bundle.accountStates);
      parts.disposals = std::move(s.bundle.disposals);
      parts.issues = std::move(s.bundle.issues);
      parts.keyframes = std::move(s.bundle.keyframes);
      parts.accountSnapshots = std::move(s.bundle.accountSnapshots);
      // Comes after the diagnostics were copied out of the facts; nothing may read s.facts from
      // here on.
      parts.facts = std::move(s.facts);
      if (s.keepStages) {
        parts.ledger = std::move(s.ledger);
        parts.surfaces = std::move(s.surfaces);
      } else {
        // Let go before the caller goes on (a large ledger's events and
        // quote columns would otherwise stay through its write).
        s.ledger = CompiledLedger{};
        s.surfaces = ResolvedSurfaces{};
      }
      s.result = std::make_shared<const KernelResult>(std::move(parts));
      s.phase = P::done;
      return false;
    }
    case P::done:
      return false;
  }
  return false;
}

// Hands the result over once: a second call, or one before advance() has returned false, gives a
// null pointer.
SharedKernelResult KernelRunStep::takeResult() { return std::move(s_->result); }

SharedKernelResult PortfolioKernel::compute(const KernelInputs& inputs, bool includeSnapshots, const LogCallback& onLog,
                                            const ProgressCallback& onProgress, const SeedStates& seedStates,
                                            const StartDates& startDates, const std::function<bool()>& shouldStop) {
  KernelRunStep step(inputs, includeSnapshots, onLog, onProgress, seedStates, startDates, false);
  // Steps return between batches of work in this form too, which is what gives the stop check its
  // turns. It is not asked after the last piece, so a finished run is never thrown away.
  while (step.advance()) {
    if (shouldStop && shouldStop()) throw KernelRunStopped();
  }
  return step.takeResult();
}

SharedKernelResult PortfolioKernel::compute(KernelInputs&& inputs, bool includeSnapshots, const LogCallback& onLog,
                                            const ProgressCallback& onProgress, const SeedStates& seedStates,
                                            const StartDates& startDates, const std::function<bool()>& shouldStop,
                                            bool keepStages, bool missingFxDiagnostics) {
  KernelRunStep step(inputs, includeSnapshots, onLog, onProgress, seedStates, startDates, false);
  // `inputs` has a name and is thus an lvalue, so the step refers to the caller's object and the
  // address check passes.
  step.consumeInputs(inputs);
  step.keepStages(keepStages);
  step.recordMissingFx(missingFxDiagnostics);
  // Capturing by reference is fine because the step does not outlive this call. If a later stage
  // throws or the run is stopped, the caller's inputs may already be empty and cannot be used for
  // another try.
  step.onInputsRead([&inputs] { inputs = KernelInputs{}; });
  while (step.advance()) {
    if (shouldStop && shouldStop()) throw KernelRunStopped();
  }
  return step.takeResult();
}

QCoro::Task<SharedKernelResult> PortfolioKernel::computeAsync(std::shared_ptr<const KernelInputs> inputs,
                                                              bool includeSnapshots, LogCallback onLog,
                                                              ProgressCallback onProgress, SeedStates seedStates,
                                                              StartDates startDates,
                                                              YieldingKernelScheduler* scheduler,
                                                              bool missingFxDiagnostics) {
  // The step keeps references to *inputs, seedStates and startDates; as parameters they live in
  // the coroutine frame and last through every suspension. `inputs` must not be null.
  KernelRunStep step(*inputs, includeSnapshots, std::move(onLog), std::move(onProgress), seedStates, startDates,
                     true);
  step.recordMissingFx(missingFxDiagnostics);
  YieldingKernelScheduler own;
  // The fallback scheduler also lives in the frame; one passed in must outlast the task.
  YieldingKernelScheduler& sched = scheduler ? *scheduler : own;
  co_await runCooperatively(step, sched);
  co_return step.takeResult();
}

}  // namespace cindral::kernel
