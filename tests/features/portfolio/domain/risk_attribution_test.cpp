/*
 * Checks the risk figures drawn from return samples and the attribution that splits a value change
 * into its causes. The risk tests build samples by hand and follow the wealth they compound to.
 * The attribution tests share a fixture of two accounts whose events, disposals, rates and policy
 * each test alters before calling attribute, which passes it all to the measure code. The
 * remaining tests cover the tolerance for an unexplained residual and the texts that go with
 * diagnostic codes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "features/portfolio/domain/performance_measure.h"
#include "measure_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;
using measure::TwrSample;

// By default a sample counts and covers one day, so a test spells out only what departs from that.
TwrSample sample(KernelDate d, double r, bool excluded = false, int days = 1) {
  return TwrSample{d, r, 0.0, excluded, days};
}

TEST(Risk, VolatilityOfTwoDailyReturns) {
  const KernelDate d = day(2024, 1, 1);
  const auto v = measure::volatility({sample(d.plusDays(1), 0.01), sample(d.plusDays(2), -0.01)});
  ASSERT_TRUE(v);
  // The logarithms of 1.01 and 0.99 lie 0.0200007 apart, so their sample deviation, with divisor n
  // - 1, is 0.0141426. Multiplied by the square root of 365.25 this gives 0.2702866.
  EXPECT_NEAR(*v, 0.2702866, 5e-7);
  // The n - 1 divisor needs at least two samples.
  EXPECT_FALSE(measure::volatility({sample(d, 0.01)}));
  // A return of -1 has no logarithm and leaves too few samples.
  EXPECT_FALSE(measure::volatility({sample(d, 0.01), sample(d.plusDays(1), -1.0)}));
}

TEST(Risk, Drawdowns) {
  const KernelDate s = day(2024, 1, 1);
  auto at = [&](int n) { return s.plusDays(n); };
  struct Case {
    const char* name;
    std::vector<TwrSample> samples;
    double maxDrawdown;
    KernelDate peak;
    KernelDate trough;
    std::optional<KernelDate> recovery;
    // Counted from the peak to the recovery, or to the trough when the loss is never made good.
    int days;
  };
  // In the first case wealth runs 1.10, 0.88, 0.924, 1.1088: the fall is 0.88 / 1.10 - 1 = -0.2,
  // and day 4 passes the old peak, three days after it. When wealth only rises, the fall is 0, the
  // peak stays at the start and the trough is the first sample's day. Skipping the excluded half
  // leaves 1.10 * 0.90, a fall of 0.1. A return of -1, which volatility has to drop, still counts
  // here.
  const std::vector<Case> cases = {
      {"fall and recovery",
       {sample(at(1), 0.10), sample(at(2), -0.20), sample(at(3), 0.05), sample(at(4), 0.20)},
       -0.2, at(1), at(2), at(4), 3},
      {"only rising", {sample(at(3), 0.01), sample(at(4), 0.02)}, 0.0, s, at(3), std::nullopt, 3},
      {"excluded samples take no part",
       {sample(at(1), 0.10), sample(at(2), -0.50, true), sample(at(3), -0.10)},
       -0.1, at(1), at(3), std::nullopt, 2},
      {"a total loss still deepens the fall",
       {sample(at(1), 0.10), sample(at(2), -1.0)},
       -1.0, at(1), at(2), std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Risk r = measure::risk(c.samples, s);
    ASSERT_TRUE(r.maxDrawdown);
    EXPECT_NEAR(*r.maxDrawdown, c.maxDrawdown, 1e-12);
    EXPECT_EQ(r.drawdownPeak, c.peak);
    EXPECT_EQ(r.drawdownTrough, c.trough);
    EXPECT_EQ(r.drawdownRecovery, c.recovery);
    EXPECT_EQ(r.drawdownDays, c.days);
  }
  // No kept sample: the volatility alone (absent here).
  EXPECT_EQ(measure::risk({sample(at(1), 0.1, true)}, s), Risk{});
}

// Two accounts in a CNY portfolio: "usd" and "eur".
struct TwoCurrencies {
  CanonicalFacts facts;
  ResolvedSurfaces surfaces;
  ValuationSeries scope;
  ValuationSeries usd;
  ValuationSeries eur;
  // Points at the usd and eur members of this same object, so a copied or moved fixture would
  // still refer to the original's series.
  AccountSeriesList accounts;
  std::vector<EconomicEvent> events;
  std::vector<LotDisposal> disposals;
  KernelDate d0 = day(2024, 5, 1);

  TwoCurrencies() {
    facts = factsWith({account("usd"), account("eur")});
    facts.policy.baseCurrency = "CNY";
    // The dollar has a rate only on the first day and the euro only on the third. A dollar amount
    // on the second day is converted with the earlier rate.
    surfaces.fx = FxSurface::fromObservations(
        {FxObservation{"USD", "CNY", d0, D("7"), "t"}, FxObservation{"EUR", "CNY", d0.plusDays(2), D("7.5"), "t"}});
    // The scope's value stays flat at 1000, so any attributed amount comes from the events,
    // disposals and contributions a test adds.
    scope = seriesOf("@scope", {valuation(d0, "1000"), valuation(d0.plusDays(1), "1000"),
                                valuation(d0.plusDays(2), "1000")});
    usd = seriesOf("usd", {});
    eur = seriesOf("eur", {});
    accounts = {AccountSeriesRef{"usd", &usd}, AccountSeriesRef{"eur", &eur}};
  }

  EconomicEvent event(ActivityType type, std::string accountId, std::string currency, KernelDate d) const {
    EconomicEvent e;
    // The id is built before accountId is moved from two lines below; after the move its content
    // could no longer be relied on.
    e.activityId = accountId + std::to_string(events.size());
    e.type = type;
    e.accountId = std::move(accountId);
    e.currency = std::move(currency);
    e.date = d;
    return e;
  }

  // Reads the fixture's current state on each call, so a test can alter an event or the policy and
  // simply attribute again.
  Attribution attribute(bool fromInception) const {
    measure::AttributionInputs in;
    in.accountSeries = &accounts;
    in.disposals = &disposals;
    in.events = &events;
    in.facts = &facts;
    in.fromInception = fromInception;
    in.range = scope.valuations;
    in.surfaces = &surfaces;
    return measure::attribution(in);
  }
};

TEST(Attribution, TransferBetweenCurrencies) {
  TwoCurrencies t;
  auto leg = [&](ActivityType type, std::string account, std::string currency, KernelDate d, const char* amount) {
    EconomicEvent e = t.event(type, account, currency, d);
    e.flow.valueKind = FlowValueKind::cash;
    e.flow.amount = D(amount);
    // The common pair id makes the two legs one transfer, whose values in the base currency can
    // then be compared.
    e.transferPairId = "p1";
    t.events.push_back(e);
  };
  leg(ActivityType::transferOut, "usd", "USD", t.d0.plusDays(1), "100");  // 700 CNY
  leg(ActivityType::transferIn, "eur", "EUR", t.d0.plusDays(2), "95");    // 712.5 CNY
  const Attribution a = t.attribute(false);
  // The transfer arrives worth 712.5 - 700 more than it left, and that difference is a currency
  // effect. The legs settle on different days, each converted at the rate for its own day.
  EXPECT_EQ(a.fxEffect(), D("12.5"));
  EXPECT_EQ(a.cashFxEffect(), D("0"));

  // The same pair in one currency moves nothing.
  t.events[1].currency = "USD";
  EXPECT_EQ(t.attribute(false).fxEffect(), D("0"));
  // A leg outside the set does not count.
  t.events[1].currency = "EUR";
  t.events[1].accountId = "other";
  EXPECT_EQ(t.attribute(false).fxEffect(), D("0"));
}

TEST(Attribution, WindowAndInception) {
  TwoCurrencies t;
  // With the base in dollars, like the events, no conversion enters the figures below.
  t.facts.policy.baseCurrency = "USD";
  // A negative opening net contribution is money taken out, so from inception it must appear as
  // distributions of 40 and not as negative contributions.
  t.scope.valuations[0].netContributionBase = D("-40");
  EconomicEvent dividend = t.event(ActivityType::dividend, "usd", "USD", t.d0);
  dividend.attribution.income = D("5");
  EconomicEvent fee = t.event(ActivityType::fee, "usd", "USD", t.d0.plusDays(1));
  fee.attribution.fees = D("2");
  EconomicEvent rejected = t.event(ActivityType::dividend, "usd", "USD", t.d0.plusDays(1));
  rejected.attribution.income = D("100");
  // It lies inside both windows, so the expected incomes of 0 and 5 show that a rejected event is
  // ignored.
  rejected.isRejected = true;
  t.events = {dividend, fee, rejected};
  LotDisposal known;
  known.accountId = "usd";
  known.date = t.d0;
  known.realizedBase = D("7");
  LotDisposal unknownBase = known;
  unknownBase.date = t.d0.plusDays(1);
  // This disposal is inside both windows as well, but without a known cost in the base currency
  // its gain of 7 is left out.
  unknownBase.costBasisBaseKnown = false;
  t.disposals = {known, unknownBase};

  // Not from inception: the first day is outside the window.
  const Attribution later = t.attribute(false);
  EXPECT_EQ(later.income(), D("0"));
  EXPECT_EQ(later.fees(), D("2"));
  EXPECT_EQ(later.realizedPnl(), D("0"));
  EXPECT_EQ(later.distributions(), D("0"));
  // From inception: it counts, and the opening net contribution too.
  const Attribution inception = t.attribute(true);
  EXPECT_EQ(inception.income(), D("5"));
  EXPECT_EQ(inception.realizedPnl(), D("7"));
  EXPECT_EQ(inception.distributions(), D("40"));
  EXPECT_EQ(inception.contributions(), D("0"));
  EXPECT_EQ(inception.pnl(), D("10"));  // 5 + 7 - 2
  // The residual is what the figures leave of the value change.
  EXPECT_EQ(inception.residual(), D("1000") - (D("-40") + D("10")));
}

TEST(Attribution, HelpersAndThreshold) {
  const Attribution sum = measure::addAttribution(Attribution{}, Attribution{});
  // Walking the fields by index needs the enumerators to run from 0 without gaps up to
  // kFieldCount.
  for (std::size_t i = 0; i < Attribution::kFieldCount; ++i) {
    EXPECT_EQ(sum.value(static_cast<Attribution::Field>(i)), D("0"));
  }
  Attribution one;
  one.set(Attribution::Field::income, D("3"));
  EXPECT_EQ(measure::addAttribution(one, one).income(), D("6"));

  const KernelDate d = day(2024, 1, 1);
  // The tolerance is 0.2% of the value: 10,000 gives 20. For 100 that would be only 0.2, so the
  // floor of 1 applies, and a negative value counts by its size, 3000 giving 6.
  EXPECT_EQ(measure::residualThreshold(valuation(d, "9900"), valuation(d, "10000"), false), D("20"));
  EXPECT_EQ(measure::residualThreshold(valuation(d, "100"), valuation(d, "100"), false), D("1"));
  EXPECT_EQ(measure::residualThreshold(valuation(d, "0"), valuation(d, "-3000"), true), D("6"));
}

TEST(QualityMessages, ShortFormsAndNames) {
  // A code without a text of its own falls back to its name. The other texts are the short forms;
  // for basisUnknown this is shorter than the note attached to a measured result.
  EXPECT_EQ(measure::qualityMessage(DiagnosticCode::partialUnpricedRows), "partialUnpricedRows");
  EXPECT_EQ(measure::qualityMessage(DiagnosticCode::basisUnknown), "成本基础不完整");
  EXPECT_EQ(measure::qualityMessage(DiagnosticCode::coverageUnavailable), "估值覆盖不可用");
  EXPECT_EQ(measure::qualityMessage(DiagnosticCode::irrNoConvergence), "IRR 未收敛");
  EXPECT_EQ(measure::qualityMessage(DiagnosticCode::flowsNotInferred), "无法从持仓快照推断现金流");
  EXPECT_EQ(measure::qualityMessage(DiagnosticCode::holdingsBasisIncomplete), "holdings 成本基础不完整");
  EXPECT_EQ(measure::qualityMessage(DiagnosticCode::mixedSkippedNegative), "部分账户存在负估值，已跳过");
}

}  // namespace
}  // namespace cindral::kernel
