#pragma once
// Stage progress and the cooperative scheduler. Every stage is written once
// as a KernelStep whose advance() runs up to its next checkpoint; the
// synchronous form runs the step to its end, the cooperative form awaits a
// scheduler checkpoint between advances, so both give the same result.

#include <cstdint>
#include <functional>

#include <qcoro/qcorotask.h>

#include "features/portfolio/domain/kernel/kernel_enums.h"

namespace cindral::kernel {

struct KernelProgress {
  KernelStage stage = KernelStage::normalize;
  std::int64_t done = 0;
  std::int64_t total = 0;

  friend bool operator==(const KernelProgress&, const KernelProgress&) = default;
};

using ProgressCallback = std::function<void(const KernelProgress&)>;

// Counts its checkpoints; each checkpoint waits for a zero-delay timer so
// that every pending event of the thread's loop runs before work goes on.
class YieldingKernelScheduler {
 public:
  QCoro::Task<> checkpoint();
  int checkpoints() const noexcept { return checkpoints_; }

 private:
  int checkpoints_ = 0;
};

class KernelStep {
 public:
  virtual ~KernelStep() = default;
  // Runs to the next checkpoint; false once the work is done.
  virtual bool advance() = 0;
};

inline void runToEnd(KernelStep& step) {
  while (step.advance()) {
  }
}

QCoro::Task<> runCooperatively(KernelStep& step, YieldingKernelScheduler& scheduler);

}  // namespace cindral::kernel
