#pragma once
// The single-flight runner of kernel requests: at most one run is in
// flight; a request that arrives meanwhile (or while suspended) waits as the
// one pending request, and a newer request replaces it. Everyone whose
// request was queued gets the answer of the request that finally runs. The
// coordinator publishes its progress (phase, stage, counts, a Chinese
// message and an overall fraction weighted by stage) and keeps the latest
// result in memory. Everything runs on the owning thread's event loop; the
// flags and the one pending slot replace locks.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/kernel/progress.h"
#include "core/providers/completer.h"
#include "platform/compute/kernel_executor.h"
#include "platform/compute/kernel_request.h"

namespace cindral::projection {

// Readers compare phases by value, never by position.
enum class ProjectionPhase : std::uint8_t { idle, loadingFacts, running, persisting, completed, failed };

struct ProjectionFailure {
  std::optional<kernel::KernelStage> stage;  // of the last progress before the failure
  std::string message;

  friend bool operator==(const ProjectionFailure&, const ProjectionFailure&) = default;
};

// The message a failed computation records and logs: the error's own text,
// "unknown error" for anything that is not a std::exception.
std::string errorText(const std::exception_ptr& error);

struct ProjectionProgress {
  ProjectionPhase phase = ProjectionPhase::idle;
  int generation = 0;
  std::optional<kernel::KernelStage> stage;
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::optional<std::string> message;
  std::optional<ProjectionFailure> failure;
  double overall = 0.0;

  static ProjectionProgress idle() { return {}; }
  // Phase running with the given message; everything else kept.
  ProjectionProgress copyWith(std::string newMessage) const;

  friend bool operator==(const ProjectionProgress&, const ProjectionProgress&) = default;
};

struct ProjectionSnapshot {
  kernel::SharedKernelResult result;
};

class InMemoryProjectionStore {
 public:
  const std::optional<ProjectionSnapshot>& snapshot() const noexcept { return snapshot_; }
  QCoro::Task<> write(ProjectionSnapshot snapshot);

 private:
  std::optional<ProjectionSnapshot> snapshot_;
};

// Listeners of the progress stream; dropping the subscription stops it.
class ProgressSubscription {
 public:
  ProgressSubscription() = default;
  ProgressSubscription(ProgressSubscription&&) noexcept = default;
  ProgressSubscription& operator=(ProgressSubscription&&) noexcept = default;
  ~ProgressSubscription() { cancel(); }
  void cancel();

 private:
  friend class ProjectionCoordinator;
  struct Listener {
    std::function<void(const ProjectionProgress&)> onProgress;
    std::function<void()> onDone;
    bool active = true;
  };
  explicit ProgressSubscription(std::shared_ptr<Listener> l) : listener_(std::move(l)) {}
  std::shared_ptr<Listener> listener_;
};

class ProjectionCoordinator {
 public:
  using Log = std::function<void(const std::string&)>;

  ProjectionCoordinator(std::unique_ptr<compute::KernelExecutor> executor, Log log,
                        std::unique_ptr<InMemoryProjectionStore> store = std::make_unique<InMemoryProjectionStore>());
  ~ProjectionCoordinator();
  ProjectionCoordinator(const ProjectionCoordinator&) = delete;
  ProjectionCoordinator& operator=(const ProjectionCoordinator&) = delete;

  QCoro::Task<kernel::SharedKernelResult> run(compute::KernelRequest request);
  void suspend();
  void resume();

  // The current progress at once, then every later one until dispose.
  ProgressSubscription watch(std::function<void(const ProjectionProgress&)> onProgress,
                             std::function<void()> onDone = {});
  QCoro::Task<> remember(kernel::SharedKernelResult result);
  kernel::SharedKernelResult lastResult() const;
  // Straight to the executor, beside any run.
  QCoro::Task<compute::SharedFacts> buildFacts(compute::KernelRequest request);
  QCoro::Task<> dispose();

  const ProjectionProgress& progress() const noexcept { return progress_; }
  int generation() const noexcept { return generation_; }
  bool isRunning() const noexcept { return running_; }
  bool isSuspended() const noexcept { return suspended_; }
  bool hasPendingRequest() const noexcept { return pendingRequest_.has_value(); }
  const compute::KernelExecutor& executor() const noexcept { return *executor_; }

  // The overall fraction of a stage report: the weights of the stages
  // before it plus its own weight times done / total, clamped to 0..1.
  static double overall(const kernel::KernelProgress& progress);
  static const char* stageMessage(kernel::KernelStage stage);

 private:
  QCoro::Task<kernel::SharedKernelResult> start(compute::KernelRequest request);
  void startPending();
  QCoro::Task<> runPending(compute::KernelRequest request,
                           std::shared_ptr<compute::Completer<kernel::SharedKernelResult>> completer);
  void emitProgress(ProjectionProgress progress);

  std::unique_ptr<compute::KernelExecutor> executor_;
  Log log_;
  std::unique_ptr<InMemoryProjectionStore> store_;
  ProjectionProgress progress_;
  std::vector<std::shared_ptr<ProgressSubscription::Listener>> listeners_;
  bool closed_ = false;
  int generation_ = 0;
  bool running_ = false;
  bool suspended_ = false;
  std::optional<compute::KernelRequest> pendingRequest_;
  std::shared_ptr<compute::Completer<kernel::SharedKernelResult>> pendingCompleter_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::projection
