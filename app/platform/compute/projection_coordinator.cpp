/*
 * Runs kernel requests one after another and reports how far they are. run either starts a request
 * at once or parks it in the single pending slot; start drives the executor, turns its callbacks
 * into progress and stores the result, then hands over to startPending, which launches whatever
 * was parked. Listeners hear of each step through emitProgress until dispose ends the stream.
 * Executor callbacks hold a shared flag, which the destructor clears, and look at it before
 * touching any member.
 */
#include "platform/compute/projection_coordinator.h"

#include <algorithm>
#include <exception>

namespace cindral::projection {

using compute::KernelRequest;
using kernel::KernelProgress;
using kernel::KernelStage;
using kernel::SharedKernelResult;

namespace {

constexpr double kWeights[] = {0.05, 0.1, 0.05, 0.35, 0.35, 0.1};  // by stage position

}  // namespace

std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

ProjectionProgress ProjectionProgress::copyWith(std::string newMessage) const {
  ProjectionProgress p = *this;
  p.phase = ProjectionPhase::running;
  p.message = std::move(newMessage);
  return p;
}

QCoro::Task<> InMemoryProjectionStore::write(ProjectionSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  co_return;
}

void ProgressSubscription::cancel() {
  // The flag silences a delivery already going round, since emitProgress loops over a copy that
  // still holds this listener.
  if (listener_) listener_->active = false;
  listener_.reset();
}

ProjectionCoordinator::ProjectionCoordinator(std::unique_ptr<compute::KernelExecutor> executor, Log log,
                                             std::unique_ptr<InMemoryProjectionStore> store)
    : executor_(std::move(executor)), log_(std::move(log)), store_(std::move(store)) {}

ProjectionCoordinator::~ProjectionCoordinator() { *alive_ = false; }

// A report from position 3 with 50 of 200 done gives 0.05 + 0.1 + 0.05 + 0.35 * 0.25 = 0.2875; a
// total of 0 counts as nothing done in that stage.
double ProjectionCoordinator::overall(const KernelProgress& p) {
  const auto stage = static_cast<std::size_t>(p.stage);
  double sum = 0;
  for (std::size_t i = 0; i < stage && i < std::size(kWeights); ++i) sum += kWeights[i];
  double fraction = 0;
  if (p.total > 0) {
    fraction = std::clamp(static_cast<double>(p.done) / static_cast<double>(p.total), 0.0, 1.0);
  }
  if (stage < std::size(kWeights)) sum += kWeights[stage] * fraction;
  return std::clamp(sum, 0.0, 1.0);
}

const char* ProjectionCoordinator::stageMessage(KernelStage stage) {
  switch (stage) {
    case KernelStage::normalize: return "整理账本";
    case KernelStage::compile: return "解释活动";
    case KernelStage::surfaces: return "整理行情";
    case KernelStage::project: return "折叠持仓";
    case KernelStage::value: return "计算估值";
    case KernelStage::measure: return "计算绩效";
  }
  return "";
}

void ProjectionCoordinator::emitProgress(ProjectionProgress progress) {
  progress_ = std::move(progress);
  if (closed_) return;
  // A listener may subscribe or cancel while being told.
  const auto listeners = listeners_;
  for (const auto& l : listeners) {
    if (l->active && l->onProgress) l->onProgress(progress_);
  }
  std::erase_if(listeners_, [](const auto& l) { return !l->active; });
}

ProgressSubscription ProjectionCoordinator::watch(std::function<void(const ProjectionProgress&)> onProgress,
                                                  std::function<void()> onDone) {
  auto listener = std::make_shared<ProgressSubscription::Listener>();
  listener->onProgress = std::move(onProgress);
  listener->onDone = std::move(onDone);
  // After dispose there is nothing to wait for: onDone is called before watch returns, and
  // onProgress is not called at all.
  if (closed_) {
    if (listener->onDone) listener->onDone();
    listener->active = false;
    return ProgressSubscription(listener);
  }
  listeners_.push_back(listener);
  if (listener->onProgress) listener->onProgress(progress_);
  return ProgressSubscription(listener);
}

QCoro::Task<SharedKernelResult> ProjectionCoordinator::run(KernelRequest request) {
  if (!running_ && !suspended_) {
    SharedKernelResult result = co_await start(std::move(request));
    co_return result;
  }
  pendingRequest_ = std::move(request);  // an earlier pending request never runs
  // Requests queued in the same wait share one completer, so if A and then B are queued, B runs
  // and both callers get its answer.
  if (!pendingCompleter_) pendingCompleter_ = std::make_shared<compute::Completer<SharedKernelResult>>();
  const auto completer = pendingCompleter_;
  emitProgress(progress_.copyWith(suspended_ ? "投影暂停中，等待批量操作完成" : "已有任务运行，已排队下一次计算"));
  SharedKernelResult result = co_await completer->future();
  co_return result;
}

QCoro::Task<SharedKernelResult> ProjectionCoordinator::start(KernelRequest request) {
  running_ = true;
  const int g = ++generation_;
  emitProgress(ProjectionProgress{ProjectionPhase::loadingFacts, g, std::nullopt, 0, 0, "准备投影", std::nullopt, 0.0});
  const std::shared_ptr<bool> alive = alive_;
  std::exception_ptr error;
  SharedKernelResult result;
  // Callbacks are named: GCC 12 destroys lambda temporaries of a co_await
  // expression twice.
  kernel::ProgressCallback onProgress = [this, g, alive](const KernelProgress& p) {
    if (!*alive) return;
    emitProgress(ProjectionProgress{ProjectionPhase::running, g, p.stage, p.done, p.total,
                                    std::string(stageMessage(p.stage)), std::nullopt, overall(p)});
  };
  kernel::LogCallback onLog = [this, alive](const std::string& line) {
    if (*alive && log_) log_(line);
  };
  try {
    result = co_await executor_->run(std::move(request), std::move(onProgress), std::move(onLog));
  } catch (...) {
    error = std::current_exception();
  }
  // The coordinator may have been destroyed during the wait. In that case only locals may be
  // touched, yet the caller still gets the result or the error.
  if (!*alive) {
    if (error) std::rethrow_exception(error);
    co_return result;
  }
  if (!error) {
    emitProgress(
        ProjectionProgress{ProjectionPhase::persisting, g, std::nullopt, 0, 0, "写入投影", std::nullopt, 0.98});
    ProjectionSnapshot snapshot{result};
    co_await store_->write(std::move(snapshot));
    emitProgress(
        ProjectionProgress{ProjectionPhase::completed, g, std::nullopt, 0, 0, "投影完成", std::nullopt, 1.0});
    // running_ must be false first, or startPending returns at once and the parked request stays
    // parked.
    running_ = false;
    startPending();
    co_return result;
  }
  // The loadingFacts step cleared the stage, so a failure before the first report has none. A
  // queued message in between does no harm, because copyWith keeps stage and overall.
  const std::optional<KernelStage> stage = progress_.stage;
  const double last = progress_.overall;
  emitProgress(ProjectionProgress{ProjectionPhase::failed, g, stage, 0, 0, "投影失败",
                                  ProjectionFailure{stage, errorText(error)}, last});
  running_ = false;
  startPending();
  std::rethrow_exception(error);
}

void ProjectionCoordinator::startPending() {
  if (running_ || suspended_ || !pendingRequest_) return;
  KernelRequest request = std::move(*pendingRequest_);
  pendingRequest_.reset();
  // Both slots are emptied before the launch, so a request arriving during that run opens a new
  // slot with its own completer.
  auto completer = std::move(pendingCompleter_);
  pendingCompleter_.reset();
  runPending(std::move(request), std::move(completer));  // runs on by itself
}

// Passes the outcome, good or bad, on to those waiting in run. It uses no member after the wait,
// only the completer held in its own frame.
QCoro::Task<> ProjectionCoordinator::runPending(KernelRequest request,
                                                std::shared_ptr<compute::Completer<SharedKernelResult>> completer) {
  std::exception_ptr error;
  SharedKernelResult result;
  try {
    result = co_await start(std::move(request));
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    completer->fail(error);
  } else {
    completer->complete(std::move(result));
  }
}

void ProjectionCoordinator::suspend() {
  if (suspended_) return;
  suspended_ = true;
  if (log_) log_("[投影] 已暂停，等待当前操作完成");
}

void ProjectionCoordinator::resume() {
  if (!suspended_) return;
  suspended_ = false;
  if (log_) log_("[投影] 已恢复");
  // Does nothing while a run is still going; the end of that run starts the parked request.
  startPending();
}

// Replaces the stored result without a run: generation and progress stay as they are.
QCoro::Task<> ProjectionCoordinator::remember(SharedKernelResult result) {
  ProjectionSnapshot snapshot{std::move(result)};
  co_await store_->write(std::move(snapshot));
}

SharedKernelResult ProjectionCoordinator::lastResult() const {
  return store_->snapshot() ? store_->snapshot()->result : nullptr;
}

QCoro::Task<compute::SharedFacts> ProjectionCoordinator::buildFacts(KernelRequest request) {
  compute::SharedFacts facts = co_await executor_->buildFacts(std::move(request));
  co_return facts;
}

QCoro::Task<> ProjectionCoordinator::dispose() {
  co_await executor_->dispose();
  if (closed_) co_return;
  closed_ = true;
  // Taken out first with closed_ already set, so an onDone that calls watch gets its answer at
  // once and cannot alter the list being walked.
  const auto listeners = std::move(listeners_);
  listeners_.clear();
  for (const auto& l : listeners) {
    if (l->active && l->onDone) l->onDone();
    l->active = false;
  }
}

}  // namespace cindral::projection
