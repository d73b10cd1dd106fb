// The cooperative forms give the same results as the synchronous ones and
// report progress and give way where the stages say.

#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/normalize.h"
#include "features/portfolio/domain/kernel/surfaces.h"
#include "kernel_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;

// 450 activities over three accounts with a few faults mixed in, 1200
// quotes of four assets with duplicates, 600 FX rows.
KernelInputs mixedInputs() {
  KernelInputs in;
  in.policy.baseCurrency = "USD";
  in.policy.asOf = day(2024, 12, 31);
  in.policy.timezone = "Asia/Shanghai";
  in.accounts = {account("a1", "USD"), account("a2", "CNY"), account("a3", "EUR")};
  in.assets = {asset("S0"), asset("S1"), asset("S2"), asset("S3")};
  const char* types[] = {"buy", "sell", "deposit", "withdrawal", "dividend", "transfer_out", "transfer_in", "split"};
  for (int i = 0; i < 450; ++i) {
    // Rows 430 to 449 reuse the ids act0 to act19, so the input holds twenty repeated ids.
    KernelActivity a = activity("act" + std::to_string(i % 430), "a" + std::to_string(1 + i % 3), types[i % 8]);
    // The offset reaches 96 * 13 hours, about 4.5e12 microseconds, so the product has to be
    // computed in 64 bits.
    on(a, KernelTime::local(utcAt(2023, 1, 1).instantMicros() + std::int64_t{i % 97} * 13 * 3600 * KernelTime::kMicrosPerSecond, 0));
    a.assetId = (i % 8 == 2 || i % 8 == 3) ? std::nullopt : std::optional<std::string>("S" + std::to_string(i % 4));
    a.quantity = D(std::to_string(1 + i % 7));
    a.unitPrice = D("10.5");
    a.amount = D(std::to_string(10 + i));
    a.fee = D("1");
    // Neighbouring rows form the two legs of a transfer: i = 5 leaves a3 and i = 6 enters a1, both
    // in group g0. By i % 4 they would name S1 and S2, so asset and quantity are overwritten to
    // make the legs agree.
    if (i % 8 == 5 || i % 8 == 6) {
      a.sourceGroupId = "g" + std::to_string(i / 8);
      a.assetId = "S0";
      a.quantity = D("5");
    }
    // No account "ghost" is declared, so nine rows, from 7 to 407, point at an unknown account.
    if (i % 50 == 7) a.accountId = "ghost";
    if (i % 61 == 3) a.subtype = "drip";
    in.activities.push_back(a);
  }
  for (int i = 0; i < 1200; ++i) {
    KernelQuote q;
    q.assetId = "S" + std::to_string(i % 4);
    // After 280 days the calendar starts again, so the last 80 quotes hit an asset and day already
    // used. Quotes 0 and 1120 are both S0 on the first day from "manual", with closes of 100 and
    // 102.
    q.day = midnight(2023, 1, 1 + (i / 4) % 280);
    q.close = D(std::to_string(100 + i % 13));
    q.currency = "USD";
    q.source = i % 5 == 0 ? "manual" : "YAHOO";
    in.quotes.push_back(q);
  }
  const char* pairs[][2] = {{"USD", "CNY"}, {"EUR", "USD"}, {"GBP", "USD"}};
  for (int i = 0; i < 600; ++i) {
    KernelFxRate r;
    r.from = pairs[i % 3][0];
    r.to = pairs[i % 3][1];
    // Three pairs on each of 200 days, none repeated; the surfaces test relies on this when it
    // expects exactly 600 rates.
    r.day = midnight(2023, 1, 1 + i / 3);
    r.rate = D(i % 3 == 0 ? "7.1" : "1.1");
    r.source = "CURRENCY_API";
    in.fxRates.push_back(r);
  }
  return in;
}

TEST(CooperativeForms, NormalizeMatchesAndReportsPerChunk) {
  const KernelInputs in = mixedInputs();
  const CanonicalFacts sync = normalizeKernelFacts(in);
  std::vector<KernelProgress> progress;
  YieldingKernelScheduler scheduler;
  // waitFor returns only when the task has finished, so the locals that the callback and the task
  // refer to outlive it.
  const CanonicalFacts coop = QCoro::waitFor(normalizeKernelFactsAsync(
      in, [&](const KernelProgress& p) { progress.push_back(p); }, scheduler));
  EXPECT_EQ(coop, sync);
  EXPECT_FALSE(sync.diagnostics.empty());
  // The total is the 450 input rows, repeated ids included, not the activities that remain
  // afterwards.
  const std::vector<KernelProgress> want = {{KernelStage::normalize, 200, 450},
                                            {KernelStage::normalize, 400, 450},
                                            {KernelStage::normalize, 450, 450},
                                            {KernelStage::normalize, 1, 1}};
  EXPECT_EQ(progress, want);
  EXPECT_EQ(scheduler.checkpoints(), 6);  // three chunks, sort, quotes, FX
}

TEST(CooperativeForms, CompileMatchesAndGivesWayEveryHundred) {
  const CanonicalFacts facts = normalizeKernelFacts(mixedInputs());
  const std::int64_t n = static_cast<std::int64_t>(facts.activities.size());
  ASSERT_GT(n, 400);
  const CompiledLedger sync = compileLedger(facts);
  std::vector<KernelProgress> progress;
  YieldingKernelScheduler scheduler;
  const CompiledLedger coop = QCoro::waitFor(
      compileLedgerAsync(facts, scheduler, [&](const KernelProgress& p) { progress.push_back(p); }));
  EXPECT_EQ(coop, sync);
  EXPECT_FALSE(sync.transferPairs.empty());
  std::vector<KernelProgress> want;
  // The strict bound keeps a count that is a multiple of 100 from being listed twice. With n = 430
  // the reports are 100, 200, 300, 400 and 430, and there are four checkpoints because none
  // follows the last report.
  for (std::int64_t j = 100; j < n; j += 100) want.push_back({KernelStage::compile, j, n});
  want.push_back({KernelStage::compile, n, n});
  EXPECT_EQ(progress, want);
  EXPECT_EQ(scheduler.checkpoints(), static_cast<int>(want.size()) - 1);
}

TEST(CooperativeForms, SurfacesMatchAndReportPerFiveHundred) {
  const CanonicalFacts facts = normalizeKernelFacts(mixedInputs());
  const std::size_t q = facts.quotes.size();
  const std::size_t f = facts.fxRates.size();
  ASSERT_GT(q, 1000u);
  ASSERT_EQ(f, 600u);
  const ResolvedSurfaces sync = resolveSurfaces(facts.activities, facts.policy.asOf, facts.fxRates, facts.quotes);
  std::vector<KernelProgress> progress;
  YieldingKernelScheduler scheduler;
  const ResolvedSurfaces coop =
      QCoro::waitFor(resolveSurfacesAsync(facts.activities, facts.policy.asOf, facts.fxRates, facts.quotes,
                                          [&](const KernelProgress& p) { progress.push_back(p); }, scheduler));
  EXPECT_EQ(coop.recordedSplits, sync.recordedSplits);
  EXPECT_EQ(coop.adjustedSplits, sync.adjustedSplits);
  // Starts a month before the first quote and ends after the last quote and rate, so lookups with
  // no earlier data and with old data are compared too.
  for (KernelDate d = day(2022, 12, 1); d <= day(2024, 2, 1); d = d.plusDays(9)) {
    // S3 carries the splits, since i % 8 == 7 implies i % 4 == 3; S0 has none.
    for (const char* asset : {"S0", "S3"}) {
      const QuoteRef a = coop.quotes.latestOnOrBefore(asset, d);
      const QuoteRef b = sync.quotes.latestOnOrBefore(asset, d);
      ASSERT_EQ(a == nullptr, b == nullptr);
      if (a) {
        EXPECT_EQ(a.observation(), b.observation());
      }
    }
    // No row holds this pair. The rates link CNY and GBP only through USD, so a derived rate is
    // compared, not a stored one.
    EXPECT_EQ(coop.fx.rateWithAge("CNY", "GBp", d), sync.fx.rateWithAge("CNY", "GBp", d));
  }
  std::vector<KernelProgress> want;
  for (std::size_t done = 500; done < q; done += 500) want.push_back({KernelStage::surfaces, std::int64_t(done), std::int64_t(q)});
  want.push_back({KernelStage::surfaces, std::int64_t(q), std::int64_t(q)});
  // The FX total is twice the 600 rows, and the chunks of 500 start afresh at 600: 500, 600, 600 +
  // 500, 1200.
  for (std::int64_t done : {500, 600, 1100, 1200}) want.push_back({KernelStage::surfaces, done, 1200});
  EXPECT_EQ(progress, want);
  // One before the quotes, one per chunk, one before the splits.
  EXPECT_EQ(scheduler.checkpoints(), static_cast<int>(want.size()) + 2);
}

TEST(CooperativeForms, CheckpointsLetOtherEventsRun) {
  // A timer due at once fires while the cooperative stage is still running.
  const KernelInputs in = mixedInputs();
  bool fired = false;
  // Stays -1 if the timer never fires, which also fails the lower bound below.
  int progressWhenFired = -1;
  int progressCount = 0;
  // The callback needs a running event loop, which it gets only while the task is suspended.
  // Firing after the first report and before the last one shows that the stage gave way in the
  // middle of its work.
  QTimer::singleShot(0, [&] {
    fired = true;
    progressWhenFired = progressCount;
  });
  YieldingKernelScheduler scheduler;
  QCoro::waitFor(normalizeKernelFactsAsync(in, [&](const KernelProgress&) { ++progressCount; }, scheduler));
  EXPECT_TRUE(fired);
  EXPECT_GE(progressWhenFired, 1);
  EXPECT_LT(progressWhenFired, progressCount);
}

}  // namespace
}  // namespace cindral::kernel
