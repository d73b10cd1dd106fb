// A generated ledger of every kind of event, projected with in-place
// changes and with a full copy of the account per event: both must give
// the same states, snapshots, keyframes, disposals, issues and diagnostics.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "projection_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;

// A linear congruential generator whose state wraps modulo 2^64, so one seed repeats one sequence
// of numbers and a failure can be replayed from its seed.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // Gives 0 to n - 1. The result is taken from bit 33 upward because the low bits of such a
  // generator repeat after short periods. n must be positive: 0 would divide by zero.
  int below(int n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(n));
  }

 private:
  std::uint64_t state_;
};

LedgerBuilder generated(std::uint64_t seed) {
  Random r(seed);
  LedgerBuilder b(day(2024, 12, 31));
  const char* accounts[] = {"fifo", "lifo", "hifo", "wac"};
  const CostBasisMethod methods[] = {CostBasisMethod::fifo, CostBasisMethod::lifo, CostBasisMethod::hifo,
                                     CostBasisMethod::wac};
  for (int i = 0; i < 4; ++i) b.account(accounts[i], i == 3 ? "EUR" : "USD", methods[i]);
  const char* assets[] = {"A", "B", "C", "O", "Q"};
  b.asset("A");
  b.asset("B", "etf", "EUR");
  b.asset("C", "crypto");
  b.asset("O", "option").contractMultiplier = D("10");
  b.asset("Q", "fund");
  // One rate for the first of each month, 1.1 in odd months and 1.08 in even ones, so the rate in
  // force depends on an event's date.
  for (int m = 1; m <= 12; ++m) b.fx("EUR", "USD", day(2024, m, 1), m % 2 ? "1.1" : "1.08");
  int n = 0;
  // One counter serves every prefix, group ids included, so no two ids in the ledger are equal.
  auto id = [&](const char* kind) { return std::string(kind) + std::to_string(n++); };
  // Both bounds are included: num(5, 50) adds 0 to 45 to 5.
  auto num = [&](int lo, int hi) { return std::to_string(lo + r.below(hi - lo + 1)); };
  for (int i = 0; i < 1500; ++i) {
    // Offsets 0 to 359 reach from 1 January to 25 December 2024, so even a transfer's later leg
    // stays before the as-of day. Days are drawn at random, so activities are added out of date
    // order.
    const KernelDate d = day(2024, 1, 1).plusDays(r.below(360));
    const std::string acc = accounts[r.below(4)];
    const std::string asset = assets[r.below(5)];
    // Named strings, because Trade keeps bare pointers that must stay valid until add has read
    // them.
    const std::string qty = num(1, 30);
    const std::string price = num(5, 50);
    const std::string amount = std::to_string(std::stoi(qty) * std::stoi(price));
    switch (r.below(12)) {
      case 0:
      case 1:
      case 2:
        b.add(id("buy"), acc, "buy", d, asset, {.quantity = qty.c_str(), .price = price.c_str(), .amount = amount.c_str(), .fee = "1"});
        break;
      case 3:
      case 4: {
        KernelActivity& a = b.add(id("sell"), acc, "sell", d, asset, {.quantity = qty.c_str(), .price = price.c_str(), .amount = amount.c_str()});
        // About a quarter of the sells claim to open or close a position, which is refused when
        // the holding does not fit the claim.
        if (r.below(4) == 0) a.subtype = r.below(2) ? "POSITION_OPEN" : "POSITION_CLOSE";
        break;
      }
      case 5:
        b.add(id("div"), acc, "dividend", d, asset, {.amount = price.c_str(), .tax = "1"});
        break;
      case 6:
        b.add(id("dep"), acc, r.below(2) ? "deposit" : "withdrawal", d, std::nullopt, {.amount = amount.c_str()});
        break;
      case 7: {
        const std::string group = id("g");
        // Drawn independently of acc, so a transfer can also lead back into the account it left.
        const std::string other = accounts[r.below(4)];
        b.add(id("out"), acc, "transfer_out", d, asset, {.quantity = qty.c_str()}).sourceGroupId = group;
        // The receiving leg falls on the same day or one day later, so other events can come
        // between the two legs.
        b.add(id("in"), other, "transfer_in", d.plusDays(r.below(2)), asset, {.quantity = qty.c_str(), .price = price.c_str(), .fee = r.below(2) ? "2" : nullptr})
            .sourceGroupId = group;
        break;
      }
      case 8: {
        const std::string group = id("c");
        const std::string target = assets[r.below(5)];
        // A conversion into the same asset is dropped before either leg is added, so this turn
        // leaves nothing in the ledger.
        if (target == asset) break;
        // This reference points into the activities vector. Both fields must be set before the
        // next add, which may move the elements.
        KernelActivity& out = b.add(id("cout"), acc, "adjustment", d, asset, {.quantity = qty.c_str()});
        out.subtype = "CONVERSION_OUT";
        out.sourceGroupId = group;
        KernelActivity& in = b.add(id("cin"), acc, "adjustment", d, target, {.quantity = num(1, 30).c_str()});
        in.subtype = "CONVERSION_IN";
        in.sourceGroupId = group;
        break;
      }
      case 9:
        b.add(id("split"), acc, "split", d, asset).splitRatio = D(r.below(2) ? "2" : "0.5");
        break;
      case 10: {
        const char* subtypes[] = {"RETURN_OF_CAPITAL", "DRIP", "NOTIONAL_DISTRIBUTION"};
        // Choice 1 is the DRIP: its quantity is 0 and its amount equals its price, so the quantity
        // worked out from them is 1.
        const int k = r.below(3);
        b.add(id("capital"), acc, k == 0 ? "dividend" : k == 1 ? "dividend" : "adjustment", d, asset,
              {.quantity = k == 1 ? "0" : nullptr, .price = price.c_str(), .amount = price.c_str()})
            .subtype = subtypes[k];
        break;
      }
      default:
        // Expiries name O whatever asset was drawn, since it is the one option here. Quantity 0
        // asks for the whole position to be closed.
        b.add(id("exp"), acc, "adjustment", d, "O", {.quantity = r.below(2) ? "0" : qty.c_str(), .price = r.below(2) ? "0" : "1"})
            .subtype = "OPTION_EXPIRY";
        break;
    }
  }
  return b;
}

// Repeats the projection alone over the facts, ledger and surfaces of an earlier run, so two calls
// differ only in the two flags. The copy mode has to be set before the step runs, and the result
// is taken once it has ended.
ProjectionBundle project(const ProjectionRun& run, bool snapshots, bool fullCopies) {
  const SeedStates seeds;
  const StartDates starts;
  ProjectStep step(run.facts, run.ledger, {}, {}, snapshots, seeds, starts, run.surfaces);
  step.applyToFullCopies(fullCopies);
  runToEnd(step);
  return step.takeResult();
}

// The size checks are needed because the loops walk a's ids only and would miss an extra one in b.
// States are compared as full JSON, so a mismatch prints the differing text.
void expectSame(const ProjectionBundle& a, const ProjectionBundle& b) {
  ASSERT_EQ(a.accountStates.size(), b.accountStates.size());
  for (const auto& [id, state] : a.accountStates) {
    SCOPED_TRACE(id);
    EXPECT_EQ(state.toJson(StateJsonForm::full), b.accountStates.find(id)->toJson(StateJsonForm::full));
  }
  EXPECT_EQ(a.disposals, b.disposals);
  EXPECT_EQ(a.issues, b.issues);
  EXPECT_EQ(a.diagnostics, b.diagnostics);
  EXPECT_EQ(a.accountSnapshots, b.accountSnapshots);
  ASSERT_EQ(a.keyframes.size(), b.keyframes.size());
  for (const auto& [id, frames] : a.keyframes) {
    const Keyframes& other = *b.keyframes.find(id);
    ASSERT_EQ(frames.size(), other.size());
    for (const auto& [d, frame] : frames) {
      EXPECT_EQ(frame.state().toJson(StateJsonForm::full), other.at(d).state().toJson(StateJsonForm::full));
    }
  }
}

TEST(ProjectionConsistency, InPlaceChangesEqualFullCopiesPerEvent) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    // Snapshots are off here because this run's own bundle is not used, just its facts, ledger and
    // surfaces.
    const auto run = runProjection(generated(seed).in, {.includeSnapshots = false});
    ASSERT_GT(run->ledger.events.size(), 1400u);
    const ProjectionBundle inPlace = project(*run, true, false);
    expectSame(inPlace, project(*run, true, true));
    // The ledger exercises refusals, shorts, transfers and disposals.
    EXPECT_GT(inPlace.issues.size(), 50u);
    EXPECT_GT(inPlace.disposals.size(), 50u);
    // Without snapshots the states and lists are the same as with them.
    const ProjectionBundle flat = project(*run, false, false);
    for (const auto& [id, state] : flat.accountStates) {
      EXPECT_EQ(state.toJson(StateJsonForm::full), inPlace.accountStates.find(id)->toJson(StateJsonForm::full));
    }
    EXPECT_EQ(flat.disposals, inPlace.disposals);
    EXPECT_EQ(flat.issues, inPlace.issues);
  }
}

}  // namespace
}  // namespace cindral::kernel
