// The FX service: pairs, rates with minor units, loading from stored FX
// quotes, creating and restoring pair assets, and the providers.

#include <gtest/gtest.h>

#include <QDateTime>

#include <functional>
#include <set>

#include "core/database/daos/asset_dao.h"
#include "core/database/daos/quote_dao.h"
#include "core/database/database_providers.h"
#include "core/database/daos/dao_fixture.h"
#include "core/domain/sync_ids.h"
#include "core/fx/fx_providers.h"
#include "core/fx/fx_service.h"

namespace cindral {
namespace {

using db::testing::DaoTest;
using db::testing::waitTask;
using namespace std::chrono;

constexpr sys_days kDay = 2024y / March / 4;

// Makes an optional rate comparable with a literal and readable in a failure message; a missing
// rate stays empty.
std::optional<std::string> text(const std::optional<Decimal>& d) {
  return d ? std::optional<std::string>(d->toString()) : std::nullopt;
}

// Quotes are stored as seconds since the epoch but rates belong to local days. Building the
// instants from local midnight keeps the expected days right in whatever zone the tests run.
std::int64_t localMidnight(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)).toSecsSinceEpoch(); }

TEST(FxServicePairs, ParsePair) {
  // With a slash the text is split there and each side trimmed; without one it must have exactly
  // six letters, taken three and three, so "usdcny" gives USD and CNY while five or seven letters
  // are refused. Both codes come back in upper case.
  const struct {
    const char* symbol;
    std::optional<CurrencyPair> expected;
  } cases[] = {
      {"USD/CNY", CurrencyPair{"USD", "CNY"}},
      {"  usdcny ", CurrencyPair{"USD", "CNY"}},
      {"gbp/usd", CurrencyPair{"GBP", "USD"}},
      {"USD / CNY", CurrencyPair{"USD", "CNY"}},
      {"USD/CNY/EUR", std::nullopt},
      {"USDCNYX", std::nullopt},
      {"USDCN", std::nullopt},
      {"", std::nullopt},
      // A blank side names no currency.
      {"USD/", std::nullopt},
      {"/CNY", std::nullopt},
      {" / ", std::nullopt},
      {"USD/ ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FxService::parsePair(c.symbol), c.expected) << c.symbol;
}

TEST(FxServiceRates, MinorUnitsAroundOneStoredRate) {
  // The rates are passed in directly and the database is null, as rate() is answered from memory.
  FxService fx(nullptr, {ExchangeRate{"GBP", "USD", Decimal::parse("1.25"), kDay}});
  // One stored rate serves the rest: the inverse is 1 / 1.25 = 0.8, a penny is 1.25 / 100 = 0.0125
  // USD, and a dollar is 0.8 * 100 = 80 pence. GBX and GBp are the same unit. Case matters for
  // GBp, which differs from GBP only in its last letter, while "usd" equals "USD".
  const struct {
    const char* from;
    const char* to;
    std::optional<std::string> expected;
  } cases[] = {
      {"GBP", "USD", "1.25"}, {"USD", "GBP", "0.8"},  {"GBp", "USD", "0.0125"}, {"USD", "GBp", "80"},
      {"GBp", "GBP", "0.01"}, {"GBP", "GBp", "100"},  {"GBX", "GBp", "1"},      {"usd", "USD", "1"},
      {"EUR", "USD", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(fx.rate(c.from, c.to, kDay)), c.expected) << c.from << "->" << c.to;
  }
  FxService empty(nullptr, {});
  // A currency against itself is 1 even with no rates stored.
  EXPECT_EQ(text(empty.rate("CNY", "CNY", kDay)), "1");
  EXPECT_EQ(text(empty.rate("CNY", "USD", QDate(2024, 3, 4))), std::nullopt);
}

class FxServiceTest : public DaoTest {
 protected:
  // Stores an asset of instrument type "fx", which loadRates needs to find the pair.
  void fxAsset(const std::string& id, const std::string& symbol, const std::string& quoteCurrency = "CNY") {
    auto a = asset(id, symbol, quoteCurrency);
    a.instrumentType = "fx";
    waitTask(db::assetDao(db).upsert(a));
  }
  // Builds the id that ensurePair gives a new pair, from the quote currency and the symbol, so
  // tests can find or plant that row.
  std::string pairId(const std::string& symbol, const std::string& quote) {
    return SyncIds::asset(QString::fromStdString(quote), QString::fromStdString(symbol)).toStdString();
  }
};

TEST_F(FxServiceTest, LoadsRatesFromTheQuotesOfFxAssetsWhoseSymbolsParse) {
  fxAsset("usdcny", "USD/CNY");
  fxAsset("eurusd", "eurusd", "USD");
  fxAsset("broken", "USD/", "USD");
  waitTask(db::assetDao(db).upsert(asset("spy", "SPY")));
  auto deletedFx = asset("old", "JPY/CNY", "CNY");
  deletedFx.instrumentType = "fx";
  // A deleted asset's quotes must not be loaded, although its symbol parses.
  deletedFx.deletedAt = db::UnixTime(1);
  waitTask(db::assetDao(db).upsert(deletedFx));
  const auto d1 = localMidnight(2024, 3, 1);
  const auto d2 = localMidnight(2024, 3, 2);
  // The later day is listed first, so the order checked below must come from loadRates.
  waitTask(db::quoteDao(db).upsertAll({quote("a", "usdcny", d2, "7.2"), quote("b", "usdcny", d1, "7.1"),
                                       quote("c", "eurusd", d1, "1.1"), quote("d", "broken", d1, "9"),
                                       quote("e", "spy", d1, "500"), quote("f", "old", d1, "0.05")}));

  const auto rates = waitTask(FxService::loadRates(db));
  // Three of the six quotes remain: the symbol "USD/", the share and the deleted pair contribute
  // nothing.
  ASSERT_EQ(rates.size(), 3u);
  EXPECT_EQ(rates[0].base, "EUR");  // eurusd < usdcny by asset id
  EXPECT_EQ(rates[1].base + rates[1].quote + rates[1].rate.toString(), "USDCNY7.1");
  EXPECT_EQ(rates[1].date, sys_days(2024y / March / 1));  // the local day of the stored instant
  EXPECT_EQ(rates[2].date, sys_days(2024y / March / 2));

  auto fx = waitTask(FxService::load(db));
  EXPECT_EQ(text(fx->rate("USD", "CNY", sys_days(2024y / March / 2))), "7.2");
  // 1.1 * 7.1 = 7.81, using the rates of the day asked for and not the newer 7.2.
  EXPECT_EQ(text(fx->rate("EUR", "CNY", sys_days(2024y / March / 1))), "7.81");  // through USD
  EXPECT_EQ(text(fx->rate("JPY", "CNY", sys_days(2024y / March / 1))), std::nullopt);
}

// The day of each stored instant is the one QDateTime reads back in the
// local zone, also where the local day differs from the UTC one, around a
// change to summer time and before 1970.
TEST_F(FxServiceTest, RatesTakeTheLocalDayOfTheirInstantInAZoneWithSummerTime) {
  // Both values are needed to restore the variable: an unset one and an empty one each read as an
  // empty text here.
  const QByteArray zoneBefore = qgetenv("TZ");
  const bool hadZone = qEnvironmentVariableIsSet("TZ");
  qputenv("TZ", "America/New_York");
  // Makes the C library read the changed variable; setting it alone may leave the old zone in use.
  tzset();
  fxAsset("usdcny", "USD/CNY");
  // The offsets are elapsed seconds, not clock times. On 10 March three hours after midnight is
  // 04:00, since an hour is skipped. On 3 November 23 hours after midnight is 22:00, since an hour
  // repeats, and it is already 4 November in UTC.
  const std::int64_t instants[] = {
      localMidnight(2024, 3, 1),                    // local midnight: the UTC day is the same
      localMidnight(2024, 3, 2) + 23 * 3600 + 3599,  // late evening: UTC is the next day
      localMidnight(2024, 3, 10) + 3 * 3600,         // just after the change to summer time
      localMidnight(2024, 11, 3) + 23 * 3600,        // the evening of the change back
      localMidnight(1969, 7, 20) + 22 * 3600,        // before 1970
  };
  std::vector<decltype(quote("", "", 0, "0"))> rows;
  int n = 0;
  for (const std::int64_t at : instants) rows.push_back(quote("q" + std::to_string(n++), "usdcny", at, "7"));
  waitTask(db::quoteDao(db).upsertAll(rows));

  const auto rates = waitTask(FxService::loadRates(db));
  std::set<sys_days> days;
  for (const auto& r : rates) days.insert(r.date);
  std::set<sys_days> expected;
  // Must run before the zone is restored, because QDateTime reads the day in the current local
  // zone.
  for (const std::int64_t at : instants) {
    const QDate d = QDateTime::fromSecsSinceEpoch(at).date();
    expected.insert(sys_days(year(d.year()) / month(static_cast<unsigned>(d.month())) / day(static_cast<unsigned>(d.day()))));
  }
  // The zone belongs to the whole process, so it is put back before the results are checked.
  if (hadZone) {
    qputenv("TZ", zoneBefore);
  } else {
    qunsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(days, expected);
  // The sets would hide instants that fell on the same day, so the count makes sure there are five
  // different ones.
  EXPECT_EQ(expected.size(), 5u);
  // Two days written out by hand tie the result to the calendar and not just to Qt's own
  // conversion.
  EXPECT_TRUE(expected.contains(sys_days(2024y / March / 1)));
  EXPECT_TRUE(expected.contains(sys_days(1969y / July / 20)));
}

TEST_F(FxServiceTest, EnsurePairCreatesTheMarketPricedAssetOnce) {
  auto fx = waitTask(FxService::load(db));
  // " cny" is trimmed and upper-cased before the comparison, so both sides are the same currency
  // and no pair is needed.
  EXPECT_EQ(waitTask(fx->ensurePair("CNY", " cny")), std::nullopt);

  clearLog();
  const auto created = waitTask(fx->ensurePair("usd", "cny"));
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->id, pairId("USD/CNY", "CNY"));
  EXPECT_EQ(created->symbol, "USD/CNY");
  EXPECT_EQ(created->name, "USD/CNY");
  EXPECT_EQ(created->kind, "fx");
  EXPECT_EQ(created->instrumentType, "fx");
  EXPECT_EQ(created->quoteCurrency, "CNY");
  EXPECT_EQ(created->quoteMode, "market");
  EXPECT_EQ(created->preferredProvider, "SINA");
  EXPECT_TRUE(created->isActive);
  EXPECT_EQ(created->deletedAt, std::nullopt);
  EXPECT_EQ(created->createdAt, created->updatedAt);
  EXPECT_EQ(log(), QStringList{"INFO 保存资产 | id=" + QString::fromStdString(created->id)});

  clearStatements();
  // The service remembers pairs it has handled. An empty result therefore means there is nothing
  // more to do, not that the pair is missing.
  EXPECT_EQ(waitTask(fx->ensurePair("USD", "CNY")), std::nullopt);
  EXPECT_TRUE(statements().empty());  // answered from memory

  // Minor units name their major pair.
  const auto pence = waitTask(fx->ensurePair("GBp", "USD"));
  ASSERT_TRUE(pence.has_value());
  EXPECT_EQ(pence->symbol, "GBP/USD");

  // A new service (after a quote change) finds the stored row again.
  auto next = waitTask(FxService::load(db));
  // The new service has no memory of the pair, so it looks it up and returns the stored row
  // instead of an empty result.
  EXPECT_EQ(waitTask(next->ensurePair("USD", "CNY"))->id, created->id);
  // USD/CNY and GBP/USD; the repeated calls added no row.
  EXPECT_EQ(count("asset_records"), 2);
}

TEST_F(FxServiceTest, EnsurePairOfABlankCodeCreatesNothing) {
  // "/USD" or "USD/" would be a pair asset that never parses, so never priced.
  auto fx = waitTask(FxService::load(db));
  EXPECT_EQ(waitTask(fx->ensurePair("", "USD")), std::nullopt);
  EXPECT_EQ(waitTask(fx->ensurePair("USD", "  ")), std::nullopt);
  EXPECT_EQ(count("asset_records"), 0);
}

TEST_F(FxServiceTest, EnsurePairRestoresDeletedAndSwitchesManualPairs) {
  // Planted under the id that ensurePair works out, so creating the pair afresh would meet this
  // row.
  auto deleted = asset(pairId("USD/CNY", "CNY"), "USD/CNY", "CNY");
  deleted.instrumentType = "fx";
  deleted.isActive = false;
  deleted.deletedAt = db::UnixTime(5);
  deleted.quoteMode = "market";
  waitTask(db::assetDao(db).upsert(deleted));
  // Stored under another id, found by symbol and currency.
  fxAsset("legacy-eur", "EUR/CNY");

  auto fx = waitTask(FxService::load(db));
  // The row is reused: it becomes active and loses its deletion time, and its price mode was
  // already "market".
  const auto restored = waitTask(fx->ensurePair("USD", "CNY"));
  ASSERT_TRUE(restored.has_value());
  EXPECT_TRUE(restored->isActive);
  EXPECT_EQ(restored->deletedAt, std::nullopt);
  EXPECT_EQ(restored->quoteMode, "market");

  // No row has the derived id, so the pair is found by symbol and currency and keeps its old id
  // instead of getting a second row.
  const auto switched = waitTask(fx->ensurePair("EUR", "CNY"));
  ASSERT_TRUE(switched.has_value());
  EXPECT_EQ(switched->id, "legacy-eur");
  EXPECT_EQ(switched->quoteMode, "market");
  EXPECT_EQ(switched->preferredProvider, std::nullopt);  // only the mode changes
}

TEST_F(FxServiceTest, EnsurePairsWritesEveryMissingPairInOneTransaction) {
  // Stored and live: nothing to write. Deleted: restored.
  fxAsset(pairId("EUR/CNY", "CNY"), "EUR/CNY");
  auto deleted = asset(pairId("JPY/CNY", "CNY"), "JPY/CNY", "CNY");
  deleted.instrumentType = "fx";
  deleted.quoteMode = "market";
  deleted.deletedAt = db::UnixTime(5);
  waitTask(db::assetDao(db).upsert(deleted));
  auto fx = waitTask(FxService::load(db));
  std::vector<std::set<std::string>> commits;
  // Subscribed after the setup writes, so that the list holds the table changes of ensurePairs.
  auto updates = db->tableUpdates().listen([&](const std::set<std::string>& t) { commits.push_back(t); });

  // Blank, equal and repeated codes name nothing more; minor units their major pair.
  EXPECT_TRUE(waitTask(fx->ensurePairs({"usd", "USD", "", "cny", "GBp", "EUR", "JPY"}, "CNY")));
  db::testing::pumpUntil([&] { return !commits.empty(); }, 2000);
  // The condition never holds, so this pumps for the full 200 and gives a second commit time to
  // show up; otherwise a count of one would prove little.
  db::testing::pumpUntil([] { return false; }, 200);
  EXPECT_EQ(commits.size(), 1u);
  for (const char* symbol : {"USD/CNY", "GBP/CNY", "EUR/CNY", "JPY/CNY"}) {
    const auto stored = waitTask(db::assetDao(db).getById(pairId(symbol, "CNY")));
    ASSERT_TRUE(stored.has_value()) << symbol;
    EXPECT_TRUE(stored->isActive) << symbol;
    EXPECT_EQ(stored->deletedAt, std::nullopt) << symbol;
    EXPECT_EQ(stored->quoteMode, "market") << symbol;
  }
  // EUR/CNY and JPY/CNY reuse their rows, and USD/CNY and GBP/CNY are added.
  EXPECT_EQ(count("asset_records"), 4);

  // Handled pairs are answered from memory; a new service finds them live.
  clearStatements();
  EXPECT_FALSE(waitTask(fx->ensurePairs({"USD", "EUR"}, "CNY")));
  EXPECT_TRUE(statements().empty());
  auto next = waitTask(FxService::load(db));
  // False means that nothing was written: the new service finds the four pairs live in the table.
  EXPECT_FALSE(waitTask(next->ensurePairs({"USD", "GBP", "EUR", "JPY"}, "CNY")));
}

// The check a caller makes from the rows it holds must never skip a pair
// that ensurePairs would write: each row state, then ensurePairs on it.
TEST_F(FxServiceTest, PairsFoundAmongTheLiveRowsAreThoseEnsurePairsLeavesAlone) {
  const std::string id = pairId("USD/CNY", "CNY");
  const struct {
    const char* name;
    // Changes one property of a row that is otherwise live and market priced, so each case fails
    // the check for a single reason. A null function tests as false below and leaves the table
    // empty.
    std::function<void(db::AssetRecordsCompanion&)> row;  // none: no row
    bool stored;
  } cases[] = {
      {"live and market priced", [](db::AssetRecordsCompanion&) {}, true},
      {"inactive", [](db::AssetRecordsCompanion& a) { a.isActive = false; }, false},
      {"deleted", [](db::AssetRecordsCompanion& a) { a.deletedAt = db::UnixTime(5); }, false},
      {"priced by hand", [](db::AssetRecordsCompanion& a) { a.quoteMode = "manual"; }, false},
      // (Found by its symbol, ensurePairs writes nothing; the check asks it all the same.)
      {"under another id", [](db::AssetRecordsCompanion& a) { a.id = "usdcny"; }, false},
      {"missing", nullptr, false},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty table, so a row of the case before can't answer for the pair.
    waitTask(db->run([](db::DatabaseSession& s) { s.connection().exec("DELETE FROM asset_records"); }));
    if (c.row) {
      auto a = asset(id, "USD/CNY", "CNY");
      a.instrumentType = "fx";
      a.quoteMode = "market";
      a.isActive = true;
      c.row(a);
      waitTask(db::assetDao(db).upsert(a));
    }
    const std::vector<db::AssetRecord> live =
        waitTask(db->run([dao = db::assetDao(db)](db::DatabaseSession& s) { return dao.getAll(s); }));
    // "usd" repeats USD, and the blank and CNY name no pair, so the answer depends on USD/CNY
    // alone.
    EXPECT_EQ(FxService::pairsStoredAmong({"USD", "usd", "", "CNY"}, "CNY", live), c.stored) << c.name;
    // A fresh service remembers no pair, so ensurePairs has to look at the table.
    auto fx = std::make_shared<FxService>(db, std::vector<ExchangeRate>{});
    const bool written = waitTask(fx->ensurePairs({"USD"}, "CNY"));
    // Checked in one direction only: a pair reported as stored must need no write. The reverse
    // doesn't hold, as the row under another id shows.
    if (c.stored) EXPECT_FALSE(written) << c.name;
  }
  // Blank and equal codes name no pair.
  EXPECT_TRUE(FxService::pairsStoredAmong({"", "CNY", "cny"}, "CNY", {}));
}

TEST_F(FxServiceTest, TheServiceIsRebuiltOnAnyQuoteChange) {
  fxAsset("usdcny", "USD/CNY");
  ProviderContainer scope{{db::databaseStateProvider.overrideWith(
      [database = db] { return std::make_shared<db::DatabaseState>(database); })}};
  // Holding on to the old services also keeps their addresses in use, so the pointer comparison
  // below can't mistake a new service for an old one.
  std::vector<std::shared_ptr<FxService>> services;
  auto sub = scope.listen(
      fxServiceProvider,
      [&](const AsyncValue<std::shared_ptr<FxService>>& v) {
        // Loading states and repeats of the same service are skipped, so the size of the list
        // counts the services built.
        if (!v.isLoading() && v.hasValue() && (services.empty() || services.back() != v.value())) {
          services.push_back(v.value());
        }
      },
      ListenOptions{true});
  ASSERT_TRUE(db::testing::pumpUntil([&] { return services.size() == 1; }));
  // The pair asset exists but has no quote yet, so there is no rate.
  EXPECT_EQ(services[0]->rate("USD", "CNY", sys_days(2024y / March / 1)), std::nullopt);

  waitTask(db::quoteDao(db).upsert(quote("q", "usdcny", localMidnight(2024, 3, 1), "7.25")));
  ASSERT_TRUE(db::testing::pumpUntil([&] { return services.size() == 2; }));
  // The first service keeps the rates it was built with; the new quote is found in the one built
  // after the write.
  EXPECT_EQ(text(services[1]->rate("USD", "CNY", sys_days(2024y / March / 1))), "7.25");
}

}  // namespace
}  // namespace cindral
