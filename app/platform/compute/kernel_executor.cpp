/*
 * Runs kernel and facts requests on pooled threads and turns the workers' messages into coroutine
 * results. WorkerKernelExecutor makes a Run, which opens a Channel and queues the entry; messages
 * go through the Channel as queued calls to Run::handle on the thread that made the Run, where the
 * first usable result, error or exit completes the task. Completing or dropping a Run closes its
 * Channel, which asks the worker to stop and cuts off later messages. A process-wide count tracks
 * the workers. The inline executor awaits the cooperative kernel without a worker thread.
 */
#include "platform/compute/kernel_executor.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <qcoro/qcorotimer.h>

#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "core/providers/completer.h"

namespace cindral::compute {

using kernel::KernelProgress;
using kernel::KernelStage;
using kernel::LogCallback;
using kernel::ProgressCallback;
using kernel::SharedKernelResult;

namespace {

const char* const kBusy = "KernelExecutor 同时只能运行一个任务";

// The runs' threads, kept for a while between runs: starting a thread for
// each costs a few milliseconds on a loaded machine, as much as a refold
// after one edit computes (bench_portfolio_data BM_OneEditOnTheScaledLedger).
// No other work runs on them, so each keeps its heap to the runs. Never
// destroyed: a run still going at exit is left to end with the process,
// as a thread of its own was.
QThreadPool& runThreads() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    // A run that was given up holds its thread until it ends, so with 8 still going a ninth waits
    // in the pool's queue.
    p->setMaxThreadCount(8);
    p->setExpiryTimeout(60'000);
    return p;
  }();
  return *pool;
}

std::atomic<bool> gInline{false};

// Guards gLive, which worker threads change and any thread may read; gLiveChanged is signalled
// after each decrease.
std::mutex gLiveMutex;
std::condition_variable gLiveChanged;
int gLive = 0;

void workerStarted() {
  std::lock_guard lock(gLiveMutex);
  ++gLive;
}
void workerEnded() {
  {
    std::lock_guard lock(gLiveMutex);
    --gLive;
  }
  // Notified after the lock is released, so a woken waiter can take the mutex at once.
  gLiveChanged.notify_all();
}

QVariantMap message(const char* type) { return QVariantMap{{QStringLiteral("type"), QString::fromLatin1(type)}}; }

QString qtext(const std::string& s) { return QString::fromStdString(s); }

// Carries one worker's messages to the executor's thread. The executor
// closes it when the run completes; later messages are dropped.
class Channel final : public WorkerPort {
 public:
  using Handler = std::function<void(const QVariant&)>;

  Channel(QObject* receiver, Handler handler) : receiver_(receiver), handler_(std::move(handler)) {}

  void send(QVariant m) override {
    // Held across the post as well as the test: close() has to wait for it, so the receiver cannot
    // be destroyed between being found set and being used.
    std::lock_guard lock(mutex_);
    if (!receiver_) return;
    // The handler is copied into the queued call, which therefore does not need the channel to be
    // alive when it runs.
    QMetaObject::invokeMethod(
        receiver_, [h = handler_, m = std::move(m)] { h(m); }, Qt::QueuedConnection);
  }
  // Relaxed order is enough, since the flag only asks for an end and no other data is read on the
  // strength of it.
  bool stopRequested() const override { return stop_.load(std::memory_order_relaxed); }

  void close() {
    // Set before the mutex is taken, so the worker can see the stop even while a send holds the
    // lock. Closing twice does no harm.
    stop_.store(true, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
  }

 private:
  mutable std::mutex mutex_;
  QObject* receiver_;
  Handler handler_;
  std::atomic<bool> stop_{false};
};

}  // namespace

// ------------------------------------------------------------------ entries

void kernelWorkerMain(KernelRequest& r, WorkerPort& port) {
  // Ends in one of three ways: a result message, an error message, or silence when the kernel
  // stopped on request. The inputs are moved out of the request, so it cannot be run a second
  // time.
  try {
    const LogCallback onLog = [&port](const std::string& line) {
      QVariantMap m = message("log");
      m.insert(QStringLiteral("message"), qtext(line));
      port.send(std::move(m));
    };
    const ProgressCallback onProgress = [&port](const KernelProgress& p) {
      QVariantMap m = message("progress");
      // Sent as a plain int because the message is a variant map; handle() checks the range before
      // casting it back.
      m.insert(QStringLiteral("stage"), static_cast<int>(p.stage));
      m.insert(QStringLiteral("done"), static_cast<qlonglong>(p.done));
      m.insert(QStringLiteral("total"), static_cast<qlonglong>(p.total));
      port.send(std::move(m));
    };
    SharedKernelResult result = kernel::PortfolioKernel::compute(std::move(r.inputs), r.includeSnapshots, onLog, onProgress,
                                                                 r.seedStates, r.startDates,
                                                                 [&port] { return port.stopRequested(); },
                                                                 r.keepStages, r.missingFxDiagnostics);
#if defined(__GLIBC__)
    // The stages let go were held in this thread's own heap, which no other
    // thread allocates from: its free pages go back before the caller's
    // write builds its texts.
    if (!r.keepStages) malloc_trim(0);
#endif
    QVariantMap m = message("result");
    m.insert(QStringLiteral("value"), QVariant::fromValue(std::move(result)));
    port.send(std::move(m));
  } catch (const kernel::KernelRunStopped&) {
    // Given up by the executor: nobody waits for an answer.
  } catch (const std::exception& e) {
    QVariantMap m = message("error");
    m.insert(QStringLiteral("error"), QString::fromUtf8(e.what()));
    port.send(std::move(m));
  }
}

// Only reads the request, and does not poll stopRequested, so normalizing goes on to its end once
// begun even if nobody waits any more.
void factsWorkerMain(const KernelRequest& r, WorkerPort& port) {
  try {
    auto facts = std::make_shared<const kernel::CanonicalFacts>(kernel::normalizeKernelFacts(r.inputs));
    QVariantMap m = message("result");
    m.insert(QStringLiteral("value"), QVariant::fromValue(SharedFacts(std::move(facts))));
    port.send(std::move(m));
  } catch (const std::exception& e) {
    QVariantMap m = message("error");
    m.insert(QStringLiteral("error"), QString::fromUtf8(e.what()));
    port.send(std::move(m));
  }
}

// --------------------------------------------------------------------- run

class WorkerKernelExecutor::Run : public std::enable_shared_from_this<Run> {
 public:
  enum class Kind : std::uint8_t { kernel, facts };

  Run(Kind kind, ProgressCallback onProgress, LogCallback onLog)
      : kind_(kind), onProgress_(std::move(onProgress)), onLog_(std::move(onLog)) {}
  // Closing comes before the members are destroyed, so a worker still running finds no receiver
  // instead of a dead one.
  ~Run() { close(); }

  // Starts the worker thread on `entry`.
  void start(WorkerEntry entry, std::shared_ptr<KernelRequest> request) {
    // Weak, because the run owns the channel and the channel holds this handler: a shared pointer
    // would keep both alive forever. It also means the Run must already be owned by a shared_ptr
    // when start() is called.
    std::weak_ptr<Run> self = weak_from_this();
    channel_ = std::make_shared<Channel>(&receiver_, [self](const QVariant& m) {
      // The locked pointer keeps the run alive through handle(), even if completing it makes the
      // waiting coroutine drop its own reference.
      if (std::shared_ptr<Run> run = self.lock()) run->handle(m);
    });
    std::shared_ptr<Channel> channel = channel_;
    // Counted before the pool gets the work, so a waitForWorkers right after start() cannot see
    // zero. A run still queued for a thread counts as live too.
    workerStarted();
    runThreads().start([channel, request, entry = std::move(entry)]() mutable {
      try {
        entry(*request, *channel);
      } catch (const std::exception& e) {
        // A list instead of a map marks an error that escaped the entry; its second element, the
        // trace, is left empty.
        channel->send(QVariantList{QString::fromUtf8(e.what()), QString()});
      } catch (...) {
        channel->send(QVariantList{QStringLiteral("unknown error"), QString()});
      }
      request.reset();  // the request's memory goes with the worker
      // Sent however the entry ended. It is queued behind the entry's own messages, so it fails
      // the run only if none of them completed it.
      channel->send(message("exit"));
      // Comes last, so once the count reaches zero the requests have been released and the exit
      // messages handed over.
      workerEnded();
    });
  }

  // Completes the run with a failure now; the worker is told to stop and
  // anything it still sends is dropped.
  void failWith(const std::string& text) {
    // The first outcome wins: a second failure, or one after a result, changes nothing.
    if (completed_) return;
    completed_ = true;
    close();
    auto error = std::make_exception_ptr(KernelStateError(text));
    if (kind_ == Kind::kernel) {
      result_.fail(error);
    } else {
      facts_.fail(error);
    }
  }

  QCoro::Task<SharedKernelResult> result() const { return result_.future(); }
  QCoro::Task<SharedFacts> facts() const { return facts_.future(); }

  // The executor uses this text as well when it gives a run up, so a caller sees the same error as
  // for a worker that ended without an answer.
  std::string exitText() const { return prefix() + " 在返回结果前退出"; }

 private:
  std::string prefix() const { return kind_ == Kind::kernel ? "kernel worker" : "facts worker"; }

  void close() {
    if (channel_) channel_->close();
  }

  void handle(const QVariant& m) {
    // Catches messages that were already in the event queue when the channel was closed.
    if (completed_) return;
    if (m.userType() == QMetaType::QVariantList || m.userType() == QMetaType::QStringList) {
      const QVariantList list = m.toList();
      // Only the first element is used; an empty list still fails the run, with nothing after the
      // prefix.
      failWith(prefix() + " 错误: " + (list.isEmpty() ? std::string() : list.first().toString().toStdString()));
      return;
    }
    if (m.userType() != QMetaType::QVariantMap) return;
    const QVariantMap map = m.toMap();
    const QString type = map.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("exit")) {
      failWith(exitText());
    } else if (type == QLatin1String("progress")) {
      if (kind_ != Kind::kernel || !onProgress_) return;
      int stage = map.value(QStringLiteral("stage"), 0).toInt();
      // A position outside the enum, such as -1 or one past measure, is reported as stage 0
      // instead of being cast to a value without a name.
      if (stage < 0 || stage > static_cast<int>(KernelStage::measure)) stage = 0;
      onProgress_(KernelProgress{static_cast<KernelStage>(stage), map.value(QStringLiteral("done"), 0).toLongLong(),
                                 map.value(QStringLiteral("total"), 0).toLongLong()});
    } else if (type == QLatin1String("log")) {
      if (kind_ != Kind::kernel || !onLog_) return;
      onLog_(map.value(QStringLiteral("message")).toString().toStdString());
    } else if (type == QLatin1String("result")) {
      const QVariant value = map.value(QStringLiteral("value"));
      // A value that does not fit the kind of run is ignored, and so is a null pointer below; the
      // exit message that follows then fails the run.
      if (kind_ == Kind::kernel && value.canConvert<SharedKernelResult>()) {
        SharedKernelResult r = value.value<SharedKernelResult>();
        if (!r) return;
        // Done here and not in the worker, because this runs on the thread that will use the
        // result.
        r->bindToCurrentThread();
        // Marked and closed before the completer is called, so whatever the waiting code sets off
        // already finds the run finished.
        completed_ = true;
        close();
        result_.complete(std::move(r));
      } else if (kind_ == Kind::facts && value.canConvert<SharedFacts>()) {
        SharedFacts f = value.value<SharedFacts>();
        if (!f) return;
        completed_ = true;
        close();
        facts_.complete(std::move(f));
      }
    } else if (type == QLatin1String("error")) {
      const QVariant error = map.value(QStringLiteral("error"));
      failWith(error.isValid() ? error.toString().toStdString() : prefix() + " failed");
    }
  }

  Kind kind_;
  ProgressCallback onProgress_;
  LogCallback onLog_;
  QObject receiver_;  // messages are delivered in this object's thread
  std::shared_ptr<Channel> channel_;
  bool completed_ = false;
  Completer<SharedKernelResult> result_;
  Completer<SharedFacts> facts_;
};

// ------------------------------------------------------------ the executor

WorkerKernelExecutor::WorkerKernelExecutor(WorkerEntry kernelEntry, WorkerEntry factsEntry)
    : kernelEntry_(std::move(kernelEntry)), factsEntry_(std::move(factsEntry)) {}

WorkerKernelExecutor::~WorkerKernelExecutor() {
  // The local copy keeps the run alive while it fails, since run() clears current_ when it
  // resumes.
  if (std::shared_ptr<Run> run = current_) run->failWith(run->exitText());
}

QCoro::Task<SharedKernelResult> WorkerKernelExecutor::run(KernelRequest request, ProgressCallback onProgress,
                                                          LogCallback onLog) {
  // Thrown inside a coroutine, so the refusal reaches the caller when the task is awaited. busy_
  // is tested and set without a suspension in between.
  if (busy_) throw KernelStateError(kBusy);
  busy_ = true;
  auto run = std::make_shared<Run>(Run::Kind::kernel, std::move(onProgress), std::move(onLog));
  current_ = run;
  // Errors are held back so that success and failure both pass through the clean-up below before
  // the caller hears of them.
  std::exception_ptr error;
  SharedKernelResult result;
  try {
    // The worker gets its own copy of the entry and sole charge of the request, so it does not
    // depend on the executor staying alive.
    run->start(kernelEntry_, std::make_shared<KernelRequest>(std::move(request)));
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) {
    try {
      result = co_await run->result();
    } catch (...) {
      error = std::current_exception();
    }
  }
  if (current_ == run) current_.reset();
  busy_ = false;
  if (error) std::rethrow_exception(error);
  co_return result;
}

// Leaves busy_ and current_ alone, so facts requests may overlap a kernel run or each other, and
// dispose() does not end them. The coroutine itself holds the run.
QCoro::Task<SharedFacts> WorkerKernelExecutor::buildFacts(KernelRequest request) {
  auto run = std::make_shared<Run>(Run::Kind::facts, ProgressCallback{}, LogCallback{});
  run->start(factsEntry_, std::make_shared<KernelRequest>(std::move(request)));
  SharedFacts facts = co_await run->facts();
  co_return facts;
}

// Does not wait for the thread: the run fails at once, while its worker may go on until it notices
// the stop. waitForWorkers covers that remainder.
QCoro::Task<> WorkerKernelExecutor::dispose() {
  if (std::shared_ptr<Run> run = current_) run->failWith(run->exitText());
  co_return;
}

int WorkerKernelExecutor::liveWorkers() {
  std::lock_guard lock(gLiveMutex);
  return gLive;
}

// Blocks the calling thread, so messages queued for it are not handled meanwhile. True means the
// count reached zero, false that the time ran out first.
bool WorkerKernelExecutor::waitForWorkers(int timeoutMs) {
  std::unique_lock lock(gLiveMutex);
  return gLiveChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return gLive == 0; });
}

// ------------------------------------------------------------------ inline

QCoro::Task<SharedKernelResult> InlineKernelExecutor::run(KernelRequest request, ProgressCallback onProgress,
                                                          LogCallback onLog) {
  // Goes through the event loop once, so the caller gets its task back before the computing
  // starts.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  // Lives in the coroutine's frame, so the pointer handed to the kernel stays valid across its
  // suspensions.
  kernel::YieldingKernelScheduler scheduler;
  auto inputs = std::make_shared<const kernel::KernelInputs>(std::move(request.inputs));
  SharedKernelResult result =
      co_await kernel::PortfolioKernel::computeAsync(inputs, request.includeSnapshots, std::move(onLog),
                                                     std::move(onProgress), std::move(request.seedStates),
                                                     std::move(request.startDates), &scheduler,
                                                     request.missingFxDiagnostics);
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  co_return result;
}

QCoro::Task<SharedFacts> InlineKernelExecutor::buildFacts(KernelRequest request) {
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  kernel::YieldingKernelScheduler scheduler;
  kernel::ProgressCallback noProgress;
  auto facts = std::make_shared<const kernel::CanonicalFacts>(
      co_await kernel::normalizeKernelFactsAsync(request.inputs, std::move(noProgress), scheduler));
  // Another turn of the event loop, so the caller resumes from a fresh event and not from inside
  // the kernel's last step.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  co_return SharedFacts(std::move(facts));
}

// There is no worker to let go, so the task is complete at once.
QCoro::Task<> InlineKernelExecutor::dispose() { co_return; }

std::unique_ptr<KernelExecutor> createKernelExecutor() {
  // Read once per call: changing the switch later affects new executors, not those already made.
  if (gInline.load()) return std::make_unique<InlineKernelExecutor>();
  return std::make_unique<WorkerKernelExecutor>();
}

void useInlineKernelExecutorForTests(bool inlineExecutor) { gInline.store(inlineExecutor); }

}  // namespace cindral::compute
