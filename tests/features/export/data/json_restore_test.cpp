// Export, preview and restore on real SQLCipher files.

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/database/maintenance/database_files.h"
#include "core/database/maintenance/sqlite_backup.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_service.h"
#include "export_fixture.h"
#include "features/export/data/json_export_service.h"
#include "features/export/data/json_restore_service.h"
#include "features/export/data/export_providers.h"
#include "features/export/data/restore_file_picker.h"

namespace cindral::exporting {
namespace {

using namespace cindral::exporting::testing;

// Local time. The file name uses it as it stands (140509), while exportedAt is expected in UTC as
// 12:05:09, two hours earlier in summer.
QDateTime fixedClock() { return QDateTime(QDate(2024, 6, 1), QTime(14, 5, 9)); }

// Fills a ledger whose values differ from their exported form: padded decimals, control
// characters, a deleted snapshot, a currency code with spaces. Tests below rely on the ids, on the
// three activities and on the order of insertion, which is the order of the exported lists.
void seedLedger(ExportDatabase& d) {
  d.insert(db::PlatformRecordsTable(),
           db::PlatformRecordsCompanion::insert("pl1", "Broker Co", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d.insert(db::PortfolioRecordsTable(),
           db::PortfolioRecordsCompanion::insert("pf1", "Main", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d.account("a1", "Broker", "USD", "pf1");
  d.account("a2", "Cash 账户", "EUR");
  d.asset("s1", "AAPL");
  d.asset("fx1", "EUR/USD", "USD", "fx");
  d.activity("t1", "a1", "s1", "buy", localTime(2024, 3, 5), "10", "12.50", nullptr, std::string("imp-1"));
  // Same content and same idempotency key as t1. A replace must bring back both rows, since the
  // bundle is the whole ledger and not a set of new imports.
  d.activity("t2", "a1", "s1", "buy", localTime(2024, 3, 5), "10", "12.50", nullptr, std::string("imp-1"));
  d.activity("t3", "a2", std::nullopt, "deposit", localTime(2024, 3, 1, 9, 30), nullptr, nullptr, "1000");
  // The tab, the double quotes and the character 1 each need a JSON escape, next to Chinese text
  // that needs none.
  d.exec("UPDATE activity_records SET notes = '工资' || char(9) || '\"月\"' || char(1) WHERE id = 't3'");
  d.quote("q1", "s1", localTime(2024, 3, 5), "12.5000");
  // The pair is split at the slash of the symbol: EUR/USD gives from EUR, to USD, with the rate
  // 1.085.
  d.quote("q2", "fx1", localTime(2024, 3, 5), "1.0850", "market");
  d.insert(db::HoldingsSnapshotRecordsTable(),
           db::HoldingsSnapshotRecordsCompanion::insert("h1", "a1", localTime(2024, 3, 6), localTime(2024, 3, 6)));
  d.insert(db::SnapshotPositionRecordsTable(),
           db::SnapshotPositionRecordsCompanion::insert("sp1", "h1", "s1", Decimal::parse("20"), "USD"));
  d.insert(db::SnapshotBalanceRecordsTable(),
           db::SnapshotBalanceRecordsCompanion::insert("sb1", "h1", "cash", "USD", Decimal::parse("-0.010")));
  // A soft-deleted snapshot whose rows must stay out of the bundle.
  auto gone = db::HoldingsSnapshotRecordsCompanion::insert("h2", "a1", localTime(2024, 3, 7), localTime(2024, 3, 7));
  // Just the snapshot gets a deletion time. Its position sp2 carries no mark of its own, so the
  // export has to drop it by looking at its parent.
  gone.deletedAt = localTime(2024, 3, 8);
  d.insert(db::HoldingsSnapshotRecordsTable(), gone);
  d.insert(db::SnapshotPositionRecordsTable(),
           db::SnapshotPositionRecordsCompanion::insert("sp2", "h2", "s1", Decimal::parse("1"), "USD"));
  d.insert(db::TaxonomyRecordsTable(),
           db::TaxonomyRecordsCompanion::insert("x1", "Class", "custom", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d.insert(db::TaxonomyCategoryRecordsTable(), db::TaxonomyCategoryRecordsCompanion::insert(
                                                   "c1", "x1", "Stocks", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d.insert(db::AssetTaxonomyAssignmentRecordsTable(),
           db::AssetTaxonomyAssignmentRecordsCompanion::insert("as1", "s1", "x1", "c1", localTime(2024, 1, 1),
                                                               localTime(2024, 1, 1)));
  // The spaces and lower case are on purpose: the export is expected to give USD.
  d.kv("finance.base_currency", " usd ");
  d.kv("ui.note", "第一");
}

// The leading colons matter: inside this namespace a plain testing would find
// cindral::exporting::testing, not GoogleTest. Each test gets its own temporary folder, and the
// databases, being locals of the test body, are gone before it is removed.
class JsonRestoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // mkpath also succeeds on a folder that exists, so a test may call this again with the same name
  // to reach the folder of its open database, as the checks of the local backups do.
  QString folder(const QString& name) {
    const QString path = dir.path() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    return path;
  }
  // Each call starts from an empty store, so a preference found after a restore was set by that
  // restore.
  std::shared_ptr<PreferencesService> preferences() {
    return std::make_shared<PreferencesService>(std::make_shared<InMemoryPreferencesStore>(),
                                                AppLogger::named(QStringLiteral("Cindral.偏好设置")));
  }
};

// Reads the export back through the JSON parser and checks order, number forms, time zones and
// null handling on the rows of seedLedger, then compares the file with the text of the in-memory
// bundle.
TEST_F(JsonRestoreTest, ExportWritesEveryKeyWithCanonicalValues) {
  ExportDatabase d(folder("a"));
  seedLedger(d);
  JsonExportService exporter(d.db, nullptr, std::nullopt, QStringLiteral("1.2.0+7"), fixedClock);
  ExportedFile file = waitTask(exporter.exportFile());
  EXPECT_EQ(file.fileName, "cindral-backup-20240601-140509.json");
  EXPECT_EQ(file.mimeType, "application/json");
  ASSERT_FALSE(file.bytes.startsWith("\xEF\xBB\xBF"));
  const Json root = Json::parse(file.bytes.toStdString());

  std::vector<std::string> keys;
  // The comparison is with the order of the keys in the file, so it needs a Json type that keeps
  // that order when it parses.
  for (auto it = root.begin(); it != root.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "appName", "appVersion", "exportedAt", "baseCurrency",
                                            "platforms", "portfolios", "accounts", "assets", "activities", "quotes",
                                            "fxRates", "holdingsSnapshots", "snapshotPositions", "snapshotBalances",
                                            "taxonomies", "taxonomyCategories", "assetTaxonomyAssignments",
                                            "settings", "importTemplates"}));
  EXPECT_EQ(root["appVersion"], "1.2.0+7");
  EXPECT_EQ(root["baseCurrency"], "USD");
  EXPECT_EQ(root["exportedAt"], "2024-06-01T12:05:09.000Z");
  EXPECT_EQ(root["activities"][0]["unitPrice"], "12.5");
  // A local midnight in March keeps its own offset of one hour, unlike exportedAt, which is turned
  // into UTC.
  EXPECT_EQ(root["activities"][0]["activityDate"], "2024-03-05T00:00:00.000+01:00");
  // t1 has no notes: the key is present and holds null.
  EXPECT_TRUE(root["activities"][0]["notes"].is_null());
  EXPECT_EQ(root["snapshotBalances"][0]["amount"], "-0.01");
  EXPECT_EQ(root["snapshotPositions"].size(), 1u);  // sp2 belongs to the deleted snapshot
  EXPECT_EQ(root["holdingsSnapshots"].size(), 1u);
  // Two quotes are stored, but s1 is no currency pair, so q2 alone becomes a rate.
  ASSERT_EQ(root["fxRates"].size(), 1u);
  EXPECT_EQ(root["fxRates"][0]["from"], "EUR");
  EXPECT_EQ(root["fxRates"][0]["to"], "USD");
  EXPECT_EQ(root["fxRates"][0]["rate"], "1.085");
  // The exporter was built with a null preferences service; the key stays and holds an empty
  // object.
  EXPECT_EQ(root["settings"]["preferences"], Json::object());
  EXPECT_EQ(root["settings"]["appKv"]["ui.note"], "第一");
  // Fixes the layout too: two spaces of indent, and below, an empty list closed on its own line.
  EXPECT_NE(file.bytes.indexOf("\n  \"schemaVersion\": 1,"), -1);
  EXPECT_NE(file.bytes.indexOf("\"importTemplates\": []"), -1);
  // Characters outside ASCII are written as themselves.
  EXPECT_NE(file.bytes.indexOf("第一"), -1);
  // The streamed text is the bundle's own text.
  EXPECT_EQ(file.bytes, waitTask(exporter.build()).toJsonBytes());
}

// The file's room is reserved from the row counts: a record far larger than
// that estimate makes the buffer move while it is written, past the point
// the writer has already faulted in.
TEST_F(JsonRestoreTest, StreamedTextStaysTheBundlesTextWhenARecordOutgrowsTheReservedRoom) {
  ExportDatabase d(folder("big"));
  seedLedger(d);
  std::string notes;
  // Grows the notes to at least 2 MiB from pieces of 6 and 3 bytes. Nearly each character needs an
  // escape or takes several bytes, so the written text is longer than the stored one: the 3-byte
  // piece becomes 9 characters, as the character 1 alone takes six.
  for (int i = 0; notes.size() < (2u << 20); ++i) notes += i % 7 ? "x\"第\t" : "\u0001 \"";
  d.run([&notes](db::DatabaseSession& s) {
    // Bound as a parameter, so the quotes and control characters reach the cell without passing
    // through SQL text.
    s.execute("UPDATE activity_records SET notes = ? WHERE id = 't1'", std::vector<db::SqlValue>{notes});
  });
  JsonExportService exporter(d.db, nullptr, std::nullopt, QStringLiteral("1.0"), fixedClock);
  const ExportedFile file = waitTask(exporter.exportFile());
  // Makes sure the long notes did land in the file; otherwise the comparison below would prove
  // nothing about a moved buffer.
  EXPECT_GT(file.bytes.size(), 2 << 20);
  EXPECT_EQ(file.bytes, waitTask(exporter.build()).toJsonBytes());
}

// Activities and quotes are written straight from their cells where the
// cells are in the stored forms; every other form is read as a record.
TEST_F(JsonRestoreTest, StreamedTextStaysTheBundlesTextForEveryCellForm) {
  ExportDatabase d(folder("cells"));
  seedLedger(d);
  int n = 0;
  // Decimals as a user or an import might have stored them. Each goes into a quote and into the
  // fee of an activity, so both direct writers meet the same forms.
  for (const char* close : {"12.50", "007", "-0", "1e3", "-0.000", "100", "0.5", "-12.034"}) {
    // A new day for each quote, because a second quote of the same asset, day and source is
    // refused by the table.
    d.quote("c" + std::to_string(n), "s1", localTime(2024, 4, 1 + n), close);
    d.activity("ca" + std::to_string(n), "a1", "s1", "buy", localTime(2024, 4, 1 + n), "1", "1");
    d.exec("UPDATE activity_records SET fee = '" + std::string(close) + "' WHERE id = 'ca" + std::to_string(n) + "'");
    ++n;
  }
  d.exec("UPDATE quote_records SET close = 12 WHERE id = 'c0'");               // an integer decimal
  d.exec("UPDATE quote_records SET day = day + 0.5 WHERE id = 'c1'");           // a real time
  d.exec("UPDATE quote_records SET is_adjusted = '1' WHERE id = 'c2'");         // a text flag
  d.exec("UPDATE quote_records SET updated_at = '1700000000' WHERE id = 'c3'");  // text in a column not written
  // The settlement date has no key in the exported activity, yet an odd value in it must not make
  // the two ways of writing differ.
  d.exec("UPDATE activity_records SET settlement_date = '5' WHERE id = 'ca4'");
  d.exec("UPDATE activity_records SET created_at = created_at + 0.25 WHERE id = 'ca5'");
  d.exec("UPDATE activity_records SET currency = 42 WHERE id = 'ca6'");          // a number where text belongs
  JsonExportService exporter(d.db, nullptr, std::nullopt, QStringLiteral("1.0"), fixedClock);
  const ExportedFile file = waitTask(exporter.exportFile());
  // This is the main check: build reads the rows as records and exportFile may copy cells, and
  // both must give the same bytes.
  EXPECT_EQ(file.bytes, waitTask(exporter.build()).toJsonBytes());
  const Json root = Json::parse(file.bytes.toStdString());
  std::vector<std::string> closes;
  for (const Json& q : root["quotes"]) closes.push_back(q["close"]);
  // The list follows insertion: q1 and q2, then c0 to c7. c0 shows the 12 set above in place of
  // its 12.50, 007 loses its zeros, 1e3 is written out as 1000, and both forms of minus zero
  // become 0.
  EXPECT_EQ(closes, (std::vector<std::string>{"12.5", "1.085", "12", "7", "0", "1000", "0", "100", "0.5", "-12.034"}));
  // Index 9 is ca6: the three seeded activities take 0 to 2 and ca0 starts at 3.
  EXPECT_EQ(root["activities"][9]["currency"], "42");
}

// A row that cannot be read fails the file as it fails the bundle, early or
// late in a long list (its text is written on a helper thread).
TEST_F(JsonRestoreTest, AnUnreadableRowFailsTheFileAsItFailsTheBundle) {
  ExportDatabase d(folder("unreadable"));
  seedLedger(d);
  // Adds 1500 quotes, m0 to m1499, one day apart from noon UTC on 1 January 2000. They end in
  // 2004, well before the seeded quote of 2024, so no two share a day.
  d.exec("INSERT INTO quote_records (id, asset_id, day, close, currency, created_at) "
         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1499) "
         "SELECT 'm' || i, 's1', 946728000 + i * 86400, '1', 'USD', 946728000 FROM n");
  JsonExportService exporter(d.db, nullptr, std::nullopt, QStringLiteral("1.0"), fixedClock);
  // q1 is the first quote of the list and m1490 is close to its end, which gives an early and a
  // late failure.
  for (const char* id : {"q1", "m1490"}) {
    d.exec(std::string("UPDATE quote_records SET close = 'abc' WHERE id = '") + id + "'");
    std::string fromBundle, fromFile;
    try {
      (void)waitTask(exporter.build());
    } catch (const std::exception& e) {
      fromBundle = e.what();
    }
    try {
      (void)waitTask(exporter.exportFile());
    } catch (const std::exception& e) {
      fromFile = e.what();
    }
    // Without this check two calls that both succeed would leave two empty texts, and the
    // comparison below would pass.
    EXPECT_FALSE(fromBundle.empty()) << id;
    EXPECT_EQ(fromFile, fromBundle) << id;
    // Mends the row before the next round, so that each round has exactly one unreadable row.
    d.exec(std::string("UPDATE quote_records SET close = '1' WHERE id = '") + id + "'");
  }
  // After two failures the same exporter still gives a full and correct file.
  EXPECT_EQ(waitTask(exporter.exportFile()).bytes, waitTask(exporter.build()).toJsonBytes());
}

// The JSON copy of a plain ledger is written from the same read as its
// database copy; when it fails, the replace stops before anything changes,
// and the database copy already taken stays among the backups.
TEST_F(JsonRestoreTest, AFailingJsonCopyStopsTheReplaceBeforeItChangesAnything) {
  // The missing key makes this a plain database, the case in which a replace also takes a JSON
  // copy.
  ExportDatabase d(folder("copyfail"), QStringLiteral("cindral"), std::nullopt);
  seedLedger(d);
  JsonExportService exporter(d.db, nullptr, std::nullopt, QString());
  // Built while the ledger can still be read. The bad price set next therefore breaks the copy of
  // the current ledger and not the bundle to be restored.
  auto bundle = std::make_shared<const ExportBundle>(waitTask(exporter.build()));
  d.exec("UPDATE quote_records SET close = 'abc' WHERE id = 'q1'");
  JsonRestoreService restorer(d.db, nullptr, std::nullopt);
  int saves = 0;
  // The lambda is a coroutine that captures by reference, so the callback object and the counter
  // must outlive the task; both are locals here and waitTask ends first.
  SaveBackup save = [&saves](QString, QByteArray) -> QCoro::Task<std::optional<QString>> {
    ++saves;
    co_return std::nullopt;
  };
  const std::string before = d.dump();
  EXPECT_ANY_THROW(waitTask(restorer.restore(save, bundle, RestoreMode::replace)));
  // The text could not be written, so the callback never got any bytes to save.
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(d.dump(), before);
  EXPECT_EQ(db::listLocalBackups(QStringLiteral("cindral"), folder("copyfail")).size(), 1u);
}

// Sends a ledger through file, bundle and database and back into a bundle. It also fixes which
// tables outside the bundle a replace leaves alone and which it empties.
TEST_F(JsonRestoreTest, ReplaceRestoreIntoAFreshFileGivesBackTheSameBundle) {
  ExportDatabase source(folder("src"));
  seedLedger(source);
  JsonExportService exporter(source.db, nullptr, std::nullopt, QString());
  ExportedFile file = waitTask(exporter.exportFile());
  auto bundle = std::make_shared<const ExportBundle>(ExportBundle::fromJsonString(file.bytes.toStdString()));
  // Parsing loses nothing: the bundle written out again equals the JSON it came from.
  EXPECT_EQ(bundle->toJson(), Json::parse(file.bytes.toStdString()));

  ExportDatabase target(folder("dst"));
  // Three tables that the bundle does not carry. The ignored health issue and the outbox row must
  // survive the replace, the widget target must not.
  target.exec("INSERT INTO health_issue_ignore_records (id, kind, key, ignored_at) VALUES ('i1', 'k', 'x', 0)");
  target.exec("INSERT INTO widget_target_records (id, logical_id, target_key, target_value, created_at, updated_at) "
              "VALUES ('w1', 'l', 't', '1', 0, 0)");
  target.exec("INSERT INTO sync_outbox_records (id, entity, entity_id, op, payload, hlc, created_at) "
              "VALUES ('o1', 'e', 'x', 'upsert', '{}', 'h', 0)");
  auto prefs = preferences();
  JsonRestoreService restorer(target.db, prefs, std::nullopt);
  int saves = 0;
  SaveBackup save = [&saves](QString name, QByteArray) -> QCoro::Task<std::optional<QString>> {
    ++saves;
    EXPECT_TRUE(name.startsWith("cindral-backup-before-restore-"));
    co_return std::nullopt;
  };
  RestoreResult result = waitTask(restorer.restore(save, bundle, RestoreMode::replace));
  // A replace has nothing to skip, so the inserted counts have to match the bundle in each kind.
  EXPECT_EQ(result.inserted, bundle->counts());
  EXPECT_EQ(result.skipped.total(), 0);
  // The ledger is encrypted: no clear JSON copy, the keyed database copy instead.
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(result.backupBytes);
  ASSERT_TRUE(result.databaseBackupPath);
  const auto backups = db::listLocalBackups(QStringLiteral("cindral"), folder("dst"));
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].path, *result.databaseBackupPath);
  EXPECT_EQ(backups[0].kind, "pre-restore");
  {
    // Opening the copy with the ledger's own key shows that it is encrypted under it. The count of
    // 1 shows that it was taken before the tables were emptied, since the target itself ends with
    // 0.
    auto copy = db::openOrThrow(*result.databaseBackupPath, kTestKey);
    // Starts at -1, so a query whose callback is never called cannot pass for a count.
    std::int64_t widgets = -1;
    copy.query("SELECT count(*) FROM widget_target_records", {},
               [&](const db::SqliteStatement& r) { widgets = std::get<std::int64_t>(r.value(0)); });
    EXPECT_EQ(widgets, 1);
  }

  EXPECT_EQ(target.count("health_issue_ignore_records"), 1);
  EXPECT_EQ(target.count("sync_outbox_records"), 1);
  EXPECT_EQ(target.count("widget_target_records"), 0);
  // One marker asks for the projections of all scopes to be rebuilt from the beginning, as none of
  // the derived data fits the new rows.
  EXPECT_EQ(target.count("projection_state_records", "scope = '@all' AND dirty_from = 0"), 1);

  JsonExportService again(target.db, nullptr, std::nullopt, QString());
  ExportBundle second = waitTask(again.build());
  // The export time comes from the clock and differs between the two exports; it is evened out so
  // that the rest can be compared.
  second.exportedAt = bundle->exportedAt;
  EXPECT_EQ(second.toJson(), bundle->toJson());
}

TEST_F(JsonRestoreTest, ReplaceOnAPlainDatabaseSavesTheJsonCopyAndRestoresPreferences) {
  ExportDatabase d(folder("plain"), QStringLiteral("cindral"), std::nullopt);
  seedLedger(d);
  // Lists that are left out count as empty, so this bundle clears the ledger. The locale is a name
  // the app does not know.
  Json b = Json::parse(R"({"schemaVersion": 1, "settings": {"appKv": {"k": "v"},
                           "preferences": {"themeMode": "dark", "localeMode": "klingon"}}})");
  auto bundle = std::make_shared<const ExportBundle>(ExportBundle::fromJson(b));
  auto prefs = preferences();
  JsonRestoreService restorer(d.db, prefs, std::nullopt);
  QByteArray saved;
  // The bytes are taken by value, so the coroutine owns them, and a copy is kept for the checks
  // below.
  SaveBackup save = [&saved](QString, QByteArray bytes) -> QCoro::Task<std::optional<QString>> {
    saved = bytes;
    co_return QStringLiteral("/exports/x.json");
  };
  RestoreResult result = waitTask(restorer.restore(save, bundle, RestoreMode::replace));
  // The path is whatever the callback returned; the service hands it on.
  EXPECT_EQ(result.backupPath, "/exports/x.json");
  ASSERT_TRUE(result.backupBytes);
  EXPECT_EQ(*result.backupBytes, saved);
  // The saved copy holds the three activities of the old ledger, while the table is empty
  // afterwards: the copy was taken first.
  EXPECT_EQ(ExportBundle::fromJsonString(saved.toStdString()).activities.size(), 3u);
  EXPECT_EQ(d.count("activity_records"), 0);
  // The two seeded settings are gone and the single one from the bundle is there, so settings are
  // replaced and not merged.
  EXPECT_EQ(d.count("app_kv"), 1);
  EXPECT_EQ(prefs->themeMode(), ThemeMode::dark);
  // An unknown locale name falls back to the system setting and does not fail the restore.
  EXPECT_EQ(prefs->localeMode(), AppLocaleMode::system);
}

// Covers two kinds of failure: one that the database raises while rows are written, which has to
// be rolled back, and one that validation finds before anything is touched.
TEST_F(JsonRestoreTest, FailuresLeaveTheDatabaseAsItWas) {
  ExportDatabase d(folder("fail"));
  seedLedger(d);
  JsonExportService exporter(d.db, nullptr, std::nullopt, QString());
  Json broken = waitTask(exporter.build()).toJson();
  // Two assignments of one asset and taxonomy: only the unique index sees it.
  Json extra = broken["assetTaxonomyAssignments"][0];
  // A new id keeps the primary key satisfied, so that the pair of asset and taxonomy is the part
  // that clashes.
  extra["id"] = "as2";
  broken["assetTaxonomyAssignments"].push_back(extra);
  auto bundle = std::make_shared<const ExportBundle>(ExportBundle::fromJson(broken));
  JsonRestoreService restorer(d.db, nullptr, std::nullopt);
  int saves = 0;
  SaveBackup save = [&saves](QString, QByteArray) -> QCoro::Task<std::optional<QString>> {
    ++saves;
    co_return std::nullopt;
  };

  const std::string before = d.dump();
  // The error comes from SQLite and not from the validation, so its type is not fixed here.
  EXPECT_ANY_THROW(waitTask(restorer.restore(save, bundle, RestoreMode::replace)));
  EXPECT_EQ(d.dump(), before);

  // A bundle that fails validation never reaches the save callback, and
  // keeps no database copy.
  const auto copies = db::listLocalBackups(QStringLiteral("cindral"), folder("fail")).size();
  // No account has this id, so the reference fails in both modes before the doubled assignment is
  // reached.
  broken["activities"][0]["accountId"] = "nobody";
  auto invalid = std::make_shared<const ExportBundle>(ExportBundle::fromJson(broken));
  EXPECT_THROW(waitTask(restorer.restore(save, invalid, RestoreMode::replace)), BundleValidationException);
  EXPECT_THROW(waitTask(restorer.restore(save, invalid, RestoreMode::merge)), BundleValidationException);
  // Covers all three calls. The ledger is encrypted, so the first replace does not offer a JSON
  // copy either.
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(d.dump(), before);
  EXPECT_EQ(db::listLocalBackups(QStringLiteral("cindral"), folder("fail")).size(), copies);
}

TEST_F(JsonRestoreTest, LargeListsKeepTheirOrderAndFailWhereOneRowAtATimeWould) {
  // Lists of thousands of rows are built on a helper thread ahead of the
  // writes; the rows land in bundle order, and a bad row still fails the
  // restore as a whole, with its own message.
  ExportDatabase d(folder("large"));
  d.account("a1", "Broker");
  d.asset("s1", "AAPL");
  d.activity("t0", "a1", "s1", "buy", localTime(2024, 3, 5), "10", "12.50");
  d.quote("q0", "s1", localTime(2024, 3, 5), "12.5");
  JsonExportService exporter(d.db, nullptr, std::nullopt, QString());
  Json bundle = waitTask(exporter.build()).toJson();
  const Json activity = bundle["activities"][0];
  const Json quote = bundle["quotes"][0];
  // Enough rows that the lists are split up and built ahead on another thread.
  constexpr int kRows = 9000;
  std::vector<std::string> order;
  for (int i = 0; i < kRows; ++i) {
    Json a = activity;
    // 7919 shares no factor with 9000, so the ids t1 to t9000 each appear once but in scattered
    // order: t1, t7920, t6839 and so on. Rows sorted by id along the way would show up in the
    // comparison with order.
    a["id"] = "t" + std::to_string((i * 7919) % kRows + 1);  // not in id order
    a["fee"] = std::to_string(i % 5);
    order.push_back(a["id"].get<std::string>());
    bundle["activities"].push_back(a);
    Json q = quote;
    q["id"] = "q" + std::to_string(i + 1);
    // Steps of 86400 seconds from noon stay on separate calendar days even when a clock change
    // moves them by an hour. The last of them falls in 2004, far from q0 in 2024.
    q["day"] = exportInstantText(UnixTime(localTime(1980, 1, 1, 12).seconds() + std::int64_t{86400} * i));
    bundle["quotes"].push_back(q);
  }
  auto full = std::make_shared<const ExportBundle>(ExportBundle::fromJson(bundle));

  // A merge skips the stored rows among them and keeps the order of the rest.
  JsonRestoreService restorer(d.db, nullptr, std::nullopt);
  // An empty callback is enough here, because a merge takes no backup.
  RestoreResult merged = waitTask(restorer.restore({}, full, RestoreMode::merge));
  // The skipped one is t0, the activity that the bundle was built from and that is still stored.
  EXPECT_EQ(merged.skipped.activities, 1);
  EXPECT_EQ(merged.inserted.activities, kRows);
  EXPECT_EQ(merged.skipped.quotes, 1);
  EXPECT_EQ(merged.inserted.quotes, kRows);
  const std::vector<std::string> stored = d.run([](DatabaseSession& s) {
    std::vector<std::string> ids;
    // The rowid follows the order of insertion, so this reads the rows as the merge wrote them.
    s.query("SELECT id FROM activity_records WHERE id <> 't0' ORDER BY rowid", {},
            [&](const db::SqliteStatement& r) { ids.push_back(std::get<std::string>(r.value(0))); });
    return ids;
  });
  EXPECT_EQ(stored, order);

  // A preview counts them on several threads as it would one by one, and
  // names the failure met first in list order.
  const RestorePreview everyRowStored = waitTask(restorer.preview(full));
  // After the merge the 9000 new rows and t0 are all stored, which makes 9001 conflicts.
  EXPECT_EQ(everyRowStored.conflicts.activities, kRows + 1);
  EXPECT_EQ(everyRowStored.conflicts.quotes, kRows + 1);
  {
    Json half = bundle;
    // Renames the odd places from 1 to 8999, 4500 activities in all. Of 9001 this leaves 4501
    // known ids, which is kRows / 2 + 1.
    for (int i = 1; i <= kRows; i += 2) half["activities"][i]["id"] = "new" + std::to_string(i);
    auto halfBundle = std::make_shared<const ExportBundle>(ExportBundle::fromJson(half));
    const RestorePreview preview = waitTask(restorer.preview(halfBundle));
    EXPECT_EQ(preview.conflicts.activities, kRows / 2 + 1);
    Json broken = bundle;
    // The bad quote sits at place 50 and the bad activity at 8995. Activities come before quotes,
    // so the activity has to be named even if another thread meets the quote sooner.
    broken["quotes"][50]["close"] = "x";
    broken["activities"][kRows - 5]["accountId"] = "nobody";
    auto invalid = std::make_shared<const ExportBundle>(ExportBundle::fromJson(broken));
    try {
      (void)waitTask(restorer.preview(invalid));
      ADD_FAILURE() << "previewed";
    } catch (const BundleValidationException& e) {
      EXPECT_EQ(std::string(e.what()), "活动 " + broken["activities"][kRows - 5]["id"].get<std::string>() +
                                           " 引用了不存在的账户 nobody。");
    }
  }

  // A replace writes them all, and reads back as the same bundle.
  ExportDatabase target(folder("large-target"));
  JsonRestoreService into(target.db, nullptr, std::nullopt);
  RestoreResult replaced = waitTask(into.restore({}, full, RestoreMode::replace));
  EXPECT_EQ(replaced.inserted, full->counts());
  // Its schema, the marker triggers set aside while the rows went in, is back as it was.
  auto schema = [](ExportDatabase& db) {
    return db.run([](DatabaseSession& s) {
      std::vector<std::string> rows;
      s.query("SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master ORDER BY type, name", {},
              [&](const db::SqliteStatement& r) { rows.push_back(std::get<std::string>(r.value(0))); });
      return rows;
    });
  };
  ExportDatabase pristine(folder("large-pristine"));
  // Compared with a database that never saw a restore, so a trigger or index that was not put
  // back, or came back changed, shows up.
  EXPECT_EQ(schema(target), schema(pristine));
  // Tries the unique index in practice: a copy of q5 under a new id has the same asset, day and
  // source and must be refused.
  EXPECT_ANY_THROW(target.exec("INSERT INTO quote_records (id, asset_id, day, close, currency, source, created_at) "
                               "SELECT 'dup', asset_id, day, close, currency, source, created_at FROM quote_records "
                               "WHERE id = 'q5'"));
  JsonExportService again(target.db, nullptr, std::nullopt, QString());
  ExportBundle second = waitTask(again.build());
  second.exportedAt = full->exportedAt;
  EXPECT_EQ(second.toJson(), full->toJson());

  // A row that fails only while it is built, late in a long list: nothing
  // stays, and the message is the row's own.
  ExportDatabase fresh(folder("large-fresh"));
  // The account and the asset exist already, so the references of the activities hold and the fee
  // is what fails.
  fresh.account("a1", "Broker");
  fresh.asset("s1", "AAPL");
  JsonRestoreService merger(fresh.db, nullptr, std::nullopt);
  const std::string before = fresh.dump();
  // Place 1 fails right after the start, place 8998 once thousands of rows have been handled; in
  // both cases the merge has to leave no trace.
  for (const int at : {1, kRows - 2}) {
    Json broken = bundle;
    broken["activities"][at]["fee"] = "x";
    auto invalid = std::make_shared<const ExportBundle>(ExportBundle::fromJson(broken));
    try {
      (void)waitTask(merger.restore({}, invalid, RestoreMode::merge));
      ADD_FAILURE() << "restored";
    } catch (const BundleValidationException& e) {
      EXPECT_STREQ(e.what(), "activity 的 fee 不是有效数字：x。");
    }
    EXPECT_EQ(fresh.dump(), before);
  }

  // A replace checks the large lists' rows before it saves or writes
  // anything, and names the failure met first in list order: here the
  // activity, though a quote further on fails as well.
  Json broken = bundle;
  // Place 8900 of the activities against place 3 of the quotes: the order of the lists decides,
  // not the place within them.
  broken["activities"][kRows - 100]["fee"] = "x";
  broken["quotes"][3]["open"] = "y";
  auto invalid = std::make_shared<const ExportBundle>(ExportBundle::fromJson(broken));
  int saves = 0;
  SaveBackup save = [&saves](QString, QByteArray) -> QCoro::Task<std::optional<QString>> {
    ++saves;
    co_return std::nullopt;
  };
  const std::string targetBefore = target.dump();
  try {
    (void)waitTask(into.restore(save, invalid, RestoreMode::replace));
    ADD_FAILURE() << "restored";
  } catch (const BundleValidationException& e) {
    EXPECT_STREQ(e.what(), "activity 的 fee 不是有效数字：x。");
  }
  // With the activity mended, the quote is the first failure left and its message comes through.
  broken["activities"][kRows - 100]["fee"] = "1";
  invalid = std::make_shared<const ExportBundle>(ExportBundle::fromJson(broken));
  try {
    (void)waitTask(into.restore(save, invalid, RestoreMode::replace));
    ADD_FAILURE() << "restored";
  } catch (const BundleValidationException& e) {
    EXPECT_STREQ(e.what(), "quote 的 open 不是有效数字：y。");
  }
  EXPECT_EQ(saves, 0);
  // The target still holds the rows of the earlier replace, so this compares a full ledger and not
  // an empty one.
  EXPECT_EQ(target.dump(), targetBefore);
}

// The bundle uses other ids for things the ledger already has. A merge has to recognise them by
// content, skip them, and point the new rows at the stored ones.
TEST_F(JsonRestoreTest, MergeSkipsConflictsAndMapsOntoStoredRows) {
  ExportDatabase d(folder("merge"));
  d.account("a1", "Broker");
  d.asset("s1", "AAPL");
  // The key is what t2 of the bundle repeats; its id and its account are different.
  d.activity("t0", "a1", "s1", "buy", localTime(2024, 3, 1), "1", "1", nullptr, std::string("key-1"));
  d.quote("q0", "s1", localTime(2024, 3, 5), "10");
  d.insert(db::TaxonomyRecordsTable(),
           db::TaxonomyRecordsCompanion::insert("x1", "Class", "custom", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d.insert(db::TaxonomyCategoryRecordsTable(), db::TaxonomyCategoryRecordsCompanion::insert(
                                                   "c1", "x1", "Stocks", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d.insert(db::AssetTaxonomyAssignmentRecordsTable(),
           db::AssetTaxonomyAssignmentRecordsCompanion::insert("as0", "s1", "x1", "c1", localTime(2024, 1, 1),
                                                               localTime(2024, 1, 1)));
  d.insert(db::HoldingsSnapshotRecordsTable(),
           db::HoldingsSnapshotRecordsCompanion::insert("h0", "a1", localTime(2024, 3, 6), localTime(2024, 3, 6)));
  d.kv("shared", "mine");

  // b-s1 is the stored s1 under another id and b-h the stored h0. Whatever refers to them, such as
  // t1, q2 and sp1, has to be rewritten before it is inserted, or it would point at rows that were
  // skipped.
  const Json b = Json::parse(R"({
    "schemaVersion": 1,
    "accounts": [{"id": "a1", "name": "Broker", "type": "brokerage", "currency": "USD"},
                 {"id": "a2", "name": "Second", "type": "brokerage", "currency": "USD"}],
    "assets": [{"id": "b-s1", "symbol": "AAPL", "name": "Apple", "quoteCurrency": "USD"}],
    "activities": [
      {"id": "t1", "accountId": "a2", "assetId": "b-s1", "type": "buy", "currency": "USD",
       "activityDate": "2024-03-05T00:00:00.000+01:00"},
      {"id": "t2", "accountId": "a2", "assetId": "b-s1", "type": "buy", "currency": "USD",
       "activityDate": "2024-03-05T00:00:00.000+01:00", "idempotencyKey": "key-1"}],
    "quotes": [
      {"id": "q1", "assetId": "b-s1", "day": "2024-03-05T00:00:00.000+01:00", "close": "11", "currency": "USD",
       "source": "manual"},
      {"id": "q2", "assetId": "b-s1", "day": "2024-03-06T00:00:00.000+01:00", "close": "12", "currency": "USD",
       "source": "manual"}],
    "holdingsSnapshots": [{"id": "b-h", "accountId": "a1", "snapshotDate": "2024-03-06T00:00:00.000+01:00"}],
    "snapshotPositions": [{"id": "sp1", "snapshotId": "b-h", "assetId": "b-s1", "quantity": "2", "currency": "USD"}],
    "taxonomies": [{"id": "x1", "name": "Class", "kind": "custom"}],
    "taxonomyCategories": [{"id": "c1", "taxonomyId": "x1", "name": "Stocks"}],
    "assetTaxonomyAssignments": [{"id": "as1", "assetId": "b-s1", "taxonomyId": "x1", "categoryId": "c1"}],
    "settings": {"appKv": {"shared": "theirs", "fresh": "new"}}
  })");
  auto bundle = std::make_shared<const ExportBundle>(ExportBundle::fromJson(b));
  JsonRestoreService restorer(d.db, nullptr, std::nullopt);

  RestorePreview preview = waitTask(restorer.preview(bundle));
  EXPECT_EQ(preview.conflicts.accounts, 1);
  EXPECT_EQ(preview.conflicts.assets, 1);
  // This is t2, caught by its idempotency key; t1 is new.
  EXPECT_EQ(preview.conflicts.activities, 1);
  EXPECT_EQ(preview.conflicts.quotes, 1);  // q1 meets q0 through the mapped asset
  // b-h has the account and the day of h0 and so counts as the same snapshot.
  EXPECT_EQ(preview.conflicts.holdingsSnapshots, 1);
  // as1 clashes with as0 once its asset is mapped onto s1, since an asset has one assignment in a
  // taxonomy.
  EXPECT_EQ(preview.conflicts.assetTaxonomyAssignments, 1);
  EXPECT_EQ(preview.conflicts.taxonomies, 1);
  EXPECT_EQ(preview.conflicts.taxonomyCategories, 1);
  // One conflict in each of eight kinds. The doubled setting is not among them and is reported as
  // a warning.
  EXPECT_EQ(preview.totalConflicts(), 8);
  EXPECT_EQ(preview.warnings, std::vector<std::string>{"合并模式跳过 1 项已存在的设置。"});

  RestoreResult result = waitTask(restorer.restore({}, bundle, RestoreMode::merge));
  // The preview promises exactly what the merge then skips.
  EXPECT_EQ(result.skipped, preview.conflicts);
  EXPECT_EQ(result.inserted.accounts, 1);
  EXPECT_EQ(result.inserted.activities, 1);
  EXPECT_EQ(result.inserted.quotes, 1);
  EXPECT_EQ(result.inserted.snapshotPositions, 1);
  EXPECT_FALSE(result.backupBytes);
  EXPECT_FALSE(result.databaseBackupPath);
  EXPECT_EQ(d.text("SELECT asset_id FROM activity_records WHERE id = 't1'"), "s1");
  EXPECT_EQ(d.text("SELECT asset_id FROM quote_records WHERE id = 'q2'"), "s1");
  // Both references are mapped: the position was written for b-h and b-s1 and hangs on the stored
  // snapshot and asset.
  EXPECT_EQ(d.text("SELECT snapshot_id || '/' || asset_id FROM snapshot_position_records WHERE id = 'sp1'"), "h0/s1");
  // On a clash the stored setting wins; only the key that is missing is added.
  EXPECT_EQ(d.text("SELECT value FROM app_kv WHERE key = 'shared'"), "mine");
  EXPECT_EQ(d.text("SELECT value FROM app_kv WHERE key = 'fresh'"), "new");
  EXPECT_EQ(d.count("projection_state_records", "scope = '@all' AND dirty_from = 0"), 1);
  // Together with the line above: the row for all scopes is the only one, so the inserted rows
  // left no markers of their own beside it.
  EXPECT_EQ(d.count("projection_state_records"), 1);

  // Everything is there now: a second merge inserts nothing.
  RestoreResult again = waitTask(restorer.restore({}, bundle, RestoreMode::merge));
  // Repeating a merge is harmless for the data: t1, q2 and sp1 are now found by what the first run
  // stored.
  EXPECT_EQ(again.inserted.total(), 0);
  EXPECT_EQ(again.skipped.total(), bundle->counts().total());
}

// Reads the foreign keys from the live schema and checks the clearing order against them, so a
// table added later with a reference is covered without a change here.
TEST_F(JsonRestoreTest, ReplaceEmptiesChildrenBeforeTheirParents) {
  // A replace empties its tables with the foreign keys off: that gives what
  // enforced keys give only while every table that references an emptied
  // table is emptied too, and before it.
  ExportDatabase d(folder("order"));
  const auto& cleared = JsonRestoreService::clearedTables();
  // A table that is not in the list gets the size of the list as its position, which both checks
  // below make use of.
  auto position = [&](const std::string& t) { return std::find(cleared.begin(), cleared.end(), t) - cleared.begin(); };
  const auto tables = d.run([](DatabaseSession& s) {
    std::vector<std::pair<std::string, std::string>> refs;  // child, parent
    std::vector<std::string> names;
    s.query("SELECT name FROM sqlite_master WHERE type = 'table'", {},
            [&](const db::SqliteStatement& r) { names.push_back(std::get<std::string>(r.value(0))); });
    for (const auto& t : names) {
      // The word table is reserved in SQL, so the column of that name has to be quoted.
      s.query("SELECT \"table\" FROM pragma_foreign_key_list('" + t + "')", {},
              [&](const db::SqliteStatement& r) { refs.emplace_back(t, std::get<std::string>(r.value(0))); });
    }
    return refs;
  });
  // With no references found the loop would pass without checking anything.
  ASSERT_FALSE(tables.empty());
  for (const auto& [child, parent] : tables) {
    // A parent that is not emptied sets no condition on its children.
    if (position(parent) == static_cast<std::ptrdiff_t>(cleared.size())) continue;
    // A child that is missing from the list has the largest position and fails here too, which
    // catches a referencing table that a replace forgets to empty.
    EXPECT_LT(position(child), position(parent)) << child << " -> " << parent;
  }

  // Enforcement is back afterwards, after a failure too.
  seedLedger(d);
  JsonExportService exporter(d.db, nullptr, std::nullopt, QString());
  auto bundle = std::make_shared<const ExportBundle>(waitTask(exporter.build()));
  JsonRestoreService restorer(d.db, nullptr, std::nullopt);
  (void)waitTask(restorer.restore({}, bundle, RestoreMode::replace));
  EXPECT_EQ(d.count("pragma_foreign_keys", "foreign_keys = 1"), 1);
  Json broken = bundle->toJson();
  // An unreadable price, as opposed to the fee further down: the two take different ways to the
  // same exception.
  broken["quotes"][0]["close"] = "x";
  auto invalid = std::make_shared<const ExportBundle>(ExportBundle::fromJson(broken));
  EXPECT_THROW(waitTask(restorer.restore({}, invalid, RestoreMode::replace)), BundleValidationException);
  broken = bundle->toJson();
  broken["activities"][0]["fee"] = "x";  // seen only while the rows are written
  invalid = std::make_shared<const ExportBundle>(ExportBundle::fromJson(broken));
  const std::string before = d.dump();
  EXPECT_THROW(waitTask(restorer.restore({}, invalid, RestoreMode::replace)), BundleValidationException);
  EXPECT_EQ(d.dump(), before);
  EXPECT_EQ(d.count("pragma_foreign_keys", "foreign_keys = 1"), 1);
  // Tries the enforcement itself and not just the setting: a quote for an unknown asset must be
  // refused.
  EXPECT_ANY_THROW(d.exec("INSERT INTO quote_records (id, asset_id, day, close, currency, created_at) "
                          "VALUES ('qx', 'nobody', 0, '1', 'USD', 0)"));
}

// Quote keys are compared as asset, day and source joined by a bar, and the lookup must agree with
// that text even when a part contains the bar.
TEST_F(JsonRestoreTest, StoredQuoteKeysCompareAsTheirJoinedText) {
  // A stored key whose source holds the separator meets a bundle key whose
  // asset id does: their joined texts are one.
  ExportDatabase d(folder("sep"));
  d.asset("s1", "AAPL");
  // Joined, this key is s1|2024-03-05|2024-03-05|manual. The quote q1 below gives the same text
  // from the asset s1|2024-03-05, the day and the source manual, while q2 differs in its day and
  // is inserted.
  d.quote("q0", "s1", localTime(2024, 3, 5), "10", "2024-03-05|manual");
  const Json b = Json::parse(R"({
    "schemaVersion": 1,
    "assets": [{"id": "s1|2024-03-05", "symbol": "X", "name": "X", "quoteCurrency": "USD"}],
    "quotes": [
      {"id": "q1", "assetId": "s1|2024-03-05", "day": "2024-03-05", "close": "11", "currency": "USD",
       "source": "manual"},
      {"id": "q2", "assetId": "s1|2024-03-05", "day": "2024-03-06", "close": "11", "currency": "USD",
       "source": "manual"}]
  })");
  auto bundle = std::make_shared<const ExportBundle>(ExportBundle::fromJson(b));
  JsonRestoreService restorer(d.db, nullptr, std::nullopt);
  EXPECT_EQ(waitTask(restorer.preview(bundle)).conflicts.quotes, 1);
  RestoreResult result = waitTask(restorer.restore({}, bundle, RestoreMode::merge));
  EXPECT_EQ(result.inserted.quotes, 1);
  EXPECT_EQ(d.count("quote_records", "id = 'q2'"), 1);
}

// Takes a copy of a plain and of an encrypted database and looks into the tmp folder after success
// and after failure.
TEST_F(JsonRestoreTest, DatabaseCopyLeavesNoFileBehind) {
  // An apostrophe in the folder reaches the statement doubled.
  ExportDatabase plain(folder("it's"), QStringLiteral("cindral"), std::nullopt);
  plain.account("a1", "Broker");
  db::SqliteCopy copy = waitTask(db::createSqliteBackup(plain.db));
  // A plain SQLite file starts with this text. An encrypted one must not, which tells the two
  // copies apart further down.
  EXPECT_TRUE(copy.bytes.startsWith("SQLite format 3"));
  EXPECT_TRUE(copy.fileName.startsWith("cindral-") && copy.fileName.endsWith(".sqlite"));
  EXPECT_EQ(copy.mimeType, "application/x-sqlite3");
  EXPECT_TRUE(QDir(folder("it's") + "/tmp").entryList(QDir::Files).isEmpty());

  ExportDatabase keyed(folder("k"));
  keyed.account("a1", "Broker");
  DatabaseBackupService service;
  ExportedFile file = waitTask(service.createBackup(keyed.db));
  EXPECT_FALSE(file.bytes.startsWith("SQLite format 3"));
  const QString path = folder("k") + "/check.sqlite";
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(file.bytes);
  // Closed before SQLite opens the file, so that the buffered bytes are on disk.
  out.close();
  {
    // The copy opens with the key of its source, so the backup was not written under another one.
    auto connection = db::openOrThrow(path, kTestKey);
    std::int64_t accounts = 0;
    connection.query("SELECT count(*) FROM account_records", {},
                     [&](const db::SqliteStatement& r) { accounts = std::get<std::int64_t>(r.value(0)); });
    EXPECT_EQ(accounts, 1);
  }
  EXPECT_TRUE(QDir(folder("k") + "/tmp").entryList(QDir::Files).isEmpty());

  waitTask(keyed.db->close());
  // A closed database cannot be copied; the call has to throw and still leave the tmp folder
  // empty.
  EXPECT_ANY_THROW(waitTask(db::createSqliteBackup(keyed.db)));
  EXPECT_TRUE(QDir(folder("k") + "/tmp").entryList(QDir::Files).isEmpty());
  keyed.db.reset();
}

// Stands in for the system dialog. It notes the file types it was asked for and gives back the
// path set by the test, or nothing, which is what a cancelled dialog gives.
class FakeDialog final : public OpenFileDialog {
 public:
  std::optional<QString> answer;
  std::optional<RestoreFileTypeGroup> asked;
  QCoro::Task<std::optional<QString>> chooseOpenPath(RestoreFileTypeGroup group) override {
    asked = group;
    co_return answer;
  }
};

TEST_F(JsonRestoreTest, PickerReadsTheChosenFileOrNothing) {
  auto dialog = std::make_shared<FakeDialog>();
  FileSelectorRestoreFilePicker picker(dialog);
  // No answer is set yet, so the picker returns nothing and reads no file. The group is still
  // recorded and checked next.
  EXPECT_FALSE(waitTask(picker.pick(RestoreFileKind::sqlite)));
  EXPECT_EQ(dialog->asked->extensions, (QStringList{"sqlite", "db", "sqlite3"}));
  // The extension in capitals has to survive: the picker returns the name as it is on disk,
  // without its folder.
  const QString path = folder("pick") + "/backup.JSON";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{}");
  f.close();
  dialog->answer = path;
  auto picked = waitTask(picker.pick(RestoreFileKind::json));
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->name, "backup.JSON");
  EXPECT_EQ(picked->bytes, "{}");
  EXPECT_EQ(dialog->asked->label, "JSON");
  EXPECT_EQ(restoreFileTypeGroup(RestoreFileKind::encrypted).extensions, QStringList{"cdbackup"});
}

}  // namespace
}  // namespace cindral::exporting

namespace cindral::exporting {
namespace {

// Builds the services through their providers, with the database, preferences, logger and dialog
// overridden, and so checks the wiring more than the services.
TEST(ExportProviders, BuildEveryServiceOverTheCurrentDatabase) {
  QTemporaryDir dir;
  testing::ExportDatabase d(dir.path());
  auto prefs = std::make_shared<PreferencesService>(std::make_shared<InMemoryPreferencesStore>(),
                                                    AppLogger::named(QStringLiteral("Cindral.偏好设置")));
  ProviderContainer scope{{db::appDatabaseProvider.overrideWithValue(d.db),
                           preferencesServiceProvider.overrideWithValue(prefs),
                           appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral.test"))),
                           openFileDialogProvider.overrideWithValue(std::shared_ptr<OpenFileDialog>())}};
  EXPECT_TRUE(scope.read(jsonExportServiceProvider));
  EXPECT_TRUE(scope.read(jsonRestoreServiceProvider));
  EXPECT_TRUE(scope.read(databaseBackupServiceProvider));
  EXPECT_TRUE(scope.read(restoreFilePickerProvider));
  auto csv = scope.read(csvExportServiceProvider);
  ASSERT_TRUE(csv);
  // Without a wired kernel result the kernel's datasets give their header.
  ExportedFile file = testing::waitTask(csv->exportDataset(CsvExportDataset::realizedGains, {}));
  EXPECT_TRUE(file.bytes.startsWith("disposed_at,asset_symbol"));
  // No line break at all means that the header stands alone, with no row and no ending after it.
  EXPECT_EQ(file.bytes.count("\r\n"), 0);
}

}  // namespace
}  // namespace cindral::exporting
