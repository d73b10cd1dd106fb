// Compacted snapshots and their expansion, the stored series summed into
// "@scope", hydration, the merge of a refold and the quote-only
// revaluation.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codec_fixtures.h"
#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/surfaces.h"
#include "portfolio/domain/projection/cached_projection.h"
#include "portfolio/domain/projection/keyframe_codec.h"
#include "portfolio/domain/projection/projection_codec.h"
#include "portfolio/domain/projection/quote_revaluation.h"
#include "portfolio/domain/projection/snapshot_payload.h"

namespace cindral::projection {
namespace {

using namespace cindral::kernel;
using namespace testing;
using Json = nlohmann::ordered_json;

// Runs small ledgers through compute and checks that the cached forms of the result lead back to
// the same figures. Snapshots are compacted to payload text, cut to a tail, decoded and expanded
// to daily lists again; account series are summed into the portfolio scope. For merges and quote
// revaluations, cacheOf turns an earlier result into a cache, the code under test updates it from
// a changed ledger, and the outcome is held against a full computation of that ledger. Shared
// builders supply the snapshots, valuations and two-account ledgers, and each test changes its own
// copy.
DailyAccountSnapshot snap(KernelDate d, const char* cash, const char* quantity = "1", const char* bookBase = "10") {
  PositionSnapshot p;
  p.assetId = "X";
  p.currency = "USD";
  p.quantity = D(quantity);
  p.costBasis = D("10");
  p.bookCostAccount = D("10");
  p.bookCostBase = D(bookBase);
  return DailyAccountSnapshot::make(d, {{"USD", D(cash)}}, {}, {p}, AccountTotals{});
}

// compactSnapshots hands back pointers, so the dates are copied out while the caller's list is
// still in scope.
std::vector<KernelDate> datesOf(const std::vector<const DailyAccountSnapshot*>& kept) {
  std::vector<KernelDate> out;
  for (const auto* s : kept) out.push_back(s->date());
  return out;
}

TEST(SnapshotCompaction, KeepsTheFirstEveryChangeAndTheLast) {
  std::vector<DailyAccountSnapshot> days;
  for (int i = 1; i <= 5; ++i) days.push_back(snap(day(2024, 3, i), "5"));
  EXPECT_EQ(datesOf(compactSnapshots(days)), (std::vector<KernelDate>{day(2024, 3, 1), day(2024, 3, 5)}));
  // The sixth day differs in cash, so it is kept as a change. The fifth, kept before only for
  // being last, now equals its predecessor and is dropped.
  days.push_back(snap(day(2024, 3, 6), "6"));
  EXPECT_EQ(datesOf(compactSnapshots(days)), (std::vector<KernelDate>{day(2024, 3, 1), day(2024, 3, 6)}));
  EXPECT_EQ(compactSnapshots({snap(day(2024, 3, 1), "5")}).size(), 1u);
  EXPECT_TRUE(compactSnapshots({}).empty());
  // The base book cost is not part of the signature.
  EXPECT_TRUE(sameSignature(snap(day(2024, 3, 1), "5", "1", "10"), snap(day(2024, 3, 2), "5", "1", "11")));
  // Amounts appear without trailing zeros, 5.50 as 5.5, so equal values written at different
  // scales give one signature. The date is absent, without which two equal days could never be
  // merged.
  EXPECT_EQ(snapshotSignature(snap(day(2024, 3, 1), "5.50")), "USD=5.5||X:1:10:10|0|0|0|0|0|0|0|0");
}

TEST(SnapshotCompaction, PayloadsStoreChangesAndExpandToEveryDay) {
  LedgerBuilder b = threeBuysAndASale(day(2024, 6, 30));
  const auto result = compute(b.in);
  const auto& list = *result->accountSnapshots().find("acc");
  const std::string payload = snapshotPayloadText(list);
  // The payload is parsed as plain JSON here to check the layout itself, apart from the readers
  // tested below.
  const Json stored = Json::parse(payload);
  // Days without events are not stored; later objects list changes only.
  ASSERT_EQ(stored.size(), 5u);  // four days with events and the last day
  // The second stored day is marked as a delta and lists one position, the one that changed; a
  // reader has to carry the others over from the day before.
  EXPECT_EQ(stored[1]["positionsDelta"], true);
  EXPECT_EQ(stored[1]["positions"].size(), 1u);
  EXPECT_EQ(stored[4]["positions"].size(), 0u);  // the last day, unchanged
  const auto decoded = decodeSnapshotPayload(stored);
  // The text reader gives the same for this layout and for indented text.
  for (const std::string& text : {payload, stored.dump(2)}) {
    const auto fast = decodeSnapshotPayloadText(text);
    ASSERT_EQ(fast.size(), decoded.size());
    for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_EQ(fast[i], decoded[i]) << i;
  }
  // Expansion fills the days that were not stored, up to the ledger's last day, so the result must
  // have as many entries as the daily list it was compacted from.
  const auto expanded = expandSnapshots(decoded, day(2024, 6, 30));
  ASSERT_EQ(expanded.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    ASSERT_EQ(expanded[i].date(), list[i].date());
    EXPECT_TRUE(sameSignature(expanded[i], list[i])) << list[i].date().dayKey();
    // Positions are compared as well because the signature leaves the base book cost out, and a
    // loss there would pass the check above.
    EXPECT_EQ(expanded[i].positions(), list[i].positions());
  }
  // A position that closes is named in the change object of its day.
  EXPECT_TRUE(payload.find("removedPositions") != std::string::npos);
}

// The tail of a payload reads from any cut on or after its first day as
// the whole payload does: positions opened, changed and closed before and
// inside the window, and an account whose days all lie inside it.
TEST(SnapshotCompaction, ATailReadsFromItsFirstDayAsThePayloadDoes) {
  // Costs are the same throughout, so positions differ only by asset and quantity.
  auto position = [](const char* id, const char* quantity) {
    PositionSnapshot p;
    p.assetId = id;
    p.currency = "USD";
    p.quantity = D(quantity);
    p.costBasis = D("10");
    p.bookCostAccount = D("10");
    p.bookCostBase = D("10");
    return p;
  };
  std::vector<DailyAccountSnapshot> days;
  const KernelDate first = day(2022, 1, 1);
  // Snapshots fall on every seventh day, offsets 0 to 994. X goes from 1 to 2 at offset 504; Y
  // opens at 105, changes at 700 and is gone at 903; Z is held from 203 to 399; W opens at 805.
  // Cash is i / 50 in whole numbers, so it changes only every seven or eight snapshots.
  for (int i = 0; i <= 1000; i += 7) {
    std::vector<PositionSnapshot> positions = {position("X", i < 500 ? "1" : "2")};
    if (i >= 100 && i < 900) positions.push_back(position("Y", i < 700 ? "3" : "4"));
    if (i >= 200 && i < 400) positions.push_back(position("Z", "5"));
    if (i >= 800) positions.push_back(position("W", "6"));
    days.push_back(DailyAccountSnapshot::make(first.plusDays(i), {{"USD", D(std::to_string(i / 50))}}, {},
                                              std::move(positions), AccountTotals{}));
  }
  const std::string payload = snapshotPayloadText(days);
  const auto tail = snapshotPayloadTail(payload);
  // Both layers are checked: a tail must exist, and it must have a first day. A result without a
  // first day means the text is the whole payload.
  ASSERT_TRUE(tail && tail->from);
  const KernelDate last = days.back().date();
  // The tail must start no later than kSnapshotTailDays before the last day, or a reader asking
  // for the full window would miss its beginning.
  EXPECT_FALSE(last.plusDays(-kSnapshotTailDays) < *tail->from);
  EXPECT_LT(tail->text.size(), payload.size());
  // The cut moves one day at a time, so it also lands on the six days between two stored
  // snapshots, where the state in force comes from an earlier one.
  for (KernelDate cut = *tail->from; cut <= last; cut = cut.next()) {
    const auto fromTail = decodeSnapshotPayloadTextFrom(tail->text, cut);
    ASSERT_TRUE(fromTail) << cut.dayKey();
    EXPECT_EQ(*fromTail, *decodeSnapshotPayloadTextFrom(payload, cut)) << cut.dayKey();
  }
  // A window before the first day keeps the whole payload.
  const auto whole = snapshotPayloadTail(payload, 2000);
  ASSERT_TRUE(whole);
  // The snapshots span 994 days, so a window of 2000 reaches back past the first one and there is
  // nothing to cut off.
  EXPECT_FALSE(whole->from);
  EXPECT_EQ(whole->text, payload);
  EXPECT_EQ(snapshotPayloadTail("[]")->text, "[]");
  // Text in another layout has no tail.
  EXPECT_FALSE(snapshotPayloadTail("[{\"date\": \"2024-01-01\"}]"));
  // Without its last character the array is not closed, and the answer is no tail rather than a
  // partial one.
  EXPECT_FALSE(snapshotPayloadTail(payload.substr(0, payload.size() - 1)));
}

TEST(SnapshotCompaction, ExpansionCopiesTheLatestSnapshotOnOrBeforeEachDay) {
  // The snapshots are given out of order, 9, 1 and 4 March, so the expansion has to order them
  // itself before filling the gaps.
  const auto out = expandSnapshots({snap(day(2024, 3, 9), "9"), snap(day(2024, 3, 1), "1"), snap(day(2024, 3, 4), "4")},
                                   day(2024, 3, 10));
  ASSERT_EQ(out.size(), 10u);
  const char* cash[] = {"1", "1", "1", "4", "4", "4", "4", "4", "9", "9"};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(out[i].date(), day(2024, 3, i + 1));
    EXPECT_EQ(out[i].cash()[0].second, D(cash[i]));
  }
  // The only snapshot lies after the end day, so there is no day to fill.
  EXPECT_TRUE(expandSnapshots({snap(day(2024, 3, 11), "1")}, day(2024, 3, 10)).empty());
}

// The revaluation's slice of one account's snapshots is built without the
// days before it; it must equal the slice of the full expansion, whatever
// the day, and for payloads the fast reader does not take.
TEST(CachedProjection, SnapshotsFromADayEqualTheSliceOfTheFullExpansion) {
  // Positions opened, changed, closed and opened again: the stored days
  // hold deltas and removed positions.
  LedgerBuilder b = threeBuysAndASale(day(2024, 6, 30));
  b.asset("Y");
  b.asset("Z");
  // The second deposit adds cash for the purchases of Y and Z that follow.
  b.add("dep2", "acc", "deposit", day(2024, 1, 20), std::nullopt, {.amount = "900"});
  b.add("buyY", "acc", "buy", day(2024, 2, 10), "Y", {.quantity = "4", .price = "20", .amount = "80"});
  b.add("buyZ", "acc", "buy", day(2024, 2, 20), "Z", {.quantity = "3", .price = "5", .amount = "15"});
  b.add("sellY", "acc", "sell", day(2024, 3, 10), "Y", {.quantity = "4", .price = "21", .amount = "84"});
  b.add("buyY2", "acc", "buy", day(2024, 5, 2), "Y", {.quantity = "2", .price = "22", .amount = "44"});
  b.add("sellX", "acc", "sell", day(2024, 5, 20), "X", {.quantity = "15", .price = "17", .amount = "255"});
  const auto result = compute(b.in);
  const std::string payload = snapshotPayloadText(*result->accountSnapshots().find("acc"));
  // The cases below need a day that closes a position; this stops the test if the ledger no longer
  // produces one.
  ASSERT_NE(payload.find("\"removedPositions\":[\""), std::string::npos) << payload;
  const Json stored = Json::parse(payload);
  // Reversing the array puts the earliest day last, so a reader that relies on file order would
  // apply deltas to the wrong base.
  Json reversed = Json::array();
  for (auto it = stored.rbegin(); it != stored.rend(); ++it) reversed.push_back(*it);
  reversed.back().erase("positionsDelta");  // stays readable when out of order
  for (const std::string& text : {payload, stored.dump(2), reversed.dump()}) {
    CachedProjection cache;
    cache.asOfKey = "2024-06-30";
    cache.snapshotPayloads.put("acc", text);
    // The full expansion is the reference, taken from the same text, so the test compares two ways
    // of reading and not two payloads.
    const auto all = cache.snapshotsOf("acc");
    ASSERT_FALSE(all.empty());
    const KernelDate first = all.front().date();
    // The dates cover the first days, the day after each later change of a position, a quiet day,
    // the last day, days past the end and one long before the start.
    for (KernelDate from : {first, first.next(), first.next().next(), day(2024, 2, 21), day(2024, 3, 11),
                            day(2024, 3, 15), day(2024, 5, 3), day(2024, 5, 21), day(2024, 6, 30), day(2024, 7, 1),
                            day(2024, 7, 20), day(2023, 1, 1)}) {
      std::vector<DailyAccountSnapshot> expected;
      auto at = std::find_if(all.begin(), all.end(), [&](const auto& s) { return !(s.date() < from); });
      // The slice begins one day before the asked day, to give the revaluation its opening state.
      // From the first day there is no such day and the slice is empty; from 1 July, past the end,
      // it is the single snapshot of 30 June.
      if (at != all.begin()) expected.assign(std::prev(at), all.end());
      // A failed ASSERT leaves only this lambda, not the test, so the size check protects the
      // indexing below and the remaining dates still run.
      auto expectExpected = [&](const std::vector<DailyAccountSnapshot>& got) {
        ASSERT_EQ(got.size(), expected.size()) << from.dayKey();
        for (std::size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(got[i].date(), expected[i].date()) << from.dayKey();
          EXPECT_TRUE(sameSignature(got[i], expected[i])) << from.dayKey() << " " << got[i].date().dayKey();
          EXPECT_EQ(got[i].positions(), expected[i].positions());
        }
      };
      expectExpected(cache.snapshotsFrom("acc", from));
      // Decoded ahead: the same list, and again once that one is taken;
      // lists decoded ahead for another day are not this day's.
      cache.prefetchSnapshotsFrom({"acc", "nobody"}, from);
      expectExpected(cache.snapshotsFrom("acc", from));
      expectExpected(cache.snapshotsFrom("acc", from));
      // Lists for a day 40 days earlier are now decoded ahead; handing them out for this day would
      // give a slice that starts too early.
      cache.prefetchSnapshotsFrom({"acc"}, from.plusDays(-40));
      expectExpected(cache.snapshotsFrom("acc", from));
    }
    EXPECT_TRUE(cache.snapshotsFrom("nobody", day(2024, 3, 15)).empty());
  }
}

// The account-currency total is fixed at 1 while the base total varies, so a sum over the wrong
// field shows. The inflow is 1 and the rate 1.1 on each day.
DailyValuation valuation(std::string scope, KernelDate d, const char* total, ValueStatus status = ValueStatus::complete) {
  DailyValuation v;
  v.scope = std::move(scope);
  v.date = d;
  v.currency = "EUR";
  v.fxRateToBase = D("1.1");
  v.totalValue = D("1");
  v.totalValueBase = D(total);
  v.valueStatus = status;
  v.flow = DailyFlow{D("1"), std::nullopt, FlowSource::cashAmount};
  return v;
}

TEST(StoredSeries, ThePortfolioScopeSumsBaseFigures) {
  OrderedIdMap<ValuationSeries> accounts;
  accounts.put("A", ValuationSeries{"A", "EUR", {valuation("A", day(2024, 3, 5), "10.5", ValueStatus::partialUnpriced)}});
  accounts.put("B", ValuationSeries{"B", "EUR",
                                    {valuation("B", day(2024, 3, 4), "1"),
                                     valuation("B", day(2024, 3, 5), "2.25", ValueStatus::unavailable)}});
  const ValuationSeries scope = aggregateProjectionSeries(accounts, "USD");
  EXPECT_EQ(scope.scope, "@scope");
  // The scope has a day wherever at least one account has one: 4 March comes from B alone, 5 March
  // from both.
  ASSERT_EQ(scope.valuations.size(), 2u);
  const DailyValuation& fifth = scope.valuations[1];
  EXPECT_EQ(fifth.date, day(2024, 3, 5));
  // 10.5 + 2.25 = 12.75 is the sum of the base totals; adding the account-currency totals would
  // give 2. The scope is kept in the base currency, so both of its totals agree and its rate is 1.
  EXPECT_EQ(fifth.totalValue, D("12.75"));
  EXPECT_EQ(fifth.totalValueBase, D("12.75"));
  EXPECT_EQ(fifth.fxRateToBase, Decimal(1));
  EXPECT_EQ(fifth.currency, "USD");
  // The weaker status wins: one unavailable account makes the day unavailable, although the other
  // is only partly unpriced.
  EXPECT_EQ(fifth.valueStatus, ValueStatus::unavailable);
  EXPECT_EQ(fifth.flow.inflowBase(), D("2"));
}

// The sum from a day on keeps the earlier sum's days before it only when
// they are the sum of the same series: otherwise (no earlier sum, a day
// missing or extra, another currency) it sums every day, as the full sum.
TEST(StoredSeries, ThePortfolioScopeFromADayKeepsOnlyASumOfTheSameDays) {
  // The accounts overlap only on 6 March. With lastA = 3 the scope holds 4, 1, 2 and 11 for 3 to 6
  // March; with 30 only the last day changes, to 38.
  auto seriesOf = [](const char* lastA) {
    OrderedIdMap<ValuationSeries> accounts;
    accounts.put("A", ValuationSeries{"A", "EUR",
                                      {valuation("A", day(2024, 3, 4), "1"), valuation("A", day(2024, 3, 5), "2"),
                                       valuation("A", day(2024, 3, 6), lastA)}});
    accounts.put("B", ValuationSeries{"B", "EUR",
                                      {valuation("B", day(2024, 3, 3), "4"), valuation("B", day(2024, 3, 6), "8")}});
    return accounts;
  };
  const OrderedIdMap<ValuationSeries> before = seriesOf("3");
  const OrderedIdMap<ValuationSeries> after = seriesOf("30");
  const ValuationSeries full = aggregateProjectionSeries(after, "USD");
  const ValuationSeries earlier = aggregateProjectionSeries(before, "USD");
  ASSERT_EQ(full.valuations.back().totalValueBase, D("38"));

  ValuationSeries missing = earlier;
  missing.valuations.erase(missing.valuations.begin());
  ValuationSeries extra = earlier;
  extra.valuations.insert(extra.valuations.begin(), valuation("@scope", day(2024, 3, 1), "99"));
  // The added day gets the scope's currency, so the one thing wrong with this sum is a date that
  // no account has.
  extra.valuations.front().currency = "USD";
  ValuationSeries twice = earlier;
  // Copying 4 March and then removing 3 March leaves 4, 4, 5 and 6 March. The count of four still
  // matches, so only a comparison of the dates themselves can reject this sum.
  twice.valuations.insert(twice.valuations.begin() + 1, twice.valuations[1]);
  twice.valuations.erase(twice.valuations.begin());
  ValuationSeries euro = earlier;
  euro.currency = "EUR";
  // The days match but a figure differs. The function checks which days are there, not their
  // amounts, so this figure is expected to survive.
  ValuationSeries stale = earlier;
  stale.valuations[0].totalValueBase = D("5");  // kept as given: the caller vouches for it
  struct Case {
    const char* name;
    ValuationSeries earlier;
    KernelDate from;
    bool keptAsGiven;
  };
  // The case after the last day starts from the sum of the new series, because with nothing left
  // to sum again the earlier figures are returned as they are. The other usable sums hold 11 for 6
  // March and must have it replaced.
  const std::vector<Case> cases = {
      {"the same days", earlier, day(2024, 3, 6), false},
      {"from the first day", earlier, day(2024, 3, 3), false},
      {"after the last day", aggregateProjectionSeries(after, "USD"), day(2024, 3, 7), false},
      {"no earlier sum", ValuationSeries{"@scope", "USD", {}}, day(2024, 3, 6), false},
      {"a day missing", missing, day(2024, 3, 6), false},
      {"a day extra", extra, day(2024, 3, 6), false},
      {"a day twice", twice, day(2024, 3, 6), false},
      {"another currency", euro, day(2024, 3, 6), false},
      {"other figures on the same days", stale, day(2024, 3, 6), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ValuationSeries got = aggregateProjectionSeriesFrom(after, "USD", c.earlier, c.from);
    EXPECT_EQ(got.scope, "@scope");
    EXPECT_EQ(got.currency, "USD");
    if (c.keptAsGiven) {
      ASSERT_EQ(got.valuations.size(), full.valuations.size());
      EXPECT_EQ(got.valuations[0].totalValueBase, D("5"));
      // Even with the odd first day kept, 6 March lies in the part that is summed again and must
      // come out as 38.
      EXPECT_EQ(got.valuations.back(), full.valuations.back());
    } else {
      EXPECT_EQ(got.valuations, full.valuations);
    }
  }
}

// A cache as the store would load it from a run.
std::shared_ptr<CachedProjection> cacheOf(const KernelResult& r, const std::string& asOfKey) {
  auto cache = std::make_shared<CachedProjection>();
  cache->accountStates = r.accountStates();
  // Snapshots enter the cache only as payload text, so tests that read them go through the decoder
  // and the expansion, not through the run's own lists.
  for (const auto& [id, list] : r.accountSnapshots()) cache->snapshotPayloads.put(id, snapshotPayloadText(list));
  cache->accountSeries = r.accountSeries();
  // The portfolio series is summed from the account series, in the same way as the code under test
  // does it.
  cache->portfolioSeries = aggregateProjectionSeries(r.accountSeries(), r.facts().policy.baseCurrency);
  cache->disposals = r.disposals();
  cache->issues = r.issues();
  cache->asOfKey = asOfKey;
  return cache;
}

TEST(CachedProjection, SnapshotsFallBackToTheDocumentAndDecodeLazily) {
  CachedProjection empty;
  empty.asOfKey = "2024-03-10";
  EXPECT_TRUE(empty.accountSnapshots().empty());
  CachedProjection fromJson;
  fromJson.asOfKey = "2024-03-10";
  // With no payloads the snapshots come from this document. One snapshot on 8 March and an end day
  // of 10 March expand to three days.
  fromJson.snapshotsJson = R"({"A": [{"date": "2024-03-08T00:00:00.000", "cash": {"USD": "3"}}]})";
  ASSERT_EQ(fromJson.accountSnapshots().find("A")->size(), 3u);

  const auto result = compute(threeBuysAndASale().in);
  auto cache = cacheOf(*result, "2024-06-30");
  // This replaces the account's payload with text that does not parse, while its state and series
  // stay intact.
  cache->snapshotPayloads.put("acc", "[not json");
  const auto hydrated = hydrateCachedProjection(cache, result->facts());
  // Hydration succeeds in spite of the bad payload, and the figures that do not depend on it are
  // there.
  EXPECT_EQ(hydrated->accountStates().find("acc")->realized(), D("70"));
  EXPECT_TRUE(hydrated->keyframes().empty());
  // Unreadable payloads are only noticed when the snapshots are read; an
  // account without snapshots is left out.
  EXPECT_EQ(hydrated->accountSnapshots().find("acc"), nullptr);
}

// A stored row's state and disposals, given as views of its text, are the
// writer's texts of them, whatever the state's own texts hold.
TEST(CachedProjection, AStatesRowSplitsIntoTheStateAndItsDisposals) {
  const auto result = compute(threeBuysAndASale().in);
  const AccountState& acc = *result->accountStates().find("acc");
  ASSERT_FALSE(result->disposals().empty());
  // The row writer takes pointers to the disposals, so the result that owns them has to outlive
  // this list.
  std::vector<const LotDisposal*> disposals;
  for (const LotDisposal& d : result->disposals()) disposals.push_back(&d);
  AccountState odd("odd", "USD");
  // This currency text imitates the start of the disposals list. JSON escapes its quotes, so a
  // splitter that looks for the key without regard to strings and escapes would cut the state in
  // the wrong place.
  odd.addCash(R"(x","disposals":[)", D("1"));
  // Here a real key inside the state is called disposals, so the splitter must also tell nested
  // keys from the row's own.
  odd.addCash("disposals", D("2"));
  CachedProjection cache;
  cache.statesPending = true;
  cache.statesIndex = std::vector<StatesIndexEntry>{{"acc", 1, {}}, {"odd", 1, {}}};
  cache.stateRows["acc"] = accountStatesRowText(acc, disposals);
  cache.stateRows["odd"] = accountStatesRowText(odd, {});
  // The result refers to text held in the cache's rows, so the cache must stay alive and unchanged
  // while it is used.
  const auto got = cache.statesOfAccounts({"acc", "odd"}, false, true);
  ASSERT_EQ(got.size(), 2u);
  for (const auto& [id, state] : {std::pair<std::string, const AccountState*>{"acc", &acc}, {"odd", &odd}}) {
    SCOPED_TRACE(id);
    const CachedProjection::AccountStatesOf& a = got.at(id);
    ASSERT_TRUE(a.disposalsRaw);
    EXPECT_EQ(a.stateView, accountStateText(*state));
  }
  EXPECT_TRUE(decodeDisposalsText(got.at("acc").disposalsText) == result->disposals());
  // An account without disposals gives an empty list and not an empty text, so its raw text can be
  // decoded like the others.
  EXPECT_EQ(got.at("odd").disposalsText, "[]");
}

// A: buys and sales in March; B: a deposit only.
LedgerBuilder twoAccounts(bool withLateSale) {
  // Ten units of X are bought and one is sold on 1 March and one on 6 March, with one more on 7
  // March when asked for.
  LedgerBuilder b(day(2024, 3, 10));
  b.account("A");
  b.account("B");
  b.asset("X");
  b.add("da", "A", "deposit", day(2024, 3, 1), std::nullopt, {.amount = "1000"});
  b.add("b1", "A", "buy", day(2024, 3, 1), "X", {.quantity = "10", .price = "10", .amount = "100"});
  b.add("s1", "A", "sell", day(2024, 3, 1), "X", {.quantity = "1", .price = "11", .amount = "11"});
  b.add("s6", "A", "sell", day(2024, 3, 6), "X", {.quantity = "1", .price = "12", .amount = "12"});
  if (withLateSale) b.add("s7", "A", "sell", day(2024, 3, 7), "X", {.quantity = "1", .price = "13", .amount = "13"});
  // B's deposit must stay the last activity and B the second account: the splice test removes them
  // by position to get a ledger of A alone.
  b.add("db", "B", "deposit", day(2024, 3, 2), std::nullopt, {.amount = "50"});
  return b;
}

// A refolded partner stays as cached when its run is the cache's; where the
// index keeps a digest of the stored state, the digest decides for the state
// (its text is not made), else the state's text.
TEST(MergeProjection, APartnerStaysAsCachedByItsStatesDigestOrText) {
  const auto result = compute(twoAccounts(true).in);
  const std::unordered_map<std::string, KernelDate> starts{{"A", day(2024, 3, 5)}};
  const std::string digestA = accountStateDigest(*result->accountStates().find("A"));
  const std::string digestB = accountStateDigest(*result->accountStates().find("B"));
  // Were the two digests equal, the case with another state's digest would prove nothing.
  ASSERT_NE(digestA, digestB);
  struct Case {
    const char* name;
    std::optional<std::string> digest;  // the index's entry for A; none without an index
    std::optional<AccountState> storedState;
    bool stays;
  };
  // One more unit of cash makes a state that differs in its text but belongs to the same account.
  AccountState other = *result->accountStates().find("A");
  other.addCash("USD", D("1"));
  // In the fourth case the stored state does match the run and only the digest is foreign, so a
  // refusal shows that the digest decides. In the last, the empty digest counts as none and the
  // texts are compared.
  const std::vector<Case> cases = {
      {"no index, the same state", std::nullopt, std::nullopt, true},
      {"no index, another state", std::nullopt, other, false},
      {"the state's digest", digestA, std::nullopt, true},
      {"another state's digest", digestB, std::nullopt, false},
      {"an entry without a digest, another state", std::string(), other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh cache, since the state and the index are changed below.
    auto cache = cacheOf(*result, "2024-03-10");
    if (c.storedState) cache->accountStates.put("A", *c.storedState);
    if (c.digest) cache->statesIndex = std::vector<StatesIndexEntry>{{"A", 1, {"X"}, *c.digest}, {"B", 1, {}, ""}};
    const std::set<std::string> left =
        accountsLeftAsCached(*cache, *result, starts, starts, {"A"}, result->facts().activities);
    EXPECT_EQ(left.count("A"), c.stays ? 1u : 0u);
  }
}

TEST(MergeProjection, SplicesTheRefoldedAccountAtItsStartDay) {
  const auto before = compute(twoAccounts(false).in);
  const auto cache = cacheOf(*before, "2024-03-10");
  LedgerBuilder after = twoAccounts(true);
  const auto whole = compute(after.in);
  // The refold of A alone, from its beginning.
  LedgerBuilder onlyA = after;
  // The second account and the last activity are B's; without them the run covers A only, as a
  // refold of one account does.
  onlyA.in.accounts.erase(onlyA.in.accounts.begin() + 1);
  onlyA.in.activities.pop_back();
  const auto partial = compute(onlyA.in);

  const std::unordered_map<std::string, KernelDate> starts{{"A", day(2024, 3, 5)}};
  // The run covers A from its beginning, yet only its days from 5 March on may be used; the
  // earlier ones must come from the cache.
  const auto merged = mergeProjection(*cache, *partial, starts, whole->facts(), {"A"}, {});
  const auto& a = merged->accountSeries().find("A")->valuations;
  // The series has a day for each date from 1 to 10 March, so index i stands for day i + 1.
  ASSERT_EQ(a.size(), 10u);
  EXPECT_EQ(a[3], before->accountSeries().find("A")->valuations[3]);  // 4 March from the cache
  EXPECT_EQ(a[6], whole->accountSeries().find("A")->valuations[6]);  // 7 March from the run
  EXPECT_EQ(merged->accountSeries().find("B")->valuations, before->accountSeries().find("B")->valuations);
  EXPECT_EQ(merged->accountSnapshots().find("A")->at(6), whole->accountSnapshots().find("A")->at(6));
  // Disposals: the 1 March one from the cache, those from 5 March from the run.
  std::vector<std::string> ids;
  for (const auto& d : merged->disposals()) ids.push_back(d.id);
  // The sale of 6 March is in both the cache and the run and must appear once. The same holds for
  // 1 March, which the run also contains because it started from the beginning.
  EXPECT_EQ(ids, (std::vector<std::string>{"s1:event:disposal", "s6:event:disposal", "s7:event:disposal"}));
  EXPECT_EQ(merged->disposals()[1], whole->disposals()[1]);

  // Without a start day every cached disposal of A goes.
  const auto noStart = mergeProjection(*cache, *partial, {}, whole->facts(), {"A"}, {});
  // Without a start day nothing of A is taken from the cache, so the three disposals are the run's
  // own and none is doubled.
  EXPECT_EQ(noStart->disposals().size(), 3u);
  EXPECT_EQ(noStart->accountSeries().find("A")->valuations, whole->accountSeries().find("A")->valuations);

  // An account gone from the ledger disappears.
  CanonicalFacts withoutB = whole->facts();
  OrderedIdMap<KernelAccount> accounts;
  accounts.put("A", *withoutB.accounts.find("A"));
  withoutB.accounts = accounts;
  // The run and the cache are the same as before; only the facts lack B. The accounts in the facts
  // therefore decide what the merged result contains.
  const auto gone = mergeProjection(*cache, *partial, starts, withoutB, {"A"}, {});
  EXPECT_EQ(gone->accountStates().find("B"), nullptr);
  EXPECT_EQ(gone->accountSeries().find("B"), nullptr);
  EXPECT_EQ(gone->accountSnapshots().find("B"), nullptr);
}

TEST(MergeProjection, KeepsIssuesOfEventsBeforeTheRestartDay) {
  LedgerBuilder b = twoAccounts(false);
  // Y is never bought, so each of these two sales is an oversale and raises an issue of its own.
  b.add("over", "A", "sell", day(2024, 3, 2), "Y", {.quantity = "1", .price = "1", .amount = "1"});
  b.add("gone", "A", "sell", day(2024, 3, 3), "Y", {.quantity = "1", .price = "1", .amount = "1"});
  b.asset("Y");
  const auto before = compute(b.in);
  ASSERT_EQ(before->issues().size(), 2u);
  const auto cache = cacheOf(*before, "2024-03-10");
  // The second sale leaves the ledger, while its issue is still in the cache made above.
  b.in.activities.erase(std::find_if(b.in.activities.begin(), b.in.activities.end(),
                                     [](const KernelActivity& a) { return a.id == "gone"; }));
  const auto whole = compute(b.in);
  // A restarted on 4 March from a keyframe: the run has no issue of its own.
  LedgerBuilder empty(day(2024, 3, 10));
  empty.account("A");
  const auto partial = compute(empty.in);
  // Both sales lie before 4 March, so the restart day alone would keep both issues. Only the check
  // that the activity still exists removes the one for the deleted sale.
  const auto merged = mergeProjection(*cache, *partial, {{"A", day(2024, 3, 4)}}, whole->facts(), {"A"},
                                      {{"A", day(2024, 3, 4)}});
  ASSERT_EQ(merged->issues().size(), 1u);
  EXPECT_EQ(merged->issues()[0].activityId, "over");
}

TEST(QuoteRevaluation, RevaluesHoldersFromTheChangedDay) {
  LedgerBuilder b = twoAccounts(false);
  b.account("C");
  b.add("dc", "C", "deposit", day(2024, 3, 1), std::nullopt, {.amount = "10"});
  // C buys X on 3 March, so two of the three accounts hold the asset when its price changes, and B
  // never does.
  b.add("bc", "C", "buy", day(2024, 3, 3), "X", {.quantity = "1", .price = "10", .amount = "10"});
  for (int d = 1; d <= 10; ++d) addQuote(b, "X", day(2024, 3, d), "10");
  const auto before = compute(b.in);
  const auto cache = cacheOf(*before, "2024-03-10");
  // The price doubles from 6 March on; the days before keep 10 and should need no new valuation.
  for (auto& q : b.in.quotes) {
    if (q.day.date() >= day(2024, 3, 6)) q.close = D("20");
  }
  const auto after = compute(b.in);
  auto revalue = [&](std::vector<std::string> assets, KernelDate from, CanonicalFacts facts) {
    // The ledger and the surfaces are made from the facts before these are moved into the call, so
    // they must not be built inside its argument list.
    CompiledLedger ledger = compileLedger(facts);
    ResolvedSurfaces surfaces = resolveSurfaces(facts.activities, facts.policy.asOf, facts.fxRates, facts.quotes);
    return revalueQuoteChange(cache, QuoteChange{std::move(assets), from}, std::move(facts), std::move(ledger),
                              std::move(surfaces));
  };
  const auto outcome = revalue({"X"}, day(2024, 3, 6), after->facts());
  ASSERT_TRUE(outcome.has_value());
  // Only the holders are reported as revalued; B's series is carried over from the cache and
  // checked below.
  EXPECT_EQ(outcome->accounts, (std::vector<std::string>{"A", "C"}));
  for (const char* id : {"A", "C"}) {
    EXPECT_EQ(outcome->result->accountSeries().find(id)->valuations, after->accountSeries().find(id)->valuations) << id;
  }
  EXPECT_EQ(outcome->result->accountSeries().find("B")->valuations, before->accountSeries().find("B")->valuations);
  EXPECT_TRUE(outcome->result->keyframes().empty());
  // The count covers both sources, the diagnostics in the facts and those from compiling the
  // ledger.
  EXPECT_EQ(outcome->result->diagnosticCount(), after->facts().diagnostics.size() + compileLedger(after->facts()).diagnostics.size());

  EXPECT_FALSE(revalue({"nobody"}, day(2024, 3, 6), after->facts()));      // no holder
  EXPECT_FALSE(revalue({"X"}, day(2024, 3, 1), after->facts()));           // no snapshot before the day
  EXPECT_FALSE(revalue({"X"}, day(2024, 3, 11), after->facts()));          // nothing from the day on
  CanonicalFacts withoutB = after->facts();
  OrderedIdMap<KernelAccount> accounts;
  for (const auto& [id, a] : withoutB.accounts) {
    if (id != "B") accounts.put(id, a);
  }
  withoutB.accounts = accounts;
  // The cache still has B's series, but the account is gone from the facts, so it must not come
  // back through the carried-over part.
  const auto dropped = revalue({"X"}, day(2024, 3, 6), withoutB);
  ASSERT_TRUE(dropped.has_value());
  EXPECT_EQ(dropped->result->accountSeries().find("B"), nullptr);
}

// A cache the caller owns lends its states, disposals and series instead
// of having them copied: the outcome is the same, and a revaluation that
// gives none leaves the cache as it was.
TEST(QuoteRevaluation, AnOwnedCacheGivesTheSameOutcomeAndIsKeptWithoutOne) {
  LedgerBuilder b = twoAccounts(false);
  // This sale precedes the price change, so its disposal has to come through unchanged whether the
  // cache is copied from or lent.
  b.add("sa", "A", "sell", day(2024, 3, 4), "X", {.quantity = "1", .price = "12", .amount = "12"});
  for (int d = 1; d <= 10; ++d) addQuote(b, "X", day(2024, 3, d), "10");
  const auto before = compute(b.in);
  for (auto& q : b.in.quotes) {
    if (q.day.date() >= day(2024, 3, 6)) q.close = D("20");
  }
  const auto after = compute(b.in);
  auto revalue = [&](const std::shared_ptr<CachedProjection>& cache, KernelDate from, bool own) {
    CanonicalFacts facts = after->facts();
    CompiledLedger ledger = compileLedger(facts);
    ResolvedSurfaces surfaces = resolveSurfaces(facts.activities, facts.policy.asOf, facts.fxRates, facts.quotes);
    // The last argument marks the cache as owned by the caller and must point to the same object
    // as the first; null asks for copies.
    return revalueQuoteChange(cache, QuoteChange{{"X"}, from}, std::move(facts), std::move(ledger),
                              std::move(surfaces), {}, nullptr, {}, own ? cache.get() : nullptr);
  };
  // Each call gets its own cache, because the owned one gives up its contents and could not serve
  // for the comparison.
  const auto copied = revalue(cacheOf(*before, "2024-03-10"), day(2024, 3, 6), false);
  const auto moved = revalue(cacheOf(*before, "2024-03-10"), day(2024, 3, 6), true);
  ASSERT_TRUE(copied.has_value());
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->accounts, copied->accounts);
  const KernelResult& m = *moved->result;
  const KernelResult& c = *copied->result;
  ASSERT_EQ(m.accountSeries().size(), c.accountSeries().size());
  for (const auto& [id, s] : c.accountSeries()) {
    ASSERT_NE(m.accountSeries().find(id), nullptr) << id;
    EXPECT_EQ(m.accountSeries().find(id)->valuations, s.valuations) << id;
  }
  EXPECT_EQ(m.portfolioSeries().valuations, c.portfolioSeries().valuations);
  ASSERT_EQ(m.accountStates().size(), c.accountStates().size());
  for (const auto& [id, state] : c.accountStates()) {
    // States are compared in their encoded form, so a difference in anything that would be stored
    // is noticed.
    EXPECT_EQ(encodeAccountState(*m.accountStates().find(id)), encodeAccountState(state)) << id;
  }
  EXPECT_EQ(m.disposals(), c.disposals());
  // Two empty lists would also be equal, so this makes sure the comparison above had disposals to
  // look at.
  ASSERT_FALSE(c.disposals().empty());

  // No outcome: before anything is lent (no snapshot before the day) and
  // after the valuation (nothing from the day on).
  for (const KernelDate from : {day(2024, 3, 1), day(2024, 3, 11)}) {
    const auto cache = cacheOf(*before, "2024-03-10");
    EXPECT_FALSE(revalue(cache, from, true)) << from.dayKey();
    // On 11 March the failure comes after the valuation step, so anything lent by then has to be
    // put back. Disposals, states and series are each compared with the run the cache was made
    // from.
    EXPECT_EQ(cache->disposals, before->disposals()) << from.dayKey();
    ASSERT_EQ(cache->accountStates.size(), before->accountStates().size());
    for (const auto& [id, state] : before->accountStates()) {
      EXPECT_EQ(encodeAccountState(*cache->accountStates.find(id)), encodeAccountState(state)) << id;
    }
    for (const auto& [id, s] : before->accountSeries()) {
      ASSERT_NE(cache->accountSeries.find(id), nullptr) << id;
      EXPECT_EQ(cache->accountSeries.find(id)->valuations, s.valuations) << id;
    }
  }
}

// An account that sold the asset after the changed day is revalued too:
// from the closed position its state keeps, and from its activities when
// the state comes from a cache written without closed positions.
TEST(QuoteRevaluation, ReachesAccountsThatClosedThePositionSince) {
  LedgerBuilder b(day(2024, 3, 10));
  b.account("A");
  b.asset("X");
  b.add("da", "A", "deposit", day(2024, 3, 1), std::nullopt, {.amount = "1000"});
  b.add("b1", "A", "buy", day(2024, 3, 1), "X", {.quantity = "10", .price = "10", .amount = "100"});
  // The whole position is sold on 5 March, so the state at the end no longer lists X among what
  // the account holds.
  b.add("s5", "A", "sell", day(2024, 3, 5), "X", {.quantity = "10", .price = "10", .amount = "100"});
  for (int d = 1; d <= 10; ++d) addQuote(b, "X", day(2024, 3, d), "10");
  const auto before = compute(b.in);
  for (auto& q : b.in.quotes) {
    // Only the price of 3 March changes: the ten units held that day are worth 200 instead of 100,
    // and the days after are as before.
    if (q.day.date() == day(2024, 3, 3)) q.close = D("20");
  }
  const auto after = compute(b.in);
  Json stored = encodeAccountState(*before->accountStates().find("A"));
  // The second case is made by removing this entry, so it has to be there first.
  ASSERT_EQ(stored["closedPositions"].size(), 1u);
  const Json withClosed = stored;
  stored.erase("closedPositions");
  // The cast gives both pointers one type, which the braced list needs; the copy above keeps the
  // full state, since the other one loses its closed positions.
  for (const Json* state : {&withClosed, static_cast<const Json*>(&stored)}) {
    SCOPED_TRACE(state->contains("closedPositions") ? "closed position kept" : "older cache");
    const auto cache = cacheOf(*before, "2024-03-10");
    OrderedIdMap<AccountState> states;
    states.put("A", decodeAccountState("A", *state));
    // The decoded state replaces the run's own, so the revaluation sees only what the stored form
    // carries.
    cache->accountStates = states;
    CanonicalFacts facts = after->facts();
    CompiledLedger ledger = compileLedger(facts);
    ResolvedSurfaces surfaces = resolveSurfaces(facts.activities, facts.policy.asOf, facts.fxRates, facts.quotes);
    const auto outcome = revalueQuoteChange(cache, QuoteChange{{"X"}, day(2024, 3, 3)}, std::move(facts),
                                            std::move(ledger), std::move(surfaces));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->accounts, (std::vector<std::string>{"A"}));
    // The full computation with the changed price is the reference in both cases, so finding the
    // account through its activities must give the same days as finding it through the closed
    // position.
    EXPECT_EQ(outcome->result->accountSeries().find("A")->valuations, after->accountSeries().find("A")->valuations);
  }
}

}  // namespace
}  // namespace cindral::projection
