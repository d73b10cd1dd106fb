// The manual quote CSV import: lines to planned rows, and the commit with
// its outbox records, revived rows and the conflict rebuild.

#include <gtest/gtest.h>

#include "core/database/daos/dao_fixture.h"
#include "core/database/daos/quote_dao.h"
#include "features/quotes/data/quote_import_service.h"

namespace cindral::quotes {
namespace {

using db::testing::DaoTest;
using db::testing::waitTask;
using S = QuoteImportStatus;

// 2024-01-02T00:00Z, as the market sync stores a day.
constexpr std::int64_t kJan2 = 1'704'153'600;

// Runs the import in its two steps against a test database: preview() turns CSV text into planned
// rows, and commit() takes those rows and writes them. The seeded assets cover the ways of
// matching: DUAL exists in HKD and in USD and needs a currency, and AAPL can also be found by its
// provider symbol. Its stored YAHOO close of 185.5 is what conflicts and skips are measured
// against. The base SetUp comes first, since the service and the inserts use its database.
class QuoteImportTest : public DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    service = std::make_unique<QuoteImportService>(db);
    auto fund = asset("f1", "FUND1", "CNY");
    auto hkd = asset("h1", "DUAL", "HKD");
    auto usd = asset("u1", "DUAL", "USD");
    auto aapl = asset("a1", "AAPL", "USD");
    aapl.providerSymbol = "aapl.us";
    run([=](db::DatabaseSession& s) {
      for (const auto& a : {fund, hkd, usd, aapl}) s.insert(db::AssetRecordsTable(), a);
      s.insert(db::QuoteRecordsTable(), quote("y1", "a1", kJan2, "185.5", "YAHOO"));
    });
  }
  std::vector<QuoteImportRow> preview(const char* csv) { return waitTask(service->preview(QByteArray(csv))); }
  std::unique_ptr<QuoteImportService> service;
};

// Blanks around a cell are dropped, a doubled quote inside quotes stands for one, and a trailing
// comma opens one more, empty cell. An empty line gives one empty cell, never an empty list.
TEST(QuoteImportCsv, SplitsCellsAtCommasOutsideQuotes) {
  EXPECT_EQ(splitCsvLine(R"( a , "1,234.50" ,"say ""hi""",)"), (QStringList{"a", "1,234.50", R"(say "hi")", ""}));
  EXPECT_EQ(splitCsvLine(""), QStringList{""});
}

TEST_F(QuoteImportTest, PreviewPlansEveryLine) {
  const auto rows = preview(
      "\xEF\xBB\xBFSymbol,Date,Close\r\n"
      "fund1,2024-01-03,\"1,234.50\"\n"
      "\n# a note\r"
      "DUAL,2024-01-03,10\n"
      "DUAL,2024-01-03,10,hkd\n"
      "nothing,2024-01-03,1\n"
      "FUND1,someday,1\n"
      "FUND1,2024-01-03,0\n"
      "x,2024-01-03\n"
      "aapl.us,2024-01-02T00:00:00Z,190,,\n"
      "AAPL,2024-01-02T00:00:00Z,185.5,USD,YAHOO\n");
  // Twelve lines go in, ended by CRLF, LF or a lone CR. The header behind its byte order mark, the
  // blank line and the # note give no row, which leaves nine.
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0].status, S::create);
  EXPECT_EQ(rows[0].close, Decimal::parse("1234.5"));
  EXPECT_EQ(rows[0].currency, "CNY");
  EXPECT_EQ(rows[0].source, "import");
  EXPECT_EQ(rows[0].assetId, "f1");
  // A bare date means local midnight. The AAPL lines spell out the UTC time instead, so they meet
  // the stored quote's day in whatever time zone the test runs.
  EXPECT_EQ(rows[0].day, QDateTime(QDate(2024, 1, 3), QTime(0, 0)));
  EXPECT_EQ(rows[1].status, S::invalid);  // two assets share the symbol, no currency given
  EXPECT_EQ(rows[1].message, "找不到匹配的资产");
  EXPECT_EQ(rows[2].assetId, "h1");
  EXPECT_EQ(rows[3].message, "找不到匹配的资产");
  EXPECT_EQ(rows[4].message, "日期或价格无效");
  // An unreadable date leaves the epoch as a filler, so the day of an invalid row means nothing.
  EXPECT_EQ(rows[4].day, QDateTime(QDate(1970, 1, 1), QTime(0, 0)));
  EXPECT_EQ(rows[5].message, "日期或价格无效");
  EXPECT_EQ(rows[6].symbol, "x");
  EXPECT_EQ(rows[6].message, "至少需要 symbol,date,close 三列");
  EXPECT_EQ(rows[7].status, S::conflict);  // by provider symbol; YAHOO has another close that day
  EXPECT_EQ(rows[7].message, "同日已有 YAHOO 的不同报价");
  EXPECT_EQ(rows[8].status, S::skip);
  EXPECT_EQ(rows[8].existingId, "y1");

  // No header: the first line is data.
  EXPECT_EQ(preview("FUND1,2024-01-03,2").size(), 1u);
  EXPECT_TRUE(preview("").empty());
}

TEST_F(QuoteImportTest, CommitWritesWithOutboxRecordsAndASecondPreviewSkipsAll) {
  const char* csv =
      "FUND1,2024-01-03,1.5\n"
      "AAPL,2024-01-02T00:00:00Z,190\n"
      "nothing,2024-01-03,1\n";
  const auto rows = preview(csv);
  EXPECT_EQ(waitTask(service->commit(rows)), 2);
  EXPECT_EQ(count("quote_records", "source = 'import'"), 2);
  EXPECT_EQ(count("sync_outbox_records", "entity = 'manual_quote' AND op = 'upsert'"), 2);
  // The conflict was written and then listed.
  EXPECT_EQ(count("fx_conflict_records", "asset_id = 'a1'"), 1);

  // AAPL is skipped although YAHOO still has 185.5 that day: the quote imported at 190 now matches
  // exactly, and that outranks the conflict. The row without an asset was never written, so it is
  // left out.
  for (const auto& row : preview(csv)) {
    if (row.assetId) EXPECT_EQ(row.status, S::skip);
  }
}

TEST_F(QuoteImportTest, AQuoteDeletedEarlierIsRevivedNotDuplicated) {
  EXPECT_EQ(waitTask(service->commit(preview("FUND1,2024-01-03,1.5"))), 1);
  const auto first = waitTask(db::quoteDao(db).getForAsset("f1"));
  ASSERT_EQ(first.size(), 1u);
  waitTask(db::quoteDao(db).softDeleteById(first[0].id, db::UnixTime(5)));

  const auto again = preview("FUND1,2024-01-03,1.75");
  ASSERT_EQ(again.size(), 1u);
  // Planned as a create, yet it carries the id of the deleted row; commit uses that id to bring
  // the row back instead of adding a second one for the same day.
  EXPECT_EQ(again[0].status, S::create);
  EXPECT_EQ(again[0].existingId, first[0].id);
  EXPECT_EQ(waitTask(service->commit(again)), 1);
  const auto after = waitTask(db::quoteDao(db).getForAsset("f1"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].id, first[0].id);
  EXPECT_EQ(after[0].close, Decimal::parse("1.75"));
  EXPECT_FALSE(after[0].deletedAt);
  EXPECT_EQ(count("quote_records"), 2);  // the YAHOO one and the revived one
}

}  // namespace
}  // namespace cindral::quotes
