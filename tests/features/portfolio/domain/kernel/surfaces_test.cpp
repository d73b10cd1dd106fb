/*
 * Checks the read side of market data by building small surfaces from hand-written observations
 * and comparing what they answer with literal texts. Quote surfaces are tested for lookups by day
 * and for patching, where a new surface reuses the series of an earlier one and must read like a
 * fresh build. Currency surfaces are tested for the nearest observation, inverses, minor units,
 * multi-hop paths and the path cache that reads fill. Split tests go from activities to rows, then
 * to clustered events, then to price factors, and the last one runs those steps together with
 * quotes. Results are compared as text so that rounding and scale count.
 */
#include <gtest/gtest.h>

#include "features/portfolio/domain/kernel/surfaces.h"
#include "kernel_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;

// The source is fixed because the expectations here depend only on the pair, the day and the rate.
FxObservation fx(std::string from, std::string to, KernelDate d, const char* rate) {
  return FxObservation{std::move(from), std::move(to), d, D(rate), "CURRENCY_API"};
}

// Priority and creation time keep their defaults, so two quotes of one asset and day differ only
// in close and in their position in the list. That position is what decides between them in the
// tests below.
QuoteObservation quote(std::string asset, KernelDate d, const char* close) {
  QuoteObservation q;
  q.assetId = std::move(asset);
  q.day = d;
  q.close = D(close);
  q.currency = "USD";
  q.source = "YAHOO";
  return q;
}

// Folds rate and age into one text, so a single comparison covers both and a missing rate reads as
// "none" instead of being dereferenced. A rate of 0.9 observed ten days away reads "0.9 age 10".
std::string rateText(const std::optional<RateResult>& r) {
  if (!r) return "none";
  return r->rate.toString() + " age " + std::to_string(r->age);
}

// The five quotes are out of day order on purpose: A has 2, 5, 5 and 4 January with B in between.
// The surface has to gather A's two runs, sort them by day and let the later listed of the two
// quotes of 5 January win, which gives 10, 9, 12.
TEST(QuoteSurface, LookupsAndCursor) {
  const QuoteSurface s = QuoteSurface::fromObservations(
      {quote("A", day(2024, 1, 2), "10"), quote("A", day(2024, 1, 5), "11"), quote("B", day(2024, 1, 3), "0"),
       quote("A", day(2024, 1, 5), "12"), quote("A", day(2024, 1, 4), "9")});
  EXPECT_EQ(s.latestOnOrBefore("A", day(2024, 1, 1)), nullptr);
  EXPECT_EQ(s.latestOnOrBefore("A", day(2024, 1, 2)).close().toString(), "10");
  EXPECT_EQ(s.latestOnOrBefore("A", day(2024, 1, 5)).close().toString(), "12");  // the later one of the day
  EXPECT_EQ(s.latestOnOrBefore("A", day(2030, 1, 1)).close().toString(), "12");
  // The bound is strict: the quote of 5 January itself is passed over and 4 January answers. On
  // A's first day nothing lies before, so the next check expects an empty reference.
  EXPECT_EQ(s.previousBefore("A", day(2024, 1, 5)).close().toString(), "9");  // out-of-order input sorted
  EXPECT_EQ(s.previousBefore("A", day(2024, 1, 2)), nullptr);
  EXPECT_TRUE(s.hasQuotes("B"));
  EXPECT_FALSE(s.hasQuotes("C"));
  EXPECT_EQ(s.latestOnOrBefore("C", day(2024, 1, 5)), nullptr);
  // B is known but its one close is 0, and only closes above zero are returned. An asset can
  // therefore have quotes and still give an empty list here.
  EXPECT_TRUE(s.positiveCloses("B").empty());
  const DayCloses a = s.positiveCloses("A");
  // Four quotes give three entries because 5 January counts once. The size is asserted first, as
  // the next line indexes into the result.
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].first, day(2024, 1, 2).epochDay());

  // The cursor is bound to one asset by index and must agree with the search by asset id on each
  // day, including the day before the first quote and the days after the last.
  QuoteSurface::Cursor c = s.cursor(s.assetIndex("A"));
  std::vector<std::string> walk;
  for (KernelDate d = day(2024, 1, 1); d <= day(2024, 1, 7); d = d.next()) {
    const QuoteRef q = c.latestOnOrBefore(d);
    walk.push_back(q ? q.close().toString() : "-");
    const QuoteRef searched = s.latestOnOrBefore("A", d);
    // Compares the row and not just the close, so a cursor resting on another row with an equal
    // close would still fail. When the cursor finds nothing, the search must find nothing either.
    EXPECT_TRUE(q ? q.sameRowAs(searched) : !searched);
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"-", "10", "10", "9", "12", "12", "12"}));
  EXPECT_EQ(c.latestOnOrBefore(day(2024, 1, 3)).close().toString(), "10");  // going back works too
}

// Every asset's series of a patched surface, row for row, against a
// surface built afresh from the same list.
void expectSameSurface(const QuoteSurface& patched, const QuoteSurface& fresh, const std::vector<std::string>& assets) {
  for (const std::string& a : assets) {
    SCOPED_TRACE(a);
    const int p = patched.assetIndex(a);
    const int f = fresh.assetIndex(a);
    EXPECT_EQ(p, f);
    // The counts are read before the check for a negative index, so observationCount has to accept
    // the index of an unknown asset. A mismatch returns from this helper only: the remaining
    // assets are skipped but the calling test goes on.
    ASSERT_EQ(patched.observationCount(p), fresh.observationCount(f));
    if (f < 0) continue;
    EXPECT_EQ(patched.observationDays(p), fresh.observationDays(f));
    for (std::size_t i = 0; i < fresh.observationCount(f); ++i) {
      EXPECT_EQ(patched.observationAt(p, i), fresh.observationAt(f, i));
    }
  }
}

// Each case edits one copy of the same starting list, then patches the earlier surface with it and
// compares all five asset ids. E is absent from most cases, which also checks that an unknown
// asset stays unknown after patching.
TEST(QuoteSurface, PatchedEqualsAFreshBuild) {
  const std::vector<QuoteObservation> before = {
      quote("A", day(2024, 1, 2), "10"), quote("A", day(2024, 1, 3), "11"), quote("B", day(2024, 1, 2), "5"),
      quote("B", day(2024, 1, 3), "6"),  quote("C", day(2024, 1, 2), "7"),  quote("C", day(2024, 1, 3), "8"),
      quote("C", day(2024, 1, 3), "9"),  quote("D", day(2024, 1, 2), "1")};
  const QuoteSurface earlier = QuoteSurface::fromObservations(before);
  const std::vector<std::string> all = {"A", "B", "C", "D", "E"};
  struct Case {
    const char* name;
    std::vector<QuoteObservation> after;
  };
  std::vector<QuoteObservation> newClose = before;
  // Index 3 is B on 3 January, whose close goes from 6 to 7 while the row count and the days stay
  // the same. Comparing lengths or days alone would not notice this change.
  newClose[3].close = D("7");
  std::vector<QuoteObservation> longer = before;  // B gains a day: C and D move on by one row
  longer.insert(longer.begin() + 4, quote("B", day(2024, 1, 4), "6.5"));
  std::vector<QuoteObservation> shorter = before;  // A loses a day: everything after moves back
  shorter.erase(shorter.begin());
  std::vector<QuoteObservation> gone = before;  // B has no quotes left, E is new
  // Rows 2 and 3 are both of B's quotes, so B must become unknown and the indices of the assets
  // after it must match those of a fresh build.
  gone.erase(gone.begin() + 2, gone.begin() + 4);
  gone.push_back(quote("E", day(2024, 1, 5), "3"));
  gone.push_back(quote("E", day(2024, 1, 4), "2"));  // out of day order
  std::vector<QuoteObservation> split = before;  // A in two runs: built afresh
  split.push_back(quote("A", day(2024, 1, 9), "12"));
  const std::vector<Case> cases = {{"new close", newClose}, {"longer", longer},       {"shorter", shorter},
                                   {"gone and new", gone},   {"nothing changed", before}, {"two runs", split}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is built anew from observations, so its blocks are not the ones the earlier surface
    // was made from. Even the case where nothing changed therefore compares equal content in
    // different blocks; sharing is covered by the next test.
    const QuoteStore list(c.after);
    expectSameSurface(QuoteSurface::patched(earlier, list), QuoteSurface::fromObservations(list), all);
  }
  // A changed asset whose block kept its length takes its new rows.
  const QuoteStore list(newClose);
  // A series wrongly kept from the earlier surface would answer 6 here.
  const QuoteSurface p = QuoteSurface::patched(earlier, list);
  EXPECT_EQ(p.latestOnOrBefore("B", day(2024, 1, 3)).close().toString(), "7");
}

// A patched surface over a list that shares blocks with the earlier one
// keeps those assets' series (the very blocks, or the one-a-day block made
// of them), builds the others afresh, and reads as a fresh build.
TEST(QuoteSurface, PatchedSharesTheSeriesOfSharedBlocks) {
  const QuoteStore before = {quote("A", day(2024, 1, 2), "10"), quote("A", day(2024, 1, 3), "11"),
                             quote("B", day(2024, 1, 2), "5"),  quote("C", day(2024, 1, 3), "8"),
                             quote("C", day(2024, 1, 2), "7"),  quote("C", day(2024, 1, 3), "9")};
  const QuoteSurface earlier = QuoteSurface::fromObservations(before);
  const int c = earlier.assetIndex("C");
  // C is out of day order with a day twice: its series is a block of its own.
  ASSERT_NE(&earlier.seriesOf(c), before.find("C"));
  // Three rows become two: 2 January is moved to the front, and of the two closes on 3 January the
  // later listed 9 replaces 8.
  EXPECT_EQ(earlier.observationDays(c), (std::vector<std::int32_t>{day(2024, 1, 2).epochDay(), day(2024, 1, 3).epochDay()}));
  EXPECT_EQ(earlier.observationAt(c, 1).close().toString(), "9");
  // A is already in day order with one quote a day, so its series is the store's own block. The
  // addresses are compared, since equal contents would not show that nothing was copied.
  EXPECT_EQ(&earlier.seriesOf(earlier.assetIndex("A")), before.find("A"));

  // B's block replaced, the others shared.
  std::vector<QuoteStore::Block> blocks = before.blocks();
  // Blocks follow the runs of the list, so index 1 is B. The block is held by shared ownership and
  // outlives the temporary store it is taken from.
  blocks[1] = QuoteStore({quote("B", day(2024, 1, 2), "6"), quote("B", day(2024, 1, 4), "7")}).blocks().front();
  const QuoteStore after(blocks);
  const QuoteSurface patched = QuoteSurface::patched(earlier, after);
  const QuoteSurface fresh = QuoteSurface::fromObservations(after);
  EXPECT_EQ(&patched.seriesOf(patched.assetIndex("A")), &earlier.seriesOf(earlier.assetIndex("A")));
  EXPECT_EQ(&patched.seriesOf(patched.assetIndex("C")), &earlier.seriesOf(c));
  // A fresh build makes its own one-a-day block for C, so the equal addresses on the line before
  // can only come from patching having kept the earlier one.
  EXPECT_NE(&fresh.seriesOf(fresh.assetIndex("C")), &earlier.seriesOf(c));
  EXPECT_EQ(&patched.seriesOf(patched.assetIndex("B")), after.find("B"));
  expectSameSurface(patched, fresh, {"A", "B", "C", "D"});
  EXPECT_EQ(patched.latestOnOrBefore("B", day(2024, 1, 3)).close().toString(), "6");
}

// The nearest observation answers whether it lies before or after the day asked for, and the age
// is the distance in days. From 31 December to 10 January that is 10, although the rate was
// observed later.
TEST(FxSurface, NearestObservationInverseAndAge) {
  const FxSurface s = FxSurface::fromObservations({fx("USD", "EUR", day(2024, 1, 10), "0.9")});
  EXPECT_EQ(rateText(s.rateWithAge("EUR", "USD", day(2024, 1, 10))), "1.111111111111 age 0");
  EXPECT_EQ(rateText(s.rateWithAge("EUR", "USD", day(2024, 1, 13))), "1.111111111111 age 3");
  EXPECT_EQ(rateText(s.rateWithAge("USD", "EUR", day(2023, 12, 31))), "0.9 age 10");

  const FxSurface two = FxSurface::fromObservations(
      {fx("USD", "EUR", day(2024, 1, 10), "0.9"), fx("USD", "EUR", day(2024, 1, 15), "0.8")});
  // 13 January is 3 days from the first observation and 2 from the second, so the later one wins.
  EXPECT_EQ(rateText(two.rateWithAge("USD", "EUR", day(2024, 1, 13))), "0.8 age 2");
  EXPECT_EQ(rateText(two.rateWithAge("USD", "EUR", day(2024, 1, 5))), "0.9 age 5");
  const FxSurface tie = FxSurface::fromObservations(
      {fx("USD", "EUR", day(2024, 1, 11), "0.9"), fx("USD", "EUR", day(2024, 1, 13), "0.8")});
  // Both observations are one day away; on a tie the earlier one is taken.
  EXPECT_EQ(rateText(tie.rateWithAge("USD", "EUR", day(2024, 1, 12))), "0.9 age 1");

  // An observed reverse rate is kept over the derived inverse.
  const FxSurface both = FxSurface::fromObservations(
      {fx("USD", "CNY", day(2024, 1, 10), "7.1"), fx("CNY", "USD", day(2024, 1, 10), "0.15")});
  // The derived inverse would be 1/7.1, about 0.14, so 0.15 shows that the observed rate was used.
  EXPECT_EQ(rateText(both.rateWithAge("CNY", "USD", day(2024, 1, 10))), "0.15 age 0");
  EXPECT_EQ(rateText(both.rateWithAge("USD", "CNY", day(2024, 1, 10))), "7.1 age 0");
  // Inverses keep 18 places before the kernel scale: 1/3 then back.
  const FxSurface third = FxSurface::fromObservations({fx("USD", "XXX", day(2024, 1, 10), "3")});
  EXPECT_EQ(third.rate("XXX", "USD", day(2024, 1, 10))->toString(), "0.333333333333");
}

TEST(FxSurface, MinorUnitsCodesAndConvert) {
  const FxSurface s = FxSurface::fromObservations({fx("GBP", "USD", day(2024, 1, 10), "1.27")});
  const KernelDate d = day(2024, 1, 10);
  // GBp is a hundredth of GBP, so 1.27 becomes 0.0127. Letter case matters for this code, while
  // "usd" below is accepted as USD; folding case before looking for minor units would turn GBp
  // into GBP.
  EXPECT_EQ(rateText(s.rateWithAge("GBp", "USD", d)), "0.0127 age 0");
  // The inverse is rounded to 12 places before the factor of 100 is applied: 1/1.27 gives
  // 0.787401574803, hence 78.7401574803 with only ten places.
  EXPECT_EQ(rateText(s.rateWithAge("USD", "GBp", d)), "78.7401574803 age 0");
  EXPECT_EQ(rateText(s.rateWithAge("GBP", "GBp", d)), "100 age 0");  // no observation needed
  EXPECT_EQ(rateText(s.rateWithAge("GBp", "GBP", d)), "0.01 age 0");
  EXPECT_EQ(rateText(s.rateWithAge("usd", "USD", d)), "1 age 0");
  EXPECT_EQ(rateText(s.rateWithAge(" USD", "USD ", d)), "1 age 0");
  EXPECT_EQ(rateText(s.rateWithAge("", "USD", d)), "none");
  EXPECT_EQ(rateText(s.rateWithAge("USD", "  ", d)), "none");
  EXPECT_EQ(rateText(s.rateWithAge("KWF", "KWD", d)), "0.001 age 0");
  EXPECT_EQ(s.convert(D("200"), "GBp", "USD", d)->toString(), "2.54");
  // The converted amount is rounded more coarsely than a rate: 12 places would have kept
  // 0.0000000049.
  EXPECT_EQ(s.convert(D("0.0000000049"), "USD", "USD", d)->toString(), "0");  // normalised
  EXPECT_FALSE(s.convert(D("1"), "USD", "JPY", d));
}

TEST(FxSurface, PathsThroughAThirdCurrencyAndCache) {
  const KernelDate d = day(2024, 1, 10);
  const FxSurface s = FxSurface::fromObservations(
      {fx("USD", "EUR", d.plusDays(-1), "0.9"), fx("USD", "JPY", d.plusDays(-4), "150")});
  // EUR -> USD (inverse, age 1) -> JPY (age 4); each hop rounded to 12 places.
  EXPECT_EQ(rateText(s.rateWithAge("EUR", "JPY", d)), "166.66666666665 age 4");
  // 1/150 rounds to 0.006666666667; times 0.9 that is 0.0060000000003, which rounds back to 0.006.
  EXPECT_EQ(rateText(s.rateWithAge("JPY", "EUR", d)), "0.006 age 4");
  EXPECT_EQ(rateText(s.rateWithAge("EUR", "CHF", d)), "none");
  const std::size_t cached = s.cachedPaths();
  EXPECT_EQ(rateText(s.rateWithAge("EUR", "CHF", d)), "none");
  EXPECT_EQ(s.cachedPaths(), cached);  // unknown currency: answered without a search

  // Fewest hops win; on equally short paths the neighbour first in text order.
  const FxSurface paths = FxSurface::fromObservations({fx("AAA", "BBB", d, "2"), fx("BBB", "DDD", d, "3"),
                                                       fx("AAA", "CCC", d, "5"), fx("CCC", "DDD", d, "7"),
                                                       fx("AAA", "EEE", d, "11"), fx("EEE", "FFF", d, "13")});
  // The route via BBB gives 2 * 3 = 6 and the equally long one via CCC would give 35, so the
  // number tells which path was chosen.
  EXPECT_EQ(paths.rate("AAA", "DDD", d)->toString(), "6");
  // The steps are 0.333333333333, then half of it rounded up to 0.166666666667, then times 11 is
  // 1.833333333337 and times 13 is 23.833333333381. Rounding only at the end, or rounding the half
  // down, would change the last digits.
  EXPECT_EQ(paths.rate("DDD", "FFF", d)->toString(), "23.833333333381");  // via BBB, AAA, EEE, each hop rounded
  const std::size_t before = paths.cachedPaths();
  EXPECT_EQ(paths.rate("AAA", "ZZZ", d), std::nullopt);
  EXPECT_EQ(paths.rate("AAA", "DDD", d)->toString(), "6");
  EXPECT_EQ(paths.cachedPaths(), before);

  // A pair with no path at all among known currencies: a cached nothing.
  const FxSurface islands = FxSurface::fromObservations({fx("AAA", "BBB", d, "2"), fx("CCC", "DDD", d, "3")});
  EXPECT_EQ(islands.rate("AAA", "DDD", d), std::nullopt);
  // Both currencies are known, so a search has to run, and its empty result is stored. The
  // repeated read must leave the count at 1.
  EXPECT_EQ(islands.cachedPaths(), 1u);
  EXPECT_EQ(islands.rate("AAA", "DDD", d), std::nullopt);
  EXPECT_EQ(islands.cachedPaths(), 1u);
}

// A surface made of an earlier one's series answers as one built afresh of
// the same observations, whatever the earlier one's reads filled first.
TEST(FxSurface, OfTheSameObservationsAsAnEarlierOneEqualsAFreshBuild) {
  const KernelDate d = day(2024, 1, 10);
  const std::vector<FxObservation> observations = {
      fx("USD", "EUR", d.plusDays(-1), "0.9"), fx("USD", "EUR", d.plusDays(20), "0.95"),
      fx("USD", "JPY", d.plusDays(-4), "150"), fx("GBP", "USD", d, "1.27"),
      fx("AAA", "BBB", d, "2"),                fx("CCC", "DDD", d, "3")};
  const FxSurface earlier = FxSurface::fromObservations(observations);
  // Reads that fill the earlier surface's paths and codes.
  EXPECT_TRUE(earlier.rate("EUR", "JPY", d));
  EXPECT_FALSE(earlier.rate("AAA", "DDD", d));
  const FxSurface copied = FxSurface::sameObservationsAs(earlier);
  const FxSurface fresh = FxSurface::fromObservations(observations);
  // The copy takes over the observations but not the paths found by the two reads above, so it
  // starts with none.
  EXPECT_EQ(copied.cachedPaths(), 0u);
  EXPECT_EQ(copied.currencyCount(), fresh.currencyCount());
  const std::pair<const char*, const char*> pairs[] = {{"USD", "EUR"}, {"EUR", "USD"}, {"EUR", "JPY"},
                                                       {"GBp", "EUR"}, {"JPY", "GBP"}, {"AAA", "DDD"},
                                                       {"AAA", "BBB"}, {"USD", "CHF"}, {"usd", "eur"}};
  for (const auto& [from, to] : pairs) {
    // USD/EUR is observed on days -1 and 20. At offset 9 the first is nearer (10 against 11 days)
    // and at offset 10 the second is, so these values straddle the switch; the offsets of 800 lie
    // far outside the observations on both sides.
    for (const int offset : {-800, -5, 0, 9, 10, 11, 30, 800}) {
      SCOPED_TRACE(std::string(from) + "->" + to + " " + std::to_string(offset));
      EXPECT_EQ(rateText(copied.rateWithAge(from, to, d.plusDays(offset))),
                rateText(fresh.rateWithAge(from, to, d.plusDays(offset))));
    }
  }
}

// Each row belongs to asset A, so clustering in these tests depends only on day, rank, update time
// and id. A source of nullopt stands for a row without one.
SplitRow row(std::string id, KernelDate d, const char* ratio, std::optional<std::string> source,
             bool userModified = false) {
  SplitRow r;
  r.activityId = std::move(id);
  r.assetId = "A";
  r.date = d;
  r.ratio = D(ratio);
  r.sourceSystem = std::move(source);
  r.isUserModified = userModified;
  return r;
}

TEST(Splits, RanksClustersAndRows) {
  // A missing source, a blank one and csv with spaces around it share the top rank 3. Generated
  // rows rank lowest at 1 unless the user modified them, which lifts them to 3, and another source
  // such as IBKR gets 2.
  EXPECT_EQ(row("x", day(2024, 1, 1), "2", std::nullopt).rank(), 3);
  EXPECT_EQ(row("x", day(2024, 1, 1), "2", "  ").rank(), 3);
  EXPECT_EQ(row("x", day(2024, 1, 1), "2", " csv ").rank(), 3);
  EXPECT_EQ(row("x", day(2024, 1, 1), "2", "generated").rank(), 1);
  EXPECT_EQ(row("x", day(2024, 1, 1), "2", "generated", true).rank(), 3);
  EXPECT_EQ(row("x", day(2024, 1, 1), "2", "IBKR").rank(), 2);

  // The rows of 10, 11 and 12 June fall into one cluster, and the user-modified one supplies both
  // day and ratio because its rank is highest. The row of 14 June forms an event of its own.
  const std::vector<SplitEvent> events = groupSplits({
      row("g", day(2024, 6, 10), "2", "GENERATED"),
      row("u", day(2024, 6, 11), "3", "IBKR", true),
      row("b", day(2024, 6, 12), "4", "IBKR"),
      row("n", day(2024, 6, 14), "5", "GENERATED"),
  });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].date, day(2024, 6, 11));
  EXPECT_EQ(events[0].ratio.toString(), "3");
  EXPECT_EQ(events[1].date, day(2024, 6, 14));

  // Equal rank: the later update, then the smaller id.
  SplitRow p = row("p", day(2024, 6, 10), "2", "IBKR");
  SplitRow q = row("q", day(2024, 6, 10), "7", "IBKR");
  q.updatedAt = utcAt(2024, 6, 11);
  // p has the smaller id, so a result of 7 shows that the update time is compared before the id.
  EXPECT_EQ(groupSplits({p, q})[0].ratio.toString(), "7");
  q.updatedAt = p.updatedAt;
  // With equal update times p wins by id, although q is listed first: the order of the input does
  // not decide.
  EXPECT_EQ(groupSplits({q, p})[0].ratio.toString(), "2");

  // Rows from activities: ratio from splitRatio, amount, then quantity; a
  // ratio of 1 or none above 0 gives no row.
  std::vector<CanonicalActivity> acts;
  for (const char* ratio : {"2", "1", "0"}) {
    CanonicalActivity a = canonical(std::string("s") + ratio, "acc", ActivityType::split);
    a.assetId = "A";
    a.splitRatio = D(ratio);
    acts.push_back(a);
  }
  CanonicalActivity byQuantity = canonical("sq", "acc", ActivityType::split);
  byQuantity.assetId = "A";
  // An amount of 0 is not taken as the ratio; the search moves on to the quantity, 4.
  byQuantity.amount = D("0");
  byQuantity.quantity = D("4");
  acts.push_back(byQuantity);
  const auto rows = splitRowsFromActivities(acts);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].activityId, "s2");
  EXPECT_EQ(rows[1].ratio.toString(), "4");
}

// A split of ratio 2 should halve the raw close. A fall from 100 to 50 therefore means the history
// is unadjusted, while 100 to 99 shows no jump and means it was already divided. With a ratio of 1
// the two cannot be told apart, and the answer is false.
TEST(Splits, AdjustedDetectionAndPriceFactors) {
  struct Row {
    const char* ratio;
    const char* before;
    const char* after;
    bool adjusted;
  };
  for (const Row& r : {Row{"2", "100", "50", false}, Row{"2", "100", "99", true}, Row{"0.5", "10", "10", true},
                       Row{"0.5", "10", "20", false}, Row{"1", "10", "10", false}}) {
    const DayCloses closes = {{day(2024, 6, 7).epochDay(), D(r.before)}, {day(2024, 6, 10).epochDay(), D(r.after)}};
    EXPECT_EQ(quotesAppearSplitAdjusted(closes, day(2024, 6, 10), D(r.ratio)), r.adjusted)
        << r.ratio << " " << r.before << "/" << r.after;
  }
  // The only close lies after the split day, so there is nothing to compare it with and the answer
  // is false.
  EXPECT_FALSE(quotesAppearSplitAdjusted({{day(2024, 6, 11).epochDay(), D("5")}}, day(2024, 6, 10), D("2")));

  ResolvedSurfaces s;
  // The factor is the product of the ratios of the asset's splits strictly after the day asked
  // for. Before both it is 2 * 3 = 6; on 10 June that day's own split no longer counts, which
  // leaves 3; from 1 September on it is 1.
  s.adjustedSplits = {SplitEvent{"A", day(2024, 6, 10), D("2")}, SplitEvent{"A", day(2024, 9, 1), D("3")}};
  EXPECT_EQ(s.splitPriceFactor("A", day(2024, 5, 1)).toString(), "6");
  EXPECT_EQ(s.splitPriceFactor("A", day(2024, 6, 10)).toString(), "3");
  EXPECT_EQ(s.splitPriceFactor("A", day(2024, 7, 1)).toString(), "3");
  EXPECT_EQ(s.splitPriceFactor("A", day(2024, 9, 1)).toString(), "1");
  EXPECT_EQ(s.splitPriceFactor("A", day(2025, 1, 1)).toString(), "1");
  EXPECT_EQ(s.splitPriceFactor("B", day(2024, 1, 1)).toString(), "1");
}

TEST(Splits, ResolveWithQuotes) {
  auto split = [](std::string id, std::string assetId, KernelDate d, const char* ratio) {
    CanonicalActivity a = canonical(std::move(id), "acc", ActivityType::split);
    a.assetId = std::move(assetId);
    a.date = d;
    a.splitRatio = D(ratio);
    return a;
  };
  const std::vector<CanonicalActivity> acts = {split("a", "A", day(2024, 6, 10), "2"),
                                               split("b", "B", day(2024, 6, 10), "2"),
                                               split("late", "A", day(2025, 6, 10), "2")};
  // A's history is already divided by the split, B's is not; a zero close
  // before the split day does not count.
  const QuoteStore quotes = {
      quote("A", day(2024, 6, 6), "50"), quote("A", day(2024, 6, 7), "0"), quote("A", day(2024, 6, 10), "51"),
      quote("B", day(2024, 6, 7), "100"), quote("B", day(2024, 6, 11), "50")};
  // For A the close goes from 50 on 6 June to 51 on the split day, with no halving, so its split
  // counts as adjusted. B falls from 100 to 50 across the split, so its split is recorded but
  // gives no price factor. B has no quote on 10 June itself, and that of 11 June serves as the
  // close after it.
  const ResolvedSurfaces s = resolveSurfaces(acts, day(2024, 12, 31), {}, quotes);
  ASSERT_EQ(s.recordedSplits.size(), 2u);  // the split after the as-of day is left out
  EXPECT_EQ(s.recordedSplits[0].assetId, "A");
  EXPECT_EQ(s.recordedSplits[1].assetId, "B");
  ASSERT_EQ(s.adjustedSplits.size(), 1u);
  EXPECT_EQ(s.adjustedSplits[0].assetId, "A");
  EXPECT_EQ(s.splitPriceFactor("A", day(2024, 6, 9)).toString(), "2");
  EXPECT_EQ(s.quotes.latestOnOrBefore("B", day(2024, 6, 12)).close().toString(), "50");
  // The surface shares the facts' quote list instead of copying it.
  EXPECT_TRUE(s.quotes.latestOnOrBefore("B", day(2024, 6, 12)).sameRowAs(quotes[4]));
}

}  // namespace
}  // namespace cindral::kernel
