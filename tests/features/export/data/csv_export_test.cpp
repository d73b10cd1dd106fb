// The CSV datasets, their counts, both encodings and the activities stream.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>

#include "core/database/tables/lot_records.h"
#include "export_fixture.h"
#include "core/domain/csv_formula_guard.h"
#include "features/export/data/csv_export_service.h"
#include "features/export/data/stored_cells.h"
#include "features/import/domain/csv_parser.h"
#include "features/portfolio/data/kernel_input_mapper.h"
#include "features/portfolio/domain/kernel/portfolio_kernel.h"

namespace cindral::exporting {
namespace {

using namespace cindral::exporting::testing;
using Dataset = CsvExportDataset;

std::string str(const QByteArray& b) { return b.toStdString(); }

// Python's csv module reading the text, as JSON rows.
std::optional<std::string> pythonRows(const std::string& text) {
  // Serves as a second opinion on the encoders, independent of this code base. The result is empty
  // when python3 is not on the path, so callers test it before use. "utf-8-sig" drops a leading
  // byte order mark if there is one, and newline='' keeps line breaks inside quoted fields as they
  // are.
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) return std::nullopt;
  QProcess p;
  p.start(python, {QStringLiteral("-c"),
                   QStringLiteral("import csv, io, json, sys\n"
                                  "data = sys.stdin.buffer.read().decode('utf-8-sig')\n"
                                  "print(json.dumps(list(csv.reader(io.StringIO(data, newline=''))), separators=(',', ':')))")});
  p.write(text.data(), static_cast<qint64>(text.size()));
  // The script reads its input to the end, so the channel has to be closed; otherwise it would
  // wait for more and not finish.
  p.closeWriteChannel();
  p.waitForFinished();
  return p.readAllStandardOutput().trimmed().toStdString();
}

std::string rowsAsJson(const CsvRows& rows) {
  Json j = Json::array();
  for (const auto& r : rows) j.push_back(r);
  // The settings mirror Python's json.dumps as called above: no white space, and characters
  // outside ASCII written as escapes. "中文" has to come out as escapes on both sides for the
  // strings to be equal.
  return j.dump(-1, ' ', true);
}

// Two encoders are compared on the same rows. The file form quotes fields with outer spaces and
// ends without a line break; the row form leaves such fields bare and adds no break of its own.
TEST(CsvEncoding, FileAndLineFormsQuoteWhatTheyMust) {
  const CsvRows rows{{"a,b", "say \"hi\"", "two\nlines"}, {" lead", "trail ", ""}, {"", "", ""}, {"plain", "中文", "x"}};
  // The second row shows the difference: " lead" is quoted in the file form and bare in the row
  // form. The third has three empty fields and becomes two commas.
  EXPECT_EQ(encodeCsvFile(rows),
            "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\r\n\" lead\",\"trail \",\r\n,,\r\nplain,中文,x");
  EXPECT_EQ(encodeCsvRow(rows[1]), " lead,trail ,");
  EXPECT_EQ(encodeCsvRow(rows[0]), "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"");
  std::string stream;
  // The row form has no line end, so the caller adds one after every row, the last included.
  for (const auto& r : rows) stream += encodeCsvRow(r) + "\r\n";
  auto fromFile = pythonRows(encodeCsvFile(rows));
  auto fromStream = pythonRows(stream);
  // The skip comes after the byte comparisons, so those run on machines without Python too. Both
  // results depend on the same lookup, so testing one is enough.
  if (!fromFile) GTEST_SKIP() << "python3 not found";
  EXPECT_EQ(*fromFile, rowsAsJson(rows));
  EXPECT_EQ(*fromStream, rowsAsJson(rows));
}

TEST(CsvEncoding, DatasetCatalogue) {
  std::vector<int> groups;
  for (Dataset d : kCsvExportDatasets) groups.push_back(csvGroupIndex(d));
  // The list follows the order of kCsvExportDatasets, so a dataset added or moved there needs its
  // group at the same place here.
  EXPECT_EQ(groups, (std::vector<int>{0, 1, 1, 1, 1, 3, 3, 2, 2, 2, 5, 5, 4, 5}));
  EXPECT_TRUE(csvNeedsKernel(Dataset::lots));
  EXPECT_FALSE(csvNeedsKernel(Dataset::assetValuations));
  EXPECT_EQ(csvFileName(Dataset::fxRates, QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59))),
            "cindral-fx-rates-20240305-235959.csv");
  // Hours and minutes are padded to two digits, 8:00 giving 080000, so names of one dataset sort
  // by time.
  EXPECT_EQ(csvFileName(Dataset::netWorthHistory, QDateTime(QDate(2024, 3, 5), QTime(8, 0))),
            "cindral-net-worth-history-20240305-080000.csv");
}

// Gives each test its own database in a temporary directory and counts the SQL statements of
// interest. The members are destroyed in reverse order: the database goes first, while the
// counters its callback writes to and the directory that holds its file still exist.
class CsvExportTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::atomic<int> pageQueries{0};
  std::atomic<int> quoteQueries{0};
  std::unique_ptr<ExportDatabase> d;

  void SetUp() override {
    d = std::make_unique<ExportDatabase>(dir.path(), QStringLiteral("cindral"), kTestKey, [this](std::string_view sql) {
      // Page queries are recognised by their LIMIT text, so another page size in the service would
      // leave this counter at zero.
      if (sql.find("LIMIT 1000") != std::string_view::npos) ++pageQueries;
      if (sql.find("quote_records") != std::string_view::npos) ++quoteQueries;
    });
  }

  // The result includes the header, so its size is one more than the number of data rows, whereas
  // count() below gives the data rows alone.
  CsvRows rows(Dataset dataset, std::optional<UnixTime> start = {}, std::optional<UnixTime> end = {},
               bool archived = false, SharedKernelResultRef result = {}) {
    CsvExportService service(d->db, std::nullopt);
    return waitTask(service.buildRows(dataset, start, end, archived, std::move(result)));
  }
  std::int64_t count(Dataset dataset, std::optional<UnixTime> start = {}, std::optional<UnixTime> end = {},
                     bool archived = false, SharedKernelResultRef result = {}) {
    CsvExportService service(d->db, std::nullopt);
    return waitTask(service.countRows(dataset, start, end, archived, std::move(result)));
  }
  // A set deleted_at is what marks a row as deleted; the record stays in the table and other rows
  // can still refer to it.
  void softDelete(const std::string& table, const std::string& id) {
    d->exec("UPDATE " + table + " SET deleted_at = 1 WHERE id = '" + id + "'");
  }
};

TEST_F(CsvExportTest, AccountsAndActivities) {
  d->account("a1", "Broker");
  d->account("a2", "Old", "USD", std::nullopt, true);
  d->account("a3", "Gone");
  d->asset("s1", "AAPL");
  d->activity("t1", "a1", "s1", "buy", localTime(2024, 3, 5), "10", "12.5000");
  d->activity("t2", "a3", std::nullopt, "deposit", localTime(2024, 3, 5, 0, 0, 5), nullptr, nullptr, "100");
  d->exec("UPDATE activity_records SET metadata_json = '{\"charges\": [], \"x\": 1}' WHERE id = 't2'");
  d->exec("UPDATE activity_records SET metadata_json = '{\"charges\": [{\"kind\": \"fee\", \"amount\": \"1\"}]}' "
          "WHERE id = 't1'");
  softDelete("account_records", "a3");

  // Of the three accounts one is archived and one soft-deleted. The archived flag brings back the
  // first, giving header, "a1" and "a2"; "a3" stays out either way.
  EXPECT_EQ(rows(Dataset::accounts).size(), 2u);
  EXPECT_EQ(rows(Dataset::accounts, {}, {}, true).size(), 3u);
  EXPECT_EQ(count(Dataset::accounts), 1);
  EXPECT_EQ(count(Dataset::accounts, {}, {}, true), 2);

  CsvRows a = rows(Dataset::activities);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].size(), 25u);
  EXPECT_EQ(a[1][1], "2024-03-05T00:00:00.000");
  EXPECT_EQ(a[1][7], "AAPL");
  EXPECT_EQ(a[1][11], "12.5");
  // Just the charges are taken from the metadata, written without spaces and with the keys in
  // their stored order. A row with empty charges gives "[]", and its other metadata is left out.
  EXPECT_EQ(a[1][21], R"([{"kind":"fee","amount":"1"}])");
  EXPECT_EQ(a[2][5], "a3");  // soft-deleted account: its id
  EXPECT_EQ(a[2][6], "a3");
  EXPECT_EQ(a[2][7], "");
  EXPECT_EQ(a[2][9], "");
  EXPECT_EQ(a[2][21], "[]");
  // Bounds are inclusive instants.
  EXPECT_EQ(rows(Dataset::activities, {}, localTime(2024, 3, 5)).size(), 2u);
  // "t1" lies exactly on the end bound and is kept, while "t2", five seconds later, is not. The
  // next line puts the start one second after "t1", which leaves "t2".
  EXPECT_EQ(count(Dataset::activities, {}, localTime(2024, 3, 5)), 1);
  EXPECT_EQ(count(Dataset::activities, localTime(2024, 3, 5, 0, 0, 1)), 1);

  // The last argument replaces the clock, so the time in the file name is fixed.
  CsvExportService service(d->db, std::nullopt, {}, {}, [] { return QDateTime(QDate(2024, 6, 1), QTime(9, 5)); });
  ExportedFile file = waitTask(service.exportFile(Dataset::activities, {}, {}, false, true, nullptr));
  EXPECT_EQ(file.fileName, "cindral-activities-20240601-090500.csv");
  EXPECT_EQ(file.mimeType, "text/csv; charset=utf-8");
  // The escape \xBF ends here because "i" is no hex digit. A first header starting with a letter
  // from a to f would be drawn into the escape.
  EXPECT_TRUE(file.bytes.startsWith("\xEF\xBB\xBFid,date,type"));
  EXPECT_FALSE(file.bytes.endsWith("\r\n"));
}

// Three datasets that join several tables, with deleted records on the far side of a join.
TEST_F(CsvExportTest, HoldingsLotsAndClassifications) {
  d->account("a1", "Broker");
  d->asset("s1", "AAPL");
  d->asset("s2", "MSFT");
  d->asset("s3", "GONE");
  // The later snapshot goes in first, so the order checked below comes from the date and not from
  // the insertion.
  d->insert(db::HoldingsSnapshotRecordsTable(),
            db::HoldingsSnapshotRecordsCompanion::insert("h1", "a1", localTime(2024, 3, 6), localTime(2024, 3, 6)));
  d->insert(db::HoldingsSnapshotRecordsTable(),
            db::HoldingsSnapshotRecordsCompanion::insert("h0", "a1", localTime(2024, 3, 1), localTime(2024, 3, 1)));
  d->insert(db::SnapshotPositionRecordsTable(),
            db::SnapshotPositionRecordsCompanion::insert("p1", "h1", "s1", Decimal::parse("2"), "USD"));
  d->insert(db::SnapshotPositionRecordsTable(),
            db::SnapshotPositionRecordsCompanion::insert("p2", "h1", "s2", Decimal::parse("3"), "USD"));
  d->insert(db::SnapshotBalanceRecordsTable(),
            db::SnapshotBalanceRecordsCompanion::insert("b1", "h1", "cash", "USD", Decimal::parse("50.10")));
  CsvRows h = rows(Dataset::holdings);
  ASSERT_EQ(h.size(), 5u);
  // A snapshot without positions or balances still gives one row, with the detail columns blank,
  // so it is not lost from the file.
  EXPECT_EQ(h[1], (CsvRow{"h0", "2024-03-01T00:00:00.000", "Broker", "a1", "manual", "", "", "", "", "", "", "", "",
                          "", "", ""}));
  EXPECT_EQ(h[2][5], "position");
  EXPECT_EQ(h[3][6], "MSFT");
  EXPECT_EQ(h[4][5], "cash");
  EXPECT_EQ(h[4][14], "50.1");
  // The empty snapshot counts as a row here too: 1 + 2 positions + 1 balance = 4, which agrees
  // with the five lines that include the header.
  EXPECT_EQ(count(Dataset::holdings), 4);

  db::LotRecordsCompanion lot;
  lot.id = "l1";
  lot.accountId = "a1";
  lot.assetId = "s3";
  lot.originalQuantity = Decimal(5);
  lot.remainingQuantity = Decimal(2);
  lot.costBasisAccount = Decimal::parse("100.50");
  lot.costBasisBase = Decimal::parse("100.50");
  lot.currency = "USD";
  lot.acquiredAt = localTime(2024, 2, 1);
  lot.sequence = 1;
  lot.createdAt = localTime(2024, 2, 1);
  lot.updatedAt = localTime(2024, 2, 1);
  d->insert(db::LotRecordsTable(), lot);
  softDelete("asset_records", "s3");
  CsvRows l = rows(Dataset::lots);
  ASSERT_EQ(l.size(), 2u);
  // The asset is soft-deleted, so its id stands where the symbol would be and the name is blank.
  // Decimals lose trailing zeros: 100.50 becomes 100.5.
  EXPECT_EQ(l[1], (CsvRow{"Broker", "s3", "", "USD", "2024-02-01T00:00:00.000", "5", "2", "100.5", "100.5"}));
  // The range applies to the acquisition date. A start one day later leaves the lot out even
  // though some of it is still held.
  EXPECT_EQ(count(Dataset::lots, localTime(2024, 2, 2)), 0);

  d->insert(db::TaxonomyRecordsTable(),
            db::TaxonomyRecordsCompanion::insert("x1", "Class", "custom", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d->insert(db::TaxonomyRecordsTable(),
            db::TaxonomyRecordsCompanion::insert("x2", "Old", "custom", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d->insert(db::TaxonomyCategoryRecordsTable(), db::TaxonomyCategoryRecordsCompanion::insert(
                                                    "c1", "x1", "Stocks", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d->insert(db::TaxonomyCategoryRecordsTable(), db::TaxonomyCategoryRecordsCompanion::insert(
                                                    "c2", "x2", "Tech", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d->insert(db::AssetTaxonomyAssignmentRecordsTable(), db::AssetTaxonomyAssignmentRecordsCompanion::insert(
                                                           "g1", "s1", "x1", "c1", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d->insert(db::AssetTaxonomyAssignmentRecordsTable(), db::AssetTaxonomyAssignmentRecordsCompanion::insert(
                                                           "g2", "s1", "x2", "c2", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d->exec("UPDATE asset_records SET sector = 'Tech', custom_group = 'G' WHERE id = 's1'");
  softDelete("taxonomy_records", "x2");
  CsvRows c = rows(Dataset::classifications);
  ASSERT_EQ(c.size(), 4u);  // s1 twice, s2 once; s3 is deleted
  EXPECT_EQ(c[1], (CsvRow{"s1", "AAPL", "AAPL Inc", "Class", "Stocks", "manual", "", "Tech", "", "", "G"}));
  // The assignment and its category outlive the taxonomy, so the row stays with a blank taxonomy
  // name. Column 4 is the category, which happens to have the same text as the sector in column 7.
  EXPECT_EQ(c[2][3], "");  // its taxonomy was deleted
  EXPECT_EQ(c[2][4], "Tech");
  // An asset without assignments still gets a row with its own columns filled.
  EXPECT_EQ(c[3], (CsvRow{"s2", "MSFT", "MSFT Inc", "", "", "", "", "", "", "", ""}));
}

TEST_F(CsvExportTest, IncomeAndMarketData) {
  d->account("a1", "Broker");
  d->asset("s1", "BRK,B");
  d->asset("fx1", "usd/cny", "CNY", "fx");
  d->asset("fx2", "USD", "USD", "fx");
  d->asset("old", "OLD");
  d->activity("i1", "a1", "s1", "dividend", localTime(2024, 3, 1), nullptr, nullptr, "10");
  d->activity("i2", "a1", "s1", "dividend", localTime(2024, 3, 2), nullptr, nullptr, "5.5");
  d->activity("i3", "a1", "s1", "dividend", localTime(2024, 3, 3), nullptr, nullptr, nullptr);
  d->activity("i4", "a1", std::nullopt, "interest", localTime(2024, 3, 4), nullptr, nullptr, "1");
  d->activity("b1", "a1", "s1", "buy", localTime(2024, 3, 4), "1", "1");
  CsvRows in = rows(Dataset::income);
  ASSERT_EQ(in.size(), 5u);
  // "i3" has no amount and is written as 0 instead of blank, so the column can be summed.
  EXPECT_EQ(in[3][7], "0");
  EXPECT_EQ(count(Dataset::income), 4);
  CsvRows bySource = rows(Dataset::incomeBySource);
  ASSERT_EQ(bySource.size(), 3u);
  // The dividends add up by symbol, type and currency: 10 + 5.5 + 0 = 15.5. The buy is no income
  // and is missing from both datasets.
  EXPECT_EQ(bySource[1], (CsvRow{"BRK,B", "dividend", "USD", "15.5"}));
  EXPECT_EQ(bySource[2], (CsvRow{"", "interest", "USD", "1"}));
  EXPECT_NE(encodeCsvFile(bySource).find("\"BRK,B\",dividend,USD,15.5"), std::string::npos);

  d->quote("q1", "fx1", localTime(2024, 3, 1), "7.2");
  d->quote("q2", "fx2", localTime(2024, 3, 1), "1");
  d->quote("q3", "old", localTime(2024, 3, 1), "3", "market");
  d->quote("q4", "old", localTime(2024, 3, 2), "4");
  softDelete("asset_records", "old");
  CsvRows fx = rows(Dataset::fxRates);
  ASSERT_EQ(fx.size(), 2u);
  // The pair in the symbol is split at the slash and put in upper case for the two currency
  // columns, while the symbol column keeps its stored spelling.
  EXPECT_EQ(fx[1], (CsvRow{"usd/cny", "usd/cny Inc", "fx1", "USD", "CNY", "2024-03-01T00:00:00.000", "7.2", "manual",
                           "2024-03-01T00:00:00.000"}));
  EXPECT_EQ(count(Dataset::fxRates), 2);  // the file leaves out the quote of USD
  CsvRows q = rows(Dataset::quotes);
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[3][1], "OLD");  // soft-deleted asset keeps its name here
  CsvRows manual = rows(Dataset::manualPrices);
  // Header plus three: "q3" has the source "market" and is left out.
  ASSERT_EQ(manual.size(), 4u);
  EXPECT_EQ(manual[3][0], "");  // but not among manual prices
  EXPECT_EQ(count(Dataset::manualPrices), 3);
  EXPECT_EQ(count(Dataset::quotes), 4);

  d->exec("UPDATE asset_records SET deleted_at = 1 WHERE instrument_type = 'fx'");
  // The earlier calls have raised the counter, so it is cleared right before the call under test.
  quoteQueries = 0;
  EXPECT_EQ(count(Dataset::fxRates), 0);
  // With no FX asset left the answer is known without the quotes, so that table must not be read.
  EXPECT_EQ(quoteQueries, 0);
  EXPECT_EQ(rows(Dataset::fxRates).size(), 1u);
}

TEST_F(CsvExportTest, AssetValuationsIgnoreTheRangeInTheirCount) {
  d->account("a1", "Broker");
  for (int day : {1, 2, 3}) {
    // Dates are stored as seconds, so the local midnight of each day is turned into a number
    // before it goes into the statement.
    d->exec("INSERT INTO daily_account_valuation_records (id, account_id, date, account_currency, base_currency, "
            "fx_rate_to_base, cash_balance, liability_balance, investment_market_value, total_value, cost_basis, "
            "book_basis, net_contribution, cash_balance_base, liability_balance_base, investment_market_value_base, "
            "total_value_base, cost_basis_base, book_basis_base, net_contribution_base, "
            "performance_eligible_value_base, value_status, basis_status, inflow_base, outflow_base, flow_source, "
            "calculated_at, updated_at) VALUES ('v" + std::to_string(day) + "', 'a1', " +
            std::to_string(localTime(2024, 3, day).seconds()) +
            ", 'USD', 'USD', '1', '10.50', '0', '0', '10.5', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', "
            "'complete', 'notApplicable', '0', '0', 'none', 0, 0)");
  }
  softDelete("account_records", "a1");
  CsvRows v = rows(Dataset::assetValuations, localTime(2024, 3, 2), localTime(2024, 3, 3));
  // Days 2 and 3 plus the header make three rows: the range does narrow the rows, whereas the
  // count below stays at 3 even for a single day.
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[1][1], "a1");
  EXPECT_EQ(v[1][4], "10.5");
  EXPECT_EQ(count(Dataset::assetValuations, localTime(2024, 3, 2), localTime(2024, 3, 2)), 3);
}

struct StreamResult {
  std::vector<QByteArray> chunks;
};
// Asks for one chunk at a time until the source gives an empty result, which is the end mark.
// Chunks are kept apart so that tests can check where they are cut.
StreamResult drain(const ExportChunkSource& source) {
  StreamResult r;
  while (auto chunk = waitTask(source())) r.chunks.push_back(*chunk);
  return r;
}

// 2500 rows span two full pages and a half one. The dates repeat every 20 rows, so a page boundary
// falls inside a run of equal dates, where a wrong key would skip or repeat rows.
TEST_F(CsvExportTest, TheStreamPagesByItsSortKey) {
  d->account("a1", "Broker");
  d->asset("s1", "AAPL");
  auto seed = [](DatabaseSession& s) {
    for (int i = 0; i < 2500; ++i) {
      // Equal dates and creation times everywhere: the id breaks the tie.
      auto c = db::ActivityRecordsCompanion::insert("t" + std::to_string(10000 + i), "a1", "buy",
                                                    localTime(2024, 1, 1 + i % 20), "USD", localTime(2024, 1, 1),
                                                    localTime(2024, 1, 1));
      c.assetId = std::string("s1");
      c.notes = i == 7 ? std::optional<std::string>(" padded, \"quoted\" ") : std::nullopt;
      s.insert(db::ActivityRecordsTable(), c);
    }
  };
  d->run(seed);
  CsvExportService service(d->db, std::nullopt);
  pageQueries = 0;
  StreamResult full = drain(service.activityCsvStream({}, {}, true));
  // The byte order mark, the header and the pages of 1000, 1000 and 500 rows make five chunks.
  ASSERT_EQ(full.chunks.size(), 5u);
  EXPECT_EQ(full.chunks[0], QByteArray("\xEF\xBB\xBF", 3));
  EXPECT_TRUE(full.chunks[1].startsWith("id,date,type,"));
  EXPECT_TRUE(full.chunks[1].endsWith("\r\n"));
  EXPECT_EQ(full.chunks[2].count("\r\n"), 1000);
  EXPECT_EQ(full.chunks[3].count("\r\n"), 1000);
  EXPECT_EQ(full.chunks[4].count("\r\n"), 500);
  // The third page is short, which already shows the end, so no fourth query may follow.
  EXPECT_EQ(pageQueries, 3);

  // The same rows as the file form, in the same order.
  QByteArray streamed;
  for (const auto& c : full.chunks) streamed += c;
  CsvRows fileRows = waitTask(service.buildRows(Dataset::activities, {}, {}, false, nullptr));
  // ISO date texts sort in time order, so they can be compared as strings. The creation time is
  // equal in all rows and is left out of the key. Starting at begin() + 1 keeps the header in
  // place.
  std::stable_sort(fileRows.begin() + 1, fileRows.end(), [](const CsvRow& a, const CsvRow& b) {
    return std::tie(a[1], a[0]) < std::tie(b[1], b[0]);
  });
  auto fromStream = pythonRows(str(streamed));
  // Compared inside EXPECT_TRUE, so a mismatch does not print both long texts.
  if (fromStream) EXPECT_TRUE(*fromStream == rowsAsJson(fileRows));

  // Leaves exactly 2000 rows, the case in which the last page is full. Without the byte order mark
  // that is the header and two pages, and no further query for an empty page may follow.
  d->exec("DELETE FROM activity_records WHERE rowid > 2000");
  pageQueries = 0;
  StreamResult exact = drain(service.activityCsvStream({}, {}, false));
  ASSERT_EQ(exact.chunks.size(), 3u);
  EXPECT_EQ(pageQueries, 2);

  d->exec("DELETE FROM activity_records");
  StreamResult none = drain(service.activityCsvStream({}, {}, false));
  // An empty table still gives the header, so the result is a CSV file with named columns.
  ASSERT_EQ(none.chunks.size(), 1u);
}

TEST_F(CsvExportTest, TheStreamGivesEveryRowAsTheFileFormDoesInItsSortOrder) {
  // Lines are written straight from the stored cells where they allow it
  // and from the mapped row where they do not (a decimal stored as "12.50");
  // with charges in the metadata and accounts or assets out of the lookups,
  // both give the
  // file form's fields, in the order SQLite sorts the key, ties on the date
  // and the creation time broken by the id, not by the insertion order.
  d->account("a1", "Broker, \"Main\"");
  d->account("a2", "Closed");
  d->asset("s1", "AAPL");
  d->asset("s2", "GONE");
  auto seed = [](DatabaseSession& s) {
    for (int i = 0; i < 40; ++i) {
      // 17 and 40 share no factor, so i * 17 % 40 hits each of the 40 numbers once, in scrambled
      // order. The ids are not padded, so as text "t10" sorts before "t2".
      auto c = db::ActivityRecordsCompanion::insert("t" + std::to_string((i * 17) % 40), i % 7 ? "a1" : "a2", "buy",
                                                    localTime(2024, 1, 1 + i % 3), "USD",
                                                    localTime(2024, 1, 1, i % 2), localTime(2024, 1, 1));
      // The divisors differ so that the special cases overlap in changing combinations: no asset
      // for multiples of 5, the deleted "s2" for 11, 22 and 33, and charges for multiples of 9.
      if (i % 5) c.assetId = std::string(i % 11 ? "s1" : "s2");
      if (i % 4 == 0) c.quantity = Decimal::parse("10");
      if (i % 6 == 0) c.fee = Decimal::parse("-0.5");
      if (i % 9 == 0) c.metadataJson = std::string(R"({"charges": [{"kind": "fee", "amount": "1"}]})");
      if (i % 8 == 0) c.notes = std::string("two\nlines, \"quoted\"");
      s.insert(db::ActivityRecordsTable(), c);
    }
  };
  d->run(seed);
  // Soft-deleted: out of the lookups, so the id stands in for the name.
  d->exec("UPDATE account_records SET deleted_at = 1 WHERE id = 'a2'");
  d->exec("UPDATE asset_records SET deleted_at = 1 WHERE id = 's2'");
  // Gives every third row decimals that are not in canonical form. They have to come out as 12.5
  // and 0 and may not be copied as they are stored.
  d->exec("UPDATE activity_records SET unit_price = '12.50', amount = '-0.0' WHERE rowid % 3 = 0");
  CsvExportService service(d->db, std::nullopt);
  QByteArray streamed;
  for (const auto& c : drain(service.activityCsvStream({}, {}, false)).chunks) streamed += c;

  // The order is taken from SQLite itself, since sorting in C++ could hide a difference in how the
  // texts are compared.
  const std::vector<std::string> order = d->run([](DatabaseSession& s) {
    std::vector<std::string> ids;
    s.query("SELECT id FROM activity_records ORDER BY activity_date, created_at, id", {},
            [&](const db::SqliteStatement& r) { ids.push_back(std::get<std::string>(r.value(0))); });
    return ids;
  });
  CsvRows fileRows = waitTask(service.buildRows(Dataset::activities, {}, {}, false, nullptr));
  std::string expected = encodeCsvRow(fileRows[0]) + "\r\n";
  for (const std::string& id : order) {
    // The row is looked up by id, so the order in which the file form lists its rows plays no
    // part.
    auto row = std::find_if(fileRows.begin() + 1, fileRows.end(), [&](const CsvRow& r) { return r[0] == id; });
    ASSERT_NE(row, fileRows.end());
    expected += encodeCsvRow(*row) + "\r\n";
  }
  EXPECT_EQ(str(streamed), expected);
  // These three checks make sure the special cases are really in the data: normalised decimals,
  // charges with doubled quotes and a deleted account. Without them both sides could agree on rows
  // that test nothing.
  EXPECT_NE(expected.find(",12.5,0,"), std::string::npos);
  EXPECT_NE(expected.find(",\"[{\"\"kind\"\":\"\"fee\"\",\"\"amount\"\":\"\"1\"\"}]\","), std::string::npos);
  EXPECT_NE(expected.find(",a2,a2,"), std::string::npos);
}

TEST_F(CsvExportTest, KernelDatasets) {
  d->account("a1", "Broker");
  d->asset("s1", "AAPL");
  d->activity("dep", "a1", std::nullopt, "deposit", localTime(2024, 3, 1), nullptr, nullptr, "1000");
  d->activity("buy", "a1", "s1", "buy", localTime(2024, 3, 2), "10", "10");
  d->activity("sell", "a1", "s1", "sell", localTime(2024, 3, 4), "4", "15");
  d->quote("q1", "s1", localTime(2024, 3, 2), "10");

  // Without a kernel result: header only, count 0.
  for (Dataset ds : {Dataset::realizedGains, Dataset::netWorthHistory, Dataset::portfolioHistory}) {
    // A missing result is not an error: the header is there and the count is 0.
    EXPECT_EQ(rows(ds).size(), 1u);
    EXPECT_EQ(count(ds), 0);
  }
  EXPECT_EQ(rows(Dataset::realizedGains)[0].size(), 13u);

  // The four tables are read in one session and moved out as plain records, since the kernel works
  // on values and not on the database.
  auto tables = d->run([](DatabaseSession& s) {
    return std::tuple{s.select(db::AccountRecordsTable()), s.select(db::ActivityRecordsTable()),
                      s.select(db::AssetRecordsTable()), s.select(db::QuoteRecordsTable())};
  });
  const auto request = portfolio::buildKernelRequest(
      std::get<0>(tables), std::get<1>(tables), kernel::KernelTime::localWall(kernel::KernelDate::fromCivil(2024, 3, 6)),
      std::get<2>(tables), "USD", std::get<3>(tables), "Europe/Berlin");
  SharedKernelResultRef result = kernel::PortfolioKernel::compute(request.inputs, true, {}, {}, {}, {});
  // Stops here if the sale gave no disposal, because the rows below are read by index.
  ASSERT_FALSE(result->disposals().empty());

  CsvRows gains = rows(Dataset::realizedGains, {}, {}, false, result);
  ASSERT_EQ(gains.size(), 2u);
  EXPECT_EQ(gains[1][0], "2024-03-04T00:00:00.000");
  EXPECT_EQ(gains[1][1], "AAPL");
  EXPECT_EQ(gains[1][3], "Broker");
  EXPECT_EQ(gains[1][4], "4");
  // Four units bought at 10 and sold at 15 give (15 - 10) * 4 = 20.
  EXPECT_EQ(gains[1][7], "20");
  EXPECT_EQ(count(Dataset::realizedGains, localTime(2024, 3, 4), localTime(2024, 3, 4), false, result), 1);
  EXPECT_EQ(count(Dataset::realizedGains, localTime(2024, 3, 5), {}, false, result), 0);

  const auto& series = result->portfolioSeries().valuations;
  CsvRows history = rows(Dataset::portfolioHistory, {}, {}, false, result);
  EXPECT_EQ(history.size(), series.size() + 1);
  CsvRows bounded = rows(Dataset::portfolioHistory, localTime(2024, 3, 2), localTime(2024, 3, 4), false, result);
  // Both bounds count, so March 2, 3 and 4 plus the header make four rows, including March 3, a
  // day without activity.
  ASSERT_EQ(bounded.size(), 4u);
  EXPECT_EQ(bounded[1][0], "2024-03-02T00:00:00.000");
  EXPECT_EQ(bounded[3][0], "2024-03-04T00:00:00.000");
  EXPECT_EQ(bounded[1][1], "USD");
  CsvRows worth = rows(Dataset::netWorthHistory, localTime(2024, 3, 2), localTime(2024, 3, 4), false, result);
  ASSERT_EQ(worth.size(), 4u);
  // Column 5 has to equal columns 2 plus 3 minus 4. The sum is done in Decimal, so it holds
  // exactly and needs no tolerance.
  EXPECT_EQ(Decimal::parse(worth[3][5]),
            Decimal::parse(worth[3][2]) + Decimal::parse(worth[3][3]) - Decimal::parse(worth[3][4]));
  EXPECT_EQ(count(Dataset::netWorthHistory, localTime(2024, 3, 2), localTime(2024, 3, 4), false, result), 3);

  // The kernel source is asked only for datasets that need it.
  int asked = 0;
  // The captures of a coroutine lambda live in the lambda object and not in the coroutine, so that
  // object has to exist until the task is finished.
  KernelResultSource source = [&asked, result]() -> QCoro::Task<SharedKernelResultRef> {
    ++asked;
    co_return result;
  };
  CsvExportService service(d->db, std::nullopt, source);
  EXPECT_EQ(waitTask(service.countDataset(Dataset::quotes, {})), 1);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(waitTask(service.countDataset(Dataset::realizedGains, {})), 1);
  // Still one after two calls: counting quotes did not trigger a computation that its result would
  // not need.
  EXPECT_EQ(asked, 1);
}

// Texts a spreadsheet would run are written with a leading apostrophe in both
// forms, numbers stay, and the activity import reads each text back as it
// was stored.
TEST_F(CsvExportTest, FormulaTextsAreWrittenAsTextAndTheImportReadsThemBack) {
  struct Case {
    std::string name;     // the instrument's name
    std::string written;  // as the file holds it, before CSV quoting
  };
  // A text starting with =, +, @ or - gets one apostrophe. "'=x" gets a second one, so that
  // removing one on import gives back the stored text. "'plain" is left alone, because no such
  // character follows its apostrophe.
  const std::vector<Case> cases{
      {"=1+1", "'=1+1"},
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"+HYPERLINK(\"http://x\",\"y\")", "'+HYPERLINK(\"http://x\",\"y\")"},
      {"@SUM(1)", "'@SUM(1)"},
      {"-abc", "'-abc"},
      {"'=x", "''=x"},
      {"'plain", "'plain"},
      {"Plain Inc", "Plain Inc"},
  };
  d->account("a1", "=HYPERLINK(\"http://x\")");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i);
    d->insert(db::AssetRecordsTable(),
              db::AssetRecordsCompanion::insert("s" + n, "SYM" + n, cases[i].name, "USD", localTime(2024, 1, 1),
                                                localTime(2024, 1, 1)));
    // Each case gets its own day, so the exported rows keep the order of the table and can be
    // matched by index.
    d->activity("t" + n, "a1", "s" + n, "sell", localTime(2024, 3, 1 + static_cast<int>(i)), "-5", "12.5");
    d->exec("UPDATE activity_records SET notes = '@note' WHERE id = 't" + n + "'");
  }

  CsvExportService service(d->db, std::nullopt);
  CsvRows built = waitTask(service.buildRows(Dataset::activities, {}, {}, false, nullptr));
  ExportedFile file = waitTask(service.exportFile(Dataset::activities, {}, {}, false, false, nullptr));
  QByteArray streamed;
  for (const auto& c : drain(service.activityCsvStream({}, {}, false)).chunks) streamed += c;
  // Rows the way a spreadsheet's CSV reader splits them.
  CsvRows expected = built;
  // buildRows returns the raw texts, so the guard is applied here to get what the encoded forms
  // should contain. The header in row 0 is skipped.
  for (std::size_t r = 1; r < expected.size(); ++r) {
    for (auto& f : expected[r]) f = guardedCsvField(f);
  }
  EXPECT_EQ(expected[1][8], cases[0].written);
  EXPECT_EQ(expected[1][5], "'=HYPERLINK(\"http://x\")");
  EXPECT_EQ(expected[1][10], "-5");  // a number stays a number
  EXPECT_EQ(expected[1][20], "'@note");
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(expected[i + 1][8], cases[i].written) << cases[i].name;
  EXPECT_TRUE(file.bytes.contains(",'=1+1,"));
  EXPECT_TRUE(streamed.contains(",'=1+1,"));
  // Without Python these two checks drop out, while the byte checks above and the import below
  // still run.
  if (auto fromFile = pythonRows(str(file.bytes))) EXPECT_EQ(*fromFile, rowsAsJson(expected));
  if (auto fromStream = pythonRows(str(streamed))) EXPECT_EQ(*fromStream, rowsAsJson(expected));

  const csvimport::CsvParser parser;
  // The same bytes a user would import are parsed in both forms, so a difference in quoting or
  // line ends between them would show up here.
  for (const QByteArray& bytes : {file.bytes, streamed}) {
    const csvimport::ImportParseResult parsed = parser.parse(bytes, {});
    ASSERT_TRUE(parsed.issues.empty());
    ASSERT_EQ(parsed.rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const auto& row = parsed.rows[i];
      // Asserted and not just expected, because the lines below read through the draft.
      ASSERT_TRUE(row.draft) << cases[i].name;
      EXPECT_EQ(row.draft->name, cases[i].name);
      EXPECT_EQ(row.draft->notes, "@note");
      EXPECT_TRUE(row.draft->quantity.has_value());  // "-5" read as a number
      EXPECT_EQ(row.draft->accountName, "=HYPERLINK(\"http://x\")");
    }
  }
}

// The writers that take an activity's cells straight from the statement
// find each cell by its column's name: a reordered SELECT list gives the
// same cells, and a cell of another type still sends the row the long way.
TEST(StoredActivityCells, AReorderedRowGivesTheSameCells) {
  const db::ActivityRecordsTable table;
  std::vector<std::pair<std::string, db::SqlValue>> cells;
  // All columns of the table are present and start as null; the setter then fills the needed ones
  // by their index, which works because the list is in definition order.
  for (const auto& c : table.def().columns) cells.emplace_back(std::string(c.sqlName), db::SqlValue());
  using Col = db::ActivityRecordsTable::Col;
  auto set = [&](std::size_t col, db::SqlValue v) { cells[col].second = std::move(v); };
  set(Col::id, std::string("a1"));
  set(Col::accountId, std::string("acc"));
  set(Col::type, std::string("BUY"));
  set(Col::status, std::string("posted"));
  set(Col::activityDate, std::int64_t{1'700'000'000});
  set(Col::quantity, std::string("3"));
  set(Col::currency, std::string("EUR"));
  set(Col::isExternal, std::int64_t{1});
  set(Col::fxRate, std::string("1.25"));
  set(Col::needsReview, std::int64_t{0});
  set(Col::isUserModified, std::int64_t{1});
  set(Col::createdAt, std::int64_t{1'700'000'200});
  set(Col::updatedAt, std::int64_t{1'700'000'300});

  const db::RowMap forwardRow(cells);
  std::vector<std::pair<std::string, db::SqlValue>> reversedCells(cells.rbegin(), cells.rend());
  const db::RowMap reversedRow(reversedCells);
  for (const db::RowMap* row : {&forwardRow, &reversedRow}) {
    // The plan is made for each row, since it ties the table's columns to that row's positions.
    // Using the forward plan on the reversed row would read the wrong cells.
    const db::ColumnPlan plan = table.plan(*row);
    StoredCellsOf<db::RowMap> c(*row, plan);
    const ActivityCells a = readActivityCells(c);
    // Asked after the cells are read, because a cell that does not fit is noticed during the read.
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(a.id, "a1");
    EXPECT_EQ(a.accountId, "acc");
    // No asset id was set, and a null cell comes back as an empty optional without making the read
    // fail.
    EXPECT_EQ(a.assetId, std::nullopt);
    EXPECT_EQ(a.activityDate, db::UnixTime(1'700'000'000));
    EXPECT_EQ(a.quantity, "3");
    EXPECT_EQ(a.fxRate, "1.25");
    EXPECT_EQ(a.isExternal, true);
    EXPECT_FALSE(a.needsReview);
    EXPECT_TRUE(a.isUserModified);
    EXPECT_EQ(a.updatedAt, db::UnixTime(1'700'000'300));
  }

  // In a reversed list of n cells, column k sits at n - 1 - k, so this changes the exchange rate
  // and no other cell.
  reversedCells[reversedCells.size() - 1 - Col::fxRate].second = std::string("1.250");  // not the canonical text
  const db::RowMap odd(reversedCells);
  const db::ColumnPlan plan = table.plan(odd);
  StoredCellsOf<db::RowMap> c(odd, plan);
  (void)readActivityCells(c);
  // "1.250" equals 1.25 in value but would be written differently, so the direct path has to
  // refuse it and leave the row to the mapped one.
  EXPECT_FALSE(c.ok());
}

}  // namespace
}  // namespace cindral::exporting
