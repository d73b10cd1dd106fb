/*
 * Checks return figures computed from rows of daily valuations, both through the single measure
 * functions and through the complete result of measurePerformance. Hand-built rows go into a
 * Scope, which points the measure inputs at its own facts and series; narrower tests hand rows
 * straight to the time-weighted, money-weighted and simple return functions. The expected figures
 * can be worked out by hand from each row's value, inflow and outflow. Where a figure must be
 * absent, many of the tests also pin the diagnostic codes, notes or status that go with it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "features/portfolio/domain/performance_measure.h"
#include "measure_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;
using measure::Range;

// The scope is one transaction-tracked account "acc".
struct Scope {
  // The id must stay the same here, in measure and in scopeOf, because it ties the account's facts
  // to its valuation series.
  CanonicalFacts facts = factsWith({account("acc")});
  ValuationSeries series;
  // Start and end left empty measure the whole series. The inputs point at this object's members
  // and are built anew for each call, so a Scope can be returned or copied without leaving old
  // pointers behind.
  PerformanceResult measure(MeasureProfile profile = MeasureProfile::full,
                            std::optional<KernelDate> start = std::nullopt,
                            std::optional<KernelDate> end = std::nullopt) const {
    MeasureInputs in;
    // One account makes up the whole scope, so the same series is passed as the account's own and,
    // below, as the scope's.
    in.accountSeries = {AccountSeriesRef{"acc", &series}};
    in.facts = &facts;
    in.profile = profile;
    in.series = &series;
    in.start = start;
    in.end = end;
    return measurePerformance(in);
  }
};

// Takes the rows by value: a caller that passes a named vector keeps its own copy and can alter it
// for a second Scope, as the basis test does.
Scope scopeOf(std::vector<DailyValuation> valuations) {
  Scope s;
  s.series = seriesOf("acc", std::move(valuations));
  return s;
}

TEST(Twr, FourDaysWithAnInflowAndAnOutflow) {
  // The amounts after the day are the value, the inflow and the outflow. An inflow is added to the
  // day's starting base and an outflow to its end value: 1050/1000, then 1600/(1050+500), then
  // (1380+200)/1600.
  const Scope s = scopeOf({valuation(day(2024, 1, 1), "1000"), valuation(day(2024, 1, 2), "1050"),
                           valuation(day(2024, 1, 3), "1600", "500"), valuation(day(2024, 1, 4), "1380", "0", "200")});
  const auto twr = measure::timeWeightedReturns(s.series.valuations);
  // Four valuations give three samples, one for each step between neighbours. This must be an
  // ASSERT, since the lines below index the samples.
  ASSERT_EQ(twr.samples.size(), 3u);
  EXPECT_DOUBLE_EQ(twr.samples[0].periodReturn, 0.05);
  EXPECT_DOUBLE_EQ(twr.samples[1].periodReturn, 0.032258064516);  // truncated at 12 places
  EXPECT_DOUBLE_EQ(twr.samples[2].periodReturn, -0.0125);
  EXPECT_TRUE(twr.reasons.empty());

  const PerformanceResult r = s.measure();
  ASSERT_TRUE(r.returns.twr);
  // The chain is 1.05 * 1.032258064516 * 0.9875 - 1, so the truncation of the second sample
  // carries through to the total.
  EXPECT_DOUBLE_EQ(*r.returns.twr, 0.070322580645);
  ASSERT_TRUE(r.returns.valueReturn);
  // The gain without the flows, over the starting value: (1380 - 1000 - 500 + 200) / 1000 = 80 /
  // 1000.
  EXPECT_DOUBLE_EQ(*r.returns.valueReturn, 0.08);
  EXPECT_FALSE(r.returns.annualizedTwr);  // under 30 days
  EXPECT_FALSE(r.returns.annualizedValueReturn);
  EXPECT_TRUE(r.quality.reasons.empty());
  ASSERT_EQ(r.points.size(), 4u);
  // The first point is the zero from which the curve starts, which is why there is one point more
  // than there are samples; the last point equals the total TWR.
  EXPECT_EQ(r.points[0], (PerformancePoint{day(2024, 1, 1), 0.0}));
  EXPECT_DOUBLE_EQ(r.points[3].value, 0.070322580645);
  ASSERT_TRUE(r.summary);
  EXPECT_EQ(r.summary->amount, D("1380"));  // from inception: the last value
}

TEST(Twr, OneYearWithMoneyWeightedReturn) {
  // The two steps return 1560/1500 = 1.04 and 1650/1560, which chain to 1.1. Since 2024 is a leap
  // year, the range spans exactly 365 days.
  const Scope s = scopeOf({valuation(day(2024, 1, 1), "1000"), valuation(day(2024, 7, 1), "1560", "500"),
                           valuation(day(2024, 12, 31), "1650")});
  const PerformanceResult r = s.measure();
  ASSERT_TRUE(r.returns.twr && r.returns.valueReturn && r.returns.irr && r.returns.irrPeriodReturn);
  EXPECT_NEAR(*r.returns.twr, 0.1, 1e-12);
  // 1650 - 1000 - 500 leaves a gain of 150 on the opening 1000. The TWR is lower because it counts
  // the inflow in the base of the step in which it arrives.
  EXPECT_NEAR(*r.returns.valueReturn, 0.15, 1e-12);
  EXPECT_NEAR(*r.returns.irr, 0.1207080, 5e-7);
  // The annual rate brought back to the 365 days held: 1.1207080 ^ (365 / 365.25) - 1. A year
  // counts as 365.25 days, so the two rates differ slightly even over this range.
  EXPECT_NEAR(*r.returns.irrPeriodReturn, 0.1206206, 5e-7);
  ASSERT_TRUE(r.returns.annualizedTwr);
  EXPECT_NEAR(*r.returns.annualizedTwr, std::pow(1.1, 365.25 / 365) - 1, 1e-12);
  EXPECT_TRUE(r.quality.reasons.empty());
}

// Solves dated flows directly, without valuations, to reach both the widening of the search
// interval and each way in which no rate is found.
TEST(Xirr, BracketAndFailures) {
  struct Case {
    const char* name;
    std::vector<std::pair<KernelDate, double>> flows;
    // Empty when a rate must be found; otherwise the single reason expected in its place.
    std::optional<DiagnosticCode> reason;
  };
  const KernelDate d0 = day(2024, 1, 1);
  // Turning 1 into 16 in 365 days needs a rate of about 15, and into 5000 one of about 5028, so
  // the upper bound has to grow. Doubling in one day would need 2^365.25 - 1, roughly 10^110,
  // which is out of reach. Two payments out never change sign, and a single flow is too few.
  const std::vector<Case> cases = {
      {"upper bound doubles once", {{d0, -1}, {d0.plusDays(365), 16}}, std::nullopt},
      {"upper bound doubles many times", {{d0, -1}, {d0.plusDays(365), 5000}}, std::nullopt},
      {"too steep to bracket", {{d0, -1}, {d0.plusDays(1), 2}}, DiagnosticCode::irrNoConvergence},
      {"no sign change", {{d0, -1}, {d0.plusDays(10), -2}}, DiagnosticCode::irrNoSignChange},
      {"one flow", {{d0, -1}}, DiagnosticCode::irrInsufficientFlows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto irr = measure::xirrOfFlows(c.flows);
    if (c.reason) {
      EXPECT_FALSE(irr.rate);
      EXPECT_EQ(irr.reasons, std::vector<DiagnosticCode>{*c.reason});
      // There is no rate to test after a failure, so the net present value check below is skipped.
      continue;
    }
    ASSERT_TRUE(irr.rate);
    EXPECT_TRUE(irr.reasons.empty());
    // The found rate is put back into the flows instead of being compared with a fixed number:
    // discounted to the first day, they must sum to nearly zero. This holds whatever method finds
    // the root.
    double npv = 0;
    for (const auto& [d, amount] : c.flows) npv += amount / std::pow(1 + *irr.rate, (d - d0) / 365.25);
    EXPECT_NEAR(npv, 0, 1e-6);
  }
}

TEST(Xirr, RangeFlows) {
  // Only contributions and a last value of 0: nothing ever comes back.
  const auto noReturn = measure::xirr(std::vector<DailyValuation>{
      valuation(day(2024, 1, 1), "0"), valuation(day(2024, 1, 2), "0", "100"), valuation(day(2024, 1, 3), "0", "100")});
  EXPECT_EQ(noReturn.reasons, std::vector<DiagnosticCode>{DiagnosticCode::irrNoSignChange});
  // An unknown flow on the first valuation counts too.
  const auto unknown = measure::xirr(std::vector<DailyValuation>{
      valuation(day(2024, 1, 1), "100", "0", "0", FlowSource::unknown), valuation(day(2024, 1, 2), "110")});
  EXPECT_EQ(unknown.reasons, std::vector<DiagnosticCode>{DiagnosticCode::irrUnknownFlow});
  // A constant value over 40 days earns nothing.
  const Scope flat = scopeOf({valuation(day(2024, 1, 1), "500"), valuation(day(2024, 1, 21), "500"),
                              valuation(day(2024, 2, 10), "500")});
  const PerformanceResult r = flat.measure();
  ASSERT_TRUE(r.returns.twr && r.returns.valueReturn && r.returns.annualizedTwr && r.returns.irr);
  // The equal values divide to exactly 1, so zero is compared exactly; the IRR comes from a
  // numeric search and needs a tolerance.
  EXPECT_EQ(*r.returns.twr, 0);
  EXPECT_EQ(*r.returns.valueReturn, 0);
  EXPECT_EQ(*r.returns.annualizedTwr, 0);
  EXPECT_NEAR(*r.returns.irr, 0, 1e-7);
}

// Fixes when a step joins the chain, when it is left out, and which of these cases also withhold
// the total.
TEST(Twr, ChainRules) {
  const KernelDate d = day(2024, 3, 1);
  struct Case {
    const char* name;
    std::vector<DailyValuation> range;
    std::optional<double> twr;
    std::vector<DiagnosticCode> reasons;
    // An excluded sample stays in the list with a return of 0, so there is still one entry per
    // step and the two vectors here must have equal lengths.
    std::vector<bool> excluded;  // per sample
    std::vector<double> periodReturns;
  };
  // A step's base is the value before it plus the inflow. In the second case 210 / (100 + 100)
  // gives 0.05. In the third, 0.4 / 100 gives -0.996, and the next base of 0.4 + 0.1 is too small
  // to chain, yet the total stands. In the negative-base case 100 - 200 makes the base -100, which
  // withholds the total with a reason. An unknown flow withholds it too, although the next step
  // still returns 121 / 110 - 1.
  const std::vector<Case> cases = {
      {"funded on the first day starts the chain the next day",
       {valuation(d, "0"), valuation(d.plusDays(1), "1000", "1000"), valuation(d.plusDays(2), "1100")},
       0.1,
       {},
       {true, false},
       {0, 0.1}},
      {"an inflow enlarges the day's base",
       {valuation(d, "100"), valuation(d.plusDays(1), "210", "100")},
       0.05,
       {},
       {false},
       {0.05}},
      {"a tiny base after the chain started adds nothing",
       {valuation(d, "100"), valuation(d.plusDays(1), "0.4"), valuation(d.plusDays(2), "0.7", "0.1")},
       -0.996,
       {},
       {false, true},
       {-0.996, 0}},
      {"an unknown flow leaves the TWR absent",
       {valuation(d, "100"), valuation(d.plusDays(1), "110", "0", "0", FlowSource::unknownBoundaryTransfer),
        valuation(d.plusDays(2), "121")},
       std::nullopt,
       {DiagnosticCode::twrUnknownFlow},
       {true, false},
       {0, 0.1}},
      {"a negative end value",
       {valuation(d, "100"), valuation(d.plusDays(1), "-5")},
       std::nullopt,
       {DiagnosticCode::twrNegativeValue, DiagnosticCode::twrNoChain},
       {true},
       {0}},
      {"negative start values before the chain pass silently",
       {valuation(d, "-50"), valuation(d.plusDays(1), "100", "150"), valuation(d.plusDays(2), "110")},
       0.1,
       {},
       {true, false},
       {0, 0.1}},
      {"a negative base once chained",
       {valuation(d, "100"), valuation(d.plusDays(1), "100"), valuation(d.plusDays(2), "10", "-200")},
       std::nullopt,
       {DiagnosticCode::twrNegativeDenominator},
       {false, true},
       {0, 0}},
      {"never chained",
       {valuation(d, "0"), valuation(d.plusDays(1), "0")},
       std::nullopt,
       {DiagnosticCode::twrNoChain},
       {true},
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto twr = measure::timeWeightedReturns(c.range);
    // Presence is compared on its own first, so the values are read only when both sides have one.
    EXPECT_EQ(twr.twr.has_value(), c.twr.has_value());
    if (twr.twr && c.twr) {
      EXPECT_NEAR(*twr.twr, *c.twr, 1e-12);
    }
    // Order counts in this comparison: the negative end value must come before the missing chain.
    EXPECT_EQ(twr.reasons, c.reasons);
    ASSERT_EQ(twr.samples.size(), c.excluded.size());
    for (std::size_t i = 0; i < c.excluded.size(); ++i) {
      EXPECT_EQ(twr.samples[i].excluded, c.excluded[i]) << i;
      EXPECT_NEAR(twr.samples[i].periodReturn, c.periodReturns[i], 1e-12) << i;
      // Every case uses consecutive days, so each step, excluded or not, covers one day.
      EXPECT_EQ(twr.samples[i].days, 1);
    }
  }
}

TEST(Twr, DegradedAndPartialRowsWarn) {
  // Both later rows are partly unpriced and both have degraded flow sources, of two different
  // kinds.
  DailyValuation partial = valuation(day(2024, 3, 2), "110", "10", "0", FlowSource::costBasisFallback);
  partial.valueStatus = ValueStatus::partialUnpriced;
  DailyValuation second = valuation(day(2024, 3, 3), "120", "5", "0", FlowSource::mixed);
  second.valueStatus = ValueStatus::partialUnpriced;
  const auto twr = measure::timeWeightedReturns(std::vector<DailyValuation>{valuation(day(2024, 3, 1), "100"),
                                                                            partial, second});
  // The unpriced warning appears once for the two rows, while the flow warning appears once for
  // each of them. Neither one withholds the TWR.
  EXPECT_EQ(twr.warnings, (std::vector<DiagnosticCode>{DiagnosticCode::partialUnpricedRows,
                                                       DiagnosticCode::degradedFlowProvenance,
                                                       DiagnosticCode::degradedFlowProvenance}));
  EXPECT_TRUE(twr.twr);
}

TEST(Annualize, Bounds) {
  const KernelDate s = day(2024, 1, 1);
  // The threshold lies between 29 and 30 days: shorter ranges get no annualized figure instead of
  // a wildly scaled one.
  EXPECT_FALSE(measure::annualize(0.1, s, s.plusDays(29)));
  ASSERT_TRUE(measure::annualize(0.1, s, s.plusDays(30)));
  EXPECT_NEAR(*measure::annualize(0.1, s, s.plusDays(30)), std::pow(1.1, 365.25 / 30) - 1, 1e-12);
  EXPECT_EQ(measure::annualize(-1.0, s, s.plusDays(100)), -1.0);
  // Losses of more than everything are held at -1, because a negative growth factor has no real
  // fractional power.
  EXPECT_EQ(measure::annualize(-1.5, s, s.plusDays(100)), -1.0);
  EXPECT_FALSE(measure::annualize(std::nullopt, s, s.plusDays(100)));
  // The reverse conversion takes the dates first and the rate last, unlike annualize. With no time
  // between the dates the rate comes back unscaled.
  EXPECT_EQ(measure::periodReturnFromAnnualized(s, s, 0.2), 0.2);  // under one day
  EXPECT_EQ(measure::periodReturnFromAnnualized(s, s.plusDays(10), -2.0), -1.0);
}

TEST(MeasurePerformance, Profiles) {
  // The range covers 91 days and gives two samples, enough for annualizing and volatility, so
  // whatever a smaller profile lacks is absent because of the profile and not because of the data.
  const Scope s = scopeOf({valuation(day(2024, 1, 1), "1000"), valuation(day(2024, 2, 15), "1100"),
                           valuation(day(2024, 4, 1), "1200")});
  const PerformanceResult full = s.measure(MeasureProfile::full);
  EXPECT_TRUE(full.returns.irr && full.returns.annualizedTwr && full.returns.bookBasisReturn);
  EXPECT_TRUE(full.risk.volatility && full.risk.maxDrawdown);
  EXPECT_FALSE(full.attribution.isEmpty());
  ASSERT_TRUE(full.summary);

  const PerformanceResult summary = s.measure(MeasureProfile::summary);
  EXPECT_FALSE(summary.returns.irr || summary.returns.irrPeriodReturn || summary.returns.annualizedTwr ||
               summary.returns.annualizedValueReturn);
  EXPECT_EQ(summary.risk, Risk{});
  EXPECT_TRUE(summary.returns.bookBasisReturn);
  EXPECT_FALSE(summary.attribution.isEmpty());
  ASSERT_TRUE(summary.summary);

  const PerformanceResult dashboard = s.measure(MeasureProfile::dashboard);
  EXPECT_TRUE(dashboard.returns.twr && dashboard.returns.valueReturn);
  EXPECT_FALSE(dashboard.summary);
  EXPECT_TRUE(dashboard.attribution.isEmpty());
  EXPECT_FALSE(dashboard.returns.bookBasisReturn);
  // The profile changes which figures are reported, not the curve.
  EXPECT_EQ(dashboard.points, full.points);
}

TEST(MeasurePerformance, NoData) {
  // One valuation gives no step to measure, yet its day still appears as a zero point and as the
  // start of the range.
  const Scope one = scopeOf({valuation(day(2024, 1, 5), "1000")});
  const PerformanceResult r = one.measure();
  EXPECT_EQ(r.quality.status, QualityStatus::noData);
  EXPECT_EQ(r.quality.reasons, std::vector<DiagnosticCode>{DiagnosticCode::noValuationPoints});
  ASSERT_EQ(r.quality.notes.size(), 1u);
  EXPECT_EQ(r.quality.notes[0].message, "没有足够的估值点计算绩效");
  EXPECT_EQ(r.quality.notes[0].severity, DiagnosticSeverity::error);
  // The note concerns the range as a whole, so it carries no day.
  EXPECT_FALSE(r.quality.notes[0].day);
  EXPECT_EQ(r.points, (std::vector<PerformancePoint>{{day(2024, 1, 5), 0.0}}));
  EXPECT_EQ(r.start, day(2024, 1, 5));
  ASSERT_TRUE(r.summary);
  EXPECT_EQ(r.summary->status, QualityStatus::noData);
  EXPECT_FALSE(r.summary->amount);

  // An empty range keeps the asked days and has no points.
  const PerformanceResult empty = one.measure(MeasureProfile::dashboard, day(2024, 2, 1), day(2024, 2, 28));
  EXPECT_TRUE(empty.points.empty());
  EXPECT_EQ(empty.start, day(2024, 2, 1));
  EXPECT_EQ(empty.end, day(2024, 2, 28));
  EXPECT_FALSE(empty.summary);
}

TEST(MeasurePerformance, BasisNotesAndUnavailableStart) {
  std::vector<DailyValuation> v = {valuation(day(2024, 1, 1), "1000"), valuation(day(2024, 1, 2), "1010"),
                                   valuation(day(2024, 1, 3), "1020")};
  // Only the closing row has an incomplete basis, and that alone removes the book basis return.
  v[2].basisStatus = BasisStatus::partialUnknown;
  const Scope s = scopeOf(v);
  const PerformanceResult r = s.measure();
  EXPECT_FALSE(r.returns.bookBasisReturn);
  int basisNotes = 0;
  for (const QualityNote& n : r.quality.notes) {
    if (n.code == DiagnosticCode::basisUnknown) {
      ++basisNotes;
      EXPECT_EQ(n.message, "期末成本基础不完整，book basis 收益不可用");
      EXPECT_EQ(n.day, day(2024, 1, 3));
    }
  }
  // The same gap is noted twice, with the same text and the same day; the count guards against
  // losing or adding one.
  EXPECT_EQ(basisNotes, 2);
  ASSERT_TRUE(r.summary);
  EXPECT_EQ(r.summary->status, QualityStatus::partial);

  // Measured from a later start whose valuation is unavailable.
  v[2].basisStatus = BasisStatus::notApplicable;
  v[1].valueStatus = ValueStatus::unavailable;
  const Scope later = scopeOf(v);
  const PerformanceResult l = later.measure(MeasureProfile::full, day(2024, 1, 2));
  ASSERT_TRUE(l.summary);
  EXPECT_EQ(l.summary->status, QualityStatus::notApplicable);
  EXPECT_FALSE(l.summary->amount);
  // The coverage reason must come first, in the reasons as well as in the notes.
  EXPECT_EQ(l.quality.reasons.front(), DiagnosticCode::twrCoverageUnavailable);
  EXPECT_EQ(l.quality.notes.front().message, "部分日期不可估值，TWR 覆盖不完整");
}

TEST(ValueReturns, NegativeStartAndBookBasis) {
  // A negative start: measured from the first value of at least 1.
  const std::vector<DailyValuation> v = {valuation(day(2024, 1, 1), "-10"), valuation(day(2024, 1, 2), "0.5"),
                                         valuation(day(2024, 1, 3), "200", "100"),
                                         valuation(day(2024, 1, 4), "220")};
  ASSERT_TRUE(measure::simpleValueReturn(v));
  // 200 on 3 January is the first value that qualifies, so the return is (220 - 200) / 200. That
  // day's inflow of 100 is already inside the 200 and is not taken off again.
  EXPECT_DOUBLE_EQ(*measure::simpleValueReturn(v), 0.1);
  const std::vector<DailyValuation> never = {valuation(day(2024, 1, 1), "-10"), valuation(day(2024, 1, 2), "0.5")};
  EXPECT_FALSE(measure::simpleValueReturn(never));

  // Gain over the book basis at the end.
  std::vector<DailyValuation> b = {valuation(day(2024, 1, 1), "100"), valuation(day(2024, 1, 2), "150", "20")};
  b[1].bookBasisBase = D("120");
  ASSERT_TRUE(measure::bookBasisReturn(b));
  // A gain of 30 over a basis of 120. With a basis of zero, below, there is nothing to divide by
  // and the return is absent.
  EXPECT_DOUBLE_EQ(*measure::bookBasisReturn(b), 0.25);
  b[1].bookBasisBase = D("0");
  EXPECT_FALSE(measure::bookBasisReturn(b));
}

}  // namespace
}  // namespace cindral::kernel
