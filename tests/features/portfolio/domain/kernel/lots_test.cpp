// Lot releases by cost-basis method, exact partial takes, WAC pooling and
// proportional spreads.

#include <algorithm>

#include <gtest/gtest.h>

#include "features/portfolio/domain/kernel/lots.h"
#include "kernel_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;
using M = CostBasisMethod;

std::string partsText(const ReleaseResult& r) {
  std::string s;
  for (const RemovedLot& p : r.lots) {
    if (!s.empty()) s += " ";
    s += p.effectiveQuantity().toString() + "/" + p.costBasis.toString() + "@" + p.acquiredAt.dayKey();
  }
  return s;
}

std::string lotsText(const PositionState& p) {
  std::string s;
  for (const Lot& l : p.lots) {
    if (!s.empty()) s += " ";
    s += std::string(l.id.view()) + ":" + l.effectiveQuantity().toString() + "/" + l.costBasis.toString();
  }
  return s;
}

TEST(LotRelease, MethodsTakeLotsInTheirOrder) {
  struct Row {
    M method;
    const char* quantity;
    const char* taken;
    const char* left;
  };
  // a: 01-02 seq 0 unit 10; b: 01-02 seq 1 unit 12; c: 02-01 unit 12; d: 03-01 unit 8.
  const Row rows[] = {
      {M::fifo, "3", "2/20@2024-01-02 1/12@2024-01-02", "b:1/12 c:2/24 d:2/16"},
      {M::lifo, "3", "2/16@2024-03-01 1/12@2024-02-01", "a:2/20 b:2/24 c:1/12"},
      // b and c cost 12 each: the older goes first.
      {M::hifo, "3", "2/24@2024-01-02 1/12@2024-02-01", "a:2/20 c:1/12 d:2/16"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(enumName(row.method)));
    PositionState p("X", "USD");
    p.lots = {lotOf("a", "2", "20", day(2024, 1, 2), 0), lotOf("b", "2", "24", day(2024, 1, 2), 1),
              lotOf("c", "2", "24", day(2024, 2, 1), 2), lotOf("d", "2", "16", day(2024, 3, 1), 3)};
    const auto r = releaseLots(false, row.method, p, D(row.quantity));
    ASSERT_TRUE(r);
    EXPECT_EQ(partsText(*r), row.taken);
    EXPECT_EQ(r->quantity.toString(), "3");
    EXPECT_EQ(lotsText(p), row.left);
  }
}

// The release order is produced lot by lot; it must be the stable sort by
// the method's keys, also for lots out of date order, equal dates and
// sequences, equal unit costs and unit costs that differ only past the
// kernel scale (equal after rounding, so the date decides).
TEST(LotRelease, OrderEqualsTheStableSortByTheMethodsKeys) {
  std::vector<Lot> lots;
  std::uint64_t r = 7;
  auto next = [&r](int n) {
    r = r * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((r >> 33) % static_cast<std::uint64_t>(n));
  };
  const char* costs[] = {"10", "20", "30", "10.0000000000001", "10.0000000000004"};
  for (int i = 0; i < 40; ++i) {
    lots.push_back(lotOf("l", "1", costs[next(5)], day(2024, 1, 1).plusDays(next(6)), next(4)));
    if (next(3) == 0) lots.back().splitRatio = D("2");
  }
  auto oldest = [&](std::size_t a, std::size_t b) {
    if (lots[a].acquiredAt != lots[b].acquiredAt) return lots[a].acquiredAt < lots[b].acquiredAt;
    return lots[a].sequence < lots[b].sequence;
  };
  auto expected = [&](M method) {
    std::vector<std::size_t> order(lots.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (method == M::fifo) std::stable_sort(order.begin(), order.end(), oldest);
    if (method == M::lifo) std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return oldest(b, a); });
    if (method == M::hifo) {
      std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) {
        const Decimal ua = lots[a].costPerEffectiveUnit();
        const Decimal ub = lots[b].costPerEffectiveUnit();
        return ua != ub ? ua > ub : oldest(a, b);
      });
    }
    return order;
  };
  for (M method : {M::fifo, M::lifo, M::hifo, M::wac}) {
    SCOPED_TRACE(static_cast<int>(method));
    EXPECT_EQ(lotReleaseOrder(lots, method), expected(method));
  }
  // Lots strictly in date order are walked as they lie.
  std::vector<Lot> ordered = {lotOf("a", "1", "5", day(2024, 1, 1)), lotOf("b", "1", "9", day(2024, 1, 2)),
                              lotOf("c", "1", "7", day(2024, 1, 2), 1)};
  EXPECT_EQ(lotReleaseOrder(ordered, M::fifo), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(lotReleaseOrder(ordered, M::lifo), (std::vector<std::size_t>{2, 1, 0}));
  EXPECT_EQ(lotReleaseOrder(ordered, M::hifo), (std::vector<std::size_t>{1, 2, 0}));
}

TEST(LotRelease, PartialTakesLeaveExactRemainders) {
  // 4 of 6 leaves exactly 2, and the two costs still add up to the whole.
  PositionState p("X", "USD");
  p.lots = {lotOf("a", "6", "100", day(2024, 1, 2))};
  const auto r = releaseLots(false, M::fifo, p, D("4"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->lots[0].quantity.toString(), "4");
  EXPECT_EQ(p.lots[0].quantity.toString(), "2");
  EXPECT_EQ((r->costBasis + p.lots[0].costBasis).toString(), "100");
  EXPECT_EQ(r->costBasis.toString(), "66.666666666666");

  // A part of a split lot is taken in split units, the lot restated in
  // them: 3 of 5 raw at ratio 2 leave exactly 7.
  Lot split = lotOf("s", "5", "100", day(2024, 1, 2));
  split.splitRatio = D("2");
  const auto part = applySplitLot(split, D("3"));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->quantity.toString(), "3");
  EXPECT_EQ(part->splitRatio.toString(), "1");
  EXPECT_EQ(part->effectiveQuantity().toString(), "3");
  EXPECT_EQ(split.quantity.toString(), "7");
  EXPECT_EQ(split.originalQuantity.toString(), "10");
  EXPECT_EQ(split.splitRatio.toString(), "1");
  EXPECT_EQ(part->costBasis.toString(), "30");
  // Where the rest in the units before the split has no finite expansion:
  // 10 of 7 raw at ratio 3 leave 11, not 11.000000000001.
  Lot third = lotOf("t", "7", "70", day(2024, 1, 2));
  third.splitRatio = D("3");
  ASSERT_TRUE(applySplitLot(third, D("10")));
  EXPECT_EQ(third.effectiveQuantity().toString(), "11");
  // The whole lot goes with its ratio as it stands.
  Lot whole = lotOf("w", "7", "70", day(2024, 1, 2));
  whole.splitRatio = D("3");
  const auto all = applySplitLot(whole, D("21"));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->quantity.toString(), "7");
  EXPECT_EQ(all->splitRatio.toString(), "3");

  // Two lots of 4, release 6: the first closes, the second keeps half.
  PositionState two("X", "USD");
  two.lots = {lotOf("a", "4", "40", day(2024, 1, 2)), lotOf("b", "4", "80", day(2024, 1, 3))};
  ASSERT_TRUE(releaseLots(false, M::fifo, two, D("6")));
  EXPECT_EQ(lotsText(two), "b:2/40");
}

TEST(LotRelease, RequestsAboveTheHoldingByMoreThanDustGiveNothing) {
  PositionState p("X", "USD");
  p.lots = {lotOf("a", "5", "50", day(2024, 1, 2))};
  EXPECT_FALSE(releaseLots(false, M::fifo, p, D("5.00000002")));
  EXPECT_EQ(lotsText(p), "a:5/50");
  const auto r = releaseLots(false, M::fifo, p, D("5.00000001"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->quantity.toString(), "5");
  EXPECT_TRUE(p.lots.empty());
  EXPECT_FALSE(releaseLots(false, M::fifo, p, D("1")));
  EXPECT_FALSE(releaseLots(false, M::fifo, p, D("0")));
}

TEST(LotRelease, WacPoolsEligibleLotsAndTakesTheRestAfterwards) {
  PositionState p("X", "USD");
  p.lots = {lotOf("a", "1", "10", day(2024, 1, 2), 0), lotOf("b", "1", "20", day(2024, 1, 5), 1)};
  const auto r = releaseLots(false, M::wac, p, D("1"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->costBasis.toString(), "15");
  ASSERT_EQ(p.lots.size(), 1u);
  EXPECT_EQ(p.lots[0].id.view(), "a");
  EXPECT_EQ(p.lots[0].acquiredAt, day(2024, 1, 2));
  EXPECT_EQ(p.lots[0].costBasis.toString(), "15");

  // Transferred, unknown-base and split-day lots stay out of the pool and
  // are consumed only after it, in proportion.
  PositionState q("X", "USD");
  q.lots = {lotOf("a", "2", "20", day(2024, 1, 2), 0), lotOf("b", "2", "40", day(2024, 1, 3), 1),
            lotOf("t", "3", "60", day(2024, 1, 4), 2), lotOf("u", "1", "50", day(2024, 1, 5), 3),
            lotOf("s", "2", "10", day(2024, 3, 1), 4)};
  q.lots[2].transferred = true;
  q.lots[3].bookCostBaseKnown = false;
  const SplitDates splits = {day(2024, 3, 1)};
  const auto r2 = releaseLots(false, M::wac, q, D("7"), splits);
  ASSERT_TRUE(r2);
  // The pool (4 units, 60) goes whole, then 3 of the 6 others by share.
  EXPECT_EQ(partsText(*r2), "4/60@2024-01-02 1.5/30@2024-01-04 0.5/25@2024-01-05 1/5@2024-03-01");
  EXPECT_FALSE(r2->bookCostBaseKnown);
  EXPECT_EQ(lotsText(q), "t:1.5/30 u:0.5/25 s:1/5");

  // A merged removal (transfers out) is one part dated on the earliest.
  PositionState m("X", "USD");
  m.lots = {lotOf("a", "2", "20", day(2024, 1, 2), 0), lotOf("t", "2", "30", day(2023, 6, 1), 1)};
  m.lots[1].transferred = true;
  const auto merged = releaseLots(true, M::wac, m, D("3"));
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->lots.size(), 1u);
  EXPECT_EQ(partsText(*merged), "3/35@2023-06-01");
  EXPECT_EQ(merged->lots[0].splitRatio.toString(), "1");
  EXPECT_TRUE(merged->lots[0].bookCostBaseKnown);
}

TEST(LotRelease, ProportionalTargetsAddUpToTheQuantity) {
  auto text = [](const std::vector<Decimal>& v) {
    std::string s;
    for (const Decimal& d : v) s += (s.empty() ? "" : " ") + d.toString();
    return s;
  };
  EXPECT_EQ(text(proportionalReleaseTargets({D("1"), D("1"), D("1")}, D("1"))),
            "0.333333333333 0.333333333333 0.333333333334");
  EXPECT_EQ(text(proportionalReleaseTargets({D("2"), D("0"), D("2")}, D("5"))), "2 0 2");
  EXPECT_EQ(text(proportionalReleaseTargets({D("0"), D("0")}, D("1"))), "0 0");
}

TEST(ShortLots, CoversTakeFromShortLotsInTheMethodsOrder) {
  PositionState p("O", "USD");
  p.lots = {lotOf("s1", "-10", "-100", day(2024, 1, 2), 0)};
  const auto r = releaseShortLots(M::fifo, p, D("4"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->quantity.toString(), "4");
  EXPECT_EQ(r->costBasis.toString(), "40");
  EXPECT_EQ(lotsText(p), "s1:-6/-60");
  EXPECT_FALSE(releaseShortLots(M::fifo, p, D("6.1")));

  // HIFO covers shorts oldest first; WAC spreads over the short lots.
  PositionState h("O", "USD");
  h.lots = {lotOf("late", "-2", "-40", day(2024, 2, 1), 0), lotOf("early", "-2", "-10", day(2024, 1, 1), 1)};
  ASSERT_EQ(partsText(*releaseShortLots(M::hifo, h, D("1"))), "-1/-5@2024-01-01");
  PositionState w("O", "USD");
  w.lots = {lotOf("a", "-2", "-20", day(2024, 1, 1), 0), lotOf("b", "-6", "-30", day(2024, 2, 1), 1)};
  const auto spread = releaseShortLots(M::wac, w, D("4"));
  EXPECT_EQ(partsText(*spread), "-1/-10@2024-01-01 -3/-15@2024-02-01");
  EXPECT_EQ(spread->costBasis.toString(), "25");
}

TEST(LotOpening, BookCostsFollowTheRatesOfTheEventDay) {
  ResolvedSurfaces surfaces = resolveSurfaces({}, day(2024, 12, 31),
                                              {FxObservation{"EUR", "USD", day(2024, 3, 1), D("1.1"), "T"}}, {});
  EconomicEvent e;
  e.activityId = "a1";
  e.accountId = "acc";
  e.date = day(2024, 3, 1);
  Diagnostics diagnostics;
  PositionState p("X", "EUR");
  LotOpening o;
  o.accountCurrency = "CHF";
  o.baseCurrency = "USD";
  o.acquiredAt = e.date;
  o.cost = D("100");
  o.id = SharedText("a1:event:0");
  o.lotCurrency = "EUR";
  o.quantity = D("5");
  addExistingLot(p, o, surfaces, diagnostics, e);
  ASSERT_EQ(p.lots.size(), 1u);
  EXPECT_EQ(p.lots[0].bookCostBase.toString(), "110");
  EXPECT_TRUE(p.lots[0].bookCostBaseKnown);
  EXPECT_EQ(p.lots[0].bookCostAccount.toString(), "100");  // no EUR→CHF rate: rate 1
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].message, "活动 a1 缺少 EUR→CHF 在 2024-03-01 的汇率");
  EXPECT_EQ(p.lots[0].openActivityId.view(), "a1");

  o.baseCurrency = "JPY";
  addExistingLot(p, o, surfaces, diagnostics, e);
  EXPECT_TRUE(p.lots[1].bookCostBase.isZero());
  EXPECT_FALSE(p.lots[1].bookCostBaseKnown);
  o.lotCurrency = "JPY";
  addExistingLot(p, o, surfaces, diagnostics, e);
  EXPECT_TRUE(p.lots[2].bookCostBaseKnown);
  EXPECT_EQ(p.lots[2].bookCostBase.toString(), "100");
}

}  // namespace
}  // namespace cindral::kernel
