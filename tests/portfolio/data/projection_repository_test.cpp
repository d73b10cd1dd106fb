// The projection repository against a real encrypted database file with
// its triggers: loading, failures, the markers a write consumes, and the
// rows each kind of write leaves. Each table family's own reads are tested
// beside it (state_row_store_test, keyframe_store_test).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "portfolio/data/ordered_encoding.h"
#include "portfolio/domain/projection/keyframe_codec.h"
#include "portfolio/domain/projection/projection_codec.h"
#include "projection_store_fixture.h"

namespace cindral::projection {
namespace {

using namespace testing;
using Json = nlohmann::ordered_json;

TEST_F(ProjectionStore, LoadNeedsTheCacheRowItsDocumentAndValuations) {
  EXPECT_EQ(waitTask(repo->load()), nullptr);
  waitTask(repo->stateRows().saveFailure(3, "boom"));
  const auto failed = waitTask(repo->stateRows().state());
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->version, 0);
  EXPECT_EQ(failed->failedVersion, 3);
  EXPECT_EQ(failed->lastError, "boom");
  EXPECT_EQ(waitTask(repo->load()), nullptr);

  const auto r = twoAccounts();
  persistFull(r);
  const auto cache = waitTask(repo->load());
  ASSERT_NE(cache, nullptr);
  // The document is read through a blob handle: byte for byte the stored text.
  const std::string stored = store->run([](DatabaseSession& s) {
    return std::get<std::string>(*s.queryValue("SELECT snapshot_json FROM projection_state_records WHERE scope = '@cache'"));
  });
  EXPECT_EQ(*cache->document, stored);
  EXPECT_EQ(cache->generation, 7);
  EXPECT_EQ(cache->asOfKey, "2024-03-05");
  EXPECT_EQ(cache->zoneId, "Europe/Berlin");
  EXPECT_EQ(cache->codecVersion, kProjectionCodecVersion);
  EXPECT_EQ(cache->accountSeries.find("A")->valuations.size(), 3u);
  EXPECT_EQ(cache->disposals, r->disposals());
  EXPECT_EQ(cache->issues, r->issues());
  ASSERT_NE(cache->facts(), nullptr);
  EXPECT_EQ(cache->facts()->activities, r->facts().activities);
  EXPECT_EQ(cache->accountStates.find("A")->findPosition("X")->lots, r->accountStates().find("A")->findPosition("X")->lots);
  EXPECT_EQ(cache->accountSnapshots().find("B")->size(), 5u);
  // A failure keeps the cache loadable; a persist clears it again.
  waitTask(repo->stateRows().saveFailure(8, "later"));
  const auto state = waitTask(repo->stateRows().state());
  EXPECT_EQ(state->version, 7);
  EXPECT_EQ(state->failedVersion, 8);
  EXPECT_FALSE(state->snapshotJson.has_value());  // the document is not read for the status
  EXPECT_NE(waitTask(repo->load()), nullptr);

  // A newer document version is not understood; no valuation rows: no cache.
  store->exec("UPDATE projection_state_records SET snapshot_json = replace(snapshot_json, '\"codecVersion\":" +
              std::to_string(kProjectionCodecVersion) + "', '\"codecVersion\":" +
              std::to_string(kProjectionCodecVersion + 1) + "') WHERE scope = '@cache'");
  EXPECT_EQ(waitTask(repo->load()), nullptr);
  store->exec("UPDATE projection_state_records SET snapshot_json = '{\"asOfKey\": 5' WHERE scope = '@cache'");
  EXPECT_EQ(waitTask(repo->load()), nullptr);
  persistFull(r);
  store->exec("DELETE FROM daily_account_valuation_records");
  EXPECT_EQ(waitTask(repo->load()), nullptr);
}

// The facts live in their own row: load() reads them with the rest;
// loadOwned() leaves them there until first read, and only a row of the
// cache's own generation counts.
TEST_F(ProjectionStore, TheFactsAreReadFromTheirRowOfTheSameGeneration) {
  const auto r = twoAccounts();
  persistFull(r);
  const auto eager = waitTask(repo->load());
  ASSERT_NE(eager, nullptr);
  EXPECT_FALSE(eager->factsJson.empty());
  EXPECT_EQ(eager->document->find("\"facts\""), std::string::npos);

  const auto lazy = waitTask(repo->loadOwned());
  ASSERT_NE(lazy, nullptr);
  EXPECT_TRUE(lazy->factsJson.empty());
  EXPECT_TRUE(lazy->hasStoredFacts());
  ASSERT_NE(lazy->facts(), nullptr);  // waits for the database from this (owner) thread
  EXPECT_EQ(lazy->facts()->activities, r->facts().activities);
  EXPECT_EQ(lazy->facts()->quotes.size(), r->facts().quotes.size());
  const auto read = waitTask(repo->loadOwned());
  waitTask(repo->readDeferred(*read));
  EXPECT_EQ(read->factsJson, eager->factsJson);

  // A later write of the facts (another generation) is not this cache's.
  const auto before = waitTask(repo->loadOwned());
  const std::string scope = "'" + std::string(kFactsScope) + "'";
  store->exec("UPDATE projection_state_records SET version = 8 WHERE scope = " + scope);
  EXPECT_EQ(before->facts(), nullptr);
  const auto stale = waitTask(repo->load());
  ASSERT_NE(stale, nullptr);
  EXPECT_FALSE(stale->hasStoredFacts());
  EXPECT_EQ(stale->facts(), nullptr);
  EXPECT_FALSE(waitTask(repo->loadOwned())->hasStoredFacts());
  store->exec("DELETE FROM projection_state_records WHERE scope = " + scope);
  EXPECT_FALSE(waitTask(repo->loadOwned())->hasStoredFacts());
  // The next write puts both back; clearing drops them with the rest.
  persistFull(r);
  EXPECT_NE(waitTask(repo->loadOwned())->facts(), nullptr);
  waitTask(repo->clear());
  EXPECT_EQ(store->count("projection_state_records"), 0);
}

// The facts are stored in parts: a write with start days rewrites the head
// and the parts its delta names, leaves every other part row as it was, and
// the loader of its result gives the whole facts of the store it leaves;
// after a write of another stamp the loader refuses.
TEST_F(ProjectionStore, FactsPartsFollowTheirDelta) {
  const auto r = twoAccounts();
  persistFull(r);
  EXPECT_EQ(store->lines("SELECT scope FROM projection_state_records WHERE scope LIKE '@facts:%' ORDER BY scope"),
            (std::vector<std::string>{"'@facts:7'", "'@facts:7:a:A'", "'@facts:7:a:B'", "'@facts:7:fx'"}));
  const auto cache = waitTask(repo->load());
  ASSERT_NE(cache, nullptr);
  ASSERT_NE(cache->facts(), nullptr);
  EXPECT_EQ(cache->facts()->activities, r->facts().activities);
  EXPECT_EQ(cache->facts()->accounts, r->facts().accounts);

  // B's activities change (one dropped); A's part must stay as written.
  store->exec("UPDATE projection_state_records SET updated_at = 1 WHERE scope LIKE '@facts:7:a:%'");
  kernel::CanonicalFacts changed = r->facts();
  std::erase_if(changed.activities, [](const kernel::CanonicalActivity& a) { return a.id == "over"; });
  PersistOptions o;
  o.zoneId = "Europe/Berlin";
  o.persistLots = false;
  o.persistSnapshots = false;
  o.stamp = newFactsStamp();
  PersistOptions::FactsDelta delta;
  delta.accounts = {"B"};
  delta.facts = std::make_shared<const kernel::CanonicalFacts>(changed);
  o.factsDelta = delta;
  const kernel::FactsLoader loader = repo->factsParts().factsLoader(*cache, delta, o.stamp);
  const std::optional<StartDayMap> none = StartDayMap{};
  waitTask(repo->persist("2024-03-05", "USD", none, "sig", 8, r, o));
  EXPECT_EQ(store->lines("SELECT scope, updated_at = 1 FROM projection_state_records WHERE scope LIKE '@facts:7:a:%' "
                         "ORDER BY scope"),
            (std::vector<std::string>{"'@facts:7:a:A' | 1", "'@facts:7:a:B' | 0"}));
  std::vector<kernel::CanonicalActivity> expected = changed.activities;
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i].sequence = static_cast<std::int64_t>(i);
  EXPECT_EQ(loader().activities, expected);
  const auto reloaded = waitTask(repo->load());
  ASSERT_NE(reloaded->facts(), nullptr);
  EXPECT_EQ(reloaded->facts()->activities, expected);
  EXPECT_EQ(reloaded->facts()->fxRates, r->facts().fxRates);

  // A later write of its own stamp: the first result's loader refuses.
  persistFull(r);
  EXPECT_THROW(loader(), std::runtime_error);
}

// A cache hit leaves the series, the states and the snapshot rows in the
// database until something reads them. Read, the series are exactly what
// the mapped records give, every field: from their compact stored forms,
// or from the rows where a form is missing or does not match them.
TEST_F(ProjectionStore, TheHitReadsValuationsAsTheMappedRowsAndSnapshotsOnFirstUse) {
  const auto r = twoAccounts();
  persistFull(r);
  auto expectTheRows = [&](const CachedProjection& cache, const std::string& why) {
    const auto rows = store->run([](DatabaseSession& s) {
      return s.select(db::DailyAccountValuationRecordsTable(), "ORDER BY date ASC, account_id ASC");
    });
    const auto [accounts, portfolio] = buildStoredSeries(rows);
    ASSERT_EQ(cache.accountSeries.size(), accounts.size()) << why;
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      EXPECT_EQ(cache.accountSeries.at(i).first, accounts.at(i).first) << why;
      EXPECT_EQ(cache.accountSeries.at(i).second.currency, accounts.at(i).second.currency) << why;
      EXPECT_TRUE(cache.accountSeries.at(i).second.valuations == accounts.at(i).second.valuations) << why;
    }
    EXPECT_TRUE(cache.portfolioSeries.valuations == portfolio.valuations) << why;
  };
  EXPECT_EQ(store->count("projection_state_records", "scope LIKE '@series:6:%'"), 2);
  const auto lazy = waitTask(repo->loadOwned());
  ASSERT_NE(lazy, nullptr);
  EXPECT_TRUE(lazy->seriesPending);
  EXPECT_TRUE(lazy->accountSeries.empty());
  EXPECT_TRUE(lazy->statesPending);
  EXPECT_TRUE(lazy->snapshotPayloads.empty());
  waitTask(repo->readDeferred(*lazy));
  EXPECT_FALSE(lazy->seriesPending);
  expectTheRows(*lazy, "stored forms");
  EXPECT_FALSE(lazy->statesPending);
  EXPECT_EQ(lazy->disposals, r->disposals());
  EXPECT_EQ(lazy->accountStates.find("A")->findPosition("X")->lots, r->accountStates().find("A")->findPosition("X")->lots);
  // A hit's result reads them on first use, from this (owner) thread.
  const auto hit = hydrateCacheHit(waitTask(repo->loadOwned()));
  EXPECT_EQ(hit->accountSeries().find("B")->valuations.size(), 5u);
  EXPECT_EQ(hit->portfolioSeries().valuations.size(), 5u);
  EXPECT_EQ(hit->disposals(), r->disposals());
  EXPECT_EQ(hit->accountStates().size(), r->accountStates().size());

  // Forms that are missing, damaged or describe other rows are passed over.
  for (const char* change : {"DELETE FROM projection_state_records WHERE scope LIKE '@series:6:A:%'",
                             "UPDATE projection_state_records SET snapshot_json = x'4353533100' "
                             "WHERE scope LIKE '@series:6:B:%'",
                             "UPDATE projection_state_records SET snapshot_json = 'text' WHERE scope LIKE '@series:6:B:%'",
                             "DELETE FROM daily_account_valuation_records WHERE id = 'B_20240303'",
                             "UPDATE daily_account_valuation_records SET date = date + 1 WHERE id = 'A_20240305'"}) {
    persistFull(r);
    store->exec(change);
    const auto eager = waitTask(repo->load());
    ASSERT_NE(eager, nullptr) << change;
    expectTheRows(*eager, change);
  }

  EXPECT_EQ(waitTask(repo->load())->snapshotPayloads.size(), 2u);
  const auto snapshots = waitTask(repo->loadOwned());
  EXPECT_EQ(snapshots->accountSnapshots().find("B")->size(), 5u);
  EXPECT_EQ(snapshots->snapshotPayloads.size(), 2u);
  // Snapshots and series of a later write are not this cache's.
  const auto replaced = waitTask(repo->loadOwned());
  persistFull(r);
  store->exec("UPDATE projection_state_records SET version = 9 WHERE scope = '@cache'");
  EXPECT_THROW(replaced->accountSnapshots(), std::runtime_error);
  EXPECT_THROW(hydrateCacheHit(replaced)->accountSeries(), std::runtime_error);

  // Without the stored forms, cells that do not read fail the read of the
  // series, as mapped rows do.
  for (const char* bad : {"total_value = 'abc'", "cash_balance = x'31'", "date = 'soon'"}) {
    SCOPED_TRACE(bad);
    persistFull(r);
    store->exec("DELETE FROM projection_state_records WHERE scope LIKE '@series:%'");
    store->exec(std::string("UPDATE daily_account_valuation_records SET ") + bad + " WHERE rowid = 2");
    EXPECT_ANY_THROW(waitTask(repo->load()));
  }
}

// The compact forms follow every kind of write: a dirty write from a day on
// keeps the days before it and rewrites only the years from it; a write of
// a whole account replaces all of its years.
TEST_F(ProjectionStore, StoredSeriesFormsFollowIncrementalWrites) {
  const auto r = twoAccounts();
  persistFull(r);
  auto forms = [&] {
    return store->lines("SELECT scope, version, length(snapshot_json) FROM projection_state_records "
                        "WHERE scope LIKE '@series:%'");
  };
  auto expectRead = [&](const std::string& why) {
    const auto rows = store->run([](DatabaseSession& s) {
      return s.select(db::DailyAccountValuationRecordsTable(), "ORDER BY date ASC, account_id ASC");
    });
    const auto [accounts, portfolio] = buildStoredSeries(rows);
    const auto cache = waitTask(repo->load());
    ASSERT_NE(cache, nullptr) << why;
    ASSERT_EQ(cache->accountSeries.size(), accounts.size()) << why;
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      EXPECT_TRUE(cache->accountSeries.at(i).second.valuations == accounts.at(i).second.valuations) << why;
    }
    EXPECT_TRUE(cache->portfolioSeries.valuations == portfolio.valuations) << why;
  };
  const auto before = forms();
  ASSERT_EQ(before.size(), 2u);
  PersistOptions o;
  o.zoneId = "Europe/Berlin";
  // A result whose A has other figures from the 4th on.
  LedgerBuilder b(day(2024, 3, 5));
  b.account("A");
  b.asset("X");
  b.add("depA", "A", "deposit", day(2024, 3, 3), std::nullopt, {.amount = "1000"});
  b.add("more", "A", "deposit", day(2024, 3, 4), std::nullopt, {.amount = "7.25"});
  for (auto& a : b.in.activities) {
    a.createdAt = KernelTime::localWall(a.activityDate.date(), a.activityDate.microsOfDay());
    a.activityDate = KernelTime::localWall(a.activityDate.date());
    a.timestamp = a.activityDate;
  }
  const auto changed = kernel::PortfolioKernel::compute(b.in, true, {}, {}, {}, {});
  const std::optional<StartDayMap> fromFourth = StartDayMap{{"A", day(2024, 3, 4)}};
  waitTask(repo->persist("2024-03-05", "USD", fromFourth, "sig", 11, changed, o));
  EXPECT_EQ(store->count("daily_account_valuation_records", "account_id = 'A' AND cash_balance = '1007.25'"), 2);
  const auto after = forms();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NE(after[0], before[0]);  // A's 2024, rewritten by generation 11
  EXPECT_NE(after[0].find("| 11 |"), std::string::npos);
  EXPECT_EQ(after[1], before[1]);  // B's untouched
  expectRead("from the 4th");
  // The same with A's form gone: its year is built from the rows before the start.
  store->exec("DELETE FROM projection_state_records WHERE scope LIKE '@series:6:A:%'");
  waitTask(repo->persist("2024-03-05", "USD", fromFourth, "sig", 12, changed, o));
  EXPECT_EQ(forms().size(), 2u);
  expectRead("without the earlier form");
  // A whole account, then a write that leaves no rows for it.
  const std::optional<StartDayMap> whole = StartDayMap{{"A", day(1970, 1, 1)}};
  waitTask(repo->persist("2024-03-05", "USD", whole, "sig", 13, r, o));
  expectRead("whole account");
  EXPECT_EQ(forms()[0].find("| 13 |") != std::string::npos, true);
  // A result without A's series leaves it no rows and no form.
  LedgerBuilder onlyB(day(2024, 3, 5));
  onlyB.account("B");
  const auto withoutA = kernel::PortfolioKernel::compute(onlyB.in, true, {}, {}, {}, {});
  ASSERT_EQ(withoutA->accountSeries().find("A"), nullptr);
  waitTask(repo->persist("2024-03-05", "USD", whole, "sig", 14, withoutA, o));
  EXPECT_EQ(store->count("daily_account_valuation_records", "account_id = 'A'"), 0);
  EXPECT_EQ(store->count("projection_state_records", "scope LIKE '@series:6:A:%'"), 0);
  expectRead("no rows left");
}

// One form per account and year: a write from a day rewrites its year and
// the later ones, and leaves the earlier years as they were.
TEST_F(ProjectionStore, AWriteFromADayRewritesOnlyItsYearAndLaterOnes) {
  store->account("A");
  auto across = [](const char* extra) {
    LedgerBuilder b(day(2024, 1, 3));
    b.account("A");
    b.add("dep", "A", "deposit", day(2022, 12, 30), std::nullopt, {.amount = "100"});
    b.add("late", "A", "deposit", day(2024, 1, 2), std::nullopt, {.amount = extra});
    for (auto& a : b.in.activities) {
      a.createdAt = KernelTime::localWall(a.activityDate.date(), a.activityDate.microsOfDay());
      a.activityDate = KernelTime::localWall(a.activityDate.date());
      a.timestamp = a.activityDate;
    }
    return kernel::PortfolioKernel::compute(b.in, true, {}, {}, {}, {});
  };
  persistFull(across("1"), "2024-01-03");
  auto forms = [&] {
    return store->lines("SELECT scope, version FROM projection_state_records WHERE scope LIKE '@series:%'");
  };
  EXPECT_EQ(forms(), (std::vector<std::string>{"'@series:6:A:2022' | 7", "'@series:6:A:2023' | 7",
                                               "'@series:6:A:2024' | 7"}));
  PersistOptions o;
  o.zoneId = "Europe/Berlin";
  const auto changed = across("2");
  const std::optional<StartDayMap> fromSecond = StartDayMap{{"A", day(2024, 1, 2)}};
  waitTask(repo->persist("2024-01-03", "USD", fromSecond, "sig", 8, changed, o));
  EXPECT_EQ(forms(), (std::vector<std::string>{"'@series:6:A:2022' | 7", "'@series:6:A:2023' | 7",
                                               "'@series:6:A:2024' | 8"}));
  const std::optional<StartDayMap> fromLastYear = StartDayMap{{"A", day(2023, 12, 31)}};
  waitTask(repo->persist("2024-01-03", "USD", fromLastYear, "sig", 9, changed, o));
  EXPECT_EQ(forms(), (std::vector<std::string>{"'@series:6:A:2022' | 7", "'@series:6:A:2023' | 9",
                                               "'@series:6:A:2024' | 9"}));
  const auto rows = store->run([](DatabaseSession& s) {
    return s.select(db::DailyAccountValuationRecordsTable(), "ORDER BY date ASC, account_id ASC");
  });
  const auto [accounts, portfolio] = buildStoredSeries(rows);
  const auto cache = waitTask(repo->load());
  ASSERT_NE(cache, nullptr);
  EXPECT_TRUE(cache->accountSeries.find("A")->valuations == accounts.find("A")->valuations);
  EXPECT_EQ(cache->accountSeries.find("A")->valuations.size(), 370u);
  EXPECT_TRUE(cache->portfolioSeries.valuations == portfolio.valuations);
}

// Rows as read (by date, then account) and rows out of order give each
// account its days in order, accounts in first-seen order, and the
// "@scope" days summed.
TEST(StoredSeries, AccountsInFirstSeenOrderWithTheirDaysSorted) {
  using kernel::testing::D;
  auto row = [](const char* account, UnixTime date, const char* total) {
    db::DailyAccountValuationRecord r;
    r.accountId = account;
    r.date = date;
    r.accountCurrency = "EUR";
    r.baseCurrency = "USD";
    r.totalValueBase = D(total);
    return r;
  };
  const std::vector<std::vector<db::DailyAccountValuationRecord>> inputs = {
      {row("B", at(2024, 3, 1), "1"), row("A", at(2024, 3, 1), "2"), row("A", at(2024, 3, 2), "3"),
       row("B", at(2024, 3, 2), "4")},
      {row("B", at(2024, 3, 2), "4"), row("A", at(2024, 3, 2), "3"), row("A", at(2024, 3, 1), "2"),
       row("B", at(2024, 3, 1), "1")},
  };
  for (const auto& rows : inputs) {
    const auto [accounts, portfolio] = buildStoredSeries(rows);
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts.at(0).first, "B");
    for (const auto& [id, series] : accounts) {
      ASSERT_EQ(series.valuations.size(), 2u);
      EXPECT_EQ(series.valuations[0].date, day(2024, 3, 1)) << id;
      EXPECT_EQ(series.valuations[1].date, day(2024, 3, 2)) << id;
    }
    EXPECT_EQ(accounts.find("A")->valuations[1].totalValueBase, D("3"));
    ASSERT_EQ(portfolio.valuations.size(), 2u);
    EXPECT_EQ(portfolio.valuations[0].totalValueBase, D("3"));
    EXPECT_EQ(portfolio.valuations[1].totalValueBase, D("7"));
    EXPECT_EQ(portfolio.currency, "USD");
  }
}

// The id of a valuation row: the account, "_" and the day as YYYYMMDD, the
// year unpadded outside four digits.
TEST(ValuationRowId, AccountAndDay) {
  using kernel::KernelDate;
  const std::pair<KernelDate, const char*> cases[] = {
      {KernelDate::fromCivil(2024, 12, 31), "A_20241231"}, {KernelDate::fromCivil(1970, 1, 1), "A_19700101"},
      {KernelDate::fromCivil(1000, 2, 9), "A_10000209"},   {KernelDate::fromCivil(9999, 10, 10), "A_99991010"},
      {KernelDate::fromCivil(999, 3, 4), "A_9990304"},     {KernelDate::fromCivil(10000, 1, 1), "A_100000101"},
  };
  for (const auto& [date, id] : cases) EXPECT_EQ(valuationRowId("A", date), id);
}

// A write with start days clears the markers it is given in its own
// transaction, at the version read; a failed write leaves them pending.
TEST_F(ProjectionStore, AWriteWithStartDaysConsumesItsMarkersOnlyWhenItSucceeds) {
  persistFull(twoAccounts());
  store->exec("DELETE FROM projection_state_records WHERE dirty_from IS NOT NULL");
  store->exec("INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) VALUES "
              "('q:X', 100, 3, 0), ('a:Y', 0, 1, 0)");
  store->exec("INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) VALUES ('A', 99, 5, 0) "
              "ON CONFLICT (scope) DO UPDATE SET dirty_from = 99, version = 5");
  const auto read = waitTask(repo->stateRows().pendingMarkers());
  ASSERT_EQ(read.size(), 3u);
  store->exec("UPDATE projection_state_records SET version = 2 WHERE scope = 'a:Y'");  // touched again
  PersistOptions o;
  o.zoneId = "Europe/Berlin";
  o.persistLots = false;
  o.persistSnapshots = false;
  o.consume = read;
  const std::optional<StartDayMap> none = StartDayMap{};
  store->exec("CREATE TRIGGER fail_issues BEFORE UPDATE OF activity_issues ON projection_state_records "
              "BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_ANY_THROW(waitTask(repo->persist("2024-03-05", "USD", none, "sig", 8, twoAccounts(), o)));
  EXPECT_EQ(waitTask(repo->stateRows().pendingMarkers()).size(), 3u);
  store->exec("DROP TRIGGER fail_issues");
  waitTask(repo->persist("2024-03-05", "USD", none, "sig", 8, twoAccounts(), o));
  EXPECT_EQ(store->lines("SELECT scope, version FROM projection_state_records WHERE dirty_from IS NOT NULL"),
            (std::vector<std::string>{"'a:Y' | 2"}));
}

// The markers and the cache in one job: with none pending nothing else
// is read; with some, the cache as loadOwned reads it (none when the store
// holds no usable one).
TEST_F(ProjectionStore, TheCacheIsReadWithTheMarkersOnlyWhenAnyArePending) {
  persistFull(twoAccounts());
  store->exec("DELETE FROM projection_state_records WHERE dirty_from IS NOT NULL");
  const MarkedLoad none = waitTask(repo->loadOwnedWhenMarked({.readAll = true}));
  EXPECT_TRUE(none.markers.empty());
  EXPECT_EQ(none.cache, nullptr);

  store->exec("INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) VALUES ('q:X', 100, 3, 0)");
  const MarkedLoad marked = waitTask(repo->loadOwnedWhenMarked({.readAll = true}));
  ASSERT_EQ(marked.markers.size(), 1u);
  EXPECT_EQ(marked.markers[0].scope, "q:X");
  EXPECT_EQ(marked.markers[0].version, 3);
  ASSERT_NE(marked.cache, nullptr);
  EXPECT_EQ(marked.cache->generation, 7);
  EXPECT_EQ(marked.cache->accountSeries.find("A")->valuations.size(), 3u);
  EXPECT_EQ(marked.cache->facts()->activities, twoAccounts()->facts().activities);

  store->exec("DELETE FROM daily_account_valuation_records");
  const MarkedLoad unusable = waitTask(repo->loadOwnedWhenMarked({.readAll = true}));
  EXPECT_EQ(unusable.markers.size(), 1u);
  EXPECT_EQ(unusable.cache, nullptr);
}

TEST_F(ProjectionStore, RebuildLeavesOneAllMarker) {
  persistFull(twoAccounts());
  waitTask(repo->rebuild());
  EXPECT_EQ(store->lines("SELECT scope, dirty_from, version FROM projection_state_records"),
            (std::vector<std::string>{"'@all' | 0 | 1"}));
  for (const char* t : {"daily_account_valuation_records", "lot_records", "lot_disposal_records",
                        "projection_keyframe_records", "projection_snapshot_records"}) {
    EXPECT_EQ(store->count(t), 0) << t;
  }
  waitTask(repo->stateRows().markDirty(at(2024, 3, 1)));
  EXPECT_EQ(store->lines("SELECT scope, dirty_from, version FROM projection_state_records"),
            (std::vector<std::string>{"'@all' | 0 | 2"}));
}

// The texts made on threads come back in order, no more than the window
// made or waiting at a time, however many processors there are; a failure to make one surfaces at its turn, after the ones before,
// and a failure to take one stops the rest.
TEST(EncodeInOrder, TakesInOrderWithinTheWindowAndStopsAtAFailure) {
  for (const std::size_t estimate : {std::size_t{0}, kThreadedBytes}) {
    std::atomic<int> pending{0};
    int most = 0;
    std::vector<std::size_t> taken;
    encodeInOrder(
        300, estimate, 4,
        [&](std::size_t i) {
          ++pending;
          return std::to_string(i * 7);
        },
        [&](std::size_t i, std::string text) {
          most = std::max(most, pending.load());
          --pending;
          EXPECT_EQ(text, std::to_string(i * 7));
          taken.push_back(i);
        });
    ASSERT_EQ(taken.size(), 300u) << estimate;
    EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end()));
    // (The one being taken, and the next begun as it is.)
    EXPECT_LE(most, 4 + 1);

    taken.clear();
    EXPECT_THROW(encodeInOrder(
                     300, estimate, 4,
                     [&](std::size_t i) {
                       if (i == 57) throw std::runtime_error("no");
                       return i;
                     },
                     [&](std::size_t i, std::size_t) { taken.push_back(i); }),
                 std::runtime_error);
    EXPECT_EQ(taken.size(), 57u);
    std::atomic<int> made{0};
    EXPECT_THROW(encodeInOrder(
                     100000, estimate, 4,
                     [&](std::size_t i) {
                       ++made;
                       return i;
                     },
                     [&](std::size_t i, std::size_t) {
                       if (i == 10) throw std::runtime_error("no");
                     }),
                 std::runtime_error);
    EXPECT_LT(made.load(), 1000);
  }
}

// A cache read without its snapshots says whether the store holds any
// without reading them (the check that a load is a hit asks it).
TEST_F(ProjectionStore, ACacheReadWithoutSnapshotsKnowsWhetherAnyAreHeld) {
  persistFull(twoAccounts());
  const auto held = waitTask(repo->loadOwned());
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->hasAccountSnapshots());
  EXPECT_TRUE(held->snapshotPayloads.empty());
  EXPECT_EQ(held->loadedSnapshotPayload("A"), nullptr);
  store->exec("UPDATE projection_snapshot_records SET payload_json = '[]'");
  const auto none = waitTask(repo->loadOwned());
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->hasAccountSnapshots());
  EXPECT_TRUE(none->snapshotPayloads.empty());
}

TEST_F(ProjectionStore, FullWriteRows) {
  const auto r = twoAccounts();
  persistFull(r);
  EXPECT_EQ(repo->lastWrite()->mode, "full");
  EXPECT_EQ(repo->lastWrite()->accounts, 2);
  EXPECT_EQ(repo->lastWrite()->rows, 8);
  EXPECT_EQ(store->count("daily_account_valuation_records", "id = 'A_20240305'"), 1);
  // Lots: a lot of 10 split 2:1 counts 20 remaining units.
  const auto lots = store->lines("SELECT id, original_quantity, remaining_quantity, split_ratio, acquired_at "
                                 "FROM lot_records WHERE account_id = 'A'");
  // FIFO took 15 of the first lot's 20 split units, the lot restated in
  // them; lots bought on the split day are not split.
  EXPECT_EQ(lots, (std::vector<std::string>{
                      "'A:X:b1:event:0' | '20' | '5' | '1' | " + std::to_string(at(2024, 3, 3).seconds()),
                      "'A:X:b2:event:0' | '10' | '10' | '1' | " + std::to_string(at(2024, 3, 4).seconds()),
                      "'A:X:b3:event:0' | '10' | '10' | '1' | " + std::to_string(at(2024, 3, 4).seconds())}));
  // Realised 123.7037037 - 75 rounded to scale 8; the quantity keeps scale 12.
  const auto disposals = store->lines("SELECT id, lot_id, quantity, realized, method FROM lot_disposal_records");
  ASSERT_EQ(disposals.size(), 1u);
  EXPECT_EQ(disposals[0], "'A:s1:event:disposal' | NULL | '15' | '48.7037037' | 'fifo'");
  // Issues: every account of the facts gets its list.
  const auto issues = store->issues();
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0], "'A' | '[]'");
  EXPECT_NE(issues[1].find("OVERSOLD"), std::string::npos);
  EXPECT_GE(store->count("projection_keyframe_records", "version = " + std::to_string(kBinaryKeyframeVersion)), 2);
  EXPECT_EQ(store->count("projection_keyframe_records", "version <> " + std::to_string(kBinaryKeyframeVersion)), 0);
  EXPECT_EQ(store->count("projection_keyframe_records", "typeof(payload_json) <> 'blob'"), 0);
  EXPECT_EQ(store->count("projection_snapshot_records"), 2);
  // The states index keeps each row's digest of its state, and a load reads it back.
  const auto cache = waitTask(repo->load());
  ASSERT_NE(cache, nullptr);
  ASSERT_TRUE(cache->statesIndex.has_value());
  ASSERT_EQ(cache->statesIndex->size(), 2u);
  for (const StatesIndexEntry& e : *cache->statesIndex) {
    EXPECT_EQ(e.digest, accountStateDigest(*r->accountStates().find(e.accountId))) << e.accountId;
  }
}

// The full write makes each valuation, lot and disposal row cell by cell:
// on an empty table, over rows that differ and over equal ones its rows are
// those valuationRow and the general rounding give, with figures at the
// edges of the integer path (past 64 bits, the most negative coefficient,
// roundings that drop 19 digits and more, dust, halves), a flow without an
// outflow and a lot without an opening activity.
TEST_F(ProjectionStore, FullWriteRowsAreTheRowsOfEachValuationLotAndDisposal) {
  const auto base = twoAccounts();
  kernel::KernelResult::Parts parts;
  parts.sharedFacts = base->sharedFacts();
  parts.accountStates = base->accountStates();
  parts.accountSeries = base->accountSeries();
  kernel::ValuationSeries* a = parts.accountSeries.find("A");
  ASSERT_NE(a, nullptr);
  ASSERT_GE(a->valuations.size(), 3u);
  using kernel::testing::D;
  {
    kernel::DailyValuation& v = a->valuations[0];
    v.fxRateToBase = D("1.0000000000005");
    v.cashBalance = D("123456789012345678901234.123456789");
    v.liabilityBalance = D("-0.000000005");
    v.investmentMarketValue = D("-92233720368.54775808");
    v.totalValue = D("0.000000015");
    v.costBasis = Decimal::fromScaled64(INT64_MAX, 30);
    v.bookBasis = Decimal::fromScaled64(INT64_MIN, 26);
    v.netContribution = D("-0.5");
    v.flow.inflow = D("12.345678905");
    v.flow.outflow.reset();
  }
  {
    kernel::DailyValuation& v = a->valuations[1];
    v.fxRateToBase = D("0.00000000049");
    v.cashBalanceBase = D("-99999999999.999999995");
    v.performanceEligibleValueBase = D("1e-40");
    v.totalValueBase = D("340282366920938463463374607431768211457.5");
  }
  // A lot without an opening activity, figures past 64 bits and past the
  // kernel scale, a split ratio that is not whole; a disposal past 64 bits.
  kernel::AccountState* stateA = parts.accountStates.find("A");
  ASSERT_NE(stateA, nullptr);
  kernel::PositionState* x = stateA->mutablePosition("X");
  ASSERT_NE(x, nullptr);
  ASSERT_GE(x->lots.size(), 2u);
  x->lots[0].openActivityId = kernel::SharedText();
  x->lots[0].bookCostBase = D("123456789012345678901234.5");
  x->lots[0].splitRatio = D("1.5");
  x->lots[1].quantity = D("0.0000000000004");
  x->lots[1].bookCostAccount = D("-7.0000000000005");
  parts.disposals = base->disposals();
  auto edited = std::make_shared<const kernel::KernelResult>(std::move(parts));
  auto expected = [&] {
    std::vector<std::string> lines;
    for (const auto& [id, series] : edited->accountSeries()) {
      for (const kernel::DailyValuation& v : series.valuations) {
        const db::ColumnMap columns = valuationRow(v, edited->facts().policy.baseCurrency, UnixTime(0)).toColumns();
        std::string line;
        for (const db::BoundColumn& c : columns) {
          if (c.column >= 26) continue;  // the stamps
          if (!line.empty()) line += " | ";
          line += db::describeSqlValue(c.value.kind == db::BoundValue::Kind::Integer ? db::SqlValue(c.value.integer)
                                                                                    : db::SqlValue(c.value.text));
        }
        lines.push_back(line);
      }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }();
  auto stored = [&] {
    std::vector<std::string> lines = store->valuations();
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  // Lots and disposals as the general rounding gives their cells.
  std::vector<std::string> lots;
  std::vector<std::string> disposals;
  auto text = [](const std::string& t) { return db::describeSqlValue(db::SqlValue(t)); };
  auto number = [&](const Decimal& d, int scale = kernel::kKernelScale) {
    return text(kernel::normalizeKernelDecimal(d, scale).toString());
  };
  for (const auto& [id, state] : edited->accountStates()) {
    for (std::size_t i = 0; i < state.positionCount(); ++i) {
      const kernel::PositionState& p = state.positionAt(i);
      for (const kernel::Lot& lot : p.lots) {
        lots.push_back(text(id + ":" + p.assetId + ":" + lot.id.str()) + " | " + text(id) + " | " + text(p.assetId) +
                       " | " + (lot.openActivityId ? text(lot.openActivityId.str()) : std::string("NULL")) + " | " +
                       number(lot.originalQuantity) + " | " + number(lot.quantity * lot.splitRatio) + " | " +
                       number(lot.bookCostAccount) + " | " + number(lot.bookCostBase) + " | " + text(lot.currency) +
                       " | " + std::to_string(storedDay(lot.acquiredAt).seconds()) + " | " + number(lot.splitRatio) +
                       " | " + std::to_string(lot.sequence));
      }
    }
    for (const kernel::LotDisposal& d : state.disposals()) {
      disposals.push_back(text(id + ":" + d.id) + " | NULL | " + text(id) + " | " + text(d.assetId) + " | " +
                          text(d.disposalActivityId) + " | " + number(d.quantity) + " | " +
                          number(d.proceeds, kernel::kStoredScale) + " | " + number(d.costBasis, kernel::kStoredScale) +
                          " | " + number(d.realized, kernel::kStoredScale) + " | " +
                          number(d.realizedBase, kernel::kStoredScale) + " | " +
                          std::to_string(storedDay(d.date).seconds()) + " | 'fifo'");
    }
  }
  std::sort(lots.begin(), lots.end());
  std::sort(disposals.begin(), disposals.end());
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  persistFull(edited);
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(sorted(store->lots()), lots);
  EXPECT_EQ(sorted(store->disposals()), disposals);
  store->exec("UPDATE daily_account_valuation_records SET cost_basis = '7', updated_at = 1 WHERE id = 'A_20240303'");
  store->exec("UPDATE lot_records SET cost_basis_base = '7' WHERE rowid = (SELECT min(rowid) FROM lot_records)");
  persistFull(edited);
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(store->count("daily_account_valuation_records", "updated_at = 1"), 0);
  EXPECT_EQ(sorted(store->lots()), lots);
  persistFull(edited);
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(sorted(store->lots()), lots);
  EXPECT_EQ(sorted(store->disposals()), disposals);
  ASSERT_FALSE(disposals.empty());
  EXPECT_NE(lots[0].find("NULL"), std::string::npos);
  // The first row's figures as the general rounding prints them.
  EXPECT_NE(std::find_if(expected.begin(), expected.end(),
                         [](const std::string& l) { return l.find("'123456789012345678901234.12345679'") != l.npos; }),
            expected.end());
}

// A full write over a stored projection writes only the rows that differ
// from the run's: the others keep their stamps (and their pages). Rows
// changed, gone, added or stored under another name end as a write on an
// empty store leaves them.
TEST_F(ProjectionStore, AFullWriteOverAStoredProjectionRewritesOnlyTheRowsThatDiffer) {
  const auto r = twoAccounts();
  persistFull(r);
  const auto valuations = store->valuations();
  const auto lots = store->lots();
  const auto disposals = store->disposals();
  ASSERT_EQ(valuations.size(), 8u);
  ASSERT_EQ(lots.size(), 3u);
  ASSERT_EQ(disposals.size(), 1u);
  const std::string keyframesSql =
      "SELECT account_id, date, hex(payload_json), version FROM projection_keyframe_records";
  const std::string snapshotsSql = "SELECT account_id, payload_json FROM projection_snapshot_records";
  const auto keyframes = store->lines(keyframesSql);
  const auto snapshots = store->lines(snapshotsSql);
  ASSERT_GE(keyframes.size(), 2u);
  ASSERT_EQ(snapshots.size(), 2u);
  store->exec("PRAGMA foreign_keys = OFF");
  store->exec("UPDATE daily_account_valuation_records SET calculated_at = 1, updated_at = 1");
  store->exec("UPDATE lot_records SET created_at = 1, updated_at = 1");
  store->exec("UPDATE lot_disposal_records SET created_at = 1");
  // Valuations: one changed, one gone, one under another name, one the run
  // does not have, and the account written last stored first (its rows now
  // come before the others in the file).
  store->exec("UPDATE daily_account_valuation_records SET cash_balance = '-1' WHERE id = 'A_20240304'");
  store->exec("DELETE FROM daily_account_valuation_records WHERE id = 'B_20240302'");
  store->exec("UPDATE daily_account_valuation_records SET id = 'odd' WHERE id = 'A_20240303'");
  store->exec(
      "INSERT INTO daily_account_valuation_records SELECT 'A_20240310', account_id, date + 5 * 86400, "
      "account_currency, base_currency, fx_rate_to_base, cash_balance, liability_balance, investment_market_value, "
      "total_value, cost_basis, book_basis, net_contribution, cash_balance_base, liability_balance_base, "
      "investment_market_value_base, total_value_base, cost_basis_base, book_basis_base, net_contribution_base, "
      "performance_eligible_value_base, value_status, basis_status, inflow_base, outflow_base, flow_source, 1, 1 "
      "FROM daily_account_valuation_records WHERE id = 'A_20240305'");
  store->exec("CREATE TEMP TABLE b AS SELECT * FROM daily_account_valuation_records WHERE account_id = 'B'");
  store->exec("DELETE FROM daily_account_valuation_records WHERE account_id = 'B'");
  store->exec("INSERT INTO daily_account_valuation_records SELECT * FROM temp.b");
  // Lots: one changed and one the run does not have; the disposal names a lot.
  store->exec("UPDATE lot_records SET remaining_quantity = '0' WHERE id = 'A:X:b2:event:0'");
  store->exec(
      "INSERT INTO lot_records (id, account_id, asset_id, original_quantity, remaining_quantity, "
      "cost_basis_account, cost_basis_base, currency, acquired_at, created_at, updated_at) "
      "VALUES ('A:X:stray', 'A', 'X', '1', '1', '1', '1', 'USD', 0, 1, 1)");
  store->exec("UPDATE lot_disposal_records SET lot_id = 'A:X:b1:event:0'");
  // Keyframes: one with other bytes and one the run does not have; the
  // snapshots of B changed.
  store->exec("UPDATE projection_keyframe_records SET created_at = 1");
  store->exec("UPDATE projection_keyframe_records SET payload_json = x'00' WHERE account_id = 'B'");
  store->exec("INSERT INTO projection_keyframe_records SELECT account_id, 0, payload_json, version, 1 "
              "FROM projection_keyframe_records WHERE account_id = 'A' LIMIT 1");
  store->exec("UPDATE projection_snapshot_records SET updated_at = 1");
  store->exec("UPDATE projection_snapshot_records SET payload_json = '[]' WHERE account_id = 'B'");
  store->exec("PRAGMA foreign_keys = ON");
  const std::int64_t rowidBefore = std::stoll(
      store->lines("SELECT rowid FROM daily_account_valuation_records WHERE id = 'A_20240304'").at(0));

  persistFull(r);
  EXPECT_EQ(store->valuations(), valuations);
  EXPECT_EQ(store->lots(), lots);
  EXPECT_EQ(store->disposals(), disposals);
  // The changed row is written over in place; the ones the run wrote again
  // carry the write's stamps, the rest their own.
  EXPECT_EQ(std::stoll(store->lines("SELECT rowid FROM daily_account_valuation_records WHERE id = 'A_20240304'").at(0)),
            rowidBefore);
  EXPECT_EQ(store->lines("SELECT id FROM daily_account_valuation_records WHERE calculated_at <> 1 OR updated_at <> 1"),
            (std::vector<std::string>{"'A_20240303'", "'A_20240304'", "'B_20240302'"}));
  EXPECT_EQ(store->lines("SELECT id FROM lot_records WHERE created_at <> 1 OR updated_at <> 1"),
            (std::vector<std::string>{"'A:X:b2:event:0'"}));
  EXPECT_EQ(store->count("lot_disposal_records", "created_at = 1"), 0);
  EXPECT_EQ(store->lines(keyframesSql), keyframes);
  EXPECT_EQ(store->count("projection_keyframe_records", "created_at <> 1 AND account_id = 'A'"), 0);
  EXPECT_GE(store->count("projection_keyframe_records", "created_at <> 1 AND account_id = 'B'"), 1);
  EXPECT_EQ(store->lines(snapshotsSql), snapshots);
  EXPECT_EQ(store->lines("SELECT account_id FROM projection_snapshot_records WHERE updated_at <> 1"),
            (std::vector<std::string>{"'B'"}));
  EXPECT_EQ(repo->lastWrite()->rows, 8);
}

// A full write checks its foreign keys once, before its commit: a lot of an
// asset the ledger no longer holds fails the whole write as the enforced
// constraint would, the earlier projection stays and the keys stay enforced.
TEST_F(ProjectionStore, AFullWriteWithADanglingReferenceFailsWhole) {
  const auto r = twoAccounts();
  persistFull(r);
  const std::string head = "SELECT version, fingerprint FROM projection_state_records WHERE scope = '@cache'";
  const auto valuations = store->valuations();
  const auto cacheRow = store->lines(head);
  store->exec("DELETE FROM asset_records WHERE id = 'X'");
  PersistOptions o;
  o.keyframes = std::make_shared<const kernel::OrderedIdMap<kernel::Keyframes>>(r->keyframes());
  o.zoneId = "Europe/Berlin";
  EXPECT_THROW(waitTask(repo->persist("2024-03-05", "USD", std::nullopt, "other", 8, r, o)), db::SqliteError);
  EXPECT_EQ(store->valuations(), valuations);
  EXPECT_EQ(store->lines(head), cacheRow);
  EXPECT_EQ(store->count("lot_records"), 0);
  EXPECT_EQ(store->run([](DatabaseSession& s) { return std::get<std::int64_t>(*s.queryValue("PRAGMA foreign_keys")); }),
            1);
  // With the asset back the same write goes through.
  store->asset("X");
  waitTask(repo->persist("2024-03-05", "USD", std::nullopt, "other", 8, r, o));
  EXPECT_EQ(store->count("lot_records"), 3);
  // Only what the write rewrote is checked: a dangling row it leaves alone
  // (from a file written without the keys) does not fail it.
  store->exec("PRAGMA foreign_keys = OFF");
  store->exec(
      "INSERT INTO lot_records (id, account_id, asset_id, original_quantity, remaining_quantity, "
      "cost_basis_account, cost_basis_base, currency, acquired_at, created_at, updated_at) "
      "VALUES ('stray', 'A', 'gone', '1', '1', '1', '1', 'USD', 0, 0, 0)");
  store->exec("PRAGMA foreign_keys = ON");
  o.persistLots = false;
  waitTask(repo->persist("2024-03-05", "USD", std::nullopt, "other", 9, r, o));
  EXPECT_EQ(store->count("lot_records", "id = 'stray'"), 1);
}

TEST_F(ProjectionStore, IncrementalWritesTouchOnlyTheirAccounts) {
  persistFull(twoAccounts());
  const auto r = twoAccounts();
  // A pending account marker keeps its day through the issue write.
  store->exec("UPDATE projection_state_records SET dirty_from = 99 WHERE scope = 'B'");
  store->exec("UPDATE daily_account_valuation_records SET cash_balance = '-1'");
  PersistOptions o;
  o.zoneId = "Europe/Berlin";
  const std::optional<StartDayMap> fromFifth = StartDayMap{{"A", day(2024, 3, 5)}};
  waitTask(repo->persist("2024-03-05", "USD", fromFifth, "sig", 8, r, o));
  EXPECT_EQ(repo->lastWrite()->mode, "dirty");
  EXPECT_EQ(repo->lastWrite()->rows, 1);
  EXPECT_EQ(store->count("daily_account_valuation_records", "cash_balance = '-1'"), 7);
  EXPECT_EQ(store->count("daily_account_valuation_records", "account_id = 'A' AND cash_balance <> '-1'"), 1);
  EXPECT_EQ(store->count("projection_state_records", "scope = 'B' AND dirty_from = 99"), 1);

  const std::optional<StartDayMap> whole = StartDayMap{{"A", day(1970, 1, 1)}};
  waitTask(repo->persist("2024-03-05", "USD", whole, "sig", 8, r, o));
  EXPECT_EQ(store->count("daily_account_valuation_records", "account_id = 'A' AND cash_balance = '-1'"), 0);

  // A revaluation write keeps lots and snapshots; a facts-only write writes
  // no table rows at all.
  store->exec("UPDATE lot_records SET sequence = 42");
  PersistOptions quick = o;
  quick.persistLots = false;
  quick.persistSnapshots = false;
  waitTask(repo->persist("2024-03-05", "USD", fromFifth, "sig", 9, r, quick));
  EXPECT_EQ(store->count("lot_records", "sequence <> 42"), 0);
  const auto rowsBefore = store->valuations();
  const std::optional<StartDayMap> none = StartDayMap{};
  waitTask(repo->persist("2024-03-05", "USD", none, "sig", 10, r, quick));
  EXPECT_EQ(repo->lastWrite()->mode, "dirty");
  EXPECT_EQ(repo->lastWrite()->accounts, 0);
  EXPECT_EQ(repo->lastWrite()->rows, 0);
  EXPECT_EQ(store->valuations(), rowsBefore);
  EXPECT_EQ(waitTask(repo->stateRows().state())->version, 10);
}

TEST_F(ProjectionStore, IncrementalKeyframeWritesDropKeyframesFromTheStartOn) {
  const auto early = twoAccounts(day(2024, 3, 4));
  persistFull(early, "2024-03-04");
  ASSERT_EQ(store->count("projection_keyframe_records", "account_id = 'A' AND date = " +
                                                              std::to_string(at(2024, 3, 4).seconds())),
            1);
  // A refold of A from 3 March produces keyframes up to the 5th only.
  const auto later = twoAccounts(day(2024, 3, 5));
  kernel::OrderedIdMap<kernel::Keyframes> frames;
  kernel::Keyframes onlyFifth;
  onlyFifth[day(2024, 3, 5).epochDay()] = later->keyframes().find("A")->rbegin()->second;
  frames.put("A", onlyFifth);
  PersistOptions o;
  o.keyframes = std::make_shared<const kernel::OrderedIdMap<kernel::Keyframes>>(frames);
  o.zoneId = "Europe/Berlin";
  const std::optional<StartDayMap> fromThird = StartDayMap{{"A", day(2024, 3, 3)}};
  waitTask(repo->persist("2024-03-05", "USD", fromThird, "sig", 2, later, o));
  EXPECT_EQ(store->lines("SELECT account_id, date FROM projection_keyframe_records WHERE account_id = 'A'"),
            (std::vector<std::string>{"'A' | " + std::to_string(at(2024, 3, 5).seconds())}));
  EXPECT_GT(store->count("projection_keyframe_records", "account_id = 'B'"), 0);
}

TEST_F(ProjectionStore, IncrementalKeyframeWritesKeepMonthStartsAndTheLatestEarlierAsOfKeyframe) {
  const auto r = twoAccounts(day(2024, 3, 5));
  persistFull(r, "2024-03-05");
  store->exec("DELETE FROM projection_keyframe_records WHERE account_id = 'A'");
  // Keyframes of earlier runs: month starts and the as-of days of daily runs.
  for (const UnixTime d : {at(2024, 1, 1), at(2024, 1, 20), at(2024, 2, 1), at(2024, 2, 10), at(2024, 2, 11),
                           at(2024, 2, 12), at(2024, 3, 1), at(2024, 3, 4)}) {
    store->exec("INSERT INTO projection_keyframe_records (account_id, date, payload_json, version, created_at) "
                "SELECT 'A', " + std::to_string(d.seconds()) +
                ", payload_json, 2, 0 FROM projection_keyframe_records WHERE account_id = 'B' LIMIT 1");
  }
  kernel::OrderedIdMap<kernel::Keyframes> frames;
  kernel::Keyframes onlyFifth;
  onlyFifth[day(2024, 3, 5).epochDay()] = r->keyframes().find("A")->rbegin()->second;
  frames.put("A", onlyFifth);
  PersistOptions o;
  o.keyframes = std::make_shared<const kernel::OrderedIdMap<kernel::Keyframes>>(frames);
  o.zoneId = "Europe/Berlin";
  const std::optional<StartDayMap> fromThird = StartDayMap{{"A", day(2024, 3, 3)}};
  waitTask(repo->persist("2024-03-05", "USD", fromThird, "sig", 2, r, o));
  std::vector<std::string> expected;
  for (const UnixTime d : {at(2024, 1, 1), at(2024, 2, 1), at(2024, 2, 12), at(2024, 3, 1), at(2024, 3, 5)}) {
    expected.push_back("'A' | " + std::to_string(d.seconds()));
  }
  EXPECT_EQ(store->lines("SELECT account_id, date FROM projection_keyframe_records WHERE account_id = 'A' ORDER BY date"),
            expected);
}

}  // namespace
}  // namespace cindral::projection
