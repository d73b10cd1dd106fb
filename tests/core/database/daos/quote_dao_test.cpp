// Quotes: reads by asset and day (the inclusive "on or before"), pages of
// 100, bounds, batches, soft deletes and keeping one source per day.

#include <gtest/gtest.h>

#include "core/database/daos/asset_dao.h"
#include "core/database/daos/quote_dao.h"
#include "core/database/sqlite_connection.h"
#include "dao_fixture.h"

namespace cindral::db {
namespace {

using testing::DaoTest;
using testing::idsOf;
using testing::Recorder;
using testing::waitTask;

// Seconds in one day. The tests write days as multiples of it, so 10 * kDay is 864'000, midnight
// UTC ten days after the epoch.
constexpr std::int64_t kDay = 86'400;

class QuoteDaoTest : public DaoTest {
 protected:
  // Quotes point to asset_records through a foreign key, so both assets must exist before a test
  // adds a quote. The log is cleared last so that tests can compare the whole log without the
  // lines of this setup.
  void SetUp() override {
    DaoTest::SetUp();
    waitTask(assetDao(db).upsert(asset("spy", "SPY")));
    waitTask(assetDao(db).upsert(asset("bnd", "BND")));
    clearLog();
  }
  // Waits for the write to end, so the row is there when the next statement runs. A failed write
  // throws here.
  void add(QuoteRecordsCompanion q) { waitTask(quoteDao(db).upsert(std::move(q))); }
};

TEST_F(QuoteDaoTest, LatestOnOrBeforeADayIsInclusiveAndSkipsDeletedQuotes) {
  add(quote("q1", "spy", 10 * kDay, "100"));
  add(quote("q2", "spy", 12 * kDay, "102"));
  // The deleted quote is newer than q2 on purpose: a query that forgot to skip it would answer q3
  // for days 13 and 20.
  auto deleted = quote("q3", "spy", 13 * kDay, "103");
  deleted.deletedAt = UnixTime(1);
  add(deleted);
  // Lies between the two spy quotes, so a query that ignored the asset would return it for day 11.
  add(quote("other", "bnd", 11 * kDay, "50"));
  auto dao = quoteDao(db);

  // Day 11 has no spy quote and falls back to q1, while day 9 lies before the first one and finds
  // nothing. The last case is one second before q2's day, 1'036'799 against 1'036'800, and must
  // still give q1: the bound is compared to the second, not rounded to a day.
  const struct {
    std::int64_t day;
    std::optional<std::string> expected;
  } cases[] = {
      {9 * kDay, std::nullopt},    {10 * kDay, "q1"}, {11 * kDay, "q1"},
      {12 * kDay, "q2"},           {13 * kDay, "q2"}, {20 * kDay, "q2"},
      {12 * kDay - 1, "q1"},
  };
  for (const auto& c : cases) {
    const auto found = waitTask(dao.latestForAssetBefore("spy", UnixTime(c.day)));
    // Turns the record into an optional id, so that "no quote" can be compared with nullopt
    // without dereferencing an empty result.
    EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.expected) << c.day;
  }
}

TEST_F(QuoteDaoTest, FindByAssetDaySourceSeesDeletedRowsOnlyWhenAsked) {
  auto q = quote("q", "spy", kDay, "1", "YAHOO");
  q.deletedAt = UnixTime(2);
  add(q);
  auto dao = quoteDao(db);
  // Without the last argument the deleted row is hidden. With true it is found, but the source
  // must still match, so SINA finds nothing in either state.
  EXPECT_FALSE(waitTask(dao.findByAssetDaySource("spy", UnixTime(kDay), "YAHOO")).has_value());
  EXPECT_EQ(waitTask(dao.findByAssetDaySource("spy", UnixTime(kDay), "YAHOO", true))->id, "q");
  EXPECT_FALSE(waitTask(dao.findByAssetDaySource("spy", UnixTime(kDay), "SINA", true)).has_value());
}

TEST_F(QuoteDaoTest, KeepingOneSourceRemovesTheOthersPhysically) {
  add(quote("keep", "spy", kDay, "1", "YAHOO"));
  add(quote("drop", "spy", kDay, "2", "SINA"));
  auto deleted = quote("drop-deleted", "spy", kDay, "3", "manual");
  deleted.deletedAt = UnixTime(2);
  add(deleted);
  add(quote("next-day", "spy", 2 * kDay, "4", "SINA"));
  add(quote("other-asset", "bnd", kDay, "5", "SINA"));
  auto dao = quoteDao(db);
  clearLog();
  // The 2 counts "drop" and the already soft-deleted "drop-deleted". The second call finds only
  // the kept source on that day and returns 0, so repeating it does no harm.
  EXPECT_EQ(waitTask(dao.deleteForAssetDayExceptSource("spy", UnixTime(kDay), "YAHOO")), 2);
  EXPECT_EQ(waitTask(dao.deleteForAssetDayExceptSource("spy", UnixTime(kDay), "YAHOO")), 0);
  EXPECT_EQ(count("quote_records"), 3);
  // Three rows in total and three with these names: the survivors are exactly the kept source, the
  // same asset's next day and the other asset's quote.
  EXPECT_EQ(count("quote_records", "id IN ('keep', 'next-day', 'other-asset')"), 3);
  EXPECT_TRUE(log().isEmpty());
}

TEST_F(QuoteDaoTest, PagesOfAHundredNewestFirst) {
  std::vector<QuoteRecordsCompanion> quotes;
  // The number in the id is also the day, so q249 is the newest quote and q0 the oldest.
  for (int i = 0; i < 250; ++i) quotes.push_back(quote("q" + std::to_string(i), "spy", i * kDay, "1"));
  waitTask(quoteDao(db).upsertAll(quotes));
  auto dao = quoteDao(db);
  const auto first = waitTask(dao.getPage(0));
  // The argument is a row offset, not a page number. Newest first, offset 0 covers q249 to q150,
  // and offset 200 starts at q49 and leaves 50 rows.
  const auto third = waitTask(dao.getPage(200));
  ASSERT_EQ(first.size(), 100u);
  EXPECT_EQ(first.front().id, "q249");
  EXPECT_EQ(first.back().id, "q150");
  ASSERT_EQ(third.size(), 50u);
  EXPECT_EQ(third.back().id, "q0");
  // An offset equal to the row count gives an empty page, not an error.
  EXPECT_TRUE(waitTask(dao.getPage(250)).empty());
  EXPECT_EQ(waitTask(dao.getAll()).size(), 250u);
}

TEST_F(QuoteDaoTest, ForAssetsOrdersByAssetThenDayEachQuoteOnce) {
  add(quote("s2", "spy", 2 * kDay, "1"));
  add(quote("s1", "spy", 1 * kDay, "1"));
  add(quote("b3", "bnd", 3 * kDay, "1"));
  auto dao = quoteDao(db);
  // The repeated "spy" must not repeat its quotes. Order follows the asset id and not the argument
  // list or the day alone, so b3 comes first although it is the latest quote.
  EXPECT_EQ(idsOf(waitTask(dao.getForAssets({"spy", "bnd", "spy"}))), (std::vector<std::string>{"b3", "s1", "s2"}));
  EXPECT_EQ(idsOf(waitTask(dao.getForAsset("spy"))), (std::vector<std::string>{"s1", "s2"}));
  clearStatements();
  // An empty list is answered without sending any SQL.
  EXPECT_TRUE(waitTask(dao.getForAssets({})).empty());
  EXPECT_TRUE(statements().empty());

  // A list too long for one statement: the chunks still come back in one order.
  std::vector<std::string> ids{"spy"};
  // Together with the two real ids this makes 33'002, above SQLite's default limit of 32'766 bound
  // parameters. "spy" is first and "bnd" last, so they land in different chunks; joining the
  // chunks as they come would put s1 before b3.
  for (int i = 0; i < 33'000; ++i) ids.push_back("none-" + std::to_string(i));
  ids.push_back("bnd");
  EXPECT_EQ(idsOf(waitTask(dao.getForAssets(ids))), (std::vector<std::string>{"b3", "s1", "s2"}));
}

TEST_F(QuoteDaoTest, BoundsOfOneSource) {
  add(quote("a", "spy", 5 * kDay, "1", "YAHOO"));
  add(quote("b", "spy", 9 * kDay, "1", "YAHOO"));
  // Day 20 is soft-deleted and the SINA quote sits on day 1. Counting either would widen the
  // expected bounds of 5 to 9.
  auto late = quote("c", "spy", 20 * kDay, "1", "YAHOO");
  late.deletedAt = UnixTime(1);
  add(late);
  add(quote("d", "spy", 1 * kDay, "1", "SINA"));
  auto dao = quoteDao(db);
  EXPECT_EQ(waitTask(dao.boundsForAsset("spy", "YAHOO")), (QuoteDayBounds{UnixTime(5 * kDay), UnixTime(9 * kDay)}));
  // A source without quotes gives default-constructed bounds instead of failing.
  EXPECT_EQ(waitTask(dao.boundsForAsset("spy", "TENCENT")), QuoteDayBounds{});
}

TEST_F(QuoteDaoTest, WritesAndTheirLines) {
  auto dao = quoteDao(db);
  // QDateTime takes date and time as local time, so this is local midnight, which the log lines
  // below show as 00:00:00.000.
  const auto day = UnixTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0)).toSecsSinceEpoch());
  auto q = quote("q", "spy", day.seconds(), "10.50", "SINA");
  add(q);
  const auto stored = *waitTask(dao.findByAssetDaySource("spy", day, "SINA"));
  EXPECT_EQ(stored.close, Decimal::parse("10.5"));
  EXPECT_FALSE(stored.isAdjusted);

  // Over a soft-deleted row without deleted_at: new values, still deleted.
  EXPECT_EQ(waitTask(dao.softDeleteById("q", UnixTime(77))), 1);
  EXPECT_EQ(waitTask(dao.softDeleteById("none", UnixTime(77))), 0);
  q.close = Decimal(11);
  add(q);
  const auto after = *waitTask(dao.findByAssetDaySource("spy", day, "SINA", true));
  EXPECT_EQ(after.close, Decimal(11));
  EXPECT_EQ(after.deletedAt, UnixTime(77));

  clearStatements();
  waitTask(dao.upsertAll({}));
  EXPECT_TRUE(statements().empty());
  // The two days are 1 and 2 seconds after the epoch, different enough for the unique index on
  // asset, day and source. A batch logs one line with its count, not one per quote.
  waitTask(dao.upsertAll({quote("x", "spy", 1, "1"), quote("y", "spy", 2, "1")}));

  // The whole log in call order. The empty batch leaves no line.
  EXPECT_EQ(log(), (QStringList{"INFO 保存行情 | asset=spy | day=2024-03-01 00:00:00.000 | source=SINA",
                                "INFO 软删除行情 | id=q | 影响行数=1", "INFO 软删除行情 | id=none | 影响行数=0",
                                "INFO 保存行情 | asset=spy | day=2024-03-01 00:00:00.000 | source=SINA",
                                "INFO 批量保存行情 | 条数=2"}));
}

TEST_F(QuoteDaoTest, ConstraintFailuresReachTheCallerAndABatchIsAllOrNothing) {
  add(quote("a", "spy", kDay, "1", "YAHOO"));
  clearLog();
  auto dao = quoteDao(db);
  // A new id on an (asset, day, source) that another row holds.
  EXPECT_THROW(waitTask(dao.upsert(quote("b", "spy", kDay, "2", "YAHOO"))), SqliteError);
  // The first quote is valid and the second breaks the foreign key. The count of 1 below shows
  // that "c" was not kept either.
  EXPECT_THROW(waitTask(dao.upsertAll({quote("c", "spy", 2 * kDay, "1"), quote("d", "no-asset", kDay, "1")})),
               SqliteError);
  // Only the id is set, so the write fails as InvalidDataError and not as an SQLite constraint
  // error.
  QuoteRecordsCompanion noClose;
  noClose.id = "e";
  EXPECT_THROW(waitTask(dao.upsert(noClose)), InvalidDataError);
  EXPECT_EQ(count("quote_records"), 1);
  // Log lines belong to writes that succeeded; none of the three failures leaves one.
  EXPECT_TRUE(log().isEmpty());
}

TEST_F(QuoteDaoTest, ABatchOfMixedShapesWritesEveryRowAndChecksEachOne) {
  // The batch mixes three shapes: rows without a range, one with open and high, and one whose low
  // is present but null.
  auto withRange = quote("r", "spy", 3 * kDay, "10");
  withRange.open = Decimal(9);
  withRange.high = Decimal(11);
  auto nullLow = quote("n", "spy", 4 * kDay, "10");
  nullLow.low = std::nullopt;  // present null
  waitTask(quoteDao(db).upsertAll({quote("a", "spy", kDay, "1"), withRange, quote("b", "spy", 2 * kDay, "2"), nullLow}));
  const auto rows = waitTask(quoteDao(db).getForAsset("spy"));
  // Sorted by day, not by batch position: index 1 is "b" and index 2 is "r", which the checks
  // below rely on.
  ASSERT_EQ(idsOf(rows), (std::vector<std::string>{"a", "b", "r", "n"}));
  EXPECT_EQ(rows[2].open, Decimal(9));
  EXPECT_EQ(rows[2].high, Decimal(11));
  // "b" follows "r" in the batch, so a value left over from r's open would show up here.
  EXPECT_EQ(rows[1].open, std::nullopt);
  EXPECT_EQ(rows[1].close, Decimal(2));

  // An update in the batch keeps what the companion leaves out.
  auto again = quote("r", "spy", 3 * kDay, "12");
  waitTask(quoteDao(db).upsertAll({again}));
  EXPECT_EQ(waitTask(quoteDao(db).getForAsset("spy"))[2].open, Decimal(9));

  // A bad row anywhere in the batch stops all of it, whether its columns
  // match the rows before it (SQLite refuses the null) or not (refused
  // before any SQL runs).
  auto nullClose = quote("x2", "spy", 9 * kDay, "1");
  nullClose.close = std::nullopt;
  EXPECT_THROW(waitTask(quoteDao(db).upsertAll({quote("x1", "spy", 8 * kDay, "1"), nullClose})), SqliteError);
  QuoteRecordsCompanion missing;
  missing.id = "x3";
  EXPECT_THROW(waitTask(quoteDao(db).upsertAll({quote("x1", "spy", 8 * kDay, "1"), missing})), InvalidDataError);
  // Both batches start with a valid x1, so a count of 0 proves that the good row before the bad
  // one was not kept.
  EXPECT_EQ(count("quote_records", "id LIKE 'x%'"), 0);
}

}  // namespace
}  // namespace cindral::db
