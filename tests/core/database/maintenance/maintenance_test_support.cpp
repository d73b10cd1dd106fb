/*
 * Implements the helpers that the maintenance tests share. Ledger helpers open a connection for
 * one task and let it go on return, so a test can then read, move or delete the file.
 * HookedFileOperations passes its work to the default file operations, with most calls first going
 * through a common step that records them and runs the hook. MemorySecureStore offers the same
 * kind of control for credentials, through flags that make reads or writes throw.
 */
#include "maintenance_test_support.h"

#include <QDir>
#include <QFile>

#include <utime.h>

#include "core/database/maintenance/database_files.h"
#include "core/database/sqlite_connection.h"

namespace cindral::db::testing {

// Creates the tables and rows in a new file; a second call on the same path fails because the
// tables exist. With 3 accounts it adds account-0 to account-2, each with activities such as
// account-0-0 and account-0-1, amounts 10.5 and 11.5, which makes 6 activities. The user version
// is just a number set at the end: the tables are the same for version 12 as for version 30.
void makeLedger(const QString& path, const std::optional<QString>& key, int userVersion, int accounts) {
  SqliteConnection db = openDatabaseFile(path, key);
  db.exec(R"sql(
    CREATE TABLE app_kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE portfolio_records (id TEXT PRIMARY KEY, name TEXT NOT NULL);
    CREATE TABLE account_records (id TEXT PRIMARY KEY, name TEXT NOT NULL,
      portfolio_id TEXT REFERENCES portfolio_records (id) ON DELETE SET NULL);
    CREATE TABLE asset_records (id TEXT PRIMARY KEY, symbol TEXT NOT NULL);
    CREATE TABLE activity_records (id TEXT PRIMARY KEY,
      account_id TEXT NOT NULL REFERENCES account_records (id) ON DELETE RESTRICT,
      asset_id TEXT REFERENCES asset_records (id) ON DELETE SET NULL, amount TEXT NOT NULL);
    CREATE TABLE quote_records (id TEXT PRIMARY KEY,
      asset_id TEXT NOT NULL REFERENCES asset_records (id) ON DELETE CASCADE, close TEXT NOT NULL);
    CREATE TABLE holdings_snapshot_records (id TEXT PRIMARY KEY,
      account_id TEXT NOT NULL REFERENCES account_records (id) ON DELETE RESTRICT);
    CREATE INDEX activity_records_account ON activity_records (account_id);
  )sql");
  db.exec("INSERT INTO app_kv VALUES ('finance.base_currency', 'USD')");
  db.exec("INSERT INTO asset_records VALUES ('asset-1', 'AAPL')");
  for (int i = 0; i < accounts; ++i) {
    const std::string id = "account-" + std::to_string(i);
    db.exec("INSERT INTO account_records VALUES ('" + id + "', 'Account " + std::to_string(i) + "', NULL)");
    for (int j = 0; j < 2; ++j) {
      db.exec("INSERT INTO activity_records VALUES ('" + id + "-" + std::to_string(j) + "', '" + id +
              "', 'asset-1', '1" + std::to_string(j) + ".5')");
    }
  }
  db.setUserVersion(userVersion);
}

// A wrong key, a damaged file or a missing table all end in an empty result, since each exception
// derived from std::exception is caught. A test that expects a number therefore also proves that
// the file opened with that key.
std::optional<int> activityCount(const QString& path, const std::optional<QString>& key) {
  try {
    SqliteConnection db = openDatabaseFile(path, key);
    const auto value = db.queryValue("SELECT count(*) FROM activity_records");
    if (!value) return std::nullopt;
    return static_cast<int>(std::get<std::int64_t>(*value));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Unlike activityCount, this lets errors out, so a file that does not open ends the test.
int userVersionOf(const QString& path, const std::optional<QString>& key) {
  SqliteConnection db = openDatabaseFile(path, key);
  return db.userVersion();
}

void execOn(const QString& path, const std::optional<QString>& key, const std::string& sql) {
  SqliteConnection db = openDatabaseFile(path, key);
  db.exec(sql);
}

// A file that cannot be opened gives empty bytes, just as an empty file does.
QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

// Hidden files are included so that leftovers whose names begin with a dot are seen. A folder that
// does not exist gives an empty list, so a check for no temporary files also holds when their
// folder was never made.
QStringList filesIn(const QString& folder) {
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  return names;
}

// Sets access and modification time alike, in whole seconds.
void setModifiedTime(const QString& path, qint64 secondsSinceEpoch) {
  struct utimbuf times {};
  times.actime = static_cast<time_t>(secondsSinceEpoch);
  times.modtime = static_cast<time_t>(secondsSinceEpoch);
  ::utime(QFile::encodeName(path).constData(), &times);
}

// ---------------------------------------------------------------------------

void HookedFileOperations::before(const char* operation, const QString& path) {
  // The entry is written before the hook runs, so an operation that the hook refuses is in the
  // journal too. When the hook throws, the caller never gets to the real operation and the disk is
  // unchanged by it.
  journal_.push_back(std::string(operation) + " " + path.toStdString());
  // Calling an empty std::function throws, so the default of no hook has to be tested for.
  if (hook_) hook_(operation, path);
}

// These two queries skip the common step: they leave no journal entry and a hook cannot make them
// fail. Step counts therefore leave them out.
bool HookedFileOperations::exists(const QString& path) { return defaultFileOperations().exists(path); }
bool HookedFileOperations::isDirectory(const QString& path) { return defaultFileOperations().isDirectory(path); }

// Shares the name "read" with readAll, so a hook cannot tell a prefix read from a full one by its
// name.
QByteArray HookedFileOperations::readPrefix(const QString& path, std::int64_t maxBytes) {
  before("read", path);
  return defaultFileOperations().readPrefix(path, maxBytes);
}

QByteArray HookedFileOperations::readAll(const QString& path) {
  before("read", path);
  return defaultFileOperations().readAll(path);
}

void HookedFileOperations::writeAll(const QString& path, const QByteArray& bytes) {
  before("write", path);
  defaultFileOperations().writeAll(path, bytes);
}

void HookedFileOperations::createEmptyFile(const QString& path) {
  before("create", path);
  defaultFileOperations().createEmptyFile(path);
}

void HookedFileOperations::restrictToOwner(const QString& path) {
  before("chmod", path);
  defaultFileOperations().restrictToOwner(path);
}

// Both paths go into one text, here and in rename, so a hook can match the source, the target or
// the pair. Changing the arrow breaks tests that match on it.
void HookedFileOperations::copyFile(const QString& from, const QString& to) {
  before("copy", from + QStringLiteral(" -> ") + to);
  defaultFileOperations().copyFile(from, to);
}

void HookedFileOperations::rename(const QString& from, const QString& to) {
  before("rename", from + QStringLiteral(" -> ") + to);
  defaultFileOperations().rename(from, to);
}

void HookedFileOperations::remove(const QString& path) {
  before("remove", path);
  defaultFileOperations().remove(path);
}

void HookedFileOperations::createDirectories(const QString& path) {
  before("mkdir", path);
  defaultFileOperations().createDirectories(path);
}

std::vector<DirectoryEntry> HookedFileOperations::list(const QString& directory) {
  before("list", directory);
  return defaultFileOperations().list(directory);
}

std::int64_t HookedFileOperations::fileSize(const QString& path) {
  before("stat", path);
  return defaultFileOperations().fileSize(path);
}

// The returned hook owns copies of both texts and can outlive the arguments. The operation must
// match in full, while the path needs to contain the part: "rename" with ".portable-" fails a
// rename that has this text in either name. An empty part matches all paths.
HookedFileOperations::Hook failWhen(std::string operation, QString pathPart) {
  return [operation = std::move(operation), pathPart = std::move(pathPart)](const char* op, const QString& path) {
    if (operation == op && path.contains(pathPart)) {
      throw FileSystemError(std::string(op) + " " + path.toStdString() + ": injected failure");
    }
  };
}

// ---------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
  // Thrown inside a coroutine, the error is held in the task and reaches the caller when the task
  // is awaited.
  if (failReads) throw SecureStoreError(QStringLiteral("read refused"));
  auto it = values.find(key);
  if (it == values.end()) co_return std::nullopt;
  // Copied: QCoro moves from an lvalue given to co_return.
  co_return std::optional<QString>(it->second);
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value) {
  // The check comes before any change, so a refused write leaves the old value in place and is not
  // counted.
  if (failWrites) throw SecureStoreError(QStringLiteral("write refused"));
  ++writes;
  values[key] = value;
  co_return;
}

// Removing a key that is absent does nothing, and neither failure flag affects removal.
QCoro::Task<void> MemorySecureStore::remove(QString key) {
  values.erase(key);
  co_return;
}

}  // namespace cindral::db::testing
