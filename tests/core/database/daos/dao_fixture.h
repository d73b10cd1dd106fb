#pragma once
// A fresh database file per test, the database logger's lines, the
// statements the worker ran, small row builders and a stream recorder.
// Shared by the tests of the data-access objects, the FX service and the
// finance settings.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "core/database/app_database.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/quote_records.h"
#include "core/logging/root_logger.h"
#include "core/providers/stream.h"
#include "core/logging/wait_task.h"
#include "support/pump_events.h"

namespace cindral::db::testing {

using cindral::testing::waitTask;

inline const QString kDatabaseLogger = QStringLiteral("Cindral.数据库");

// The ids of some rows, in their order.
std::vector<std::string> idsOf(const auto& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

using cindral::testing::pumpUntil;

// Every event of a stream while it lives.
template <class T>
class Recorder {
 public:
  explicit Recorder(const Stream<T>& stream)
      : events_(std::make_shared<std::vector<T>>()), errors_(std::make_shared<int>(0)) {
    auto events = events_;
    auto errors = errors_;
    sub_ = stream.listen([events](const T& v) { events->push_back(v); }, [errors](std::exception_ptr) { ++*errors; });
  }
  const std::vector<T>& events() const { return *events_; }
  int errors() const { return *errors_; }
  // Waits until at least n events arrived.
  bool waitFor(std::size_t n) {
    return pumpUntil([&] { return events_->size() >= n; });
  }
  // Waits until the latest event satisfies `done`.
  bool waitUntil(const std::function<bool(const T&)>& done) {
    return pumpUntil([&] { return !events_->empty() && done(events_->back()); });
  }
  const T& last() const { return events_->back(); }

 private:
  std::shared_ptr<std::vector<T>> events_;
  std::shared_ptr<int> errors_;
  StreamSubscription sub_;
};

class DaoTest : public ::testing::Test {
 protected:
  template <class F>
  auto run(F fn) {
    return waitTask(db->run(std::move(fn)));
  }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    RootLogger::setLevel(LogLevel::all);
    auto lines = lines_;
    logSub_ = RootLogger::subscribe([lines](const LogRecord& r) {
      if (r.loggerName == kDatabaseLogger) {
        lines->push_back(QString::fromLatin1(r.level.name.data(), static_cast<qsizetype>(r.level.name.size())) +
                         QLatin1Char(' ') + r.message);
      }
    });
    db = open(std::nullopt);
    // Opening (and its migration) before the test, so only the test's own
    // statements and lines are seen.
    run([trace = &trace_](DatabaseSession& s) {
      // Every statement the connection runs, selects included (trigger
      // bodies left out).
      sqlite3_trace_v2(s.connection().handle(), SQLITE_TRACE_STMT, &Trace::onStatement, trace);
    });
    clearLog();
    clearStatements();
  }

  void TearDown() override {
    if (db) waitTask(db->close());
    db.reset();
  }

  std::shared_ptr<AppDatabase> open(std::optional<QString> key, const QString& name = QStringLiteral("cindral")) {
    AppDatabase::Options options;
    options.documentsDirectory = dir_.path();
    return AppDatabase::create(name, std::move(key), AppLogger::named(kDatabaseLogger), options);
  }


  // "LEVEL message" lines of the database logger since the last clear.
  QStringList log() {
    RootLogger::deliverPending();
    return *lines_;
  }
  void clearLog() {
    RootLogger::deliverPending();
    lines_->clear();
  }

  std::vector<std::string> statements() {
    std::lock_guard lock(trace_.mutex);
    return trace_.statements;
  }
  void clearStatements() {
    std::lock_guard lock(trace_.mutex);
    trace_.statements.clear();
  }
  // Statements since the last clear that start with `prefix`.
  int statementsStartingWith(std::string_view prefix) {
    int n = 0;
    for (const auto& s : statements()) n += s.starts_with(prefix) ? 1 : 0;
    return n;
  }

  std::int64_t count(const std::string& table, const std::string& where = {}) {
    const std::string sql = "SELECT count(*) FROM " + table + (where.empty() ? "" : " WHERE " + where);
    return run([sql](DatabaseSession& s) { return std::get<std::int64_t>(*s.queryValue(sql)); });
  }
  void exec(const std::string& sql) {
    run([sql](DatabaseSession& s) { s.connection().exec(sql); });
  }

  // Row builders carrying every required column.
  static AccountRecordsCompanion account(const std::string& id, std::int64_t createdAt = 1'000) {
    return AccountRecordsCompanion::insert(id, "Account " + id, "securities", "USD", UnixTime(createdAt),
                                           UnixTime(createdAt));
  }
  static AssetRecordsCompanion asset(const std::string& id, const std::string& symbol,
                                     const std::string& quoteCurrency = "USD") {
    return AssetRecordsCompanion::insert(id, symbol, symbol, quoteCurrency, UnixTime(1'000), UnixTime(1'000));
  }
  static ActivityRecordsCompanion activity(const std::string& id, const std::string& accountId, std::int64_t date,
                                           std::int64_t createdAt = 1'000) {
    return ActivityRecordsCompanion::insert(id, accountId, "deposit", UnixTime(date), "USD", UnixTime(createdAt),
                                            UnixTime(createdAt));
  }
  static QuoteRecordsCompanion quote(const std::string& id, const std::string& assetId, std::int64_t day,
                                     const std::string& close, const std::string& source = "manual") {
    auto q = QuoteRecordsCompanion::insert(id, assetId, UnixTime(day), Decimal::parse(close), "USD", UnixTime(1'000));
    q.source = source;
    return q;
  }

  // The folder the database files live in.
  QString folder() const { return dir_.path(); }

  std::shared_ptr<AppDatabase> db;

 private:
  QTemporaryDir dir_;
  std::shared_ptr<QStringList> lines_ = std::make_shared<QStringList>();
  RootLogger::Subscription logSub_;
  struct Trace {
    std::mutex mutex;
    std::vector<std::string> statements;
    static int onStatement(unsigned, void* context, void*, void* x) {
      auto* self = static_cast<Trace*>(context);
      const std::string_view sql(static_cast<const char*>(x));
      if (sql.starts_with("--")) return 0;
      std::lock_guard lock(self->mutex);
      self->statements.emplace_back(sql);
      return 0;
    }
  };
  Trace trace_;  // outlives the database: TearDown closes it first
};

}  // namespace cindral::db::testing
