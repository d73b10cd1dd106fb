// The worker and inline executors: messages relayed to the owning thread,
// one run at a time, failures with their texts, dispose mid-run, and the
// owning thread kept responsive while a large run computes.

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/wait_task.h"
#include "features/portfolio/domain/kernel/kernel_fixtures.h"
#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "platform/compute/kernel_executor.h"

namespace cindral::compute {
namespace {

using cindral::testing::waitTask;
using kernel::KernelProgress;
using kernel::KernelStage;
using kernel::SharedKernelResult;
using namespace kernel::testing;

// A USD account with a deposit and a quoted buy over one month.
KernelRequest smallRequest() {
  // The numbers are chosen to be checked by hand. The deposit of 1000 less the buy of 10 × 50
  // leaves 500 in cash, and the last quote values the 10 units at 600, so the final total is 1100.
  // From 2 to 31 January inclusive there are 30 days to value.
  KernelRequest r;
  r.inputs.policy.baseCurrency = "USD";
  r.inputs.policy.asOf = day(2024, 1, 31);
  r.inputs.accounts.push_back(account("a"));
  r.inputs.assets.push_back(asset("X"));
  kernel::KernelActivity dep = activity("dep", "a", "DEPOSIT");
  on(dep, midnight(2024, 1, 2));
  dep.amount = D("1000");
  r.inputs.activities.push_back(dep);
  kernel::KernelActivity buy = activity("buy", "a", "BUY");
  on(buy, midnight(2024, 1, 3));
  buy.assetId = "X";
  buy.quantity = D("10");
  buy.unitPrice = D("50");
  // Must stay equal to quantity times unit price, 10 × 50, if either of them is changed.
  buy.amount = D("500");
  r.inputs.activities.push_back(buy);
  kernel::KernelQuote q;
  q.assetId = "X";
  q.day = midnight(2024, 1, 3);
  q.close = D("50");
  q.currency = "USD";
  q.source = "YAHOO";
  r.inputs.quotes.push_back(q);
  // push_back() stored a copy, so q can be reused and needs just a new day and price.
  q.day = midnight(2024, 1, 31);
  q.close = D("60");
  r.inputs.quotes.push_back(q);
  return r;
}

// Runs the task to its end and returns the text of its KernelStateError. Success gives a marker
// string, so a comparison with an expected message fails readably. Other exception types pass
// through and fail the test.
std::string failureOf(QCoro::Task<SharedKernelResult> task) {
  try {
    waitTask(std::move(task));
  } catch (const KernelStateError& e) {
    return e.what();
  }
  return "(no failure)";
}

// Builds a worker message from key and value pairs. A repeated key keeps its last value.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries) {
  QVariantMap m;
  for (const auto& [k, v] : entries) m.insert(k, v);
  return m;
}

class Executors : public ::testing::Test {
 protected:
  // Keeps a worker thread from running on into the next test. The test body's locals are already
  // gone at this point, so a test whose worker still reads them must also wait inside its body.
  void TearDown() override { EXPECT_TRUE(WorkerKernelExecutor::waitForWorkers(10'000)); }
};

TEST_F(Executors, WorkerRelaysProgressLogAndResultToTheOwningThread) {
  WorkerKernelExecutor executor;
  std::vector<KernelProgress> progress;
  std::vector<std::string> logs;
  bool offThread = false;
  const Qt::HANDLE owner = QThread::currentThreadId();
  SharedKernelResult r = waitTask(executor.run(
      smallRequest(),
      [&](const KernelProgress& p) {
        // The |= keeps the flag set once a single call has come from another thread. The callbacks
        // fill plain vectors without a lock, which is sound just because they run on the thread
        // that reads them.
        offThread |= QThread::currentThreadId() != owner;
        progress.push_back(p);
      },
      [&](const std::string& line) {
        offThread |= QThread::currentThreadId() != owner;
        logs.push_back(line);
      }));
  ASSERT_TRUE(r);
  EXPECT_FALSE(offThread);
  // The result was computed on the worker's thread, so it has to be handed over before this thread
  // may use it.
  EXPECT_TRUE(r->isOwnedByCurrentThread());
  EXPECT_FALSE(executor.isBusy());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), (KernelProgress{KernelStage::normalize, 0, 1}));
  EXPECT_EQ(progress.back().stage, KernelStage::value);
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs.front(), "开始 | base=USD asOf=2024-01-31 accounts=1 assets=1 activities=2 quotes=2 fx=0");
  // 1100 is 500 in cash plus 10 units at 60, and 30 is the number of days from the deposit to
  // asOf, both ends included.
  EXPECT_EQ(logs.back(), "value 完成 | scopeDays=30 lastTotalBase=1100 lastStatus=complete");
  EXPECT_EQ(r->portfolioSeries().valuations.size(), 30u);
}

TEST_F(Executors, WorkerRunsOneRequestAtATime) {
  // Holds the first worker back until the test lets it go, so the second call surely meets a busy
  // executor. It is atomic because this thread writes it while the worker reads it.
  std::atomic<bool> release{false};
  WorkerKernelExecutor executor([&](KernelRequest& r, WorkerPort& port) {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kernelWorkerMain(r, port);
  });
  QCoro::Task<SharedKernelResult> first = executor.run(smallRequest(), {});
  // The refusal arrives as a failed task, and it leaves the first run untouched, which still
  // delivers its result below.
  EXPECT_EQ(failureOf(executor.run(smallRequest(), {})), "KernelExecutor 同时只能运行一个任务");
  // Must come before the wait for the first task, which otherwise could not end.
  release = true;
  SharedKernelResult r = waitTask(std::move(first));
  EXPECT_TRUE(r);
  EXPECT_TRUE(WorkerKernelExecutor::waitForWorkers(10'000));
  // Idle again: the next run is accepted.
  EXPECT_TRUE(waitTask(executor.run(smallRequest(), {})));
}

// Workers that send scripted messages, and what the run makes of them.
TEST_F(Executors, WorkerMessagesCompleteTheRunByTheProtocol) {
  struct Case {
    const char* name;
    std::function<void(WorkerPort&)> script;
    const char* failure;  // null: succeeds
  };
  // A script calls this from inside the worker, so the kernel result is created on the worker's
  // thread, as in a real run.
  const auto result = [] {
    return map({{"type", "result"}, {"value", QVariant::fromValue(SharedKernelResult(
                                                  kernel::PortfolioKernel::compute(smallRequest().inputs, false, {},
                                                                                   {}, {}, {})))}});
  };
  // The first message that settles the run decides it: an error stands even when a valid result
  // follows. A result of the wrong type counts like no result at all, so it gives the same text as
  // a worker that sends nothing useful.
  const Case cases[] = {
      {"bare progress, then a result",
       [&](WorkerPort& p) {
         p.send(map({{"type", "progress"}}));
         p.send(result());
       },
       nullptr},
      {"a result that is not a kernel result",
       [](WorkerPort& p) { p.send(map({{"type", "result"}, {"value", 42}})); }, "kernel worker 在返回结果前退出"},
      {"an error, then a result",
       [&](WorkerPort& p) {
         p.send(map({{"type", "error"}, {"error", "坏了"}}));
         p.send(result());
       },
       "坏了"},
      {"an error without text", [](WorkerPort& p) { p.send(map({{"type", "error"}})); }, "kernel worker failed"},
      {"an escaping exception", [](WorkerPort&) { throw std::runtime_error("boom"); }, "kernel worker 错误: boom"},
      {"unknown messages only", [](WorkerPort& p) { p.send(map({{"type", "noise"}})); },
       "kernel worker 在返回结果前退出"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The worker reads c and result from this function's frame, which is why the loop waits for
    // the workers before it goes on.
    WorkerKernelExecutor executor([&c](const KernelRequest&, WorkerPort& port) { c.script(port); });
    std::vector<KernelProgress> progress;
    QCoro::Task<SharedKernelResult> task =
        executor.run(smallRequest(), [&](const KernelProgress& p) { progress.push_back(p); });
    if (c.failure) {
      EXPECT_EQ(failureOf(std::move(task)), c.failure);
    } else {
      EXPECT_TRUE(waitTask(std::move(task)));
      ASSERT_EQ(progress.size(), 1u);
      // The message carried no stage or counts, so the missing fields fall back to normalize, 0
      // and 0.
      EXPECT_EQ(progress[0], (KernelProgress{KernelStage::normalize, 0, 0}));
    }
    EXPECT_FALSE(executor.isBusy());
    // The script may still be running after the run completed.
    EXPECT_TRUE(WorkerKernelExecutor::waitForWorkers(10'000));
  }
}

TEST_F(Executors, DisposeMidRunCompletesAtOnceAndDropsLateMessages) {
  // Counts the messages sent so far, so that the test can dispose of a run that is provably under
  // way.
  std::atomic<int> sent{0};
  WorkerKernelExecutor executor([&](const KernelRequest&, WorkerPort& port) {
    // A long run that checks for the stop between chunks.
    while (!port.stopRequested()) {
      port.send(map({{"type", "progress"}, {"stage", 3}, {"done", 1}, {"total", 2}}));
      ++sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Sent after the stop was seen, so it must not reach the log callback. The check that logs is
    // empty depends on this line.
    port.send(map({{"type", "log"}, {"message", "too late"}}));
  });
  std::vector<std::string> logs;
  int progressCount = 0;
  QCoro::Task<SharedKernelResult> task = executor.run(
      smallRequest(), [&](const KernelProgress&) { ++progressCount; },
      [&](const std::string& l) { logs.push_back(l); });
  while (sent.load() < 3) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QElapsedTimer clock;
  clock.start();
  waitTask(executor.dispose());
  // A disposed run fails with the same text as a worker that ended without a result.
  EXPECT_EQ(failureOf(std::move(task)), "kernel worker 在返回结果前退出");
  // The clock started before dispose(), so the limit covers both the dispose and the failure of
  // the task.
  EXPECT_LT(clock.elapsed(), 1000);
  // Taken while the worker may still be sending. After the worker has ended, one more pass through
  // the event loop would deliver anything left in the queue, and the count must not move.
  const int seen = progressCount;
  EXPECT_TRUE(WorkerKernelExecutor::waitForWorkers(10'000));
  QCoreApplication::processEvents();
  EXPECT_EQ(progressCount, seen);
  EXPECT_TRUE(logs.empty());
  EXPECT_FALSE(executor.isBusy());
}

TEST_F(Executors, DisposeLetsTheRealKernelStopAndANewRunStart) {
  WorkerKernelExecutor executor;
  QCoro::Task<SharedKernelResult> task = executor.run(smallRequest(), {});
  // The stop arrives right after the start and goes to the real kernel worker, not a script. The
  // same executor must then accept another run.
  waitTask(executor.dispose());
  EXPECT_EQ(failureOf(std::move(task)), "kernel worker 在返回结果前退出");
  EXPECT_TRUE(waitTask(executor.run(smallRequest(), {})));
}

TEST_F(Executors, FactsRequestsNormalizeOnly) {
  WorkerKernelExecutor executor;
  SharedFacts facts = waitTask(executor.buildFacts(smallRequest()));
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->activities.size(), 2u);
  EXPECT_EQ(facts->quotes.size(), 2u);

  // The second argument replaces the worker for facts requests, while the first keeps the real
  // kernel worker. The script returns a string where facts are expected.
  WorkerKernelExecutor failing(kernelWorkerMain, [](const KernelRequest&, WorkerPort& p) {
    p.send(map({{"type", "result"}, {"value", "not facts"}}));
  });
  // failureOf() takes a kernel result task, so a facts task needs its own catch.
  try {
    waitTask(failing.buildFacts(smallRequest()));
    ADD_FAILURE() << "no failure";
  } catch (const KernelStateError& e) {
    EXPECT_STREQ(e.what(), "facts worker 在返回结果前退出");
  }
}

TEST_F(Executors, InlineRunsMayOverlapAndMatchTheWorker) {
  InlineKernelExecutor inlineExecutor;
  QCoro::Task<SharedKernelResult> a = inlineExecutor.run(smallRequest(), {});
  // Started before the first task is awaited. A worker executor would refuse this second run.
  QCoro::Task<SharedKernelResult> b = inlineExecutor.run(smallRequest(), {});
  SharedKernelResult ra = waitTask(std::move(a));
  SharedKernelResult rb = waitTask(std::move(b));
  WorkerKernelExecutor worker;
  SharedKernelResult rw = waitTask(worker.run(smallRequest(), {}));
  ASSERT_TRUE(ra && rb && rw);
  // Both inline results are compared with the worker's, so the two ways of running must agree on
  // the values and not merely succeed.
  EXPECT_EQ(ra->portfolioSeries().valuations, rw->portfolioSeries().valuations);
  EXPECT_EQ(rb->portfolioSeries().valuations, rw->portfolioSeries().valuations);
  EXPECT_EQ(ra->diagnostics(), rw->diagnostics());
  EXPECT_EQ(waitTask(inlineExecutor.buildFacts(smallRequest()))->activities.size(), 2u);
}

TEST_F(Executors, OnlyTestCodeSelectsTheInlineExecutor) {
  EXPECT_EQ(createKernelExecutor()->typeName(), "WorkerKernelExecutor");
  // The switch outlives this statement and affects later createKernelExecutor() calls, so it has
  // to be turned off again below. The checks in between do not end the test early, so a mismatch
  // still reaches the reset.
  useInlineKernelExecutorForTests(true);
  EXPECT_EQ(createKernelExecutor()->typeName(), "InlineKernelExecutor");
  useInlineKernelExecutorForTests(false);
  EXPECT_EQ(createKernelExecutor()->typeName(), "WorkerKernelExecutor");
}

// A ledger large enough that its run takes a while: accounts in three
// currencies, daily quotes and rates over six years, thousands of trades.
KernelRequest largeRequest() {
  // The range covers 2191 days, both ends included, which gives 131,460 quotes for 60 assets and
  // 4,382 exchange rates. Six deposits and 12,000 trades come on top.
  KernelRequest r;
  r.inputs.policy.baseCurrency = "USD";
  const kernel::KernelDate asOf = day(2024, 12, 31);
  r.inputs.policy.asOf = asOf;
  const char* currencies[] = {"USD", "EUR", "JPY"};
  // Going round the three currencies gives each of them two accounts, and the next loop gives each
  // 20 assets.
  for (int i = 0; i < 6; ++i) r.inputs.accounts.push_back(account("acc" + std::to_string(i), currencies[i % 3]));
  const int assets = 60;
  for (int i = 0; i < assets; ++i) r.inputs.assets.push_back(asset("A" + std::to_string(i), "", currencies[i % 3]));
  const kernel::KernelDate first = asOf.plusDays(-6 * 365);
  // The fixed seed gives the same ledger on each run. Adding, removing or reordering calls to
  // next() changes the data that follows.
  std::uint64_t seed = 7;
  auto next = [&seed](int n) {
    // Unsigned overflow wraps by definition, and the generator relies on it.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Uses the high bits, because the low bits of such a generator repeat after short periods. The
    // result lies between 0 and n - 1.
    return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(n));
  };
  for (kernel::KernelDate d = first; d <= asOf; d = d.next()) {
    const auto civil = d.civil();
    for (int a = 0; a < assets; ++a) {
      kernel::KernelQuote q;
      q.assetId = "A" + std::to_string(a);
      q.day = midnight(civil.year, civil.month, civil.day);
      // Gives closes from 50.00 to 59.99, around the fixed trade price of 55.
      q.close = Decimal::fromScaled(5000 + next(1000), 2);
      q.currency = currencies[a % 3];
      q.source = "YAHOO";
      r.inputs.quotes.push_back(std::move(q));
    }
    // USD is the base currency and needs no rate of its own.
    for (const char* c : {"EUR", "JPY"}) {
      kernel::KernelFxRate x;
      x.from = c;
      x.to = "USD";
      x.day = midnight(civil.year, civil.month, civil.day);
      x.rate = std::string(c) == "EUR" ? D("1.1") : D("0.0068");
      x.source = "TEST";
      r.inputs.fxRates.push_back(std::move(x));
    }
  }
  int id = 0;
  for (const auto& acc : r.inputs.accounts) {
    kernel::KernelActivity dep = activity("d" + std::to_string(id++), acc.id, "DEPOSIT");
    on(dep, midnight(first.year(), first.month(), first.dayOfMonth()));
    // Large enough to pay for the trades: about 2,000 per account at no more than 20 × 55 = 1,100
    // each come to 2.2 million before conversion.
    dep.amount = D("10000000");
    dep.currency = acc.currency;
    r.inputs.activities.push_back(dep);
  }
  for (int i = 0; i < 12'000; ++i) {
    // The 6 must match the number of accounts created above, or the index may run past the end.
    const auto& acc = r.inputs.accounts[static_cast<std::size_t>(next(6))];
    const int a = next(assets);
    // The offset runs from 1 to 2189, so trades fall after the day of the deposits and before
    // asOf.
    const kernel::KernelDate d = first.plusDays(1 + next(6 * 365 - 1));
    // About one trade in three is a sale. Holdings are not tracked here, so a sale may come before
    // any buy of that asset.
    kernel::KernelActivity t = activity("t" + std::to_string(id++), acc.id, next(3) == 0 ? "SELL" : "BUY");
    on(t, midnight(d.year(), d.month(), d.dayOfMonth()));
    t.assetId = "A" + std::to_string(a);
    t.quantity = Decimal(1 + next(20));
    t.unitPrice = D("55");
    t.amount = *t.quantity * *t.unitPrice;
    t.currency = currencies[a % 3];
    // A rate is set just for trades in a currency other than the account's. One flat value serves
    // any pair, since the test checks timing and not amounts.
    if (t.currency != acc.currency) t.fxRate = D("1.2");
    r.inputs.activities.push_back(std::move(t));
  }
  return r;
}

TEST_F(Executors, TheOwningThreadKeepsRunningWhileALargeRunComputes) {
  WorkerKernelExecutor executor;
  QElapsedTimer clock;
  qint64 last = -1;
  qint64 largestGap = 0;
  int ticks = 0;
  QTimer timer;
  timer.setInterval(16);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    // last is -1 until the first tick, so the wait before that tick is not counted as a gap.
    if (last >= 0) largestGap = std::max(largestGap, now - last);
    last = now;
    ++ticks;
  });
  // Built before the clock and timer start, so the time spent building it cannot appear as a gap.
  KernelRequest request = largeRequest();
  clock.start();
  timer.start();
  // Waiting here turns this thread's event loop, which is what lets the timer fire. Work that
  // blocked this thread would show up as a long gap between two ticks.
  SharedKernelResult r = waitTask(executor.run(std::move(request), {}));
  timer.stop();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->portfolioSeries().valuations.empty());
  // The run must take long enough for the timer to matter, and the timer
  // must keep its beat (a generous bound for loaded machines).
  EXPECT_GT(ticks, 5);
  EXPECT_LT(largestGap, 250) << "ticks=" << ticks << " elapsed=" << clock.elapsed();
}

}  // namespace
}  // namespace cindral::compute
