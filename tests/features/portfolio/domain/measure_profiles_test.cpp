/*
 * Checks the measures on series and quotes small enough to work out by hand, without running the
 * kernel. `measureScope` packs facts, account series and a scope series into one call of
 * `measurePerformance`, and `quotedFacts` supplies closes for `measureSymbolPerformance`. The
 * tests cover scopes with holdings tracking alone, scopes that mix both tracking modes, and single
 * symbols. Beside the numbers they pin which values are absent and which notes and status explain
 * that.
 */
#include <gtest/gtest.h>

#include "features/portfolio/domain/performance_measure.h"
#include "features/portfolio/domain/symbol_performance.h"
#include "measure_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;

constexpr auto holdings = KernelTrackingMode::holdings;

// The inputs hold pointers to `facts` and `scope`, and the account list holds pointers to its
// series. The tests therefore keep these as named locals that outlive the call. No `start` means
// measuring from the first valuation.
PerformanceResult measureScope(const CanonicalFacts& facts, const AccountSeriesList& accounts,
                               const ValuationSeries& scope, std::optional<KernelDate> start = std::nullopt,
                               MeasureProfile profile = MeasureProfile::full) {
  MeasureInputs in;
  in.accountSeries = accounts;
  in.facts = &facts;
  in.profile = profile;
  in.series = &scope;
  in.start = start;
  return measurePerformance(in);
}

// Changes the base-currency figure alone; `bookBasis` keeps the value that `valuation` gave it.
// The argument is a copy, so the result can go straight into a list.
DailyValuation withBasis(DailyValuation v, const char* bookBasis, BasisStatus status = BasisStatus::complete) {
  v.bookBasisBase = D(bookBasis);
  v.basisStatus = status;
  return v;
}

// The value grows by 300, from 900 to 1200, but 100 of that is added book basis. The gain over the
// basis goes from 0 to 200, which is the amount expected in both the attribution and the summary.
TEST(HoldingsOnly, FromInceptionOverTheBookBasis) {
  const CanonicalFacts facts = factsWith({account("h1", holdings), account("h2", holdings)});
  const ValuationSeries scope = seriesOf("@scope", {withBasis(valuation(day(2024, 1, 1), "900"), "900"),
                                                   withBasis(valuation(day(2024, 1, 2), "1200"), "1000")});
  // Both accounts get a series without valuations and a result still comes out: for holdings
  // tracking the figures are read from the scope series.
  const ValuationSeries empty = seriesOf("h1", {});
  const PerformanceResult r =
      measureScope(facts, {AccountSeriesRef{"h1", &empty}, AccountSeriesRef{"h2", &empty}}, scope);
  ASSERT_TRUE(r.returns.valueReturn && r.returns.bookBasisReturn);
  EXPECT_DOUBLE_EQ(*r.returns.valueReturn, 0.2);  // 200 over the end book basis of 1000
  EXPECT_EQ(r.returns.valueReturn, r.returns.bookBasisReturn);
  // The two missing returns are expected for this tracking mode, so they are explained by notes
  // and the status stays `ok`.
  EXPECT_FALSE(r.returns.twr || r.returns.irr);
  EXPECT_TRUE(r.holdingsBasis);
  // An `ASSERT`, because the next lines index the notes and would read past the end of a shorter
  // list.
  ASSERT_GE(r.quality.notes.size(), 2u);
  EXPECT_EQ(r.quality.notes[0].message, "holdings 跟踪模式不计算 TWR");
  EXPECT_EQ(r.quality.notes[1].message, "holdings 跟踪模式不计算 IRR");
  EXPECT_EQ(r.quality.status, QualityStatus::ok);
  EXPECT_EQ(r.attribution.unrealizedPnlChange(), D("200"));
  // Income is absent and not zero: this mode doesn't claim to know it.
  EXPECT_FALSE(r.attribution.value(Attribution::Field::income));
  ASSERT_TRUE(r.summary);
  EXPECT_EQ(r.summary->amount, D("200"));
}

TEST(HoldingsOnly, LaterStarts) {
  const CanonicalFacts facts = factsWith({account("h", holdings)});
  const ValuationSeries none = seriesOf("h", {});
  const AccountSeriesList accounts{AccountSeriesRef{"h", &none}};

  // A first value of 0: no return, but points and risk remain.
  const ValuationSeries zeroStart = seriesOf(
      "@scope", {valuation(day(2024, 1, 1), "50"), valuation(day(2024, 1, 2), "0"), valuation(day(2024, 1, 3), "100"),
                 valuation(day(2024, 1, 4), "110")});
  // The start leaves out the 50 of 1 January. From 0 to 100 there is no base to divide by, and
  // from 100 to 110 the sample is 10 / 100 = 0.1.
  const PerformanceResult z = measureScope(facts, accounts, zeroStart, day(2024, 1, 2));
  EXPECT_FALSE(z.returns.valueReturn);
  EXPECT_EQ(z.quality.status, QualityStatus::noData);
  ASSERT_EQ(z.points.size(), 2u);  // the start, then the one pair with a positive previous value
  EXPECT_DOUBLE_EQ(z.points[1].value, 0.1);
  EXPECT_TRUE(z.risk.maxDrawdown);

  // An unknown flow after the first day: the flows cannot be inferred.
  const ValuationSeries unknown =
      seriesOf("@scope", {valuation(day(2024, 1, 1), "50"), valuation(day(2024, 1, 2), "100"),
                          valuation(day(2024, 1, 3), "120", "0", "0", FlowSource::unknown)});
  const PerformanceResult u = measureScope(facts, accounts, unknown, day(2024, 1, 2));
  EXPECT_FALSE(u.returns.valueReturn);
  EXPECT_EQ(u.quality.status, QualityStatus::noData);
  // The reason code names the cause for the whole result, and the third note adds the day on which
  // the unknown flow sits.
  EXPECT_EQ(u.quality.reasons, std::vector<DiagnosticCode>{DiagnosticCode::flowsNotInferred});
  ASSERT_EQ(u.quality.notes.size(), 3u);
  EXPECT_EQ(u.quality.notes[2].severity, DiagnosticSeverity::error);
  EXPECT_EQ(u.quality.notes[2].day, day(2024, 1, 3));
  // Only the starting point is left and the risk figures keep their defaults: no sample is taken
  // across the unknown flow.
  EXPECT_EQ(u.points.size(), 1u);
  EXPECT_EQ(u.risk, Risk{});

  // Samples take the previous value alone as base.
  const ValuationSeries flows = seriesOf("@scope", {valuation(day(2024, 1, 1), "1"), valuation(day(2024, 1, 2), "100"),
                                                   valuation(day(2024, 1, 3), "210", "100")});
  // From 100 to 210 with an inflow of 100 the gain is 10. Over the previous value of 100 that is
  // 0.1; with the inflow added to the base it would be 10 / 200 = 0.05.
  const PerformanceResult f = measureScope(facts, accounts, flows, day(2024, 1, 2));
  ASSERT_EQ(f.points.size(), 2u);
  EXPECT_DOUBLE_EQ(f.points[1].value, 0.1);
  ASSERT_TRUE(f.returns.valueReturn);
  EXPECT_DOUBLE_EQ(*f.returns.valueReturn, 0.1);
}

// Account t1 gains 10 on 100, and h1 gains 260 - 200 - 20 = 40 on 200. Account t2 has a single
// valuation and neg dips to -1, so both are left out of the sum and of the base.
TEST(MixedTracking, SumsMeasurableAccountsAndNamesSkippedOnes) {
  CanonicalFacts facts = factsWith({account("t1"), account("h1", holdings), account("t2"), account("neg")});
  const ValuationSeries t1 = seriesOf("t1", {valuation(day(2024, 1, 1), "100"), valuation(day(2024, 1, 3), "110")});
  const ValuationSeries h1 =
      seriesOf("h1", {valuation(day(2024, 1, 1), "200"), valuation(day(2024, 1, 3), "260", "20")});
  const ValuationSeries t2 = seriesOf("t2", {valuation(day(2024, 1, 3), "50")});
  const ValuationSeries neg = seriesOf("neg", {valuation(day(2024, 1, 1), "10"), valuation(day(2024, 1, 2), "-1"),
                                              valuation(day(2024, 1, 3), "10")});
  // Taken alone this series would give (430 - 310 - 20) / 310, about 0.32. The expected 50 / 300
  // thus shows that the return is summed from the accounts and not read from the scope.
  const ValuationSeries scope =
      seriesOf("@scope", {valuation(day(2024, 1, 1), "310"), valuation(day(2024, 1, 3), "430", "20")});
  const AccountSeriesList accounts{AccountSeriesRef{"t1", &t1}, AccountSeriesRef{"h1", &h1},
                                   AccountSeriesRef{"t2", &t2}, AccountSeriesRef{"neg", &neg}};
  const PerformanceResult r = measureScope(facts, accounts, scope);
  // (10 + 40) over (100 + 200).
  ASSERT_TRUE(r.returns.valueReturn);
  EXPECT_NEAR(*r.returns.valueReturn, 50.0 / 300.0, 1e-12);
  EXPECT_FALSE(r.returns.twr || r.returns.irr);
  // A summed return has no daily path, so there are no points and no risk figures.
  EXPECT_TRUE(r.points.empty());
  EXPECT_EQ(r.risk, Risk{});
  EXPECT_FALSE(r.holdingsBasis);
  EXPECT_EQ(r.quality.status, QualityStatus::partial);
  // Only the account with too few valuations raises a warning code; the one with a negative
  // valuation is named in a note alone.
  EXPECT_EQ(r.quality.warnings, std::vector<DiagnosticCode>{DiagnosticCode::mixedSkippedTwoPoints});
  std::vector<std::string> messages;
  for (const QualityNote& n : r.quality.notes) messages.push_back(n.message);
  // The order is checked as well: first the two notes on the mode, then the skipped accounts in
  // the order they were listed.
  EXPECT_EQ(messages, (std::vector<std::string>{"组合同时包含交易跟踪与持仓跟踪账户",
                                                "混合跟踪模式不计算 TWR/IRR，使用各账户 value return 汇总",
                                                "账户 Name t2 估值点不足，已跳过", "账户 Name neg 存在负估值，已跳过"}));
  // The holdings account's gain joins as unrealised change.
  EXPECT_EQ(r.attribution.unrealizedPnlChange(), D("40"));
  // The amount is the full 50, so the 10 of the transactions account counts here although it isn't
  // part of the unrealised change above.
  ASSERT_TRUE(r.summary);
  EXPECT_EQ(r.summary->amount, D("50"));
}

// Account t starts at 0 and h has an unknown flow, so neither adds to the sum. The scope series
// itself rises from 10 to 22, yet no return is taken from it as a fallback.
TEST(MixedTracking, NothingMeasurable) {
  const CanonicalFacts facts = factsWith({account("t"), account("h", holdings)});
  const ValuationSeries t = seriesOf("t", {valuation(day(2024, 1, 1), "0"), valuation(day(2024, 1, 2), "10")});
  const ValuationSeries h = seriesOf("h", {valuation(day(2024, 1, 1), "10"),
                                          valuation(day(2024, 1, 2), "12", "0", "0", FlowSource::unknown)});
  const ValuationSeries scope = seriesOf("@scope", {valuation(day(2024, 1, 1), "10"), valuation(day(2024, 1, 2), "22")});
  const PerformanceResult r =
      measureScope(facts, {AccountSeriesRef{"t", &t}, AccountSeriesRef{"h", &h}}, scope);
  EXPECT_FALSE(r.returns.valueReturn);
  EXPECT_EQ(r.quality.status, QualityStatus::noData);
  // Only the non-positive start is named; the unknown flow passes silently.
  ASSERT_EQ(r.quality.notes.size(), 3u);
  EXPECT_EQ(r.quality.notes[2].message, "账户 Name t 起始估值为非正，已跳过");
}

// The asset is quoted in EUR while the facts use USD as base, so a test can tell which currency a
// result took. The extra quote for another asset falls inside the tested dates and would disturb
// the result if assets were not kept apart.
CanonicalFacts quotedFacts(const std::vector<std::pair<KernelDate, const char*>>& closes) {
  CanonicalFacts f = factsWith({});
  KernelAsset a;
  a.id = "x";
  a.symbol = "X";
  a.quoteCurrency = "EUR";
  f.assets.put("x", a);
  std::vector<QuoteObservation> quotes;
  for (const auto& [d, close] : closes) quotes.push_back(QuoteObservation{"x", d, D(close), "EUR", "p"});
  quotes.push_back(QuoteObservation{"other", day(2024, 1, 2), D("1"), "EUR", "p"});
  f.quotes = QuoteStore(quotes);
  return f;
}

// The daily factors are 11 / 10 = 1.1 and 9.9 / 11 = 0.9, and their product 0.99 gives a return of
// -0.01. The drawdown runs from the peak of 1.1 to 0.99, which is 0.99 / 1.1 - 1 = -0.1.
TEST(SymbolPerformance, ChainedPriceReturn) {
  const CanonicalFacts f = quotedFacts({{day(2024, 1, 1), "10"}, {day(2024, 1, 2), "11"}, {day(2024, 1, 3), "9.9"}});
  const PerformanceResult r = measureSymbolPerformance("x", day(2024, 1, 3), f, day(2024, 1, 1));
  EXPECT_EQ(r.currency, "EUR");
  ASSERT_TRUE(r.returns.twr);
  EXPECT_NEAR(*r.returns.twr, -0.01, 1e-12);
  EXPECT_EQ(r.returns.valueReturn, r.returns.twr);
  EXPECT_FALSE(r.returns.annualizedTwr);  // under 30 days
  // Points are cumulative and begin with one for the first quote, so three closes give three
  // points although there are only two daily changes.
  ASSERT_EQ(r.points.size(), 3u);
  EXPECT_NEAR(r.points[1].value, 0.1, 1e-12);
  EXPECT_NEAR(r.points[2].value, -0.01, 1e-12);
  EXPECT_NEAR(*r.risk.maxDrawdown, -0.1, 1e-12);
  EXPECT_EQ(r.risk.drawdownPeak, day(2024, 1, 2));
  EXPECT_EQ(r.risk.drawdownTrough, day(2024, 1, 3));
  EXPECT_EQ(r.quality.status, QualityStatus::ok);
  EXPECT_FALSE(r.summary);
}

TEST(SymbolPerformance, GapsAndShortHistories) {
  // Non-positive closes break every pair.
  const CanonicalFacts broken = quotedFacts({{day(2024, 1, 1), "10"}, {day(2024, 1, 2), "0"}, {day(2024, 1, 3), "12"}});
  // Both pairs, 10 to 0 and 0 to 12, touch the zero close. With no pair left not even a starting
  // point is written, and the status alone tells of it.
  const PerformanceResult b = measureSymbolPerformance("x", day(2024, 1, 3), broken, day(2024, 1, 1));
  EXPECT_EQ(b.quality.status, QualityStatus::noData);
  EXPECT_TRUE(b.quality.reasons.empty());
  EXPECT_TRUE(b.points.empty());

  // The one surviving pair's sample spans from the first quote.
  const CanonicalFacts late = quotedFacts(
      {{day(2024, 1, 1), "10"}, {day(2024, 1, 2), "0"}, {day(2024, 1, 3), "12"}, {day(2024, 1, 4), "13"}});
  // Only 12 to 13 counts, so the return is 13 / 12 - 1, about 0.083. The first point stays on 1
  // January, which is why the drawdown days run over 3 days and not 1.
  const PerformanceResult l = measureSymbolPerformance("x", day(2024, 1, 4), late, day(2024, 1, 1));
  ASSERT_EQ(l.points.size(), 2u);
  EXPECT_EQ(l.points[1].day, day(2024, 1, 4));
  EXPECT_NEAR(*l.returns.twr, 13.0 / 12.0 - 1, 1e-11);
  EXPECT_EQ(l.risk.drawdownDays, 3);  // only rising: from the first quote's day

  // One quote in the range (the bounds included), other assets ignored.
  const PerformanceResult one = measureSymbolPerformance("x", day(2024, 1, 2), late, day(2024, 1, 2));
  // The start and end are filled in even though a single close allows no return.
  EXPECT_EQ(one.start, day(2024, 1, 2));
  EXPECT_EQ(one.end, day(2024, 1, 2));
  ASSERT_EQ(one.quality.notes.size(), 1u);
  EXPECT_EQ(one.quality.notes[0].message, "标的历史价格不足，无法计算价格绩效");
  // An unknown asset reads in the base currency.
  EXPECT_EQ(measureSymbolPerformance("nope", day(2024, 1, 4), late, day(2024, 1, 1)).currency, "USD");
}

}  // namespace
}  // namespace cindral::kernel
