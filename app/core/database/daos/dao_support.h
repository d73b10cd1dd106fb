#pragma once
// What every data-access object shares: the database it was made for (held
// weakly, so an object never keeps a replaced database alive), its logger,
// and helpers for running work on the worker and for long IN lists.
//
// Each operation comes twice: a synchronous form that takes the worker's
// DatabaseSession (call it from inside AppDatabase::run or ::transaction, and
// it joins that transaction), and an asynchronous form for the UI thread that
// runs the synchronous one on the worker.

#include <QCoroTask>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <unordered_set>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/database_session.h"
#include "core/database/sql_value.h"
#include "core/database/table.h"
#include "core/database/unix_time.h"
#include "core/logging/app_logger.h"

namespace cindral::db {

class DaoBase {
 public:
  explicit DaoBase(AppDatabase& database) : database_(database.weak_from_this()), logger_(database.logger()) {}

  // The database's logger (the child tagged "数据库").
  const AppLogger& logger() const noexcept { return logger_; }

 protected:
  // Runs fn(DatabaseSession&) on the worker of the database, which is kept
  // alive until the result arrives. A database that is gone fails with
  // DatabaseClosedError.
  template <class F>
  auto onWorker(F fn) const -> QCoro::Task<std::invoke_result_t<F&, DatabaseSession&>> {
    return runOn(database_, std::move(fn));
  }

  template <class T>
  Stream<T> watchQuery(std::vector<std::string> tables, std::function<T(DatabaseSession&)> query) const {
    auto db = database_.lock();
    if (!db) throw DatabaseClosedError();
    return db->watch<T>(std::move(tables), std::move(query));
  }

 private:
  // Closures and aggregates are never built inside a co_await expression:
  // GCC 12 destroys such temporaries twice. A moved-in parameter is safe.
  template <class F>
  static auto runOn(std::weak_ptr<AppDatabase> weak, F fn) -> QCoro::Task<std::invoke_result_t<F&, DatabaseSession&>> {
    std::shared_ptr<AppDatabase> db = weak.lock();
    if (!db) throw DatabaseClosedError();
    if constexpr (std::is_void_v<std::invoke_result_t<F&, DatabaseSession&>>) {
      co_await db->run(std::move(fn));
    } else {
      co_return co_await db->run(std::move(fn));
    }
  }

  std::weak_ptr<AppDatabase> database_;
  AppLogger logger_;
};

namespace dao_detail {

// The most values one IN list may hold when the statement binds `others`
// values besides it.
constexpr std::size_t inListCapacity(std::size_t others) noexcept {
  return static_cast<std::size_t>(kMaxBoundVariables) - others;
}

// The texts with repeats removed, first occurrences kept in order.
std::vector<std::string> distinctInOrder(std::span<const std::string> items);

// Consecutive chunks of at most `size` items (nothing for no items).
std::vector<std::span<const std::string>> chunks(std::span<const std::string> items, std::size_t size);

// "(?, ?, ?)" for n values.
std::string inList(std::size_t n);

// Bound values for a chunk of texts, after `leading` values already given.
std::vector<SqlValue> textArgs(std::span<const std::string> items, std::vector<SqlValue> leading = {});

QString utf8(std::string_view text);

// A date-time of a log line: the local time as "yyyy-MM-dd HH:mm:ss.zzz".
QString logTime(UnixTime t);

// An integer cell of a custom query.
std::int64_t integerOf(const SqlValue& value);

// The first of the rows, or nothing.
template <class Row>
std::optional<Row> firstRow(std::vector<Row> rows) {
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

// Soft delete by id, live or not: updated_at and deleted_at both `at`.
// Rows affected.
template <class TableT>
int softDeleteRow(DatabaseSession& s, const TableT& table, const std::string& id, UnixTime at) {
  typename TableT::Companion c;
  c.updatedAt = at;
  c.deletedAt = at;
  return s.update(table, c, "id = ?", {id});
}

enum class BatchMode { Insert, InsertOrReplace, InsertOrUpdate };

// Writes n rows of one table as one batch: the statement text is built and
// prepared once per set of columns instead of once per row, each row is
// validated as a single write would be, and the table is marked written
// once. Rows carrying an SQL expression take the single-row path.
void writeBatch(DatabaseSession& s, const TableDef& table, std::size_t n,
                const std::function<ColumnMap(std::size_t)>& columnsOf,
                const std::function<std::string(std::size_t)>& describe, BatchMode mode);

// The same for a batch written "or replace" or "or update" on its primary
// key, when the caller knows which rows' keys are taken (`taken[i]`: stored
// already, or earlier in the batch): the others go in by a plain INSERT,
// which SQLite runs far faster than its conflict paths (a 50,000-row import:
// 1.8 against 2.4 s replacing, 3.6 s updating; bench_import) and which ends
// the same where no row holds the key. Rows stay in batch order. Only for
// tables whose primary key is their one unique constraint.
void writeBatchByKey(DatabaseSession& s, const TableDef& table, std::size_t n,
                     const std::function<ColumnMap(std::size_t)>& columnsOf,
                     const std::function<std::string(std::size_t)>& describe, BatchMode takenMode,
                     const std::vector<bool>& taken);

// A row's columns made and validated as an insert of `table` checks them,
// ahead of its write and on any thread (throws InvalidDataError). A long
// write's rows are made this way beside the database's worker, which then
// only binds and steps them (bench_import BM_ImportCommit).
class CheckedColumns {
 public:
  CheckedColumns(const TableDef& table, ColumnMap columns, const std::function<std::string()>& describe);
  const ColumnMap& columns() const noexcept { return columns_; }

 private:
  ColumnMap columns_;
};

// writeBatchByKey for checked rows; `describe` names a row whose statement
// fails to build.
void writeCheckedBatchByKey(DatabaseSession& s, const TableDef& table, std::span<const CheckedColumns> rows,
                            const std::function<std::string(std::size_t)>& describe, BatchMode takenMode,
                            const std::vector<bool>& taken);

// Which of `keys` are taken: among `stored` (the keys found in the table),
// or seen earlier in the list.
std::vector<bool> takenKeys(std::span<const std::string> keys, const std::unordered_set<std::string>& stored);

}  // namespace dao_detail

// The rows of `companions` as one batch into `table` (on the caller's
// transaction; open one around it for all-or-nothing).
template <class TableT>
void writeBatch(DatabaseSession& s, const TableT& table, const std::vector<typename TableT::Companion>& companions,
                dao_detail::BatchMode mode) {
  dao_detail::writeBatch(
      s, table.def(), companions.size(), [&](std::size_t i) { return companions[i].toColumns(); },
      [&](std::size_t i) { return companions[i].toString(); }, mode);
}

}  // namespace cindral::db
