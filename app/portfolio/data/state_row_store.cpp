/*
 * Stores the cached projection in rows of projection_state_records, told apart by scope: '@cache'
 * holds the document with its version, prefixed scopes hold account states, and other rows carry
 * dirty markers and issue texts. The functions in detail work on an open DatabaseSession, so
 * several can share one job; the StateRowStore methods wrap some of them in a run or a transaction
 * on the database. The states index names the generation each account's row must have, and readers
 * compare the two before using a text. A mismatch there means the rows were rewritten in between,
 * and it surfaces as an exception rather than as mixed data. Markers follow a similar rule: they
 * are settled only at the version at which they were read.
 */
#include "portfolio/data/state_row_store.h"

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

// The "@cache" row; with `withDocument` its stored document too.
std::optional<db::ProjectionStateRecord> cacheRowOf(DatabaseSession& s, bool withDocument) {
  std::optional<db::ProjectionStateRecord> out;
  std::int64_t rowid = 0;
  bool hasDocument = false;
  const SqlValue args[] = {std::string(kCacheScope)};
  enum Column : int {
    kScope, kDirtyFrom, kVersion, kFailedVersion, kActivityIssues, kLastError, kFingerprint, kUpdatedAt, kRowid,
    kDocumentType,
  };
  // typeof() reads the column's type from the record header only.
  s.query(
      "SELECT scope, dirty_from, version, failed_version, activity_issues, last_error, fingerprint, updated_at, "
      "rowid, typeof(snapshot_json) FROM projection_state_records WHERE scope = ? LIMIT 1",
      args, [&](const db::SqliteStatement& row) {
        db::ProjectionStateRecord r;
        r.scope = std::get<std::string>(row.value(kScope));
        // A NULL dirty_from leaves the field at its default, so "not dirty" stays distinct from a
        // stored time of 0.
        if (auto v = row.value(kDirtyFrom); std::holds_alternative<std::int64_t>(v)) {
          r.dirtyFrom = UnixTime(std::get<std::int64_t>(v));
        }
        r.version = std::get<std::int64_t>(row.value(kVersion));
        r.failedVersion = std::get<std::int64_t>(row.value(kFailedVersion));
        if (auto v = row.value(kActivityIssues); std::holds_alternative<std::string>(v)) {
          r.activityIssues = std::get<std::string>(v);
        }
        if (auto v = row.value(kLastError); std::holds_alternative<std::string>(v)) r.lastError = std::get<std::string>(v);
        if (auto v = row.value(kFingerprint); std::holds_alternative<std::string>(v)) {
          r.fingerprint = std::get<std::string>(v);
        }
        r.updatedAt = UnixTime(std::get<std::int64_t>(row.value(kUpdatedAt)));
        rowid = std::get<std::int64_t>(row.value(kRowid));
        // Anything but text (or bytes) is no readable document.
        const std::string type = std::get<std::string>(row.value(kDocumentType));
        hasDocument = type == "text" || type == "blob";
        out = std::move(r);
      });
  // The document is fetched by rowid in a second step, so a caller that wants only the small
  // columns never loads its text. A row without a readable document still comes back, with
  // snapshotJson unset.
  if (!out || !withDocument || !hasDocument) return out;
  out->snapshotJson = storedText(s, rowid);
  return out;
}

// Every states row's text in the stored index's order; throws when a row
// is not the one the index names.
std::vector<std::pair<std::string, std::string>> allStoredStateRows(DatabaseSession& s) {
  auto index = storedStatesIndex(s);
  if (!index) throw std::runtime_error("the cached projection's states are gone");
  const auto rows = stateRowsOf(s);
  // Must come before the texts are read: it proves that each indexed account has a row of the
  // right generation, which is also why rows.at() below cannot miss.
  if (!stateRowsMatch(index->second, rows)) {
    throw std::runtime_error("the cached projection was replaced before its states were read");
  }
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(index->second.size());
  for (const StatesIndexEntry& e : index->second) {
    out.emplace_back(e.accountId, storedText(s, rows.at(e.accountId).second));
  }
  return out;
}


}  // namespace

namespace detail {

// Cuts the end of a stored document into raw values without parsing the large ones into objects.
// The result has seven entries in fixed order: asOfKey, facts, then the five tail members. Its
// views point into `text`, so the caller must keep that buffer alive and unchanged. Any departure
// from the expected layout gives nullopt, never a partial list.
std::optional<std::vector<std::pair<std::string, std::string_view>>> documentTail(std::string_view text) {
  const std::size_t states = text.rfind(R"(,"accountStates":)");
  if (states == std::string_view::npos) return std::nullopt;
  // Dropping the comma and putting a brace in front turns the tail into an object of its own,
  // closed by the document's last brace.
  const auto tail = splitTopLevelMembers("{" + std::string(text.substr(states + 1)));
  if (!tail) return std::nullopt;
  static const std::vector<std::string> expected = {"accountStates", "disposals", "issues", "codecVersion", "zoneId"};
  // Count and order must both match. This also rejects a hit on the search text inside some nested
  // value, since other members would then follow it.
  if (tail->size() != expected.size()) return std::nullopt;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if ((*tail)[i].first != expected[i]) return std::nullopt;
  }
  // The first such text is the member: before it lie only the empty
  // legacy objects and the quote table, whose values are day objects.
  const std::size_t facts = text.find(R"(,"facts":{"policy":)");
  if (facts == std::string_view::npos || facts > states) return std::nullopt;
  // Searches backwards from facts, so the nearest asOfKey before it is taken.
  const std::size_t asOf = text.rfind(R"(,"asOfKey":)", facts);
  if (asOf == std::string_view::npos) return std::nullopt;
  // 11 is the length of `,"asOfKey":`, so the pointer lands on the first character of the value.
  const char* asOfStart = text.data() + asOf + 11;
  const char* asOfEnd = skipJsonValue(asOfStart, text.data() + facts);
  // The value has to end exactly where `,"facts":` begins; anything in between means a layout this
  // function does not know.
  if (asOfEnd != text.data() + facts) return std::nullopt;
  // The slices of the copy above point into a temporary: map them back.
  std::vector<std::pair<std::string, std::string_view>> out;
  out.emplace_back("asOfKey", std::string_view(asOfStart, static_cast<std::size_t>(asOfEnd - asOfStart)));
  // 9 is the length of `,"facts":` alone. The search text above is longer, but its `{"policy":`
  // part already belongs to the value and must stay in the slice.
  const std::size_t factsStart = facts + 9;
  out.emplace_back("facts", text.substr(factsStart, states - factsStart));
  std::size_t at = states + 1;
  for (const auto& [key, raw] : *tail) {
    (void)raw;
    // Each search starts where the previous value ended, so a key of the same name nested inside
    // an earlier value cannot be picked up. The 3 added below covers the key's two quotes and the
    // colon.
    const std::size_t keyAt = text.find("\"" + key + "\":", at);
    if (keyAt == std::string_view::npos) return std::nullopt;
    const char* valueStart = skipJsonSpace(text.data() + keyAt + key.size() + 3, text.data() + text.size());
    const char* valueEnd = skipJsonValue(valueStart, text.data() + text.size());
    if (!valueEnd) return std::nullopt;
    out.emplace_back(key, std::string_view(valueStart, static_cast<std::size_t>(valueEnd - valueStart)));
    at = static_cast<std::size_t>(valueEnd - text.data());
  }
  return out;
}

// Stores each account's issue text in the row whose scope is the account id. On an existing row
// only activity_issues and updated_at change, so a dirty marker on the same row keeps its
// dirty_from and version. A new row starts clean, with a NULL dirty_from and version 0.
void writeAccountIssueRows(DatabaseSession& s, const OrderedIdMap<kernel::KernelAccount>& accounts,
                           const IssueListTexts& texts, UnixTime writeTime) {
  nlohmann::json ids = nlohmann::json::array();
  for (const auto& [id, account] : accounts) ids.push_back(id);
  std::unordered_map<std::string, std::string> stored;
  // The ids travel as one JSON array in a single bound parameter, so the statement stays the same
  // however many accounts there are.
  const SqlValue idArgs[] = {ids.dump()};
  enum Column : int { kScope, kIssues };
  s.query("SELECT scope, activity_issues FROM projection_state_records WHERE scope IN (SELECT value FROM "
          "json_each(?1)) AND activity_issues IS NOT NULL",
          idArgs, [&](const db::SqliteStatement& r) {
            SqlValue text = r.value(kIssues);
            if (std::holds_alternative<std::string>(text)) {
              stored.emplace(std::get<std::string>(r.value(kScope)), std::move(std::get<std::string>(text)));
            }
          });
  for (const auto& [id, account] : accounts) {
    const std::string& text = texts.of(id);
    // An unchanged text is not written again. Rows with NULL issues were left out of `stored`, so
    // they do get written, even when the new text is empty.
    if (auto it = stored.find(id); it != stored.end() && it->second == text) continue;
    const SqlValue args[] = {id, text, writeTime.seconds()};
    s.execute(
        "INSERT INTO projection_state_records (scope, dirty_from, version, activity_issues, updated_at) "
        "VALUES (?, NULL, 0, ?, ?) ON CONFLICT (scope) DO UPDATE SET activity_issues = excluded.activity_issues, "
        "updated_at = excluded.updated_at",
        args, {kStateTable});
  }
}

// Replaces the '@cache' row as a whole: besides the new values it clears dirty_from,
// failed_version and last_error, so a failure noted earlier by saveFailure does not outlive a
// successful write.
void writeCacheRow(DatabaseSession& s, std::int64_t generation, const std::string& issues,
                   const std::string& document, const std::string& fingerprint, UnixTime writeTime) {
  static constexpr const char* sql =
      "INSERT INTO projection_state_records (scope, dirty_from, version, failed_version, activity_issues, "
      "last_error, snapshot_json, fingerprint, updated_at) VALUES ('@cache', NULL, ?1, 0, ?2, NULL, ?3, ?4, ?5) "
      "ON CONFLICT (scope) DO UPDATE SET dirty_from = NULL, version = excluded.version, failed_version = 0, "
      "activity_issues = excluded.activity_issues, last_error = NULL, snapshot_json = excluded.snapshot_json, "
      "fingerprint = excluded.fingerprint, updated_at = excluded.updated_at";
  writeBound(s, sql, [&](sqlite3_stmt* stmt) {
    sqlite3_bind_int64(stmt, 1, generation);
    // SQLITE_STATIC makes SQLite use the strings in place instead of copying them, so they must
    // stay alive and unchanged until the statement has run. The caller's references do that for
    // the length of this call.
    sqlite3_bind_text64(stmt, 2, issues.data(), issues.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(stmt, 3, document.data(), document.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(stmt, 4, fingerprint.data(), fingerprint.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(stmt, 5, writeTime.seconds());
  });
}

// Tells three cases apart: nullopt when there is no '@cache' row, a head without a document when
// the column holds neither text nor bytes, and a head with both version and document.
std::optional<CacheHead> cacheHeadOf(DatabaseSession& s) {
  std::optional<CacheHead> out;
  std::int64_t rowid = 0;
  bool hasDocument = false;
  const SqlValue args[] = {std::string(kCacheScope)};
  enum Column : int { kVersion, kRowid, kDocumentType };
  s.query("SELECT version, rowid, typeof(snapshot_json) FROM projection_state_records WHERE scope = ? LIMIT 1", args,
          [&](const db::SqliteStatement& row) {
            out.emplace();
            out->version = std::get<std::int64_t>(row.value(kVersion));
            rowid = std::get<std::int64_t>(row.value(kRowid));
            const std::string_view type = row.valueAt(kDocumentType).text;
            hasDocument = type == "text" || type == "blob";
          });
  if (out && hasDocument) out->document = storedText(s, rowid);
  return out;
}

// The version is part of the lookup, so issues of another generation are never returned. A missing
// row, another version and a NULL column all give nullopt.
std::optional<std::string> storedIssuesOf(DatabaseSession& s, std::int64_t generation) {
  std::optional<std::string> out;
  const SqlValue args[] = {std::string(kCacheScope), generation};
  s.query("SELECT activity_issues FROM projection_state_records WHERE scope = ? AND version = ? LIMIT 1", args,
          [&](const db::SqliteStatement& row) {
            const db::SqlValueView v = row.valueAt(0);
            if (v.type == db::SqlType::Text || v.type == db::SqlType::Blob) out.emplace(v.text);
          });
  return out;
}

std::optional<std::string> storedStatesOf(DatabaseSession& s, std::int64_t generation) {
  // The row's version has to equal the wanted generation; a legacy states row left from another
  // one counts as absent.
  const auto row = sideRowOf(s, kLegacyStatesScope);
  if (!row || row->first != generation) return std::nullopt;
  return storedText(s, row->second);
}

std::string stateRowScope(std::string_view accountId) {
  std::string scope(kStatesRowPrefix);
  scope += accountId;
  return scope;
}

// Maps each account id to its row's version and rowid, in that order, without loading the texts.
// The half-open range from the prefix to prefixEnd selects the scopes that start with the prefix,
// which is then cut off to leave the bare id. Rows whose snapshot_json is not text are left out,
// so to stateRowsMatch they look missing.
std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> stateRowsOf(DatabaseSession& s) {
  std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> out;
  const std::string prefix(kStatesRowPrefix);
  const SqlValue args[] = {prefix, prefixEnd(prefix)};
  enum Column : int { kScope, kVersion, kRowid };
  s.query("SELECT scope, version, rowid FROM projection_state_records WHERE scope >= ? AND scope < ? AND "
          "typeof(snapshot_json) = 'text'",
          args, [&](const db::SqliteStatement& row) {
            out.emplace(std::string(row.valueAt(kScope).text).substr(prefix.size()),
                        std::make_pair(row.valueAt(kVersion).integer, row.valueAt(kRowid).integer));
          });
  return out;
}

// Returns the index row's own generation together with its entries. An index text that cannot be
// decoded is treated like a missing row.
std::optional<std::pair<std::int64_t, std::vector<StatesIndexEntry>>> storedStatesIndex(DatabaseSession& s) {
  const auto row = sideRowOf(s, kStatesIndexScope);
  if (!row) return std::nullopt;
  std::optional<std::vector<StatesIndexEntry>> entries = decodeStatesIndexText(storedText(s, row->second));
  if (!entries) return std::nullopt;
  return std::make_pair(row->first, std::move(*entries));
}

// Checks in one direction only: rows that the index does not name are ignored, and an empty index
// matches anything. If the index names generation 7 for an account, a row at version 7 passes,
// while version 8 or no row fails the whole check.
bool stateRowsMatch(const std::vector<StatesIndexEntry>& index,
                    const std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>>& rows) {
  for (const StatesIndexEntry& e : index) {
    auto it = rows.find(e.accountId);
    if (it == rows.end() || it->second.first != e.generation) return false;
  }
  return true;
}

// Reads the state texts of chosen accounts. `generation` is checked against the index row, while
// each account row is checked against the generation its own index entry names, which may differ
// from it. Run it within one session job, so that the head check still holds for the rows read
// after it.
std::unordered_map<std::string, std::string> storedStateRowsOf(DatabaseSession& s, std::int64_t generation,
                                                               const std::vector<StatesIndexEntry>& index,
                                                               const std::vector<std::string>& ids) {
  const auto head = sideRowOf(s, kStatesIndexScope);
  if (!head || head->first != generation) {
    throw std::runtime_error("the cached projection was replaced before its states were read");
  }
  std::unordered_map<std::string_view, std::int64_t> generationOf;
  for (const StatesIndexEntry& e : index) generationOf.emplace(e.accountId, e.generation);
  std::unordered_map<std::string, std::string> out;
  for (const std::string& id : ids) {
    auto named = generationOf.find(id);
    // An id the index does not name has no stored state; it is left out of the result instead of
    // failing the read.
    if (named == generationOf.end()) continue;
    const auto row = sideRowOf(s, stateRowScope(id));
    if (!row || row->first != named->second) {
      throw std::runtime_error("the cached projection was replaced before its states were read");
    }
    out.emplace(id, storedText(s, row->second));
  }
  return out;
}

// Reads the row backwards in growing pieces until the decoder has the disposals from `from` on, so
// a long history is not loaded for a recent range. For a row of 1,000,000 bytes the tail held is
// 65,536 bytes, then 524,288, then the whole row.
std::optional<std::vector<std::string>> storedDisposalTextsFrom(DatabaseSession& s, std::int64_t rowid,
                                                                KernelDate from) {
  const StateTextBlob blob(s, rowid);
  const std::size_t size = blob.size();
  std::optional<std::vector<std::string>> out;
  std::string end;
  // A month of a busy account's disposals fits the first read.
  std::size_t want = std::size_t(1) << 16;
  for (;;) {
    const std::size_t n = std::min(want, size);
    // Only the bytes in front of the part already held are read. In the second round of that
    // example these are 458,752 bytes at offset 475,712.
    std::string part(n - end.size(), '\0');
    blob.read(part.data(), part.size(), size - n);
    end.insert(0, part);
    const std::optional<DisposalTextsOfRowEnd> read = disposalTextsFromRowEnd(end, from);
    // Gives up with nullopt when the tail cannot be decoded, or when the decoder still wants more
    // although the whole row is in hand; without the second test the loop would never end.
    if (!read || (read->more && n == size)) break;
    if (!read->more) {
      out.emplace();
      out->reserve(read->texts.size());
      for (std::string_view t : read->texts) out->emplace_back(t);
      break;
    }
    want *= 8;
  }
  return out;
}

void deleteAllStateRows(DatabaseSession& s) {
  const std::string prefix = "@states:";
  const SqlValue args[] = {prefix, prefixEnd(prefix)};
  s.execute("DELETE FROM projection_state_records WHERE scope >= ? AND scope < ?", args, {kStateTable});
}

// Text, position assets and digest are derived from the same state in one place, so they describe
// the same content.
StateRowText stateRowText(const std::string& id, const AccountState& state,
                          const std::vector<const LotDisposal*>& disposals) {
  return StateRowText{id, accountStatesRowText(state, disposals), positionAssetsOf(state), accountStateDigest(state)};
}

// Keeps pointers into `all`, not copies: the vector must outlive this object and must not be
// resized meanwhile. Within an account the disposals keep their order in `all`.
DisposalsByAccount::DisposalsByAccount(const std::vector<LotDisposal>& all) {
  for (const LotDisposal& d : all) byAccount_[d.accountId].push_back(&d);
}

const std::vector<const LotDisposal*>& DisposalsByAccount::of(std::string_view accountId) const {
  // Shared empty list, so that an account without disposals can also be answered with a reference
  // that stays valid.
  static const std::vector<const LotDisposal*> none;
  auto it = byAccount_.find(accountId);
  return it == byAccount_.end() ? none : it->second;
}

std::vector<StateRowText> stateRowTexts(const KernelResult& r) {
  // Grouped once up front, so each account below needs a lookup instead of a pass over all
  // disposals.
  const DisposalsByAccount disposals(r.disposals());
  std::vector<StateRowText> out;
  out.reserve(r.accountStates().size());
  for (const auto& [id, state] : r.accountStates()) out.push_back(stateRowText(id, state, disposals.of(id)));
  return out;
}

// Settles markers after their work is done. The version in each WHERE clause protects newer
// changes: a marker read at version 4 whose row has since moved to 5 matches nothing and stays
// pending.
void consumeMarkersIn(DatabaseSession& s, const std::vector<ProjectionMarker>& markers) {
  for (const ProjectionMarker& m : markers) {
    const SqlValue args[] = {m.scope, m.version};
    // An account's row also holds its issue text, so it is only reset to clean. Rows of other
    // scopes are deleted outright.
    if (classifyScope(m.scope) == MarkerScopeKind::account) {
      s.execute(
          "UPDATE projection_state_records SET dirty_from = NULL, failed_version = 0, "
          "updated_at = CAST(strftime('%s', 'now') AS INTEGER) WHERE scope = ? AND version = ?",
          args, {kStateTable});
    } else {
      s.execute("DELETE FROM projection_state_records WHERE scope = ? AND version = ?", args, {kStateTable});
    }
  }
}

std::vector<ProjectionMarker> pendingMarkersIn(DatabaseSession& s) {
  std::vector<ProjectionMarker> out;
  enum Column : int { kScope, kDirtyFrom, kVersion };
  s.query(
      "SELECT scope, dirty_from, version FROM projection_state_records "
      "WHERE dirty_from IS NOT NULL AND scope <> '@cache' ORDER BY scope, version",
      {}, [&](const db::SqliteStatement& row) {
        ProjectionMarker m;
        m.scope = std::get<std::string>(row.value(kScope));
        const KernelDate day = localDateOf(UnixTime(std::get<std::int64_t>(row.value(kDirtyFrom))));
        // Days in 1970 or earlier become the default KernelDate. A stored 0 falls on the first day
        // of 1970 or the last of 1969, depending on the zone, and both end up the same.
        m.dirtyFrom = day.year() > 1970 ? day : KernelDate();
        m.version = std::get<std::int64_t>(row.value(kVersion));
        out.push_back(std::move(m));
      });
  return out;
}

}  // namespace detail

QCoro::Task<std::optional<db::ProjectionStateRecord>> StateRowStore::state() {
  // Asks for the row without its document, so snapshotJson is unset in the result even when one is
  // stored.
  auto job = [](DatabaseSession& s) { return cacheRowOf(s, false); };
  std::optional<db::ProjectionStateRecord> row = co_await context_->database->run(std::move(job));
  co_return std::optional<db::ProjectionStateRecord>(row);
}

// Returns a reader that touches the database only when called, perhaps long after this method. It
// captures what it needs from the context and the cache rather than `this`, so it does not depend
// on the store object still existing.
StoredStatesReader StateRowStore::storedStatesReader(const CachedProjection& cache, std::string stamp) {
  return [database = context_->database, worker = context_->worker, before = cache.factsStamp, stamp = std::move(stamp)] {
    using Rows = std::vector<std::pair<std::string, std::string>>;
    return waitForWorker<Rows>(database, worker, [&](DatabaseSession& s) {
      const std::string now = storedFactsStampOf(s);
      // Two stamps are accepted: the one the cache was loaded with and the one passed in, so the
      // reader works before and after a write that moves the first to the second. Any other stamp,
      // or none, means other data. The check sits in the same job as the read it guards.
      if (now.empty() || (now != stamp && now != before)) {
        throw std::runtime_error("the cached projection was replaced before its states were read");
      }
      return allStoredStateRows(s);
    });
  };
}

QCoro::Task<std::vector<ProjectionMarker>> StateRowStore::pendingMarkers() {
  auto job = [](DatabaseSession& s) { return pendingMarkersIn(s); };
  std::vector<ProjectionMarker> markers = co_await context_->database->run(std::move(job));
  co_return std::vector<ProjectionMarker>(markers);
}

QCoro::Task<void> StateRowStore::consumeMarkers(std::vector<ProjectionMarker> markers) {
  if (markers.empty()) co_return;
  auto job = [markers = std::move(markers)](DatabaseSession& s) { consumeMarkersIn(s, markers); };
  // Lost at a power cut, the markers come back and the work runs again.
  co_await context_->database->transaction(std::move(job), Durability::deferred);
}

QCoro::Task<void> StateRowStore::recordFailedMarkers(std::vector<ProjectionMarker> markers) {
  if (markers.empty()) co_return;
  auto job = [markers = std::move(markers)](DatabaseSession& s) {
    for (const ProjectionMarker& m : markers) {
      const SqlValue args[] = {m.scope, m.version};
      // The marker stays dirty; only the version that failed is noted. After a failure at version
      // 3 both columns hold 3, and a later change that raises version to 4 makes them differ
      // again. A marker already consumed or raised is not touched.
      s.execute(
          "UPDATE projection_state_records SET failed_version = version "
          "WHERE scope = ? AND version = ? AND dirty_from IS NOT NULL",
          args, {kStateTable});
    }
  };
  co_await context_->database->transaction(std::move(job), Durability::deferred);
}

QCoro::Task<void> StateRowStore::saveFailure(std::int64_t generation, std::string message) {
  // Every other column of an existing row stays as it is (the stored
  // document is not read and written back).
  auto job = [generation, message = std::move(message), now = UnixTime::now()](DatabaseSession& s) {
    const SqlValue args[] = {generation, message, now.seconds()};
    s.execute(
        "INSERT INTO projection_state_records (scope, dirty_from, version, failed_version, last_error, updated_at) "
        "VALUES ('@cache', NULL, 0, ?1, ?2, ?3) ON CONFLICT (scope) DO UPDATE SET "
        "failed_version = excluded.failed_version, last_error = excluded.last_error, updated_at = excluded.updated_at",
        args, {kStateTable});
  };
  co_await context_->database->run(std::move(job));
}

// Marks everything dirty from a time on, merging with a mark already there. The earlier time wins:
// with 500 stored, 300 lowers it to 300 and 900 leaves it at 500. The coalesce is needed because
// SQLite's two-argument min() yields NULL if either side is NULL. Version rises on each call, even
// when the time does not move, so a run that read the old version cannot consume the new mark.
QCoro::Task<void> StateRowStore::markDirty(UnixTime from) {
  auto job = [from](DatabaseSession& s) {
    const SqlValue args[] = {from.seconds()};
    s.execute(
        "INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) "
        "VALUES ('@all', ?, 1, CAST(strftime('%s', 'now') AS INTEGER)) ON CONFLICT (scope) DO UPDATE SET "
        "dirty_from = min(coalesce(projection_state_records.dirty_from, excluded.dirty_from), excluded.dirty_from), "
        "version = projection_state_records.version + 1, updated_at = excluded.updated_at",
        args, {kStateTable});
  };
  co_await context_->database->run(std::move(job));
}

QCoro::Task<void> StateRowStore::clear() { co_await db::projectionStateDao(*context_->database).deleteAll(); }

}  // namespace cindral::projection
