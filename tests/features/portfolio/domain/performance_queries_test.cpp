/*
 * Runs small sets of activities and quotes through the kernel and checks the performance queries
 * made on its result. Each test fills a KernelRun with accounts, activities and prices, runs it,
 * and then asks for one account, the whole portfolio or a chosen set of accounts. Besides the
 * figures, the tests pin how answers are shared: a result caches its own answers by query, and a
 * ScopeSeriesMemo lets several ranges reuse one aggregated series. The last tests settle which
 * accounts and transfers count in a scope.
 */
#include <gtest/gtest.h>

#include "features/portfolio/domain/income_pnl.h"
#include "features/portfolio/domain/performance_queries.h"
#include "measure_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;

TEST(PerformanceQuery, AttributionExplainsTheWholeChange) {
  const KernelDate d1 = day(2024, 3, 4);
  const KernelDate d2 = d1.next();
  KernelRun k(d2);
  k.account("acc");
  k.asset("x");
  // The deposit covers the purchase and its fee exactly, so no cash is left and the first day
  // closes at 1000.
  k.add("acc", "DEPOSIT", d1, {.amount = "1001"});
  k.add("acc", "BUY", d1, {.amount = "1001", .quantity = "10", .price = "100", .fee = "1"}, "x");
  k.add("acc", "DIVIDEND", d2, {.amount = "5"}, "x");
  k.quote("x", d1, "100");
  k.quote("x", d2, "110");
  const SharedKernelResult result = k.run();

  const PerformanceResult& r = performance(*result, MeasureProfile::full, "acc");
  const Attribution& a = r.attribution;
  EXPECT_EQ(a.income(), D("5"));
  EXPECT_EQ(a.fees(), D("1"));
  // Ten units rise from 100 to 110. The fee is reported apart and does not reduce this figure, so
  // the profit is 5 - 1 + 100 = 104.
  EXPECT_EQ(a.unrealizedPnlChange(), D("100"));
  EXPECT_EQ(a.contributions(), D("1001"));
  EXPECT_EQ(a.pnl(), D("104"));
  // The closing value is 1100 in stock plus 5 in cash. Taking away the 1001 paid in and the profit
  // of 104 leaves nothing unexplained.
  EXPECT_EQ(a.residual(), D("0"));
  ASSERT_TRUE(r.summary);
  EXPECT_EQ(r.summary->amount, D("1105"));  // the value change from inception
  EXPECT_EQ(std::count(r.quality.warnings.begin(), r.quality.warnings.end(), DiagnosticCode::attributionIncomplete),
            0);
}

// Values 1000, 1050, 1600 after an inflow of 500, 1380 after an outflow of 200.
SharedKernelResult fourDays(KernelDate d1) {
  KernelRun k(d1.plusDays(3));
  k.account("acc");
  k.asset("x");
  k.add("acc", "DEPOSIT", d1, {.amount = "1000"});
  // The first deposit is fully invested and later flows only move cash. The last day is therefore
  // 10 * 108 + 500 - 200 = 1380, and each earlier value follows in the same way.
  k.add("acc", "BUY", d1, {.amount = "1000", .quantity = "10", .price = "100"}, "x");
  k.add("acc", "DEPOSIT", d1.plusDays(2), {.amount = "500"});
  k.add("acc", "WITHDRAWAL", d1.plusDays(3), {.amount = "200"});
  k.quote("x", d1, "100");
  k.quote("x", d1.plusDays(1), "105");
  k.quote("x", d1.plusDays(2), "110");
  k.quote("x", d1.plusDays(3), "108");
  return k.run();
}

TEST(PerformanceQuery, FourDaysThroughTheKernel) {
  const KernelDate d1 = day(2024, 3, 4);
  const SharedKernelResult result = fourDays(d1);
  const PerformanceResult& r = performance(*result, MeasureProfile::full, kPortfolioScope);
  ASSERT_TRUE(r.returns.twr && r.returns.valueReturn);
  // These are the figures that the measure tests get from the same four values entered by hand, so
  // a difference here points to how the kernel builds the valuations.
  EXPECT_DOUBLE_EQ(*r.returns.twr, 0.070322580645);
  EXPECT_DOUBLE_EQ(*r.returns.valueReturn, 0.08);
  EXPECT_FALSE(r.returns.annualizedTwr);
  // Each day's profit is the change in value without the flows: 1600 - 1050 - 500 = 50 and 1380 -
  // 1600 + 200 = -20. The first day has no earlier valuation and so gets no point.
  EXPECT_EQ(buildDailyPnl(*result, d1, d1.plusDays(3)),
            (std::vector<DailyPnlPoint>{{d1.plusDays(1), D("50")}, {d1.plusDays(2), D("50")},
                                        {d1.plusDays(3), D("-20")}}));
  // The first day of a range takes the valuation before it as previous.
  EXPECT_EQ(buildDailyPnl(*result, d1.plusDays(3), d1.plusDays(9)),
            (std::vector<DailyPnlPoint>{{d1.plusDays(3), D("-20")}}));
}

TEST(PerformanceQuery, CachedPerKeyWhateverTheOrderOfIds) {
  const KernelDate d1 = day(2024, 3, 4);
  KernelRun k(d1.plusDays(3));
  k.account("a");
  k.account("b");
  k.add("a", "DEPOSIT", d1, {.amount = "100"});
  k.add("b", "DEPOSIT", d1, {.amount = "100"});
  k.add("b", "INTEREST", d1.plusDays(2), {.amount = "1"});
  const SharedKernelResult result = k.run();

  std::vector<std::string> logs;
  const LogCallback log = [&](const std::string& line) { logs.push_back(line); };
  // Both results are held by reference, so comparing their addresses shows whether the cache
  // returned the same object. In these queries the end day comes before the start day, the reverse
  // of the measure inputs.
  const PerformanceResult& first =
      performance(*result, MeasureProfile::dashboard, kPortfolioScope, std::vector<std::string>{"b", "a"},
                  std::nullopt, std::nullopt, log);
  const PerformanceResult& again =
      performance(*result, MeasureProfile::dashboard, kPortfolioScope, std::vector<std::string>{"a", "b"},
                  std::nullopt, std::nullopt, log);
  EXPECT_EQ(&first, &again);
  const PerformanceResult& full =
      performance(*result, MeasureProfile::full, kPortfolioScope, std::vector<std::string>{"a", "b"});
  // The profile is part of the key, so the same accounts and range under another profile are
  // measured and stored separately.
  EXPECT_NE(&first, &full);
  EXPECT_EQ(result->performanceCacheSize(), 2u);
  ASSERT_EQ(logs.size(), 1u);  // a cached answer is not measured again
  // Interest of 1 on the 200 held by both accounts gives the 0.005.
  EXPECT_EQ(logs[0], "measure 完成 | scope=@scope twr=0.005 irr=null quality=ok reasons=0 warnings=0");

  // Symbol answers go into the same cache under their own key, raising its size from two to three
  // even though "x" has no activity in this run.
  const PerformanceResult& symbol = symbolPerformance(*result, "x", d1.plusDays(3), d1);
  EXPECT_EQ(&symbol, &symbolPerformance(*result, "x", d1.plusDays(3), d1));
  EXPECT_EQ(result->performanceCacheSize(), 3u);
}

// Queries of one account set over several ranges aggregate its series once
// through the memo; another set, or a result the memo does not serve,
// aggregates anew. Every answer is the one measured without the memo.
TEST(PerformanceQuery, ScopeSeriesMemoAggregatesEachAccountSetOnce) {
  const KernelDate d1 = day(2024, 3, 4);
  KernelRun k(d1.plusDays(4));
  for (const char* id : {"a", "b", "c"}) {
    k.account(id);
    k.add(id, "DEPOSIT", d1, {.amount = "100"});
  }
  k.add("a", "INTEREST", d1.plusDays(1), {.amount = "2"});
  k.add("b", "INTEREST", d1.plusDays(3), {.amount = "1"});
  // Account "c" belongs to neither queried set; its withdrawal would change the figures if it were
  // aggregated by mistake.
  k.add("c", "WITHDRAWAL", d1.plusDays(2), {.amount = "50"});
  const SharedKernelResult result = k.run();
  // A second run gives a result with its own cache. Asking the first result again would return the
  // stored answer and prove nothing about the memo.
  const SharedKernelResult unmemoised = k.run();
  // The memo is bound to this one result and serves queries on no other.
  const ScopeSeriesMemo memo(*result);

  using Ids = std::optional<std::vector<std::string>>;
  const Ids ab = std::vector<std::string>{"b", "a"};
  const Ids a = std::vector<std::string>{"a"};
  struct Query {
    Ids ids;
    std::optional<KernelDate> start;
    std::uint64_t aggregates;  // after the query, from the first
  };
  // The counter is shared by all aggregation, so only differences from this starting count mean
  // anything.
  const std::uint64_t before = scopeAggregateCount();
  std::uint64_t direct = 0;  // the unmemoised queries' aggregates
  // Each query of a set has a different start, so the result's own cache cannot answer it and hide
  // whether the memo was used.
  for (const Query& q : {Query{ab, std::nullopt, 1}, Query{ab, d1.plusDays(2), 1}, Query{ab, d1.plusDays(3), 1},
                         Query{a, std::nullopt, 2}, Query{a, d1.plusDays(1), 2}}) {
    const PerformanceResult& memoised = performance(*result, MeasureProfile::summary, kPortfolioScope, q.ids,
                                                    d1.plusDays(4), q.start, {}, &memo);
    // After the memoised part of the third query the count has risen by 1 + 2 = 3: one aggregate
    // for the set and two from the earlier direct queries. The direct query that follows makes it
    // 4.
    EXPECT_EQ(scopeAggregateCount(), before + q.aggregates + direct);
    EXPECT_EQ(memoised, performance(*unmemoised, MeasureProfile::summary, kPortfolioScope, q.ids, d1.plusDays(4),
                                    q.start));
    EXPECT_EQ(scopeAggregateCount(), before + q.aggregates + ++direct);
  }
  // Only account "a" is in this series: its deposit of 100 plus interest of 2.
  EXPECT_EQ(memo.aggregate(scopeCandidates(*result, a))->valuations.back().totalValueBase, D("102"));

  // A memo of another result is passed over.
  const std::uint64_t other = scopeAggregateCount();
  // The full profile has not been asked of this result before, so the query has to be measured and
  // cannot come from the cache.
  performance(*unmemoised, MeasureProfile::full, kPortfolioScope, ab, std::nullopt, std::nullopt, {}, &memo);
  EXPECT_EQ(scopeAggregateCount(), other + 1);
}

TEST(PerformanceQuery, CreditCardsAndUnknownScopes) {
  const KernelDate d1 = day(2024, 3, 4);
  KernelRun k(d1.plusDays(2));
  k.account("acc");
  k.account("card", "USD", KernelAccountKind::creditCard);
  k.add("acc", "DEPOSIT", d1, {.amount = "1000"});
  k.add("acc", "INTEREST", d1.plusDays(1), {.amount = "10"});
  k.add("card", "FEE", d1, {.amount = "500"});
  const SharedKernelResult result = k.run();

  const PerformanceResult& card = performance(*result, MeasureProfile::full, "card");
  EXPECT_EQ(card.quality.status, QualityStatus::notApplicable);
  EXPECT_EQ(card.quality.reasons, std::vector<DiagnosticCode>{DiagnosticCode::coverageUnavailable});
  EXPECT_TRUE(card.quality.notes.empty());
  // A credit card has no measured range at all, so the dates are absent along with the summary;
  // only its currency is still filled in.
  EXPECT_FALSE(card.summary || card.start || card.end);
  EXPECT_EQ(card.currency, "USD");

  const PerformanceResult& unknown = performance(*result, MeasureProfile::full, "nope");
  // An id that matches no account is answered with a status and a reason, just like an account
  // without valuations.
  EXPECT_EQ(unknown.quality.status, QualityStatus::noData);
  EXPECT_EQ(unknown.quality.reasons, std::vector<DiagnosticCode>{DiagnosticCode::noValuationPoints});

  // The card's debt stays out of the portfolio's returns.
  const PerformanceResult& all = performance(*result, MeasureProfile::summary, kPortfolioScope);
  ASSERT_TRUE(all.returns.twr);
  // 1010 / 1000 - 1. With the card's debt of 500 in the base, the same interest would have shown
  // as 0.02.
  EXPECT_DOUBLE_EQ(*all.returns.twr, 0.01);
  const ValuationSeries aggregate = aggregateSeries(*result, scopeCandidates(*result, std::nullopt));
  // Needed before back(), which must not be called on an empty vector.
  ASSERT_FALSE(aggregate.valuations.empty());
  EXPECT_EQ(aggregate.valuations.back().totalValueBase, D("1010"));
}

TEST(PerformanceQuery, TransfersBetweenTheScopesAccountsAreNoFlows) {
  // 20,000 in "a", half of it in stock that gains 100 on the day "a" sends
  // the other half to "b".
  const KernelDate d1 = day(2024, 3, 4);
  const KernelDate d2 = d1.next();
  KernelRun k(d2);
  k.account("a");
  k.account("b");
  k.asset("x");
  k.add("a", "DEPOSIT", d1, {.amount = "20000"});
  k.add("a", "BUY", d1, {.amount = "10000", .quantity = "100", .price = "100"}, "x");
  // The shared group id links the two legs, so they can be recognised as one transfer inside the
  // portfolio.
  k.add("a", "TRANSFER_OUT", d2, {.amount = "10000"}).sourceGroupId = "g1";
  k.add("b", "TRANSFER_IN", d2, {.amount = "10000"}).sourceGroupId = "g1";
  k.quote("x", d1, "100");
  k.quote("x", d2, "101");
  const SharedKernelResult result = k.run();

  const PerformanceResult& both = performance(*result, MeasureProfile::full, kPortfolioScope);
  ASSERT_TRUE(both.returns.twr);
  // The scope goes from 20,000 to 10,100 in stock plus 10,000 in cash, which is 20,100. Only the
  // deposit counts as a contribution; the incoming leg does not raise it to 30,000.
  EXPECT_DOUBLE_EQ(*both.returns.twr, 0.005);
  EXPECT_EQ(both.attribution.contributions(), D("20000"));
  // Measured over "a" alone the transfer leaves the scope.
  const PerformanceResult& onlyA =
      performance(*result, MeasureProfile::full, kPortfolioScope, std::vector<std::string>{"a"});
  ASSERT_TRUE(onlyA.returns.twr);
  // The outflow is added back, (10,100 + 10,000) / 20,000, so the return is unchanged and the
  // transfer shows up only as a distribution.
  EXPECT_DOUBLE_EQ(*onlyA.returns.twr, 0.005);
  EXPECT_EQ(onlyA.attribution.distributions(), D("10000"));
}

}  // namespace
}  // namespace cindral::kernel
