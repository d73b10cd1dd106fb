// Holdings-mode accounts from their snapshots: which accounts are added,
// the flows read at the same day's prices, the daily snapshots up to today,
// the state and valuation merged into the kernel result; the snapshots as
// loaded from a database file.
#include <gtest/gtest.h>

#include "features/portfolio/data/holdings_parts.h"
#include "features/portfolio/data/holdings_service.h"
#include "features/portfolio/data/kernel_input_mapper.h"
#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "ledger_rows.h"
#include "portfolio/domain/projection/cached_projection.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::portfolio {
namespace {

using namespace testing;
using kernel::DailyAccountSnapshot;
using kernel::FlowSource;
using kernel::KernelDate;
using kernel::KernelTime;
using kernel::SharedKernelResult;

KernelDate on(int y, int m, int d) { return KernelDate::fromCivil(y, m, d); }

// KernelTime yields microseconds and UnixTime takes seconds, hence the division. The hour lets a
// test place a snapshot inside a day, as the 15:00 one that only takes effect the day after.
db::UnixTime localAt(int y, int m, int d, int h) {
  return db::UnixTime(KernelTime::localWall(y, m, d, h).instantMicros() / KernelTime::kMicrosPerSecond);
}

// Quantities and costs come in as text, so the Decimal holds exactly the digits a test writes.
db::SnapshotPositionRecord position(const std::string& assetId, const char* quantity, const char* cost = nullptr,
                                    const std::string& currency = "USD") {
  db::SnapshotPositionRecord p;
  p.assetId = assetId;
  p.quantity = Decimal::parse(quantity);
  p.currency = currency;
  // A null cost leaves costBasis as the record's default, which is how a test gives a position
  // without a stated cost.
  if (cost) p.costBasis = Decimal::parse(cost);
  return p;
}

// The kind is stored as given, without trimming or case folding, so a test can hand over an untidy
// one such as " LIABILITY ".
db::SnapshotBalanceRecord balance(const std::string& kind, const char* amount, const std::string& currency = "USD") {
  db::SnapshotBalanceRecord b;
  b.kind = kind;
  b.amount = Decimal::parse(amount);
  b.currency = currency;
  return b;
}

HoldingsPoint point(db::UnixTime date, std::vector<db::SnapshotPositionRecord> positions,
                    std::vector<db::SnapshotBalanceRecord> balances = {}) {
  return HoldingsPoint{date, std::move(positions), std::move(balances)};
}

// One ledger account with a deposit and a split of S (which it never
// holds), a holdings-mode account "H", and the quotes of X, S and Q's lack.
struct Fixture {
  // The mode of "H" is padded and capitalised on purpose: the tests that add "H" pass only if the
  // mode is matched regardless of blanks and case. "L" gets no mode here and must never be taken
  // for a holdings account. Tests reach "H" as accounts[1], so keep the order.
  std::vector<db::AccountRecord> accounts{accountRow("L"), accountRow("H", "USD", " Holdings ")};
  std::vector<db::AssetRecord> assets{assetRow("X"), assetRow("S"), assetRow("Q"),
                                      assetRow("cash", "USD", "cash", "$CASH-USD"),
                                      assetRow("fxUC", "CNY", "fx", "USD/CNY")};
  std::vector<db::ActivityRecord> activities{
      activityRow("dep", "L", "deposit", localDay(2024, 1, 2), std::nullopt, nullptr, nullptr, "100")};
  // X closes at 10 until 01-14 and at 12 from 01-15. S halves from 50 to 25 on 01-12, the day on
  // which some tests record a 2-for-1 split. The USD/CNY rate of 7 must stay last, since a test
  // removes it with pop_back().
  std::vector<db::QuoteRecord> quotes{quoteRow("X", localDay(2024, 1, 1), "10"), quoteRow("X", localDay(2024, 1, 15), "12"),
                                      quoteRow("S", localDay(2024, 1, 1), "50"), quoteRow("S", localDay(2024, 1, 12), "25"),
                                      quoteRow("fxUC", localDay(2024, 1, 1), "7", "CNY")};
  std::string base = "USD";
  // The daily snapshots end on this day, and snapshots dated after it are ignored. One taken on
  // 01-10 therefore yields 11 days, 01-10 to 01-20 with both ends counted.
  KernelTime now = KernelTime::localWall(2024, 1, 20);
  // Null until run() fills it. It is not refreshed when the fields above change.
  SharedKernelResult ledger;

  // Computes the ledger result from the fields as they stand now, replacing an earlier one.
  // Changes to activities or quotes must come before this call, or be followed by another one.
  void run() {
    auto request = buildKernelRequest(accounts, activities, now, assets, base, quotes, "Europe/Berlin");
    ledger = kernel::PortfolioKernel::compute(request.inputs, true, {}, {}, {}, {});
  }
  // Runs the ledger only if there is none yet, so activities changed after the first call do not
  // reach it. Accounts, assets and base are passed on directly and count as they are at each call.
  SharedKernelResult augment(const HoldingsData& data) {
    if (!ledger) run();
    return HoldingsService::augment(accounts, now, assets, base, data, ledger, "Europe/Berlin");
  }
  static HoldingsData of(const std::string& account, std::vector<HoldingsPoint> points) {
    HoldingsData d;
    d.byAccount[account] = std::move(points);
    return d;
  }
};

// The reference points into the result, so the result must outlive it. A missing account is
// reported with EXPECT, because ASSERT cannot be used in a function that returns a value; the
// static empty list then gives the caller something valid to refer to.
const std::vector<DailyAccountSnapshot>& snapshotsOf(const SharedKernelResult& r, const std::string& id) {
  const auto* list = r->accountSnapshots().find(id);
  EXPECT_NE(list, nullptr) << id;
  static const std::vector<DailyAccountSnapshot> none;
  return list ? *list : none;
}

// Null both when the account has no series and when its series lacks the day, so callers assert
// the pointer before reading it. It points into the result and is valid only as long as that
// lives.
const kernel::DailyValuation* valuationOn(const SharedKernelResult& r, const std::string& id, KernelDate day) {
  const auto* series = r->accountSeries().find(id);
  if (!series) return nullptr;
  for (const auto& v : series->valuations) {
    if (v.date == day) return &v;
  }
  return nullptr;
}

TEST(HoldingsAugment, ReturnsTheGivenResultWhenNothingIsAdded) {
  Fixture f;
  f.run();
  // The results are compared as pointers: with nothing to add, the same object must come back, not
  // an equal copy.
  EXPECT_EQ(f.augment(HoldingsData{}), f.ledger);
  // Archived, transactions-mode and future-only holdings accounts add nothing.
  f.accounts.push_back(accountRow("A", "USD", "holdings"));
  // "A" is in holdings mode and has a snapshot in range, so being archived is the only thing that
  // keeps it out.
  f.accounts.back().isArchived = true;
  HoldingsData data;
  data.byAccount["A"] = {point(localDay(2024, 1, 5), {position("X", "1")})};
  // "L" is valued from its activities; a snapshot stored for it must not override them.
  data.byAccount["L"] = {point(localDay(2024, 1, 5), {position("X", "1")})};
  // The only snapshot lies after the 01-20 of the fixture, so "H" has no holdings to show yet.
  data.byAccount["H"] = {point(localDay(2024, 2, 1), {position("X", "1")})};
  EXPECT_EQ(f.augment(data), f.ledger);
}

TEST(HoldingsAugment, OneSnapshotRepeatsToTodayWithoutFlows) {
  Fixture f;
  // The untidy inputs are deliberate: the cash amount is negative and the liability kind is padded
  // and in capitals. Both must still be recognised.
  const auto r = f.augment(Fixture::of("H", {point(localDay(2024, 1, 10), {position("X", "10", "90")},
                                                   {balance("cash", "-20"), balance(" LIABILITY ", "5")})}));
  ASSERT_NE(r, f.ledger);
  const auto& days = snapshotsOf(r, "H");
  ASSERT_EQ(days.size(), 11u);
  EXPECT_EQ(days.front().date(), on(2024, 1, 10));
  EXPECT_EQ(days.back().date(), on(2024, 1, 20));
  for (const auto& d : days) {
    // What the first snapshot holds is the starting point and not money paid in, so the
    // contribution stays 0 on every day.
    EXPECT_EQ(d.netContribution(), Decimal(0));
    EXPECT_EQ(d.positions().find("X")->quantity, Decimal(10));
  }
  // The -20 of the snapshot is read as 20: the sign of a cash row is dropped.
  EXPECT_EQ(*kernel::findAmount(days.back().cash(), "USD"), Decimal(20));
  EXPECT_EQ(*kernel::findAmount(days.back().liabilities(), "USD"), Decimal(5));
  // The state: the cash less the liability, one lot per position.
  const auto* state = r->accountStates().find("H");
  ASSERT_NE(state, nullptr);
  // The state has no separate liability here: 20 of cash less 5 owed leaves 15, whereas the daily
  // snapshots keep the two amounts apart.
  EXPECT_EQ(state->findCash("USD")->amount, Decimal(15));
  ASSERT_EQ(state->findPosition("X")->lots.size(), 1u);
  // The lot id is built from the asset id, so it is predictable and differs between the assets of
  // an account.
  EXPECT_EQ(state->findPosition("X")->lots[0].id.view(), "holding:X");
  EXPECT_EQ(state->findPosition("X")->lots[0].costBasis, Decimal(90));
  // Valued at the day's close, the liability subtracted.
  const auto* v = valuationOn(r, "H", on(2024, 1, 16));
  ASSERT_NE(v, nullptr);
  // 10 X at the 12 quoted since 01-15 make 120; plus 20 of cash and less the liability of 5, that
  // is 135.
  EXPECT_EQ(v->totalValueBase, Decimal::parse("135"));
  EXPECT_EQ(v->flow.source, FlowSource::noFlow);
  // The ledger account and the portfolio series still hold everything.
  EXPECT_NE(r->accountSeries().find("L"), nullptr);
  // The 135 of "H" plus the 100 deposited in "L". X has no later quote than the 12 of 01-15, so
  // the last day has the same value as 01-16.
  EXPECT_EQ(r->portfolioSeries().valuations.back().totalValueBase, Decimal::parse("235"));
}

TEST(HoldingsAugment, SharesWhatTheAccountsLeaveAsItWas) {
  Fixture f;
  f.run();
  // What a caller's readers fill before the augmentation.
  f.ledger->ledger();
  f.ledger->surfaces();
  const auto r = f.augment(Fixture::of("H", {point(localDay(2024, 1, 10), {position("X", "10", "90")})}));
  ASSERT_NE(r, f.ledger);
  // These compare the shared pointers, so a copy with equal contents would fail: the augmentation
  // must pass on the parts it does not touch.
  EXPECT_EQ(r->sharedFacts(), f.ledger->sharedFacts());
  EXPECT_EQ(r->sharedDisposals(), f.ledger->sharedDisposals());
  EXPECT_EQ(r->sharedIssues(), f.ledger->sharedIssues());
  EXPECT_EQ(r->sharedKeyframes(), f.ledger->sharedKeyframes());
  EXPECT_EQ(r->sharedLedger(), f.ledger->sharedLedger());
  // The surfaces come along, as the facts would resolve them.
  ASSERT_TRUE(r->hasSurfaces());
  // Resolved anew from the facts of the augmented result, to check that the surfaces carried over
  // are not out of step with them.
  const auto fresh = kernel::resolveSurfaces(r->facts().activities, r->facts().policy.asOf, r->facts().fxRates,
                                             r->facts().quotes);
  EXPECT_EQ(r->surfaces().quotes.latestOnOrBefore("X", on(2024, 1, 16)).close(),
            fresh.quotes.latestOnOrBefore("X", on(2024, 1, 16)).close());
  EXPECT_EQ(r->surfaces().recordedSplits, fresh.recordedSplits);
  EXPECT_EQ(r->surfaces().adjustedSplits, fresh.adjustedSplits);
}

TEST(HoldingsAugment, FlowsAreReadAtTheSameDaysPrices) {
  Fixture f;
  // Each change is priced with one day's quotes for both the old and the new holdings, so only a
  // difference in quantity counts as a flow. On 01-16 both sides are 10 X at 12, though X stood at
  // 10 when the first snapshot was taken. On 01-17 the difference is 5 X at 12, or 60.
  const auto r = f.augment(Fixture::of(
      "H", {point(localDay(2024, 1, 10), {position("X", "10")}),
            // The same holdings after a price move: no flow.
            point(localDay(2024, 1, 16), {position("X", "10")}),
            // Five more bought at 12: 60 paid in.
            point(localDay(2024, 1, 17), {position("X", "15")}),
            // A position without any quote: unknown, nothing added.
            point(localDay(2024, 1, 18), {position("X", "15"), position("Q", "1")}),
            // Taken after midnight: effective the next day.
            point(localAt(2024, 1, 19, 15), {position("X", "5")})}));
  const auto* v16 = valuationOn(r, "H", on(2024, 1, 16));
  const auto* v17 = valuationOn(r, "H", on(2024, 1, 17));
  const auto* v18 = valuationOn(r, "H", on(2024, 1, 18));
  ASSERT_TRUE(v16 && v17 && v18);
  EXPECT_EQ(v16->flow.source, FlowSource::noFlow);
  EXPECT_EQ(v17->flow.source, FlowSource::netContributionFallback);
  EXPECT_EQ(v17->flow.inflowBase(), Decimal(60));
  // Q has no quote, so the size of the change cannot be told. It must be marked unknown, because a
  // plain zero would read as no money moved.
  EXPECT_EQ(v18->flow.source, FlowSource::unknown);
  const auto& days = snapshotsOf(r, "H");
  // One entry per day from 01-10, so the index is the day of the month less 10: days[7] is 01-17.
  ASSERT_EQ(days.size(), 11u);
  EXPECT_EQ(days[7].netContribution(), Decimal(60));   // 01-17
  EXPECT_EQ(days[8].netContribution(), Decimal(60));   // 01-18: unknown adds 0
  EXPECT_EQ(days[9].positions().find("X")->quantity, Decimal(15));   // 01-19: the later one not yet
  EXPECT_EQ(days[10].positions().find("X")->quantity, Decimal(5));   // 01-20
  const auto* v19 = valuationOn(r, "H", on(2024, 1, 19));
  ASSERT_NE(v19, nullptr);
  // The change is read on the snapshot's own day (Q still unpriced).
  EXPECT_EQ(v19->flow.source, FlowSource::unknown);
}

TEST(HoldingsAugment, ASplitBetweenSnapshotsScalesTheEarlierQuantity) {
  Fixture f;
  // The split is recorded in "L", which holds no S, yet it must apply to the S in "H": a split
  // belongs to the asset and not to the account that recorded it.
  f.activities.push_back(activityRow("split", "L", "split", localDay(2024, 1, 12), "S"));
  f.activities.back().splitRatio = Decimal(2);
  // The 10 S of the first snapshot become 10 x 2 = 20 before the comparison, which matches the
  // second snapshot. Unscaled, the 10 extra S at 25 would look like 250 paid in.
  const auto r = f.augment(Fixture::of("H", {point(localDay(2024, 1, 10), {position("S", "10"), position("X", "1")}),
                                             point(localDay(2024, 1, 14), {position("S", "20"), position("X", "1")})}));
  const auto* v = valuationOn(r, "H", on(2024, 1, 14));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->flow.source, FlowSource::noFlow);
  const auto& days = snapshotsOf(r, "H");
  EXPECT_EQ(days[1].positions().find("S")->quantity, Decimal(10));  // 01-11
  EXPECT_EQ(days[2].positions().find("S")->quantity, Decimal(20));  // 01-12: split-adjusted
}

TEST(HoldingsAugment, RowsOfOneAssetAreOnePosition) {
  Fixture f;
  // Two rows of X in one snapshot: quantities add up to 3 + 7 = 10 and costs to 30 + 60 = 90. If
  // one row replaced the other, the next snapshot of 10 X would show a purchase that never took
  // place.
  const auto r = f.augment(Fixture::of("H", {point(localDay(2024, 1, 10), {position("X", "3", "30"), position("X", "7", "60")}),
                                             point(localDay(2024, 1, 12), {position("X", "10", "90")})}));
  const auto& days = snapshotsOf(r, "H");
  const auto* x = days.front().positions().find("X");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->quantity, Decimal(10));
  EXPECT_EQ(x->costBasis, Decimal(90));
  const auto* v10 = valuationOn(r, "H", on(2024, 1, 10));
  const auto* v12 = valuationOn(r, "H", on(2024, 1, 12));
  ASSERT_TRUE(v10 && v12);
  // 10 X at the 10 quoted before 01-15, so neither row is lost or counted twice in the value.
  EXPECT_EQ(v10->totalValueBase, Decimal(100));
  EXPECT_EQ(v12->flow.source, FlowSource::noFlow);
}

TEST(HoldingsAugment, CostInAnotherCurrencyIsConvertedAtTheSnapshotDaysRate) {
  Fixture f;
  f.base = "CNY";
  // The account currency and the base are both CNY while the position stays in USD, so both book
  // costs need the rate.
  f.accounts[1].currency = "CNY";
  auto r = f.augment(Fixture::of("H", {point(localDay(2024, 1, 10), {position("X", "10", "100")})}));
  const auto* x = snapshotsOf(r, "H").front().positions().find("X");
  ASSERT_NE(x, nullptr);
  // The cost basis stays in the position's own currency, 100 USD; only the book costs are
  // converted, at 100 x 7 = 700 CNY.
  EXPECT_EQ(x->costBasis, Decimal(100));
  EXPECT_EQ(x->bookCostAccount, Decimal(700));
  EXPECT_EQ(x->bookCostBase, Decimal(700));
  EXPECT_TRUE(x->bookCostKnown);
  // Without a rate the base cost is unknown.
  Fixture g;
  g.base = "CNY";
  // Drops the USD/CNY quote, the last one in the fixture. This must happen before augment(), which
  // computes the ledger from the quotes.
  g.quotes.pop_back();
  r = g.augment(Fixture::of("H", {point(localDay(2024, 1, 10), {position("X", "10", "100")})}));
  EXPECT_FALSE(snapshotsOf(r, "H").front().positions().find("X")->bookCostKnown);
}

// The parts of the ledger's result, as a path that has not made its result
// yet holds them; the series and states behind loaders when asked.
kernel::KernelResult::Parts partsOf(const kernel::KernelResult& r, bool loaders) {
  kernel::KernelResult::Parts parts;
  if (loaders) {
    // The captures hold copies of the series, so the loader does not depend on the result staying
    // alive.
    parts.seriesLoader = [series = r.accountSeries(), portfolio = r.portfolioSeries()] {
      return std::make_pair(series, portfolio);
    };
    parts.accountStatesLoader = [states = r.accountStates()] { return states; };
  } else {
    parts.accountSeries = r.accountSeries();
    parts.portfolioSeries = r.portfolioSeries();
    parts.accountStates = r.accountStates();
  }
  parts.facts = r.facts();
  parts.disposals = r.disposals();
  parts.issues = r.issues();
  // The snapshots sit behind a loader in both forms. No surfaces are set, so any found in the
  // parts later were put there by the augmentation.
  parts.accountSnapshotsLoader = [snapshots = r.accountSnapshots()] { return snapshots; };
  return parts;
}

void expectSameSeries(const kernel::ValuationSeries& a, const kernel::ValuationSeries& b) {
  EXPECT_EQ(a.scope, b.scope);
  EXPECT_EQ(a.currency, b.currency);
  EXPECT_EQ(a.valuations, b.valuations);
}

// Compares by position, so the order of the accounts must match as well. The size check comes
// first because the loop indexes both maps; a failing ASSERT leaves only this helper, not the test
// that called it.
void expectSameSeries(const kernel::OrderedIdMap<kernel::ValuationSeries>& a,
                      const kernel::OrderedIdMap<kernel::ValuationSeries>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a.at(i).first, b.at(i).first);
    expectSameSeries(a.at(i).second, b.at(i).second);
  }
}

TEST(HoldingsAugment, PartsAugmentedInPlaceGiveWhatAugmentGives) {
  Fixture f;
  // Added before the first augment() call, since that computes the ledger both paths start from.
  f.activities.push_back(activityRow("split", "L", "split", localDay(2024, 1, 12), "S"));
  f.activities.back().splitRatio = Decimal(2);
  const HoldingsData data = Fixture::of(
      "H", {point(localDay(2024, 1, 10), {position("S", "10"), position("X", "1")}, {balance("cash", "30")}),
            point(localDay(2024, 1, 14), {position("S", "20"), position("X", "4", "40")})});
  const SharedKernelResult expected = f.augment(data);
  ASSERT_NE(expected, f.ledger);
  for (const bool loaders : {false, true}) {
    SCOPED_TRACE(loaders ? "behind loaders" : "given");
    kernel::KernelResult::Parts parts = partsOf(*f.ledger, loaders);
    // True means that something was added and the parts were changed in place. They are built anew
    // for each form, so the second round does not start from augmented ones.
    ASSERT_TRUE(augmentHoldingsParts(f.accounts, f.now, f.assets, f.base, data, parts, "Europe/Berlin"));
    // The surfaces it valued on stay with the parts.
    EXPECT_TRUE(parts.surfaces.has_value());
    // Making a result of the parts lets both outcomes be read through the same accessors, whether
    // a part was given or sits behind a loader.
    const kernel::KernelResult r(std::move(parts));
    expectSameSeries(r.accountSeries(), expected->accountSeries());
    expectSameSeries(r.portfolioSeries(), expected->portfolioSeries());
    EXPECT_EQ(r.accountStates(), expected->accountStates());
    EXPECT_EQ(r.accountSnapshots(), expected->accountSnapshots());
    EXPECT_EQ(r.stageDiagnostics(), expected->stageDiagnostics());
    EXPECT_EQ(r.facts(), expected->facts());
    EXPECT_EQ(r.disposals(), expected->disposals());
  }
  // Nothing to add: false, and the parts keep their own series.
  kernel::KernelResult::Parts parts = partsOf(*f.ledger, false);
  // Without holdings the parts must be left alone: no new series, and no state for "H".
  EXPECT_FALSE(augmentHoldingsParts(f.accounts, f.now, f.assets, f.base, HoldingsData{}, parts, "Europe/Berlin"));
  expectSameSeries(parts.accountSeries, f.ledger->accountSeries());
  EXPECT_EQ(parts.accountStates.find("H"), nullptr);
}

// An augmentation after today's and yesterday's quotes of X changed, with
// and without the earlier augmentation's series to reuse: the same series,
// and the earlier days taken from the earlier series only where allowed.
TEST(HoldingsAugment, ReuseAfterAQuoteChangeGivesAFreshAugmentation) {
  const HoldingsData data = [] {
    HoldingsData d;
    d.byAccount["H"] = {point(localDay(2024, 1, 10), {position("X", "10", "90")}, {balance("cash", "30")}),
                        point(localDay(2024, 1, 14), {position("X", "4"), position("S", "2")})};
    // "G" holds only S, so a change in the quotes of X cannot alter its values. That makes it the
    // account whose earlier series may be kept whole.
    d.byAccount["G"] = {point(localDay(2024, 1, 8), {position("S", "3", "100")})};
    return d;
  }();
  Fixture before;
  before.accounts.push_back(accountRow("G", "USD", "holdings"));
  before.run();
  kernel::KernelResult::Parts earlierParts = partsOf(*before.ledger, false);
  ASSERT_TRUE(augmentHoldingsParts(before.accounts, before.now, before.assets, before.base, data, earlierParts,
                                   "Europe/Berlin"));
  const kernel::OrderedIdMap<kernel::ValuationSeries> earlier = earlierParts.accountSeries;
  // An earlier series marked on its first day: a kept day shows the mark.
  kernel::OrderedIdMap<kernel::ValuationSeries> marked = earlier;
  // 777 is a value that valuing would not give. If it is still there afterwards, the first day was
  // copied from the earlier series; if it is gone, that day was valued again.
  for (const char* id : {"H", "G"}) marked.find(id)->valuations.front().netContributionBase = Decimal(777);

  // The copy also takes over the ledger pointer, which is why run() must be called again once the
  // new quotes are in.
  Fixture after = before;
  // X stood at 12 on both days before; it now closes at 13 on 01-19 and at 14 on 01-20, while the
  // days up to 01-18 keep their values.
  after.quotes.push_back(quoteRow("X", localDay(2024, 1, 19), "13"));
  after.quotes.push_back(quoteRow("X", localDay(2024, 1, 20), "14"));
  after.run();
  kernel::KernelResult::Parts freshParts = partsOf(*after.ledger, false);
  ASSERT_TRUE(augmentHoldingsParts(after.accounts, after.now, after.assets, after.base, data, freshParts,
                                   "Europe/Berlin"));
  const kernel::OrderedIdMap<kernel::ValuationSeries>& fresh = freshParts.accountSeries;

  auto shorter = marked;  // valued up to an earlier day
  shorter.find("H")->valuations.pop_back();
  shorter.find("G")->valuations.pop_back();
  const kernel::OrderedIdMap<kernel::ValuationSeries> none;
  struct Case {
    const char* name;
    const kernel::OrderedIdMap<kernel::ValuationSeries>* series;
    std::vector<std::string> changed;
    // The first day on which a quote of the changed assets may differ; earlier days can be reused.
    KernelDate from;
    bool keepsH;  // H's first day from the earlier series
    bool keepsG;
  };
  // In the third case the series end on 01-19. "H" is valued again from its late change anyway and
  // so gains the missing day, but "G" has no change to start from and cannot be kept whole without
  // 01-20, so it is valued in full and loses its mark.
  const std::vector<Case> cases = {
      {"X changed late: H valued from the day before, G kept whole", &marked, {"X"}, on(2024, 1, 19), true, true},
      {"a change before every snapshot: valued in full", &marked, {"X", "S"}, on(2024, 1, 1), false, false},
      {"earlier series one day short: G valued in full", &shorter, {"X"}, on(2024, 1, 19), true, false},
      {"no earlier series", &none, {"X"}, on(2024, 1, 19), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kernel::KernelResult::Parts parts = partsOf(*after.ledger, false);
    const HoldingsReuse reuse{c.series, c.changed, c.from};
    ASSERT_TRUE(augmentHoldingsParts(after.accounts, after.now, after.assets, after.base, data, parts,
                                     "Europe/Berlin", &reuse));
    for (const char* id : {"H", "G"}) {
      SCOPED_TRACE(id);
      const bool keeps = std::string(id) == "H" ? c.keepsH : c.keepsG;
      kernel::ValuationSeries expected = *fresh.find(id);
      // The mark is the only difference allowed from the fresh series. All other days must equal
      // it, so a stale price on 01-19 or 01-20 fails the test even where reuse is permitted.
      if (keeps) expected.valuations.front().netContributionBase = Decimal(777);
      expectSameSeries(*parts.accountSeries.find(id), expected);
    }
    // Reuse concerns the valuations only; the states must come out the same in each case.
    EXPECT_EQ(parts.accountStates, freshParts.accountStates);
  }
  // Unmarked, the reused series equal a fresh augmentation's in full.
  kernel::KernelResult::Parts parts = partsOf(*after.ledger, false);
  const HoldingsReuse reuse{&earlier, {"X"}, on(2024, 1, 19)};
  ASSERT_TRUE(augmentHoldingsParts(after.accounts, after.now, after.assets, after.base, data, parts, "Europe/Berlin",
                                   &reuse));
  expectSameSeries(parts.accountSeries, fresh);
  expectSameSeries(parts.portfolioSeries, freshParts.portfolioSeries);
  // The change moved H's last days (the test would prove nothing otherwise).
  EXPECT_NE(earlier.find("H")->valuations.back(), fresh.find("H")->valuations.back());

  // Parts whose portfolio series sums their series (the earlier ones of H
  // and G) keep its days before the first changed one; a day marked in the
  // given sum shows that. Valued in full, every day is summed again.
  for (const bool late : {true, false}) {
    SCOPED_TRACE(late ? "a late change" : "a change before every snapshot");
    kernel::KernelResult::Parts given = partsOf(*after.ledger, false);
    // These are the unmarked earlier series, so the sum below starts from accounts that already
    // include "H" and "G".
    for (const char* id : {"H", "G"}) given.accountSeries.put(id, *earlier.find(id));
    given.portfolioSeries =
        projection::aggregateProjectionSeries(given.accountSeries, after.ledger->facts().policy.baseCurrency);
    // Only the sum is marked, not the account series, so a mark that survives shows that the day's
    // sum was kept and not added up again.
    given.portfolioSeries.valuations.front().netContributionBase = Decimal(777);
    // The last field, true, tells that the portfolio series of the parts is the sum of these very
    // series. The series to reuse are those inside the parts being changed, so the augmentation
    // reads and replaces entries of the same map.
    const HoldingsReuse sums{&given.accountSeries, {"X", "S"}, late ? on(2024, 1, 19) : on(2024, 1, 1), true};
    ASSERT_TRUE(augmentHoldingsParts(after.accounts, after.now, after.assets, after.base, data, given,
                                     "Europe/Berlin", &sums));
    expectSameSeries(given.accountSeries, fresh);
    kernel::ValuationSeries expected = freshParts.portfolioSeries;
    if (late) expected.valuations.front().netContributionBase = Decimal(777);
    expectSameSeries(given.portfolioSeries, expected);
  }
}

class HoldingsLoad : public ::testing::Test {
 protected:
  // A directory of its own for each test. As a member it outlives the database a test opens as a
  // local, so the files are closed before they are removed.
  QTemporaryDir dir;
};

TEST_F(HoldingsLoad, LiveSnapshotsInDateOrderWithTheirRows) {
  projection::testing::LedgerDatabase store(dir.path());
  {
    HoldingsService service(store.db);
    // With no snapshots stored, the load gives back the shared empty object itself, which the
    // pointer comparison checks.
    EXPECT_EQ(projection::testing::waitTask(service.load()), HoldingsData::empty());
  }
  store.account("H");
  store.asset("X");
  // s2 is inserted before the older s1, so the expected order can come only from the dates and not
  // from the order of insertion. "gone" has a position too, to show that the rows of a deleted
  // snapshot stay out.
  store.exec(
      "INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, created_at) VALUES "
      "('s2', 'H', 2000, 1), ('s1', 'H', 1000, 1), ('gone', 'H', 3000, 1);"
      "UPDATE holdings_snapshot_records SET deleted_at = 5 WHERE id = 'gone';"
      "INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency) VALUES "
      "('p1', 's1', 'X', '1', 'USD'), ('p2', 's2', 'X', '2', 'USD'), ('p3', 'gone', 'X', '3', 'USD');"
      "INSERT INTO snapshot_balance_records (id, snapshot_id, kind, currency, amount) VALUES "
      "('b1', 's2', 'cash', 'USD', '5');");
  HoldingsService service(store.db);
  const SharedHoldingsData data = projection::testing::waitTask(service.load());
  ASSERT_EQ(data->byAccount.size(), 1u);
  const auto& points = data->byAccount.at("H");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].date.seconds(), 1000);
  EXPECT_EQ(points[0].positions.size(), 1u);
  // s1 has no balance rows; it must still be loaded, with an empty list, and not be dropped for
  // want of a match.
  EXPECT_TRUE(points[0].balances.empty());
  EXPECT_EQ(points[1].positions.at(0).quantity, Decimal(2));
  EXPECT_EQ(points[1].balances.size(), 1u);
}

}  // namespace
}  // namespace cindral::portfolio
