#include "features/portfolio/data/refresh/refresh.h"

namespace cindral::portfolio::projection_refresh {

QCoro::Task<DriverOutcome> Refresh::executeFull(const Full& work) {
  plan = work.plan;
  stepClock = Clock::now();
  co_await needFullRequest();
  logRun(false);
  const auto executeStart = Clock::now();
  // The request is not needed afterwards. A result only persisted
  // (and not augmented) is made without the compiled ledger and
  // surfaces, which would otherwise stay through the write.
  fullRequest->keepStages = options.prepareForReaders || !holdings->isEmpty();
  run = co_await coordinator.run(std::move(*fullRequest));
  fullRequest.reset();
  const auto execute = since(executeStart);
  ensureAlive();
  step("run");
  const auto mergeStart = Clock::now();
  auto job13 = [run = run, augment = augmenter(), behind = static_cast<bool>(options.writeBehind)]() {
    SharedKernelResult out = augment(run);
    // Shown while the database's worker writes it: every part the write
    // reads is made here, so that the two threads only read it.
    if (behind && out) {
      (void)out->facts();
      (void)out->accountStates();
      (void)out->disposals();
      (void)out->issues();
      (void)out->accountSnapshots();
      (void)out->accountSeries();
      (void)out->portfolioSeries();
    }
    return out;
  };
  result = co_await offUiThread(std::move(job13));
  // Back from the worker (an augmented result reads the run's lazy
  // fields through its own).
  if (run) run->bindToCurrentThread();
  if (result) result->bindToCurrentThread();
  const auto merge = since(mergeStart);
  ensureAlive();
  co_return co_await persistRun(false, execute, merge);
}

}  // namespace cindral::portfolio::projection_refresh
