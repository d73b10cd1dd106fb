/*
 * Runs a step to its end, giving the event loop a turn through a zero-length timer after each
 * unfinished advance.
 */
#include "features/portfolio/domain/kernel/progress.h"

#include <chrono>

#include <qcoro/qcorotimer.h>

namespace cindral::kernel {

QCoro::Task<> YieldingKernelScheduler::checkpoint() {
  ++checkpoints_;
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

QCoro::Task<> runCooperatively(KernelStep& step, YieldingKernelScheduler& scheduler) {
  while (step.advance()) co_await scheduler.checkpoint();
}

}  // namespace cindral::kernel
