// The refresh plan: which kind of work the cached state, the markers and
// the as-of day call for, what each kind carries, and the plan again after
// a revaluation that could not be made.

#include <gtest/gtest.h>

#include <variant>

#include "portfolio/domain/projection/projection_codec.h"
#include "portfolio/domain/projection/refresh_plan.h"

namespace cindral::projection {
namespace {
namespace refresh_plan {

using kernel::KernelDate;

KernelDate d(int y, int m, int dd) { return KernelDate::fromCivil(y, m, dd); }

// A marker made without a day, such as mk("a:Y") or mk("@all"), carries the default-constructed
// KernelDate, so those rows rest on the scope text alone.
ProjectionMarker mk(std::string scope, KernelDate day = KernelDate(), std::int64_t version = 1) {
  return ProjectionMarker{std::move(scope), day, version};
}

enum class Kind { cacheHit, factsOnly, revalue, incremental, full };

// Turns the variant's active alternative into an enum value, so that a table row can state the
// expected kind as plain data. Full has no test of its own: it is whatever falls through, so an
// alternative added to RefreshWork would be reported as full, without a compile error, until it
// gets a branch here.
Kind kindOf(const RefreshWork& work) {
  return std::visit(
      [](const auto& w) {
        using T = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<T, CacheHit>) return Kind::cacheHit;
        if constexpr (std::is_same_v<T, FactsOnly>) return Kind::factsOnly;
        if constexpr (std::is_same_v<T, Revalue>) return Kind::revalue;
        if constexpr (std::is_same_v<T, Incremental>) return Kind::incremental;
        return Kind::full;
      },
      work);
}

// The defaults agree with the as-of day and zone that inputs() sets, and use the current codec
// version. A row that passes one argument off the default therefore tests that single difference:
// "2024-06-09" gives a new day, "2024-06-11" a clock gone back. Change these values and those in
// inputs() together, or the cache hit rows stop being hits.
CachedProjectionState cached(std::string asOf = "2024-06-10", bool snapshots = true,
                             int codec = kProjectionCodecVersion, std::optional<std::string> zone = "Europe/Berlin") {
  return CachedProjectionState{codec, std::move(asOf), std::move(zone), snapshots};
}

RefreshPlanInputs inputs(std::optional<CachedProjectionState> cache, std::vector<ProjectionMarker> markers = {},
                         bool drift = false) {
  RefreshPlanInputs in;
  in.cache = std::move(cache);
  in.markers = std::move(markers);
  in.asOfKey = "2024-06-10";
  in.zoneId = "Europe/Berlin";
  in.accountIds = {"A", "B"};
  // X is held by A alone and Y by nobody, which is what separates a revaluation or refold from
  // work on facts only.
  in.holders = {{"X", {"A"}}, {"Y", {}}};
  in.descriptiveDrift = drift;
  return in;
}

TEST(RefreshPlan, OneKindOfWorkPerCase) {
  struct Row {
    const char* name;
    RefreshPlanInputs in;
    Kind kind;
    // Both texts agree in every row below. The work and the logged plan can still differ in kind,
    // as the last test shows for an unheld asset.
    const char* reason;       // of the work's plan
    const char* planned;      // of the plan logged
  };
  // Drift counts only when nothing else calls for work: alone it gives factsOnly, beside a marker
  // for A the refold stands. A missing cache has two reasons, "no-cache" without markers and
  // "all-or-no-cache" with one.
  const std::vector<Row> rows = {
      {"nothing changed", inputs(cached()), Kind::cacheHit, "no-markers", "no-markers"},
      {"markers without work", inputs(cached(), {mk("q:", d(2024, 6, 1))}), Kind::cacheHit, "quote-without-assets",
       "quote-without-assets"},
      {"unwatched fields drifted", inputs(cached(), {}, true), Kind::factsOnly, "unmarked-fields", "unmarked-fields"},
      {"drift beside work keeps the work", inputs(cached(), {mk("A", d(2024, 6, 1))}, true), Kind::incremental,
       "facts", "facts"},
      {"an unheld asset row", inputs(cached(), {mk("a:Y")}), Kind::factsOnly, "unheld-assets", "unheld-assets"},
      {"marker work without a cache", inputs(std::nullopt, {mk("a:Y")}), Kind::full, "all-or-no-cache",
       "all-or-no-cache"},
      {"a quote of a held asset", inputs(cached(), {mk("q:X", d(2024, 6, 3))}), Kind::revalue, "quotes", "quotes"},
      {"a quote without snapshots refolds", inputs(cached("2024-06-10", false), {mk("q:X", d(2024, 6, 3))}),
       Kind::incremental, "quotes-refold", "quotes-refold"},
      {"an account's activity", inputs(cached(), {mk("A", d(2024, 6, 1))}), Kind::incremental, "facts", "facts"},
      {"a new day", inputs(cached("2024-06-09")), Kind::incremental, "new-day", "new-day"},
      {"the clock went back", inputs(cached("2024-06-11")), Kind::full, "clock-backwards", "clock-backwards"},
      {"another zone", inputs(cached("2024-06-10", true, kProjectionCodecVersion, "UTC")), Kind::full,
       "zone-changed", "zone-changed"},
      {"no zone recorded", inputs(cached("2024-06-10", true, kProjectionCodecVersion, std::nullopt)), Kind::full,
       "zone-changed", "zone-changed"},
      {"an older codec", inputs(cached("2024-06-10", true, kProjectionCodecVersion - 1)), Kind::full,
       "codec-upgraded", "codec-upgraded"},
      {"no cache", inputs(std::nullopt), Kind::full, "no-cache", "no-cache"},
      {"everything marked", inputs(cached(), {mk("@all")}), Kind::full, "all-or-no-cache", "all-or-no-cache"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RefreshPlan plan = planRefresh(row.in);
    EXPECT_EQ(kindOf(plan.work), row.kind);
    EXPECT_EQ(planOf(plan.work).reason, row.reason);
    EXPECT_EQ(plan.planned.reason, row.planned);
  }
}

TEST(RefreshPlan, EachKindCarriesItsOwnInputs) {
  const RefreshPlan revalue = planRefresh(inputs(cached(), {mk("q:X", d(2024, 6, 3)), mk("q:Y", d(2024, 6, 1))}));
  const auto* r = std::get_if<Revalue>(&revalue.work);
  ASSERT_NE(r, nullptr);
  // Y has no holder, yet it stays in the list because X makes this a revaluation. Its day counts
  // as well: since is the earlier of 3 June and 1 June.
  EXPECT_EQ(r->assets, (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(r->since, d(2024, 6, 1));

  const RefreshPlan refold = planRefresh(inputs(cached(), {mk("B", d(2024, 6, 5)), mk("A", d(2024, 6, 2))}));
  const auto* i = std::get_if<Incremental>(&refold.work);
  ASSERT_NE(i, nullptr);
  // Accounts keep the order of their markers, B before A, and each keeps its own start day instead
  // of sharing the earliest.
  EXPECT_EQ(i->plan.accounts, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(i->plan.startDates.at("A"), d(2024, 6, 2));
  EXPECT_EQ(i->plan.startDates.at("B"), d(2024, 6, 5));

  // Work that needs a cache runs in full without one, and says what it was.
  RefreshPlanInputs noCache = inputs(std::nullopt, {mk("A", d(2024, 6, 1))});
  const RefreshPlan full = planRefresh(noCache);
  ASSERT_TRUE(std::holds_alternative<Full>(full.work));
  EXPECT_EQ(planOf(full.work).work, ProjectionWork::full);
  // With a cache this marker gives an incremental refold of A; the full plan drops the account
  // list.
  EXPECT_TRUE(planOf(full.work).accounts.empty());
}

TEST(RefreshPlan, WithoutRevaluationTheSameMarkersRefoldOrRunInFull) {
  // The holder refolds from the quote's day.
  const RefreshPlan refold = planWithoutRevaluation(inputs(cached(), {mk("q:X", d(2024, 6, 3))}));
  // planRefresh answers the same inputs with a Revalue. Here the result matches a cache without
  // snapshots, and B stays out because it does not hold X.
  const auto* i = std::get_if<Incremental>(&refold.work);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->plan.reason, "quotes-refold");
  EXPECT_EQ(i->plan.accounts, (std::vector<std::string>{"A"}));

  // Nothing left to do: the cache stands.
  EXPECT_TRUE(std::holds_alternative<CacheHit>(planWithoutRevaluation(inputs(cached(), {})).work));

  // Facts alone no longer do.
  const RefreshPlan unheld = planWithoutRevaluation(inputs(cached(), {mk("a:Y")}));
  // planRefresh settles this marker with FactsOnly. Here the work becomes Full but keeps the
  // marker's reason, while planned still records factsOnly.
  ASSERT_TRUE(std::holds_alternative<Full>(unheld.work));
  EXPECT_EQ(planOf(unheld.work).reason, "unheld-assets");
  EXPECT_EQ(unheld.planned.work, ProjectionWork::factsOnly);
}

}  // namespace refresh_plan
}  // namespace
}  // namespace cindral::projection
