// The projection coordinator over an executor the test drives by hand, and
// once over the real worker.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/wait_task.h"
#include "features/portfolio/domain/kernel/kernel_fixtures.h"
#include "platform/compute/projection_coordinator.h"

namespace cindral::projection {
namespace {

using cindral::testing::waitTask;
using compute::Completer;
using compute::KernelRequest;
using kernel::KernelProgress;
using kernel::KernelStage;
using kernel::SharedKernelResult;

// Requests and results carry a label in the policy's time zone field.
KernelRequest request(std::string label) {
  KernelRequest r;
  r.inputs.policy.baseCurrency = "USD";
  r.inputs.policy.timezone = std::move(label);
  return r;
}

SharedKernelResult result(std::string label) {
  kernel::KernelResult::Parts parts;
  parts.facts.policy.timezone = std::move(label);
  return std::make_shared<const kernel::KernelResult>(std::move(parts));
}

// A null result reads as "-", which sets a missing result apart from one with an empty label.
std::string labelOf(const SharedKernelResult& r) { return r ? r->facts().policy.timezone : "-"; }

// Each run stops at its future until the test completes or fails it, so the test decides when the
// coordinator goes on. A run stays in the list after it has ended, which lets a test count how
// many requests reached the executor.
class ScriptedExecutor final : public compute::KernelExecutor {
 public:
  struct Run {
    std::string label;
    kernel::ProgressCallback onProgress;
    kernel::LogCallback onLog;
    Completer<SharedKernelResult> completer;
  };

  QCoro::Task<SharedKernelResult> run(KernelRequest r, kernel::ProgressCallback onProgress,
                                      kernel::LogCallback onLog) override {
    auto run = std::make_shared<Run>();
    run->label = r.policy().timezone;
    run->onProgress = std::move(onProgress);
    run->onLog = std::move(onLog);
    // The run is listed before the coroutine suspends, so last() finds it as soon as the
    // coordinator has called run().
    runs.push_back(run);
    // When the test calls fail() on the completer, this await throws and the error leaves through
    // the task, as with an executor whose run went wrong.
    SharedKernelResult out = co_await run->completer.future();
    co_return out;
  }
  QCoro::Task<compute::SharedFacts> buildFacts(KernelRequest) override {
    co_return std::make_shared<const kernel::CanonicalFacts>();
  }
  QCoro::Task<> dispose() override {
    disposed = true;
    co_return;
  }
  std::string typeName() const override { return "ScriptedExecutor"; }

  Run& last() { return *runs.back(); }
  // The waiting coroutines resume inside complete(). By the time this returns the outcome is
  // recorded and a queued request may have started, so last() can then name a newer run.
  void finish(const std::string& label) { last().completer.complete(result(label)); }

  // Shared pointers keep a Run in place while the vector grows, since completing one run can push
  // the next one before complete() returns.
  std::vector<std::shared_ptr<Run>> runs;
  bool disposed = false;
};

class Coordinator : public ::testing::Test {
 protected:
  Coordinator() {
    auto e = std::make_unique<ScriptedExecutor>();
    // The coordinator takes ownership in the next line; this plain pointer is valid only while the
    // coordinator lives.
    executor = e.get();
    coordinator = std::make_unique<ProjectionCoordinator>(std::move(e), [this](const std::string& l) { logs.push_back(l); });
    // Watching delivers the current progress at once, so seen[0] is the idle report from before
    // any run.
    subscription = coordinator->watch([this](const ProjectionProgress& p) { seen.push_back(p); });
  }

  // A future that records its outcome as it arrives.
  struct Outcome {
    bool done = false;
    std::string label;
    std::string error;
  };
  // Starts a request without waiting for it. The outcome is shared between the test and the
  // coroutine, and done stays false while the request is queued or running.
  std::shared_ptr<Outcome> start(std::string label) {
    auto o = std::make_shared<Outcome>();
    // The lambda captures nothing and takes its values as parameters, because these are kept in
    // the coroutine frame, while captures would die with the temporary lambda at the first
    // suspension. The discarded QCoro task has already begun and carries on by itself.
    [](ProjectionCoordinator* c, KernelRequest r, std::shared_ptr<Outcome> o) -> QCoro::Task<> {
      try {
        o->label = labelOf(co_await c->run(std::move(r)));
      } catch (const std::exception& e) {
        o->error = e.what();
      }
      o->done = true;
    }(coordinator.get(), request(std::move(label)), o);
    return o;
  }

  ScriptedExecutor* executor = nullptr;
  std::unique_ptr<ProjectionCoordinator> coordinator;
  std::vector<std::string> logs;
  std::vector<ProjectionProgress> seen;
  ProgressSubscription subscription;
};

TEST_F(Coordinator, ANewerRequestReplacesTheQueuedOne) {
  auto a = start("A");
  auto b = start("B");
  EXPECT_EQ(seen.back().phase, ProjectionPhase::running);
  EXPECT_EQ(seen.back().message, "已有任务运行，已排队下一次计算");
  auto c = start("C");
  ASSERT_EQ(executor->runs.size(), 1u);
  // Queueing does not raise the generation; only a started run does.
  EXPECT_EQ(coordinator->generation(), 1);
  executor->finish("A result");
  EXPECT_EQ(a->label, "A result");
  // C runs next, as generation 2; B never runs.
  ASSERT_EQ(executor->runs.size(), 2u);
  EXPECT_EQ(executor->last().label, "C");
  EXPECT_EQ(coordinator->generation(), 2);
  // The replaced request is not dropped: its future stays open and takes the result of C, the
  // request that took its place.
  EXPECT_FALSE(b->done);
  executor->finish("C result");
  EXPECT_EQ(b->label, "C result");
  EXPECT_EQ(c->label, "C result");
  EXPECT_EQ(executor->runs.size(), 2u);
  EXPECT_EQ(labelOf(coordinator->lastResult()), "C result");
  EXPECT_EQ(seen.back().generation, 2);
  EXPECT_EQ(seen.back().phase, ProjectionPhase::completed);
}

TEST_F(Coordinator, OneRunReportsItsPhasesInOrder) {
  auto a = start("A");
  executor->last().onProgress(KernelProgress{KernelStage::project, 50, 100});
  executor->last().onLog("project 完成 | accounts=1 disposals=0 issues=0");
  executor->finish("A");
  ASSERT_TRUE(a->done);
  struct Expected {
    ProjectionPhase phase;
    const char* message;
    double overall;
  };
  const Expected expected[] = {
      {ProjectionPhase::idle, nullptr, 0.0},
      {ProjectionPhase::loadingFacts, "准备投影", 0.0},
      {ProjectionPhase::running, "折叠持仓", 0.375},
      {ProjectionPhase::persisting, "写入投影", 0.98},
      {ProjectionPhase::completed, "投影完成", 1.0},
  };
  // This must stop the test on a mismatch, because the loop below indexes expected by the size of
  // seen.
  ASSERT_EQ(seen.size(), std::size(expected));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].phase, expected[i].phase);
    // A report without a message and a null expectation both become the empty string, so the idle
    // row compares equal.
    EXPECT_EQ(seen[i].message.value_or(""), expected[i].message ? expected[i].message : "");
    // In the running row, project starts at 0.2 and spans 0.35, so 50 of 100 gives 0.2 + 0.35 *
    // 0.5 = 0.375.
    EXPECT_DOUBLE_EQ(seen[i].overall, expected[i].overall);
    EXPECT_EQ(seen[i].generation, i == 0 ? 0 : 1);
  }
  EXPECT_EQ(seen[2].stage, KernelStage::project);
  EXPECT_EQ(seen[2].done, 50);
  EXPECT_EQ(logs, std::vector<std::string>{"project 完成 | accounts=1 disposals=0 issues=0"});
}

TEST_F(Coordinator, OverallFractionIsWeightedByStage) {
  struct Case {
    KernelProgress progress;
    double overall;
  };
  // A total of zero counts as no progress, so project at 5 of 0 stays at its start, 0.2. Done
  // beyond the total is capped, so value at 300 of 100 ends at 0.55 + 0.35 = 0.9.
  const Case cases[] = {
      {{KernelStage::normalize, 0, 1}, 0.0},   {{KernelStage::normalize, 1, 1}, 0.05},
      {{KernelStage::project, 50, 100}, 0.375}, {{KernelStage::project, 5, 0}, 0.2},
      {{KernelStage::value, 300, 100}, 0.9},    {{KernelStage::measure, 7, 7}, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ProjectionCoordinator::overall(c.progress), c.overall, 1e-12) << enumText(c.progress.stage);
  }
}

TEST_F(Coordinator, SuspendedRequestsWaitForResume) {
  coordinator->suspend();
  // Suspending is a state and not a count: the single resume below is enough to start the request.
  coordinator->suspend();
  auto a = start("A");
  EXPECT_TRUE(executor->runs.empty());
  EXPECT_EQ(seen.back().phase, ProjectionPhase::running);
  EXPECT_EQ(seen.back().message, "投影暂停中，等待批量操作完成");
  coordinator->resume();
  ASSERT_EQ(executor->runs.size(), 1u);
  executor->finish("A");
  EXPECT_EQ(a->label, "A");
  coordinator->resume();  // not suspended: nothing
  // The repeated suspend and the extra resume add no lines of their own.
  EXPECT_EQ(logs, (std::vector<std::string>{"[投影] 已暂停，等待当前操作完成", "[投影] 已恢复"}));
}

TEST_F(Coordinator, SuspendDuringARunLetsItFinish) {
  auto a = start("A");
  coordinator->suspend();
  auto b = start("B");
  executor->finish("A");
  EXPECT_EQ(a->label, "A");
  EXPECT_EQ(executor->runs.size(), 1u);  // B waits for resume
  EXPECT_FALSE(b->done);
  coordinator->resume();
  ASSERT_EQ(executor->runs.size(), 2u);
  executor->finish("B");
  EXPECT_EQ(b->label, "B");
}

TEST_F(Coordinator, AFailureCarriesItsStageAndReleasesTheQueue) {
  auto a = start("A");
  executor->last().onProgress(KernelProgress{KernelStage::value, 1, 4});
  auto b = start("B");
  // B is only queued, so last() is still A's run here.
  executor->last().completer.fail(std::make_exception_ptr(compute::KernelStateError("value 出错")));
  EXPECT_EQ(a->error, "value 出错");
  // The failed report has to be searched for, because B's run started within fail() and has
  // already reported after it.
  const auto failed = std::find_if(seen.begin(), seen.end(),
                                   [](const ProjectionProgress& p) { return p.phase == ProjectionPhase::failed; });
  ASSERT_NE(failed, seen.end());
  EXPECT_EQ(failed->message, "投影失败");
  ASSERT_TRUE(failed->failure);
  EXPECT_EQ(failed->failure->stage, KernelStage::value);
  EXPECT_EQ(failed->failure->message, "value 出错");
  // Progress stays where the failure hit: value at 1 of 4 is 0.55 + 0.35 * 0.25 = 0.6375.
  EXPECT_DOUBLE_EQ(failed->overall, 0.55 + 0.35 * 0.25);
  EXPECT_FALSE(coordinator->lastResult());
  // The queued request runs after the failure, and its failure reaches
  // everyone who waits on it.
  ASSERT_EQ(executor->runs.size(), 2u);
  // B is already running, so C is queued for a run of its own and does not share B's failure.
  auto c = start("C");
  executor->runs[1]->completer.fail(std::make_exception_ptr(compute::KernelStateError("again")));
  EXPECT_EQ(b->error, "again");
  ASSERT_EQ(executor->runs.size(), 3u);
  executor->finish("C");
  EXPECT_EQ(c->label, "C");
}

TEST_F(Coordinator, WatchStartsWithTheCurrentProgressAndEndsWithDispose) {
  auto a = start("A");
  executor->finish("A");
  std::vector<ProjectionProgress> late;
  bool ended = false;
  ProgressSubscription s =
      coordinator->watch([&](const ProjectionProgress& p) { late.push_back(p); }, [&] { ended = true; });
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].phase, ProjectionPhase::completed);
  waitTask(coordinator->dispose());
  EXPECT_TRUE(executor->disposed);
  EXPECT_TRUE(ended);
  // Dispose ends the watchers but not the coordinator: a later request still runs and moves
  // progress(), while late keeps its single report.
  auto b = start("B");
  EXPECT_EQ(coordinator->progress().phase, ProjectionPhase::loadingFacts);
  EXPECT_EQ(late.size(), 1u);
  executor->finish("B");
  EXPECT_EQ(coordinator->progress().phase, ProjectionPhase::completed);
}

TEST_F(Coordinator, RememberReplacesTheKeptResult) {
  EXPECT_FALSE(coordinator->lastResult());
  waitTask(coordinator->remember(result("merged")));
  EXPECT_EQ(labelOf(coordinator->lastResult()), "merged");
  // The scripted facts are empty, so this checks only that a pointer comes back.
  EXPECT_TRUE(waitTask(coordinator->buildFacts(request("F"))));
}

TEST(CoordinatorWithWorker, RunsARealRequest) {
  ProjectionCoordinator coordinator(std::make_unique<compute::WorkerKernelExecutor>(), {});
  std::vector<ProjectionProgress> seen;
  ProgressSubscription s = coordinator.watch([&](const ProjectionProgress& p) { seen.push_back(p); });
  KernelRequest r;
  r.inputs.policy.baseCurrency = "USD";
  r.inputs.policy.asOf = kernel::testing::day(2024, 1, 10);
  r.inputs.accounts.push_back(kernel::testing::account("a"));
  kernel::KernelActivity dep = kernel::testing::activity("dep", "a", "DEPOSIT");
  kernel::testing::on(dep, kernel::testing::midnight(2024, 1, 2));
  dep.amount = kernel::testing::D("100");
  r.inputs.activities.push_back(dep);
  SharedKernelResult result = waitTask(coordinator.run(std::move(r)));
  ASSERT_TRUE(result);
  // One valuation for each day from the deposit on January 2 to the as-of date January 10, both
  // included: 10 - 2 + 1 = 9.
  EXPECT_EQ(result->portfolioSeries().valuations.size(), 9u);
  EXPECT_EQ(seen.back().phase, ProjectionPhase::completed);
  double previous = 0;
  for (const ProjectionProgress& p : seen) {
    // Equal neighbours are allowed, since the idle and the first loading report can both stand at
    // 0.
    EXPECT_GE(p.overall, previous);
    previous = p.overall;
  }
  waitTask(coordinator.dispose());
  EXPECT_TRUE(compute::WorkerKernelExecutor::waitForWorkers(10'000));
}

}  // namespace
}  // namespace cindral::projection
