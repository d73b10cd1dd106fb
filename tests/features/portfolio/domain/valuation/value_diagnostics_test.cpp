// The value stage's diagnostics list keeps the entries a day repeats from
// the day before only once; read back, every entry must be as it was added,
// in its place.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "features/portfolio/domain/valuation/value_diagnostics.h"

namespace cindral::kernel {
namespace {

using Kind = ValueDiagnostics::Kind;

// Small day numbers are offsets from a fixed base, which also makes negative ones usable: on(-1)
// is epoch day 19,999.
KernelDate on(int day) { return KernelDate::fromEpochDay(20'000 + day); }

// Adds each entry to one list and, alone, to a list of its own: the entry
// read back from that one is what the shared list must hold at its place.
struct Recorded {
  ValueDiagnostics list;
  Diagnostics expected;

  // A list of one entry has no earlier day to repeat, so what it reads back is the entry written
  // out in full. That makes it the reference for the same entry in the shared list, where it may
  // be stored as a repeat.
  void add(const std::function<void(ValueDiagnostics&)>& entry) {
    entry(list);
    ValueDiagnostics alone;
    entry(alone);
    // Leaves add() before at(0) is read, should the entry have added nothing or more than one.
    ASSERT_EQ(alone.size(), 1u);
    expected.push_back(alone.at(0));
  }
  void stale(const std::string& account, int day, const std::string& asset, int quoteDay) {
    add([&](ValueDiagnostics& d) { d.addStaleQuote(account, on(day), asset, asset + ".SYM", on(quoteDay)); });
  }
  void missing(const std::string& account, int day, const std::string& asset) {
    add([&](ValueDiagnostics& d) { d.addAsset(Kind::missingQuote, account, on(day), asset, asset + ".SYM"); });
  }
  void cashFx(const std::string& account, int day, const std::string& from) {
    add([&](ValueDiagnostics& d) { d.addAccountDay(Kind::cashFx, account, on(day), from, "USD"); });
  }
  void flowFx(const std::string& activity, const std::string& account, int day) {
    add([&](ValueDiagnostics& d) { d.addFlowFx(activity, account, on(day)); });
  }
};

// Checks each way of reading the list against the expected entries: one at a time, by code and
// severity alone, and as a whole. The size is asserted first, so the loop can't index past the
// end.
void expectReadsBack(const ValueDiagnostics& list, const Diagnostics& expected) {
  ASSERT_EQ(list.size(), expected.size());
  EXPECT_EQ(list.empty(), expected.empty());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(list.at(i), expected[i]) << "entry " << i;
    EXPECT_EQ(list.code(i), expected[i].code) << "entry " << i;
    EXPECT_EQ(list.severity(i), expected[i].severity) << "entry " << i;
  }
  EXPECT_EQ(list.toList(), expected);
}

struct Case {
  const char* name;
  std::function<void(Recorded&)> fill;
};

// Each case aims at a spot where a day nearly repeats the one before: an entry gone, another
// order, a gap, a step back in time. The list is built once and shared by both tests.
const std::vector<Case>& cases() {
  static const std::vector<Case> all{
      {"the same assets stale every day, then one sold, then a new quote",
       [](Recorded& r) {
         // Days 10 to 199 hold three entries each. On day 200 C drops out, so that day is a
         // shorter version of the one before.
         for (int d = 10; d < 400; ++d) {
           r.stale("acc", d, "A", 2);
           r.stale("acc", d, "B", 1);
           if (d < 200) r.stale("acc", d, "C", 2);
         }
         // From day 400 only A is left, and its quote day changes from 2 to 399. Its account and
         // asset match the days before, but the entry does not.
         for (int d = 400; d < 420; ++d) r.stale("acc", d, "A", 399);
       }},
      {"a day that repeats the one before but in another order or kind",
       [](Recorded& r) {
         r.stale("acc", 1, "A", 0);
         r.missing("acc", 1, "B");
         // Day 2 has the entries of day 1 in reverse order, so it must not be read back as a plain
         // repeat.
         r.missing("acc", 2, "B");
         r.stale("acc", 2, "A", 0);
         r.stale("acc", 3, "A", 0);
         r.stale("acc", 3, "B", 0);
         r.stale("acc", 4, "A", 0);
         r.stale("acc", 4, "B", 0);
         // Day 4 starts as a repeat of day 3 and then has one entry more, itself a double of the
         // one before it.
         r.stale("acc", 4, "B", 0);
       }},
      {"days a week apart, then a gap, then daily",
       [](Recorded& r) {
         // Days 0, 7 and so on up to 63 are evenly spaced but never adjacent. Days 100 to 109 are
         // adjacent, 110 changes the currency, and 112 leaves out a day.
         for (int d = 0; d < 70; d += 7) r.cashFx("acc", d, "EUR");
         for (int d = 100; d < 110; ++d) r.cashFx("acc", d, "EUR");
         r.cashFx("acc", 110, "GBP");
         r.cashFx("acc", 112, "EUR");
       }},
      {"a day's entries cut by another day's, and days out of order",
       [](Recorded& r) {
         r.missing("acc", 5, "A");
         r.missing("acc", 6, "A");
         // Goes back to day 5 after day 6, so entries of one day are not all next to each other.
         r.missing("acc", 5, "A");
         r.missing("acc", 5, "B");
         r.flowFx("t3", "acc", 9);
         r.flowFx("t1", "acc", 3);
         r.flowFx("t2", "acc", 3);
         r.flowFx("t1", "acc", 2);
         r.flowFx("t1", "acc", 1);
       }},
      {"several accounts one after the other, days restarting",
       [](Recorded& r) {
         // The day falls from 49 back to 0 at each change of account. B is missing for the first
         // five days of every ten, so the entries of a day keep changing between one and two.
         for (const char* account : {"a", "b", "c"}) {
           for (int d = 0; d < 50; ++d) {
             r.stale(account, d, "A", -1);
             if (d % 10 < 5) r.missing(account, d, "B");
           }
         }
       }},
      {"a long mixed ledger",
       [](Recorded& r) {
         // A fixed seed gives the same ledger on each run, so a failure can be repeated. The
         // arithmetic is unsigned, where overflow wraps by definition.
         unsigned seed = 7;
         auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
         // One bit per asset: 0b1011 starts with assets 0, 1 and 3 held and asset 2 not.
         unsigned held = 0b1011;
         int quoted = 0;
         for (int d = 0; d < 3000; ++d) {
           if (next() % 97 == 0) held = next() % 16;
           if (next() % 211 == 0) quoted = d;
           for (int asset = 0; asset < 4; ++asset) {
             if (held & (1u << asset)) r.stale("acc", d, "X" + std::to_string(asset), quoted);
           }
           if (next() % 13 == 0) r.flowFx("f" + std::to_string(d), "acc", d);
         }
       }},
  };
  return all;
}

TEST(ValueDiagnostics, EveryEntryReadsBackAsAdded) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Recorded r;
    c.fill(r);
    expectReadsBack(r.list, r.expected);
  }
}

// The accounts' lists joined into the stage's list in account order, with
// entries of the stage's own before and after; each list interns its texts
// in its own order.
TEST(ValueDiagnostics, JoinedListsReadBackInOrder) {
  // Here whole.list is the joined list and grows through all the cases, while the local expected
  // holds what it should contain so far. Checking after each case also shows that a later append
  // leaves the earlier entries intact.
  Recorded whole;
  whole.flowFx("t1", "b", 3);
  Diagnostics expected = whole.expected;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Recorded part;
    // Puts texts into this list that the cases don't begin with, so its numbering of texts differs
    // from that of the joined list.
    part.cashFx("other", 0, "JPY");
    c.fill(part);
    whole.list.append(part.list);
    expected.insert(expected.end(), part.expected.begin(), part.expected.end());
    // Only the expectations are cleared, not the list. Afterwards whole.expected holds just the
    // three entries added next, which can then be put at the end of expected.
    whole.expected.clear();
    // After the first case these have the account, asset and quote day of the entries just joined,
    // but the day goes back from 419 to 400.
    for (int d = 0; d < 3; ++d) whole.stale("acc", 400 + d, "A", 399);
    expected.insert(expected.end(), whole.expected.begin(), whole.expected.end());
    expectReadsBack(whole.list, expected);
  }
  // Appending an empty list must change nothing.
  whole.list.append(ValueDiagnostics());
  expectReadsBack(whole.list, expected);
}

}  // namespace
}  // namespace cindral::kernel
