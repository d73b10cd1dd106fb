// The export file of a fixed ledger, clock, zone and version against its
// golden text, and the same file read independently by Python: key order
// of every record kind, decimals as canonical strings, instants with their
// offset, every key present.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_service.h"
#include "export_fixture.h"
#include "features/export/data/json_export_service.h"

namespace cindral::exporting {
namespace {

using namespace cindral::exporting::testing;

// The script runs as python3 -c with the path of one file as its argument. Its object_pairs_hook
// keeps each JSON object as a list of pairs, so a key that is missing, doubled or out of place
// breaks the comparison with ORDER, where None stands for the root object. Null values are let
// through once their key is seen. A decimal must equal its own plain form without trailing zeros:
// "1.0850" fails, "1.085" and "100" pass. The text must keep its left margin, as Python reads
// indentation.
constexpr const char* kChecker = R"PY(
import json, re, sys
from decimal import Decimal

ORDER = {
 None: ["schemaVersion", "appName", "appVersion", "exportedAt", "baseCurrency", "platforms", "portfolios",
        "accounts", "assets", "activities", "quotes", "fxRates", "holdingsSnapshots", "snapshotPositions",
        "snapshotBalances", "taxonomies", "taxonomyCategories", "assetTaxonomyAssignments", "settings",
        "importTemplates"],
 "platforms": ["id", "name", "kind", "website", "logoKey", "provider", "sortOrder", "isActive", "createdAt",
               "updatedAt", "deletedAt"],
 "portfolios": ["id", "name", "isDefault", "createdAt", "updatedAt"],
 "accounts": ["id", "name", "type", "groupName", "portfolioId", "platformId", "accountNumber", "provider",
              "providerAccountId", "currency", "isDefault", "isActive", "isArchived", "costBasisMethod",
              "trackingMode", "metaJson", "createdAt", "updatedAt"],
 "assets": ["id", "symbol", "name", "kind", "instrumentType", "quoteCurrency", "exchangeMic", "preferredProvider",
            "providerSymbol", "quoteMode", "isin", "contractMultiplier", "optionType", "strike", "expiry",
            "underlyingAssetId", "assetClass", "isAlternative", "sector", "country", "riskCategory", "customGroup",
            "cusip", "figi", "occSymbol", "isActive", "createdAt", "updatedAt"],
 "activities": ["id", "accountId", "assetId", "type", "subtype", "status", "activityDate", "quantity", "unitPrice",
                "amount", "fee", "tax", "splitRatio", "currency", "notes", "sourceGroupId", "idempotencyKey",
                "sourceRecordId", "sourceSystem", "metadataJson", "isExternal", "fxRate", "activityTypeOverride",
                "needsReview", "isUserModified", "createdAt", "updatedAt"],
 "quotes": ["id", "assetId", "day", "close", "open", "high", "low", "volume", "adjClose", "currency", "source",
            "isAdjusted", "adjustmentNote", "createdAt"],
 "fxRates": ["assetId", "symbol", "from", "to", "day", "rate", "source", "createdAt"],
 "holdingsSnapshots": ["id", "accountId", "snapshotDate", "source", "createdAt"],
 "snapshotPositions": ["id", "snapshotId", "assetId", "quantity", "price", "currency", "marketValue", "costBasis"],
 "snapshotBalances": ["id", "snapshotId", "kind", "currency", "amount", "label"],
 "taxonomies": ["id", "name", "kind", "scope", "isSystem", "sortOrder", "createdAt", "updatedAt", "deletedAt"],
 "taxonomyCategories": ["id", "taxonomyId", "parentId", "name", "color", "sortOrder", "isResidual", "metadataJson",
                        "createdAt", "updatedAt", "deletedAt"],
 "assetTaxonomyAssignments": ["id", "assetId", "taxonomyId", "categoryId", "source", "confidence", "createdAt",
                              "updatedAt", "deletedAt"],
 "importTemplates": ["id", "name", "configJson", "accountId", "createdAt", "updatedAt"],
}
DECIMALS = {"contractMultiplier", "strike", "quantity", "unitPrice", "amount", "fee", "tax", "splitRatio", "fxRate",
            "close", "open", "high", "low", "volume", "adjClose", "rate", "price", "marketValue", "costBasis"}
INSTANTS = {"createdAt", "updatedAt", "deletedAt", "expiry", "activityDate", "day", "snapshotDate"}
INSTANT = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.000[+-]\d{2}:\d{2}$")

def pairs(items):
    return items  # keep the order: a list of (key, value)

raw = open(sys.argv[1], "rb").read()
assert not raw.startswith(b"\xef\xbb\xbf"), "byte-order mark"
root = json.loads(raw.decode("utf-8"), object_pairs_hook=pairs)
assert [k for k, _ in root] == ORDER[None], [k for k, _ in root]
top = dict(root)
assert top["schemaVersion"] == 1 and type(top["schemaVersion"]) is int
assert re.match(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$", top["exportedAt"]), top["exportedAt"]
settings = dict(top["settings"])
assert [k for k, _ in top["settings"]] == ["appKv", "preferences"]
assert [k for k, _ in settings["preferences"]] in ([], ["themeMode", "localeMode", "screenshotProtection",
                                                        "onboardingCompleted"])
records = 0
for kind, order in ORDER.items():
    if kind is None:
        continue
    for record in top[kind]:
        records += 1
        keys = [k for k, _ in record]
        assert keys == order, (kind, keys)
        for key, value in record:
            if value is None:
                continue
            if key in DECIMALS:
                assert isinstance(value, str), (kind, key, value)
                d = Decimal(value)
                assert "e" not in value.lower() and value == format(d.normalize(), "f"), (kind, key, value)
                if "." in value:
                    assert not value.endswith("0") and not value.endswith("."), (kind, key, value)
            if key in INSTANTS:
                assert INSTANT.match(value), (kind, key, value)
print("ok", records)
)PY";

// Compares the exporter's bytes with the golden file first, then has Python check that golden file
// by itself. A mistake shared by the C++ writer and the C++ reader could survive a round trip, but
// not this second reading.
TEST(JsonExportGolden, FixedLedgerGivesTheGoldenText) {
  QTemporaryDir dir;
  // Declared after dir, so the database is destroyed before the temporary folder is removed.
  ExportDatabase d(dir.path());
  d.insert(db::PlatformRecordsTable(),
           db::PlatformRecordsCompanion::insert("pl1", "Broker Co", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d.insert(db::PortfolioRecordsTable(),
           db::PortfolioRecordsCompanion::insert("pf1", "Main", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d.account("a1", "Broker", "USD", "pf1");
  d.asset("s1", "AAPL");
  // An asset of the kind fx: its quote q2 is exported twice, once among the quotes and once as a
  // rate under fxRates.
  d.asset("fx1", "EURUSD", "USD", "fx");
  // Values chosen for their form: 1.50 has to lose its last zero, while 100 has to keep both of
  // its own and not turn into 1E+2.
  d.exec("UPDATE asset_records SET strike = '1.50', cusip = '037833100', contract_multiplier = '100' "
         "WHERE id = 's1'");
  // Price and amount carry trailing zeros, so they leave as 12.5 and -125. This date lies in
  // winter and that of t2 in summer, which puts two different zone offsets into the golden text.
  d.activity("t1", "a1", "s1", "buy", localTime(2024, 3, 5, 10, 30), "10", "12.5000", "-125.00",
             std::string("imp-1"));
  // With no asset, quantity or price, the record still has to list those keys, with null as their
  // value.
  d.activity("t2", "a1", std::nullopt, "deposit", localTime(2024, 7, 1), nullptr, nullptr, "1000");
  d.exec("UPDATE activity_records SET metadata_json = '{\"charges\":[]}', is_external = 1, fee = '0.0010' "
         "WHERE id = 't1'");
  d.quote("q1", "s1", localTime(2024, 3, 5), "12.5");
  d.quote("q2", "fx1", localTime(2024, 3, 5), "1.0850", "market");
  d.insert(db::HoldingsSnapshotRecordsTable(),
           db::HoldingsSnapshotRecordsCompanion::insert("h1", "a1", localTime(2024, 3, 6), localTime(2024, 3, 6)));
  d.insert(db::SnapshotPositionRecordsTable(),
           db::SnapshotPositionRecordsCompanion::insert("sp1", "h1", "s1", Decimal::parse("20"), "USD"));
  d.insert(db::SnapshotBalanceRecordsTable(),
           db::SnapshotBalanceRecordsCompanion::insert("sb1", "h1", "cash", "USD", Decimal::parse("0.5")));
  d.insert(db::TaxonomyRecordsTable(),
           db::TaxonomyRecordsCompanion::insert("x1", "Class", "custom", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d.insert(db::TaxonomyCategoryRecordsTable(), db::TaxonomyCategoryRecordsCompanion::insert(
                                                   "c1", "x1", "股票", localTime(2024, 1, 1), localTime(2024, 1, 1)));
  d.insert(db::AssetTaxonomyAssignmentRecordsTable(),
           db::AssetTaxonomyAssignmentRecordsCompanion::insert("as1", "s1", "x1", "c1", localTime(2024, 1, 1),
                                                               localTime(2024, 1, 1)));
  d.exec("INSERT INTO import_template_records (id, name, config_json, created_at, updated_at) "
         "VALUES ('tp1', 'Broker CSV', '{\"delimiter\":\",\"}', 0, 0)");
  // Stored in lower case, so the golden text also fixes that baseCurrency is given in capitals.
  d.kv("finance.base_currency", "usd");

  auto prefs = std::make_shared<PreferencesService>(std::make_shared<InMemoryPreferencesStore>(),
                                                    AppLogger::named(QStringLiteral("Cindral.偏好设置")));
  // Version and clock are passed in because appVersion and exportedAt are part of the compared
  // bytes; the real time would make each run differ.
  JsonExportService exporter(d.db, prefs, std::nullopt, QStringLiteral("1.2.0+7"),
                             [] { return QDateTime(QDate(2024, 6, 1), QTime(14, 5, 9)); });
  const ExportedFile file = waitTask(exporter.exportFile());

  // If the variable is not set, the path starts at /export, the open fails and the assertion
  // prints the path it tried.
  const QString goldenPath = qEnvironmentVariable("CINDRAL_TEST_DATA") + QStringLiteral("/export/golden_bundle.json");
  QFile golden(goldenPath);
  ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << goldenPath.toStdString();
  const QByteArray expected = golden.readAll();
  // The bytes are compared as a whole, so a change in spacing counts as much as a changed value.
  // ADD_FAILURE does not return, and the Python check below still runs after a mismatch.
  if (file.bytes != expected) {
    QFile actual(dir.path() + QStringLiteral("/actual.json"));
    actual.open(QIODevice::WriteOnly);
    actual.write(file.bytes);
    dir.setAutoRemove(false);  // kept for the diff
    ADD_FAILURE() << "differs from " << goldenPath.toStdString() << "; written: " << actual.fileName().toStdString();
  }

  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  // Skipping does not hide a mismatch noted above: in GoogleTest a test that has already failed
  // stays failed.
  if (python.isEmpty()) GTEST_SKIP() << "python3 not found";
  QProcess p;
  // Arguments after the script start at sys.argv[1]. The golden file is passed, not the fresh
  // export, so this step judges the expected text itself.
  p.start(python, {QStringLiteral("-c"), QString::fromUtf8(kChecker), goldenPath});
  p.waitForFinished();
  // A failed assert in the script ends Python with a non-zero code and leaves the offending kind,
  // key or value on stderr, which is printed here.
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  // The count guards against lists that came out empty, which the loop would pass without checking
  // anything. Two assets, two activities and two quotes make 6, and one record in each of the
  // other eleven lists makes 17.
  EXPECT_EQ(p.readAllStandardOutput().trimmed(), "ok 17");
}

}  // namespace
}  // namespace cindral::exporting
