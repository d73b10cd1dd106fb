#include "portfolio/data/snapshot_store.h"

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

// "@snaptail:1:<account id>": the tail of an account's snapshot payload (see
// snapshotPayloadTail), so that a revaluation of recent days reads that
// instead of the whole payload. Its fingerprint is the stamp of the snapshot
// row it was made of and the tail's first day ("<stamp>|<day>", no day when
// the tail is the whole payload). Every write of a snapshot row here
// rewrites or removes its tail. A write that keeps no tails (an older
// build's) may rewrite the rows without them: "@snaptail:1" carries the
// "@cache" generation the tails were last known to match, each write here
// moves it on only from a matching one, and while it lags no tail is read.
// (The stamp is the row's rowid and size: its other column lies behind the
// payload's overflow pages.)
constexpr std::string_view kSnapshotTailPrefix = "@snaptail:1:";

constexpr std::string_view kSnapshotTailEnd = "@snaptail:1;";

constexpr std::string_view kSnapshotTailTrust = "@snaptail:1";

bool snapshotTailsTrusted(DatabaseSession& s) {
  const auto trusted = stateVersionOf(s, kSnapshotTailTrust);
  return trusted && trusted == stateVersionOf(s, kCacheScope);
}

void trustSnapshotTails(DatabaseSession& s, std::int64_t generation, UnixTime writeTime) {
  const SqlValue args[] = {std::string(kSnapshotTailTrust), generation, writeTime.seconds()};
  s.execute("INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) VALUES (?, NULL, ?, ?) "
            "ON CONFLICT (scope) DO UPDATE SET dirty_from = NULL, version = excluded.version, "
            "updated_at = excluded.updated_at",
            args, {kStateTable});
}

// The row's rowid, write time and size in bytes (read without its text).
std::optional<std::string> snapshotRowStampOf(DatabaseSession& s, const std::string& accountId) {
  std::optional<std::string> out;
  const SqlValue args[] = {accountId};
  enum Column : int { kRowid, kPayloadBytes };
  s.query("SELECT rowid, octet_length(payload_json) FROM projection_snapshot_records WHERE account_id = ?", args,
          [&](const db::SqliteStatement& r) {
            const SqlValue bytes = r.value(kPayloadBytes);
            if (!std::holds_alternative<std::int64_t>(bytes)) return;
            out = std::to_string(std::get<std::int64_t>(r.value(kRowid))) + ":" +
                  std::to_string(std::get<std::int64_t>(bytes));
          });
  return out;
}

void removeSnapshotTail(DatabaseSession& s, const std::string& accountId) {
  const SqlValue args[] = {std::string(kSnapshotTailPrefix) + accountId};
  s.execute("DELETE FROM projection_state_records WHERE scope = ?", args, {kStateTable});
}

void writeSnapshotTail(DatabaseSession& s, const std::string& accountId, std::string_view payload,
                       UnixTime writeTime, const std::optional<std::string>& expected = std::nullopt) {
  putSnapshotTail(s, accountId, snapshotPayloadTail(payload), writeTime, expected);
}

// An account's snapshot row with `payload`, bound without a copy: updated
// where it stands (see the dirty write), or inserted.
void writeSnapshotRow(DatabaseSession& s, const std::string& accountId, const std::string& payload,
                      UnixTime writeTime) {
  sqlite3* handle = s.connection().handle();
  auto run = [&](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) throw db::SqliteError(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle), sql);
    sqlite3_bind_text64(stmt, 1, payload.data(), payload.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(stmt, 2, writeTime.seconds());
    sqlite3_bind_text64(stmt, 3, accountId.data(), accountId.size(), SQLITE_STATIC, SQLITE_UTF8);
    rc = sqlite3_step(stmt);
    const int code = sqlite3_extended_errcode(handle);
    const std::string message = rc == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(handle));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw db::SqliteError(code, message, sql);
    return sqlite3_changes(handle);
  };
  if (run("UPDATE projection_snapshot_records SET payload_json = ?1, updated_at = ?2 WHERE account_id = ?3") == 0) {
    run("INSERT INTO projection_snapshot_records (account_id, payload_json, updated_at) VALUES (?3, ?1, ?2)");
  }
  s.markWritten(db::ProjectionSnapshotRecordsTable().sqlName());
}

void bindSnapshot(DirectRows<db::ProjectionSnapshotRecordsCompanion>& w,
                  const db::ProjectionSnapshotRecordsCompanion& row) {
  w.text(row.accountId);
  w.text(row.payloadJson);
  w.seconds(row.updatedAt);
}


}  // namespace

namespace detail {

OrderedIdMap<std::string> snapshotPayloadsOf(DatabaseSession& s) {
  OrderedIdMap<std::string> out;
  enum Column : int { kAccountId, kPayload };
  s.query("SELECT account_id, payload_json FROM projection_snapshot_records", {},
          [&](const db::SqliteStatement& row) {
            out.put(std::get<std::string>(row.value(kAccountId)), std::get<std::string>(row.value(kPayload)));
          });
  return out;
}

void carrySnapshotTailTrust(DatabaseSession& s, std::int64_t generation, TailsWritten written, UnixTime writeTime) {
  if (written == TailsWritten::all || snapshotTailsTrusted(s)) {
    trustSnapshotTails(s, generation, writeTime);
  } else {
    const SqlValue args[] = {std::string(kSnapshotTailTrust)};
    s.execute("DELETE FROM projection_state_records WHERE scope = ?", args, {kStateTable});
  }
}

void removeSnapshotTails(DatabaseSession& s) {
  const SqlValue args[] = {std::string(kSnapshotTailPrefix), std::string(kSnapshotTailEnd)};
  s.execute("DELETE FROM projection_state_records WHERE scope >= ? AND scope < ?", args, {kStateTable});
}

void putSnapshotTail(DatabaseSession& s, const std::string& accountId, const std::optional<SnapshotTail>& tail,
                     UnixTime writeTime, const std::optional<std::string>& expected) {
  const std::optional<std::string> stamp = snapshotRowStampOf(s, accountId);
  if (!tail || !stamp || (expected && *expected != *stamp)) {
    removeSnapshotTail(s, accountId);
    return;
  }
  const std::string fingerprint = *stamp + "|" + (tail->from ? tail->from->dayKey() : std::string());
  static constexpr const char* sql =
      "INSERT INTO projection_state_records (scope, dirty_from, version, failed_version, snapshot_json, fingerprint, "
      "updated_at) VALUES (?1, NULL, 0, 0, ?2, ?3, ?4) ON CONFLICT (scope) DO UPDATE SET dirty_from = NULL, "
      "version = 0, failed_version = 0, last_error = NULL, snapshot_json = excluded.snapshot_json, "
      "fingerprint = excluded.fingerprint, updated_at = excluded.updated_at";
  const std::string scope = std::string(kSnapshotTailPrefix) + accountId;
  writeBound(s, sql, [&](sqlite3_stmt* stmt) {
    sqlite3_bind_text64(stmt, 1, scope.data(), scope.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(stmt, 2, tail->text.data(), tail->text.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(stmt, 3, fingerprint.data(), fingerprint.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(stmt, 4, writeTime.seconds());
  });
}

SnapshotTailRead snapshotTailsOf(DatabaseSession& s, const std::vector<std::string>& accountIds, KernelDate cut) {
  nlohmann::json ids = nlohmann::json::array();
  for (const std::string& id : accountIds) ids.push_back(id);
  struct Row {
    std::string account;
    std::string stamp;
    std::optional<std::string> fingerprint;
    std::int64_t tailRow = 0;
  };
  std::vector<Row> rows;
  const SqlValue args[] = {ids.dump(), std::string(kSnapshotTailPrefix)};
  const bool trusted = snapshotTailsTrusted(s);
  enum Column : int { kAccountId, kRowid, kPayloadBytes, kTailFingerprint, kTailRowid, kTailType };
  s.query("SELECT p.account_id, p.rowid, octet_length(p.payload_json), t.fingerprint, t.rowid, "
          "typeof(t.snapshot_json) FROM projection_snapshot_records p LEFT JOIN projection_state_records t ON "
          "t.scope = ?2 || p.account_id WHERE p.account_id IN (SELECT value FROM json_each(?1))",
          args, [&](const db::SqliteStatement& r) {
            Row row;
            row.account = std::get<std::string>(r.value(kAccountId));
            const SqlValue bytes = r.value(kPayloadBytes);
            if (!std::holds_alternative<std::int64_t>(bytes)) return;
            row.stamp = std::to_string(std::get<std::int64_t>(r.value(kRowid))) + ":" +
                        std::to_string(std::get<std::int64_t>(bytes));
            const SqlValue fingerprint = r.value(kTailFingerprint);
            const SqlValue type = r.value(kTailType);
            if (trusted && std::holds_alternative<std::string>(fingerprint) &&
                std::holds_alternative<std::string>(type) && std::get<std::string>(type) == "text") {
              row.fingerprint = std::get<std::string>(fingerprint);
              row.tailRow = std::get<std::int64_t>(r.value(kTailRowid));
            }
            rows.push_back(std::move(row));
          });
  SnapshotTailRead out;
  for (const Row& row : rows) {
    const std::string_view fingerprint = row.fingerprint ? std::string_view(*row.fingerprint) : std::string_view();
    const std::size_t bar = fingerprint.find('|');
    if (bar == std::string_view::npos || fingerprint.substr(0, bar) != row.stamp) {
      out.missing.emplace_back(row.account, row.stamp);
      continue;
    }
    const std::string_view day = fingerprint.substr(bar + 1);
    if (!day.empty()) {
      const auto from = parseIsoDate(day);
      if (!from) {
        out.missing.emplace_back(row.account, row.stamp);
        continue;
      }
      if (cut < *from) continue;  // the change lies before the tail: the whole row is read
    }
    out.tails.put(row.account, storedText(s, row.tailRow));
  }
  return out;
}

DirectRows<db::ProjectionSnapshotRecordsCompanion> snapshotRows(DatabaseSession& s,
                                                                const db::ProjectionSnapshotRecordsTable& t) {
  return {s, t.def(), {"account_id", "payload_json", "updated_at"}, {}, bindSnapshot, 1};
}

void writeDirtySnapshots(DatabaseSession& tx, const KernelResult& r, const SharedKernelResult& result,
                         const PersistOptions& options, WriteSummary& w, UnixTime writeTime, std::int64_t generation,
                         const std::set<std::string>& accounts) {
  auto written = [&](const std::string& id) { return accounts.count(id) > 0; };
  const db::ProjectionSnapshotRecordsTable table;
  bool compact = false;
  for (const std::string& id : accounts) {
    if (!options.snapshotPayloads.count(id) && !options.snapshotPayloadsComplete) compact = true;
  }
  // A payload the same as the stored one stays (see the keyframes).
  // The others keep the stored payload and its tail, from which the
  // new payload's tail is made when their days before the change are
  // the same.
  std::set<std::string> same;
  struct Earlier {
    std::string payload;
    std::string tail;
  };
  std::unordered_map<std::string, Earlier> earlier;
  for (const auto& [id, payload] : options.snapshotPayloads) {
    if (!written(id)) continue;
    // What the merge found of the stored payload, made while it had
    // both at hand: the same one (kept while the row still holds as
    // many bytes), or the new payload's tail (nothing to read here).
    if (options.snapshotPayloadsAsStored.count(id)) {
      std::optional<std::int64_t> bytes;
      const SqlValue args[] = {id};
      tx.query(
          "SELECT octet_length(payload_json) FROM projection_snapshot_records WHERE account_id = ? AND "
          "typeof(payload_json) = 'text'",
          args, [&](const db::SqliteStatement& r) { bytes = r.valueAt(0).integer; });
      if (bytes && static_cast<std::size_t>(*bytes) == payload.size()) {
        same.insert(id);
        continue;
      }
    } else if (options.snapshotTails.count(id)) {
      continue;
    }
    const SqlValue args[] = {id};
    tx.query("SELECT payload_json FROM projection_snapshot_records WHERE account_id = ?", args,
             [&](const db::SqliteStatement& r) {
               SqlValue v = r.value(0);
               if (!std::holds_alternative<std::string>(v)) return;
               if (std::get<std::string>(v) == payload) {
                 same.insert(id);
               } else {
                 earlier[id].payload = std::move(std::get<std::string>(v));
               }
             });
    if (auto e = earlier.find(id); e != earlier.end()) {
      SnapshotTailRead read = snapshotTailsOf(tx, {id}, KernelDate::fromCivil(9999, 12, 31));
      if (std::string* tail = read.tails.find(id)) {
        e->second.tail = std::move(*tail);
      } else {
        earlier.erase(e);
      }
    }
  }
  // A row that gets a new payload is updated where it stands: its new
  // pages come from those free before this write, which need no
  // journal, and its old ones are freed after (a delete first would
  // free them for the insert to take, each journaled).
  std::set<std::string> put;
  for (const auto& [id, payload] : options.snapshotPayloads) {
    if (written(id)) put.insert(id);
  }
  if (compact) {
    for (const auto& [id, list] : r.accountSnapshots()) {
      if (written(id)) put.insert(id);
    }
  }
  for (const std::string& id : accounts) {
    if (!same.count(id) && !put.count(id)) {
      tx.remove(table, "account_id = ?", {id});
      removeSnapshotTail(tx, id);
    }
  }
  auto putPayload = [&](const std::string& id, const std::string& payload) {
    if (same.count(id)) return;
    w.snapshotBytes += payload.size();
    writeSnapshotRow(tx, id, payload, writeTime);
    if (auto t = options.snapshotTails.find(id);
        t != options.snapshotTails.end() && !options.snapshotPayloadsAsStored.count(id)) {
      putSnapshotTail(tx, id, t->second, writeTime);
      return;
    }
    if (auto e = earlier.find(id); e != earlier.end()) {
      if (auto tail = snapshotPayloadTailAfter(payload, e->second.payload, e->second.tail)) {
        putSnapshotTail(tx, id, tail, writeTime);
        return;
      }
    }
    writeSnapshotTail(tx, id, payload, writeTime);
  };
  for (const auto& [id, payload] : options.snapshotPayloads) {
    if (written(id)) putPayload(id, payload);
  }
  if (compact) {
    for (const auto& [id, list] : r.accountSnapshots()) {
      if (written(id) && !options.snapshotPayloads.count(id)) putPayload(id, snapshotPayloadText(list));
    }
  }
}


}  // namespace detail

QCoro::Task<void> SnapshotStore::mendSnapshotTails(const CachedProjection& cache) {
  std::vector<std::tuple<std::string, std::string, const std::string*>> mend;
  for (const auto& [id, stamp] : cache.snapshotTailsMissing) {
    if (const std::string* payload = cache.loadedSnapshotPayload(id)) mend.emplace_back(id, stamp, payload);
  }
  if (mend.empty()) co_return;
  // (The cache outlives the job: the payloads are read where they are.) A
  // tail that cannot be written is no fault: the whole row is read instead.
  auto job = [&mend, writeTime = UnixTime::now()](DatabaseSession& s) {
    std::vector<std::optional<SnapshotTail>> tails(mend.size());
    for (std::size_t i = 0; i < mend.size(); ++i) tails[i] = snapshotPayloadTail(*std::get<2>(mend[i]));
    try {
      s.transaction([&](DatabaseSession& tx) {
        const auto generation = stateVersionOf(tx, "@cache");
        if (!generation) return;
        // Untrusted tails go: of the rows as they stand only these are known.
        if (!snapshotTailsTrusted(tx)) {
          removeSnapshotTails(tx);
          trustSnapshotTails(tx, *generation, writeTime);
        }
        for (std::size_t i = 0; i < mend.size(); ++i) {
          if (tails[i]) putSnapshotTail(tx, std::get<0>(mend[i]), tails[i], writeTime, std::get<1>(mend[i]));
        }
      }, Durability::deferred);
    } catch (const db::SqliteError&) {
    }
  };
  co_await context_->database->run(std::move(job));
}

QCoro::Task<void> SnapshotStore::clear() {
  auto job = [](DatabaseSession& s) { s.remove(db::ProjectionSnapshotRecordsTable(), {}); };
  co_await context_->database->run(std::move(job));
}

}  // namespace cindral::projection
