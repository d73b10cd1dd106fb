/*
 * Helpers that run on one DatabaseSession and mostly serve rows of projection_state_records, going
 * to the SQLite handle directly where a large value would otherwise be copied. A write goes
 * through writeSideRow, which binds the caller's buffers and lets writeBound step the statement. A
 * read goes the other way round: sideRowOf finds a row's version and rowid, then storedText copies
 * the value out through a StateTextBlob. SQLite failures on the direct calls surface as
 * db::SqliteError.
 */
#include "portfolio/data/projection_store.h"

#include "features/portfolio/domain/kernel/fresh_memory.h"
#include "features/portfolio/domain/kernel/normalize.h"

#include <QByteArray>
#include <QTimeZone>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>


#include <sqlcipher/sqlite3.h>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "core/database/converters/decimal_text_converter.h"
#include "core/database/daos/daily_account_valuation_dao.h"
#include "core/database/daos/lot_dao.h"
#include "core/database/daos/projection_state_dao.h"
#include "core/database/tables/daily_account_valuation_records.h"
#include "core/database/tables/lot_disposal_records.h"
#include "core/database/tables/lot_records.h"
#include "core/database/tables/projection_keyframe_records.h"
#include "core/database/tables/projection_snapshot_records.h"
#include "core/domain/domain_enums.h"
#include "features/portfolio/domain/kernel/decimal_text.h"
#include "portfolio/domain/projection/codec_support.h"
#include "portfolio/domain/projection/facts_codec.h"
#include "portfolio/domain/projection/facts_part_codec.h"
#include "portfolio/domain/projection/keyframe_codec.h"
#include "portfolio/domain/projection/projection_codec.h"
#include "portfolio/domain/projection/snapshot_payload.h"
#include "portfolio/data/ordered_encoding.h"
#include "portfolio/data/stored_series_codec.h"
#include "portfolio/data/store_internal.h"

namespace cindral::projection {

using namespace cindral::kernel;
using namespace detail;

namespace {

// Rows built and written per batch by the write steps.
constexpr std::size_t kRowBatch = 2048;


}  // namespace

namespace detail {

// Truncates to whole microseconds: 1500 ns counts as 1.
std::chrono::microseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

std::string systemZoneId() { return QTimeZone::systemTimeZoneId().toStdString(); }

// Runs one statement to its end. Buffers that `bind` binds as SQLITE_STATIC are read during the
// step, so they must live until this returns. Use it only for SQL that writes the state table,
// since that is the table marked as written.
void writeBound(DatabaseSession& s, const char* sql, const std::function<void(sqlite3_stmt*)>& bind) {
  sqlite3* handle = s.connection().handle();
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) throw db::SqliteError(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle), sql);
  bind(stmt);
  rc = sqlite3_step(stmt);
  // Code and message are taken before the finalize, a further call on the connection that may
  // replace them.
  const int code = sqlite3_extended_errcode(handle);
  const std::string message = rc == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(handle));
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) throw db::SqliteError(code, message, sql);
  s.markWritten(kStateTable);
}

// Opens the value read-only (the flag 0). SQLite opens only text or blob values this way, so a row
// whose snapshot_json is NULL throws.
StateTextBlob::StateTextBlob(DatabaseSession& s, std::int64_t rowid) : handle_(s.connection().handle()) {
  if (sqlite3_blob_open(handle_, "main", kStateTable, "snapshot_json", rowid, 0, &blob_) != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(handle_);
    const std::string message = sqlite3_errmsg(handle_);
    // The destructor does not run when the constructor throws, so the handle is closed here;
    // closing a null one does nothing.
    sqlite3_blob_close(blob_);
    throw db::SqliteError(code, message, "sqlite3_blob_open snapshot_json");
  }
}

StateTextBlob::~StateTextBlob() { sqlite3_blob_close(blob_); }

std::size_t StateTextBlob::size() const { return static_cast<std::size_t>(sqlite3_blob_bytes(blob_)); }

// The range must lie within size(): SQLite refuses a read past the end, and that throws. Both
// numbers are narrowed to int.
void StateTextBlob::read(char* into, std::size_t n, std::size_t at) const {
  if (sqlite3_blob_read(blob_, into, static_cast<int>(n), static_cast<int>(at)) != SQLITE_OK) {
    throw db::SqliteError(sqlite3_extended_errcode(handle_), sqlite3_errmsg(handle_), "sqlite3_blob_read snapshot_json");
  }
}

std::string storedText(DatabaseSession& s, std::int64_t rowid) {
  const StateTextBlob blob(s, rowid);
  std::string text(blob.size(), '\0');
  constexpr std::size_t kChunk = std::size_t(1) << 24;
  // Reads in steps of 16 MiB, the last one shorter: 40 MiB is read as 16, 16 and 8. An empty value
  // skips the loop and gives an empty string.
  for (std::size_t at = 0; at < text.size(); at += kChunk) {
    blob.read(text.data() + at, std::min(kChunk, text.size() - at), at);
  }
  return text;
}

// An existing row is updated in place and keeps its rowid; its dirty mark and failure fields are
// reset, while its fingerprint column stays as it was.
void writeSideRow(DatabaseSession& s, std::string_view scope, std::int64_t generation, const std::string& text,
                  UnixTime writeTime, SideRowForm form) {
  static constexpr const char* sql =
      "INSERT INTO projection_state_records (scope, dirty_from, version, failed_version, snapshot_json, updated_at) "
      "VALUES (?1, NULL, ?2, 0, ?3, ?4) ON CONFLICT (scope) DO UPDATE SET dirty_from = NULL, "
      "version = excluded.version, failed_version = 0, last_error = NULL, snapshot_json = excluded.snapshot_json, "
      "updated_at = excluded.updated_at";
  writeBound(s, sql, [&](sqlite3_stmt* stmt) {
    sqlite3_bind_text64(stmt, 1, scope.data(), scope.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(stmt, 2, generation);
    // The form decides the stored type, which storedPayloadIs later tells apart even when the
    // bytes are equal.
    if (form == SideRowForm::blob) {
      sqlite3_bind_blob64(stmt, 3, text.data(), text.size(), SQLITE_STATIC);
    } else {
      sqlite3_bind_text64(stmt, 3, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    sqlite3_bind_int64(stmt, 4, writeTime.seconds());
  });
}

// Empty when the scope has no row, which callers can thus tell from version 0.
std::optional<std::int64_t> stateVersionOf(DatabaseSession& s, std::string_view scope) {
  std::optional<std::int64_t> out;
  const SqlValue args[] = {std::string(scope)};
  s.query("SELECT version FROM projection_state_records WHERE scope = ?", args,
          [&](const db::SqliteStatement& r) { out = std::get<std::int64_t>(r.value(0)); });
  return out;
}

std::optional<std::pair<std::int64_t, std::int64_t>> sideRowOf(DatabaseSession& s, std::string_view scope) {
  std::optional<std::pair<std::int64_t, std::int64_t>> out;
  const SqlValue args[] = {std::string(scope)};
  enum Column : int { kVersion, kRowid, kTextType };
  s.query("SELECT version, rowid, typeof(snapshot_json) FROM projection_state_records WHERE scope = ? LIMIT 1", args,
          [&](const db::SqliteStatement& row) {
            const std::string_view type = row.valueAt(kTextType).text;
            // A row without a payload counts as no row: StateTextBlob could not open it.
            if (type != "text" && type != "blob") return;
            out.emplace(std::get<std::int64_t>(row.value(kVersion)), std::get<std::int64_t>(row.value(kRowid)));
          });
  return out;
}

// The exclusive upper bound of a scan over a prefix: "@snaptail:1:" gives "@snaptail:1;". The
// prefix must not be empty, nor end in byte 0xFF, which would wrap to 0.
std::string prefixEnd(std::string prefix) {
  prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
}

void deleteRowids(DatabaseSession& s, std::string_view table, const std::vector<std::int64_t>& rowids) {
  if (rowids.empty()) return;
  auto statement = s.connection().prepare("DELETE FROM " + db::quoteIdentifier(table) + " WHERE rowid = ?");
  for (std::int64_t rowid : rowids) {
    sqlite3_bind_int64(statement->handle(), 1, rowid);
    statement->run();
    // SQLite takes no new binding on a stepped statement until it is reset.
    statement->reset();
  }
}

// Compares in SQLite's own buffer, without copying the stored value. A missing row or another
// stored type counts as different.
bool storedPayloadIs(DatabaseSession& s, std::string_view table, std::string_view column, std::int64_t rowid,
                     int type, std::string_view payload) {
  bool same = false;
  const SqlValue args[] = {rowid};
  s.query("SELECT " + db::quoteIdentifier(column) + " FROM " + db::quoteIdentifier(table) + " WHERE rowid = ?", args,
          [&](const db::SqliteStatement& row) {
            sqlite3_stmt* stmt = row.handle();
            if (sqlite3_column_type(stmt, 0) != type) return;
            const void* p = type == SQLITE_BLOB ? sqlite3_column_blob(stmt, 0) : sqlite3_column_text(stmt, 0);
            const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0));
            // An empty blob comes back as a null pointer, so memcmp is skipped when n is 0.
            same = n == payload.size() && (n == 0 || std::memcmp(p, payload.data(), n) == 0);
          });
  return same;
}

}  // namespace detail

}  // namespace cindral::projection
