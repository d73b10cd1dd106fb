#include "portfolio/data/projection_repository.h"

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

namespace cindral::projection {

using namespace cindral::kernel;
using db::DatabaseSession;
using db::SqlValue;
using db::UnixTime;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kStateTable = "projection_state_records";
constexpr const char* kStateValuations = "daily_account_valuation_records";

// Rows built and written per batch by the write steps.
constexpr std::size_t kRowBatch = 2048;

// The page cache of a full write, in KiB (as PRAGMA cache_size takes it:
// negative).
constexpr std::int64_t kFullWriteCacheKib = -65536;

std::chrono::microseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

ValueStatus valueStatusOf(std::string_view text) { return valueStatusFromName(text).value_or(ValueStatus::complete); }
BasisStatus basisStatusOf(std::string_view text) {
  return basisStatusFromName(text).value_or(BasisStatus::notApplicable);
}
FlowSource flowSourceOf(std::string_view text) { return flowSourceFromName(text).value_or(FlowSource::noFlow); }

// `scope` and `currency` are the row's account id and currency as the
// series shares them.
DailyValuation valuationOf(const db::DailyAccountValuationRecord& r, SharedString scope, SharedString currency) {
  DailyValuation v;
  v.scope = std::move(scope);
  v.date = localDateOf(r.date);
  v.currency = std::move(currency);
  v.fxRateToBase = r.fxRateToBase;
  v.cashBalance = r.cashBalance;
  v.liabilityBalance = r.liabilityBalance;
  v.investmentMarketValue = r.investmentMarketValue;
  v.totalValue = r.totalValue;
  v.costBasis = r.costBasis;
  v.bookBasis = r.bookBasis;
  v.netContribution = r.netContribution;
  v.cashBalanceBase = r.cashBalanceBase;
  v.liabilityBalanceBase = r.liabilityBalanceBase;
  v.investmentMarketValueBase = r.investmentMarketValueBase;
  v.totalValueBase = r.totalValueBase;
  v.costBasisBase = r.costBasisBase;
  v.bookBasisBase = r.bookBasisBase;
  v.netContributionBase = r.netContributionBase;
  v.performanceEligibleValueBase = r.performanceEligibleValueBase;
  v.valueStatus = valueStatusOf(r.valueStatus);
  v.basisStatus = basisStatusOf(r.basisStatus);
  v.flow = DailyFlow{r.inflowBase, r.outflowBase, flowSourceOf(r.flowSource)};
  return v;
}

std::string methodOf(const CanonicalFacts& facts, const std::string& accountId) {
  const KernelAccount* a = facts.accounts.find(accountId);
  return std::string(storageKey(a ? a->costBasisMethod : CostBasisMethod::fifo));
}

// The ids of a lot's and a disposal's rows (the full write also sorts its
// rows by them).
std::string lotRowId(const std::string& accountId, const PositionState& p, const Lot& lot) {
  const std::string_view lotId = lot.id.view();
  std::string rowId;
  rowId.reserve(accountId.size() + p.assetId.size() + lotId.size() + 2);
  rowId.append(accountId).append(1, ':').append(p.assetId).append(1, ':').append(lotId);
  return rowId;
}
std::string disposalRowId(const std::string& accountId, const LotDisposal& d) {
  std::string rowId;
  rowId.reserve(accountId.size() + d.id.size() + 1);
  rowId.append(accountId).append(1, ':').append(d.id);
  return rowId;
}

db::LotRecordsCompanion lotRow(const std::string& accountId, const PositionState& p, const Lot& lot,
                               UnixTime writeTime) {
  auto row = db::LotRecordsCompanion::insert(
      lotRowId(accountId, p, lot), accountId, p.assetId,
      normalizeKernelDecimal(lot.originalQuantity), normalizeKernelDecimal(lot.quantity * lot.splitRatio),
      normalizeKernelDecimal(lot.bookCostAccount), normalizeKernelDecimal(lot.bookCostBase), lot.currency,
      storedDay(lot.acquiredAt), writeTime, writeTime);
  row.openActivityId = lot.openActivityId ? std::optional<std::string>(lot.openActivityId.str()) : std::nullopt;
  row.splitRatio = normalizeKernelDecimal(lot.splitRatio);
  row.sequence = lot.sequence;
  return row;
}

db::LotDisposalRecordsCompanion disposalRow(const std::string& accountId, const LotDisposal& d,
                                            const std::string& method, UnixTime writeTime) {
  auto row = db::LotDisposalRecordsCompanion::insert(disposalRowId(accountId, d), accountId, d.assetId,
                                                     normalizeKernelDecimal(d.quantity), roundStored(d.proceeds),
                                                     roundStored(d.costBasis), roundStored(d.realized),
                                                     roundStored(d.realizedBase), storedDay(d.date), writeTime);
  row.closeActivityId = d.disposalActivityId;
  row.method = method;
  return row;
}

std::string systemZoneId() { return QTimeZone::systemTimeZoneId().toStdString(); }

// The members a reader needs of a document this code wrote, found without
// scanning the whole text: the facts and the quote table come first and
// make up nearly all of it. A key written with unescaped quotes cannot
// occur inside a string, so the last ',"accountStates":' is the member
// unless an id inside the later members has that name; the tail after it
// must then read as exactly the members written after it, up to the end.
// Nothing when anything does not fit; the caller scans the whole document.
std::optional<std::vector<std::pair<std::string, std::string_view>>> documentTail(std::string_view text) {
  const std::size_t states = text.rfind(R"(,"accountStates":)");
  if (states == std::string_view::npos) return std::nullopt;
  const auto tail = splitTopLevelMembers("{" + std::string(text.substr(states + 1)));
  if (!tail) return std::nullopt;
  static const std::vector<std::string> expected = {"accountStates", "disposals", "issues", "codecVersion", "zoneId"};
  if (tail->size() != expected.size()) return std::nullopt;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if ((*tail)[i].first != expected[i]) return std::nullopt;
  }
  // The first such text is the member: before it lie only the empty
  // legacy objects and the quote table, whose values are day objects.
  const std::size_t facts = text.find(R"(,"facts":{"policy":)");
  if (facts == std::string_view::npos || facts > states) return std::nullopt;
  const std::size_t asOf = text.rfind(R"(,"asOfKey":)", facts);
  if (asOf == std::string_view::npos) return std::nullopt;
  const char* asOfStart = text.data() + asOf + 11;
  const char* asOfEnd = skipJsonValue(asOfStart, text.data() + facts);
  if (asOfEnd != text.data() + facts) return std::nullopt;
  // The slices of the copy above point into a temporary: map them back.
  std::vector<std::pair<std::string, std::string_view>> out;
  out.emplace_back("asOfKey", std::string_view(asOfStart, static_cast<std::size_t>(asOfEnd - asOfStart)));
  const std::size_t factsStart = facts + 9;
  out.emplace_back("facts", text.substr(factsStart, states - factsStart));
  std::size_t at = states + 1;
  for (const auto& [key, raw] : *tail) {
    (void)raw;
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

// The stored valuation rows by date, each read straight into its place in
// the account's list: no record in between, one decimal parse per cell.
// Cells that do not read fail as a mapped row would. With `accountId` only
// that account's rows.
void readStoredValuations(DatabaseSession& s, StoredSeriesBuilder& builder, const std::string* accountId = nullptr) {
  static constexpr const char* kColumns[] = {
      "account_id", "date", "account_currency", "base_currency", "fx_rate_to_base", "cash_balance",
      "liability_balance", "investment_market_value", "total_value", "cost_basis", "book_basis", "net_contribution",
      "cash_balance_base", "liability_balance_base", "investment_market_value_base", "total_value_base",
      "cost_basis_base", "book_basis_base", "net_contribution_base", "performance_eligible_value_base",
      "value_status", "basis_status", "inflow_base", "outflow_base", "flow_source"};
  std::string sql = "SELECT ";
  for (const char* c : kColumns) sql += std::string(c) + ",";
  sql.back() = ' ';
  sql += "FROM daily_account_valuation_records ";
  if (accountId) sql += "WHERE account_id = ?1 ";
  sql += "ORDER BY date ASC, account_id ASC";
  sqlite3* handle = s.connection().handle();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    throw db::SqliteError(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle), sql);
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(stmt, sqlite3_finalize);
  if (accountId) sqlite3_bind_text64(stmt, 1, accountId->data(), accountId->size(), SQLITE_STATIC, SQLITE_UTF8);
  auto text = [stmt](int col) -> std::optional<std::string_view> {
    if (sqlite3_column_type(stmt, col) == SQLITE_NULL) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
  };
  auto required = [&](int col) {
    auto v = text(col);
    if (!v) throw db::RowMappingError(kStateValuations, kColumns[col], "NOT NULL column is missing or NULL");
    return *v;
  };
  auto decimal = [&](int col) -> Decimal {
    switch (sqlite3_column_type(stmt, col)) {
      case SQLITE_INTEGER: return Decimal(static_cast<long long>(sqlite3_column_int64(stmt, col)));
      case SQLITE_TEXT: return db::DecimalTextConverter::fromSql(required(col));
      case SQLITE_NULL: required(col); break;
      default: break;
    }
    throw db::RowMappingError(kStateValuations, kColumns[col], "not decimal text: " + std::string(*text(col)));
  };
  auto integer = [&](int col) -> std::int64_t {
    switch (sqlite3_column_type(stmt, col)) {
      case SQLITE_INTEGER: return sqlite3_column_int64(stmt, col);
      case SQLITE_FLOAT: {
        const double t = std::trunc(sqlite3_column_double(stmt, col));
        if (std::isfinite(t) && t >= -9.2233720368547758e18 && t < 9.2233720368547758e18) {
          return static_cast<std::int64_t>(t);
        }
        break;
      }
      case SQLITE_TEXT: {
        std::string_view v = *text(col);
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
        if (!v.empty() && v.front() == '+') v.remove_prefix(1);
        std::int64_t out = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
        if (!v.empty() && ec == std::errc() && end == v.data() + v.size()) return out;
        break;
      }
      default: break;
    }
    throw db::RowMappingError(kStateValuations, kColumns[col],
                              "not an integer: " + std::string(text(col).value_or("NULL")));
  };
  // Rows come by date: one conversion per day, not per row.
  std::int64_t lastSeconds = 0;
  KernelDate lastDate;
  bool haveDate = false;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const std::int64_t seconds = integer(1);
    if (!haveDate || seconds != lastSeconds) {
      lastDate = localDateOf(UnixTime(seconds));
      lastSeconds = seconds;
      haveDate = true;
    }
    DailyValuation& v = builder.append(required(0), required(2), required(3));
    v.date = lastDate;
    v.fxRateToBase = decimal(4);
    v.cashBalance = decimal(5);
    v.liabilityBalance = decimal(6);
    v.investmentMarketValue = decimal(7);
    v.totalValue = decimal(8);
    v.costBasis = decimal(9);
    v.bookBasis = decimal(10);
    v.netContribution = decimal(11);
    v.cashBalanceBase = decimal(12);
    v.liabilityBalanceBase = decimal(13);
    v.investmentMarketValueBase = decimal(14);
    v.totalValueBase = decimal(15);
    v.costBasisBase = decimal(16);
    v.bookBasisBase = decimal(17);
    v.netContributionBase = decimal(18);
    v.performanceEligibleValueBase = decimal(19);
    v.valueStatus = valueStatusOf(required(20));
    v.basisStatus = basisStatusOf(required(21));
    v.flow = DailyFlow{decimal(22), decimal(23), flowSourceOf(required(24))};
  }
  if (rc != SQLITE_DONE) throw db::SqliteError(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle), sql);
}

// Runs one write to the state table whose values `bind` binds (texts
// without a copy, as they outlive the call).
void writeBound(DatabaseSession& s, const char* sql, const std::function<void(sqlite3_stmt*)>& bind) {
  sqlite3* handle = s.connection().handle();
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) throw db::SqliteError(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle), sql);
  bind(stmt);
  rc = sqlite3_step(stmt);
  const int code = sqlite3_extended_errcode(handle);
  const std::string message = rc == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(handle));
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) throw db::SqliteError(code, message, sql);
  s.markWritten(kStateTable);
}

// Each account's issues row (one for every account of the facts); a row
// whose list is already the stored one is left as it is.
void writeAccountIssueRows(DatabaseSession& s, const OrderedIdMap<kernel::KernelAccount>& accounts,
                           const IssueListTexts& texts, UnixTime writeTime) {
  nlohmann::json ids = nlohmann::json::array();
  for (const auto& [id, account] : accounts) ids.push_back(id);
  std::unordered_map<std::string, std::string> stored;
  const SqlValue idArgs[] = {ids.dump()};
  s.query("SELECT scope, activity_issues FROM projection_state_records WHERE scope IN (SELECT value FROM "
          "json_each(?1)) AND activity_issues IS NOT NULL",
          idArgs, [&](const db::SqliteStatement& r) {
            SqlValue text = r.value(1);
            if (std::holds_alternative<std::string>(text)) {
              stored.emplace(std::get<std::string>(r.value(0)), std::move(std::get<std::string>(text)));
            }
          });
  for (const auto& [id, account] : accounts) {
    const std::string& text = texts.of(id);
    if (auto it = stored.find(id); it != stored.end() && it->second == text) continue;
    const SqlValue args[] = {id, text, writeTime.seconds()};
    s.execute(
        "INSERT INTO projection_state_records (scope, dirty_from, version, activity_issues, updated_at) "
        "VALUES (?, NULL, 0, ?, ?) ON CONFLICT (scope) DO UPDATE SET activity_issues = excluded.activity_issues, "
        "updated_at = excluded.updated_at",
        args, {kStateTable});
  }
}

// Upsert of the "@cache" row; the document is bound without a copy.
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
    sqlite3_bind_text64(stmt, 2, issues.data(), issues.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(stmt, 3, document.data(), document.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(stmt, 4, fingerprint.data(), fingerprint.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(stmt, 5, writeTime.seconds());
  });
}

// The text of a state row's snapshot_json, read through a blob handle
// straight into one string: a plain column read would first materialise
// the whole text inside SQLite and then copy it.
std::string storedText(DatabaseSession& s, std::int64_t rowid) {
  sqlite3* handle = s.connection().handle();
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(handle, "main", kStateTable, "snapshot_json", rowid, 0, &blob) != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(handle);
    const std::string message = sqlite3_errmsg(handle);
    sqlite3_blob_close(blob);
    throw db::SqliteError(code, message, "sqlite3_blob_open snapshot_json");
  }
  std::string text(static_cast<std::size_t>(sqlite3_blob_bytes(blob)), '\0');
  constexpr std::size_t kChunk = std::size_t(1) << 24;
  int rc = SQLITE_OK;
  for (std::size_t at = 0; at < text.size() && rc == SQLITE_OK; at += kChunk) {
    const std::size_t n = std::min(kChunk, text.size() - at);
    rc = sqlite3_blob_read(blob, text.data() + at, static_cast<int>(n), static_cast<int>(at));
  }
  if (rc != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(handle);
    sqlite3_blob_close(blob);
    throw db::SqliteError(rc, message, "sqlite3_blob_read snapshot_json");
  }
  sqlite3_blob_close(blob);
  return text;
}

// Upsert of a row that holds one stored text beside the "@cache" row, of
// the same generation; bound without a copy.
void writeSideRow(DatabaseSession& s, std::string_view scope, std::int64_t generation, const std::string& text,
                  UnixTime writeTime, bool asBlob = false) {
  static constexpr const char* sql =
      "INSERT INTO projection_state_records (scope, dirty_from, version, failed_version, snapshot_json, updated_at) "
      "VALUES (?1, NULL, ?2, 0, ?3, ?4) ON CONFLICT (scope) DO UPDATE SET dirty_from = NULL, "
      "version = excluded.version, failed_version = 0, last_error = NULL, snapshot_json = excluded.snapshot_json, "
      "updated_at = excluded.updated_at";
  writeBound(s, sql, [&](sqlite3_stmt* stmt) {
    sqlite3_bind_text64(stmt, 1, scope.data(), scope.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(stmt, 2, generation);
    if (asBlob) {
      sqlite3_bind_blob64(stmt, 3, text.data(), text.size(), SQLITE_STATIC);
    } else {
      sqlite3_bind_text64(stmt, 3, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    sqlite3_bind_int64(stmt, 4, writeTime.seconds());
  });
}

// The version of a state row, without reading its texts (the "@cache" row
// holds the issue list: megabytes on a large ledger).
std::optional<std::int64_t> stateVersionOf(DatabaseSession& s, std::string_view scope) {
  std::optional<std::int64_t> out;
  const SqlValue args[] = {std::string(scope)};
  s.query("SELECT version FROM projection_state_records WHERE scope = ?", args,
          [&](const db::SqliteStatement& r) { out = std::get<std::int64_t>(r.value(0)); });
  return out;
}

// The "@cache" row; with `withDocument` its stored document too.
std::optional<db::ProjectionStateRecord> cacheRowOf(DatabaseSession& s, bool withDocument) {
  std::optional<db::ProjectionStateRecord> out;
  std::int64_t rowid = 0;
  bool hasDocument = false;
  const SqlValue args[] = {std::string(kCacheScope)};
  // typeof() reads the column's type from the record header only.
  s.query(
      "SELECT scope, dirty_from, version, failed_version, activity_issues, last_error, fingerprint, updated_at, "
      "rowid, typeof(snapshot_json) FROM projection_state_records WHERE scope = ? LIMIT 1",
      args, [&](const db::SqliteStatement& row) {
        db::ProjectionStateRecord r;
        r.scope = std::get<std::string>(row.value(0));
        if (auto v = row.value(1); std::holds_alternative<std::int64_t>(v)) {
          r.dirtyFrom = UnixTime(std::get<std::int64_t>(v));
        }
        r.version = std::get<std::int64_t>(row.value(2));
        r.failedVersion = std::get<std::int64_t>(row.value(3));
        if (auto v = row.value(4); std::holds_alternative<std::string>(v)) r.activityIssues = std::get<std::string>(v);
        if (auto v = row.value(5); std::holds_alternative<std::string>(v)) r.lastError = std::get<std::string>(v);
        if (auto v = row.value(6); std::holds_alternative<std::string>(v)) r.fingerprint = std::get<std::string>(v);
        r.updatedAt = UnixTime(std::get<std::int64_t>(row.value(7)));
        rowid = std::get<std::int64_t>(row.value(8));
        // Anything but text (or bytes) is no readable document.
        const std::string type = std::get<std::string>(row.value(9));
        hasDocument = type == "text" || type == "blob";
        out = std::move(r);
      });
  if (!out || !withDocument || !hasDocument) return out;
  out->snapshotJson = storedText(s, rowid);
  return out;
}

// The "@cache" row's generation and stored document, without its other
// (large) columns.
struct CacheHead {
  std::int64_t version = 0;
  std::optional<std::string> document;
};
std::optional<CacheHead> cacheHeadOf(DatabaseSession& s) {
  std::optional<CacheHead> out;
  std::int64_t rowid = 0;
  bool hasDocument = false;
  const SqlValue args[] = {std::string(kCacheScope)};
  s.query("SELECT version, rowid, typeof(snapshot_json) FROM projection_state_records WHERE scope = ? LIMIT 1", args,
          [&](const db::SqliteStatement& row) {
            out.emplace();
            out->version = std::get<std::int64_t>(row.value(0));
            rowid = std::get<std::int64_t>(row.value(1));
            const std::string type = std::get<std::string>(row.value(2));
            hasDocument = type == "text" || type == "blob";
          });
  if (out && hasDocument) out->document = storedText(s, rowid);
  return out;
}

// The facts or quote-version row of the cached projection: its generation
// and rowid when it holds text.
std::optional<std::pair<std::int64_t, std::int64_t>> sideRowOf(DatabaseSession& s, std::string_view scope) {
  std::optional<std::pair<std::int64_t, std::int64_t>> out;
  const SqlValue args[] = {std::string(scope)};
  s.query("SELECT version, rowid, typeof(snapshot_json) FROM projection_state_records WHERE scope = ? LIMIT 1", args,
          [&](const db::SqliteStatement& row) {
            const std::string type = std::get<std::string>(row.value(2));
            if (type != "text" && type != "blob") return;
            out.emplace(std::get<std::int64_t>(row.value(0)), std::get<std::int64_t>(row.value(1)));
          });
  return out;
}

// The scope of the facts head (or whole facts) of a codec version.
std::string_view factsScopeOf(int codecVersion) { return codecVersion >= 7 ? kFactsScope : kLegacyFactsScope; }

// The stored facts head (before version 7 the whole facts text) of
// `generation`; nothing when the row is missing or was written by another
// generation (a newer write, or a torn older one).
std::optional<std::string> storedFactsHeadOf(DatabaseSession& s, std::int64_t generation, int codecVersion) {
  const auto row = sideRowOf(s, factsScopeOf(codecVersion));
  if (!row || row->first != generation) return std::nullopt;
  return storedText(s, row->second);
}

// The stamp of the facts head, "" when it has none.
std::string storedFactsStampOf(DatabaseSession& s) {
  std::string out;
  const SqlValue args[] = {std::string(kFactsScope)};
  s.query("SELECT fingerprint FROM projection_state_records WHERE scope = ? LIMIT 1", args,
          [&](const db::SqliteStatement& row) {
            const db::SqlValueView v = row.valueAt(0);
            if (v.type == db::SqlType::Text) out = std::string(v.text);
          });
  return out;
}

std::string prefixEnd(std::string prefix);

// The facts parts of version 7 (the head left empty): the FX rates and
// every account's and asset's part.
StoredFactsTexts storedFactsPartsOf(DatabaseSession& s) {
  StoredFactsTexts out;
  auto scan = [&](std::string_view prefix, auto&& take) {
    std::vector<std::pair<std::string, std::int64_t>> rows;
    const SqlValue args[] = {std::string(prefix), prefixEnd(std::string(prefix))};
    s.query("SELECT scope, rowid FROM projection_state_records WHERE scope >= ? AND scope < ? AND "
            "typeof(snapshot_json) IN ('text', 'blob') ORDER BY scope",
            args, [&](const db::SqliteStatement& row) {
              rows.emplace_back(std::get<std::string>(row.value(0)), std::get<std::int64_t>(row.value(1)));
            });
    for (auto& [scope, rowid] : rows) take(scope.substr(prefix.size()), storedText(s, rowid));
  };
  scan(kFactsActivitiesPrefix,
       [&](std::string id, std::string text) { out.activities.emplace_back(std::move(id), std::move(text)); });
  scan(kFactsQuotesPrefix,
       [&](std::string id, std::string text) { out.quotes.emplace_back(std::move(id), std::move(text)); });
  if (const auto fx = sideRowOf(s, kFactsFxScope)) out.fxRates = storedText(s, fx->second);
  return out;
}

// The stored facts of `generation`: the head and, from version 7, every part.
std::optional<StoredFactsTexts> storedFactsOf(DatabaseSession& s, std::int64_t generation, int codecVersion) {
  std::optional<std::string> head = storedFactsHeadOf(s, generation, codecVersion);
  if (!head) return std::nullopt;
  StoredFactsTexts out = codecVersion >= 7 ? storedFactsPartsOf(s) : StoredFactsTexts{};
  out.head = std::move(*head);
  return out;
}

void writeSideRow(DatabaseSession& s, std::string_view scope, std::int64_t generation, const std::string& text,
                  UnixTime writeTime, bool asBlob);

// The facts rows of a write: with `delta` its head and the parts it
// replaces, else every row of the facts anew (the rows of earlier layouts
// go too). `stamp` goes with the head.
void writeFactsRows(DatabaseSession& s, const CanonicalFacts& facts, const PersistOptions::FactsDelta* delta,
                    std::int64_t generation, UnixTime writeTime, const std::string& stamp, std::size_t& bytes) {
  // The head as JSON text, the parts as bytes.
  auto put = [&](std::string_view scope, const std::string& text, bool asBlob = false) {
    writeSideRow(s, scope, generation, text, writeTime, asBlob);
    bytes += text.size();
  };
  auto removeScope = [&](const std::string& scope) {
    const SqlValue args[] = {scope};
    s.execute("DELETE FROM projection_state_records WHERE scope = ?", args, {kStateTable});
  };
  std::vector<std::pair<std::string, std::string>> activities;
  std::vector<std::pair<std::string, std::string>> quotes;
  if (delta) {
    activities = activityParts(facts.activities, &delta->accounts);
    quotes = quoteParts(facts.quotes, &delta->assets);
    // A part written again is updated where it stands (see the snapshot
    // rows): only those with nothing to write go.
    std::unordered_set<std::string_view> kept;
    for (const auto& [id, part] : activities) kept.insert(id);
    for (const std::string& id : delta->accounts) {
      if (!kept.count(id)) removeScope(std::string(kFactsActivitiesPrefix) + id);
    }
    kept.clear();
    for (const auto& [id, part] : quotes) kept.insert(id);
    for (const std::string& id : delta->assets) {
      if (!kept.count(id)) removeScope(std::string(kFactsQuotesPrefix) + id);
    }
  } else {
    activities = activityParts(facts.activities);
    quotes = quoteParts(facts.quotes);
    for (std::string_view prefix : {std::string_view("@facts:"), std::string_view("@quoteVersions:")}) {
      const SqlValue args[] = {std::string(prefix), prefixEnd(std::string(prefix))};
      s.execute("DELETE FROM projection_state_records WHERE scope >= ? AND scope < ?", args, {kStateTable});
    }
  }
  put(kFactsScope, factsHeadText(facts));
  if (!delta || delta->fxRates) put(kFactsFxScope, fxRatesPart(facts), true);
  {
    const SqlValue args[] = {stamp, std::string(kFactsScope)};
    s.execute("UPDATE projection_state_records SET fingerprint = ? WHERE scope = ?", args, {kStateTable});
  }
  for (const auto& [id, part] : activities) put(std::string(kFactsActivitiesPrefix) + id, part, true);
  for (const auto& [id, part] : quotes) put(std::string(kFactsQuotesPrefix) + id, part, true);
}

// A stamp no earlier write gave (the time, the process and a counter).
std::string freshFactsStamp() {
  static std::atomic<std::uint64_t> counter{0};
  return std::to_string(UnixTime::now().seconds()) + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1) + 1);
}

// The issue list of the "@cache" row of `generation`, as storedFactsOf.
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

// The stored states text of `generation` (before version 8), as
// storedFactsOf.
std::optional<std::string> storedStatesOf(DatabaseSession& s, std::int64_t generation) {
  const auto row = sideRowOf(s, kLegacyStatesScope);
  if (!row || row->first != generation) return std::nullopt;
  return storedText(s, row->second);
}

// ------------------------------------------------------- stored states rows

std::string stateRowScope(std::string_view accountId) {
  std::string scope(kStatesRowPrefix);
  scope += accountId;
  return scope;
}

// The generation and rowid of every account's states row that holds text.
std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> stateRowsOf(DatabaseSession& s) {
  std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> out;
  const std::string prefix(kStatesRowPrefix);
  const SqlValue args[] = {prefix, prefixEnd(prefix)};
  s.query("SELECT scope, version, rowid FROM projection_state_records WHERE scope >= ? AND scope < ? AND "
          "typeof(snapshot_json) = 'text'",
          args, [&](const db::SqliteStatement& row) {
            out.emplace(std::string(row.valueAt(0).text).substr(prefix.size()),
                        std::make_pair(row.valueAt(1).integer, row.valueAt(2).integer));
          });
  return out;
}

// The stored index of the states rows: its generation and entries; nothing
// without one that reads.
std::optional<std::pair<std::int64_t, std::vector<StatesIndexEntry>>> storedStatesIndex(DatabaseSession& s) {
  const auto row = sideRowOf(s, kStatesIndexScope);
  if (!row) return std::nullopt;
  std::optional<std::vector<StatesIndexEntry>> entries = decodeStatesIndexText(storedText(s, row->second));
  if (!entries) return std::nullopt;
  return std::make_pair(row->first, std::move(*entries));
}

// Whether every row the index lists holds text of the generation it names.
bool stateRowsMatch(const std::vector<StatesIndexEntry>& index,
                    const std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>>& rows) {
  for (const StatesIndexEntry& e : index) {
    auto it = rows.find(e.accountId);
    if (it == rows.end() || it->second.first != e.generation) return false;
  }
  return true;
}

// The texts of the accounts' states rows while the index of `generation`
// (as `index` lists it) is the stored one and each row the one it names;
// throws otherwise (another write came in between).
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
    if (named == generationOf.end()) continue;
    const auto row = sideRowOf(s, stateRowScope(id));
    if (!row || row->first != named->second) {
      throw std::runtime_error("the cached projection was replaced before its states were read");
    }
    out.emplace(id, storedText(s, row->second));
  }
  return out;
}

// Of a states row, the texts of its disposals dated on or after `from`,
// read from the row's end through a blob handle (the bytes before are not
// copied); nothing when its end does not read so (see
// disposalTextsFromRowEnd).
std::optional<std::vector<std::string>> storedDisposalTextsFrom(DatabaseSession& s, std::int64_t rowid,
                                                                KernelDate from) {
  sqlite3* handle = s.connection().handle();
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(handle, "main", kStateTable, "snapshot_json", rowid, 0, &blob) != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(handle);
    const std::string message = sqlite3_errmsg(handle);
    sqlite3_blob_close(blob);
    throw db::SqliteError(code, message, "sqlite3_blob_open snapshot_json");
  }
  const auto size = static_cast<std::size_t>(sqlite3_blob_bytes(blob));
  std::optional<std::vector<std::string>> out;
  std::string end;
  // A month of a busy account's disposals fits the first read.
  std::size_t want = std::size_t(1) << 16;
  for (;;) {
    const std::size_t n = std::min(want, size);
    std::string part(n - end.size(), '\0');
    if (sqlite3_blob_read(blob, part.data(), static_cast<int>(part.size()), static_cast<int>(size - n)) != SQLITE_OK) {
      const int code = sqlite3_extended_errcode(handle);
      const std::string message = sqlite3_errmsg(handle);
      sqlite3_blob_close(blob);
      throw db::SqliteError(code, message, "sqlite3_blob_read snapshot_json");
    }
    end.insert(0, part);
    const std::optional<DisposalTextsOfRowEnd> read = disposalTextsFromRowEnd(end, from);
    if (!read || (read->more && n == size)) break;
    if (!read->more) {
      out.emplace();
      out->reserve(read->texts.size());
      for (std::string_view t : read->texts) out->emplace_back(t);
      break;
    }
    want *= 8;
  }
  sqlite3_blob_close(blob);
  return out;
}

// Every states row's text in the stored index's order; throws when a row
// is not the one the index names.
std::vector<std::pair<std::string, std::string>> allStoredStateRows(DatabaseSession& s) {
  auto index = storedStatesIndex(s);
  if (!index) throw std::runtime_error("the cached projection's states are gone");
  const auto rows = stateRowsOf(s);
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

// Every states row goes, of this layout and the earlier one.
void deleteAllStateRows(DatabaseSession& s) {
  const std::string prefix = "@states:";
  const SqlValue args[] = {prefix, prefixEnd(prefix)};
  s.execute("DELETE FROM projection_state_records WHERE scope >= ? AND scope < ?", args, {kStateTable});
}

// An account's row as a write would store it.
struct StateRowText {
  std::string id;
  std::string text;
  std::vector<std::string> assets;
  std::string digest;
};

StateRowText stateRowText(const std::string& id, const AccountState& state,
                          const std::vector<const LotDisposal*>& disposals) {
  return StateRowText{id, accountStatesRowText(state, disposals), positionAssetsOf(state), accountStateDigest(state)};
}

// The rows of a result's states, in its order: each account's state with
// its disposals.
std::vector<StateRowText> stateRowTexts(const KernelResult& r) {
  std::unordered_map<std::string_view, std::vector<const LotDisposal*>> byAccount;
  for (const LotDisposal& d : r.disposals()) byAccount[d.accountId].push_back(&d);
  std::vector<StateRowText> out;
  out.reserve(r.accountStates().size());
  static const std::vector<const LotDisposal*> none;
  for (const auto& [id, state] : r.accountStates()) {
    auto it = byAccount.find(id);
    out.push_back(stateRowText(id, state, it == byAccount.end() ? none : it->second));
  }
  return out;
}

std::optional<std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries>> readSeriesWithStoredForms(
    DatabaseSession& s);

// The stored series of the cache of `generation`; throws when the cache
// was replaced meanwhile or its rows are gone.
std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries> storedSeriesOf(DatabaseSession& s,
                                                                          std::int64_t generation) {
  if (stateVersionOf(s, kCacheScope) != generation) {
    throw std::runtime_error("the cached projection was replaced before its series were read");
  }
  auto series = readSeriesWithStoredForms(s);
  if (!series) throw std::runtime_error("the cached projection's series are gone");
  return std::move(*series);
}

// Runs `read` on the database's worker and waits for its value: the job
// hands the value over itself, so a waiting owner thread needs no turn of
// its event loop. On the worker it would wait for itself, so it refuses.
template <class T, class Read>
T waitForWorker(const std::shared_ptr<db::AppDatabase>& database, std::thread::id worker, Read read) {
  if (std::this_thread::get_id() == worker) {
    throw std::logic_error("the cached projection cannot be read on the database's own thread");
  }
  return database->runBlocking(std::move(read));
}

// The payload of every stored snapshot row, by account.
OrderedIdMap<std::string> snapshotPayloadsOf(DatabaseSession& s) {
  OrderedIdMap<std::string> out;
  s.query("SELECT account_id, payload_json FROM projection_snapshot_records", {},
          [&](const db::SqliteStatement& row) {
            out.put(std::get<std::string>(row.value(0)), std::get<std::string>(row.value(1)));
          });
  return out;
}

// ---------------------------------------------------------- snapshot tails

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

// Before the "@cache" row of `generation` is written: the tails stay trusted
// when they were (or when the write made all of them).
void carrySnapshotTailTrust(DatabaseSession& s, std::int64_t generation, bool allWritten, UnixTime writeTime) {
  if (allWritten || snapshotTailsTrusted(s)) {
    trustSnapshotTails(s, generation, writeTime);
  } else {
    const SqlValue args[] = {std::string(kSnapshotTailTrust)};
    s.execute("DELETE FROM projection_state_records WHERE scope = ?", args, {kStateTable});
  }
}

// The row's rowid, write time and size in bytes (read without its text).
std::optional<std::string> snapshotRowStampOf(DatabaseSession& s, const std::string& accountId) {
  std::optional<std::string> out;
  const SqlValue args[] = {accountId};
  s.query("SELECT rowid, octet_length(payload_json) FROM projection_snapshot_records WHERE account_id = ?", args,
          [&](const db::SqliteStatement& r) {
            const SqlValue bytes = r.value(1);
            if (!std::holds_alternative<std::int64_t>(bytes)) return;
            out = std::to_string(std::get<std::int64_t>(r.value(0))) + ":" + std::to_string(std::get<std::int64_t>(bytes));
          });
  return out;
}

void removeSnapshotTail(DatabaseSession& s, const std::string& accountId) {
  const SqlValue args[] = {std::string(kSnapshotTailPrefix) + accountId};
  s.execute("DELETE FROM projection_state_records WHERE scope = ?", args, {kStateTable});
}

void removeSnapshotTails(DatabaseSession& s) {
  const SqlValue args[] = {std::string(kSnapshotTailPrefix), std::string(kSnapshotTailEnd)};
  s.execute("DELETE FROM projection_state_records WHERE scope >= ? AND scope < ?", args, {kStateTable});
}

// The tail of the account's payload as its row now stands (`stamp`, when
// given, must still be the row's); no tail when the payload is in another
// layout.
void putSnapshotTail(DatabaseSession& s, const std::string& accountId, const std::optional<SnapshotTail>& tail,
                     UnixTime writeTime, const std::optional<std::string>& expected = std::nullopt) {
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

// Of the accounts, the tails usable from `cut` (see SnapshotTailRead).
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
  s.query("SELECT p.account_id, p.rowid, octet_length(p.payload_json), t.fingerprint, t.rowid, "
          "typeof(t.snapshot_json) FROM projection_snapshot_records p LEFT JOIN projection_state_records t ON "
          "t.scope = ?2 || p.account_id WHERE p.account_id IN (SELECT value FROM json_each(?1))",
          args, [&](const db::SqliteStatement& r) {
            Row row;
            row.account = std::get<std::string>(r.value(0));
            const SqlValue bytes = r.value(2);
            if (!std::holds_alternative<std::int64_t>(bytes)) return;
            row.stamp = std::to_string(std::get<std::int64_t>(r.value(1))) + ":" +
                        std::to_string(std::get<std::int64_t>(bytes));
            const SqlValue fingerprint = r.value(3);
            const SqlValue type = r.value(5);
            if (trusted && std::holds_alternative<std::string>(fingerprint) &&
                std::holds_alternative<std::string>(type) && std::get<std::string>(type) == "text") {
              row.fingerprint = std::get<std::string>(fingerprint);
              row.tailRow = std::get<std::int64_t>(r.value(4));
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

// ------------------------------------------------------- stored series rows

// "@series:6:<account id>:<year>": one row per account and local calendar
// year, so that a write from a day on rewrites only the years from it.
std::string seriesAccountPrefix(std::string_view accountId) {
  std::string scope(kSeriesScopePrefix);
  scope += accountId;
  scope += ':';
  return scope;
}

std::string seriesScope(std::string_view accountId, int year) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", year);
  return seriesAccountPrefix(accountId) + buf;
}

// The account id and year of a series row's scope.
std::optional<std::pair<std::string_view, int>> parseSeriesScope(std::string_view scope) {
  if (!scope.starts_with(kSeriesScopePrefix)) return std::nullopt;
  scope.remove_prefix(kSeriesScopePrefix.size());
  const std::size_t colon = scope.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view digits = scope.substr(colon + 1);
  int year = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), year);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::make_pair(scope.substr(0, colon), year);
}

// The years a series row can stand for (four digits keep the rows of an
// account in year order).
bool chunkableYear(int year) { return year >= 1 && year <= 9999; }

// The stored seconds of the first day of a year and of the next.
std::pair<std::int64_t, std::int64_t> yearRange(int year) {
  return {storedDay(KernelDate::fromCivil(year, 1, 1)).seconds(),
          storedDay(KernelDate::fromCivil(year + 1, 1, 1)).seconds()};
}

// The first scope after every scope that starts with `prefix`.
std::string prefixEnd(std::string prefix) {
  prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
}

void writeSeriesRow(DatabaseSession& s, std::string_view accountId, int year, std::int64_t generation,
                    const std::string& blob, UnixTime writeTime) {
  static constexpr const char* sql =
      "INSERT INTO projection_state_records (scope, dirty_from, version, failed_version, snapshot_json, updated_at) "
      "VALUES (?1, NULL, ?2, 0, ?3, ?4) ON CONFLICT (scope) DO UPDATE SET dirty_from = NULL, "
      "version = excluded.version, failed_version = 0, last_error = NULL, snapshot_json = excluded.snapshot_json, "
      "updated_at = excluded.updated_at";
  const std::string scope = seriesScope(accountId, year);
  writeBound(s, sql, [&](sqlite3_stmt* stmt) {
    sqlite3_bind_text64(stmt, 1, scope.data(), scope.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(stmt, 2, generation);
    sqlite3_bind_blob64(stmt, 3, blob.data(), blob.size(), SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 4, writeTime.seconds());
  });
}

// Every series row of the account from `fromYear` on (all of them without).
void deleteSeriesRows(DatabaseSession& s, std::string_view accountId, std::optional<int> fromYear = std::nullopt) {
  const std::string prefix = seriesAccountPrefix(accountId);
  const std::string from = fromYear && chunkableYear(*fromYear) ? seriesScope(accountId, *fromYear) : prefix;
  const SqlValue args[] = {from, prefixEnd(prefix)};
  s.execute("DELETE FROM projection_state_records WHERE scope >= ? AND scope < ?", args, {kStateTable});
}

void deleteAllSeriesRows(DatabaseSession& s) {
  const std::string prefix(kSeriesScopePrefix);
  const SqlValue args[] = {prefix, prefixEnd(prefix)};
  s.execute("DELETE FROM projection_state_records WHERE scope >= ? AND scope < ?", args, {kStateTable});
}

// The stored form of an account's year, or nothing.
std::optional<std::string> seriesRowOf(DatabaseSession& s, std::string_view accountId, int year) {
  std::optional<std::string> out;
  const SqlValue args[] = {seriesScope(accountId, year)};
  s.query("SELECT snapshot_json FROM projection_state_records WHERE scope = ? LIMIT 1", args,
          [&](const db::SqliteStatement& row) {
            sqlite3_stmt* stmt = row.handle();
            if (sqlite3_column_type(stmt, 0) != SQLITE_BLOB) return;
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
            out.emplace(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
          });
  return out;
}

// The number and the first and last stored day of an account's valuation
// rows in [from, to); nothing when a day is not an integer.
std::optional<StoredSeriesShape> tableShapeOf(DatabaseSession& s, std::string_view accountId, std::int64_t from,
                                              std::int64_t to) {
  std::optional<StoredSeriesShape> out;
  const SqlValue args[] = {std::string(accountId), from, to};
  s.query("SELECT count(*), min(date), max(date) FROM daily_account_valuation_records "
          "WHERE account_id = ? AND date >= ? AND date < ?",
          args, [&](const db::SqliteStatement& row) {
            sqlite3_stmt* stmt = row.handle();
            const std::int64_t count = sqlite3_column_int64(stmt, 0);
            if (count == 0) {
              out.emplace();
              return;
            }
            if (sqlite3_column_type(stmt, 1) != SQLITE_INTEGER || sqlite3_column_type(stmt, 2) != SQLITE_INTEGER) {
              return;
            }
            out.emplace(StoredSeriesShape{static_cast<std::size_t>(count), sqlite3_column_int64(stmt, 1),
                                          sqlite3_column_int64(stmt, 2)});
          });
  return out;
}

// Writes the year's form when it describes the year's rows in the table
// exactly, and removes it otherwise (the reader then reads those rows).
void keepSeriesRowIfExact(DatabaseSession& s, std::string_view accountId, int year, const StoredSeriesEncoder& encoder,
                          std::int64_t generation, UnixTime writeTime) {
  if (!chunkableYear(year)) return;
  const auto [from, to] = yearRange(year);
  const std::optional<StoredSeriesShape> table = tableShapeOf(s, accountId, from, to);
  const StoredSeriesShape written{encoder.rows(), encoder.firstDay(), encoder.lastDay()};
  if (encoder.rows() > 0 && table && *table == written) {
    writeSeriesRow(s, accountId, year, generation, encoder.finish(), writeTime);
  } else {
    const SqlValue args[] = {seriesScope(accountId, year)};
    s.execute("DELETE FROM projection_state_records WHERE scope = ?", args, {kStateTable});
  }
}

// Every account's stored series, ordered as reading all rows by date, then
// account id, gives them: from the accounts' compact stored forms where
// those match the account's valuation rows (their number, first and last
// day), from the rows otherwise. Nothing when there are no rows.
std::optional<std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries>> readSeriesWithStoredForms(
    DatabaseSession& s) {
  struct Account {
    std::string id;
    StoredSeriesShape shape;
    ValuationSeries series;
    std::string firstBase;
    bool fromForms = true;
    int lastYear = 0;
    std::int64_t lastDay = 0;
  };
  std::vector<Account> accounts;
  bool integerDays = true;
  s.query("SELECT account_id, count(*), min(date), max(date) FROM daily_account_valuation_records GROUP BY account_id",
          {}, [&](const db::SqliteStatement& row) {
            sqlite3_stmt* stmt = row.handle();
            if (sqlite3_column_type(stmt, 2) != SQLITE_INTEGER || sqlite3_column_type(stmt, 3) != SQLITE_INTEGER ||
                sqlite3_column_type(stmt, 0) != SQLITE_TEXT) {
              integerDays = false;
              return;
            }
            Account a;
            a.id = row.valueAt(0).text;
            a.shape = StoredSeriesShape{static_cast<std::size_t>(sqlite3_column_int64(stmt, 1)),
                                        sqlite3_column_int64(stmt, 2), sqlite3_column_int64(stmt, 3)};
            accounts.push_back(std::move(a));
          });
  if (!integerDays) {
    // Rows no stored form describes: read them all as they are.
    StoredSeriesBuilder builder;
    readStoredValuations(s, builder);
    if (!builder.hasRows()) return std::nullopt;
    return std::move(builder).finish();
  }
  if (accounts.empty()) return std::nullopt;
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < accounts.size(); ++i) index.emplace(accounts[i].id, i);

  // Stored days repeat across accounts: each is converted once.
  std::unordered_map<std::int64_t, KernelDate> days;
  const StoredDayReader dateOf = [&days](std::int64_t seconds) {
    auto [it, added] = days.try_emplace(seconds);
    if (added) it->second = localDateOf(UnixTime(seconds));
    return it->second;
  };
  {
    // The rows come by scope: per account, year after year. Each is decoded
    // straight from SQLite's buffer onto the end of its account's list.
    const std::string prefix(kSeriesScopePrefix);
    const SqlValue args[] = {prefix, prefixEnd(prefix)};
    s.query("SELECT scope, snapshot_json FROM projection_state_records WHERE scope >= ? AND scope < ?", args,
            [&](const db::SqliteStatement& row) {
              sqlite3_stmt* stmt = row.handle();
              const auto parsed = parseSeriesScope(row.valueAt(0).text);
              if (!parsed) return;
              auto at = index.find(parsed->first);
              if (at == index.end()) return;
              Account& a = accounts[at->second];
              if (!a.fromForms) return;
              if (sqlite3_column_type(stmt, 1) != SQLITE_BLOB || parsed->second <= a.lastYear) {
                a.fromForms = false;
                return;
              }
              a.lastYear = parsed->second;
              const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, 1));
              const std::string_view blob(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)));
              std::vector<DailyValuation>& list = a.series.valuations;
              if (list.empty()) kernel::reserveFresh(list, a.shape.rows);
              const bool first = list.empty();
              StoredSeriesHead head;
              if (!appendStoredSeries(blob, a.id, dateOf, list, head)) {
                a.fromForms = false;
                return;
              }
              a.lastDay = head.shape.lastDay;
              if (first) {
                a.series.currency = head.accountCurrency;
                a.firstBase = head.baseCurrency;
                a.fromForms = head.shape.firstDay == a.shape.firstDay;
              }
            });
  }
  for (Account& a : accounts) {
    auto& list = a.series.valuations;
    if (a.fromForms && list.size() == a.shape.rows && a.lastDay == a.shape.lastDay) {
      auto byDate = [](const DailyValuation& x, const DailyValuation& y) { return x.date < y.date; };
      // Years in order, days in order within each: a list out of order is
      // no form of these rows.
      if (std::is_sorted(list.begin(), list.end(), byDate) &&
          std::adjacent_find(list.begin(), list.end(), [](const DailyValuation& x, const DailyValuation& y) {
            return !(x.date < y.date);
          }) == list.end()) {
        a.series.scope = a.id;
        continue;
      }
    }
    StoredSeriesBuilder builder;
    builder.reserve(a.id, a.shape.rows);
    readStoredValuations(s, builder, &a.id);
    a.series = ValuationSeries();
    if (!builder.hasRows()) continue;
    a.firstBase = builder.baseCurrency();
    OrderedIdMap<ValuationSeries> one = std::move(builder).finishAccounts();
    a.series = std::move(one.at(0).second);
  }
  std::erase_if(accounts, [](const Account& a) { return a.series.valuations.empty(); });
  if (accounts.empty()) return std::nullopt;
  // As all rows read by date, then account id, would list them.
  std::sort(accounts.begin(), accounts.end(), [](const Account& x, const Account& y) {
    if (x.shape.firstDay != y.shape.firstDay) return x.shape.firstDay < y.shape.firstDay;
    return x.id < y.id;
  });
  const std::string base = accounts.front().firstBase;
  OrderedIdMap<ValuationSeries> series;
  for (Account& a : accounts) series.put(a.id, std::move(a.series));
  ValuationSeries portfolio = aggregateProjectionSeries(series, base);
  return std::make_pair(std::move(series), std::move(portfolio));
}

// The rows of the full write through prepared inserts of a table, each
// column taken straight from the row: the values writeBatch binds (decimals
// as their canonical text, days as stored seconds, texts as given, null for
// an empty optional), without a column map and its texts per row. Rows go
// in kBatch to a statement (one statement's own journal and setup for them
// all); finish() writes those still held. A table whose columns are not the
// ones named, in that order, or a row with a column left to its default
// takes the general path (after the rows held, so the rows keep their
// order).
template <class Companion>
class DirectRows {
 public:
  using Binder = void (*)(DirectRows&, const Companion&);
  static constexpr std::size_t kBatch = 32;

  // `columns` are bound, `defaulted` left to their defaults; together they
  // must be the table's columns in its order.
  DirectRows(DatabaseSession& s, const db::TableDef& def, std::vector<std::string_view> columns,
             std::vector<std::string_view> defaulted, Binder bind, std::size_t batch = kBatch)
      : DirectRows(s, def, std::move(columns), std::move(defaulted), bind, 0, batch) {}

  // The same columns written over a stored row by its rowid, the first
  // `keyColumns` (those that name the row, and so are the same) left alone.
  static DirectRows updating(DatabaseSession& s, const db::TableDef& def, std::vector<std::string_view> columns,
                             std::size_t keyColumns, Binder bind) {
    return DirectRows(s, def, std::move(columns), {}, bind, keyColumns, 1);
  }

  // Writes the row over the stored one with `rowid`; false when the row is
  // not of this writer's shape (nothing is written then).
  bool update(const Companion& row, std::int64_t rowid) {
    if (!statement_ || skip_ == 0 || !take(row, 0)) return false;
    sqlite3_stmt* st = (*statement_)->handle();
    for (std::size_t c = skip_; c < columns_; ++c) bindCell(st, static_cast<int>(c - skip_ + 1), c);
    sqlite3_bind_int64(st, static_cast<int>(columns_ - skip_ + 1), rowid);
    (*statement_)->run();
    (*statement_)->reset();
    written_ = true;
    return true;
  }

  void add(const Companion& row) {
    if (statement_ && skip_ == 0) {
      if (take(row, held_)) {
        if (++held_ == batchRows_) flush();
        return;
      }
      flush();
    }
    if constexpr (requires(const Companion& c) { c.toColumns(); }) {
      const std::vector<Companion> one{row};
      db::dao_detail::writeBatch(session_, def_, one.size(), [&](std::size_t) { return one[0].toColumns(); },
                     [&](std::size_t) { return one[0].toString(); }, db::dao_detail::BatchMode::Insert);
    } else {
      // Rows made cell by cell are written only where direct() holds.
      throw std::logic_error("a row of cells for a table of other columns");
    }
  }

  // Writes the rows held, and marks the table written once rows went in
  // directly.
  void finish() {
    flush();
    if (written_) session_.markWritten(def_.sqlName);
    written_ = false;
  }

  void text(const db::ColumnValue<std::string>& v) {
    if (!present(v)) return;
    if (isNull(v)) return null();
    Cell& cell = cells_[slot_ + at_++];
    cell.kind = Cell::Kind::text;
    // A row written at once is bound from its own text (a payload can be
    // megabytes); one held is copied.
    if (batchRows_ == 1) {
      cell.view = v.value();
      return;
    }
    cell.text.assign(v.value());
    cell.view = cell.text;
  }
  void decimal(const db::ColumnValue<Decimal>& v) {
    if (!present(v)) return;
    if (isNull(v)) return null();
    Cell& cell = cells_[slot_ + at_++];
    cell.kind = Cell::Kind::text;
    cell.text.clear();
    v.value().appendTo(cell.text);
    cell.view = cell.text;
  }
  void seconds(const db::ColumnValue<UnixTime>& v) {
    if (!present(v)) return;
    if (isNull(v)) return null();
    Cell& cell = cells_[slot_ + at_++];
    cell.kind = Cell::Kind::integer;
    cell.integer = v.value().seconds();
  }
  void integer(const db::ColumnValue<std::int64_t>& v) {
    if (!present(v)) return;
    if (isNull(v)) return null();
    Cell& cell = cells_[slot_ + at_++];
    cell.kind = Cell::Kind::integer;
    cell.integer = v.value();
  }
  // A cell made by the caller: a text (copied when the row is held) or an
  // integer.
  void rawText(std::string_view t) {
    if (!complete_ || at_ >= columns_) {
      complete_ = false;
      return;
    }
    Cell& cell = cells_[slot_ + at_++];
    cell.kind = Cell::Kind::text;
    if (batchRows_ == 1) {
      cell.view = t;
      return;
    }
    cell.text.assign(t);
    cell.view = cell.text;
  }
  void rawInteger(std::int64_t v) {
    if (!complete_ || at_ >= columns_) {
      complete_ = false;
      return;
    }
    Cell& cell = cells_[slot_ + at_++];
    cell.kind = Cell::Kind::integer;
    cell.integer = v;
  }
  void rawNull() {
    if (!complete_ || at_ >= columns_) {
      complete_ = false;
      return;
    }
    null();
  }
  // The row is not of the shape this writer binds.
  void fallBack() { complete_ = false; }
  // Whether the table has the columns named (rows go in directly).
  bool direct() const noexcept { return statement_.has_value(); }

 private:
  struct Cell {
    enum class Kind : std::uint8_t { null, integer, text };
    Kind kind = Kind::null;
    std::int64_t integer = 0;
    std::string text;
    std::string_view view;  // the text bound: `text` or the row's own
  };

  DirectRows(DatabaseSession& s, const db::TableDef& def, std::vector<std::string_view> columns,
             std::vector<std::string_view> defaulted, Binder bind, std::size_t keyColumns, std::size_t batch)
      : session_(s), def_(def), bind_(bind), batchRows_(std::clamp<std::size_t>(batch, 1, kBatch)),
        columns_(columns.size()), skip_(keyColumns) {
    if (skip_ > 0 && (skip_ >= columns.size() || !defaulted.empty())) return;
    std::size_t bound = 0;
    std::size_t left = 0;
    for (const db::ColumnDef& c : def.columns) {
      if (bound < columns.size() && c.sqlName == columns[bound]) {
        ++bound;
      } else if (left < defaulted.size() && c.sqlName == defaulted[left]) {
        ++left;
      } else {
        return;
      }
    }
    if (bound != columns.size() || left != defaulted.size()) return;
    cells_.resize(columns_ * batchRows_);
    if (skip_ > 0) {
      std::string sql = "UPDATE " + db::quoteIdentifier(def.sqlName) + " SET ";
      for (std::size_t i = skip_; i < columns.size(); ++i) {
        if (i > skip_) sql += ", ";
        sql += db::quoteIdentifier(columns[i]) + " = ?";
      }
      sql += " WHERE rowid = ?";
      statement_.emplace(s.connection().prepare(sql));
      return;
    }
    std::string sql = "INSERT INTO " + db::quoteIdentifier(def.sqlName) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) sql += ", ";
      sql += db::quoteIdentifier(columns[i]);
    }
    sql += ") VALUES ";
    std::string group = "(";
    for (std::size_t i = 0; i < columns.size(); ++i) group += i ? ", ?" : "?";
    group += ")";
    statement_.emplace(s.connection().prepare(sql + group));
    batchSql_ = sql + group;
    for (std::size_t r = 1; r < batchRows_; ++r) batchSql_ += ", " + group;
  }

  // Takes the row's values into the cells of row `at`; false when it is
  // not of this writer's shape.
  bool take(const Companion& row, std::size_t at) {
    slot_ = at * columns_;
    at_ = 0;
    complete_ = true;
    bind_(*this, row);
    return complete_ && at_ == columns_;
  }

  void bindCell(sqlite3_stmt* st, int parameter, std::size_t slot) {
    const Cell& cell = cells_[slot];
    switch (cell.kind) {
      case Cell::Kind::null: sqlite3_bind_null(st, parameter); break;
      case Cell::Kind::integer: sqlite3_bind_int64(st, parameter, cell.integer); break;
      case Cell::Kind::text:
        sqlite3_bind_text64(st, parameter, cell.view.data(), cell.view.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
    }
  }

  // Writes the rows held: a whole batch in one statement, fewer one by one.
  void flush() {
    if (held_ == 0) return;
    if (held_ == batchRows_ && batchRows_ > 1) {
      if (!batch_) batch_.emplace(session_.connection().prepare(batchSql_));
      sqlite3_stmt* st = (*batch_)->handle();
      for (std::size_t slot = 0; slot < batchRows_ * columns_; ++slot) bindCell(st, static_cast<int>(slot + 1), slot);
      held_ = 0;
      (*batch_)->run();
      (*batch_)->reset();
    } else {
      sqlite3_stmt* st = (*statement_)->handle();
      const std::size_t rows = held_;
      held_ = 0;
      for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns_; ++c) bindCell(st, static_cast<int>(c + 1), r * columns_ + c);
        (*statement_)->run();
        (*statement_)->reset();
      }
    }
    written_ = true;
  }

  void null() {
    Cell& cell = cells_[slot_ + at_++];
    cell.kind = Cell::Kind::null;
  }
  template <class T>
  static bool isNull(const db::ColumnValue<T>& v) {
    return v.state() == db::ColumnValue<T>::State::Null;
  }
  // A value or null (an absent column or an expression is for the general path).
  template <class T>
  bool present(const db::ColumnValue<T>& v) {
    const auto st = v.state();
    if (complete_ && at_ < columns_ &&
        (st == db::ColumnValue<T>::State::Value || st == db::ColumnValue<T>::State::Null)) {
      return true;
    }
    complete_ = false;
    return false;
  }

  DatabaseSession& session_;
  const db::TableDef& def_;
  Binder bind_;
  std::size_t batchRows_ = 1;
  std::optional<db::CachedStatement> statement_;
  std::optional<db::CachedStatement> batch_;
  std::string batchSql_;
  std::size_t columns_ = 0;
  std::vector<Cell> cells_;
  std::size_t skip_ = 0;
  std::size_t slot_ = 0;
  std::size_t at_ = 0;
  std::size_t held_ = 0;
  bool complete_ = true;
  bool written_ = false;
};

// Whether a stored row (the columns of a statement from `first` on, in the
// table's order) holds what a writer would bind for a row, in its first
// `compared` columns (those after them, its stamps, are not compared).
template <class Companion>
class StoredRowMatch {
 public:
  using Binder = void (*)(StoredRowMatch&, const Companion&);

  StoredRowMatch(Binder bind, std::size_t compared) : bind_(bind), compared_(compared) {}

  bool same(sqlite3_stmt* stored, int first, const Companion& row) {
    stored_ = stored;
    first_ = first;
    at_ = 0;
    same_ = true;
    bind_(*this, row);
    return same_ && at_ >= compared_;
  }

  void text(const db::ColumnValue<std::string>& v) {
    if (!take(v)) return;
    if (isNull(v)) return expectNull();
    expectText(v.value());
  }
  void decimal(const db::ColumnValue<Decimal>& v) {
    if (!take(v)) return;
    if (isNull(v)) return expectNull();
    text_.clear();
    v.value().appendTo(text_);
    expectText(text_);
  }
  void seconds(const db::ColumnValue<UnixTime>& v) {
    if (!take(v)) return;
    if (isNull(v)) return expectNull();
    expectInteger(v.value().seconds());
  }
  void integer(const db::ColumnValue<std::int64_t>& v) {
    if (!take(v)) return;
    if (isNull(v)) return expectNull();
    expectInteger(v.value());
  }
  void rawText(std::string_view t) {
    if (takeRaw()) expectText(t);
  }
  void rawInteger(std::int64_t v) {
    if (takeRaw()) expectInteger(v);
  }
  void rawNull() {
    if (takeRaw()) expectNull();
  }
  void fallBack() { same_ = false; }

 private:
  template <class T>
  static bool isNull(const db::ColumnValue<T>& v) {
    return v.state() == db::ColumnValue<T>::State::Null;
  }
  bool takeRaw() {
    const std::size_t column = at_++;
    if (!same_ || column >= compared_) return false;
    cell_ = sqlite3_column_value(stored_, first_ + static_cast<int>(column));
    return true;
  }
  // The next column, when it is still to be compared.
  template <class T>
  bool take(const db::ColumnValue<T>& v) {
    const std::size_t column = at_++;
    if (!same_ || column >= compared_) return false;
    const auto st = v.state();
    if (st != db::ColumnValue<T>::State::Value && st != db::ColumnValue<T>::State::Null) {
      same_ = false;
      return false;
    }
    // (One lookup of the cell: each sqlite3_column_* call makes its own.)
    cell_ = sqlite3_column_value(stored_, first_ + static_cast<int>(column));
    return true;
  }
  void expectNull() { same_ = sqlite3_value_type(cell_) == SQLITE_NULL; }
  void expectText(std::string_view t) {
    if (sqlite3_value_type(cell_) != SQLITE_TEXT) {
      same_ = false;
      return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(cell_));
    const auto n = static_cast<std::size_t>(sqlite3_value_bytes(cell_));
    same_ = n == t.size() && (n == 0 || std::memcmp(p, t.data(), n) == 0);
  }
  void expectInteger(std::int64_t value) {
    same_ = sqlite3_value_type(cell_) == SQLITE_INTEGER && sqlite3_value_int64(cell_) == value;
  }

  Binder bind_;
  std::size_t compared_;
  sqlite3_stmt* stored_ = nullptr;
  int first_ = 0;
  sqlite3_value* cell_ = nullptr;
  std::size_t at_ = 0;
  bool same_ = true;
  std::string text_;
};

template <class Writer>
void bindValuation(Writer& w, const db::DailyAccountValuationRecordsCompanion& row) {
  w.text(row.id);
  w.text(row.accountId);
  w.seconds(row.date);
  w.text(row.accountCurrency);
  w.text(row.baseCurrency);
  w.decimal(row.fxRateToBase);
  w.decimal(row.cashBalance);
  w.decimal(row.liabilityBalance);
  w.decimal(row.investmentMarketValue);
  w.decimal(row.totalValue);
  w.decimal(row.costBasis);
  w.decimal(row.bookBasis);
  w.decimal(row.netContribution);
  w.decimal(row.cashBalanceBase);
  w.decimal(row.liabilityBalanceBase);
  w.decimal(row.investmentMarketValueBase);
  w.decimal(row.totalValueBase);
  w.decimal(row.costBasisBase);
  w.decimal(row.bookBasisBase);
  w.decimal(row.netContributionBase);
  w.decimal(row.performanceEligibleValueBase);
  w.text(row.valueStatus);
  w.text(row.basisStatus);
  w.decimal(row.inflowBase);
  w.decimal(row.outflowBase);
  w.text(row.flowSource);
  w.seconds(row.calculatedAt);
  w.seconds(row.updatedAt);
}

using ValuationRows = DirectRows<db::DailyAccountValuationRecordsCompanion>;

std::vector<std::string_view> valuationColumns() {
  return {"id", "account_id", "date", "account_currency", "base_currency", "fx_rate_to_base", "cash_balance",
          "liability_balance", "investment_market_value", "total_value", "cost_basis", "book_basis",
          "net_contribution", "cash_balance_base", "liability_balance_base", "investment_market_value_base",
          "total_value_base", "cost_basis_base", "book_basis_base", "net_contribution_base",
          "performance_eligible_value_base", "value_status", "basis_status", "inflow_base", "outflow_base",
          "flow_source", "calculated_at", "updated_at"};
}

ValuationRows valuationRows(DatabaseSession& s, const db::DailyAccountValuationRecordsTable& t) {
  return {s, t.def(), valuationColumns(), {}, bindValuation<ValuationRows>};
}

// A valuation row of the full write with each cell made once, for the
// comparison with the stored row, the compact series form and (where it
// differs) the write: the cells valuationRow gives, the figures as their
// stored texts and, where they have one, their 64-bit coefficients.
struct ValuationCells {
  static constexpr int kFigures = 18;  // in table order
  std::string id;
  std::string_view accountId;
  std::int64_t day = 0;
  std::string_view currency;
  std::string_view base;
  std::string_view valueStatus;
  std::string_view basisStatus;
  std::string_view flowSource;
  std::int64_t stamp = 0;
  std::string texts;
  std::array<std::uint32_t, kFigures + 1> at{};
  std::array<Figure, kFigures> figures{};
  std::array<bool, kFigures> small{};  // held in `figures` (else only as text)
  Decimal inflow;
  Decimal outflow;
  std::array<const Decimal*, kFigures> sources{};

  std::string_view figure(int i) const {
    return std::string_view(texts).substr(at[static_cast<std::size_t>(i)],
                                          at[static_cast<std::size_t>(i) + 1] - at[static_cast<std::size_t>(i)]);
  }
  static int scaleOf(int i) { return i == 0 ? kKernelScale : kStoredScale; }

  // The stored form of figure i for the compact series.
  void addFigureTo(StoredSeriesEncoder& e, int i) const {
    const auto k = static_cast<std::size_t>(i);
    if (small[k] && figures[k].fits64()) {
      e.figure(figures[k].coefficient(), figures[k].scale);
    } else if (small[k]) {
      e.figureText(figure(i));
    } else {
      e.value(normalizeKernelDecimal(*sources[k], scaleOf(i)));
    }
  }
};

// The days of one account's rows, their local midnights kept from the row
// before (a series is day after day).
class StoredDays {
 public:
  std::int64_t of(KernelDate date) {
    if (!known_ || !(date == date_)) {
      date_ = date;
      seconds_ = storedDay(date).seconds();
      known_ = true;
    }
    return seconds_;
  }

 private:
  KernelDate date_;
  std::int64_t seconds_ = 0;
  bool known_ = false;
};

void appendValuationRowId(std::string& out, std::string_view accountId, KernelDate date) {
  const auto c = date.civil();
  if (c.year >= 1000 && c.year <= 9999) {
    out.reserve(accountId.size() + 9);
    out.append(accountId);
    out.push_back('_');
    const char digits[8] = {static_cast<char>('0' + c.year / 1000), static_cast<char>('0' + c.year / 100 % 10),
                            static_cast<char>('0' + c.year / 10 % 10), static_cast<char>('0' + c.year % 10),
                            static_cast<char>('0' + c.month / 10),    static_cast<char>('0' + c.month % 10),
                            static_cast<char>('0' + c.day / 10),      static_cast<char>('0' + c.day % 10)};
    out.append(digits, sizeof digits);
    return;
  }
  out += valuationRowId(std::string(accountId), date);
}

void fillValuationCells(ValuationCells& c, const DailyValuation& v, std::string_view base, std::int64_t stamp,
                        StoredDays& days) {
  c.id.clear();
  appendValuationRowId(c.id, v.scope.view(), v.date);
  c.accountId = v.scope.view();
  c.day = days.of(v.date);
  c.currency = v.currency.view();
  c.base = base;
  c.valueStatus = enumName(v.valueStatus);
  c.basisStatus = enumName(v.basisStatus);
  c.flowSource = enumName(v.flow.source);
  c.stamp = stamp;
  c.inflow = v.flow.inflowBase();
  c.outflow = v.flow.outflowBase();
  c.sources = {&v.fxRateToBase,          &v.cashBalance,         &v.liabilityBalance,
               &v.investmentMarketValue, &v.totalValue,          &v.costBasis,
               &v.bookBasis,             &v.netContribution,     &v.cashBalanceBase,
               &v.liabilityBalanceBase,  &v.investmentMarketValueBase, &v.totalValueBase,
               &v.costBasisBase,         &v.bookBasisBase,       &v.netContributionBase,
               &v.performanceEligibleValueBase, &c.inflow,     &c.outflow};
  c.texts.clear();
  for (int i = 0; i < ValuationCells::kFigures; ++i) {
    const auto k = static_cast<std::size_t>(i);
    c.at[k] = static_cast<std::uint32_t>(c.texts.size());
    const int scale = ValuationCells::scaleOf(i);
    c.small[k] = normalizedFigure(*c.sources[k], scale, c.figures[k]);
    if (c.small[k]) {
      appendFigure(c.texts, c.figures[k]);
    } else {
      normalizeKernelDecimal(*c.sources[k], scale).appendTo(c.texts);
    }
  }
  c.at[ValuationCells::kFigures] = static_cast<std::uint32_t>(c.texts.size());
}

// The cells in the table's order, as bindValuation binds a row.
template <class Writer>
void bindValuationCells(Writer& w, const ValuationCells& c) {
  w.rawText(c.id);
  w.rawText(c.accountId);
  w.rawInteger(c.day);
  w.rawText(c.currency);
  w.rawText(c.base);
  for (int i = 0; i < 16; ++i) w.rawText(c.figure(i));
  w.rawText(c.valueStatus);
  w.rawText(c.basisStatus);
  w.rawText(c.figure(16));
  w.rawText(c.figure(17));
  w.rawText(c.flowSource);
  w.rawInteger(c.stamp);
  w.rawInteger(c.stamp);
}

void addCellsTo(StoredSeriesEncoder& e, const ValuationCells& c) {
  const std::string_view texts[5] = {c.currency, c.base, c.valueStatus, c.basisStatus, c.flowSource};
  e.startRow(c.day, texts);
  for (int i = 0; i < ValuationCells::kFigures; ++i) c.addFigureTo(e, i);
}

void deleteRowids(DatabaseSession& s, std::string_view table, const std::vector<std::int64_t>& rowids) {
  if (rowids.empty()) return;
  auto statement = s.connection().prepare("DELETE FROM " + db::quoteIdentifier(table) + " WHERE rowid = ?");
  for (std::int64_t rowid : rowids) {
    sqlite3_bind_int64(statement->handle(), 1, rowid);
    statement->run();
    statement->reset();
  }
}

// The full write's rows of a table against those stored, both in the
// order of an index that names each row once (its key: a text, and a day
// after it where the index has one). A stored row holding what the run's
// would, stamps aside, is left as it is; one that differs is written over in
// place; the rest are deleted or inserted. A run over an unchanged store
// then writes (and journals) none of the table's pages.
template <class Companion>
class RowRewrite {
 public:
  using Writer = DirectRows<Companion>;
  using Match = StoredRowMatch<Companion>;
  struct Shape {
    const db::TableDef* def = nullptr;
    std::vector<std::string_view> columns;  // the writer's, in the table's order
    std::vector<std::string_view> defaulted;
    std::size_t compared = 0;    // leading columns compared (those after them are stamps)
    std::size_t keyColumns = 0;  // leading columns that name the row: an update leaves them
    int textKey = 0;             // the key's columns, among `columns`
    int dayKey = -1;
    // What a stored row must also hold to match (its defaulted columns).
    std::string_view condition;
    typename Writer::Binder insert = nullptr;
    typename Match::Binder match = nullptr;
  };
  struct Key {
    std::string_view text;
    std::int64_t day = 0;
  };

  RowRewrite(DatabaseSession& s, Shape shape) : s_(s), shape_(std::move(shape)), match_(shape_.match, shape_.compared),
        keyMatch_(shape_.match, shape_.keyColumns) {
    std::string sql = "SELECT rowid";
    for (std::string_view c : shape_.columns) sql += ", " + db::quoteIdentifier(c);
    sql += ", ";
    sql += shape_.condition.empty() ? std::string_view("1") : shape_.condition;
    sql += " FROM " + db::quoteIdentifier(shape_.def->sqlName) + " ORDER BY " +
           db::quoteIdentifier(shape_.columns.at(static_cast<std::size_t>(shape_.textKey)));
    if (shape_.dayKey >= 0) sql += ", " + db::quoteIdentifier(shape_.columns.at(static_cast<std::size_t>(shape_.dayKey)));
    stored_.emplace(s.connection().prepare(sql));
    more_ = (*stored_)->step();
  }

  // The run's rows in key order, each with the caller's number for it (its
  // row is made again for a write that waits for the end of the stored
  // rows); a row out of that order gives the rewrite up.
  void put(const Companion& row, Key key, std::uint32_t item) {
    if (broken_) return;
    if (last_ && !(std::tie(lastText_, lastDay_) < std::tie(key.text, key.day))) {
      broken_ = true;
      return;
    }
    last_ = true;
    lastText_.assign(key.text);
    lastDay_ = key.day;
    const int textColumn = 1 + shape_.textKey;
    const int dayColumn = 1 + shape_.dayKey;
    const int conditionColumn = 1 + static_cast<int>(shape_.columns.size());
    while (more_) {
      sqlite3_stmt* st = (*stored_)->handle();
      const std::int64_t rowid = sqlite3_column_int64(st, 0);
      // A stored row whose key is not of its kind goes (it sorts apart from
      // the others).
      if (sqlite3_column_type(st, textColumn) != SQLITE_TEXT ||
          (shape_.dayKey >= 0 && sqlite3_column_type(st, dayColumn) != SQLITE_INTEGER)) {
        deletes_.push_back(rowid);
        more_ = (*stored_)->step();
        continue;
      }
      const std::string_view storedText(reinterpret_cast<const char*>(sqlite3_column_text(st, textColumn)),
                                        static_cast<std::size_t>(sqlite3_column_bytes(st, textColumn)));
      const std::int64_t storedDay = shape_.dayKey >= 0 ? sqlite3_column_int64(st, dayColumn) : 0;
      if (std::tie(storedText, storedDay) < std::tie(key.text, key.day)) {
        deletes_.push_back(rowid);
        more_ = (*stored_)->step();
        continue;
      }
      if (storedText == key.text && storedDay == key.day) {
        if (!keyMatch_.same(st, 1, row)) {
          // Another name: the stored row goes before the run's takes its place.
          deletes_.push_back(rowid);
          inserts_.push_back(item);
        } else if (sqlite3_column_int64(st, conditionColumn) != 1 || !match_.same(st, 1, row)) {
          updates_.emplace_back(rowid, item);
        }
        more_ = (*stored_)->step();
        return;
      }
      break;
    }
    if (more_) {
      inserts_.push_back(item);
      return;
    }
    // Past the last stored row the run's rows go straight in (the deletes
    // before them first).
    if (!inserter_) {
      stored_.reset();
      deleteHeld();
      inserter_.emplace(s_, *shape_.def, shape_.columns, shape_.defaulted, shape_.insert);
    }
    inserter_->add(row);
  }

  // Writes what differs, making each such row again with `rowOf(item)`;
  // false when the rows did not come in order (the table is then for the
  // caller to write whole).
  template <class RowOf>
  bool finish(RowOf&& rowOf) {
    if (broken_) {
      stored_.reset();
      return false;
    }
    while (more_) {
      deletes_.push_back(sqlite3_column_int64((*stored_)->handle(), 0));
      more_ = (*stored_)->step();
    }
    stored_.reset();
    deleteHeld();
    const db::TableDef& def = *shape_.def;
    if (!inserter_) inserter_.emplace(s_, def, shape_.columns, shape_.defaulted, shape_.insert);
    Writer& inserter = *inserter_;
    if (!updates_.empty()) {
      // A row with defaulted columns is written whole again: an update would
      // leave the stored ones as they are.
      std::optional<Writer> updater;
      if (shape_.defaulted.empty()) updater.emplace(Writer::updating(s_, def, shape_.columns, shape_.keyColumns, shape_.insert));
      for (const auto& [rowid, item] : updates_) {
        decltype(auto) row = rowOf(item);
        if (updater && updater->update(row, rowid)) continue;
        deleteRowids(s_, def.sqlName, {rowid});
        inserter.add(row);
      }
      if (updater) updater->finish();
    }
    for (std::uint32_t item : inserts_) inserter.add(rowOf(item));
    inserter.finish();
    s_.markWritten(def.sqlName);
    return true;
  }

 private:
  // Deletes first: a row whose name moved frees it for the insert.
  void deleteHeld() {
    deleteRowids(s_, shape_.def->sqlName, deletes_);
    deletes_.clear();
  }

  DatabaseSession& s_;
  Shape shape_;
  Match match_;
  Match keyMatch_;
  std::optional<db::CachedStatement> stored_;
  bool more_ = false;
  bool broken_ = false;
  bool last_ = false;
  std::string lastText_;
  std::int64_t lastDay_ = 0;
  std::vector<std::int64_t> deletes_;
  std::vector<std::pair<std::int64_t, std::uint32_t>> updates_;
  std::vector<std::uint32_t> inserts_;
  std::optional<Writer> inserter_;  // once past the stored rows
};

// A table's rows written through a rewrite: `count` of them in key order,
// each made by `rowOf` and named by `keyOf`. Rows that turn out not to be
// in that order are written whole instead.
template <class Companion, class RowOf, class KeyOf>
void rewriteRows(DatabaseSession& s, typename RowRewrite<Companion>::Shape shape, std::uint32_t count, RowOf rowOf,
                 KeyOf keyOf) {
  {
    RowRewrite<Companion> rewrite(s, shape);
    for (std::uint32_t i = 0; i < count; ++i) {
      decltype(auto) row = rowOf(i);
      rewrite.put(row, keyOf(i), i);
    }
    if (rewrite.finish(rowOf)) return;
  }
  const db::TableDef& def = *shape.def;
  s.execute("DELETE FROM " + db::quoteIdentifier(def.sqlName), {}, {std::string(def.sqlName)});
  DirectRows<Companion> whole(s, def, shape.columns, shape.defaulted, shape.insert);
  for (std::uint32_t i = 0; i < count; ++i) whole.add(rowOf(i));
  whole.finish();
}

template <class Writer>
void bindLot(Writer& w, const db::LotRecordsCompanion& row) {
  w.text(row.id);
  w.text(row.accountId);
  w.text(row.assetId);
  w.text(row.openActivityId);
  w.decimal(row.originalQuantity);
  w.decimal(row.remainingQuantity);
  w.decimal(row.costBasisAccount);
  w.decimal(row.costBasisBase);
  w.text(row.currency);
  w.seconds(row.acquiredAt);
  w.decimal(row.splitRatio);
  w.integer(row.sequence);
  w.seconds(row.createdAt);
  w.seconds(row.updatedAt);
}

std::vector<std::string_view> lotColumns() {
  return {"id", "account_id", "asset_id", "open_activity_id", "original_quantity", "remaining_quantity",
          "cost_basis_account", "cost_basis_base", "currency", "acquired_at", "split_ratio", "sequence", "created_at",
          "updated_at"};
}

// The full write's disposals name no lot: the column keeps its default.
template <class Writer>
void bindDisposal(Writer& w, const db::LotDisposalRecordsCompanion& row) {
  if (row.lotId.state() != db::ColumnValue<std::string>::State::Absent) return w.fallBack();
  w.text(row.id);
  w.text(row.accountId);
  w.text(row.assetId);
  w.text(row.closeActivityId);
  w.decimal(row.quantity);
  w.decimal(row.proceeds);
  w.decimal(row.costBasis);
  w.decimal(row.realized);
  w.decimal(row.realizedBase);
  w.seconds(row.disposedAt);
  w.text(row.method);
  w.seconds(row.createdAt);
}

std::vector<std::string_view> disposalColumns() {
  return {"id",       "account_id",    "asset_id",    "close_activity_id", "quantity", "proceeds",
          "cost_basis", "realized", "realized_base", "disposed_at", "method",   "created_at"};
}

// A lot's row and a disposal's with each cell made once (the cells lotRow
// and disposalRow give), for the comparison with the stored row and the
// write. The id is the caller's.
struct LotCells {
  std::string_view id;
  std::string_view accountId;
  std::string_view assetId;
  std::optional<std::string_view> openActivityId;
  std::string_view currency;
  std::int64_t acquiredAt = 0;
  std::int64_t sequence = 0;
  std::int64_t stamp = 0;
  std::string texts;  // original, remaining, account and base cost, split ratio
  std::array<std::uint32_t, 6> at{};
  std::string_view figure(std::size_t i) const { return std::string_view(texts).substr(at[i], at[i + 1] - at[i]); }
};

void fillLotCells(LotCells& c, std::string_view id, const std::string& accountId, const PositionState& p,
                  const Lot& lot, std::int64_t stamp) {
  c.id = id;
  c.accountId = accountId;
  c.assetId = p.assetId;
  c.openActivityId.reset();
  if (lot.openActivityId) c.openActivityId = lot.openActivityId.view();
  c.currency = lot.currency;
  c.acquiredAt = storedDay(lot.acquiredAt).seconds();
  c.sequence = lot.sequence;
  c.stamp = stamp;
  c.texts.clear();
  const Decimal remaining = lot.quantity * lot.splitRatio;
  const Decimal* figures[5] = {&lot.originalQuantity, &remaining, &lot.bookCostAccount, &lot.bookCostBase,
                               &lot.splitRatio};
  for (std::size_t i = 0; i < 5; ++i) {
    c.at[i] = static_cast<std::uint32_t>(c.texts.size());
    appendNormalized(c.texts, *figures[i]);
  }
  c.at[5] = static_cast<std::uint32_t>(c.texts.size());
}

template <class Writer>
void bindLotCells(Writer& w, const LotCells& c) {
  w.rawText(c.id);
  w.rawText(c.accountId);
  w.rawText(c.assetId);
  if (c.openActivityId) {
    w.rawText(*c.openActivityId);
  } else {
    w.rawNull();
  }
  for (std::size_t i = 0; i < 4; ++i) w.rawText(c.figure(i));
  w.rawText(c.currency);
  w.rawInteger(c.acquiredAt);
  w.rawText(c.figure(4));
  w.rawInteger(c.sequence);
  w.rawInteger(c.stamp);
  w.rawInteger(c.stamp);
}

struct DisposalCells {
  std::string_view id;
  std::string_view accountId;
  std::string_view assetId;
  std::string_view closeActivityId;
  std::string_view method;
  std::int64_t disposedAt = 0;
  std::int64_t stamp = 0;
  std::string texts;  // quantity, proceeds, cost basis, realized, realized in base
  std::array<std::uint32_t, 6> at{};
  std::string_view figure(std::size_t i) const { return std::string_view(texts).substr(at[i], at[i + 1] - at[i]); }
};

void fillDisposalCells(DisposalCells& c, std::string_view id, const std::string& accountId, const LotDisposal& d,
                       const std::string& method, std::int64_t stamp) {
  c.id = id;
  c.accountId = accountId;
  c.assetId = d.assetId;
  c.closeActivityId = d.disposalActivityId;
  c.method = method;
  c.disposedAt = storedDay(d.date).seconds();
  c.stamp = stamp;
  c.texts.clear();
  c.at[0] = 0;
  appendNormalized(c.texts, d.quantity);
  const Decimal* stored[4] = {&d.proceeds, &d.costBasis, &d.realized, &d.realizedBase};
  for (std::size_t i = 0; i < 4; ++i) {
    c.at[i + 1] = static_cast<std::uint32_t>(c.texts.size());
    appendNormalized(c.texts, *stored[i], kStoredScale);
  }
  c.at[5] = static_cast<std::uint32_t>(c.texts.size());
}

template <class Writer>
void bindDisposalCells(Writer& w, const DisposalCells& c) {
  w.rawText(c.id);
  w.rawText(c.accountId);
  w.rawText(c.assetId);
  w.rawText(c.closeActivityId);
  for (std::size_t i = 0; i < 5; ++i) w.rawText(c.figure(i));
  w.rawInteger(c.disposedAt);
  w.rawText(c.method);
  w.rawInteger(c.stamp);
}

void bindSnapshot(DirectRows<db::ProjectionSnapshotRecordsCompanion>& w,
                  const db::ProjectionSnapshotRecordsCompanion& row) {
  w.text(row.accountId);
  w.text(row.payloadJson);
  w.seconds(row.updatedAt);
}

DirectRows<db::ProjectionSnapshotRecordsCompanion> snapshotRows(DatabaseSession& s,
                                                                const db::ProjectionSnapshotRecordsTable& t) {
  return {s, t.def(), {"account_id", "payload_json", "updated_at"}, {}, bindSnapshot, 1};
}

// Runs `job` in one transaction with the foreign keys checked once before
// the commit instead of at each row. With them enforced SQLite deletes every
// row of a table that takes part in a foreign key one at a time (each index
// updated, each page journaled) instead of emptying it at once. A violation
// fails the transaction as the enforced constraint would. The tables the
// full write empties are referred to only from one another, emptied
// children first; only the tables the job names in `rewritten` are checked
// (rows it left alone were checked when written).
template <class Job>
void withoutForeignKeyActions(DatabaseSession& s, Job& job, const std::vector<std::string_view>& rewritten) {
  const auto enforced = s.queryValue("PRAGMA foreign_keys");
  // Inside a transaction the setting cannot change: the job runs as it is.
  if (s.inTransaction() || !enforced || !std::holds_alternative<std::int64_t>(*enforced) ||
      std::get<std::int64_t>(*enforced) == 0) {
    s.transaction(job);
    return;
  }
  s.connection().exec("PRAGMA foreign_keys = OFF");
  try {
    s.transaction([&](DatabaseSession& t) {
      job(t);
      for (std::string_view table : rewritten) {
        const std::string sql = "PRAGMA foreign_key_check(" + db::quoteIdentifier(table) + ")";
        bool violated = false;
        t.connection().query(sql, {}, [&](const db::SqliteStatement&) { violated = true; });
        if (violated) throw db::SqliteError(SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed", sql);
      }
    });
  } catch (...) {
    s.connection().exec("PRAGMA foreign_keys = ON");
    throw;
  }
  s.connection().exec("PRAGMA foreign_keys = ON");
}

// Keyframe rows of the version written, each payload bound as a BLOB as it
// is; a row of the same account and day is replaced.
class KeyframeInserter {
 public:
  explicit KeyframeInserter(DatabaseSession& s) : session_(s) {
    static constexpr const char* sql =
        "INSERT INTO projection_keyframe_records (account_id, date, payload_json, version, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (account_id, date) DO UPDATE SET payload_json = "
        "excluded.payload_json, version = excluded.version, created_at = excluded.created_at";
    sqlite3* handle = s.connection().handle();
    if (sqlite3_prepare_v2(handle, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw db::SqliteError(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle), sql);
    }
  }
  KeyframeInserter(const KeyframeInserter&) = delete;
  KeyframeInserter& operator=(const KeyframeInserter&) = delete;
  ~KeyframeInserter() { sqlite3_finalize(stmt_); }

  void add(const std::string& accountId, UnixTime date, std::string_view payload, UnixTime createdAt) {
    sqlite3_bind_text64(stmt_, 1, accountId.data(), accountId.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(stmt_, 2, date.seconds());
    sqlite3_bind_blob64(stmt_, 3, payload.data(), payload.size(), SQLITE_STATIC);
    sqlite3_bind_int64(stmt_, 4, kBinaryKeyframeVersion);
    sqlite3_bind_int64(stmt_, 5, createdAt.seconds());
    const int rc = sqlite3_step(stmt_);
    sqlite3* handle = session_.connection().handle();
    const int code = sqlite3_extended_errcode(handle);
    const std::string message = rc == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(handle));
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (rc != SQLITE_DONE) throw db::SqliteError(code, message, "INSERT INTO projection_keyframe_records");
    written_ = true;
  }

  void finish() {
    if (written_) session_.markWritten("projection_keyframe_records");
    written_ = false;
  }

 private:
  DatabaseSession& session_;
  sqlite3_stmt* stmt_ = nullptr;
  bool written_ = false;
};

// Every facts row anew, as writeFactsRows without a delta, the parts made
// in groups on threads of their own while the earlier ones go in.
void writeAllFactsRows(DatabaseSession& s, const CanonicalFacts& facts, std::int64_t generation, UnixTime writeTime,
                       const std::string& stamp, std::size_t& bytes) {
  auto put = [&](std::string_view scope, const std::string& text, bool asBlob = false) {
    writeSideRow(s, scope, generation, text, writeTime, asBlob);
    bytes += text.size();
  };
  for (std::string_view prefix : {std::string_view("@facts:"), std::string_view("@quoteVersions:")}) {
    const SqlValue args[] = {std::string(prefix), prefixEnd(std::string(prefix))};
    s.execute("DELETE FROM projection_state_records WHERE scope >= ? AND scope < ?", args, {kStateTable});
  }
  put(kFactsScope, factsHeadText(facts));
  put(kFactsFxScope, fxRatesPart(facts), true);
  {
    const SqlValue args[] = {stamp, std::string(kFactsScope)};
    s.execute("UPDATE projection_state_records SET fingerprint = ? WHERE scope = ?", args, {kStateTable});
  }
  // The accounts and the assets in the order the parts take them,
  // dealt into groups (each group's texts are made in one pass).
  using Ids = std::set<std::string, std::less<>>;
  auto groupsOf = [](const std::vector<std::string_view>& order, std::size_t perGroup) {
    std::vector<Ids> groups;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i % perGroup == 0) groups.emplace_back();
      groups.back().emplace(order[i]);
    }
    return groups;
  };
  // Each account's activities gathered once, in order (a group walking the
  // whole ledger for its own would read it once per group).
  std::vector<std::string_view> accounts;
  std::unordered_map<std::string_view, std::vector<const CanonicalActivity*>> activitiesOf;
  for (const CanonicalActivity& a : facts.activities) {
    auto [it, fresh] = activitiesOf.try_emplace(a.accountId);
    if (fresh) accounts.push_back(a.accountId);
    it->second.push_back(&a);
  }
  std::vector<std::string_view> assets;
  {
    std::unordered_set<std::string_view> seen;
    for (const QuoteStore::Block& b : facts.quotes.blocks()) {
      if (seen.insert(b->assetId().view()).second) assets.push_back(b->assetId().view());
    }
  }
  constexpr std::size_t kAccountsPerGroup = 2;
  const std::size_t accountGroups = (accounts.size() + kAccountsPerGroup - 1) / kAccountsPerGroup;
  const std::vector<Ids> assetGroups = groupsOf(assets, 64);
  using Parts = std::vector<std::pair<std::string, std::string>>;
  // (About as many bytes as the parts come to.)
  const std::size_t estimate = facts.activities.size() * 96 + facts.quotes.size() * 5;
  encodeInOrder(
      accountGroups + assetGroups.size(), estimate, 4,
      [&](std::size_t i) -> Parts {
        if (i >= accountGroups) return quoteParts(facts.quotes, &assetGroups[i - accountGroups]);
        Parts parts;
        const std::size_t end = std::min(accounts.size(), (i + 1) * kAccountsPerGroup);
        for (std::size_t k = i * kAccountsPerGroup; k < end; ++k) {
          const std::vector<const CanonicalActivity*>& list = activitiesOf.at(accounts[k]);
          parts.emplace_back(std::string(accounts[k]), binaryActivityPart(list.data(), list.size()));
        }
        return parts;
      },
      [&](std::size_t i, Parts parts) {
        const std::string_view prefix = i < accountGroups ? kFactsActivitiesPrefix : kFactsQuotesPrefix;
        for (const auto& [id, part] : parts) put(std::string(prefix) + id, part, true);
      });
}

}  // namespace

// ------------------------------------------------------------------ keyframes

namespace {

// The payloads of a run's keyframes: the bytes the run made as it took
// them; those of the few without (states of aggregates without positions)
// are made here.
class KeyframePayloads {
 public:
  const std::string& of(const kernel::Keyframe& frame) {
    if (const std::string* bytes = frame.storedBytes()) return *bytes;
    return made_.emplace_back(binaryAccountState(frame.state()));
  }

 private:
  std::deque<std::string> made_;
};

// The text of a version 4 payload: Base64 of the deflated text.
std::optional<std::string> inflatedKeyframeText(std::string_view payload) {
  auto decoded = QByteArray::fromBase64Encoding(
      QByteArray(payload.data(), static_cast<qsizetype>(payload.size())), QByteArray::AbortOnBase64DecodingErrors);
  if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
  const QByteArray& packed = decoded.decoded;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::string out(static_cast<std::size_t>(packed.size()) * 4 + 64, '\0');
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.total_out == out.size()) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR && z.avail_out != 0) break;  // the input ended early
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

// The bytes of a payload cell: the text of the older versions, the BLOB of
// the binary one; nothing for a cell of another type.
std::optional<std::string_view> payloadBytes(const db::SqliteStatement& row, int column) {
  const db::SqlValueView v = row.valueAt(column);
  if (v.type != db::SqlType::Text && v.type != db::SqlType::Blob) return std::nullopt;
  return v.text;
}

// A keyframe row's date, payload and version as the seed reads take it.
struct StoredKeyframe {
  std::int64_t date = 0;
  std::string payload;
  std::int64_t version = 0;
};

std::optional<StoredKeyframe> storedKeyframe(const db::SqliteStatement& row) {
  const db::SqlValueView date = row.valueAt(0);
  const db::SqlValueView version = row.valueAt(2);
  const std::optional<std::string_view> payload = payloadBytes(row, 1);
  if (date.type != db::SqlType::Integer || version.type != db::SqlType::Integer || !payload) return std::nullopt;
  return StoredKeyframe{date.integer, std::string(*payload), version.integer};
}

}  // namespace

std::optional<AccountState> keyframeState(const std::string& accountId, std::string_view payload,
                                          std::int64_t version) {
  if (version == kBinaryKeyframeVersion) return decodeBinaryAccountState(accountId, payload);
  if (version == kLotKeyframeVersion) return decodeAccountStateText(accountId, payload);
  if (version != kDeflatedKeyframeVersion) return std::nullopt;
  const std::optional<std::string> text = inflatedKeyframeText(payload);
  if (!text) return std::nullopt;
  return decodeAccountStateText(accountId, *text);
}

std::optional<std::string> keyframeText(std::string_view payload, std::int64_t version) {
  if (version == kLotKeyframeVersion) return std::string(payload);
  if (version == kDeflatedKeyframeVersion) return inflatedKeyframeText(payload);
  if (version != kBinaryKeyframeVersion) return std::nullopt;
  const std::optional<AccountState> state = decodeBinaryAccountState(std::string(), payload);
  if (!state) return std::nullopt;
  return accountStateText(*state);
}

// ------------------------------------------------------------------ helpers

UnixTime storedDay(KernelDate date) {
  return UnixTime(KernelTime::localWall(date).instantMicros() / KernelTime::kMicrosPerSecond);
}

KernelDate localDateOf(UnixTime time) { return KernelTime::localFromUnixSeconds(time.seconds()).date(); }

std::string valuationRowId(const std::string& accountId, KernelDate date) {
  const auto c = date.civil();
  std::string id;
  if (c.year >= 1000 && c.year <= 9999) {
    // Four-digit years (every day a ledger holds) without the formatter.
    id.reserve(accountId.size() + 9);
    id += accountId;
    id += '_';
    const int digits[] = {c.year / 1000, c.year / 100 % 10, c.year / 10 % 10, c.year % 10,
                          c.month / 10,  c.month % 10,      c.day / 10,       c.day % 10};
    for (int d : digits) id += static_cast<char>('0' + d);
    return id;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d%02d%02d", c.year, c.month, c.day);
  return accountId + "_" + buf;
}

db::DailyAccountValuationRecordsCompanion valuationRow(const DailyValuation& v, const std::string& baseCurrency,
                                                        UnixTime writeTime) {
  auto row = db::DailyAccountValuationRecordsCompanion::insert(
      valuationRowId(v.scope, v.date), v.scope, storedDay(v.date), v.currency, baseCurrency,
      normalizeKernelDecimal(v.fxRateToBase), roundStored(v.cashBalance), roundStored(v.investmentMarketValue),
      roundStored(v.totalValue), roundStored(v.costBasis), roundStored(v.bookBasis), roundStored(v.netContribution),
      roundStored(v.cashBalanceBase), roundStored(v.investmentMarketValueBase), roundStored(v.totalValueBase),
      roundStored(v.costBasisBase), roundStored(v.bookBasisBase), roundStored(v.netContributionBase),
      roundStored(v.performanceEligibleValueBase), std::string(enumName(v.valueStatus)),
      std::string(enumName(v.basisStatus)), roundStored(v.flow.inflowBase()), roundStored(v.flow.outflowBase()),
      std::string(enumName(v.flow.source)), writeTime, writeTime);
  row.liabilityBalance = roundStored(v.liabilityBalance);
  row.liabilityBalanceBase = roundStored(v.liabilityBalanceBase);
  return row;
}

void StoredSeriesBuilder::reserve(const std::string& accountId, std::size_t count) { counts_[accountId] = count; }

void StoredSeriesBuilder::add(const db::DailyAccountValuationRecord& r) {
  DailyValuation& v = append(r.accountId, r.accountCurrency, r.baseCurrency);
  v = valuationOf(r, std::move(v.scope), std::move(v.currency));
}

DailyValuation& StoredSeriesBuilder::append(std::string_view accountId, std::string_view accountCurrency,
                                            std::string_view baseCurrency) {
  if (base_.empty()) base_ = baseCurrency;
  ValuationSeries* s = accounts_.find(accountId);
  if (!s) {
    ValuationSeries fresh;
    fresh.scope = accountId;
    fresh.currency = accountCurrency;
    if (auto it = counts_.find(std::string(accountId)); it != counts_.end()) {
      kernel::reserveFresh(fresh.valuations, it->second);
    }
    accounts_.put(std::string(accountId), std::move(fresh));
    s = accounts_.find(accountId);
  }
  // Rows come account by account: one text of each for a run of them.
  if (lastScope_ != accountId) lastScope_ = SharedString(accountId);
  if (lastCurrency_ != accountCurrency) lastCurrency_ = SharedString(accountCurrency);
  DailyValuation& v = s->valuations.emplace_back();
  v.scope = lastScope_;
  v.currency = lastCurrency_;
  return v;
}

OrderedIdMap<ValuationSeries> StoredSeriesBuilder::finishAccounts() && {
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    auto& list = accounts_.at(i).second.valuations;
    auto byDate = [](const DailyValuation& a, const DailyValuation& b) { return a.date < b.date; };
    // Rows are read by date: the lists are usually in order already, and a
    // stable sort would still move every valuation through its buffer.
    if (!std::is_sorted(list.begin(), list.end(), byDate)) std::stable_sort(list.begin(), list.end(), byDate);
  }
  return std::move(accounts_);
}

std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries> StoredSeriesBuilder::finish() && {
  const std::string base = base_;
  OrderedIdMap<ValuationSeries> accounts = std::move(*this).finishAccounts();
  ValuationSeries portfolio = aggregateProjectionSeries(accounts, base);
  return {std::move(accounts), std::move(portfolio)};
}

std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries> buildStoredSeries(
    const std::vector<db::DailyAccountValuationRecord>& rows) {
  StoredSeriesBuilder builder;
  {
    std::unordered_map<std::string, std::size_t> counts;
    for (const auto& r : rows) ++counts[r.accountId];
    for (const auto& [id, n] : counts) builder.reserve(id, n);
  }
  for (const auto& r : rows) builder.add(r);
  return std::move(builder).finish();
}

// -------------------------------------------------------------- repository

ProjectionRepository::ProjectionRepository(std::shared_ptr<db::AppDatabase> database)
    : database_(std::move(database)) {}

QCoro::Task<std::optional<db::ProjectionStateRecord>> ProjectionRepository::state() {
  auto job = [](DatabaseSession& s) { return cacheRowOf(s, false); };
  std::optional<db::ProjectionStateRecord> row = co_await database_->run(std::move(job));
  co_return std::optional<db::ProjectionStateRecord>(row);
}

QCoro::Task<SharedCachedProjection> ProjectionRepository::load() {
  std::shared_ptr<CachedProjection> owned = co_await loadOwned({.readAll = true});
  co_return SharedCachedProjection(std::move(owned));
}

QCoro::Task<std::shared_ptr<CachedProjection>> ProjectionRepository::loadOwned(CacheLoadOptions options) {
  const bool readAll = options.readAll;
  const bool seriesLater = options.seriesLater;
  const bool statesLater = options.statesLater;
  using Owned = std::shared_ptr<CachedProjection>;
  const auto started = Clock::now();
  // Everything is read and decoded on the database's worker; the owner
  // thread only takes the parts over.
  struct Loaded {
    std::shared_ptr<CachedProjection> cache;
    bool usable = false;
    // The facts and states rows of the same generation: their texts when asked for.
    bool factsRow = false;
    std::optional<std::string> facts;
    bool statesRow = false;
    std::thread::id worker;
  };
  auto job = [readAll, seriesLater, statesLater](DatabaseSession& s) {
    Loaded l;
    l.worker = std::this_thread::get_id();
    std::optional<CacheHead> row = cacheHeadOf(s);
    if (!row || !row->document) return l;
    auto cache = std::make_shared<CachedProjection>();
    cache->document = std::make_shared<const std::string>(std::move(*row->document));
    cache->generation = row->version;
    const std::string& document = *cache->document;
    auto members = documentTail(document);
    if (!members) members = splitTopLevelMembers(document);
    if (!members) return l;
    for (const auto& [key, raw] : *members) {
      if (key == "codecVersion") {
        auto v = decodeJson(raw);
        cache->codecVersion = v && v->is_number_integer() ? v->get<int>() : 1;
      }
    }
    // A document written by a newer version is not understood: no cache.
    if (cache->codecVersion > kProjectionCodecVersion) return l;
    const bool split = cache->codecVersion >= 6;
    // The states row may have been kept from an earlier write whose states
    // this document's write left as they were.
    std::optional<std::int64_t> statesGeneration;
    for (const auto& [key, raw] : *members) {
      if (key == "accountStates" && !split) {
        cache->accountStates = decodeAccountStatesText(raw);
      } else if (key == "disposals" && !split) {
        cache->disposals = decodeDisposalsText(raw);
      } else if (key == "issues" && !split) {
        cache->issues = decodeIssueListText(raw);
      } else if (key == "accountSnapshots") {
        cache->snapshotsJson = std::string(raw);
      } else if (key == "facts") {
        cache->factsJson = raw;
      } else if (key == "asOfKey") {
        if (auto j = decodeJson(raw)) cache->asOfKey = j->is_string() ? j->get<std::string>() : textForm(*j);
      } else if (key == "zoneId") {
        if (auto j = decodeJson(raw); j && j->is_string()) cache->zoneId = j->get<std::string>();
      } else if (key == "statesGeneration") {
        if (auto j = decodeJson(raw); j && j->is_number_integer()) statesGeneration = j->get<std::int64_t>();
      }
    }
    if (const auto side = sideRowOf(s, factsScopeOf(cache->codecVersion)); side && side->first == cache->generation) {
      l.factsRow = true;
      // From version 7 the head only: the parts are read when needed.
      if (readAll) l.facts = storedText(s, side->second);
      if (cache->codecVersion >= 7) cache->factsStamp = storedFactsStampOf(s);
    }
    if (split) {
      // The issues are the "@cache" row's own list; they, the states and
      // the disposals stay in their rows unless all is read.
      // (A long list decodes beside the reads below: as long as the states take.)
      std::future<std::vector<ActivityIssue>> issuesDecoded;
      if (readAll) {
        if (std::optional<std::string> issues = storedIssuesOf(s, cache->generation)) {
          issuesDecoded = std::async(std::launch::async,
                                     [text = std::move(*issues)] { return decodeIssueListText(text); });
        }
      } else {
        cache->issuesPending = true;
      }
      // Without the states of its own generation (a torn or foreign write)
      // the document is no usable cache.
      cache->statesGeneration = statesGeneration.value_or(cache->generation);
      if (cache->codecVersion >= 8) {
        // The index of that generation, and every row it lists of the
        // generation it names.
        auto index = storedStatesIndex(s);
        if (!index || index->first != cache->statesGeneration) return l;
        const auto rows = stateRowsOf(s);
        if (!stateRowsMatch(index->second, rows)) return l;
        cache->statesIndex = std::move(index->second);
        l.statesRow = true;
        cache->statesPending = true;
        // With `statesLater` and `seriesLater` the rows stay in the store
        // as the series do, read as needed: a refold reads those of its
        // accounts only.
        if (readAll && !(statesLater && seriesLater)) {
          for (const StatesIndexEntry& e : *cache->statesIndex) {
            cache->stateRows.emplace(e.accountId, storedText(s, rows.at(e.accountId).second));
          }
          if (!statesLater) cache->decodeStates();
        }
      } else {
        const auto side = sideRowOf(s, kLegacyStatesScope);
        if (!side || side->first != cache->statesGeneration) return l;
        l.statesRow = true;
        cache->statesPending = true;
        if (readAll) {
          cache->statesText = std::make_shared<const std::string>(storedText(s, side->second));
          if (!statesLater) cache->decodeStates();
        }
      }
      if (readAll && !seriesLater) {
        auto series = readSeriesWithStoredForms(s);
        if (!series) return l;
        cache->accountSeries = std::move(series->first);
        cache->portfolioSeries = std::move(series->second);
      } else {
        // Read on first use; that there are rows at all is known now.
        bool anyRow = false;
        s.query("SELECT 1 FROM daily_account_valuation_records LIMIT 1", {},
                [&](const db::SqliteStatement&) { anyRow = true; });
        if (!anyRow) return l;
        cache->seriesPending = true;
      }
      if (issuesDecoded.valid()) cache->issues = issuesDecoded.get();
    } else {
      // Each row goes straight into its account's list, reserved at the
      // account's count: a twenty-year ledger has hundreds of thousands of
      // rows, and a list of whole records first would double the memory.
      StoredSeriesBuilder builder;
      s.query("SELECT account_id, count(*) FROM daily_account_valuation_records GROUP BY account_id", {},
              [&](const db::SqliteStatement& r) {
                builder.reserve(std::get<std::string>(r.value(0)),
                                static_cast<std::size_t>(std::get<std::int64_t>(r.value(1))));
              });
      readStoredValuations(s, builder);
      if (!builder.hasRows()) return l;
      auto series = std::move(builder).finish();
      cache->accountSeries = std::move(series.first);
      cache->portfolioSeries = std::move(series.second);
    }
    if (readAll && !seriesLater) {
      cache->snapshotPayloads = snapshotPayloadsOf(s);
    } else if (readAll) {
      // Read on first use, one account's row or all of them (a cache hit
      // reads them all when asked, as ever).
      bool held = false;
      // (A payload's size is read from its row's header: only one of two
      // bytes is read whole to be compared, not the first account's megabytes.)
      s.query("SELECT 1 FROM projection_snapshot_records WHERE octet_length(payload_json) <> 2 OR "
              "payload_json <> '[]' LIMIT 1",
              {},
              [&](const db::SqliteStatement&) { held = true; });
      cache->storedSnapshotsHeld = held;
    }
    l.cache = std::move(cache);
    l.usable = true;
    return l;
  };
  Loaded loaded = co_await database_->run(std::move(job));
  if (!loaded.usable) co_return Owned();
  std::shared_ptr<CachedProjection> cache = std::move(loaded.cache);
  // From version 5 the facts are in their own row; a facts member inside
  // the document would be no facts of this layout.
  worker_ = loaded.worker;
  if (cache->codecVersion >= 5) {
    cache->factsJson = {};
    const int codec = cache->codecVersion;
    cache->factsInParts = codec >= 7;
    if (loaded.facts) {
      cache->factsText = std::make_shared<const std::string>(std::move(*loaded.facts));
      cache->factsJson = *cache->factsText;
    } else if (loaded.factsRow) {
      cache->factsReader = [database = database_, generation = cache->generation, worker = loaded.worker, codec] {
        return waitForWorker<std::optional<StoredFactsTexts>>(
            database, worker, [generation, codec](DatabaseSession& s) { return storedFactsOf(s, generation, codec); });
      };
    }
    if (loaded.factsRow && cache->factsInParts) {
      cache->factsPartsReader = [database = database_, generation = cache->generation, worker = loaded.worker] {
        return waitForWorker<std::optional<StoredFactsTexts>>(
            database, worker, [generation](DatabaseSession& s) -> std::optional<StoredFactsTexts> {
              const auto head = sideRowOf(s, kFactsScope);
              if (!head || head->first != generation) return std::nullopt;
              return storedFactsPartsOf(s);
            });
      };
    }
  }
  if (cache->statesPending && loaded.statesRow && cache->statesIndex) {
    // Rows are read while the facts head still carries the stamp it had
    // when the cache was read (or that of the write this cache's own
    // computation makes, which leaves the rows the cache reads as they
    // are): the generation alone may be another write's too.
    // (One copy of the index for both readers.)
    auto rowsIndex = std::make_shared<const std::vector<StatesIndexEntry>>(*cache->statesIndex);
    cache->stateRowsReader = [database = database_, generation = cache->statesGeneration, worker = loaded.worker,
                              index = rowsIndex, before = cache->factsStamp,
                              later = cache->writeStamp](const std::vector<std::string>& ids) {
      using Rows = std::unordered_map<std::string, std::string>;
      return waitForWorker<Rows>(database, worker, [&](DatabaseSession& s) {
        if (!before.empty()) {
          const std::string now = storedFactsStampOf(s);
          if (now != before && (later->empty() || now != *later)) {
            throw std::runtime_error("the cached projection was replaced before its states were read");
          }
        }
        return storedStateRowsOf(s, generation, *index, ids);
      });
    };
    cache->stateRowDisposalsReader = [database = database_, generation = cache->statesGeneration,
                                      worker = loaded.worker, index = std::move(rowsIndex),
                                      before = cache->factsStamp, later = cache->writeStamp](
                                         const std::vector<std::pair<std::string, KernelDate>>& ids) {
      using Texts = std::unordered_map<std::string, std::vector<std::string>>;
      return waitForWorker<Texts>(database, worker, [&](DatabaseSession& s) {
        // As the rows' reader above.
        if (!before.empty()) {
          const std::string now = storedFactsStampOf(s);
          if (now != before && (later->empty() || now != *later)) {
            throw std::runtime_error("the cached projection was replaced before its states were read");
          }
        }
        const auto head = sideRowOf(s, kStatesIndexScope);
        if (!head || head->first != generation) {
          throw std::runtime_error("the cached projection was replaced before its states were read");
        }
        std::unordered_map<std::string_view, std::int64_t> generationOf;
        for (const StatesIndexEntry& e : *index) generationOf.emplace(e.accountId, e.generation);
        Texts out;
        for (const auto& [id, from] : ids) {
          auto named = generationOf.find(id);
          if (named == generationOf.end()) continue;
          const auto row = sideRowOf(s, stateRowScope(id));
          if (!row || row->first != named->second) {
            throw std::runtime_error("the cached projection was replaced before its states were read");
          }
          if (std::optional<std::vector<std::string>> texts = storedDisposalTextsFrom(s, row->second, from)) {
            out.emplace(id, std::move(*texts));
          }
        }
        return out;
      });
    };
  } else if (cache->statesPending && loaded.statesRow) {
    cache->statesReader = [database = database_, generation = cache->statesGeneration, worker = loaded.worker] {
      return waitForWorker<std::optional<std::string>>(
          database, worker, [generation](DatabaseSession& s) { return storedStatesOf(s, generation); });
    };
  }
  if (cache->issuesPending) {
    cache->issuesReader = [database = database_, generation = cache->generation, worker = loaded.worker] {
      return waitForWorker<std::optional<std::string>>(
          database, worker, [generation](DatabaseSession& s) { return storedIssuesOf(s, generation); });
    };
  }
  if (cache->seriesPending) {
    cache->seriesReader = [database = database_, generation = cache->generation, worker = loaded.worker] {
      using Series = std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries>;
      return waitForWorker<Series>(database, worker, [generation](DatabaseSession& s) {
        return storedSeriesOf(s, generation);
      });
    };
  }
  if (!readAll || seriesLater) {
    // Snapshot rows of a later write would not be this cache's, but for
    // those of the write this cache's own computation makes.
    auto ownRows = [generation = cache->generation, later = cache->writeStamp](DatabaseSession& s) {
      const std::optional<std::int64_t> version = stateVersionOf(s, kCacheScope);
      if (version == generation) return true;
      if (!version || later->empty()) return false;
      return storedFactsStampOf(s) == *later;
    };
    cache->snapshotPayloadReader = [database = database_, worker = loaded.worker, ownRows] {
      return waitForWorker<OrderedIdMap<std::string>>(database, worker, [ownRows](DatabaseSession& s) {
        if (!ownRows(s)) throw std::runtime_error("the cached projection was replaced before its snapshots were read");
        return snapshotPayloadsOf(s);
      });
    };
    cache->snapshotPayloadsOfAccounts = [database = database_, worker = loaded.worker,
                                         ownRows](const std::vector<std::string>& accountIds) {
      nlohmann::json ids = nlohmann::json::array();
      for (const std::string& id : accountIds) ids.push_back(id);
      return waitForWorker<OrderedIdMap<std::string>>(
          database, worker, [ownRows, ids = ids.dump()](DatabaseSession& s) {
            if (!ownRows(s)) {
              throw std::runtime_error("the cached projection was replaced before its snapshots were read");
            }
            OrderedIdMap<std::string> out;
            const SqlValue args[] = {ids};
            s.query("SELECT account_id, payload_json FROM projection_snapshot_records WHERE account_id IN (SELECT "
                    "value FROM json_each(?))",
                    args, [&](const db::SqliteStatement& r) {
                      out.put(std::get<std::string>(r.value(0)), std::get<std::string>(r.value(1)));
                    });
            return out;
          });
    };
    cache->snapshotTailsOf = [database = database_, worker = loaded.worker, ownRows](
                                 const std::vector<std::string>& accountIds, KernelDate cut) {
      return waitForWorker<SnapshotTailRead>(database, worker, [ownRows, accountIds, cut](DatabaseSession& s) {
        if (!ownRows(s)) throw std::runtime_error("the cached projection was replaced before its snapshots were read");
        return snapshotTailsOf(s, accountIds, cut);
      });
    };
    cache->snapshotPayloadOf = [database = database_, worker = loaded.worker, ownRows](const std::string& accountId) {
      return waitForWorker<std::optional<std::string>>(
          database, worker, [ownRows, accountId](DatabaseSession& s) -> std::optional<std::string> {
            if (!ownRows(s)) {
              throw std::runtime_error("the cached projection was replaced before its snapshots were read");
            }
            std::optional<std::string> out;
            const SqlValue args[] = {accountId};
            s.query("SELECT payload_json FROM projection_snapshot_records WHERE account_id = ?", args,
                    [&](const db::SqliteStatement& r) { out = std::get<std::string>(r.value(0)); });
            return out;
          });
    };
  }
  cache->loadDuration = since(started);
  co_return Owned(std::move(cache));
}

QCoro::Task<void> ProjectionRepository::readDeferred(CachedProjection& cache, DeferredReadOptions options) {
  const bool decodeStates = options.decodeStates;
  const bool facts = cache.factsJson.empty() && cache.factsReader;
  const bool payloads = static_cast<bool>(cache.snapshotPayloadReader);
  const bool states = cache.statesPending && !cache.statesText && cache.statesReader;
  // From version 8: the rows not read yet.
  std::vector<std::string> stateRows;
  if (cache.statesPending && cache.statesIndex) {
    for (const StatesIndexEntry& e : *cache.statesIndex) {
      if (!cache.stateRows.count(e.accountId)) stateRows.push_back(e.accountId);
    }
  }
  const bool decode = decodeStates && cache.statesPending;
  const bool series = cache.seriesPending;
  const bool issues = cache.issuesPending;
  if (!facts && !payloads && !states && stateRows.empty() && !decode && !series && !issues) co_return;
  struct Read {
    std::optional<std::vector<ActivityIssue>> issues;
    std::optional<std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries>> series;
    std::optional<std::string> facts;
    std::optional<OrderedIdMap<std::string>> payloads;
    std::shared_ptr<const std::string> statesText;
    std::optional<OrderedIdMap<AccountState>> accountStates;
    std::vector<LotDisposal> disposals;
    std::unordered_map<std::string, std::string> stateRows;
  };
  std::shared_ptr<const std::vector<StatesIndexEntry>> index;
  if (cache.statesIndex && cache.statesPending) {
    index = std::make_shared<const std::vector<StatesIndexEntry>>(*cache.statesIndex);
  }
  // (The rows read so far go to the job and come back with the rest.)
  std::unordered_map<std::string, std::string> knownRows;
  if (index && decode) knownRows = std::move(cache.stateRows);
  // The states are decoded here too, off the owner thread.
  auto job = [generation = cache.generation, statesGeneration = cache.statesGeneration, facts, payloads, states,
              decode, series, issues, known = cache.statesText, codec = cache.codecVersion, index,
              stateRows = std::move(stateRows), knownRows = std::move(knownRows), before = cache.factsStamp,
              later = cache.writeStamp](DatabaseSession& s) mutable {
    Read r;
    if (series) r.series = storedSeriesOf(s, generation);
    if (issues) {
      std::optional<std::string> text = storedIssuesOf(s, generation);
      if (!text) throw std::runtime_error("the cached projection was replaced before its issues were read");
      r.issues = decodeIssueListText(*text);
    }
    if (facts) r.facts = storedFactsHeadOf(s, generation, codec);
    if (payloads || states) {
      if (stateVersionOf(s, kCacheScope) != generation) {
        throw std::runtime_error("the cached projection was replaced before its snapshots were read");
      }
      if (payloads) r.payloads = snapshotPayloadsOf(s);
    }
    r.statesText = known;
    if (states) {
      if (std::optional<std::string> text = storedStatesOf(s, statesGeneration)) {
        r.statesText = std::make_shared<const std::string>(std::move(*text));
      }
    }
    if (index) {
      // As the cache's stateRowsReader reads them.
      if (!before.empty()) {
        const std::string now = storedFactsStampOf(s);
        if (now != before && (later->empty() || now != *later)) {
          throw std::runtime_error("the cached projection was replaced before its states were read");
        }
      }
      r.stateRows = std::move(knownRows);
      for (auto& [id, text] : storedStateRowsOf(s, statesGeneration, *index, stateRows)) {
        r.stateRows.insert_or_assign(id, std::move(text));
      }
    }
    if (decode) {
      CachedProjection c;
      c.statesPending = true;
      if (index) {
        c.statesIndex = *index;
        c.stateRows = std::move(r.stateRows);
      } else {
        c.statesText = r.statesText;
      }
      c.decodeStates();
      r.accountStates = std::move(c.accountStates);
      r.disposals = std::move(c.disposals);
      r.stateRows = std::move(c.stateRows);
    }
    return r;
  };
  Read read = co_await database_->run(std::move(job));
  if (read.issues) {
    cache.issues = std::move(*read.issues);
    cache.issuesPending = false;
    cache.issuesReader = nullptr;
  }
  if (read.series) {
    cache.accountSeries = std::move(read.series->first);
    cache.portfolioSeries = std::move(read.series->second);
    cache.seriesPending = false;
    cache.seriesReader = nullptr;
  }
  if (facts) {
    cache.factsReader = nullptr;
    if (read.facts) {
      cache.factsText = std::make_shared<const std::string>(std::move(*read.facts));
      cache.factsJson = *cache.factsText;
    }
  }
  if (read.payloads) {
    cache.snapshotPayloadReader = nullptr;
    cache.snapshotPayloads = std::move(*read.payloads);
  }
  if (states) {
    cache.statesReader = nullptr;
    cache.statesText = std::move(read.statesText);
  }
  if (index) {
    for (auto& [id, text] : read.stateRows) cache.stateRows.insert_or_assign(id, std::move(text));
  }
  if (read.accountStates) {
    cache.accountStates = std::move(*read.accountStates);
    cache.disposals = std::move(read.disposals);
    cache.statesPending = false;
  }
}

QCoro::Task<std::shared_ptr<const CanonicalFacts>> ProjectionRepository::decodedFacts(const CachedProjection& cache) {
  using Shared = std::shared_ptr<const CanonicalFacts>;
  if (!cache.factsJson.empty() || !cache.factsReader) co_return cache.facts();
  auto job = [generation = cache.generation, codec = cache.codecVersion](DatabaseSession& s) -> Shared {
    std::optional<StoredFactsTexts> texts = storedFactsOf(s, generation, codec);
    if (!texts) return nullptr;
    std::optional<CanonicalFacts> facts = assembleStoredFacts(*texts, codec >= 7);
    return facts ? std::make_shared<const CanonicalFacts>(std::move(*facts)) : nullptr;
  };
  Shared facts = co_await database_->run(std::move(job));
  co_return Shared(std::move(facts));
}

std::string newFactsStamp() { return freshFactsStamp(); }

std::function<OrderedIdMap<ValuationSeries>()> ProjectionRepository::storedSeriesReader(const CachedProjection& cache,
                                                                                        std::string stamp) {
  return [database = database_, worker = worker_, before = cache.factsStamp, stamp = std::move(stamp)] {
    return waitForWorker<OrderedIdMap<ValuationSeries>>(database, worker, [&](DatabaseSession& s) {
      const std::string now = storedFactsStampOf(s);
      if (now.empty() || (now != stamp && now != before)) {
        throw std::runtime_error("the cached projection was replaced before its series were read");
      }
      auto series = readSeriesWithStoredForms(s);
      return series ? std::move(series->first) : OrderedIdMap<ValuationSeries>();
    });
  };
}

StoredStatesReader ProjectionRepository::storedStatesReader(const CachedProjection& cache, std::string stamp) {
  return [database = database_, worker = worker_, before = cache.factsStamp, stamp = std::move(stamp)] {
    using Rows = std::vector<std::pair<std::string, std::string>>;
    return waitForWorker<Rows>(database, worker, [&](DatabaseSession& s) {
      const std::string now = storedFactsStampOf(s);
      if (now.empty() || (now != stamp && now != before)) {
        throw std::runtime_error("the cached projection was replaced before its states were read");
      }
      return allStoredStateRows(s);
    });
  };
}

QCoro::Task<std::set<std::string>> ProjectionRepository::accountsWithSeries(std::vector<std::string> accounts) {
  auto job = [accounts = std::move(accounts)](DatabaseSession& s) {
    std::set<std::string> out;
    for (const std::string& id : accounts) {
      const SqlValue args[] = {id};
      s.query("SELECT 1 FROM daily_account_valuation_records WHERE account_id = ? LIMIT 1", args,
              [&](const db::SqliteStatement&) { out.insert(id); });
    }
    return out;
  };
  std::set<std::string> out = co_await database_->run(std::move(job));
  co_return std::set<std::string>(std::move(out));
}

namespace {

// The quotes of a quote part in the layout written here: one element of
// "days" each. Nothing when the text is of another layout.
std::optional<std::size_t> quoteCountOfPart(std::string_view text) {
  std::size_t count = 0;
  static constexpr std::string_view kDays = R"("days":[)";
  for (std::size_t at = text.find(kDays); at != std::string_view::npos; at = text.find(kDays, at)) {
    at += kDays.size();
    const std::size_t end = text.find(']', at);
    if (end == std::string_view::npos) return std::nullopt;
    if (end > at) count += static_cast<std::size_t>(std::count(text.begin() + at, text.begin() + end, ',')) + 1;
    at = end;
  }
  return count;
}

}  // namespace

QCoro::Task<std::size_t> ProjectionRepository::storedQuoteCount(const CachedProjection& cache,
                                                                std::set<std::string, std::less<>> except) {
  auto job = [except = std::move(except)](DatabaseSession& s) -> std::size_t {
    std::size_t total = 0;
    const std::string prefix(kFactsQuotesPrefix);
    const SqlValue args[] = {prefix, prefixEnd(prefix)};
    std::vector<std::pair<std::string, std::int64_t>> rows;
    s.query("SELECT scope, rowid FROM projection_state_records WHERE scope >= ? AND scope < ? AND "
            "typeof(snapshot_json) IN ('text', 'blob')",
            args, [&](const db::SqliteStatement& row) {
              rows.emplace_back(std::get<std::string>(row.value(0)), std::get<std::int64_t>(row.value(1)));
            });
    for (const auto& [scope, rowid] : rows) {
      if (except.count(std::string_view(scope).substr(prefix.size()))) continue;
      const std::string text = storedText(s, rowid);
      if (isBinaryFactsPart(text)) {
        total += quotePartRows(text).value_or(0);
      } else if (std::optional<std::size_t> n = quoteCountOfPart(text)) {
        total += *n;
      } else {
        total += quotePartRows(text).value_or(0);
      }
    }
    return total;
  };
  const std::size_t n = co_await database_->run(std::move(job));
  co_return n;
}

QCoro::Task<std::optional<std::unordered_map<std::string, std::vector<CanonicalActivity>>>>
ProjectionRepository::storedActivitiesOf(const CachedProjection& cache, std::vector<std::string> accounts) {
  using Out = std::optional<std::unordered_map<std::string, std::vector<CanonicalActivity>>>;
  auto job = [stamp = cache.factsStamp, accounts = std::move(accounts)](DatabaseSession& s) -> Out {
    if (stamp.empty() || storedFactsStampOf(s) != stamp) return std::nullopt;
    std::unordered_map<std::string, std::vector<CanonicalActivity>> out;
    for (const std::string& id : accounts) {
      std::vector<CanonicalActivity>& list = out[id];
      const auto row = sideRowOf(s, std::string(kFactsActivitiesPrefix) + id);
      if (!row) continue;
      std::optional<std::vector<CanonicalActivity>> activities = decodeActivityPart(storedText(s, row->second));
      if (!activities) return std::nullopt;
      list = std::move(*activities);
    }
    return out;
  };
  Out out = co_await database_->run(std::move(job));
  co_return out;
}

QCoro::Task<std::optional<std::vector<QuoteStore::Block>>> ProjectionRepository::storedQuotesOf(
    const CachedProjection& cache, std::vector<std::string> assets) {
  using Out = std::optional<std::vector<QuoteStore::Block>>;
  auto job = [stamp = cache.factsStamp, assets = std::move(assets)](DatabaseSession& s) -> Out {
    if (stamp.empty() || storedFactsStampOf(s) != stamp) return std::nullopt;
    QuoteStore::Builder quotes;
    for (const std::string& id : assets) {
      const auto row = sideRowOf(s, std::string(kFactsQuotesPrefix) + id);
      if (!row) continue;
      if (!decodeQuotePart(storedText(s, row->second), quotes)) return std::nullopt;
    }
    return quotes.finish().blocks();
  };
  Out out = co_await database_->run(std::move(job));
  co_return out;
}

QCoro::Task<void> ProjectionRepository::mendSnapshotTails(const CachedProjection& cache) {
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
      });
    } catch (const db::SqliteError&) {
    }
  };
  co_await database_->run(std::move(job));
}

QCoro::Task<std::size_t> ProjectionRepository::storedDayCount() {
  auto job = [](DatabaseSession& s) {
    std::size_t n = 0;
    s.query("SELECT count(DISTINCT date) FROM daily_account_valuation_records", {},
            [&](const db::SqliteStatement& row) { n = static_cast<std::size_t>(std::get<std::int64_t>(row.value(0))); });
    return n;
  };
  const std::size_t n = co_await database_->run(std::move(job));
  co_return n;
}

FactsLoader ProjectionRepository::factsLoader(const CachedProjection& cache, const PersistOptions::FactsDelta& delta,
                                              std::string mine) {
  return [database = database_, worker = worker_, before = cache.factsStamp, delta,
          mine = std::move(mine)]() -> CanonicalFacts {
    StoredFactsTexts stored = waitForWorker<StoredFactsTexts>(database, worker, [&](DatabaseSession& s) {
      const std::string stamp = storedFactsStampOf(s);
      if (stamp.empty() || (stamp != mine && stamp != before)) {
        throw std::runtime_error("the cached projection was replaced before its facts were read");
      }
      return storedFactsPartsOf(s);
    });
    const CanonicalFacts& fresh = *delta.facts;
    CanonicalFacts facts;
    facts.policy = fresh.policy;
    facts.accounts = fresh.accounts;
    facts.assets = fresh.assets;
    facts.diagnostics = fresh.diagnostics;
    auto unreadable = [] { return std::runtime_error("the cached projection's facts do not read"); };
    if (delta.fxRates) {
      facts.fxRates = fresh.fxRates;
    } else if (!stored.fxRates.empty()) {
      std::optional<std::vector<FxObservation>> rates = decodeFxRatesPart(stored.fxRates);
      if (!rates) throw unreadable();
      facts.fxRates = std::move(*rates);
    }
    // The stored parts but those the delta replaces, and the delta's.
    for (const auto& [account, part] : stored.activities) {
      if (delta.accounts.count(account)) continue;
      std::optional<std::vector<CanonicalActivity>> activities = decodeActivityPart(part);
      if (!activities) throw unreadable();
      facts.activities.insert(facts.activities.end(), std::make_move_iterator(activities->begin()),
                              std::make_move_iterator(activities->end()));
    }
    for (const CanonicalActivity& a : fresh.activities) {
      if (delta.accounts.count(a.accountId)) facts.activities.push_back(a);
    }
    std::sort(facts.activities.begin(), facts.activities.end(), canonicalActivityLess);
    for (std::size_t i = 0; i < facts.activities.size(); ++i) facts.activities[i].sequence = static_cast<std::int64_t>(i);
    std::map<std::string_view, std::vector<QuoteStore::Block>> byAsset;
    for (const auto& [asset, part] : stored.quotes) {
      if (delta.assets.count(asset)) continue;
      QuoteStore::Builder quotes;
      if (!decodeQuotePart(part, quotes)) throw unreadable();
      byAsset[asset] = quotes.finish().blocks();
    }
    for (const QuoteStore::Block& b : fresh.quotes.blocks()) {
      if (delta.assets.count(b->assetId().view())) byAsset[b->assetId().view()].push_back(b);
    }
    std::vector<QuoteStore::Block> blocks;
    for (auto& [asset, list] : byAsset) blocks.insert(blocks.end(), list.begin(), list.end());
    facts.quotes = QuoteStore(std::move(blocks));
    return facts;
  };
}

QCoro::Task<std::vector<ProjectionMarker>> ProjectionRepository::pendingMarkers() {
  auto job = [](DatabaseSession& s) {
    std::vector<ProjectionMarker> out;
    s.query(
        "SELECT scope, dirty_from, version FROM projection_state_records "
        "WHERE dirty_from IS NOT NULL AND scope <> '@cache' ORDER BY scope, version",
        {}, [&](const db::SqliteStatement& row) {
          ProjectionMarker m;
          m.scope = std::get<std::string>(row.value(0));
          const KernelDate day = localDateOf(UnixTime(std::get<std::int64_t>(row.value(1))));
          m.dirtyFrom = day.year() > 1970 ? day : KernelDate();
          m.version = std::get<std::int64_t>(row.value(2));
          out.push_back(std::move(m));
        });
    return out;
  };
  std::vector<ProjectionMarker> markers = co_await database_->run(std::move(job));
  co_return std::vector<ProjectionMarker>(markers);
}

namespace {

void consumeMarkersIn(DatabaseSession& s, const std::vector<ProjectionMarker>& markers) {
  for (const ProjectionMarker& m : markers) {
    const SqlValue args[] = {m.scope, m.version};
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

}  // namespace

QCoro::Task<void> ProjectionRepository::consumeMarkers(std::vector<ProjectionMarker> markers) {
  if (markers.empty()) co_return;
  auto job = [markers = std::move(markers)](DatabaseSession& s) { consumeMarkersIn(s, markers); };
  co_await database_->transaction(std::move(job));
}

QCoro::Task<void> ProjectionRepository::recordFailedMarkers(std::vector<ProjectionMarker> markers) {
  if (markers.empty()) co_return;
  auto job = [markers = std::move(markers)](DatabaseSession& s) {
    for (const ProjectionMarker& m : markers) {
      const SqlValue args[] = {m.scope, m.version};
      s.execute(
          "UPDATE projection_state_records SET failed_version = version "
          "WHERE scope = ? AND version = ? AND dirty_from IS NOT NULL",
          args, {kStateTable});
    }
  };
  co_await database_->transaction(std::move(job));
}

QCoro::Task<void> ProjectionRepository::saveFailure(std::int64_t generation, std::string message) {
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
  co_await database_->run(std::move(job));
}

QCoro::Task<void> ProjectionRepository::markDirty(UnixTime from) {
  auto job = [from](DatabaseSession& s) {
    const SqlValue args[] = {from.seconds()};
    s.execute(
        "INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) "
        "VALUES ('@all', ?, 1, CAST(strftime('%s', 'now') AS INTEGER)) ON CONFLICT (scope) DO UPDATE SET "
        "dirty_from = min(coalesce(projection_state_records.dirty_from, excluded.dirty_from), excluded.dirty_from), "
        "version = projection_state_records.version + 1, updated_at = excluded.updated_at",
        args, {kStateTable});
  };
  co_await database_->run(std::move(job));
}

QCoro::Task<void> ProjectionRepository::clear() {
  co_await db::dailyAccountValuationDao(*database_).deleteAll();
  co_await db::projectionStateDao(*database_).deleteAll();
  co_await db::lotDao(*database_).deleteAll();
  auto keyframes = [](DatabaseSession& s) { s.remove(db::ProjectionKeyframeRecordsTable(), {}); };
  co_await database_->run(std::move(keyframes));
  auto snapshots = [](DatabaseSession& s) { s.remove(db::ProjectionSnapshotRecordsTable(), {}); };
  co_await database_->run(std::move(snapshots));
}

QCoro::Task<void> ProjectionRepository::rebuild() {
  co_await clear();
  co_await markDirty(UnixTime(0));
}

QCoro::Task<std::optional<KeyframeSeed>> ProjectionRepository::keyframeSeed(std::string accountId,
                                                                            KernelDate before) {
  const UnixTime limit = storedDay(before);
  auto job = [accountId, limit](DatabaseSession& s) {
    std::optional<StoredKeyframe> row;
    const SqlValue args[] = {accountId, limit.seconds(), kLotKeyframeVersion};
    s.query(
        "SELECT date, payload_json, version FROM projection_keyframe_records "
        "WHERE account_id = ? AND date < ? AND version >= ? ORDER BY date DESC LIMIT 1",
        args, [&](const db::SqliteStatement& r) { row = storedKeyframe(r); });
    return row;
  };
  auto row = co_await database_->run(std::move(job));
  if (!row) co_return std::optional<KeyframeSeed>();
  std::optional<AccountState> state = keyframeState(accountId, row->payload, row->version);
  if (!state) co_return std::optional<KeyframeSeed>();
  KeyframeSeed seed{localDateOf(UnixTime(row->date)), std::move(*state)};
  co_return std::optional<KeyframeSeed>(std::move(seed));
}

QCoro::Task<std::unordered_map<std::string, KeyframeSeed>> ProjectionRepository::keyframeSeeds(
    std::vector<std::pair<std::string, KernelDate>> before) {
  struct Row {
    std::string accountId;
    StoredKeyframe keyframe;
  };
  std::vector<std::pair<std::string, std::int64_t>> limits;
  limits.reserve(before.size());
  for (auto& [id, day] : before) limits.emplace_back(std::move(id), storedDay(day).seconds());
  auto job = [limits = std::move(limits)](DatabaseSession& s) {
    std::vector<Row> rows;
    for (const auto& [id, limit] : limits) {
      const SqlValue args[] = {id, limit, kLotKeyframeVersion};
      s.query(
          "SELECT date, payload_json, version FROM projection_keyframe_records "
          "WHERE account_id = ? AND date < ? AND version >= ? ORDER BY date DESC LIMIT 1",
          args, [&](const db::SqliteStatement& r) {
            if (std::optional<StoredKeyframe> keyframe = storedKeyframe(r)) rows.push_back(Row{id, std::move(*keyframe)});
          });
    }
    return rows;
  };
  std::vector<Row> rows = co_await database_->run(std::move(job));
  // Each payload is read on a thread of its own: a seed of a large account
  // holds thousands of lots.
  auto decode = [](const Row& row) -> std::optional<KeyframeSeed> {
    std::optional<AccountState> state = keyframeState(row.accountId, row.keyframe.payload, row.keyframe.version);
    if (!state) return std::nullopt;
    return KeyframeSeed{localDateOf(UnixTime(row.keyframe.date)), std::move(*state)};
  };
  std::vector<std::future<std::optional<KeyframeSeed>>> decoded;
  decoded.reserve(rows.size());
  for (const Row& row : rows) {
    try {
      decoded.push_back(std::async(rows.size() > 1 ? std::launch::async : std::launch::deferred,
                                   [&decode, &row] { return decode(row); }));
    } catch (const std::system_error&) {
      decoded.push_back(std::async(std::launch::deferred, [&decode, &row] { return decode(row); }));
    }
  }
  std::unordered_map<std::string, KeyframeSeed> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (std::optional<KeyframeSeed> seed = decoded[i].get()) out.emplace(rows[i].accountId, std::move(*seed));
  }
  co_return out;
}

QCoro::Task<std::set<std::string>> ProjectionRepository::rowsUnchangedByRun(StartDayMap starts,
                                                                           SharedKernelResult run,
                                                                           std::string baseCurrency) {
  auto job = [starts = std::move(starts), run, base = std::move(baseCurrency)](DatabaseSession& s) {
    std::set<std::string> out;
    const UnixTime writeTime = UnixTime::now();
    for (const auto& [id, day] : starts) {
      // Valuations: the same rows from the day on, column for column.
      std::vector<db::DailyAccountValuationRecord> fresh;
      if (const ValuationSeries* series = run->accountSeries().find(id)) {
        for (const DailyValuation& v : series->valuations) {
          if (v.date < day) continue;
          fresh.push_back(db::DailyAccountValuationRecord{}.copyWith(valuationRow(v, base, writeTime)));
        }
      }
      const db::DailyAccountValuationRecordsTable table;
      const std::vector<SqlValue> args = {id, storedDay(day).seconds()};
      std::vector<db::DailyAccountValuationRecord> stored =
          s.select(table, "WHERE account_id = ? AND date >= ? ORDER BY date ASC", args);
      if (stored.size() != fresh.size()) continue;
      bool same = true;
      for (std::size_t i = 0; same && i < stored.size(); ++i) {
        fresh[i].calculatedAt = stored[i].calculatedAt;
        fresh[i].updatedAt = stored[i].updatedAt;
        same = fresh[i] == stored[i];
      }
      if (!same) continue;
      // Keyframes: every lot-keeping one of the run stored with the same
      // state, and no other stored from the day on.
      std::map<std::int64_t, const kernel::Keyframe*> frames;
      std::int64_t from = storedDay(day).seconds();
      if (const kernel::Keyframes* list = run->keyframes().find(id)) {
        for (const auto& [epochDay, frame] : *list) {
          if (frame.holdsStandInLots()) continue;
          const std::int64_t date = storedDay(KernelDate::fromEpochDay(epochDay)).seconds();
          frames.emplace(date, &frame);
          from = std::min(from, date);
        }
      }
      std::size_t matched = 0;
      const SqlValue keyArgs[] = {id, from};
      s.query("SELECT date, payload_json, version FROM projection_keyframe_records WHERE account_id = ? AND date >= ?",
              keyArgs, [&](const db::SqliteStatement& r) {
                if (!same) return;
                const std::int64_t date = std::get<std::int64_t>(r.value(0));
                auto it = frames.find(date);
                if (it == frames.end()) {
                  // Rows before the day that the run did not make stay either way.
                  if (date >= storedDay(day).seconds()) same = false;
                  return;
                }
                const std::optional<std::string_view> payload = payloadBytes(r, 1);
                const db::SqlValueView version = r.valueAt(2);
                if (!payload || version.type != db::SqlType::Integer) {
                  same = false;
                  return;
                }
                // The binary form counts when its bytes are the run's (the
                // form is deterministic); the text forms when they read back
                // as the run's text.
                if (version.integer == kBinaryKeyframeVersion) {
                  KeyframePayloads payloads;
                  same = *payload == payloads.of(*it->second);
                } else {
                  const std::optional<std::string> text = keyframeText(*payload, version.integer);
                  same = text && *text == accountStateText(it->second->state());
                }
                if (same) ++matched;
              });
      if (same && matched == frames.size()) out.insert(id);
    }
    return out;
  };
  std::set<std::string> out = co_await database_->run(std::move(job));
  co_return std::set<std::string>(std::move(out));
}

// Whether the stored row `rowid` of `table` holds `payload` in `column`,
// stored as `type`.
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
            same = n == payload.size() && (n == 0 || std::memcmp(p, payload.data(), n) == 0);
          });
  return same;
}

// ------------------------------------------------------------------ persist

namespace {

// A full write's lots and disposals, built a row at a time as the
// valuations; rows equal to those stored stay.
void writeAllLots(DatabaseSession& s, const KernelResult& r, const SharedKernelResult& result,
                  const PersistOptions& options, WriteSummary& summary, UnixTime writeTime,
                  std::vector<std::string_view>& rewritten, std::int64_t generation) {
  const db::LotRecordsTable lotTable;
  const db::LotDisposalRecordsTable disposalTable;
  // (Each table is checked for its keys only when some of its rows changed.)
  const std::int64_t lotChangesBefore = sqlite3_total_changes64(s.connection().handle());
  // As the valuations below, rows equal to those stored stay. The rows
  // go in by id, the order of the stored ones.
  struct LotItem {
    std::string id;
    const std::string* accountId;
    const PositionState* position;
    const Lot* lot;
  };
  std::vector<LotItem> lotItems;
  for (const auto& [id, state] : result->accountStates()) {
    for (std::size_t i = 0; i < state.positionCount(); ++i) {
      const PositionState& p = state.positionAt(i);
      for (const Lot& lot : p.lots) lotItems.push_back(LotItem{lotRowId(id, p, lot), &id, &p, &lot});
    }
  }
  std::sort(lotItems.begin(), lotItems.end(), [](const LotItem& a, const LotItem& b) { return a.id < b.id; });
  const std::int64_t stamp = writeTime.seconds();
  const bool directLots =
      DirectRows<LotCells>(s, lotTable.def(), lotColumns(), {}, bindLotCells<DirectRows<LotCells>>).direct();
  if (directLots) {
    using LotRewrite = RowRewrite<LotCells>;
    LotRewrite::Shape lotShape;
    lotShape.def = &lotTable.def();
    lotShape.columns = lotColumns();
    lotShape.compared = lotShape.columns.size() - 2;  // all but created_at and updated_at
    lotShape.keyColumns = 1;
    lotShape.insert = bindLotCells<DirectRows<LotCells>>;
    lotShape.match = bindLotCells<LotRewrite::Match>;
    LotCells cells;
    auto lotOf = [&](std::uint32_t i) -> const LotCells& {
      const LotItem& item = lotItems[i];
      fillLotCells(cells, item.id, *item.accountId, *item.position, *item.lot, stamp);
      return cells;
    };
    rewriteRows<LotCells>(s, std::move(lotShape), static_cast<std::uint32_t>(lotItems.size()), lotOf,
                          [&](std::uint32_t i) { return LotRewrite::Key{lotItems[i].id}; });
  } else {
    auto lotOf = [&](std::uint32_t i) {
      const LotItem& item = lotItems[i];
      return lotRow(*item.accountId, *item.position, *item.lot, writeTime);
    };
    using LotRewrite = RowRewrite<db::LotRecordsCompanion>;
    LotRewrite::Shape lotShape;
    lotShape.def = &lotTable.def();
    lotShape.columns = lotColumns();
    lotShape.compared = lotShape.columns.size() - 2;
    lotShape.keyColumns = 1;
    lotShape.insert = bindLot<DirectRows<db::LotRecordsCompanion>>;
    lotShape.match = bindLot<LotRewrite::Match>;
    rewriteRows<db::LotRecordsCompanion>(s, std::move(lotShape), static_cast<std::uint32_t>(lotItems.size()), lotOf,
                                         [&](std::uint32_t i) { return LotRewrite::Key{lotItems[i].id}; });
  }
  lotItems = {};
  const std::int64_t disposalChangesBefore = sqlite3_total_changes64(s.connection().handle());
  const bool lotsChanged = disposalChangesBefore != lotChangesBefore;
  if (lotsChanged) rewritten.push_back(lotTable.sqlName());
  struct DisposalItem {
    std::string id;
    const std::string* accountId;
    const std::string* method;
    const LotDisposal* disposal;
  };
  std::vector<std::string> methods;
  methods.reserve(result->accountStates().size());
  std::vector<DisposalItem> disposalItems;
  for (const auto& [id, state] : result->accountStates()) {
    const std::string& method = methods.emplace_back(methodOf(result->facts(), id));
    for (const LotDisposal& d : state.disposals()) {
      disposalItems.push_back(DisposalItem{disposalRowId(id, d), &id, &method, &d});
    }
  }
  std::sort(disposalItems.begin(), disposalItems.end(),
            [](const DisposalItem& a, const DisposalItem& b) { return a.id < b.id; });
  const std::vector<std::string_view> defaulted = {"lot_id"};
  const bool directDisposals = DirectRows<DisposalCells>(s, disposalTable.def(), disposalColumns(), defaulted,
                                                         bindDisposalCells<DirectRows<DisposalCells>>)
                                   .direct();
  if (directDisposals) {
    using DisposalRewrite = RowRewrite<DisposalCells>;
    DisposalRewrite::Shape disposalShape;
    disposalShape.def = &disposalTable.def();
    disposalShape.columns = disposalColumns();
    disposalShape.defaulted = defaulted;
    disposalShape.compared = disposalShape.columns.size() - 1;  // all but created_at
    disposalShape.keyColumns = 1;
    disposalShape.condition = "lot_id IS NULL";
    disposalShape.insert = bindDisposalCells<DirectRows<DisposalCells>>;
    disposalShape.match = bindDisposalCells<DisposalRewrite::Match>;
    DisposalCells cells;
    auto disposalOf = [&](std::uint32_t i) -> const DisposalCells& {
      const DisposalItem& item = disposalItems[i];
      fillDisposalCells(cells, item.id, *item.accountId, *item.disposal, *item.method, stamp);
      return cells;
    };
    rewriteRows<DisposalCells>(s, std::move(disposalShape), static_cast<std::uint32_t>(disposalItems.size()),
                               disposalOf, [&](std::uint32_t i) { return DisposalRewrite::Key{disposalItems[i].id}; });
  } else {
    auto disposalOf = [&](std::uint32_t i) {
      const DisposalItem& item = disposalItems[i];
      return disposalRow(*item.accountId, *item.disposal, *item.method, writeTime);
    };
    using DisposalRewrite = RowRewrite<db::LotDisposalRecordsCompanion>;
    DisposalRewrite::Shape disposalShape;
    disposalShape.def = &disposalTable.def();
    disposalShape.columns = disposalColumns();
    disposalShape.defaulted = defaulted;
    disposalShape.compared = disposalShape.columns.size() - 1;
    disposalShape.keyColumns = 1;
    disposalShape.condition = "lot_id IS NULL";
    disposalShape.insert = bindDisposal<DirectRows<db::LotDisposalRecordsCompanion>>;
    disposalShape.match = bindDisposal<DisposalRewrite::Match>;
    rewriteRows<db::LotDisposalRecordsCompanion>(
        s, std::move(disposalShape), static_cast<std::uint32_t>(disposalItems.size()), disposalOf,
        [&](std::uint32_t i) { return DisposalRewrite::Key{disposalItems[i].id}; });
  }
  // A disposal may name a lot that went.
  if (lotsChanged || sqlite3_total_changes64(s.connection().handle()) != disposalChangesBefore) {
    rewritten.push_back(disposalTable.sqlName());
  }
}

// A full write's valuations and the accounts' compact series, built on
// the worker a row at a time.
void writeAllValuations(DatabaseSession& s, const KernelResult& r, const SharedKernelResult& result,
                        const PersistOptions& options, WriteSummary& summary, UnixTime writeTime,
                        std::vector<std::string_view>& rewritten, std::int64_t generation, const std::string& base,
                        int count) {
  const db::DailyAccountValuationRecordsTable table;
  deleteAllSeriesRows(s);
  // Accounts by id, as the stored rows come.
  std::vector<std::pair<const std::string*, const ValuationSeries*>> accounts;
  for (const auto& [id, series] : result->accountSeries()) accounts.emplace_back(&id, &series);
  std::sort(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  const std::int64_t stamp = writeTime.seconds();
  // Each account's compact form by year, from the rows exactly as
  // written (a series in date order; anything else is left to the
  // rows alone).
  struct YearForm {
    std::optional<StoredSeriesEncoder> encoder;
    int year = 0;
    bool ordered = true;
    std::optional<KernelDate> previous;
  };
  auto startYear = [&](YearForm& f, const std::string& id, KernelDate date) {
    if (f.previous && !(*f.previous < date)) f.ordered = false;
    f.previous = date;
    if (!f.encoder || date.year() != f.year) {
      if (f.encoder && f.ordered && chunkableYear(f.year) && f.encoder->rows() > 0) {
        writeSeriesRow(s, id, f.year, generation, f.encoder->finish(), writeTime);
      }
      f.encoder.emplace();
      f.year = date.year();
    }
  };
  auto finishYears = [&](YearForm& f, const std::string& id) {
    if (f.encoder && f.ordered && chunkableYear(f.year) && f.encoder->rows() > 0) {
      writeSeriesRow(s, id, f.year, generation, f.encoder->finish(), writeTime);
    }
  };
  bool written = false;
  {
    // The rows made cell by cell where the table has the usual columns.
    using Rewrite = RowRewrite<ValuationCells>;
    Rewrite::Shape shape;
    shape.def = &table.def();
    shape.columns = valuationColumns();
    shape.compared = shape.columns.size() - 2;  // all but calculated_at and updated_at
    shape.keyColumns = 3;                       // id, account_id, date
    shape.textKey = 1;
    shape.dayKey = 2;
    shape.insert = bindValuationCells<DirectRows<ValuationCells>>;
    shape.match = bindValuationCells<Rewrite::Match>;
    if (DirectRows<ValuationCells>(s, table.def(), shape.columns, {}, shape.insert).direct()) {
      Rewrite rewrite(s, std::move(shape));
      std::vector<const DailyValuation*> items;
      items.reserve(static_cast<std::size_t>(count));
      ValuationCells cells;
      for (const auto& [idOf, seriesOf] : accounts) {
        const std::string& id = *idOf;
        YearForm form;
        StoredDays days;
        for (const DailyValuation& v : seriesOf->valuations) {
          startYear(form, id, v.date);
          fillValuationCells(cells, v, base, stamp, days);
          rewrite.put(cells, {cells.accountId, cells.day}, static_cast<std::uint32_t>(items.size()));
          items.push_back(&v);
          addCellsTo(*form.encoder, cells);
        }
        finishYears(form, id);
      }
      StoredDays days;
      // One buffer for every row: the cells point into it.
      ValuationCells row;
      written = rewrite.finish([&](std::uint32_t i) -> const ValuationCells& {
        fillValuationCells(row, *items[i], base, stamp, days);
        return row;
      });
      if (!written) {
        s.remove(table, {});
        DirectRows<ValuationCells> writer(s, table.def(), valuationColumns(), {},
                                          bindValuationCells<DirectRows<ValuationCells>>);
        for (const auto& [id, series] : result->accountSeries()) {
          for (const DailyValuation& v : series.valuations) {
            fillValuationCells(cells, v, base, stamp, days);
            writer.add(cells);
          }
        }
        writer.finish();
        written = true;
      }
    }
  }
  if (!written) {
    using Rewrite = RowRewrite<db::DailyAccountValuationRecordsCompanion>;
    Rewrite::Shape shape;
    shape.def = &table.def();
    shape.columns = valuationColumns();
    shape.compared = shape.columns.size() - 2;
    shape.keyColumns = 3;
    shape.textKey = 1;
    shape.dayKey = 2;
    shape.insert = bindValuation<ValuationRows>;
    shape.match = bindValuation<Rewrite::Match>;
    Rewrite rewrite(s, std::move(shape));
    std::vector<const DailyValuation*> items;
    items.reserve(static_cast<std::size_t>(count));
    for (const auto& [idOf, seriesOf] : accounts) {
      const std::string& id = *idOf;
      YearForm form;
      for (const DailyValuation& v : seriesOf->valuations) {
        startYear(form, id, v.date);
        const db::DailyAccountValuationRecordsCompanion row = valuationRow(v, base, writeTime);
        rewrite.put(row, {row.accountId.value(), row.date.value().seconds()}, static_cast<std::uint32_t>(items.size()));
        items.push_back(&v);
        form.encoder->add(row);
      }
      finishYears(form, id);
    }
    if (!rewrite.finish([&](std::uint32_t i) { return valuationRow(*items[i], base, writeTime); })) {
      s.remove(table, {});
      auto writer = valuationRows(s, table);
      for (const auto& [id, series] : result->accountSeries()) {
        for (const DailyValuation& v : series.valuations) writer.add(valuationRow(v, base, writeTime));
      }
      writer.finish();
    }
  }
  summary.mode = "full";
  summary.accounts = static_cast<int>(result->accountSeries().size());
  summary.rows = count;
}

// The keyframes of a write with start days: those of the run; an earlier
// run's from a start on no longer describe the account.
void writeDirtyKeyframes(DatabaseSession& tx, const PersistOptions& options, WriteSummary& w, UnixTime writeTime,
                         const std::vector<std::pair<std::string, KernelDate>>& order) {
  const db::ProjectionKeyframeRecordsTable table;
  const UnixTime keyframeTime = UnixTime::now();
  // The run made the payloads as it took its keyframes.
  KeyframePayloads payloads;
  KeyframeInserter writer(tx);
  for (const auto& [id, day] : order) {
    const UnixTime from = storedDay(day);
    // Every stored row from the start on; the texts of the lot-keeping form.
    std::vector<std::int64_t> storedDates;
    std::unordered_map<std::int64_t, std::string> stored;
    {
      const SqlValue args[] = {id, from.seconds()};
      tx.query(
          "SELECT date, payload_json, version FROM projection_keyframe_records WHERE account_id = ? AND "
          "date >= ?",
          args, [&](const db::SqliteStatement& r) {
            const std::int64_t date = std::get<std::int64_t>(r.value(0));
            storedDates.push_back(date);
            const db::SqlValueView version = r.valueAt(2);
            const std::optional<std::string_view> payload = payloadBytes(r, 1);
            if (!payload || version.type != db::SqlType::Integer || version.integer != kBinaryKeyframeVersion) {
              return;
            }
            stored.emplace(date, std::string(*payload));
          });
    }
    std::set<std::int64_t> kept;
    std::vector<std::pair<UnixTime, const std::string*>> rows;
    if (const kernel::Keyframes* frames = options.keyframes->find(id)) {
      for (const auto& [epochDay, frame] : *frames) {
        if (frame.holdsStandInLots()) continue;
        const UnixTime date = storedDay(KernelDate::fromEpochDay(epochDay));
        const std::string& payload = payloads.of(frame);
        auto it = stored.find(date.seconds());
        if (it != stored.end() && it->second == payload) {
          kept.insert(date.seconds());
          continue;
        }
        rows.emplace_back(date, &payload);
      }
    }
    if (kept.empty()) {
      tx.remove(table, "account_id = ? AND date >= ?", {id, from.seconds()});
    } else {
      // Rows of other days or forms from the start on go.
      for (std::int64_t date : storedDates) {
        if (!kept.count(date)) tx.remove(table, "account_id = ? AND date = ?", {id, date});
      }
    }
    tx.remove(table,
              "account_id = ? AND date < ? AND strftime('%d', date, 'unixepoch', 'localtime') <> '01' AND "
              "date < (SELECT max(date) FROM projection_keyframe_records WHERE account_id = ? AND date < ? AND "
              "strftime('%d', date, 'unixepoch', 'localtime') <> '01')",
              {id, from.seconds(), id, from.seconds()});
    for (const auto& [date, payload] : rows) {
      w.keyframeBytes += payload->size();
      writer.add(id, date, *payload, keyframeTime);
    }
  }
  writer.finish();
}

// The snapshots of a write with start days: the payloads made already as
// they are, the others compacted from the result.
void writeDirtySnapshots(DatabaseSession& tx, const KernelResult& r, const SharedKernelResult& result,
                         const PersistOptions& options, WriteSummary& w, UnixTime writeTime, std::int64_t generation,
                         const std::set<std::string>& accounts, const auto& written) {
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

}  // namespace

QCoro::Task<void> ProjectionRepository::persist(std::string asOfKey, std::string baseCurrency,
                                                std::optional<StartDayMap> startDates, std::string fingerprint,
                                                std::int64_t generation, SharedKernelResult result,
                                                PersistOptions options) {
  if (startDates) {
    co_await persistDirty(std::move(asOfKey), std::move(baseCurrency), std::move(*startDates), std::move(fingerprint),
                          generation, std::move(result), std::move(options));
    co_return;
  }
  const UnixTime writeTime = UnixTime::now();
  const auto started = Clock::now();
  const KernelResult& r = *result;
  const CanonicalFacts& facts = r.facts();
  WriteSummary summary;
  auto step = Clock::now();
  auto lap = [&step](std::chrono::microseconds& into) {
    into = since(step);
    step = Clock::now();
  };

  // Rewriting every projection table touches far more pages than the
  // connection's default cache holds: with a larger one for the write they
  // are not written out and read back before each commit. (A failed write
  // leaves the larger limit; it only bounds the cache.)
  const std::int64_t cacheBefore = co_await database_->run([](DatabaseSession& s) {
    std::int64_t pages = -2000;
    if (auto v = s.queryValue("PRAGMA cache_size"); v && std::holds_alternative<std::int64_t>(*v)) {
      pages = std::get<std::int64_t>(*v);
    }
    s.connection().exec("PRAGMA cache_size = " + std::to_string(kFullWriteCacheKib));
    return pages;
  });

  // The whole write is one transaction: a crash or a failure leaves the
  // previous projection whole, and its one commit syncs the journal and the
  // file once rather than at every step. Each text is built on the worker
  // just before its row is written, so that no more than one is held at a
  // time.
  const std::string& base = facts.policy.baseCurrency;
  int count = 0;
  for (const auto& [id, series] : r.accountSeries()) count += static_cast<int>(series.valuations.size());
  std::vector<std::string_view> rewritten;
  auto job = [&](DatabaseSession& s) {
    rewritten.clear();
    IssueListTexts issueTexts;
    // Everything the threads below read is at hand before they start (the
    // result's parts may be read when first asked for).
    (void)r.accountStates();
    (void)r.disposals();
    (void)r.issues();
    if (options.persistSnapshots) (void)r.accountSnapshots();
    // The "@cache" document is made on a thread of its own while the rows
    // before it go in.
    ProjectionDocumentInfo info{asOfKey, baseCurrency, options.zoneId.empty() ? systemZoneId() : options.zoneId};
    std::size_t lots = 0;
    for (const auto& [id, state] : r.accountStates()) {
      for (std::size_t i = 0; i < state.positionCount(); ++i) lots += state.positionAt(i).lots.size() + 1;
    }
    const bool documentThreaded =
        (lots + r.disposals().size() + r.issues().size()) * 256 >= kThreadedBytes && usableProcessors() > 1;
    // The document and each account's states row.
    struct Texts {
      std::string document;
      std::vector<StateRowText> states;
    };
    auto encode = [&r, &info] { return Texts{projectionDocumentText(info), stateRowTexts(r)}; };
    std::future<Texts> document;
    try {
      document = std::async(documentThreaded ? std::launch::async : std::launch::deferred, encode);
    } catch (const std::system_error&) {
      document = std::async(std::launch::deferred, encode);
    }
    // (A failed write still waits for it in the future's destructor.)
    // 1. Keyframes.
    if (options.keyframes && !options.keyframes->empty()) {
      const UnixTime keyframeTime = UnixTime::now();
      const db::ProjectionKeyframeRecordsTable table;
      const std::int64_t changesBefore = sqlite3_total_changes64(s.connection().handle());
      // A stored keyframe with the run's bytes stays as it is (its pages
      // are neither written nor journaled); the others are written over or
      // go.
      struct StoredFrame {
        std::int64_t rowid = 0;
        bool binary = false;
        std::int64_t bytes = -1;
      };
      std::map<std::pair<std::string, std::int64_t>, StoredFrame> storedFrames;
      std::vector<std::int64_t> strayFrames;
      s.query("SELECT rowid, account_id, date, version, octet_length(payload_json) FROM projection_keyframe_records",
              {}, [&](const db::SqliteStatement& row) {
                sqlite3_stmt* st = row.handle();
                const std::int64_t rowid = sqlite3_column_int64(st, 0);
                if (sqlite3_column_type(st, 1) != SQLITE_TEXT || sqlite3_column_type(st, 2) != SQLITE_INTEGER) {
                  strayFrames.push_back(rowid);
                  return;
                }
                StoredFrame f;
                f.rowid = rowid;
                f.binary = sqlite3_column_type(st, 3) == SQLITE_INTEGER &&
                           sqlite3_column_int64(st, 3) == kBinaryKeyframeVersion;
                if (sqlite3_column_type(st, 4) == SQLITE_INTEGER) f.bytes = sqlite3_column_int64(st, 4);
                storedFrames.emplace(std::make_pair(std::string(row.valueAt(1).text), sqlite3_column_int64(st, 2)), f);
              });
      // The run made the payloads as it took its keyframes.
      KeyframePayloads payloads;
      KeyframeInserter writer(s);
      for (const auto& [id, list] : *options.keyframes) {
        for (const auto& [epochDay, frame] : list) {
          // A keyframe holding positions only in aggregate can never seed a
          // refold (its lots are gone): it is not written.
          if (frame.holdsStandInLots()) continue;
          const UnixTime date = storedDay(KernelDate::fromEpochDay(epochDay));
          const std::string& payload = payloads.of(frame);
          summary.keyframeBytes += payload.size();
          auto stored = storedFrames.find(std::make_pair(id, date.seconds()));
          if (stored != storedFrames.end()) {
            const StoredFrame f = stored->second;
            storedFrames.erase(stored);
            if (f.binary && f.bytes == static_cast<std::int64_t>(payload.size()) &&
                storedPayloadIs(s, table.sqlName(), "payload_json", f.rowid, SQLITE_BLOB, payload)) {
              continue;
            }
          }
          writer.add(id, date, payload, keyframeTime);
        }
      }
      writer.finish();
      for (const auto& [key, f] : storedFrames) strayFrames.push_back(f.rowid);
      deleteRowids(s, table.sqlName(), strayFrames);
      s.markWritten(table.sqlName());
      // A table whose rows all stayed needs no check of its keys.
      if (sqlite3_total_changes64(s.connection().handle()) != changesBefore) rewritten.push_back(table.sqlName());
    }
    lap(summary.keyframes);

    // 2. Snapshots, built as the keyframes.
    if (options.persistSnapshots) {
      const db::ProjectionSnapshotRecordsTable table;
      // As the keyframes: a stored payload with the run's text stays.
      std::unordered_map<std::string, std::int64_t> storedSnapshots;
      std::vector<std::int64_t> straySnapshots;
      s.query("SELECT rowid, account_id FROM projection_snapshot_records", {}, [&](const db::SqliteStatement& row) {
        sqlite3_stmt* st = row.handle();
        if (sqlite3_column_type(st, 1) != SQLITE_TEXT) {
          straySnapshots.push_back(sqlite3_column_int64(st, 0));
          return;
        }
        storedSnapshots.emplace(std::string(row.valueAt(1).text), sqlite3_column_int64(st, 0));
      });
      auto writer = snapshotRows(s, table);
      const AccountSnapshots& all = result->accountSnapshots();
      std::size_t estimate = 0;
      for (const auto& [id, list] : all) estimate += list.size() * 128;
      struct Encoded {
        std::string payload;
        std::optional<SnapshotTail> tail;
      };
      std::vector<std::pair<std::size_t, std::optional<SnapshotTail>>> tails;
      encodeInOrder(
          all.size(), estimate, 4,
          [&](std::size_t i) {
            Encoded e;
            SnapshotPayload payload = snapshotPayload(all.at(i).second);
            e.tail = snapshotPayloadTail(payload);
            e.payload = std::move(payload.text);
            return e;
          },
          [&](std::size_t i, Encoded e) {
            const std::string& accountId = all.at(i).first;
            summary.snapshotBytes += e.payload.size();
            tails.emplace_back(i, std::move(e.tail));
            if (auto stored = storedSnapshots.find(accountId); stored != storedSnapshots.end()) {
              const std::int64_t rowid = stored->second;
              storedSnapshots.erase(stored);
              if (storedPayloadIs(s, table.sqlName(), "payload_json", rowid, SQLITE_TEXT, e.payload)) return;
              deleteRowids(s, table.sqlName(), {rowid});
            }
            writer.add(db::ProjectionSnapshotRecordsCompanion::insert(accountId, std::move(e.payload), writeTime));
          });
      writer.finish();
      for (const auto& [id, rowid] : storedSnapshots) straySnapshots.push_back(rowid);
      deleteRowids(s, table.sqlName(), straySnapshots);
      s.markWritten(table.sqlName());
      // The tails once their rows are in (their stamps are the rows').
      removeSnapshotTails(s);
      for (const auto& [i, tail] : tails) putSnapshotTail(s, all.at(i).first, tail, writeTime);
    }
    lap(summary.snapshots);

    // 3. Lots and disposals, built a row at a time as the valuations below.
    if (options.persistLots) {
      writeAllLots(s, r, result, options, summary, writeTime, rewritten, generation);
    }
    lap(summary.lots);

    // 4. Valuations, built on the worker a row at a time: every row at once
    // costs far more in fresh memory (about 1.7 KB a row) than writing it.
    // Rows equal to those stored are not written again (see RowRewrite).
    writeAllValuations(s, r, result, options, summary, writeTime, rewritten, generation, base, count);
    summary.duration = since(started);
    lap(summary.valuations);

    // 5. The "@cache" row, the states beside it and the facts of its own
    // generation.
    {
      Texts texts = document.get();
      issueTexts = issueListTexts(result->issues());
      const std::string& issues = issueTexts.all;
      summary.documentBytes = texts.document.size();
      for (const StateRowText& row : texts.states) summary.documentBytes += row.text.size();
      lap(summary.document);
      deleteAllStateRows(s);
      std::vector<StatesIndexEntry> index;
      index.reserve(texts.states.size());
      for (StateRowText& row : texts.states) {
        writeSideRow(s, stateRowScope(row.id), generation, row.text, writeTime);
        row.text = std::string();
        index.push_back(StatesIndexEntry{row.id, generation, std::move(row.assets), std::move(row.digest)});
      }
      writeSideRow(s, kStatesIndexScope, generation, statesIndexText(index), writeTime);
      writeAllFactsRows(s, facts, generation, writeTime, options.stamp.empty() ? freshFactsStamp() : options.stamp,
                        summary.documentBytes);
      carrySnapshotTailTrust(s, generation, options.persistSnapshots, writeTime);
      writeCacheRow(s, generation, issues, texts.document, fingerprint, writeTime);
    }
    lap(summary.cacheRow);

    // 6. Each account's issues.
    writeAccountIssueRows(s, facts.accounts, issueTexts, writeTime);
  };
  auto outer = [&job, &rewritten](DatabaseSession& s) { withoutForeignKeyActions(s, job, rewritten); };
  co_await database_->run(std::move(outer));
  // The commit of the whole write goes with its last step.
  lap(summary.issues);
  co_await database_->run(
      [cacheBefore](DatabaseSession& s) { s.connection().exec("PRAGMA cache_size = " + std::to_string(cacheBefore)); });
  lastWrite_ = summary;
}

// A write with start days: only those accounts, their valuations from
// their day on, their lots where they changed and their disposals from
// their day on; one transaction on the database's worker (each commit costs
// a sync of the file, and a failure then leaves the previous store whole).
QCoro::Task<void> ProjectionRepository::persistDirty(std::string asOfKey, std::string baseCurrency,
                                                     StartDayMap startDates, std::string fingerprint,
                                                     std::int64_t generation, SharedKernelResult result,
                                                     PersistOptions options) {
  const UnixTime writeTime = UnixTime::now();
  const auto started = Clock::now();
  auto summary = std::make_shared<WriteSummary>();
  std::vector<std::pair<std::string, KernelDate>> order(startDates.begin(), startDates.end());
  std::sort(order.begin(), order.end());
  ProjectionDocumentInfo info{std::move(asOfKey), std::move(baseCurrency),
                              options.zoneId.empty() ? systemZoneId() : options.zoneId};
  // The facts the write reads: the delta's head and parts when given (the
  // result's own facts may not even be read yet), else the result's.
  const CanonicalFacts* factsOf = options.factsDelta ? options.factsDelta->facts.get() : &result->facts();
  // Shared: the job may be copied on its way to the worker, and the
  // payloads and states texts are large.
  auto held = std::make_shared<const PersistOptions>(std::move(options));
  auto job = [result, order = std::move(order), held, info = std::move(info), generation,
              fingerprint = std::move(fingerprint), writeTime, started, summary, factsOf](DatabaseSession& s) {
    const PersistOptions& options = *held;
    const KernelResult& r = *result;
    const CanonicalFacts& facts = *factsOf;
    WriteSummary& w = *summary;
    std::set<std::string> accounts;
    for (const auto& [id, day] : order) accounts.insert(id);
    auto written = [&](const std::string& id) { return accounts.count(id) > 0; };
    // The written accounts' states and disposals: as the merge gave them
    // when its result reads the others' from the store.
    const MergedStates* merged =
        options.statesWritten == PersistOptions::StatesWritten::writtenAccounts ? options.mergedStates.get() : nullptr;
    auto stateOf = [&](const std::string& id) -> const AccountState* {
      return merged ? merged->states.find(id) : r.accountStates().find(id);
    };
    std::unordered_map<std::string_view, std::vector<const LotDisposal*>> disposalsByAccount;
    bool disposalsGrouped = false;
    auto disposalsOf = [&](const std::string& id) -> const std::vector<const LotDisposal*>& {
      if (!disposalsGrouped) {
        disposalsGrouped = true;
        if (merged) {
          for (const auto& [account, list] : merged->disposals) {
            auto& into = disposalsByAccount[account];
            for (const LotDisposal& d : list) into.push_back(&d);
          }
        } else {
          for (const LotDisposal& d : r.disposals()) disposalsByAccount[d.accountId].push_back(&d);
        }
      }
      static const std::vector<const LotDisposal*> none;
      auto it = disposalsByAccount.find(id);
      return it == disposalsByAccount.end() ? none : it->second;
    };
    auto step = Clock::now();
    auto lap = [&step](std::chrono::microseconds& into) {
      into = since(step);
      step = Clock::now();
    };
    s.transaction([&](DatabaseSession& tx) {
      // 1. Keyframes: those of the run; an earlier run's from a start on no
      // longer describe the account, and of its as-of keyframes (days that
      // are not month starts) before the start only the latest can still
      // seed a next refold.
      // A keyframe whose stored text is the same stays as it is: the
      // accounts a transfer group pulls in are mostly rewritten unchanged.
      if (options.keyframes && !options.keyframes->empty()) {
        writeDirtyKeyframes(tx, options, w, writeTime, order);
      }
      lap(w.keyframes);

      // 2. Snapshots of the written accounts: the payloads made already as
      // they are, the others compacted from the result.
      if (options.persistSnapshots) {
        writeDirtySnapshots(tx, r, result, options, w, writeTime, generation, accounts, written);
      }
      lap(w.snapshots);

      // 3. Lots where they changed; disposals from each account's day on.
      if (options.persistLots) {
        const db::LotRecordsTable lotTable;
        const db::LotDisposalRecordsTable disposalTable;
        for (const auto& [id, day] : order) {
          std::unordered_map<std::string, db::LotRecord> stored;
          for (auto& row : tx.select(lotTable, "WHERE account_id = ?", std::vector<SqlValue>{id})) {
            std::string key = row.id;
            stored.emplace(std::move(key), std::move(row));
          }
          std::vector<db::LotRecordsCompanion> changed;
          if (const AccountState* state = stateOf(id)) {
            for (std::size_t i = 0; i < state->positionCount(); ++i) {
              const PositionState& p = state->positionAt(i);
              for (const Lot& lot : p.lots) {
                db::LotRecordsCompanion row = lotRow(id, p, lot, writeTime);
                auto it = stored.find(row.id.value());
                if (it != stored.end()) {
                  db::LotRecord candidate = db::LotRecord{}.copyWith(row);
                  candidate.createdAt = it->second.createdAt;
                  candidate.updatedAt = it->second.updatedAt;
                  const bool same = candidate == it->second;
                  stored.erase(it);
                  if (same) continue;
                }
                changed.push_back(std::move(row));
              }
            }
          }
          const bool fromDay = day.year() > 1970;
          if (fromDay) {
            tx.remove(disposalTable, "account_id = ? AND disposed_at >= ?", {id, storedDay(day).seconds()});
          } else {
            tx.remove(disposalTable, "account_id = ?", {id});
          }
          // Lots that are gone; a disposal refers to its lot, so after the
          // disposals that go.
          for (const auto& [lotId, row] : stored) tx.remove(lotTable, "id = ?", {lotId});
          db::writeBatch(tx, lotTable, changed, db::dao_detail::BatchMode::InsertOrUpdate);
          std::vector<db::LotDisposalRecordsCompanion> disposals;
          const std::string method = methodOf(facts, id);
          for (const LotDisposal* d : disposalsOf(id)) {
            if (fromDay && d->date < day) continue;
            disposals.push_back(disposalRow(id, *d, method, writeTime));
          }
          db::writeBatch(tx, disposalTable, disposals, db::dao_detail::BatchMode::Insert);
        }
      }
      lap(w.lots);

      // 4. Valuations from each account's day on, with the account's compact
      // form: it keeps its days before the start and takes the new rows, and
      // it is kept only when it describes the rows in the table afterwards.
      {
        const db::DailyAccountValuationRecordsTable table;
        const std::string& base = facts.policy.baseCurrency;
        int total = 0;
        std::vector<db::DailyAccountValuationRecordsCompanion> rows;
        std::vector<int> years;
        for (const auto& [id, day] : order) {
          rows.clear();
          years.clear();
          const ValuationSeries* series =
              options.writtenSeries ? options.writtenSeries->find(id) : r.accountSeries().find(id);
          if (series) {
            for (const DailyValuation& v : series->valuations) {
              if (!(v.date < day)) {
                rows.push_back(valuationRow(v, base, writeTime));
                years.push_back(v.date.year());
              }
            }
          }
          total += static_cast<int>(rows.size());
          const bool partial = day.year() > 1970;
          const int startYear = partial ? day.year() : 0;
          // The year of the start keeps its days before the start: from the
          // year's stored form when it matches the year's rows, else from the
          // rows themselves.
          StoredSeriesEncoder encoder;
          if (partial && chunkableYear(startYear)) {
            const std::int64_t cut = storedDay(day).seconds();
            const auto [from, to] = yearRange(startYear);
            const std::optional<std::string> old = seriesRowOf(tx, id, startYear);
            const std::optional<StoredSeriesShape> before = tableShapeOf(tx, id, from, to);
            if (!(old && before && storedSeriesShape(*old) == *before && encoder.addStoredBefore(*old, cut))) {
              encoder = StoredSeriesEncoder();
              const std::vector<SqlValue> args = {id, from, cut};
              for (const auto& row :
                   tx.select(table, "WHERE account_id = ? AND date >= ? AND date < ? ORDER BY date ASC", args)) {
                encoder.add(row);
              }
            }
          }
          if (partial) {
            tx.remove(table, "account_id = ? AND date >= ?", {id, storedDay(day).seconds()});
            deleteSeriesRows(tx, id, startYear);
          } else {
            tx.remove(table, "account_id = ?", {id});
            deleteSeriesRows(tx, id);
          }
          db::writeBatch(tx, table, rows, db::dao_detail::BatchMode::InsertOrUpdate);
          std::optional<int> year;
          if (partial) year = startYear;
          for (std::size_t i = 0; i < rows.size(); ++i) {
            if (year && years[i] != *year) {
              keepSeriesRowIfExact(tx, id, *year, encoder, generation, writeTime);
              encoder = StoredSeriesEncoder();
            }
            year = years[i];
            encoder.add(rows[i]);
          }
          if (year) keepSeriesRowIfExact(tx, id, *year, encoder, generation, writeTime);
        }
        w.mode = "dirty";
        w.accounts = static_cast<int>(order.size());
        w.rows = total;
      }
      w.duration = since(started);
      lap(w.valuations);

      // 5. The "@cache" row with the states and the facts beside it: of the
      // facts the parts that changed.
      const IssueListTexts issueTexts = issueListTexts(r.issues());
      {
        const std::string& issues = issueTexts.all;
        // The stored index the cache's states were read from, while the
        // store still holds it and every row it lists.
        std::optional<std::pair<std::int64_t, std::vector<StatesIndexEntry>>> stored = storedStatesIndex(tx);
        const auto storedRows = stateRowsOf(tx);
        const bool base = stored && options.statesGeneration && stored->first == *options.statesGeneration &&
                          stateRowsMatch(stored->second, storedRows);
        using Written = PersistOptions::StatesWritten;
        const Written mode = base ? options.statesWritten : Written::all;
        ProjectionDocumentInfo documentInfo = info;
        w.documentBytes = 0;
        if (mode == Written::none) {
          // The rows stay as they are; the document names their index.
          if (stored->first != generation) documentInfo.statesGeneration = stored->first;
        } else {
          // The rows this write makes, and the result's accounts in order.
          std::vector<std::string> order;
          std::unordered_map<std::string, StateRowText> made;
          if (mode == Written::writtenAccounts) {
            if (merged) {
              order = merged->order;
            } else {
              for (const auto& [id, state] : r.accountStates()) order.push_back(id);
            }
            for (const std::string& id : order) {
              if (!written(id)) continue;
              if (const AccountState* state = stateOf(id)) {
                made.emplace(id, stateRowText(id, *state, disposalsOf(id)));
              }
            }
          } else {
            for (StateRowText& row : stateRowTexts(r)) {
              order.push_back(row.id);
              std::string id = row.id;
              made.emplace(std::move(id), std::move(row));
            }
          }
          std::unordered_map<std::string_view, const StatesIndexEntry*> storedEntry;
          if (stored) {
            for (const StatesIndexEntry& e : stored->second) storedEntry.emplace(e.accountId, &e);
          }
          std::vector<StatesIndexEntry> index;
          index.reserve(order.size());
          for (const std::string& id : order) {
            auto m = made.find(id);
            auto e = storedEntry.find(id);
            if (m == made.end() && e == storedEntry.end()) {
              // (Only when the store is not as the cache read it.)
              const AccountState* state = r.accountStates().find(id);
              if (!state) throw std::runtime_error("the cached projection's states changed before the write");
              m = made.emplace(id, stateRowText(id, *state, disposalsOf(id))).first;
            }
            if (m == made.end()) {
              // An account not written keeps its row.
              index.push_back(*e->second);
              continue;
            }
            // A row whose text is the same stays as it is. (Another digest
            // is another state: its row is not read to be compared.)
            const bool otherState = e != storedEntry.end() && !e->second->digest.empty() &&
                                    !m->second.digest.empty() && e->second->digest != m->second.digest;
            if (e != storedEntry.end() && !otherState) {
              auto row = storedRows.find(id);
              if (row != storedRows.end() && row->second.first == e->second->generation &&
                  storedText(tx, row->second.second) == m->second.text) {
                // (The state's digest describes the row's text as well.)
                index.push_back(*e->second);
                index.back().digest = std::move(m->second.digest);
                continue;
              }
            }
            writeSideRow(tx, stateRowScope(id), generation, m->second.text, writeTime);
            w.documentBytes += m->second.text.size();
            index.push_back(StatesIndexEntry{id, generation, std::move(m->second.assets), std::move(m->second.digest)});
          }
          // Rows of accounts the result no longer has go, and so does the
          // row of the earlier layout.
          const std::unordered_set<std::string_view> kept(order.begin(), order.end());
          for (const auto& [id, row] : storedRows) {
            if (kept.count(id)) continue;
            const SqlValue args[] = {stateRowScope(id)};
            tx.execute("DELETE FROM projection_state_records WHERE scope = ?", args, {kStateTable});
          }
          {
            const SqlValue args[] = {std::string(kLegacyStatesScope)};
            tx.execute("DELETE FROM projection_state_records WHERE scope = ?", args, {kStateTable});
          }
          writeSideRow(tx, kStatesIndexScope, generation, statesIndexText(index), writeTime);
        }
        const std::string document = projectionDocumentText(documentInfo);
        w.documentBytes += document.size();
        lap(w.document);
        const PersistOptions::FactsDelta* delta = options.factsDelta ? &*options.factsDelta : nullptr;
        writeFactsRows(tx, facts, delta, generation, writeTime, options.stamp.empty() ? freshFactsStamp() : options.stamp,
                       w.documentBytes);
        carrySnapshotTailTrust(tx, generation, false, writeTime);
        writeCacheRow(tx, generation, issues, document, fingerprint, writeTime);
      }
      lap(w.cacheRow);

      // 6. Each account's issues (and the markers the write consumes).
      writeAccountIssueRows(tx, facts.accounts, issueTexts, writeTime);
      consumeMarkersIn(tx, options.consume);
      lap(w.issues);
    });
  };
  co_await database_->run(std::move(job));
  lastWrite_ = *summary;
}

}  // namespace cindral::projection
