/*
 * Checks that quote records collapse into one price point per day, and that the asset detail
 * providers read the database once and hold the result until invalidated. The series tests build
 * records in memory and need no database. The provider test fills the fixture's database, reads it
 * through a ProviderContainer bound to that database, and pumps the event loop until each load has
 * finished.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "features/assets/asset_fixture.h"
#include "features/assets/data/asset_detail_providers.h"
#include "features/assets/domain/asset_quote_series.h"

namespace cindral::assets::testing {
namespace {

Decimal d(const char* t) { return Decimal::parse(t); }

// Builds a record at the given local hour of a March 2024 day. The id joins source and day, so
// "manual" on day 1 gives "manual1" and two sources on one day stay distinct.
db::QuoteRecord quote(int dayOfMonth, int hour, const char* close, std::string source, std::int64_t created,
                      std::optional<std::int64_t> updated = std::nullopt) {
  db::QuoteRecord q;
  // Has to come before source is moved from below.
  q.id = source + std::to_string(dayOfMonth);
  q.day = UnixTime::fromSeconds(QDateTime(QDate(2024, 3, dayOfMonth), QTime(hour, 0), Qt::LocalTime).toSecsSinceEpoch());
  q.close = d(close);
  q.source = std::move(source);
  q.createdAt = UnixTime::fromSeconds(created);
  if (updated) q.updatedAt = UnixTime::fromSeconds(*updated);
  return q;
}

// Compares closes as text, in which trailing zeros are gone: "12.00" comes out as "12".
std::vector<std::string> closes(const AssetQuoteSeries& s) {
  std::vector<std::string> out;
  for (const auto& p : s.points()) out.push_back(p.close.toString());
  return out;
}

TEST(AssetQuoteSeries, MergesOneRowPerDayByPreference) {
  // Day 1: the manual row wins although the YAHOO row was updated later, 200 against 100.
  auto manual = quote(1, 0, "12.00", "manual", 100, 100);
  auto market = quote(1, 0, "12.50", "YAHOO", 100, 200);
  market.open = d("11");
  market.high = d("13");
  market.low = d("10");
  // Day 2: both rows count as of 300, SINA by its update and YAHOO by its creation, and the tie
  // goes to YAHOO.
  auto sina = quote(2, 0, "20", "SINA", 100, 300);
  auto yahoo = quote(2, 0, "21", "YAHOO", 300);  // never updated: its creation time counts
  auto late = quote(3, 0, "30", "SINA", 100);
  auto lateYahoo = quote(3, 0, "31", "YAHOO", 100);
  // The input is shuffled on purpose. Points must come out in day order, and YAHOO must win its
  // ties both when it precedes SINA (day 2) and when it follows (day 3).
  const auto series = AssetQuoteSeries::fromRecords({late, market, yahoo, manual, sina, lateYahoo});
  EXPECT_EQ(closes(series), (std::vector<std::string>{"12", "21", "31"}));
  const auto& first = series.points().front();
  // The winning row is taken whole: the 11, 13 and 10 of the losing market row must not fill the
  // gaps of the manual one.
  EXPECT_EQ(first.open, std::nullopt);
  EXPECT_EQ(first.high, std::nullopt);
  EXPECT_EQ(first.low, std::nullopt);
  // A point's day is UTC midnight of the local calendar date, not the local instant held in the
  // record.
  EXPECT_EQ(first.day.seconds(), QDateTime(QDate(2024, 3, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
}

// The percentage is a fraction of the earlier close, not multiplied by 100: from 3 to 4 the change
// is 1 and the percentage 1/3, kept to eight decimals. An earlier close of 0 still gives a change
// but no percentage, and fewer than two points give neither.
TEST(AssetQuoteSeries, ChangeAndPercent) {
  struct Case {
    std::vector<const char*> closes;
    std::optional<const char*> change, percent;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt, std::nullopt},
      {{"5"}, std::nullopt, std::nullopt},
      {{"3", "4"}, "1", "0.33333333"},
      {{"4", "5"}, "1", "0.25"},
      {{"0", "5"}, "5", std::nullopt},
      {{"4", "3"}, "-1", "-0.25"},
  };
  for (const auto& c : cases) {
    std::vector<db::QuoteRecord> rows;
    // Row i lands on March i + 1, so no two closes of a case share a day and get merged.
    for (std::size_t i = 0; i < c.closes.size(); ++i) rows.push_back(quote(static_cast<int>(i) + 1, 12, c.closes[i], "manual", 1));
    const auto s = AssetQuoteSeries::fromRecords(rows);
    EXPECT_EQ(s.isEmpty(), c.closes.empty());
    EXPECT_EQ(s.change().has_value(), c.change.has_value());
    if (c.change) EXPECT_EQ(s.change()->toString(), *c.change);
    EXPECT_EQ(s.changePercent().has_value(), c.percent.has_value());
    if (c.percent) EXPECT_EQ(s.changePercent()->toString(), *c.percent);
    if (!c.closes.empty()) EXPECT_EQ(s.latest()->close.toString(), c.closes.back());
  }
}

using AssetDetailTest = AssetDataTest;

// The value of a one-shot provider once it has loaded.
template <class P>
auto loaded(ProviderContainer& scope, const P& provider) {
  // EXPECT rather than ASSERT, because ASSERT macros work only in functions returning void.
  EXPECT_TRUE(db::testing::pumpUntil([&] { return !scope.read(provider).isLoading(); }));
  return scope.read(provider).value();
}

TEST_F(AssetDetailTest, OneShotReadsStayUntilInvalidated) {
  ProviderContainer scope{{db::appDatabaseProvider.overrideWithValue(db)}};
  const auto asset = create(request("AAPL", "USD"));
  exec("INSERT INTO account_records (id, name, type, currency, created_at, updated_at) VALUES ('acc', 'A', "
       "'securities', 'USD', 1, 1)");
  // The index sets both the id and the time (1000 + i), so a higher number means a newer activity.
  auto insertActivity = [&](int i, const char* type, const char* status, bool deleted) {
    auto a = db::ActivityRecordsCompanion::insert("act" + std::to_string(i), "acc", type, UnixTime::fromSeconds(1000 + i),
                                                  "USD", UnixTime(1), UnixTime(1));
    a.assetId = asset.id;
    a.status = std::string(status);
    if (deleted) a.deletedAt = UnixTime(5);
    run([a](db::DatabaseSession& s) { s.insert(db::ActivityRecordsTable(), a); });
  };
  // Gives 35 buys (odd) and 35 dividends (even), act0 to act69.
  for (int i = 0; i < 70; ++i) insertActivity(i, i % 2 ? "buy" : "dividend", "posted", false);
  insertActivity(100, "sell", "pending", false);
  insertActivity(101, "sell", "posted", true);
  waitTask(repo->saveManualQuote(asset.id, d("10"), std::nullopt, "USD", UnixTime(1709280000), std::nullopt, "manual"));

  auto activities = loaded(scope, assetActivitiesProvider(asset.id));
  // 71 activities are not deleted, and the list stops at 50, newest first. The pending act100
  // leads it, while the newer act101 is left out as deleted.
  ASSERT_EQ(activities.size(), 50u);
  EXPECT_EQ(activities.front().id, "act100");
  auto trades = loaded(scope, assetTradeActivitiesProvider(asset.id));
  // Trades are the 35 posted buys, oldest first: no dividends, nothing pending, nothing deleted.
  ASSERT_EQ(trades.size(), 35u);
  EXPECT_EQ(trades.front().id, "act1");
  EXPECT_EQ(loaded(scope, assetDetailProvider(asset.id))->id, asset.id);
  // An unknown id loads as an empty value, not as an error.
  EXPECT_EQ(loaded(scope, assetDetailProvider(std::string("missing"))), std::nullopt);
  EXPECT_TRUE(loaded(scope, assetLotsProvider(asset.id)).empty());
  EXPECT_TRUE(loaded(scope, assetDisposalsProvider(asset.id)).empty());

  EXPECT_EQ(loaded(scope, assetQuotesProvider(asset.id)).size(), 1u);
  waitTask(repo->saveManualQuote(asset.id, d("11"), std::nullopt, "USD", UnixTime(1709280000 + 86400), std::nullopt,
                                 "manual"));
  // The second quote is already stored, but the provider still answers with what it loaded before.
  // Only the invalidation below makes it read again.
  EXPECT_EQ(loaded(scope, assetQuotesProvider(asset.id)).size(), 1u);
  scope.invalidate(assetQuotesProvider(asset.id));
  EXPECT_EQ(loaded(scope, assetQuotesProvider(asset.id)).size(), 2u);
}

}  // namespace
}  // namespace cindral::assets::testing
