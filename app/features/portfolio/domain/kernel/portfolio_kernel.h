#pragma once
// The single entry to the kernel: normalize, compile, surfaces, project and
// value in that order, with stage progress and Chinese log lines, packed
// into one immutable KernelResult. Stateless.
//
// compute is the synchronous form a background worker runs; computeAsync is
// the cooperative form that gives way to the calling thread's event loop
// between steps (inline runs on the UI thread). Both give equal results.

#include <functional>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/kernel/normalize.h"
#include "features/portfolio/domain/kernel/progress.h"
#include "features/portfolio/domain/kernel/projection.h"

namespace cindral::kernel {

// Thrown by compute when its stop check asks the run to end.
class KernelRunStopped : public std::runtime_error {
 public:
  KernelRunStopped() : std::runtime_error("kernel run stopped") {}
};

class PortfolioKernel {
 public:
  // `shouldStop` is asked between steps (every few hundred events, days or
  // quotes); when it answers true the run ends with KernelRunStopped. Any
  // failure of a stage propagates.
  static SharedKernelResult compute(const KernelInputs& inputs, bool includeSnapshots, const LogCallback& onLog,
                                    const ProgressCallback& onProgress, const SeedStates& seedStates,
                                    const StartDates& startDates, const std::function<bool()>& shouldStop = {});
  // The same run on inputs it may consume: they are emptied once the facts
  // are built, so a large ledger's rows are not held through the later stages.
  // Without `keepStages` the result is made without its compiled ledger and
  // surfaces (they are let go at the end of the run; a reader that asks for
  // them has them compiled again from the facts).
  static SharedKernelResult compute(KernelInputs&& inputs, bool includeSnapshots, const LogCallback& onLog,
                                    const ProgressCallback& onProgress, const SeedStates& seedStates,
                                    const StartDates& startDates, const std::function<bool()>& shouldStop = {},
                                    bool keepStages = true, bool missingFxDiagnostics = true);

  // Logs only the start line (when onLog is given). Parameters are taken by
  // value so the task owns them.
  static QCoro::Task<SharedKernelResult> computeAsync(std::shared_ptr<const KernelInputs> inputs,
                                                      bool includeSnapshots, LogCallback onLog,
                                                      ProgressCallback onProgress, SeedStates seedStates,
                                                      StartDates startDates, YieldingKernelScheduler* scheduler,
                                                      bool missingFxDiagnostics = true);
};

// The whole run as resumable work (see progress.h). The cooperative form
// reports the stages' inner progress and gives way where computeAsync does;
// the synchronous form writes every stage's log line.
class KernelRunStep final : public KernelStep {
 public:
  KernelRunStep(const KernelInputs& inputs, bool includeSnapshots, LogCallback onLog, ProgressCallback onProgress,
                const SeedStates& seedStates, const StartDates& startDates, bool cooperative);
  ~KernelRunStep() override;
  bool advance() override;
  SharedKernelResult takeResult();
  // Called once the facts are built; the inputs are not read after it.
  void onInputsRead(std::function<void()> release);
  // The inputs given to the constructor may be emptied by the run (texts
  // move out of them instead of being copied); `inputs` must be those.
  void consumeInputs(KernelInputs& inputs);
  // Whether the result keeps the compiled ledger and the surfaces (it does
  // unless told otherwise).
  void keepStages(bool keep);
  // Whether the projection records missing FX rates as diagnostics (it does
  // unless told otherwise).
  void recordMissingFx(bool on);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace cindral::kernel
