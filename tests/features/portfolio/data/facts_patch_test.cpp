// The cached facts patched where the markers say the ledger changed: every
// patch equals a fresh normalisation of the same rows, and every change a
// patch cannot follow gives nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "features/portfolio/data/facts_patch_service.h"
#include "features/portfolio/data/holdings_service.h"
#include "features/portfolio/data/kernel_input_mapper.h"
#include "features/portfolio/data/projection_driver.h"
#include "features/portfolio/domain/kernel/normalize.h"
#include "ledger_rows.h"

namespace cindral::portfolio {
namespace {

using namespace testing;
using kernel::CanonicalFacts;
using kernel::KernelTime;
using projection::ProjectionMarker;

// Raw rows plus the three policy inputs. Tests keep one copy as the state that was cached and edit
// another. facts() on the edited copy is the full rebuild that a patch has to match.
struct Ledger {
  std::vector<db::AccountRecord> accounts;
  std::vector<db::AssetRecord> assets;
  std::vector<db::ActivityRecord> activities;
  std::vector<db::QuoteRecord> quotes;
  std::string base = "USD";
  std::string zone = "Europe/Berlin";
  KernelTime asOf = KernelTime::localWall(2024, 6, 30);

  // Uses the same day, base and zone as facts(), so a patch and a fresh build differ only if the
  // patching does.
  kernel::KernelPolicy policy() const { return mapKernelPolicy(asOf, base, zone); }
  CanonicalFacts facts() const {
    return kernel::normalizeKernelFacts(
        buildKernelRequest(accounts, activities, asOf, assets, base, quotes, zone).inputs);
  }
};

// Tests edit these rows by position, so the order matters: assets 0, 1 and 2 are X, Y and Z,
// activity 1 is A's purchase, quote 0 is X on 2024-01-03 and quote 3 is Y's bad close. Add new
// rows at the end, and check the tests that use back().
Ledger baseLedger() {
  Ledger l;
  l.accounts = {accountRow("A"), accountRow("B"), accountRow("E", "EUR")};
  // X is held by both A and B, Y by B alone and Z by nobody. The EUR/USD pair serves account E,
  // which is in EUR while the base is USD.
  l.assets = {assetRow("X"), assetRow("Y"), assetRow("Z"), assetRow("fxEU", "USD", "fx", "EUR/USD")};
  l.activities = {
      activityRow("a1", "A", "deposit", localDay(2024, 1, 2), std::nullopt, nullptr, nullptr, "1000"),
      activityRow("a2", "A", "buy", localDay(2024, 1, 3), "X", "10", "10", "100"),
      activityRow("b1", "B", "deposit", localDay(2024, 1, 2), std::nullopt, nullptr, nullptr, "500"),
      activityRow("b2", "B", "buy", localDay(2024, 2, 1), "X", "5", "12", "60"),
      activityRow("b3", "B", "buy", localDay(2024, 2, 2), "Y", "3", "20", "60"),
      activityRow("b4", "B", "frobnicate", localDay(2024, 2, 3), "Y"),  // an unknown type: a diagnostic
      activityRow("e1", "E", "deposit", localDay(2024, 1, 5), std::nullopt, nullptr, nullptr, "300"),
  };
  // Applies to e1, so it has to stay the last activity in the list above.
  l.activities.back().currency = "EUR";
  // Y's close of -1 is a bad quote and gives a diagnostic, next to the one for the unknown
  // activity type.
  l.quotes = {quoteRow("X", localDay(2024, 1, 3), "10"), quoteRow("X", localDay(2024, 3, 1), "11"),
              quoteRow("Y", localDay(2024, 2, 2), "20"), quoteRow("Y", localDay(2024, 3, 1), "-1"),
              quoteRow("Z", localDay(2024, 3, 1), "7"),  quoteRow("fxEU", localDay(2024, 1, 2), "1.1"),
              quoteRow("fxEU", localDay(2024, 4, 1), "1.08")};
  return l;
}

// All markers carry 2024-01-01, a day before the earliest row, so each one covers the whole
// history of its scope. A bare id names an account, "a:" an asset row, "q:" an asset's quotes,
// "fx:" a rate pair, and "@" starts a reserved scope.
std::vector<ProjectionMarker> markers(std::initializer_list<const char*> scopes) {
  std::vector<ProjectionMarker> out;
  std::int64_t version = 1;
  for (const char* s : scopes) out.push_back(ProjectionMarker{s, kernel::KernelDate::fromCivil(2024, 1, 1), version++});
  return out;
}

// Patches the cached facts with the rows as they are now. The holders come from the current
// activities alone, as the holdings passed in are empty. They link a marked asset to the accounts
// that hold it.
std::optional<CanonicalFacts> patch(const Ledger& now, const CanonicalFacts& cached,
                                    const std::vector<ProjectionMarker>& m) {
  const auto holders = holdersByAsset(now.activities, nullptr, *HoldingsData::empty());
  return patchCachedFacts(now.accounts, now.activities, now.assets, cached, holders, m, now.policy(), now.quotes);
}

// Entries sorted by id, so that a patch may leave accounts and assets in another order than a
// fresh build.
template <class T>
std::vector<std::pair<std::string, T>> sortedEntries(const kernel::OrderedIdMap<T>& map) {
  std::vector<std::pair<std::string, T>> out(map.begin(), map.end());
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// Absent ids become empty text, which makes diagnostics plain strings that can be sorted and
// compared.
std::string describe(const kernel::KernelDiagnostic& d) {
  return std::string(kernel::enumName(d.code)) + "|" + d.activityId.value_or("") + "|" + d.accountId.value_or("") +
         "|" + d.assetId.value_or("") + "|" + d.message;
}

// A sorted list and not a real set: a diagnostic that a patch kept and also rebuilt would appear
// twice and fail the comparison.
std::vector<std::string> diagnosticSet(const kernel::Diagnostics& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(describe(d));
  std::sort(out.begin(), out.end());
  return out;
}

// Accounts, assets and diagnostics may differ in order. Activities, quotes and rates must match in
// order as well.
void expectSameFacts(const CanonicalFacts& patched, const CanonicalFacts& fresh) {
  EXPECT_EQ(patched.policy, fresh.policy);
  EXPECT_TRUE(sortedEntries(patched.accounts) == sortedEntries(fresh.accounts));
  EXPECT_TRUE(sortedEntries(patched.assets) == sortedEntries(fresh.assets));
  EXPECT_TRUE(patched.activities == fresh.activities);
  EXPECT_TRUE(std::vector(patched.quotes.begin(), patched.quotes.end()) ==
              std::vector(fresh.quotes.begin(), fresh.quotes.end()));
  EXPECT_TRUE(patched.fxRates == fresh.fxRates);
  EXPECT_EQ(diagnosticSet(patched.diagnostics), diagnosticSet(fresh.diagnostics));
}

// One edit of the ledger and the markers that report it. The scopes do not own their elements:
// these live as long as the case table they are written in, so a case must not be copied to
// outlive it.
struct PatchCase {
  const char* name;
  std::function<void(Ledger&)> edit;
  std::initializer_list<const char*> scopes;
};

// Each case edits a copy of the base ledger, reports the edit by markers and compares the patch
// with a full rebuild. The edit and its scopes must agree, since a change without a marker is not
// promised to be seen.
TEST(PatchCachedFacts, EveryMarkerMixReproducesAFreshBuild) {
  const PatchCase cases[] = {
      {"nothing changed but the day", [](Ledger& l) { l.asOf = KernelTime::localWall(2024, 7, 2); }, {}},
      {"one account's activity",
       [](Ledger& l) { l.activities[1].quantity = Decimal::parse("12"); },
       {"A"}},
      {"a new account with its marker",
       [](Ledger& l) {
         l.accounts.push_back(accountRow("C"));
         l.activities.push_back(activityRow("c1", "C", "buy", localDay(2024, 3, 2), "Z", "1", "7", "7"));
       },
       {"C"}},
      {"a deleted account with its marker",
       [](Ledger& l) {
         // Position 1 is account B. Its activities go with it, so its canonical activities and the
         // diagnostic of b4 have to leave the patched facts.
         l.accounts.erase(l.accounts.begin() + 1);
         std::erase_if(l.activities, [](const auto& a) { return a.accountId == "B"; });
       },
       {"B"}},
      {"an asset row held by two accounts",
       [](Ledger& l) { l.assets[0].contractMultiplier = Decimal(2); },
       {"a:X"}},
      {"a deleted asset",
       [](Ledger& l) {
         l.assets.erase(l.assets.begin() + 2);
         // The asset and its quotes vanish together, hence one marker for each.
         std::erase_if(l.quotes, [](const auto& q) { return q.assetId == "Z"; });
       },
       {"a:Z", "q:Z"}},
      {"a new asset with quotes",
       [](Ledger& l) {
         l.assets.push_back(assetRow("W"));
         l.quotes.push_back(quoteRow("W", localDay(2024, 5, 1), "3"));
       },
       {"a:W", "q:W"}},
      {"quotes of one asset",
       [](Ledger& l) {
         l.quotes.push_back(quoteRow("Y", localDay(2024, 5, 1), "22"));
         // Mends the bad close of -1, so the cached diagnostic of that quote has to disappear too.
         l.quotes[3].close = Decimal::parse("21");
       },
       {"q:Y"}},
      {"a rate of a pair", [](Ledger& l) { l.quotes.push_back(quoteRow("fxEU", localDay(2024, 5, 1), "1.2")); },
       {"fx:fxEU", "q:fxEU"}},
      {"everything at once, reserved scopes ignored",
       [](Ledger& l) {
         // Touches every kind of scope in one patch, to show that they do not disturb each other.
         // The two "@" scopes report nothing here and must not make the patch give up.
         l.activities[0].amount = Decimal::parse("2000");
         l.quotes.push_back(quoteRow("X", localDay(2024, 5, 2), "13"));
         l.quotes.push_back(quoteRow("fxEU", localDay(2024, 5, 2), "1.3"));
         l.assets[1].name = "Renamed";
       },
       {"A", "q:X", "fx:fxEU", "a:Y", "@cache", "@other"}},
  };
  // The ledger has diagnostics of activities and quotes to drop and rebuild.
  ASSERT_GE(baseLedger().facts().diagnostics.size(), 2u);
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Ledger before = baseLedger();
    const CanonicalFacts cached = before.facts();
    Ledger after = before;
    // Only the copy is edited. The cached facts were built before and still describe the old rows.
    c.edit(after);
    const std::optional<CanonicalFacts> patched = patch(after, cached, markers(c.scopes));
    ASSERT_TRUE(patched.has_value());
    expectSameFacts(*patched, after.facts());
    // The cached facts stay as they were.
    EXPECT_TRUE(cached == before.facts());
  }
}

// Markers that name the day a change starts on: an asset whose quotes
// alone changed keeps its cached observations before that day.
struct DatedMarker {
  // Takes the same scope names as the undated markers. The year is fixed to 2024 by
  // datedMarkers().
  const char* scope;
  int month;
  int day;
};
std::vector<ProjectionMarker> datedMarkers(std::initializer_list<DatedMarker> list) {
  std::vector<ProjectionMarker> out;
  std::int64_t version = 1;
  for (const DatedMarker& m : list) {
    out.push_back(ProjectionMarker{m.scope, kernel::KernelDate::fromCivil(2024, m.month, m.day), version++});
  }
  return out;
}

struct DatedPatchCase {
  const char* name;
  std::function<void(Ledger&)> edit;
  std::initializer_list<DatedMarker> marks;
};

// Quotes before the marked day are kept and later ones are read again. With two markers for X, on
// 03-01 and 01-03, the earlier must win: starting at 03-01 would keep the cached close of 10 where
// the row now says 9.5.
TEST(PatchCachedFacts, QuotesPatchedFromTheirFirstMarkedDayReproduceAFreshBuild) {
  const DatedPatchCase cases[] = {
      {"a quote after the others", [](Ledger& l) { l.quotes.push_back(quoteRow("X", localDay(2024, 5, 1), "12")); },
       {{"q:X", 5, 1}}},
      {"a bad quote mended on the marked day", [](Ledger& l) { l.quotes[3].close = Decimal::parse("21"); },
       {{"q:Y", 3, 1}}},
      {"a bad quote after a bad one that stays",
       [](Ledger& l) { l.quotes.push_back(quoteRow("Y", localDay(2024, 5, 1), "-2")); },
       {{"q:Y", 5, 1}}},
      {"a deleted quote", [](Ledger& l) { l.quotes.erase(l.quotes.begin() + 1); }, {{"q:X", 3, 1}}},
      {"a second source on a day that had one",
       [](Ledger& l) {
         l.quotes.push_back(quoteRow("X", localDay(2024, 3, 1), "11.5"));
         // Another source and id set this row apart from the X quote already there on 2024-03-01.
         l.quotes.back().source = "manual";
         l.quotes.back().id = "X-manual";
       },
       {{"q:X", 3, 1}}},
      {"two markers of one asset: the earlier one counts", [](Ledger& l) { l.quotes[0].close = Decimal::parse("9.5"); },
       {{"q:X", 3, 1}, {"q:X", 1, 3}}},
      {"the asset row changed too: its whole history",
       [](Ledger& l) {
         // The new quote currency reaches back before the marked day. X's first quote has a blank
         // currency, so its meaning changes from USD to EUR although its row did not. Keeping the
         // cached observations before 05-01 would be wrong.
         l.assets[0].quoteCurrency = "EUR";
         l.quotes.push_back(quoteRow("X", localDay(2024, 5, 1), "12"));
       },
       {{"a:X", 5, 1}, {"q:X", 5, 1}}},
      {"a rate of a pair and quotes of two assets",
       [](Ledger& l) {
         l.quotes.push_back(quoteRow("fxEU", localDay(2024, 5, 1), "1.2"));
         l.quotes.push_back(quoteRow("Z", localDay(2024, 5, 1), "8"));
         l.quotes.push_back(quoteRow("X", localDay(2024, 5, 2), "13"));
       },
       {{"fx:fxEU", 5, 1}, {"q:fxEU", 5, 1}, {"q:Z", 5, 1}, {"q:X", 5, 2}}},
  };
  for (const DatedPatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ledger before = baseLedger();
    before.quotes[0].currency = "";  // read in the asset's quote currency
    const CanonicalFacts cached = before.facts();
    Ledger after = before;
    c.edit(after);
    const std::optional<CanonicalFacts> patched = patch(after, cached, datedMarkers(c.marks));
    ASSERT_TRUE(patched.has_value());
    const CanonicalFacts fresh = after.facts();
    expectSameFacts(*patched, fresh);
    // From the head alone (no quotes to keep) the marked assets' whole
    // histories.
    const std::optional<CanonicalFacts> fromHead = patch(after, factsHeadOf(cached), datedMarkers(c.marks));
    ASSERT_TRUE(fromHead.has_value());
    // Works out which assets the markers touch, to know whose quotes a patch from the head should
    // hold.
    const FactsPatchScope scope =
        factsPatchScope(datedMarkers(c.marks), holdersByAsset(after.activities, nullptr, *HoldingsData::empty()));
    std::vector<kernel::QuoteRef> expected;
    // Filtered from the fresh list, which keeps its order and takes each marked asset's quotes
    // from the first day on, not from the marked day.
    for (const kernel::QuoteRef q : fresh.quotes) {
      if (scope.assets.contains(q.assetId().view())) expected.push_back(q);
    }
    EXPECT_TRUE(std::vector(fromHead->quotes.begin(), fromHead->quotes.end()) == expected);
  }
}

// Changes a quote without marking its day, to show where the values come from. The result would
// equal a fresh build only if the older rows had been read again.
TEST(PatchCachedFacts, DaysBeforeTheMarkedOneComeFromTheCache) {
  const Ledger before = baseLedger();
  const CanonicalFacts cached = before.facts();
  Ledger after = before;
  after.quotes[0].close = Decimal::parse("99");  // 2024-01-03, before the marked day
  after.quotes.push_back(quoteRow("X", localDay(2024, 5, 1), "12"));
  const auto patched = patch(after, cached, datedMarkers({{"q:X", 5, 1}}));
  ASSERT_TRUE(patched);
  std::vector<std::string> closes;
  for (const kernel::QuoteRef q : patched->quotes) {
    if (q.assetId() == "X") closes.push_back(q.close().toString());
  }
  // The 10 is the cached close. A 99 here would mean that days before 05-01 were re-read.
  EXPECT_EQ(closes, (std::vector<std::string>{"10", "11", "12"}));
}

// A patch of some assets' quotes shares the others' blocks with the cached
// facts: nothing of them is copied.
TEST(PatchCachedFacts, UnchangedAssetsShareTheirQuoteBlocks) {
  const Ledger before = baseLedger();
  const CanonicalFacts cached = before.facts();
  // Sharing must hold both for a patch from a marked day and for one of the whole history.
  for (bool dated : {false, true}) {
    SCOPED_TRACE(dated ? "from the marked day" : "whole history");
    Ledger after = before;
    after.quotes.push_back(quoteRow("X", localDay(2024, 5, 1), "12"));
    const auto patched =
        patch(after, cached, dated ? datedMarkers({{"q:X", 5, 1}}) : markers({"q:X"}));
    ASSERT_TRUE(patched);
    expectSameFacts(*patched, after.facts());
    for (const char* id : {"Y", "Z", "fxEU"}) {
      SCOPED_TRACE(id);
      ASSERT_NE(cached.quotes.find(id), nullptr);
      // Compares addresses, not contents: an equal copy of the block would fail.
      EXPECT_EQ(patched->quotes.find(id), cached.quotes.find(id));
    }
    ASSERT_NE(patched->quotes.find("X"), nullptr);
    EXPECT_NE(patched->quotes.find("X"), cached.quotes.find("X"));
    // Two quotes from the base ledger and the added one. X gets a block of its own, so the cached
    // one keeps its two.
    EXPECT_EQ(patched->quotes.find("X")->size(), 3u);
  }
  // Nothing marked: the cached list itself.
  const auto same = patch(before, cached, {});
  ASSERT_TRUE(same);
  // Equal identity means the very same list, so a patch without markers builds no new one.
  EXPECT_EQ(same->quotes.identity(), cached.quotes.identity());
}

TEST(PatchCachedFacts, UntouchedAccountsKeepTheirCanonicalActivities) {
  const Ledger before = baseLedger();
  const CanonicalFacts cached = before.facts();
  Ledger after = before;
  after.activities[1].quantity = Decimal::parse("12");
  const auto patched = patch(after, cached, markers({"A"}));
  ASSERT_TRUE(patched);
  for (const auto& a : patched->activities) {
    if (a.accountId == "A") continue;
    auto it = std::find_if(cached.activities.begin(), cached.activities.end(),
                           [&](const auto& c) { return c.id == a.id; });
    ASSERT_NE(it, cached.activities.end());
    // The sequence is a position in the whole list and may shift when another account changes. It
    // is levelled first, so that any other difference shows.
    auto cachedCopy = *it;
    cachedCopy.sequence = a.sequence;
    EXPECT_TRUE(cachedCopy == a) << a.id;
  }
  // Sequences run from 0 without gaps in list order, across kept and rebuilt activities alike.
  for (std::size_t i = 0; i < patched->activities.size(); ++i) EXPECT_EQ(patched->activities[i].sequence, std::int64_t(i));
}

// An account marked from a day on, read from a few days before it: its
// earlier activities (and their issues) come from the cache, either from
// the whole cached facts or from its own stored list beside a head.
TEST(PatchCachedFacts, AnAccountReadFromItsWindowReproducesAFreshBuild) {
  // B's unknown type on 2024-02-03 is an issue before the window.
  Ledger before = baseLedger();
  // Added last because the cases below change, move or remove it through back().
  before.activities.push_back(activityRow("b6", "B", "sell", localDay(2024, 3, 5), "Y", "1", "21", "21"));
  const PatchCase cases[] = {
      {"an activity in the window changed", [](Ledger& l) { l.activities.back().quantity = Decimal::parse("2"); }, {}},
      {"an activity in the window removed", [](Ledger& l) { l.activities.pop_back(); }, {}},
      {"an activity added in the window",
       [](Ledger& l) {
         // Dated before the sale of 03-05 but added after it, so the patch has to put it in its
         // place by date.
         l.activities.push_back(activityRow("b5", "B", "fee", localDay(2024, 3, 1), std::nullopt, nullptr, nullptr, "2"));
       },
       {}},
      {"an activity moved later", [](Ledger& l) { l.activities.back().activityDate = localDay(2024, 4, 2); }, {}},
  };
  // Three dates work together: the marker is on 02-13, the window opens on 02-10 and the rows
  // passed in start at 02-07. B's activities of 02-03 and before are in none of the rows and can
  // only come from the cache.
  const kernel::KernelDate from = kernel::KernelDate::fromCivil(2024, 2, 10);
  const std::vector<ProjectionMarker> marks = {ProjectionMarker{"B", kernel::KernelDate::fromCivil(2024, 2, 13), 1}};
  const CanonicalFacts cached = before.facts();
  // Makes sure the cache holds an issue from before the window. Without it the test could not show
  // that such issues are carried over.
  ASSERT_TRUE(std::any_of(cached.diagnostics.begin(), cached.diagnostics.end(),
                          [](const auto& d) { return d.activityId == "b4"; }));
  // Stands for B's separately stored list, which the window brings along when only a head is
  // cached.
  std::vector<kernel::CanonicalActivity> cachedOfB;
  for (const auto& a : cached.activities) {
    if (a.accountId == "B") cachedOfB.push_back(a);
  }
  for (const PatchCase& c : cases) {
    for (bool fromHead : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fromHead ? ", beside a head" : ", from the whole facts"));
      Ledger after = before;
      c.edit(after);
      // B's rows from a few days before the window.
      std::vector<db::ActivityRecord> rows;
      // In the case that removes the last activity nothing of B is left in this range, so a patch
      // from an empty row list is covered too.
      for (const auto& a : after.activities) {
        if (a.accountId == "B" && a.activityDate.seconds() >= localDay(2024, 2, 7).seconds()) rows.push_back(a);
      }
      ActivityWindows windows;
      // Beside a head the window has to carry the cached activities itself. Otherwise it is left
      // empty and they are found in the whole facts.
      windows["B"] = ActivityWindow{from, fromHead ? std::optional(cachedOfB) : std::nullopt};
      const CanonicalFacts base = fromHead ? factsHeadOf(cached) : cached;
      // Built from all activities, not just from the rows of the window, so that assets held since
      // before it still have their holders.
      const auto holders = holdersByAsset(after.activities, nullptr, *HoldingsData::empty());
      const auto patched = patchCachedFacts(after.accounts, rows, after.assets, base, holders, marks, after.policy(),
                                            after.quotes, &windows);
      ASSERT_TRUE(patched.has_value());
      CanonicalFacts fresh = after.facts();
      if (fromHead) {
        // A head's patch holds the marked account's activities alone.
        std::erase_if(fresh.activities, [](const auto& a) { return a.accountId != "B"; });
        // The fresh build numbered B's activities among those of A and E. Once those are gone the
        // numbers have to start at 0 again, as in the patch.
        fresh.activities = kernel::resequenceCanonicalActivities(fresh.activities);
        // Taken from the patch itself, so the run beside a head compares the activities, accounts,
        // assets, policy and diagnostics, and leaves quotes and rates out.
        fresh.quotes = patched->quotes;
        fresh.fxRates = patched->fxRates;
      }
      expectSameFacts(*patched, fresh);
    }
  }
  // A window of an account the cached facts do not know: no patch.
  Ledger after = before;
  // C has its row, its marker and even an empty stored list, but a window needs earlier facts to
  // build on. A new account is patched only when read in full, as in the test of the marker mixes.
  after.accounts.push_back(accountRow("C"));
  ActivityWindows windows;
  windows["C"] = ActivityWindow{from, std::vector<kernel::CanonicalActivity>()};
  const auto holders = holdersByAsset(after.activities, nullptr, *HoldingsData::empty());
  EXPECT_FALSE(patchCachedFacts(after.accounts, {}, after.assets, cached, holders,
                                {ProjectionMarker{"C", from, 1}}, after.policy(), after.quotes, &windows)
                   .has_value());
}

// An empty result tells the caller to build afresh. That is due when everything is marked, when
// base or zone differ, and when accounts or assets came or went without their own marker. Marking
// something else does not help: a new W with only "q:X" still gives nothing.
TEST(PatchCachedFacts, GivesNothingWhereAPatchCannotFollow) {
  const PatchCase cases[] = {
      {"@all", [](Ledger&) {}, {"@all"}},
      {"another base currency", [](Ledger& l) { l.base = "EUR"; }, {"A"}},
      {"another time zone", [](Ledger& l) { l.zone = "Asia/Tokyo"; }, {}},
      {"a new account without its marker", [](Ledger& l) { l.accounts.push_back(accountRow("C")); }, {"A"}},
      {"a vanished account without its marker", [](Ledger& l) { l.accounts.pop_back(); }, {}},
      {"a new asset without its marker", [](Ledger& l) { l.assets.push_back(assetRow("W")); }, {"q:X"}},
      {"a vanished asset without its marker", [](Ledger& l) { l.assets.erase(l.assets.begin() + 2); }, {"A"}},
  };
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Ledger before = baseLedger();
    const CanonicalFacts cached = before.facts();
    Ledger after = before;
    c.edit(after);
    EXPECT_FALSE(patch(after, cached, markers(c.scopes)).has_value());
  }
}

// Storing under a new key drops the previous entry. Both facts are empty and equal in content, so
// the checks compare pointers to tell the entries apart. The literal "gen:3" pins the format of
// the key.
TEST(FactsCache, HoldsOneEntry) {
  FactsCache cache;
  EXPECT_EQ(cache.get(factsCacheKey(3)), nullptr);
  auto three = std::make_shared<const CanonicalFacts>();
  cache.store(factsCacheKey(3), three);
  EXPECT_EQ(cache.get("gen:3"), three);
  auto four = std::make_shared<const CanonicalFacts>();
  cache.store(factsCacheKey(4), four);
  EXPECT_EQ(cache.get("gen:3"), nullptr);
  EXPECT_EQ(cache.get("gen:4"), four);
}

// GBp counts as GBP, which is the base and drops out, as does the blank code. "usd" becomes USD,
// the later USD and EUR are repeats, and "jpy" comes last, which leaves USD, EUR, JPY.
TEST(RequiredFxCurrencies, NormalisedNonBaseCodesInFirstSeenOrder) {
  EXPECT_EQ(requiredFxCurrencies({"GBp", "usd", ""}, {"EUR", "USD", "GBP"}, "GBP", {"jpy", "EUR"}),
            (std::vector<std::string>{"USD", "EUR", "JPY"}));
  EXPECT_TRUE(requiredFxCurrencies({"GBp"}, {}, "GBP", {}).empty());
}

}  // namespace
}  // namespace cindral::portfolio
