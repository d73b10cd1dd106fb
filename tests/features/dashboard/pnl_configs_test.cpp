// Props of the profit-and-loss and data overview widgets and their requests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unordered_set>

#include "features/dashboard/domain/pnl_configs.h"

namespace cindral::dashboard {
namespace {

using json = nlohmann::ordered_json;

TEST(PnlConfigsTest, CumulativePropsReadLeniently) {
  struct Case {
    const char* props;
    CumulativePnlGrouping grouping;
    bool showTitle;
    bool historical;
  };
  // Words are trimmed but must match in case, so " risk " works and "Risk" does not. Text in place
  // of a bool and props that are an array fall back to the defaults.
  const Case cases[] = {
      {R"({"grouping":" risk "})", CumulativePnlGrouping::risk, true, false},
      {R"({"grouping":"Risk"})", CumulativePnlGrouping::asset, true, false},
      {R"({"grouping":3})", CumulativePnlGrouping::asset, true, false},
      {R"({"grouping":"account","showTitle":"false"})", CumulativePnlGrouping::account, true, false},
      {R"({"showTitle":false,"includeHistoricalPnl":"true"})", CumulativePnlGrouping::asset, false, false},
      {R"({"includeHistoricalPnl":true})", CumulativePnlGrouping::asset, true, true},
      {R"([1,2])", CumulativePnlGrouping::asset, true, false},
  };
  for (const auto& c : cases) {
    const auto config = CumulativePnlConfig::fromProps(json::parse(c.props));
    EXPECT_EQ(config.grouping, c.grouping) << c.props;
    EXPECT_EQ(config.showTitle, c.showTitle) << c.props;
    EXPECT_EQ(config.includeHistoricalPnl, c.historical) << c.props;
  }
  // Currency codes are trimmed and upper-cased, unlike the grouping words, whose case must already
  // match.
  EXPECT_EQ(CumulativePnlConfig::fromProps(json::parse(R"({"displayCurrency":" usd "})")).displayCurrency, "USD");
  EXPECT_EQ(defaultCumulativePnlProps().dump(),
            R"({"showTitle":true,"grouping":"asset","riskThresholds":{"lowMax":0.15,"mediumMax":0.25,"highMax":0.4},)"
            R"("displayCurrency":null,"includeHistoricalPnl":false})");
  // No field has its default value, so one forgotten in writing or reading would break the round
  // trip.
  const CumulativePnlConfig custom{false, CumulativePnlGrouping::risk, {0.1, 0.2, 0.3}, "EUR", true};
  EXPECT_EQ(CumulativePnlConfig::fromProps(custom.toProps()), custom);
  EXPECT_EQ(custom.hash(), CumulativePnlConfig::fromProps(custom.toProps()).hash());
}

TEST(PnlConfigsTest, CumulativeMergeKeepsUnknownKeysInsideThresholds) {
  const CumulativePnlConfig config{true, CumulativePnlGrouping::account, {0.2, 0.3, 0.5}, std::nullopt, false};
  // Holds foreign keys at both levels, x outside and note inside riskThresholds, next to values
  // that have to be replaced.
  const json merged =
      config.mergeInto(json::parse(R"({"x":1,"riskThresholds":{"lowMax":0.1,"note":"a"},"grouping":"asset"})"));
  // Known keys are overwritten where they stand, new ones are added at the end, and x and note
  // survive. ordered_json makes that order visible in the text.
  EXPECT_EQ(merged.dump(),
            R"({"x":1,"riskThresholds":{"lowMax":0.2,"note":"a","mediumMax":0.3,"highMax":0.5},"grouping":"account",)"
            R"("showTitle":true,"displayCurrency":null,"includeHistoricalPnl":false})");
}

TEST(PnlConfigsTest, RequestsHashByContent) {
  const std::vector<std::string> ids{"a", "b"};
  CumulativePnlRequest a{ids, "USD", CumulativePnlGrouping::risk, {}, true};
  // A separate vector with the same content, so equality and hash cannot rest on the identity of
  // the list.
  CumulativePnlRequest b{std::vector<std::string>{"a", "b"}, "USD", CumulativePnlGrouping::risk, {}, true};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  // Account order is part of the request: swapping the ids makes it unequal.
  b.accountIds = std::vector<std::string>{"b", "a"};
  EXPECT_NE(a, b);
  EXPECT_NE(CumulativePnlRequest{}, a);
  EXPECT_EQ(CumulativePnlRequest{}.hash(), CumulativePnlRequest{}.hash());

  // 250000 and 250000.00 are one limit.
  const MonthlyFlowRequest m1{ids, Decimal::parse("250000"), "CNY"};
  const MonthlyFlowRequest m2{ids, Decimal::parse("250000.00"), "CNY"};
  EXPECT_EQ(m1, m2);
  std::unordered_set<MonthlyFlowRequest> set{m1};
  // A set finds an element through its hash first, so equal decimals with different trailing zeros
  // must also hash alike. Equality alone would not be enough.
  EXPECT_TRUE(set.contains(m2));

  std::unordered_set<PnlStatisticsRequest> stats{PnlStatisticsRequest{ids, std::nullopt, PnlStatisticsPeriod::monthly,
                                                                      PnlStatisticsRange::year3, "spy"}};
  // The request looked up is built anew, so the hit depends on both hash and equality by content.
  EXPECT_TRUE(stats.contains(PnlStatisticsRequest{std::vector<std::string>{"a", "b"}, std::nullopt,
                                                  PnlStatisticsPeriod::monthly, PnlStatisticsRange::year3, "spy"}));
  // Only the range differs, which must be enough to miss.
  EXPECT_FALSE(stats.contains(
      PnlStatisticsRequest{ids, std::nullopt, PnlStatisticsPeriod::monthly, PnlStatisticsRange::year5, "spy"}));
  EXPECT_EQ((DailyPnlCalendarRequest{ids, "USD"}).hash(), (DailyPnlCalendarRequest{ids, "USD"}).hash());
  EXPECT_EQ((DataOverviewRequest{ids, "USD", true}).hash(), (DataOverviewRequest{ids, "USD", true}).hash());
}

TEST(PnlConfigsTest, DailyCalendarAlwaysShowsAmountOrPercent) {
  struct Case {
    const char* props;
    bool amount;
    bool percent;
  };
  // With both switched off the amount is turned back on, so the calendar has something to show.
  // The text "true" is no bool and leaves percent at its default false; likewise the text "false"
  // leaves the amount on.
  const Case cases[] = {
      {R"({"showAmount":false,"showPercent":false})", true, false},
      {R"({"showAmount":false,"showPercent":true})", false, true},
      {R"({"showPercent":"true"})", true, false},
      {R"({"showAmount":"false","showPercent":true})", true, true},
  };
  for (const auto& c : cases) {
    const auto config = DailyPnlCalendarConfig::fromProps(json::parse(c.props));
    EXPECT_EQ(config.showAmount, c.amount) << c.props;
    EXPECT_EQ(config.showPercent, c.percent) << c.props;
  }
  EXPECT_EQ(defaultDailyPnlCalendarProps().dump(),
            R"({"showTitle":true,"showAmount":true,"showPercent":false,"displayCurrency":null})");
  EXPECT_EQ(previewDailyPnlCalendarProps(), defaultDailyPnlCalendarProps());
  // dataSource is no key of this config and stands for whatever else shares the props.
  const json merged = DailyPnlCalendarConfig{false, false, true, "HKD"}.mergeInto(
      json::parse(R"({"dataSource":{"kind":"accounts","all":true},"showPercent":false})"));
  // dataSource is kept, showPercent changes in its place, and the remaining keys follow at the
  // end.
  EXPECT_EQ(merged.dump(), R"({"dataSource":{"kind":"accounts","all":true},"showPercent":true,"showTitle":false,)"
                           R"("showAmount":false,"displayCurrency":"HKD"})");
  // Reading the merged props gives the config back; the additional key does not disturb it.
  EXPECT_EQ(DailyPnlCalendarConfig::fromProps(merged), (DailyPnlCalendarConfig{false, false, true, "HKD"}));
}

TEST(PnlConfigsTest, StatisticsInvariantsHoldAfterReading) {
  using P = PnlStatisticsPeriod;
  using R = PnlStatisticsRange;
  // The range has to fit the period. An unfitting one becomes the default of that period: monthly
  // with "1m" gives one year, daily with "3y" gives one month. "Monthly" fails on its case, so the
  // period itself is daily.
  const std::tuple<const char*, P, R> ranges[] = {
      {R"({"period":"monthly","range":"1m"})", P::monthly, R::year1},
      {R"({"period":"Monthly"})", P::daily, R::month1},
      {R"({"range":"  6m "})", P::daily, R::month6},
      {R"({"period":"monthly","range":"5y"})", P::monthly, R::year5},
      {R"({"period":"daily","range":"3y"})", P::daily, R::month1},
      {R"({"range":12})", P::daily, R::month1},
  };
  for (const auto& [props, period, range] : ranges) {
    const auto c = PnlStatisticsConfig::fromProps(json::parse(props));
    EXPECT_EQ(c.period, period) << props;
    EXPECT_EQ(c.range, range) << props;
  }
  using L = PnlStatisticsLine;
  const auto read = [](const char* props) { return PnlStatisticsConfig::fromProps(json::parse(props)); };
  auto c = read(R"({"lines":{"benchmark":{"enabled":true,"amount":false,"percent":true}}})");
  // The benchmark asked for percent only and comes back with amount only, whereas the period line
  // further down may keep percent alone.
  EXPECT_EQ(c.optionsFor(L::benchmark), (PnlLineOptions{true, true, false}));
  // A line missing from the props takes its own defaults.
  EXPECT_EQ(c.optionsFor(L::cumulative), (PnlLineOptions{true, true, false}));
  EXPECT_FALSE(c.hasPercentLine());
  c = read(R"({"lines":{"cumulative":{"enabled":false},"period":{"enabled":false}}})");
  // With both switched off no line would be left, as the benchmark is off by default, so the whole
  // set returns to the defaults.
  EXPECT_EQ(c.lines, PnlStatisticsConfig().lines);
  c = read(R"({"lines":{"period":{"enabled":true,"amount":false,"percent":false}}})");
  // An enabled line with neither amount nor percent gets the amount back.
  EXPECT_EQ(c.optionsFor(L::period), (PnlLineOptions{true, true, false}));
  c = read(R"({"lines":{"period":{"enabled":"yes","amount":false,"percent":true}}})");
  // "yes" is no bool, so enabled keeps its default true, while the two valid bools beside it are
  // still used.
  EXPECT_EQ(c.optionsFor(L::period), (PnlLineOptions{true, false, true}));
  EXPECT_TRUE(c.hasPercentLine());
  // The amount comes from the cumulative line, which the props did not mention.
  EXPECT_TRUE(c.hasAmountLine());
  c = read(R"({"lines":"all","benchmarkAssetId":"  ","displayCurrency":" gbp"})");
  EXPECT_EQ(c.lines, PnlStatisticsConfig().lines);
  // A blank id means no benchmark, not an asset with an empty id.
  EXPECT_EQ(c.benchmarkAssetId, std::nullopt);
  EXPECT_EQ(c.displayCurrency, "GBP");
  // The id is trimmed but keeps its case, unlike the currency.
  EXPECT_EQ(read(R"({"benchmarkAssetId":" spy "})").benchmarkAssetId, "spy");

  PnlStatisticsConfig missing;
  // Lines are optional entries by position, and index 2 is the benchmark. Clearing one makes a
  // state that differs from a line switched off.
  missing.lines[2].reset();
  // Asking for a cleared line gives plain options and no failure. Writing uses the defaults of
  // that line, so the props stay complete.
  EXPECT_EQ(missing.optionsFor(L::benchmark), PnlLineOptions{});
  EXPECT_EQ(missing.toProps()["lines"]["benchmark"], PnlLineOptions::defaultsFor(L::benchmark).toJson());

  EXPECT_EQ(defaultPnlStatisticsProps().dump(),
            R"({"showTitle":true,"period":"daily","range":"1m","lines":{)"
            R"("cumulative":{"enabled":true,"amount":true,"percent":false},)"
            R"("period":{"enabled":true,"amount":true,"percent":false},)"
            R"("benchmark":{"enabled":false,"amount":true,"percent":false}},"benchmarkAssetId":null,"displayCurrency":null})");
  EXPECT_EQ(previewPnlStatisticsProps(), defaultPnlStatisticsProps());
  // Monthly with "3y" is a fitting pair; otherwise the range would be replaced while reading and
  // the round trip would prove less.
  const auto round = read(R"({"period":"monthly","range":"3y","benchmarkAssetId":"a1","showTitle":false})");
  EXPECT_EQ(PnlStatisticsConfig::fromProps(round.toProps()), round);
  EXPECT_EQ(PnlStatisticsConfig::fromProps(round.toProps()).hash(), round.hash());
}

TEST(PnlConfigsTest, StatisticsMergeKeepsUnknownLinesAndLineKeys) {
  PnlStatisticsConfig config;
  // Index 1 is the period line; percent only makes it differ from the defaults that the merge
  // writes for the others.
  config.lines[1] = PnlLineOptions{true, false, true};
  // " period " with blanks names a known line once trimmed, next to the exact key "period".
  const json merged = config.mergeInto(json::parse(
      R"({"keep":true,"lines":{"extra":{"x":1}," period ":{"y":2},"period":{"color":"red","enabled":false}}})"));
  // The foreign line extra stays in front and the known lines follow in fixed order. The padded "
  // period " is removed, so only one such line remains, and color comes from the exact key.
  EXPECT_EQ(merged.dump(),
            R"({"keep":true,"lines":{"extra":{"x":1},)"
            R"("cumulative":{"enabled":true,"amount":true,"percent":false},)"
            R"("period":{"color":"red","enabled":true,"amount":false,"percent":true},)"
            R"("benchmark":{"enabled":false,"amount":true,"percent":false}},)"
            R"("showTitle":true,"period":"daily","range":"1m","benchmarkAssetId":null,"displayCurrency":null})");
}

TEST(PnlConfigsTest, WindowStarts) {
  using P = PnlStatisticsPeriod;
  using R = PnlStatisticsRange;
  const QTimeZone utc = QTimeZone::utc();
  const QDate asOf(2025, 3, 15);
  // Daily windows count days back: 30 from 15 March is 13 February, 183 is 13 September and 365 is
  // 15 March 2024. Monthly windows start on the first of a month and include the current one, so
  // one year is April 2024 to March 2025. In the last row the range does not fit the period and
  // the window is that period's default, 30 days or 12 months.
  const std::tuple<R, P, QDate> cases[] = {
      {R::month1, P::daily, QDate(2025, 2, 13)},   {R::month6, P::daily, QDate(2024, 9, 13)},
      {R::month12, P::daily, QDate(2024, 3, 15)},  {R::year1, P::monthly, QDate(2024, 4, 1)},
      {R::year3, P::monthly, QDate(2022, 4, 1)},   {R::year5, P::monthly, QDate(2020, 4, 1)},
      {R::year3, P::daily, QDate(2025, 2, 13)},    {R::month6, P::monthly, QDate(2024, 4, 1)},
  };
  for (const auto& [range, period, day] : cases) {
    const QDateTime start = rangeStartFor(range, asOf, period, utc);
    EXPECT_EQ(start.date(), day) << storageKey(range);
    EXPECT_EQ(start.time(), QTime(0, 0));
  }
  // Twelve months ending in November 2025 start in December of the year before, so the month has
  // to carry over the year end.
  EXPECT_EQ(rangeStartFor(R::year1, QDate(2025, 11, 30), P::monthly, utc).date(), QDate(2024, 12, 1));

  // A fixed number of seconds back from local midnight: across the March
  // clock change the start is 23:00 on the day before.
  const QTimeZone ny("America/New_York");
  // The zone comes from the time zone data of the system; without it the times below would mean
  // nothing, so the test stops here.
  ASSERT_TRUE(ny.isValid());
  // 30 * 86400 seconds before 15 March 00:00 at UTC-4 is 13 February 04:00 UTC, which is 23:00 on
  // the 12th at UTC-5.
  const QDateTime start = rangeStartFor(R::month1, asOf, P::daily, ny);
  EXPECT_EQ(start.toTimeZone(ny).date(), QDate(2025, 2, 12));
  EXPECT_EQ(start.toTimeZone(ny).time(), QTime(23, 0));
  // The monthly start is a calendar date at local midnight and is not counted in seconds.
  EXPECT_EQ(rangeStartFor(R::year1, asOf, P::monthly, ny).toTimeZone(ny),
            QDateTime(QDate(2024, 4, 1), QTime(0, 0), ny));
}

TEST(PnlConfigsTest, DataOverviewSelections) {
  using M = DataOverviewMetric;
  using D = DataOverviewDisplayMode;
  using S = DataOverviewMetricSelection;
  const auto read = [](const char* props) { return DataOverviewConfig::fromProps(json::parse(props)).selections; };
  // The two figures used whenever neither list yields a usable entry.
  const std::vector<S> defaults{{M::netWorth, D::amount}, {M::cash, D::amount}};
  // At most two selections are kept, in the order given, so net_worth in third place is dropped.
  EXPECT_EQ(read(R"({"selections":["income","cash","net_worth"]})"),
            (std::vector<S>{{M::income, D::amount}, {M::cash, D::amount}}));
  // Repeated, unknown and non-text entries are skipped without taking one of the two places;
  // otherwise cash at the end would be lost. "income" as text and as an object with that id count
  // as the same metric.
  EXPECT_EQ(read(R"({"selections":["income",{"id":"income"},"bogus",7,"cash"]})"),
            (std::vector<S>{{M::income, D::amount}, {M::cash, D::amount}}));
  // The metric decides over the requested display: holding_gain_pct exists only as a percentage
  // and cash only as an amount, so both requests are turned round.
  EXPECT_EQ(read(R"({"selections":[{"id":"holding_gain_pct","display":"amount"},{"id":"cash","display":"percent"}]})"),
            (std::vector<S>{{M::holdingGainPct, D::percent}, {M::cash, D::amount}}));
  // "metric" serves as the name when "id" is missing or null. Without a display, month_twr comes
  // out as a percentage.
  EXPECT_EQ(read(R"({"selections":[{"metric":"income"},{"id":null,"metric":" month_twr "}]})"),
            (std::vector<S>{{M::income, D::amount}, {M::monthTwr, D::percent}}));
  // An empty selections list passes on to "metrics", with "percentMetrics" naming those shown as a
  // percentage.
  EXPECT_EQ(read(R"({"selections":[],"metrics":["net_worth","cumulative_twr"],"percentMetrics":["cumulative_twr"]})"),
            (std::vector<S>{{M::netWorth, D::amount}, {M::cumulativeTwr, D::percent}}));
  // "metrics" takes objects too and follows the same rules: the second cash is skipped, and income
  // comes too late for a place.
  EXPECT_EQ(read(R"({"metrics":[{"metric":"cash","display":"percent"},"cash","total_gain","income"]})"),
            (std::vector<S>{{M::cash, D::amount}, {M::totalGain, D::amount}}));
  // A bare text in place of a list is not read as a list of one.
  EXPECT_EQ(read(R"({"selections":"net_worth","metrics":"cash"})"), defaults);
  EXPECT_EQ(read(R"({})"), defaults);

  const auto config = DataOverviewConfig::fromProps(json::parse(
      R"({"showTitle":"no","displayCurrency":" eur ","includeHistoricalPnl":true,"metrics":["market_value"]})"));
  EXPECT_TRUE(config.showTitle);
  EXPECT_TRUE(config.includeHistoricalPnl);
  EXPECT_EQ(config.displayCurrency, "EUR");
  // One valid metric stays alone and is not filled up to two. It was read from "metrics" but is
  // written as "selections", so a saved config has a single form.
  EXPECT_EQ(config.toProps().dump(),
            R"({"showTitle":true,"selections":[{"id":"market_value","display":"amount"}],"displayCurrency":"EUR",)"
            R"("includeHistoricalPnl":true})");
  EXPECT_EQ(DataOverviewConfig::fromProps(config.toProps()), config);
  EXPECT_EQ(defaultDataOverviewProps().dump(),
            R"({"showTitle":true,"selections":[{"id":"net_worth","display":"amount"},{"id":"cash","display":"amount"}],)"
            R"("displayCurrency":null,"includeHistoricalPnl":false})");
}

TEST(PnlConfigsTest, DataOverviewMetricTable) {
  int percentOnly = 0;
  int experimental = 0;
  int signedCount = 0;
  // Relies on the enum values running from 0 without gaps up to the count.
  for (std::size_t i = 0; i < kDataOverviewMetricCount; ++i) {
    const auto m = static_cast<DataOverviewMetric>(i);
    // The key of a metric must read back as the same metric, so two metrics cannot share one key.
    EXPECT_EQ(tryParseDataOverviewMetric(json(std::string(storageKey(m)))), m);
    percentOnly += supportsAmount(m) ? 0 : 1;
    experimental += isExperimental(m) ? 1 : 0;
    signedCount += isSigned(m) ? 1 : 0;
  }
  // These three totals pin the metric table: adding a metric or changing one of its flags means
  // adjusting them on purpose.
  EXPECT_EQ(percentOnly, 4);
  EXPECT_EQ(experimental, 5);
  EXPECT_EQ(signedCount, 11);
  // Metric keys are matched with their case, like the other words in the props.
  EXPECT_EQ(tryParseDataOverviewMetric(json("Net_Worth")), std::nullopt);
  // One metric of the percent-only group by name, since the totals alone would not notice two
  // flags swapped.
  EXPECT_FALSE(supportsAmount(DataOverviewMetric::contributedReturn));
  EXPECT_TRUE(isSigned(DataOverviewMetric::historicalPnl));
  EXPECT_FALSE(isSigned(DataOverviewMetric::monthIncome));
}

}  // namespace
}  // namespace cindral::dashboard
