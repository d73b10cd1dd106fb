// The kernel facade: stage order, log lines and progress, the two forms,
// and the lazy fields of a result.

#include <gtest/gtest.h>

#include <thread>

#include "valuation_fixtures.h"

namespace cindral::kernel::testing {
namespace {

// Dates in these tests are days of April 2024, so apr(10) is the as-of day of smallLedger() and
// apr(2) the day of its only quote.
KernelDate apr(int d) { return day(2024, 4, d); }

// One account and one asset, small enough to check by hand. Of the deposit of 100 the buy spends
// 20 on 2 X, and at the quote of 10 those are worth 20 again, so the total stays 100 on the as-of
// day. The tests below rest on these numbers and on the third activity's unknown type, so a change
// here moves their expected log lines and diagnostics.
Ledger smallLedger() {
  Ledger l(apr(10));
  l.addAccount("a");
  l.addAsset("X");
  l.quote("X", apr(2), "10");
  l.add("dep", "a", "DEPOSIT", apr(1), "100");
  l.trade("buy", "a", "BUY", apr(2), "X", "2", "10", "20");
  l.add("odd", "a", "MYSTERY", apr(3), "5");  // a normalize diagnostic
  return l;
}

bool startsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// Pins the text and the order of the stage lines. The first four are found from the front and the
// last two from the back, so lines logged between surfaces and project don't shift an index.
TEST(KernelFacade, SynchronousFormLogsEveryStage) {
  std::vector<std::string> logs;
  std::vector<KernelProgress> progress;
  const SharedKernelResult r = smallLedger().run(true, &logs, &progress);
  // An assertion rather than an expectation, because the indexes below, size() - 2 among them,
  // need these entries to exist.
  ASSERT_GE(logs.size(), 6u);
  EXPECT_EQ(logs[0], "开始 | base=USD asOf=2024-04-10 accounts=1 assets=1 activities=3 quotes=1 fx=0");
  EXPECT_TRUE(startsWith(logs[1], "normalize 完成 | activities=3 quotes=1 fx=0 diagnostics="));
  // The activity of unknown type still counts as an event here: three activities go in and
  // events=3 comes out.
  EXPECT_TRUE(startsWith(logs[2], "compile 完成 | events=3 transferPairs=0 diagnostics="));
  EXPECT_EQ(logs[3], "surfaces 完成 | recordedSplits=0 adjustedSplits=0");
  EXPECT_TRUE(startsWith(logs[logs.size() - 2], "project 完成 | accounts=1 disposals=0 issues="));
  // April 1, the day of the first activity, to April 10, the as-of day, gives scopeDays=10. The
  // total is 80 in cash plus 2 X at 10, which is 100; the 5 of the unknown activity is not in it.
  EXPECT_EQ(logs.back(), "value 完成 | scopeDays=10 lastTotalBase=100 lastStatus=complete");
  // Each of the first three stages reports 0 of 1 and then 1 of 1, which makes six entries. Of the
  // reports after them only the very last is pinned, so the later stages may report as often as
  // they need.
  const std::vector<KernelProgress> head(progress.begin(), progress.begin() + 6);
  const std::vector<KernelProgress> expected = {
      {KernelStage::normalize, 0, 1}, {KernelStage::normalize, 1, 1}, {KernelStage::compile, 0, 1},
      {KernelStage::compile, 1, 1},   {KernelStage::surfaces, 0, 1},  {KernelStage::surfaces, 1, 1}};
  EXPECT_EQ(head, expected);
  EXPECT_EQ(progress.back(), (KernelProgress{KernelStage::value, 1, 1}));
}

// Each series' days hold one text of its scope and one of its currency.
TEST(KernelFacade, ASeriesDaysShareTheirScopeAndCurrency) {
  const SharedKernelResult r = smallLedger().run(true, nullptr, nullptr);
  // These pointers lead into the result, which r keeps alive for the whole test.
  std::vector<const ValuationSeries*> all = {&r->portfolioSeries()};
  for (const auto& [id, series] : r->accountSeries()) all.push_back(&series);
  // The portfolio's own series and that of the single account "a".
  ASSERT_EQ(all.size(), 2u);
  for (const ValuationSeries* series : all) {
    ASSERT_FALSE(series->valuations.empty()) << series->scope;
    const DailyValuation& first = series->valuations.front();
    EXPECT_EQ(first.scope, series->scope);
    EXPECT_EQ(first.currency, "USD");
    for (const DailyValuation& v : series->valuations) {
      // Equal text would not be enough here: sharesWith asks whether both values hold the same
      // stored text, which is what keeps a long series from carrying a copy for each day.
      EXPECT_TRUE(v.scope.sharesWith(first.scope)) << series->scope;
      EXPECT_TRUE(v.currency.sharesWith(first.currency)) << series->scope;
    }
  }
}

// Turning snapshots off leaves a value bundle that is still labelled with its scope and currency
// but has no days. The closing log line is written all the same, with "-" where there is no last
// day to report.
TEST(KernelFacade, WithoutSnapshotsTheValueBundleIsEmpty) {
  std::vector<std::string> logs;
  const SharedKernelResult r = smallLedger().run(false, &logs);
  EXPECT_TRUE(r->accountSeries().empty());
  EXPECT_EQ(r->portfolioSeries().scope, "@scope");
  EXPECT_EQ(r->portfolioSeries().currency, "USD");
  EXPECT_TRUE(r->portfolioSeries().valuations.empty());
  EXPECT_TRUE(r->valueDiagnostics().empty());
  EXPECT_EQ(logs.back(), "value 完成 | scopeDays=0 lastTotalBase=- lastStatus=-");
  // The account states don't depend on the snapshots switch.
  EXPECT_FALSE(r->accountStates().empty());
}

// The joined list is the stage diagnostics followed by those of the value stage. The count of the
// first part is therefore also the index of the first value diagnostic.
TEST(KernelFacade, DiagnosticsComeInStageOrder) {
  const SharedKernelResult r = smallLedger().run();
  const Diagnostics& all = r->diagnostics();
  ASSERT_EQ(all.size(), r->diagnosticCount());
  const std::size_t stages = r->stageDiagnostics().size();
  ASSERT_GT(stages, 0u);
  EXPECT_EQ(all.front().code, DiagnosticCode::unknownActivityType);  // normalize first
  // The buy's quote of the 2nd is a week old on the 10th: the value
  // stage's diagnostics close the list.
  ASSERT_GT(all.size(), stages);
  EXPECT_EQ(all[stages].code, DiagnosticCode::staleQuote);
  // The last entry belongs to the as-of day: April 10 minus April 2 gives the 8 days in the
  // message.
  EXPECT_EQ(all.back().message, "账户 a 的 X 使用 2024-04-02 的报价 （已 8 天）");
  // Compares addresses, not contents: a second call must hand back the same list instead of
  // joining the parts again.
  EXPECT_EQ(&r->diagnostics(), &all);
}

// Runs the same ledger through both forms and compares the results field by field. Progress and
// log lines differ between the forms, so they are checked on their own.
TEST(KernelFacade, CooperativeFormMatchesTheSynchronousOne) {
  const Ledger l = smallLedger();
  const SharedKernelResult sync = l.run();
  std::vector<std::string> logs;
  std::vector<KernelProgress> progress;
  YieldingKernelScheduler scheduler;
  // The callbacks and the scheduler are locals passed by reference or address, so the task has to
  // finish inside this test; waitTask gives back its result before any of them goes out of scope.
  const SharedKernelResult async = cindral::testing::waitTask(PortfolioKernel::computeAsync(
      std::make_shared<const KernelInputs>(l.in), true, [&](const std::string& s) { logs.push_back(s); },
      [&](const KernelProgress& p) { progress.push_back(p); }, {}, {}, &scheduler));
  EXPECT_GT(scheduler.checkpoints(), 4);
  EXPECT_EQ(async->portfolioSeries().valuations, sync->portfolioSeries().valuations);
  EXPECT_EQ(async->accountSeries().find("a")->valuations, sync->accountSeries().find("a")->valuations);
  EXPECT_EQ(async->diagnostics(), sync->diagnostics());
  EXPECT_EQ(async->disposals(), sync->disposals());
  EXPECT_EQ(async->issues(), sync->issues());
  // Only the start line and the projection's own lines.
  EXPECT_TRUE(startsWith(logs.front(), "开始 | "));
  for (const std::string& line : logs) EXPECT_FALSE(startsWith(line, "value 完成")) << line;
  // The closing report of normalize comes twice in this form, while the first six reports of the
  // synchronous form hold it once.
  EXPECT_EQ(std::count(progress.begin(), progress.end(), KernelProgress{KernelStage::normalize, 1, 1}), 2);
}

// The callback says no on its first two calls and yes on the third. A count of exactly 3 shows
// that the run ends at the first yes and doesn't ask again while it unwinds.
TEST(KernelFacade, ComputeStopsWhenAskedTo) {
  int asked = 0;
  EXPECT_THROW(PortfolioKernel::compute(smallLedger().in, true, {}, {}, {}, {}, [&] { return ++asked > 2; }),
               KernelRunStopped);
  EXPECT_EQ(asked, 3);
}

// Runs equal inputs once as an lvalue, which keeps them, and once as an rvalue, which the run may
// take apart. Logs, facts, ledger, series and diagnostics must not tell the two apart.
TEST(KernelFacade, ConsumingFormEmptiesItsInputsAndGivesTheSameRun) {
  Ledger l = smallLedger();
  // Texts the run moves out of consumed inputs: padded ones (trimmed into
  // the facts), a duplicate id after a moved activity, and plain ones.
  l.add("dep2", "a", "DEPOSIT", apr(4), "50");
  l.in.activities.back().sourceGroupId = " grp ";
  l.in.activities.back().sourceSystem = "csv import";
  l.add("dep3", "a", "DEPOSIT", apr(5), "7");
  l.in.activities.back().sourceGroupId = "plain-group-of-a-long-name";
  l.add("dep2", "a", "DEPOSIT", apr(6), "1");  // a duplicate id
  l.trade("buy2", "a", "BUY", apr(6), "X", "1", "10", "10");
  l.in.activities.back().assetId = " X ";
  std::vector<std::string> kept;
  std::vector<std::string> consumed;
  const LogCallback keep = [&](const std::string& line) { kept.push_back(line); };
  const LogCallback consume = [&](const std::string& line) { consumed.push_back(line); };
  const SharedKernelResult a = PortfolioKernel::compute(l.in, true, keep, {}, {}, {});
  // A full copy, so that l.in stays whole and both runs start from the same values.
  KernelInputs owned = l.in;
  const SharedKernelResult b = PortfolioKernel::compute(std::move(owned), true, consume, {}, {}, {});
  EXPECT_EQ(consumed, kept);
  // Reading owned after the move is deliberate: the run has to leave these two lists empty.
  EXPECT_TRUE(owned.activities.empty());
  EXPECT_TRUE(owned.quotes.empty());
  EXPECT_EQ(b->facts(), a->facts());
  EXPECT_EQ(b->ledger(), a->ledger());
  EXPECT_EQ(b->portfolioSeries().valuations, a->portfolioSeries().valuations);
  EXPECT_EQ(b->diagnostics(), a->diagnostics());
  // Seven activities went in, three from smallLedger() and four added here. The second "dep2" is
  // dropped as a duplicate, so six remain.
  ASSERT_EQ(a->facts().activities.size(), 6u);
}

// The last argument, false, tells the run not to keep its ledger and surfaces. The result then
// holds the facts alone for them and builds both again when they are read.
TEST(KernelFacade, ARunThatLetsItsStagesGoGivesThemAgainFromTheFacts) {
  const Ledger l = smallLedger();
  const SharedKernelResult kept = PortfolioKernel::compute(l.in, true, {}, {}, {}, {});
  KernelInputs owned = l.in;
  const SharedKernelResult let = PortfolioKernel::compute(std::move(owned), true, {}, {}, {}, {}, {}, false);
  EXPECT_TRUE(kept->hasLedger());
  EXPECT_TRUE(kept->hasSurfaces());
  // Asked before ledger() and surfaces() are read further down, because those reads are what
  // builds the stages again.
  EXPECT_FALSE(let->hasLedger());
  EXPECT_FALSE(let->hasSurfaces());
  EXPECT_EQ(let->facts(), kept->facts());
  EXPECT_EQ(let->portfolioSeries().valuations, kept->portfolioSeries().valuations);
  EXPECT_EQ(let->accountStates(), kept->accountStates());
  EXPECT_EQ(let->ledger(), kept->ledger());
  EXPECT_EQ(let->surfaces().recordedSplits, kept->surfaces().recordedSplits);
}

// Builds a result from facts and one loader, with nothing else filled in. Equal addresses on
// repeated calls show that a field is computed once and then kept, and the counter shows the same
// for the loader.
TEST(KernelResultLazyFields, AreFilledOnceFromTheFacts) {
  const SharedKernelResult full = smallLedger().run();
  KernelResult::Parts parts;
  parts.facts = full->facts();
  int loads = 0;
  parts.accountSnapshotsLoader = [&] {
    ++loads;
    return full->accountSnapshots();
  };
  const KernelResult rebuilt(std::move(parts));
  const CompiledLedger& ledger = rebuilt.ledger();
  EXPECT_EQ(&rebuilt.ledger(), &ledger);
  EXPECT_EQ(ledger, full->ledger());
  EXPECT_EQ(&rebuilt.surfaces(), &rebuilt.surfaces());
  // The only quote is of the 2nd, so a lookup on the 5th has to reach back to it. This shows that
  // the rebuilt surfaces carry the quotes of the facts.
  EXPECT_NE(rebuilt.surfaces().quotes.latestOnOrBefore("X", apr(5)), nullptr);
  EXPECT_EQ(rebuilt.accountSnapshots().size(), 1u);
  EXPECT_EQ(rebuilt.accountSnapshots().size(), 1u);
  EXPECT_EQ(loads, 1);

  // With no facts and no loaders, a read gives an empty list, and an unknown performance key gives
  // null.
  KernelResult::Parts bare;
  const KernelResult empty(std::move(bare));
  EXPECT_TRUE(empty.accountSnapshots().empty());
  EXPECT_EQ(empty.cachedPerformance("x"), nullptr);
}

// Each loader counts its calls. The counts must be 0 after construction and 1 after repeated
// reads, and reading one field must not set off the loader of another.
TEST(KernelResultLazyFields, StatesAndDisposalsComeFromTheirLoadersOnce) {
  const SharedKernelResult full = smallLedger().run();
  KernelResult::Parts parts;
  int stateLoads = 0;
  int disposalLoads = 0;
  parts.accountStatesLoader = [&] {
    ++stateLoads;
    return full->accountStates();
  };
  parts.disposalsLoader = [&] {
    ++disposalLoads;
    return full->disposals();
  };
  int issueLoads = 0;
  parts.issuesLoader = [&] {
    ++issueLoads;
    // A single default issue is enough: its size of 1 shows that the loader's value is what
    // issues() returns.
    return std::vector<ActivityIssue>{ActivityIssue{}};
  };
  const KernelResult rebuilt(std::move(parts));
  EXPECT_EQ(stateLoads, 0);
  EXPECT_EQ(disposalLoads, 0);
  ASSERT_EQ(rebuilt.accountStates().size(), full->accountStates().size());
  EXPECT_EQ(&rebuilt.accountStates(), &rebuilt.accountStates());
  EXPECT_EQ(rebuilt.disposals(), full->disposals());
  EXPECT_EQ(rebuilt.disposals(), full->disposals());
  EXPECT_EQ(stateLoads, 1);
  EXPECT_EQ(disposalLoads, 1);
  // States and disposals have been read by now, yet the issues loader has not run.
  EXPECT_EQ(issueLoads, 0);
  EXPECT_EQ(rebuilt.issues().size(), 1u);
  EXPECT_EQ(rebuilt.issues().size(), 1u);
  EXPECT_EQ(issueLoads, 1);

  // The account series and the "@scope" series come from one load.
  KernelResult::Parts lazy;
  int seriesLoads = 0;
  // One call returns both kinds of series as a pair, so whichever accessor is read first has to
  // store both halves. Otherwise the second accessor would load again and the count would be 2.
  lazy.seriesLoader = [&] {
    ++seriesLoads;
    return std::make_pair(full->accountSeries(), full->portfolioSeries());
  };
  const KernelResult series(std::move(lazy));
  EXPECT_EQ(seriesLoads, 0);
  EXPECT_EQ(series.portfolioSeries().valuations, full->portfolioSeries().valuations);
  ASSERT_EQ(series.accountSeries().size(), full->accountSeries().size());
  EXPECT_EQ(series.accountSeries().at(0).second.valuations, full->accountSeries().at(0).second.valuations);
  EXPECT_EQ(seriesLoads, 1);
}

#ifndef NDEBUG
// Compiled only where NDEBUG is not defined, since the thread check is expected just in such
// builds. The DeathTest suffix makes GoogleTest run this suite ahead of the ordinary ones.
TEST(KernelResultLazyFieldsDeathTest, AreReadOnlyOnTheOwningThread) {
  const SharedKernelResult r = smallLedger().run();
  // The statement runs in a child process, whose error output must match the text below. The
  // result is built on that process's test thread and read from a second one, and the join keeps
  // it alive for as long as that thread uses it.
  EXPECT_DEATH(
      {
        KernelResult::Parts parts;
        parts.facts = r->facts();
        const KernelResult rebuilt(std::move(parts));
        std::thread([&] { rebuilt.ledger(); }).join();
      },
      "outside the thread that owns the result");
}
#endif

}  // namespace
}  // namespace cindral::kernel::testing
