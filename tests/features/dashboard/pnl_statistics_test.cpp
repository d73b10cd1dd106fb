// The statistics lines over their windows and the benchmark that buys with
// every external flow.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "features/dashboard/domain/pnl_statistics.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/measure_fixtures.h"

namespace cindral::dashboard {
namespace {

using namespace kernel::testing;
using kernel::KernelDate;

// Builds small kernel results by hand and checks the cumulative, period and benchmark lines that
// buildPnlStatisticsData derives from them. statDay() and quoteOf() make the daily inputs,
// statsResult() wraps them in a result, and amounts() and incompleteFlags() reduce the returned
// points to what a test compares. The gain of a day is its value less its net contribution; a
// cumulative point is that gain less the gain of the base day, and a period point is the change
// since the day or month before. The benchmark line instead invests the same flows in one asset
// and follows its price.
kernel::DailyValuation statDay(KernelDate d, const char* value, const char* netContribution) {
  kernel::DailyValuation v = valuation(d, value);
  v.netContributionBase = D(netContribution);
  v.netContribution = v.netContributionBase;
  return v;
}

// The asset id is fixed to the one statsResult() registers and benchmarkRequest() asks for; the
// three have to stay the same for a quote to be found.
kernel::QuoteObservation quoteOf(KernelDate d, const char* close, std::string currency = "USD") {
  kernel::QuoteObservation q;
  q.assetId = "bm";
  q.day = d;
  q.close = D(close);
  q.currency = std::move(currency);
  q.source = "test";
  return q;
}

// Account "a" carries the given days. A credit card with a value of -999 stands beside it, so a
// line that took the card in would be off by a large, visible amount. The benchmark asset is
// registered even when no quotes are passed, which lets a test tell a known asset without prices
// from an unknown one.
kernel::SharedKernelResult statsResult(std::vector<kernel::DailyValuation> days, std::vector<kernel::QuoteObservation> quotes,
                                       KernelDate asOf, std::string base = "USD") {
  auto facts = factsWith({account("a"), account("cc", kernel::KernelTrackingMode::transactions,
                                                kernel::KernelAccountKind::creditCard)});
  facts.policy.asOf = asOf;
  facts.policy.baseCurrency = base;
  kernel::KernelAsset bm;
  bm.id = "bm";
  bm.symbol = "BM";
  bm.name = "Benchmark fund";
  facts.assets.put("bm", bm);
  // The facts have to be complete by here, as they are moved into the parts just below.
  facts.quotes = std::move(quotes);
  kernel::KernelResult::Parts parts;
  parts.facts = std::move(facts);
  auto series = seriesOf("a", std::move(days));
  // The series is labelled with the base currency, so a case in GBP needs no exchange rate for the
  // account itself.
  series.currency = base;
  parts.accountSeries.put("a", std::move(series));
  parts.accountSeries.put("cc", seriesOf("cc", {statDay(asOf, "-999", "0")}));
  return std::make_shared<const kernel::KernelResult>(std::move(parts));
}

PnlStatisticsRequest benchmarkRequest() {
  PnlStatisticsRequest r;
  r.benchmarkAssetId = "bm";
  return r;
}

// Drops the dates and keeps missing amounts as empty optionals, so a gap in a line shows up in the
// comparison.
std::vector<std::optional<Decimal>> amounts(const std::vector<PnlStatisticsPoint>& points) {
  std::vector<std::optional<Decimal>> out;
  for (const auto& p : points) out.push_back(p.amount);
  return out;
}

// Cannot express a missing amount; a test that expects one spells the vector out.
std::vector<std::optional<Decimal>> decimals(std::initializer_list<const char*> texts) {
  std::vector<std::optional<Decimal>> out;
  for (const char* t : texts) out.push_back(D(t));
  return out;
}

// A fixed zone keeps the window edges independent of the machine's own; the New York case passes
// its zone explicitly.
const QTimeZone kUtc = QTimeZone::utc();

TEST(PnlStatisticsTest, BenchmarkUnitsFollowTheFlows) {
  const KernelDate d = day(2025, 3, 3);
  const auto result = statsResult({statDay(d, "1000", "1000"), statDay(d.next(), "1000", "1000"),
                                   statDay(d.plusDays(2), "780", "780")},
                                  {quoteOf(d, "50"), quoteOf(d.next(), "55")}, d.plusDays(2));
  // The third day has no quote, so the price of 55 from the day before is carried forward. After
  // the sale, 16 units at 55 are worth 880 against 780 paid in.
  const PnlStatisticsData data = buildPnlStatisticsData(benchmarkRequest(), *result, nullptr, kUtc);
  EXPECT_EQ(data.accountCount, 1u);  // the card is left out
  EXPECT_EQ(data.availableAccountCount, 1u);
  EXPECT_EQ(data.benchmarkName, "Benchmark fund");
  EXPECT_FALSE(data.benchmarkMissing);
  // 1000 at 50 buys 20 units; at 55 they are worth 100 more; selling 220
  // at 55 takes 4 units and leaves the gain at 100.
  EXPECT_EQ(amounts(data.benchmark), decimals({"0", "100", "100"}));
  // The value equals the contributions on each day, so the account itself gained nothing while the
  // benchmark gained 100.
  EXPECT_EQ(amounts(data.cumulative), decimals({"0", "0", "0"}));
  EXPECT_EQ(data.period.size(), 2u);  // the first raw day has none
  for (const auto& p : data.benchmark) EXPECT_FALSE(p.percent);
}

TEST(PnlStatisticsTest, BenchmarkEdgeCases) {
  const KernelDate d = day(2025, 3, 3);
  // One table row: the account's days, the quotes, the base currency, and the benchmark amounts
  // expected in point order.
  struct Case {
    const char* name;
    std::vector<kernel::DailyValuation> days;
    std::vector<kernel::QuoteObservation> quotes;
    std::string base;
    std::vector<std::optional<Decimal>> expected;
  };
  // Case one: 1000 at 50 buys 20 units; the flow of -3000 at 100 would sell 30, so the units stop
  // at 0 and the gain is 0 - (-2000) = 2000. Case two: the 1000 waits and buys 20 units at 50,
  // worth 1200 at 60, and the unpriced first day gets no point. Case three: 5000 pence are 50
  // pounds, so 20 units rise from 1000 to 1100. Case four: with no contributions the value of 5000
  // buys 100 units, worth 5500 a day later.
  const Case cases[] = {
      {"units never below 0",
       {statDay(d, "1000", "1000"), statDay(d.next(), "0", "-2000")},
       {quoteOf(d, "50"), quoteOf(d.next(), "100")},
       "USD",
       decimals({"0", "2000"})},
      {"pending until the first price",
       {statDay(d, "1000", "1000"), statDay(d.next(), "1000", "1000"), statDay(d.plusDays(2), "1000", "1000")},
       {quoteOf(d.next(), "50"), quoteOf(d.plusDays(2), "60")},
       "USD",
       decimals({"0", "200"})},
      {"pence quotes",
       {statDay(d, "1000", "1000"), statDay(d.next(), "1000", "1000")},
       {quoteOf(d, "5000", "GBp"), quoteOf(d.next(), "5500", "GBp")},
       "GBP",
       decimals({"0", "100"})},
      {"a first day without contributions invests its value",
       {statDay(d, "5000", "0"), statDay(d.next(), "5000", "0")},
       {quoteOf(d, "50"), quoteOf(d.next(), "55")},
       "USD",
       decimals({"0", "500"})},
  };
  for (const auto& c : cases) {
    // The last day doubles as the valuation date, so a case needs at least one day.
    const auto result = statsResult(c.days, c.quotes, c.days.back().date, c.base);
    const auto data = buildPnlStatisticsData(benchmarkRequest(), *result, nullptr, kUtc);
    EXPECT_EQ(amounts(data.benchmark), c.expected) << c.name;
  }
}

TEST(PnlStatisticsTest, BenchmarkWithoutQuotesIsMissing) {
  const KernelDate d = day(2025, 3, 3);
  const auto result = statsResult({statDay(d, "1000", "1000"), statDay(d.next(), "1010", "1000")}, {}, d.next());
  auto data = buildPnlStatisticsData(benchmarkRequest(), *result, nullptr, kUtc);
  EXPECT_TRUE(data.benchmark.empty());
  // Missing means asked for but without usable prices. The name is still given, because the asset
  // itself is known.
  EXPECT_TRUE(data.benchmarkMissing);
  EXPECT_EQ(data.benchmarkName, "Benchmark fund");
  // The account's own lines do not depend on the benchmark: the gain goes from 0 to 1010 - 1000 =
  // 10.
  EXPECT_EQ(amounts(data.cumulative), decimals({"0", "10"}));
  EXPECT_EQ(amounts(data.period), decimals({"10"}));

  PnlStatisticsRequest unknown;
  unknown.benchmarkAssetId = "nope";
  data = buildPnlStatisticsData(unknown, *result, nullptr, kUtc);
  EXPECT_TRUE(data.benchmarkMissing);
  // The id matches no asset, so there is no name to show either.
  EXPECT_EQ(data.benchmarkName, std::nullopt);
  // No benchmark was requested, and that does not count as missing.
  EXPECT_FALSE(buildPnlStatisticsData(PnlStatisticsRequest{}, *result, nullptr, kUtc).benchmarkMissing);

  PnlStatisticsRequest eur;
  // Lower case on purpose: the code comes back as "EUR".
  eur.displayCurrency = "eur";
  data = buildPnlStatisticsData(eur, *result, nullptr, kUtc);
  EXPECT_EQ(data.displayCurrency, "EUR");
  EXPECT_TRUE(data.missingFxRate);
  // Without a rate from USD the two points stay in place with empty amounts; they are neither
  // dropped nor shown in the wrong currency.
  EXPECT_EQ(amounts(data.cumulative), (std::vector<std::optional<Decimal>>{std::nullopt, std::nullopt}));
}

// One valuation a day from 10 February to 15 March 2025, the value rising
// by 1 each day.
kernel::SharedKernelResult risingSeries() {
  std::vector<kernel::DailyValuation> days;
  const KernelDate first = day(2025, 2, 10);
  const KernelDate asOf = day(2025, 3, 15);
  for (KernelDate d = first; d <= asOf; d = d.next()) {
    // With contributions fixed at 100, a day's gain equals its distance from 10 February: 3 on 13
    // February, 33 on 15 March.
    days.push_back(statDay(d, (Decimal(100 + (d - first))).toString().c_str(), "100"));
  }
  return statsResult(std::move(days), {}, asOf);
}

TEST(PnlStatisticsTest, DailyWindowKeepsTheDayBeforeAsReference) {
  const auto result = risingSeries();
  // The default request is daily and reaches thirty days back.
  const auto data = buildPnlStatisticsData(PnlStatisticsRequest{}, *result, nullptr, kUtc);
  // The window starts on 13 February: that day is the base and in the window.
  ASSERT_EQ(data.cumulative.size(), 31u);
  EXPECT_EQ(data.cumulative.front().date, QDate(2025, 2, 13));
  EXPECT_EQ(data.cumulative.front().amount, std::optional(Decimal()));
  // 33 on the last day less 3 on the base day.
  EXPECT_EQ(data.cumulative.back().amount, std::optional(Decimal(30)));
  // As many period points as cumulative ones, because 12 February is kept as the first day's
  // reference although it is not shown.
  ASSERT_EQ(data.period.size(), 31u);
  EXPECT_EQ(data.period.front().amount, std::optional(Decimal(1)));  // against 12 February
  ASSERT_TRUE(data.cumulative.front().percent);
  EXPECT_EQ(*data.cumulative.front().percent, Decimal());
  EXPECT_TRUE(data.period.back().percent);

  // In New York the thirty days reach back over the March clock change to
  // 23:00 on 12 February: 12 February becomes the base, 13 February the
  // first day shown.
  const auto ny = buildPnlStatisticsData(PnlStatisticsRequest{}, *result, nullptr, QTimeZone("America/New_York"));
  ASSERT_EQ(ny.cumulative.size(), 31u);
  EXPECT_EQ(ny.cumulative.front().date, QDate(2025, 2, 13));
  // Measured from 12 February, whose gain is 2, so the first day shown starts at 3 - 2 = 1 and not
  // at 0.
  EXPECT_EQ(ny.cumulative.front().amount, std::optional(Decimal(1)));
}

TEST(PnlStatisticsTest, MonthlyPointsCompareWithThePreviousMonthsLastDay) {
  // Makes a fresh list on each call, as the two results below each take one over.
  const auto days = [] {
    return std::vector<kernel::DailyValuation>{
        statDay(day(2024, 3, 20), "100", "100"), statDay(day(2024, 3, 31), "105", "100"),
        statDay(day(2024, 4, 10), "110", "100"), statDay(day(2024, 4, 30), "120", "100"),
        statDay(day(2024, 5, 31), "150", "100")};
  };
  PnlStatisticsRequest monthly;
  monthly.period = PnlStatisticsPeriod::monthly;
  monthly.range = PnlStatisticsRange::year1;
  auto data = buildPnlStatisticsData(monthly, *statsResult(days(), {}, day(2024, 6, 15)), nullptr, kUtc);
  ASSERT_EQ(data.cumulative.size(), 3u);
  EXPECT_EQ(data.cumulative[0].date, QDate(2024, 3, 31));
  // A month is represented by its last valued day, so 10 April gives no point. The base is 20
  // March with a gain of 0, leaving the month ends at 5, 20 and 50.
  EXPECT_EQ(amounts(data.cumulative), decimals({"5", "20", "50"}));
  EXPECT_EQ(amounts(data.period), decimals({"5", "15", "30"}));  // the first month against its own first day

  // A year back from March 2025 starts in April 2024: March is outside the
  // window but still April's reference, and its last day is the base.
  data = buildPnlStatisticsData(monthly, *statsResult(days(), {}, day(2025, 3, 15)), nullptr, kUtc);
  ASSERT_EQ(data.cumulative.size(), 2u);
  EXPECT_EQ(data.cumulative[0].date, QDate(2024, 4, 30));
  // The base is now 31 March with a gain of 5: 20 - 5 = 15 for April and 50 - 5 = 45 for May.
  EXPECT_EQ(amounts(data.cumulative), decimals({"15", "45"}));
  EXPECT_EQ(amounts(data.period), decimals({"15", "30"}));
}

std::vector<bool> incompleteFlags(const std::vector<PnlStatisticsPoint>& points) {
  std::vector<bool> out;
  for (const auto& p : points) out.push_back(p.incomplete);
  return out;
}

TEST(PnlStatisticsTest, PointsRestingOnAnIncompleteDayAreMarked) {
  const KernelDate d = day(2025, 3, 3);
  // Takes the day by value and marks that copy, so it can wrap statDay() inside a list.
  const auto unpriced = [](kernel::DailyValuation v) {
    v.valueStatus = kernel::ValueStatus::partialUnpriced;
    return v;
  };
  // Daily: the cumulative point of the day itself, the period points of the
  // day and the day after (both differences take it in), and no benchmark
  // point (it buys with the flows alone).
  auto result = statsResult({statDay(d, "100", "100"), statDay(d.next(), "110", "100"),
                             unpriced(statDay(d.plusDays(2), "40", "100")), statDay(d.plusDays(3), "120", "100"),
                             statDay(d.plusDays(4), "125", "100")},
                            {quoteOf(d, "50"), quoteOf(d.plusDays(3), "55")}, d.plusDays(4));
  auto data = buildPnlStatisticsData(benchmarkRequest(), *result, nullptr, kUtc);
  EXPECT_EQ(incompleteFlags(data.cumulative), (std::vector<bool>{false, false, true, false, false}));
  // The period line has no point for the first day, so these flags start one day later than the
  // cumulative ones.
  EXPECT_EQ(incompleteFlags(data.period), (std::vector<bool>{false, true, true, false}));
  // Guards the loop below, which would pass on an empty line without checking anything.
  ASSERT_FALSE(data.benchmark.empty());
  for (const auto& p : data.benchmark) EXPECT_FALSE(p.incomplete);

  // An incomplete base day is in every cumulative figure.
  result = statsResult({unpriced(statDay(d, "100", "100")), statDay(d.next(), "110", "100")}, {}, d.next());
  data = buildPnlStatisticsData(PnlStatisticsRequest{}, *result, nullptr, kUtc);
  EXPECT_EQ(incompleteFlags(data.cumulative), (std::vector<bool>{true, true}));
  // The second day's change is taken from the incomplete first day and is marked for it.
  EXPECT_EQ(incompleteFlags(data.period), (std::vector<bool>{true}));

  // Monthly: a day inside April marks April's change but not its last
  // day's cumulative figure, nor May's change from April's last day.
  PnlStatisticsRequest monthly;
  monthly.period = PnlStatisticsPeriod::monthly;
  monthly.range = PnlStatisticsRange::year1;
  result = statsResult({statDay(day(2024, 3, 31), "105", "100"), unpriced(statDay(day(2024, 4, 10), "20", "100")),
                        statDay(day(2024, 4, 30), "120", "100"), statDay(day(2024, 5, 31), "150", "100")},
                       {}, day(2024, 6, 15));
  data = buildPnlStatisticsData(monthly, *result, nullptr, kUtc);
  EXPECT_EQ(incompleteFlags(data.cumulative), (std::vector<bool>{false, false, false}));
  // A monthly change is marked when a day inside its month is incomplete, while a cumulative
  // figure looks at the base day and its own day. Hence 10 April shows up here and not in the line
  // above.
  EXPECT_EQ(incompleteFlags(data.period), (std::vector<bool>{false, true, false}));
}

TEST(PnlStatisticsTest, NoValuationsGiveEmptyLines) {
  // Built without statsResult(), which would add a series for each account and register the
  // benchmark asset.
  auto facts = factsWith({account("a")});
  kernel::KernelResult::Parts parts;
  parts.facts = std::move(facts);
  const kernel::KernelResult result(std::move(parts));
  const auto data = buildPnlStatisticsData(benchmarkRequest(), result, nullptr, kUtc);
  EXPECT_TRUE(data.cumulative.empty());
  EXPECT_TRUE(data.period.empty());
  EXPECT_TRUE(data.benchmarkMissing);
  // The account is counted from the facts, so it is there even without a single valuation.
  EXPECT_EQ(data.accountCount, 1u);
}

}  // namespace
}  // namespace cindral::dashboard
