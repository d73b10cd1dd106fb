// The pre-restore copy is the live file's bytes: commits that are still in
// the write-ahead log must be in those bytes too.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/database/app_database.h"
#include "core/database/maintenance/sqlite_backup.h"
#include "core/database/sqlite_connection.h"
#include "core/database/tables/app_kv.h"
#include "core/logging/app_logger.h"
#include "maintenance_test_support.h"

namespace cindral::db {
namespace {

using testing::kKeyA;
using testing::runTask;

TEST(PreRestoreCopy, HoldsEveryCommitOfTheOpenFile) {
  for (const std::optional<QString>& key : {std::optional<QString>(), std::optional<QString>(kKeyA)}) {
    QTemporaryDir dir;
    AppDatabase::Options options;
    options.documentsDirectory = dir.path();
    auto db = AppDatabase::create(QStringLiteral("cindral"), key, AppLogger::named(QStringLiteral("Cindral.数据库")), options);
    for (int i = 0; i < 3; ++i) {
      auto write = [i](DatabaseSession& s) { s.insert(AppKvTable(), AppKvCompanion::insert("k" + std::to_string(i), "v")); };
      runTask(db->transaction(std::move(write)));
    }
    const QString copy = runTask(takePreRestoreCopy(db));
    auto later = [](DatabaseSession& s) { s.insert(AppKvTable(), AppKvCompanion::insert("after", "v")); };
    runTask(db->transaction(std::move(later)));

    // The copy alone, with no log beside it.
    ASSERT_FALSE(QFile::exists(copy + QStringLiteral("-wal")));
    SqliteConnection::Options open;
    if (key) open.hexKey = key->toStdString();
    SqliteConnection raw = SqliteConnection::open(copy.toStdString(), open);
    EXPECT_EQ(std::get<std::int64_t>(*raw.queryValue("SELECT count(*) FROM app_kv")), 3) << (key ? "keyed" : "plain");
    raw.close();
    runTask(db->close());
  }
}

}  // namespace
}  // namespace cindral::db
