// End to end: the GBK fixture committed into an encrypted database file,
// read back with the sqlcipher shell and Python's json (the draft JSON and
// the activity metadata), then committed again into the reopened file.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>

#include "import_fixture.h"

namespace cindral::csvimport {
namespace {

using csvimport::testing::ImportTest;
using cindral::testing::waitTask;

// Both the database code and the external reader use this one key. Its 64 hex digits spell 32
// bytes, which SQLCipher takes as a raw key when written in the x'...' form, so no passphrase
// derivation is involved.
const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

const char* kReader = R"PY(
import json, subprocess, sys
path, key = sys.argv[1], sys.argv[2]
def q(sql):
    cmds = 'PRAGMA key = "x\'' + key + '\'";\n.mode json\n' + sql + ';\n'
    out = subprocess.run(['sqlcipher', path], input=cmds.encode(), capture_output=True, check=True).stdout.decode()
    body = '\n'.join(l for l in out.splitlines() if l.strip() != 'ok')
    return json.loads(body) if body.strip() else []
for r in q("SELECT row_number, draft_json FROM import_run_row_records ORDER BY row_number"):
    d = json.loads(r['draft_json'])
    print('draft', r['row_number'], d['type'], d['unitPrice'], d['amount'], d['fee'], d['name'], d['currency'],
          d['date'][:10], d['exchangeMic'], len(d))
for r in q("SELECT metadata_json FROM activity_records ORDER BY created_at"):
    m = json.loads(r['metadata_json'])
    print('meta', m['row'], len(m['values']), m.get('notes'))
for r in q("SELECT status, file_name, total_rows, valid_rows, duplicate_rows FROM import_run_records"):
    print('run', r['status'], r['file_name'], r['total_rows'], r['valid_rows'], r['duplicate_rows'])
)PY";

// Without CINDRAL_TEST_DATA the path starts at the working directory. A failed open is recorded
// but does not stop here, since ASSERT macros cannot be used in a function that returns a value.
QByteArray fixtureBytes() {
  const char* dir = std::getenv("CINDRAL_TEST_DATA");
  QFile f(QString::fromUtf8(dir ? dir : ".") + QStringLiteral("/import/gbk_semicolon.csv"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

TEST_F(ImportTest, GbkFixtureIntoAnEncryptedFileAndAgain) {
  if (QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) {
    GTEST_SKIP() << "sqlcipher or python3 missing";
  }
  CsvImportConfig config;
  config.decimalSeparator = CsvDecimalSeparator::comma;
  const ImportParseResult parsed = CsvParser().parse(fixtureBytes(), config);
  ASSERT_EQ(parsed.encoding, "GBK");
  ASSERT_EQ(parsed.validRows().size(), 3u);

  auto file = open(kKey, QStringLiteral("import"));
  makeService(file);
  const auto cny = addAccount("cn", "A股", "CNY", std::nullopt, file);
  ImportCommitOptions o;
  o.fileName = "gbk_semicolon.csv";
  const auto first = waitTask(service->commit(cny, parsed, o));
  EXPECT_EQ(first.imported, 3);
  EXPECT_EQ(first.createdAssets, 1);
  // The path is saved now because the handle is gone by the time the reader starts. The service
  // goes before the file it works on, and the close is awaited so that the other process opens a
  // finished database.
  const QString path = file->filePath();
  service.reset();
  waitTask(file->close());
  file.reset();

  QProcess reader;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Python's output goes to a pipe, where its encoding may follow the locale. Forcing UTF-8 keeps
  // the Chinese names intact for fromUtf8 below.
  env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
  reader.setProcessEnvironment(env);
  reader.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kReader), path, kKey});
  ASSERT_TRUE(reader.waitForFinished(60000));
  ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
  const QString out = QString::fromUtf8(reader.readAllStandardOutput());
  // Amounts include the fee: 1500.5 x 10 + 5.25 = 15010.25 for the buy, 1600 x 4 - 3 = 6397 for
  // the sale. The dividend has no unit price, hence None. The last note contains a semicolon that
  // must survive as text.
  EXPECT_EQ(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            (QStringList{QStringLiteral("draft 2 buy 1500.5 15010.25 5.25 贵州茅台 CNY 2024-01-02 XSHG 24"),
                         QStringLiteral("draft 3 sell 1600 6397 3 贵州茅台 CNY 2024-01-03 XSHG 24"),
                         QStringLiteral("draft 4 dividend None 12.5 0 贵州茅台 CNY 2024-01-05 XSHG 24"),
                         QStringLiteral("meta 2 10 首次买入"), QStringLiteral("meta 3 10 部分卖出"),
                         QStringLiteral("meta 4 10 股息;含税"),
                         QStringLiteral("run completed gbk_semicolon.csv 3 3 0")}));

  // Key and name must match the first open, so that the rows already stored are there to be
  // recognised as duplicates.
  auto reopened = open(kKey, QStringLiteral("import"));
  makeService(reopened);
  const auto second = waitTask(service->commit(cny, parsed, o));
  EXPECT_EQ(second.imported, 0);
  EXPECT_EQ(second.duplicates, 3);
  // Counting the table itself confirms that the second commit added nothing, independently of the
  // totals it reports.
  const auto activities = waitTask(reopened->run(
      [](db::DatabaseSession& s) { return std::get<std::int64_t>(*s.queryValue("SELECT count(*) FROM activity_records")); }));
  EXPECT_EQ(activities, 3);
  service.reset();
  waitTask(reopened->close());
}

}  // namespace
}  // namespace cindral::csvimport
