#pragma once
// Executors of kernel requests. The worker executor runs each request on a
// thread of its own, one run at a time, and relays the worker's messages to
// the thread that owns the executor (the UI thread) through its event loop.
// The inline executor runs the cooperative kernel on the calling thread; it
// is for tests only.
//
// Worker messages are maps with a "type": "progress" ("stage" position,
// "done", "total"), "log" ("message"), "result" ("value": the shared kernel
// result, or the shared canonical facts of a facts request) and "error"
// ("error": the exception's text). An error that escapes the worker's entry
// arrives as a two-element list (text, trace); the worker's end as
// "type" "exit".

#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/kernel/progress.h"
#include "platform/compute/kernel_request.h"

namespace cindral::compute {

using SharedFacts = std::shared_ptr<const kernel::CanonicalFacts>;

// A run refused or ended without a result; the text is the system's own.
class KernelStateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The send side of a worker's message port, used on the worker thread.
class WorkerPort {
 public:
  virtual ~WorkerPort() = default;
  virtual void send(QVariant message) = 0;
  // Set when the executor gave the run up; the worker should end soon.
  virtual bool stopRequested() const = 0;
};

// What a worker runs; the default entries run the kernel or the normalize
// stage. Tests pass their own to script the messages.
// The worker owns the request and may consume it.
using WorkerEntry = std::function<void(KernelRequest& request, WorkerPort& port)>;
void kernelWorkerMain(KernelRequest& request, WorkerPort& port);
void factsWorkerMain(const KernelRequest& request, WorkerPort& port);

class KernelExecutor {
 public:
  virtual ~KernelExecutor() = default;
  // Callbacks run on the executor's thread as messages arrive.
  virtual QCoro::Task<kernel::SharedKernelResult> run(KernelRequest request, kernel::ProgressCallback onProgress,
                                                      kernel::LogCallback onLog = {}) = 0;
  // The request normalized, without compiling or projecting.
  virtual QCoro::Task<SharedFacts> buildFacts(KernelRequest request) = 0;
  // Completes when the executor has let its worker go.
  virtual QCoro::Task<> dispose() = 0;
  virtual std::string typeName() const = 0;
};

class WorkerKernelExecutor final : public KernelExecutor {
 public:
  explicit WorkerKernelExecutor(WorkerEntry kernelEntry = kernelWorkerMain, WorkerEntry factsEntry = factsWorkerMain);
  ~WorkerKernelExecutor() override;

  QCoro::Task<kernel::SharedKernelResult> run(KernelRequest request, kernel::ProgressCallback onProgress,
                                              kernel::LogCallback onLog = {}) override;
  QCoro::Task<SharedFacts> buildFacts(KernelRequest request) override;
  QCoro::Task<> dispose() override;
  std::string typeName() const override { return "WorkerKernelExecutor"; }

  bool isBusy() const noexcept { return busy_; }

  // Worker threads still running in this process (given-up runs end at
  // their next checkpoint).
  static int liveWorkers();
  // Waits up to `timeoutMs` for every worker thread to end.
  static bool waitForWorkers(int timeoutMs);

  class Run;

 private:
  WorkerEntry kernelEntry_;
  WorkerEntry factsEntry_;
  std::shared_ptr<Run> current_;
  bool busy_ = false;
};

class InlineKernelExecutor final : public KernelExecutor {
 public:
  QCoro::Task<kernel::SharedKernelResult> run(KernelRequest request, kernel::ProgressCallback onProgress,
                                              kernel::LogCallback onLog = {}) override;
  QCoro::Task<SharedFacts> buildFacts(KernelRequest request) override;
  QCoro::Task<> dispose() override;
  std::string typeName() const override { return "InlineKernelExecutor"; }
};

// A worker executor, or the inline one after useInlineKernelExecutorForTests.
// No environment variable selects the inline executor: the shipped program
// always computes on workers.
std::unique_ptr<KernelExecutor> createKernelExecutor();
// Test code only.
void useInlineKernelExecutorForTests(bool inlineExecutor);

}  // namespace cindral::compute

Q_DECLARE_METATYPE(cindral::kernel::SharedKernelResult)
Q_DECLARE_METATYPE(cindral::compute::SharedFacts)
