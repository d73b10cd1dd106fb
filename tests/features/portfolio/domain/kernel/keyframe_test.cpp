// Packed keyframes read back as the states they were taken from: those
// keeping lots beside their stored bytes, those of aggregates from records
// shared between an account's keyframes.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/portfolio/domain/kernel/keyframe.h"
#include "features/portfolio/domain/kernel/keyframe_bytes.h"
#include "kernel_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;

std::vector<std::string> slotIds(const AccountState& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.positionCount(); ++i) out.push_back(s.positionAt(i).assetId);
  return out;
}

// Equal in everything the JSON forms hold, slot by slot, and the figures
// of every lot at their own scale.
void expectSameState(const AccountState& got, const AccountState& want) {
  EXPECT_TRUE(got == want);
  EXPECT_EQ(got.toJson(StateJsonForm::full), want.toJson(StateJsonForm::full));
  EXPECT_EQ(got.toJson(), want.toJson());
  EXPECT_EQ(slotIds(got), slotIds(want));
  EXPECT_EQ(got.inFlight(), want.inFlight());
  for (std::size_t i = 0; i < want.positionCount(); ++i) {
    EXPECT_EQ(got.slotOf(want.positionAt(i).assetId.view()), std::optional<std::size_t>(i));
  }
}

// A state with what the stored bytes leave out or write differently: a zero
// bucket between others, closed positions before open ones, disposals and
// issues past a sealed chunk, figures with trailing zeros and past 64 bits.
AccountState richState() {
  AccountState s("acc", "USD");
  s.addCash("USD", D("10.50"));
  s.addCash("CHF", D("0"));
  s.addCash("EUR", D("123456789012345678901234.5"));
  s.position("closed", "USD");
  PositionState& x = s.position("X", "USD");
  x.lots.push_back(lotOf("bx:event:0", "2.50", "25.00"));
  // Left as it came by normalising; the bytes round it.
  x.lots.back().originalQuantity = D("2.4999999999999999");
  Lot other = lotOf("tx:event:3", "1", "7", day(2023, 5, 6));
  other.currency = "EUR";
  other.openActivityId = SharedText("tx");
  other.transferred = true;
  other.bookCostBaseKnown = false;
  other.splitRatio = D("2");
  other.sequence = 41;
  x.lots.push_back(other);
  x.realized = D("1.20");
  x.fees = D("-0.5");
  s.position("closed2", "EUR").income = D("3");
  PositionState& y = s.position("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f", "EUR");
  y.lots.push_back(lotOf("snapshot:Y", "3", "30"));
  for (int i = 0; i < 20; ++i) {
    LotDisposal d;
    d.id = "sell" + std::to_string(i) + ":disposal";
    d.accountId = "acc";
    d.assetId = "X";
    d.quantity = D("1");
    s.addDisposal(d);
  }
  s.addIssue(ActivityIssue{ActivityIssueKind::oversold, "s9", "acc", "too many"});
  s.mutableTotals().netContribution = D("100.00");
  s.mutableTotals().incomeBase = D("3");
  s.normalize();
  return s;
}

TEST(Keyframes, KeepingLotsReadBackAsTheStateWithItsStoredBytes) {
  const AccountState s = richState();
  AccountState::InFlightLots inFlight(1);
  inFlight[0].first = "pair-1";
  RemovedLot part;
  part.quantity = D("1.50000000000001234");
  part.costBasis = D("15");
  part.acquiredAt = day(2024, 1, 2);
  inFlight[0].second.push_back(part);

  const Keyframe k = Keyframe::keepingLots(s, inFlight);
  AccountState want = s.copy();
  want.setInFlight(inFlight);
  ASSERT_NE(k.storedBytes(), nullptr);
  EXPECT_EQ(*k.storedBytes(), binaryAccountState(want));
  // A lot whose id has the stand-in prefix but no opening activity.
  EXPECT_TRUE(k.holdsStandInLots());
  expectSameState(k.state(), want);
  EXPECT_EQ(k.state().disposals().size(), 20u);
  EXPECT_EQ(k.state().findPosition("X")->lots[0].originalQuantity, D("2.4999999999999999"));
  EXPECT_EQ(k.state().inFlight()[0].second[0].quantity, D("1.50000000000001234"));
  // The state read back is a state of its own.
  AccountState changed = k.state();
  changed.addCash("USD", D("1"));
  expectSameState(k.state(), want);

  // Without stand-in lots, and the same read twice from a copy.
  AccountState plain("acc", "USD");
  plain.position("X", "USD").lots.push_back(lotOf("b:event:0", "1", "1"));
  const Keyframe p(plain);
  EXPECT_FALSE(p.holdsStandInLots());
  const Keyframe copy = p;
  expectSameState(copy.state(), plain);
}

// A state not normalised (figures past the kernel scale) is kept as it is:
// its bytes round those figures.
TEST(Keyframes, AStateNotNormalisedReadsBackUnrounded) {
  AccountState s("acc", "USD");
  s.addCash("USD", D("1.0000000000001234"));
  const Keyframe k(s);
  EXPECT_EQ(k.state().findCash("USD")->amount, D("1.0000000000001234"));
  EXPECT_EQ(*k.storedBytes(), binaryAccountState(s));
}

TEST(Keyframes, StoredFormsReadBackExactlyWhateverTheyShare) {
  AccountState live("acc", "USD");
  live.addCash("USD", D("100"));
  live.position("A", "USD").lots.push_back(lotOf("a:event:0", "1.50", "15.0"));
  live.position("B", "USD").lots.push_back(lotOf("b:event:0", "2", "20"));
  live.position("C", "USD");  // never open
  live.normalize();

  StoredFormBuilder builder;
  StandInKeyframes frames;
  std::vector<std::pair<Keyframe, AccountState>> taken;
  auto take = [&] {
    AccountState stored = builder.build(live);
    taken.emplace_back(frames.make(stored), stored);
  };
  take();
  // Nothing changed: every record is the previous one's.
  take();
  // B changes; A keeps its record.
  live.mutablePosition("B")->lots[0].quantity = D("2.500");
  live.mutablePosition("B")->realized = D("123456789012345678901234");
  builder.markChanged(1);
  take();
  // A closes (the open positions move between slots), C opens.
  live.mutablePosition("A")->lots.clear();
  builder.markChanged(0);
  live.mutablePosition("C")->lots.push_back(lotOf("c:event:0", "4", "40"));
  builder.markChanged(2);
  live.addCash("EUR", D("0"));
  live.addCash("GBP", D("7.70"));
  take();
  // Nothing open.
  for (const char* asset : {"B", "C"}) live.mutablePosition(asset)->lots.clear();
  builder.markChanged(1);
  builder.markChanged(2);
  take();
  frames.finish();

  for (std::size_t i = 0; i < taken.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& [frame, stored] = taken[i];
    EXPECT_EQ(frame.storedBytes(), nullptr);
    const AccountState got = frame.state();
    expectSameState(got, stored);
    for (std::size_t slot = 0; slot < stored.positionCount(); ++slot) {
      const Lot& g = got.positionAt(slot).lots.at(0);
      const Lot& w = stored.positionAt(slot).lots.at(0);
      EXPECT_EQ(g.quantity.scale(), w.quantity.scale());
      EXPECT_EQ(g.costBasis.scale(), w.costBasis.scale());
      EXPECT_EQ(got.positionAt(slot).realized.scale(), stored.positionAt(slot).realized.scale());
    }
    for (std::size_t c = 0; c < stored.cash().size(); ++c) {
      EXPECT_EQ(got.cash()[c].amount.scale(), stored.cash()[c].amount.scale());
    }
    // Positions in aggregate are stand-ins; a state without one is not.
    EXPECT_EQ(frame.holdsStandInLots(), stored.positionCount() > 0);
  }
  EXPECT_EQ(slotIds(taken[3].second), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(taken[2].first.state().findPosition("B")->lots[0].quantity.toString(), "2.5");
  EXPECT_TRUE(Keyframe().state() == AccountState());
}

}  // namespace
}  // namespace cindral::kernel
