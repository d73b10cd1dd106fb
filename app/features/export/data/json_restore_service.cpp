#include "features/export/data/json_restore_service.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <sqlcipher/sqlite3.h>

#include <QFuture>
#include <QPromise>
#include <QThread>

#include <qcoro/qcorofuture.h>

#include "core/database/app_database.h"
#include "core/database/column_default.h"
#include "core/database/maintenance/database_files.h"
#include "core/database/maintenance/sqlite_backup.h"
#include "core/database/projection_triggers.h"
#include "core/preferences/preferences_service.h"
#include "features/export/data/json_export_service.h"
#include "features/export/data/record_fields.h"
#include "portfolio/data/projection_repository.h"

namespace cindral::exporting {

using db::UnixTime;

namespace {

// A member of a record. Records of one list hold their keys in one order,
// so the place a key was last found is tried before the search.
const Json* field(const Json& row, const char* key) {
  const Json::object_t* object = row.get_ptr<const Json::object_t*>();
  if (!object) return nullptr;
  struct Hint {
    const char* key = nullptr;
    std::size_t index = 0;
  };
  thread_local Hint hints[64];
  Hint& hint = hints[(reinterpret_cast<std::uintptr_t>(key) >> 3) & 63];
  const std::size_t size = object->size();
  if (hint.key == key && hint.index < size) {
    const auto& member = *(object->begin() + static_cast<std::ptrdiff_t>(hint.index));
    if (member.first == key) return &member.second;
  }
  std::size_t index = 0;
  for (auto it = object->begin(); it != object->end(); ++it, ++index) {
    if (it->first == key) {
      hint = {key, index};
      return &it->second;
    }
  }
  return nullptr;
}

// The value's text as stringOrNull gives it, without a copy when the value
// is a JSON string; `scratch` holds it otherwise.
std::optional<std::string_view> textOrNull(const Json* v, std::string& scratch) {
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) {
    const std::string& text = v->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return std::string_view(text);
  }
  scratch = v->dump();
  if (scratch.empty()) return std::nullopt;
  return std::string_view(scratch);
}

[[noreturn]] void fail(std::string message) { throw BundleValidationException(message); }

std::string missingMessage(std::string_view ctx, std::string_view key) {
  return std::string(ctx) + " 缺少 " + std::string(key) + "。";
}

std::string requireString(const Json& row, const char* key, std::string_view ctx) {
  auto v = stringOrNull(field(row, key));
  if (!v) fail(missingMessage(ctx, key));
  return std::move(*v);
}

bool blankText(const std::string& s) {
  return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

std::optional<Decimal> parseDecimalField(const Json* v, const char* key, std::string_view ctx, bool required) {
  if (!v || v->is_null()) {
    if (required) fail(missingMessage(ctx, key));
    return std::nullopt;
  }
  const std::string text = jsonValueText(*v);
  if (blankText(text)) {
    if (required) fail(missingMessage(ctx, key));
    return std::nullopt;
  }
  auto parsed = Decimal::tryParse(text);
  if (!parsed) fail(std::string(ctx) + " 的 " + key + " 不是有效数字：" + text + "。");
  return parsed;
}

Decimal requireDecimal(const Json& row, const char* key, std::string_view ctx) {
  return *parseDecimalField(field(row, key), key, ctx, true);
}

db::ColumnValue<Decimal> optionalDecimal(const Json& row, const char* key, std::string_view ctx) {
  return db::ColumnValue<Decimal>(parseDecimalField(field(row, key), key, ctx, false));
}

db::ColumnValue<std::string> optText(const Json& row, const char* key) {
  return db::ColumnValue<std::string>(stringOrNull(field(row, key)));
}

std::string textDefault(const Json& row, const char* key, const char* fallback) {
  const Json* v = field(row, key);
  if (!v || v->is_null()) return fallback;
  return jsonValueText(*v);
}

UnixTime instantOrNow(const Json& row, const char* key) {
  if (auto parsed = parseExportUnixTime(field(row, key))) return *parsed;
  return toUnixTime(QDateTime::currentDateTimeUtc());
}

db::ColumnValue<UnixTime> optInstant(const Json& row, const char* key) {
  return db::ColumnValue<UnixTime>(parseExportUnixTime(field(row, key)));
}

bool boolDefault(const Json& row, const char* key, bool fallback) { return boolOrDefault(field(row, key), fallback); }

std::int64_t integerOrZero(const Json& row, const char* key) {
  const Json* v = field(row, key);
  if (!v || v->is_null()) return 0;
  const std::string text = jsonValueText(*v);
  std::int64_t out = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  if (ec != std::errc() || ptr != end || text.empty()) return 0;
  return out;
}

std::string localDayKey(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[40];  // room for any int fields, so nothing is cut
  std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buffer;
}

std::string dayKeyOfStored(UnixTime t) { return localDayKey(t.seconds()); }

// The id's text without a copy when it is a JSON string (as every export
// writes it); `scratch` holds it otherwise.
std::string_view idView(const Json& row, std::string& scratch) {
  const Json* v = field(row, "id");
  if (v && v->is_string()) return v->get_ref<const std::string&>();
  scratch = stringOrNull(v).value_or("");
  return scratch;
}

// Day keys of the bundle's texts: a ledger repeats the same few thousand
// days, and each costs a parse and a time-zone lookup.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};

class DayKeyMemo {
 public:
  const std::string& of(const Json* value) {
    if (!value || !value->is_string()) {
      scratch_ = restoreDayKey(value);
      return scratch_;
    }
    const std::string& text = value->get_ref<const std::string&>();
    auto it = memo_.find(std::string_view(text));
    if (it == memo_.end()) {
      if (memo_.size() > 100000) memo_.clear();
      it = memo_.emplace(text, restoreDayKey(value)).first;
    }
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>> memo_;
  std::string scratch_;
};

// Foreign keys not enforced while the scope lasts, when `off`; taken
// outside any transaction, where the pragma acts.
class ForeignKeysOff {
 public:
  ForeignKeysOff(db::DatabaseSession& s, bool off) : s_(s) {
    if (!off) return;
    const auto on = s.connection().queryValue("PRAGMA foreign_keys");
    restore_ = on && std::holds_alternative<std::int64_t>(*on) && std::get<std::int64_t>(*on) != 0;
    if (restore_) s.connection().exec("PRAGMA foreign_keys = OFF");
  }
  ~ForeignKeysOff() {
    if (!restore_) return;
    try {
      s_.connection().exec("PRAGMA foreign_keys = ON");
    } catch (...) {
    }
  }
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

 private:
  db::DatabaseSession& s_;
  bool restore_ = false;
};

// A connection setting changed while the scope lasts, then put back.
class PragmaScope {
 public:
  PragmaScope(db::DatabaseSession& s, const char* name, const char* value) : s_(s), name_(name) {
    const auto before = s.connection().queryValue(std::string("PRAGMA ") + name);
    if (!before || !std::holds_alternative<std::int64_t>(*before)) return;
    previous_ = std::get<std::int64_t>(*before);
    s.connection().exec(std::string("PRAGMA ") + name + " = " + value);
  }
  ~PragmaScope() {
    if (!previous_) return;
    // secure_delete reads back 2 for FAST, which it only takes by name.
    const std::string value =
        name_ == std::string_view("secure_delete") && *previous_ == 2 ? "FAST" : std::to_string(*previous_);
    try {
      s_.connection().exec("PRAGMA " + name_ + " = " + value);
    } catch (...) {
    }
  }
  PragmaScope(const PragmaScope&) = delete;
  PragmaScope& operator=(const PragmaScope&) = delete;

 private:
  db::DatabaseSession& s_;
  std::string name_;
  std::optional<std::int64_t> previous_;
};

// What the enforced foreign keys would have refused, as they would have.
void requireIntactReferences(db::DatabaseSession& s) {
  auto stmt = s.connection().prepare("PRAGMA foreign_key_check");
  if (stmt->step()) {
    throw db::SqliteError(787, "FOREIGN KEY constraint failed (" + std::get<std::string>(stmt->value(0)) + ")");
  }
}

std::string partOrNull(const Json& row, const char* key) { return stringOrNull(field(row, key)).value_or("null"); }

std::string assetKeyOf(const Json& row) { return partOrNull(row, "symbol") + "|" + partOrNull(row, "quoteCurrency"); }
std::string snapshotKeyOf(const Json& row) {
  return partOrNull(row, "accountId") + "|" + restoreDayKey(field(row, "snapshotDate"));
}

std::string contextOf(const char* list, std::size_t index) {
  return std::string(list) + "[" + std::to_string(index) + "]";
}

// Ids of a list, checked for presence and duplicates in list order: views
// into the bundle, or copies in `arena` for ids that are not JSON strings.
TextSet idsOf(const std::vector<Json>& rows, const char* list, TextArena& arena) {
  TextSet ids(rows.size());
  std::string scratch;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Json* v = field(rows[i], "id");
    auto id = textOrNull(v, scratch);
    if (!id) fail(contextOf(list, i) + " 缺少 id。");
    std::string_view kept = (v && v->is_string()) ? *id : arena.keep(*id);
    if (!ids.insert(kept)) fail(std::string(list) + " 中存在重复 id：" + std::string(*id) + "。");
  }
  return ids;
}

// Duplicate ids of a list whose ids are not needed after.
void checkIds(const std::vector<Json>& rows, const char* list) {
  TextArena arena;
  (void)idsOf(rows, list, arena);
}

template <class KeyFn>
void checkUnique(const std::vector<Json>& rows, KeyFn key, const char* label) {
  OwnedTextSet seen;
  seen.reserve(rows.size());
  for (const Json& row : rows) {
    std::optional<std::string> k = key(row);
    if (!k) continue;
    if (!seen.insert(*k)) fail(std::string(label) + " 存在重复值：" + *k + "。");
  }
}

// The quotes' natural keys (asset id, day, source) unique inside the
// bundle, with the message of the first repeat. The parts are numbered and
// a key compares as three numbers; that agrees with comparing the joined
// text "asset|day|source" while no part holds the separator, and the joined
// texts are compared when one does.
void checkQuoteKeys(const std::vector<Json>& quotes, DayKeyMemo& days) {
  constexpr const char* kLabel = "quotes 的 assetId+day+source";
  TextNumbers assets, dayNumbers, sources;
  TripleSet seen;
  seen.reserve(quotes.size());
  std::unordered_map<std::string_view, std::uint32_t> dayOfText;  // views into the bundle
  std::string assetScratch, sourceScratch;
  std::string lastAsset, lastSource;
  std::uint32_t asset = TextNumbers::kUnknown, source = TextNumbers::kUnknown;
  for (const Json& r : quotes) {
    auto assetText = textOrNull(field(r, "assetId"), assetScratch);
    const std::string_view a = assetText ? *assetText : std::string_view("null");
    if (asset == TextNumbers::kUnknown || a != lastAsset) {
      asset = assets.intern(a);
      lastAsset.assign(a);
    }
    const Json* dayValue = field(r, "day");
    std::uint32_t day;
    if (dayValue && dayValue->is_string()) {
      const std::string& text = dayValue->get_ref<const std::string&>();
      auto it = dayOfText.find(text);
      if (it == dayOfText.end()) it = dayOfText.emplace(text, dayNumbers.intern(days.of(dayValue))).first;
      day = it->second;
    } else {
      day = dayNumbers.intern(days.of(dayValue));
    }
    auto sourceText = textOrNull(field(r, "source"), sourceScratch);
    const std::string_view so = sourceText ? *sourceText : std::string_view("null");
    if (source == TextNumbers::kUnknown || so != lastSource) {
      source = sources.intern(so);
      lastSource.assign(so);
    }
    if (assets.sawSeparator() || dayNumbers.sawSeparator() || sources.sawSeparator()) {
      checkUnique(
          quotes,
          [&days](const Json& q) {
            return std::optional(partOrNull(q, "assetId") + "|" + days.of(field(q, "day")) + "|" +
                                 partOrNull(q, "source"));
          },
          kLabel);
      return;
    }
    if (!seen.insert({asset, day, source})) {
      fail(std::string(kLabel) + " 存在重复值：" + std::string(a) + "|" + std::string(dayNumbers.text(day)) + "|" +
           std::string(so) + "。");
    }
  }
}

// Rows of one table written through one prepared statement. Each
// companion's columns are checked as the table's own insert checks them;
// while they are the same columns as the row before, the values are bound
// to the statement already prepared instead of building it again.
template <class TableT>
class TableWriter {
 public:
  using Companion = typename TableT::Companion;

  // A companion with its checked columns: what the session then only binds.
  struct Row {
    Companion companion;
    db::ColumnMap columns;
    bool expression = false;
    // The same columns as the row written just before it: set by a caller
    // that prepares the rows in their writing order.
    bool sameShapeAsBefore = false;
  };

  // Needs no session: runs on any thread.
  static Row prepare(Companion c) {
    Row row{std::move(c), {}, false};
    row.columns = row.companion.toColumns();
    for (const auto& column : row.columns) {
      if (column.value.isExpression()) {
        row.expression = true;
        return row;
      }
    }
    db::VerificationResult checked = db::validateColumns(TableT().def(), row.columns, true);
    if (!checked.isSuccess()) throw db::InvalidDataError(row.companion.toString(), std::move(checked));
    return row;
  }

  void write(db::DatabaseSession& s, Companion c) { writePrepared(s, prepare(std::move(c))); }

  void writePrepared(db::DatabaseSession& s, const Row& row) {
    const db::ColumnMap& columns = row.columns;
    if (row.expression || !statement_ || !(row.sameShapeAsBefore || sameShape(columns))) {
      statement_.reset();
      shape_.clear();
      if (row.expression) {
        s.insert(table_, row.companion);
        return;
      }
      const db::SqlStatement statement = table_.insertStatement(row.companion);
      statement_.emplace(s.connection().prepare(statement.sql));
      for (const auto& column : columns) shape_.push_back(column.column);
    }
    sqlite3_stmt* handle = (*statement_)->handle();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const db::BoundValue& v = columns[i].value;
      const int at = static_cast<int>(i) + 1;
      int rc = SQLITE_OK;
      switch (v.kind) {
        case db::BoundValue::Kind::Null: rc = sqlite3_bind_null(handle, at); break;
        case db::BoundValue::Kind::Integer: rc = sqlite3_bind_int64(handle, at, v.integer); break;
        case db::BoundValue::Kind::Text:
          rc = sqlite3_bind_text64(handle, at, v.text.data(), v.text.size(), SQLITE_STATIC, SQLITE_UTF8);
          break;
        case db::BoundValue::Kind::Expression: break;  // never here
      }
      if (rc != SQLITE_OK) {
        throw db::SqliteError(rc, sqlite3_errstr(rc), std::string((*statement_)->sql()));
      }
    }
    (*statement_)->run();
    (*statement_)->reset();
    if (!marked_) {
      s.markWritten(table_.sqlName());
      marked_ = true;
    }
  }

 private:
  bool sameShape(const db::ColumnMap& columns) const {
    if (!statement_ || columns.size() != shape_.size()) return false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].column != shape_[i]) return false;
    }
    return true;
  }

  TableT table_;
  std::vector<std::uint16_t> shape_;
  std::optional<db::CachedStatement> statement_;
  bool marked_ = false;
};

// The rows of a large list written in list order, each built (`build`
// gives the companion, or nothing for a row left out) and checked on a
// helper thread a few thousand rows ahead of the session, which then only
// binds and steps. A failure surfaces where it would one row at a time:
// after every row before it is written, before any after it.
template <class TableT, class Build>
void writeAhead(db::DatabaseSession& s, TableWriter<TableT>& writer, const std::vector<Json>& rows, Build&& build,
                int& planned, int& skipped) {
  using Writer = TableWriter<TableT>;
  constexpr std::size_t kChunk = 1024;
  constexpr std::size_t kAhead = 8;  // chunks
  if (rows.size() < 4 * kChunk) {
    for (const Json& r : rows) {
      auto c = build(r);
      if (!c) {
        ++skipped;
        continue;
      }
      ++planned;
      writer.write(s, std::move(*c));
    }
    return;
  }
  struct Chunk {
    std::vector<typename Writer::Row> rows;
    int skipped = 0;
    std::exception_ptr error;
    bool last = false;
  };
  std::mutex mutex;
  std::condition_variable filled, drained;
  std::deque<Chunk> queue;
  bool stop = false;
  std::thread helper([&] {
    std::vector<std::uint16_t> previous;  // the columns of the row before
    for (std::size_t at = 0;; at += kChunk) {
      Chunk chunk;
      const std::size_t end = std::min(at + kChunk, rows.size());
      chunk.rows.reserve(end - at);
      try {
        for (std::size_t i = at; i < end; ++i) {
          auto c = build(rows[i]);
          if (!c) {
            ++chunk.skipped;
            continue;
          }
          chunk.rows.push_back(Writer::prepare(std::move(*c)));
          // Compared here, off the writing thread.
          auto& row = chunk.rows.back();
          row.sameShapeAsBefore = !row.expression && !previous.empty() && row.columns.size() == previous.size() &&
                                  std::equal(row.columns.begin(), row.columns.end(), previous.begin(),
                                             [](const db::BoundColumn& a, std::uint16_t b) { return a.column == b; });
          if (!row.sameShapeAsBefore) {
            previous.clear();
            if (!row.expression) {
              for (const auto& column : row.columns) previous.push_back(column.column);
            }
          }
        }
      } catch (...) {
        chunk.error = std::current_exception();
      }
      chunk.last = chunk.error || end >= rows.size();
      const bool last = chunk.last;
      {
        std::unique_lock lock(mutex);
        drained.wait(lock, [&] { return stop || queue.size() < kAhead; });
        if (stop) return;
        queue.push_back(std::move(chunk));
      }
      filled.notify_one();
      if (last) return;
    }
  });
  // The helper is stopped and joined however the writing ends.
  struct Join {
    std::mutex& mutex;
    std::condition_variable& drained;
    bool& stop;
    std::thread& helper;
    ~Join() {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      drained.notify_all();
      helper.join();
    }
  } join{mutex, drained, stop, helper};
  for (;;) {
    Chunk chunk;
    {
      std::unique_lock lock(mutex);
      filled.wait(lock, [&] { return !queue.empty(); });
      chunk = std::move(queue.front());
      queue.pop_front();
    }
    drained.notify_one();
    for (const auto& row : chunk.rows) {
      ++planned;
      writer.writePrepared(s, row);
    }
    skipped += chunk.skipped;
    if (chunk.error) std::rethrow_exception(chunk.error);
    if (chunk.last) return;
  }
}

// One writer per table a restore writes.
struct RestoreWriters {
  TableWriter<db::PlatformRecordsTable> platforms;
  TableWriter<db::PortfolioRecordsTable> portfolios;
  TableWriter<db::AccountRecordsTable> accounts;
  TableWriter<db::AssetRecordsTable> assets;
  TableWriter<db::ActivityRecordsTable> activities;
  TableWriter<db::QuoteRecordsTable> quotes;
  TableWriter<db::HoldingsSnapshotRecordsTable> snapshots;
  TableWriter<db::SnapshotPositionRecordsTable> positions;
  TableWriter<db::SnapshotBalanceRecordsTable> balances;
  TableWriter<db::TaxonomyRecordsTable> taxonomies;
  TableWriter<db::TaxonomyCategoryRecordsTable> categories;
  TableWriter<db::AssetTaxonomyAssignmentRecordsTable> assignments;
  TableWriter<db::ImportTemplateRecordsTable> templates;

  void write(db::DatabaseSession& s, db::PlatformRecordsCompanion c) { platforms.write(s, std::move(c)); }
  void write(db::DatabaseSession& s, db::PortfolioRecordsCompanion c) { portfolios.write(s, std::move(c)); }
  void write(db::DatabaseSession& s, db::AccountRecordsCompanion c) { accounts.write(s, std::move(c)); }
  void write(db::DatabaseSession& s, db::AssetRecordsCompanion c) { assets.write(s, std::move(c)); }
  void write(db::DatabaseSession& s, db::ActivityRecordsCompanion c) { activities.write(s, std::move(c)); }
  void write(db::DatabaseSession& s, db::QuoteRecordsCompanion c) { quotes.write(s, std::move(c)); }
  void write(db::DatabaseSession& s, db::HoldingsSnapshotRecordsCompanion c) { snapshots.write(s, std::move(c)); }
  void write(db::DatabaseSession& s, db::SnapshotPositionRecordsCompanion c) { positions.write(s, std::move(c)); }
  void write(db::DatabaseSession& s, db::SnapshotBalanceRecordsCompanion c) { balances.write(s, std::move(c)); }
  void write(db::DatabaseSession& s, db::TaxonomyRecordsCompanion c) { taxonomies.write(s, std::move(c)); }
  void write(db::DatabaseSession& s, db::TaxonomyCategoryRecordsCompanion c) { categories.write(s, std::move(c)); }
  void write(db::DatabaseSession& s, db::AssetTaxonomyAssignmentRecordsCompanion c) { assignments.write(s, std::move(c)); }
  void write(db::DatabaseSession& s, db::ImportTemplateRecordsCompanion c) { templates.write(s, std::move(c)); }
};

// Whether a bundle quote's natural key is stored: the three parts looked up
// among the stored parts' numbers, or, when a part holds the separator,
// the joined texts compared.
class StoredQuoteMatcher {
 public:
  explicit StoredQuoteMatcher(const StoredQuoteKeys& stored) : stored_(stored) {}
  bool empty() const { return stored_.keys.empty(); }
  bool contains(std::string_view asset, std::string_view day, std::string_view source) {
    const bool separator = asset.find('|') != std::string_view::npos || day.find('|') != std::string_view::npos ||
                           source.find('|') != std::string_view::npos;
    if (separator || stored_.assets.sawSeparator() || stored_.days.sawSeparator() || stored_.sources.sawSeparator()) {
      return joined().contains(std::string(asset) + "|" + std::string(day) + "|" + std::string(source));
    }
    const KeyTriple key{stored_.assets.find(asset), stored_.days.find(day), stored_.sources.find(source)};
    if (key.a == TextNumbers::kUnknown || key.b == TextNumbers::kUnknown || key.c == TextNumbers::kUnknown) return false;
    return stored_.keys.contains(key);
  }

 private:
  const OwnedTextSet& joined() {
    if (!joined_) {
      joined_.emplace();
      joined_->reserve(stored_.keys.size());
      stored_.keys.forEach([this](KeyTriple k) {
        joined_->insert(std::string(stored_.assets.text(k.a)) + "|" + std::string(stored_.days.text(k.b)) + "|" +
                        std::string(stored_.sources.text(k.c)));
      });
    }
    return *joined_;
  }
  const StoredQuoteKeys& stored_;
  std::optional<OwnedTextSet> joined_;
};

// Ids of the bundle and those already stored.
struct Known {
  const TextSet& bundle;
  const OwnedTextSet& stored;
  bool contains(std::string_view id) const { return bundle.contains(id) || stored.contains(id); }
};

bool present(const Json& row, const char* key) {
  std::string scratch;
  return textOrNull(field(row, key), scratch).has_value();
}

std::string idText(const Json& row) { return stringOrNull(field(row, "id")).value_or(""); }

void requirePresent(const Json& row, const char* key, const std::string& ctx) {
  if (!present(row, key)) fail(missingMessage(ctx, key));
}

void requirePresent(const Json& row, const char* key, std::size_t index, const char* list) {
  if (!present(row, key)) fail(missingMessage(contextOf(list, index), key));
}

void requireDecimal(const Json& row, const char* key, std::size_t index, const char* list) {
  const Json* v = field(row, key);
  if (v && v->is_string()) {
    const std::string& text = v->get_ref<const std::string&>();
    if (!blankText(text) && Decimal::tryParse(text)) return;
  }
  (void)requireDecimal(row, key, contextOf(list, index));  // gives the message
}

void requireDate(const Json& row, const char* key, std::size_t index, const char* list) {
  if (!parseExportUnixTime(field(row, key))) fail(contextOf(list, index) + " 的 " + key + " 不是有效日期。");
}

// A present reference that must be known.
template <class KnownT>
void requireKnown(const Json& row, const char* key, std::size_t index, const char* list, const KnownT& known,
                  const char* noun, const char* phrase) {
  std::string scratch;
  auto ref = textOrNull(field(row, key), scratch);
  if (!ref) fail(missingMessage(contextOf(list, index), key));
  if (!known.contains(*ref)) fail(std::string(noun) + idText(row) + phrase + std::string(*ref) + "。");
}

template <class KnownT>
void optionalKnown(const Json& row, const char* key, const KnownT& known, const char* noun, const char* phrase) {
  std::string scratch;
  auto ref = textOrNull(field(row, key), scratch);
  if (ref && !known.contains(*ref)) fail(std::string(noun) + idText(row) + phrase + std::string(*ref) + "。");
}

std::optional<std::string> mapped(const Json& row, const char* key,
                                  const std::unordered_map<std::string, std::string>& mapping) {
  auto ref = stringOrNull(field(row, key));
  if (!ref) return std::nullopt;
  auto it = mapping.find(*ref);
  return it == mapping.end() ? ref : std::optional<std::string>(it->second);
}

void setRef(Json& row, const char* key, const std::optional<std::string>& value) {
  row[key] = value ? Json(*value) : Json(nullptr);
}

}  // namespace

namespace {

constexpr std::size_t kLanes = 4;

// Calls each(i, lane) for every i below n on kLanes threads, in blocks, the
// lane (0 to kLanes - 1) naming the thread; false when any call threw (the
// rest are then not all made).
template <class Each>
bool acrossLanes(std::size_t n, Each&& each) {
  constexpr std::size_t kBlock = 4096;
  std::atomic<bool> failed{false};
  auto run = [&](std::size_t lane) {
    try {
      for (std::size_t at = lane * kBlock; at < n && !failed; at += kLanes * kBlock) {
        const std::size_t end = std::min(at + kBlock, n);
        for (std::size_t i = at; i < end; ++i) each(i, lane);
      }
    } catch (...) {
      failed = true;
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t lane = 1; lane < kLanes; ++lane) threads.emplace_back(run, lane);
  run(0);
  for (auto& thread : threads) thread.join();
  return !failed;
}

// Steps 2 and 3 of the analysis, which need the bundle alone: the ids of
// the lists others refer to, every list's ids checked, and the natural keys
// unique inside the bundle (the large lists' checks left out when `checked`).
struct BundleChecks {
  BundleChecks(const ExportBundle& b, bool checked)
      : platformIds(idsOf(b.platforms, "platforms", idTexts)),
        portfolioIds(idsOf(b.portfolios, "portfolios", idTexts)),
        accountIds(idsOf(b.accounts, "accounts", idTexts)),
        assetIds(idsOf(b.assets, "assets", idTexts)),
        snapshotIds(idsOf(b.holdingsSnapshots, "holdingsSnapshots", idTexts)) {
    if (!checked) checkIds(b.importTemplates, "importTemplates");
    if (!checked) checkIds(b.activities, "activities");
    if (!checked) checkIds(b.quotes, "quotes");
    if (!checked) checkIds(b.snapshotPositions, "snapshotPositions");
    if (!checked) checkIds(b.snapshotBalances, "snapshotBalances");
    taxonomyIds = idsOf(b.taxonomies, "taxonomies", idTexts);
    categoryIds = idsOf(b.taxonomyCategories, "taxonomyCategories", idTexts);
    if (!checked) checkIds(b.assetTaxonomyAssignments, "assetTaxonomyAssignments");

    // 3. Natural keys inside the bundle. Idempotency keys are not compared
    // here: imported rows of equal content share one, and the table has no
    // unique index on it, so the program's own bundles carry such pairs.
    if (!checked) {
      checkUnique(b.assets, [](const Json& r) { return std::optional(assetKeyOf(r)); },
                  "assets 的 symbol+quoteCurrency");
    }
    if (!checked) checkQuoteKeys(b.quotes, days);
    if (!checked) {
      checkUnique(b.holdingsSnapshots, [](const Json& r) { return std::optional(snapshotKeyOf(r)); },
                  "holdingsSnapshots 的 accountId+snapshotDate");
    }
  }
  BundleChecks(const BundleChecks&) = delete;
  BundleChecks& operator=(const BundleChecks&) = delete;

  TextArena idTexts;  // first: the sets below hold views into it
  TextSet platformIds, portfolioIds, accountIds, assetIds, snapshotIds, taxonomyIds, categoryIds;
  DayKeyMemo days;
};

RestorePlan analyzeBundle(const ExportBundle& b, const ExistingKeys& ex, PlanTarget target,
                          db::DatabaseSession* session, UnixTime now, bool checked, bool buildLargeRows,
                          BundleChecks* alone = nullptr, bool inLanes = true);

// The analysis against the stored keys: the bundle's own checks run on a
// helper thread while the session reads the keys. A read error comes first,
// as when the keys are read before anything else.
RestorePlan analyzeAgainstStored(db::DatabaseSession& s, const ExportBundle& b, PlanTarget target, UnixTime now) {
  std::optional<BundleChecks> alone;
  std::exception_ptr aloneFailure;
  std::thread helper([&] {
    try {
      alone.emplace(b, false);
    } catch (...) {
      aloneFailure = std::current_exception();
    }
  });
  std::optional<ExistingKeys> stored;
  std::exception_ptr readFailure;
  try {
    stored.emplace(JsonRestoreService::existingKeys(s));
  } catch (...) {
    readFailure = std::current_exception();
  }
  helper.join();
  if (readFailure) std::rethrow_exception(readFailure);
  if (aloneFailure) std::rethrow_exception(aloneFailure);
  return analyzeBundle(b, *stored, target, &s, now, false, true, &*alone);
}

// A replace's check of the whole bundle against no stored keys: its
// failure, or none. The rows of the two large lists are built on helper
// threads beside the rest of the check; with no stored keys nothing is
// mapped or left out, so each is built from the bundle's record as the
// check itself would build it. Only when anything fails does the check
// run again one step after another, for the failure it meets first.
std::exception_ptr checkBundle(const ExportBundle& bundle) {
  std::atomic<bool> failed{false};
  constexpr std::size_t kHelpers = 3, kBlock = 2048;
  std::vector<std::thread> helpers;
  for (std::size_t h = 0; h < kHelpers; ++h) {
    helpers.emplace_back([&bundle, &failed, h] {
      auto build = [&](const std::vector<Json>& rows, auto builder) {
        for (std::size_t at = h * kBlock; at < rows.size() && !failed; at += kHelpers * kBlock) {
          const std::size_t end = std::min(at + kBlock, rows.size());
          for (std::size_t i = at; i < end; ++i) (void)builder(rows[i]);
        }
      };
      try {
        build(bundle.activities, restore_rows::activity);
        build(bundle.quotes, restore_rows::quote);
      } catch (...) {
        failed = true;
      }
    });
  }
  std::exception_ptr failure;
  try {
    (void)analyzeBundle(bundle, ExistingKeys{}, PlanTarget::discard, nullptr, UnixTime::now(), false, false);
  } catch (...) {
    failure = std::current_exception();
  }
  for (auto& helper : helpers) helper.join();
  if (!failure && !failed) return nullptr;
  try {
    (void)JsonRestoreService::analyze(bundle, ExistingKeys{}, PlanTarget::discard);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// checkBundle on a thread of its own.
QFuture<std::exception_ptr> checkOffThread(std::shared_ptr<const ExportBundle> bundle) {
  auto promise = std::make_shared<QPromise<std::exception_ptr>>();
  QFuture<std::exception_ptr> future = promise->future();
  promise->start();
  QThread* thread = QThread::create([promise, bundle = std::move(bundle)] {
    promise->addResult(checkBundle(*bundle));
    promise->finish();
  });
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
  return future;
}

}  // namespace

QString restoreModeName(RestoreMode mode) {
  return mode == RestoreMode::merge ? QStringLiteral("merge") : QStringLiteral("replace");
}

std::string restoreDayKey(const Json* value) {
  if (!value || value->is_null()) return "null";
  const std::string text = jsonValueText(*value);
  auto parsed = parseExportDateText(text);
  if (!parsed) return text;
  // A zone-less text names local wall-clock time: its date is the day.
  if (!parsed->hasZone) {
    const QDate d = parsed->instant.date();
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d", d.year(), d.month(), d.day());
    return buffer;
  }
  return localDayKey(parsed->instant.toMSecsSinceEpoch() / 1000);
}

ExportRowCounts RestorePlan::insertedCounts() const { return planned; }

// ---------------------------------------------------------------- row builders

namespace restore_rows {

namespace {

// One member read from the record by its column: a required text or number
// must be there, a text or flag with a default takes it when missing, an
// instant falls back to now, and a nullable column reads as null when
// missing. The field names come from the generated string literals, so
// their data is a terminated C string.
void restoreField(const Json& r, std::string_view name, const char* ctx, const db::ColumnDef& col,
                  db::ColumnValue<std::string>& m) {
  const char* key = name.data();
  if (col.nullable) {
    m = optText(r, key);
  } else if (col.hasDefault()) {
    m = textDefault(r, key, db::constantDefault(col).c_str());
  } else {
    m = requireString(r, key, ctx);
  }
}
void restoreField(const Json& r, std::string_view name, const char* ctx, const db::ColumnDef& col,
                  db::ColumnValue<Decimal>& m) {
  if (col.nullable) {
    m = optionalDecimal(r, name.data(), ctx);
  } else if (col.hasDefault()) {
    auto v = optionalDecimal(r, name.data(), ctx);
    m = v.hasValue() ? v.value() : Decimal::parse(db::constantDefault(col));
  } else {
    m = requireDecimal(r, name.data(), ctx);
  }
}
void restoreField(const Json& r, std::string_view name, const char*, const db::ColumnDef& col,
                  db::ColumnValue<UnixTime>& m) {
  if (col.nullable) {
    m = optInstant(r, name.data());
  } else {
    m = instantOrNow(r, name.data());
  }
}
void restoreField(const Json& r, std::string_view name, const char*, const db::ColumnDef& col,
                  db::ColumnValue<bool>& m) {
  if (col.nullable) {
    // Only a JSON boolean counts; anything else is unknown.
    const Json* v = field(r, name.data());
    m = v && v->is_boolean() ? db::ColumnValue<bool>(v->get<bool>()) : db::ColumnValue<bool>(std::nullopt);
  } else {
    m = boolDefault(r, name.data(), col.defaultSql == "1");
  }
}
// The restored integer columns (sort orders) default to 0.
void restoreField(const Json& r, std::string_view name, const char*, const db::ColumnDef&,
                  db::ColumnValue<std::int64_t>& m) {
  m = integerOrZero(r, name.data());
}

// A table's companion from an exported record, column by column in column
// order (so the first missing one is the one reported); the fields the
// files leave out stay absent and the database fills them.
template <class TableT, class Held>
typename TableT::Companion restoredRowOf(const Json& r, const char* ctx, Held held) {
  static const TableT table;
  const db::TableDef& def = table.def();
  typename TableT::Companion c;
  std::size_t column = 0;
  c.forEachField([&](std::string_view name, auto& member) {
    const db::ColumnDef& col = def.columns[column++];
    if (held(name)) restoreField(r, name, ctx, col, member);
  });
  return c;
}

template <class TableT>
typename TableT::Companion restoredRow(const Json& r, const char* ctx, record_fields::LeftOut leftOut = {}) {
  return restoredRowOf<TableT>(r, ctx, [leftOut](std::string_view name) { return !record_fields::leftOut(leftOut, name); });
}

// A table whose file names its fields in an order of its own holds only those.
template <class TableT>
typename TableT::Companion restoredFileOrderRow(const Json& r, const char* ctx) {
  using Row = typename TableT::Row;
  return restoredRowOf<TableT>(r, ctx, [](std::string_view name) {
    return std::ranges::find(Row::kFileOrder, name) != std::ranges::end(Row::kFileOrder);
  });
}

}  // namespace

db::PlatformRecordsCompanion platform(const Json& r) { return restoredRow<db::PlatformRecordsTable>(r, "platform"); }

db::PortfolioRecordsCompanion portfolio(const Json& r) {
  return restoredRow<db::PortfolioRecordsTable>(r, "portfolio", record_fields::kPortfolio);
}

db::AccountRecordsCompanion account(const Json& r) {
  return restoredRow<db::AccountRecordsTable>(r, "account", record_fields::kAccount);
}

db::AssetRecordsCompanion asset(const Json& r) { return restoredFileOrderRow<db::AssetRecordsTable>(r, "asset"); }

db::ActivityRecordsCompanion activity(const Json& r) {
  return restoredRow<db::ActivityRecordsTable>(r, "activity", record_fields::kActivity);
}

db::QuoteRecordsCompanion quote(const Json& r) {
  return restoredRow<db::QuoteRecordsTable>(r, "quote", record_fields::kQuote);
}

db::HoldingsSnapshotRecordsCompanion snapshot(const Json& r) {
  return restoredRow<db::HoldingsSnapshotRecordsTable>(r, "holdingsSnapshot", record_fields::kHoldingsSnapshot);
}

db::SnapshotPositionRecordsCompanion position(const Json& r) {
  return restoredRow<db::SnapshotPositionRecordsTable>(r, "snapshotPosition", record_fields::kSnapshotChild);
}

db::SnapshotBalanceRecordsCompanion balance(const Json& r) {
  return restoredRow<db::SnapshotBalanceRecordsTable>(r, "snapshotBalance", record_fields::kSnapshotChild);
}

db::TaxonomyRecordsCompanion taxonomy(const Json& r) { return restoredRow<db::TaxonomyRecordsTable>(r, "taxonomy"); }

db::TaxonomyCategoryRecordsCompanion taxonomyCategory(const Json& r) {
  return restoredRow<db::TaxonomyCategoryRecordsTable>(r, "taxonomyCategory");
}

db::AssetTaxonomyAssignmentRecordsCompanion assignment(const Json& r) {
  return restoredRow<db::AssetTaxonomyAssignmentRecordsTable>(r, "assetTaxonomyAssignment");
}

db::ImportTemplateRecordsCompanion importTemplate(const Json& r) {
  return restoredRow<db::ImportTemplateRecordsTable>(r, "importTemplate");
}

}  // namespace restore_rows

// ---------------------------------------------------------------- existing keys

namespace {

std::int64_t rowCount(db::DatabaseSession& s, const char* table) {
  const auto n = s.queryValue(std::string("SELECT count(*) FROM ") + table);
  return n && std::holds_alternative<std::int64_t>(*n) ? std::get<std::int64_t>(*n) : 0;
}

// A text column as a view; anything else fails as reading it as text would.
std::string_view textColumn(const db::SqliteStatement& row, int index) {
  const db::SqlValueView v = row.valueAt(index);
  if (v.type == db::SqlType::Text) return v.text;
  (void)std::get<std::string>(row.value(index));
  return {};
}

std::int64_t integerColumn(const db::SqliteStatement& row, int index) {
  const db::SqlValueView v = row.valueAt(index);
  if (v.type == db::SqlType::Integer) return v.integer;
  return std::get<std::int64_t>(row.value(index));
}

}  // namespace

ExistingKeys JsonRestoreService::existingKeys(db::DatabaseSession& s) {
  ExistingKeys k;
  for (const auto& r : s.select(db::AccountRecordsTable())) k.accountIds.insert(r.id);
  for (const auto& r : s.select(db::AssetRecordsTable())) {
    k.assetIds.insert(r.id);
    std::string key = r.symbol + "|" + r.quoteCurrency;
    k.assetKeys.insert(key);
    k.assetIdsByKey.emplace(std::move(key), r.id);
  }
  {
    // Only the two key columns: the ledger can be large.
    const auto n = static_cast<std::size_t>(rowCount(s, "activity_records"));
    k.activityIds.reserve(n);
    enum : int { kId, kIdempotencyKey };
    auto stmt = s.connection().prepare("SELECT id, idempotency_key FROM activity_records");
    while (stmt->step()) {
      k.activityIds.insert(textColumn(*stmt, kId));
      const db::SqlValueView key = stmt->valueAt(kIdempotencyKey);
      if (key.type == db::SqlType::Text && !key.text.empty()) k.idempotencyKeys.insert(key.text);
    }
  }
  {
    // Quotes repeat the same few assets, days and sources: each is numbered
    // once, and a key is three numbers.
    const auto n = static_cast<std::size_t>(rowCount(s, "quote_records"));
    k.quoteIds.reserve(n);
    k.quoteKeys.keys.reserve(n);
    std::unordered_map<std::int64_t, std::uint32_t> dayNumbers;
    // Rows come asset by asset: the last asset and source are remembered.
    std::string lastAsset, lastSource;
    std::uint32_t asset = TextNumbers::kUnknown, source = TextNumbers::kUnknown;
    enum : int { kId, kAsset, kDay, kSource };
    auto stmt = s.connection().prepare("SELECT id, asset_id, day, source FROM quote_records");
    while (stmt->step()) {
      k.quoteIds.insert(textColumn(*stmt, kId));
      const std::string_view assetId = textColumn(*stmt, kAsset);
      if (asset == TextNumbers::kUnknown || assetId != lastAsset) {
        asset = k.quoteKeys.assets.intern(assetId);
        lastAsset.assign(assetId);
      }
      const std::int64_t day = integerColumn(*stmt, kDay);
      auto it = dayNumbers.find(day);
      if (it == dayNumbers.end()) {
        it = dayNumbers.emplace(day, k.quoteKeys.days.intern(dayKeyOfStored(UnixTime(day)))).first;
      }
      const std::string_view sourceText = textColumn(*stmt, kSource);
      if (source == TextNumbers::kUnknown || sourceText != lastSource) {
        source = k.quoteKeys.sources.intern(sourceText);
        lastSource.assign(sourceText);
      }
      k.quoteKeys.keys.insert({asset, it->second, source});
    }
  }
  for (const auto& r : s.select(db::HoldingsSnapshotRecordsTable())) {
    k.snapshotIds.insert(r.id);
    std::string key = r.accountId + "|" + dayKeyOfStored(r.snapshotDate);
    k.snapshotKeys.insert(key);
    k.snapshotIdsByKey.emplace(std::move(key), r.id);
  }
  for (const auto& r : s.select(db::SnapshotPositionRecordsTable())) k.positionIds.insert(r.id);
  for (const auto& r : s.select(db::SnapshotBalanceRecordsTable())) k.balanceIds.insert(r.id);
  for (const auto& r : s.select(db::ImportTemplateRecordsTable())) k.templateIds.insert(r.id);
  for (const auto& r : s.select(db::PlatformRecordsTable())) k.platformIds.insert(r.id);
  for (const auto& r : s.select(db::PortfolioRecordsTable())) k.portfolioIds.insert(r.id);
  for (const auto& r : s.select(db::TaxonomyRecordsTable())) k.taxonomyIds.insert(r.id);
  for (const auto& r : s.select(db::TaxonomyCategoryRecordsTable())) k.categoryIds.insert(r.id);
  for (const auto& r : s.select(db::AssetTaxonomyAssignmentRecordsTable())) {
    k.assignmentIds.insert(r.id);
    k.assignmentKeys.insert(r.assetId + "|" + r.taxonomyId);
  }
  for (const auto& r : s.select(db::AppKvTable())) k.settingKeys.insert(r.key);
  return k;
}

// ---------------------------------------------------------------- analysis

RestorePlan JsonRestoreService::analyze(const ExportBundle& b, const ExistingKeys& ex, PlanTarget target,
                                        db::DatabaseSession* session, UnixTime now, bool checked) {
  return analyzeBundle(b, ex, target, session, now, checked, true);
}

namespace {

// analyze; without `buildLargeRows` the rows of the activities and the
// quotes are not built (a check whose caller builds them itself).
RestorePlan analyzeBundle(const ExportBundle& b, const ExistingKeys& ex, PlanTarget target,
                          db::DatabaseSession* session, UnixTime now, bool checked, bool buildLargeRows,
                          BundleChecks* alone, bool inLanes) {
  // A plan that is dropped (a preview, a check) takes the large lists' rows
  // on a few threads at once. Should any of them fail, the analysis runs
  // again one row after another, for the failure it meets first.
  inLanes = inLanes && target == PlanTarget::discard && b.activities.size() + b.quotes.size() >= 16384;
  auto again = [&] { return analyzeBundle(b, ex, target, session, now, checked, buildLargeRows, alone, false); };
  // Rows go into the plan's lists, straight into the session in plan order
  // (a whole bundle's companions would double its memory), or nowhere.
  std::optional<RestoreWriters> writers;
  if (target == PlanTarget::insert) writers.emplace();
  auto put = [target, session, &writers](auto& list, const auto& table, auto&& row, int& counter) {
    (void)table;
    ++counter;
    if (target == PlanTarget::keep) {
      list.push_back(std::forward<decltype(row)>(row));
    } else if (target == PlanTarget::insert) {
      writers->write(*session, std::forward<decltype(row)>(row));
    }
  };
  // 2 and 3, unless the caller has run them.
  std::optional<BundleChecks> own;
  if (!alone) alone = &own.emplace(b, checked);
  const TextSet& platformIds = alone->platformIds;
  const TextSet& portfolioIds = alone->portfolioIds;
  const TextSet& accountIds = alone->accountIds;
  const TextSet& assetIds = alone->assetIds;
  const TextSet& snapshotIds = alone->snapshotIds;
  const TextSet& taxonomyIds = alone->taxonomyIds;
  const TextSet& categoryIds = alone->categoryIds;

  // 4. Known ids.
  const Known knownPlatforms{platformIds, ex.platformIds};
  const Known knownPortfolios{portfolioIds, ex.portfolioIds};
  const Known knownAccounts{accountIds, ex.accountIds};
  const Known knownAssets{assetIds, ex.assetIds};
  const Known knownSnapshots{snapshotIds, ex.snapshotIds};
  const Known knownTaxonomies{taxonomyIds, ex.taxonomyIds};
  const Known knownCategories{categoryIds, ex.categoryIds};

  RestorePlan plan;
  // 5. The general portfolio warning.
  for (const Json& r : b.accounts) {
    auto p = stringOrNull(field(r, "portfolioId"));
    if (p && !portfolioIds.contains(*p)) {
      plan.warnings.push_back("合并模式会保留现有组合；替换模式下，迁移包之外引用的组合归属会被置空。");
      break;
    }
  }

  // 6. Row checks.
  for (std::size_t i = 0; i < b.accounts.size(); ++i) {
    const Json& r = b.accounts[i];
    const std::string ctx = contextOf("accounts", i);
    for (const char* key : {"id", "name", "type", "currency"}) requirePresent(r, key, ctx);
    auto p = stringOrNull(field(r, "portfolioId"));
    if (p && !knownPortfolios.contains(*p)) plan.warnings.push_back("账户 " + idText(r) + " 的组合不存在，已置空。");
  }
  for (std::size_t i = 0; i < b.assets.size(); ++i) {
    const Json& r = b.assets[i];
    const std::string ctx = contextOf("assets", i);
    for (const char* key : {"id", "symbol", "name", "quoteCurrency"}) requirePresent(r, key, ctx);
    auto u = stringOrNull(field(r, "underlyingAssetId"));
    if (u && !knownAssets.contains(*u)) plan.warnings.push_back("资产 " + idText(r) + " 的标的资产不存在，已置空。");
  }
  auto checkActivity = [&](std::size_t i) {
    const Json& r = b.activities[i];
    constexpr const char* list = "activities";
    requirePresent(r, "id", i, list);
    requireKnown(r, "accountId", i, list, knownAccounts, "活动 ", " 引用了不存在的账户 ");
    optionalKnown(r, "assetId", knownAssets, "活动 ", " 引用了不存在的资产 ");
    requirePresent(r, "type", i, list);
    requirePresent(r, "currency", i, list);
    requireDate(r, "activityDate", i, list);
  };
  auto checkQuote = [&](std::size_t i) {
    const Json& r = b.quotes[i];
    constexpr const char* list = "quotes";
    requirePresent(r, "id", i, list);
    requireKnown(r, "assetId", i, list, knownAssets, "行情 ", " 引用了不存在的资产 ");
    requirePresent(r, "currency", i, list);
    requirePresent(r, "source", i, list);
    requireDecimal(r, "close", i, list);
    requireDate(r, "day", i, list);
  };
  if (!checked && inLanes) {
    const bool passed = acrossLanes(b.activities.size(), [&](std::size_t i, std::size_t) { checkActivity(i); }) &&
                        acrossLanes(b.quotes.size(), [&](std::size_t i, std::size_t) { checkQuote(i); });
    if (!passed) return again();
  } else if (!checked) {
    for (std::size_t i = 0; i < b.activities.size(); ++i) checkActivity(i);
    for (std::size_t i = 0; i < b.quotes.size(); ++i) checkQuote(i);
  }
  for (std::size_t i = 0; i < b.holdingsSnapshots.size(); ++i) {
    const Json& r = b.holdingsSnapshots[i];
    constexpr const char* list = "holdingsSnapshots";
    requirePresent(r, "id", i, list);
    requireKnown(r, "accountId", i, list, knownAccounts, "快照 ", " 引用了不存在的账户 ");
    requireDate(r, "snapshotDate", i, list);
  }
  for (std::size_t i = 0; !checked && i < b.snapshotPositions.size(); ++i) {
    const Json& r = b.snapshotPositions[i];
    constexpr const char* list = "snapshotPositions";
    requirePresent(r, "id", i, list);
    requireKnown(r, "snapshotId", i, list, knownSnapshots, "持仓行 ", " 引用了不存在的快照 ");
    requireKnown(r, "assetId", i, list, knownAssets, "持仓行 ", " 引用了不存在的资产 ");
    requireDecimal(r, "quantity", i, list);
    requirePresent(r, "currency", i, list);
  }
  for (std::size_t i = 0; !checked && i < b.snapshotBalances.size(); ++i) {
    const Json& r = b.snapshotBalances[i];
    constexpr const char* list = "snapshotBalances";
    requirePresent(r, "id", i, list);
    requireKnown(r, "snapshotId", i, list, knownSnapshots, "余额行 ", " 引用了不存在的快照 ");
    requirePresent(r, "kind", i, list);
    requirePresent(r, "currency", i, list);
    requireDecimal(r, "amount", i, list);
  }
  for (std::size_t i = 0; i < b.importTemplates.size(); ++i) {
    const Json& r = b.importTemplates[i];
    const std::string ctx = contextOf("importTemplates", i);
    for (const char* key : {"id", "name", "configJson"}) requirePresent(r, key, ctx);
    auto a = stringOrNull(field(r, "accountId"));
    if (a && !knownAccounts.contains(*a)) plan.warnings.push_back("导入模板 " + idText(r) + " 的账户不存在，已置空。");
  }
  for (std::size_t i = 0; i < b.platforms.size(); ++i) {
    const std::string ctx = contextOf("platforms", i);
    for (const char* key : {"id", "name"}) requirePresent(b.platforms[i], key, ctx);
  }
  for (const Json& r : b.accounts) {
    auto p = stringOrNull(field(r, "platformId"));
    if (p && !knownPlatforms.contains(*p)) plan.warnings.push_back("账户 " + idText(r) + " 的平台不存在，已置空。");
  }
  for (std::size_t i = 0; i < b.taxonomies.size(); ++i) {
    const std::string ctx = contextOf("taxonomies", i);
    for (const char* key : {"id", "name", "kind"}) requirePresent(b.taxonomies[i], key, ctx);
  }
  for (std::size_t i = 0; i < b.taxonomyCategories.size(); ++i) {
    const Json& r = b.taxonomyCategories[i];
    constexpr const char* list = "taxonomyCategories";
    requirePresent(r, "id", i, list);
    requireKnown(r, "taxonomyId", i, list, knownTaxonomies, "分类项 ", " 引用了不存在的分类体系 ");
    requirePresent(r, "name", i, list);
    optionalKnown(r, "parentId", knownCategories, "分类项 ", " 引用了不存在的父分类 ");
  }
  for (std::size_t i = 0; i < b.assetTaxonomyAssignments.size(); ++i) {
    const Json& r = b.assetTaxonomyAssignments[i];
    constexpr const char* list = "assetTaxonomyAssignments";
    requirePresent(r, "id", i, list);
    requireKnown(r, "assetId", i, list, knownAssets, "分类归属 ", " 引用了不存在的资产 ");
    requireKnown(r, "taxonomyId", i, list, knownTaxonomies, "分类归属 ", " 引用了不存在的分类体系 ");
    requireKnown(r, "categoryId", i, list, knownCategories, "分类归属 ", " 引用了不存在的分类项 ");
  }

  // 8. Mappings onto stored assets and snapshots (before the conflicts: a
  // mapped quote or assignment meets the stored asset's rows).
  std::unordered_map<std::string, std::string> assetMap;
  std::unordered_map<std::string, std::string> snapshotMap;
  if (!ex.assetIdsByKey.empty()) {
    for (const Json& r : b.assets) {
      auto it = ex.assetIdsByKey.find(assetKeyOf(r));
      const std::string id = idText(r);
      if (it != ex.assetIdsByKey.end() && it->second != id) assetMap.emplace(id, it->second);
    }
  }
  if (!ex.snapshotIdsByKey.empty()) {
    for (const Json& r : b.holdingsSnapshots) {
      auto it = ex.snapshotIdsByKey.find(snapshotKeyOf(r));
      const std::string id = idText(r);
      if (it != ex.snapshotIdsByKey.end() && it->second != id) snapshotMap.emplace(id, it->second);
    }
  }
  auto mappedAsset = [&](const Json& r, const char* key) { return mapped(r, key, assetMap); };

  // 7 and 9. Conflicts and the plan, list by list.
  ExportRowCounts& skip = plan.skipped;
  for (const Json& r : b.platforms) {
    if (ex.platformIds.contains(idText(r))) {
      ++skip.platforms;
    } else {
      put(plan.platforms, db::PlatformRecordsTable(), restore_rows::platform(r), plan.planned.platforms);
    }
  }
  for (const Json& r : b.taxonomies) {
    if (ex.taxonomyIds.contains(idText(r))) {
      ++skip.taxonomies;
    } else {
      put(plan.taxonomies, db::TaxonomyRecordsTable(), restore_rows::taxonomy(r), plan.planned.taxonomies);
    }
  }
  for (const Json& r : b.taxonomyCategories) {
    if (ex.categoryIds.contains(idText(r))) {
      ++skip.taxonomyCategories;
    } else {
      put(plan.taxonomyCategories, db::TaxonomyCategoryRecordsTable(), restore_rows::taxonomyCategory(r), plan.planned.taxonomyCategories);
    }
  }
  for (const Json& r : b.portfolios) {
    if (ex.portfolioIds.contains(idText(r))) {
      ++skip.portfolios;
    } else {
      put(plan.portfolios, db::PortfolioRecordsTable(), restore_rows::portfolio(r), plan.planned.portfolios);
    }
  }
  for (const Json& r : b.accounts) {
    if (ex.accountIds.contains(idText(r))) {
      ++skip.accounts;
      continue;
    }
    Json copy = r;
    if (auto p = stringOrNull(field(r, "portfolioId")); p && !knownPortfolios.contains(*p)) copy["portfolioId"] = nullptr;
    if (auto p = stringOrNull(field(r, "platformId")); p && !knownPlatforms.contains(*p)) copy["platformId"] = nullptr;
    put(plan.accounts, db::AccountRecordsTable(), restore_rows::account(copy), plan.planned.accounts);
  }
  for (const Json& r : b.assets) {
    if (ex.assetIds.contains(idText(r)) || ex.assetKeys.contains(assetKeyOf(r))) {
      ++skip.assets;
      continue;
    }
    Json copy = r;
    auto u = mappedAsset(r, "underlyingAssetId");
    if (u && !knownAssets.contains(*u)) u.reset();
    if (u || field(r, "underlyingAssetId")) setRef(copy, "underlyingAssetId", u);
    put(plan.assets, db::AssetRecordsTable(), restore_rows::asset(copy), plan.planned.assets);
  }
  for (const Json& r : b.assetTaxonomyAssignments) {
    auto assetId = mappedAsset(r, "assetId");
    const std::string pairKey = assetId.value_or("null") + "|" + partOrNull(r, "taxonomyId");
    if (ex.assignmentIds.contains(idText(r)) || ex.assignmentKeys.contains(pairKey)) {
      ++skip.assetTaxonomyAssignments;
      continue;
    }
    Json copy = r;
    setRef(copy, "assetId", assetId);
    put(plan.assetTaxonomyAssignments, db::AssetTaxonomyAssignmentRecordsTable(), restore_rows::assignment(copy), plan.planned.assetTaxonomyAssignments);
  }
  // What a thread working through the large lists keeps for itself.
  struct Lane {
    explicit Lane(const StoredQuoteKeys& keys) : storedQuotes(keys) {}
    std::string id, key, asset, source;
    DayKeyMemo days;
    StoredQuoteMatcher storedQuotes;
    ExportRowCounts planned, skipped;
  };
  auto storedActivity = [&](const Json& r, Lane& lane) {
    if (!ex.activityIds.empty() && ex.activityIds.contains(idView(r, lane.id))) return true;
    if (ex.idempotencyKeys.empty()) return false;
    auto key = textOrNull(field(r, "idempotencyKey"), lane.key);
    return key && ex.idempotencyKeys.contains(*key);
  };
  // The activity row to plan, or nothing for a stored one.
  auto activityRow = [&](const Json& r, Lane& lane) -> std::optional<db::ActivityRecordsCompanion> {
    if (storedActivity(r, lane)) return std::nullopt;
    if (assetMap.empty()) return restore_rows::activity(r);
    Json copy = r;
    if (field(r, "assetId")) setRef(copy, "assetId", mappedAsset(r, "assetId"));
    return restore_rows::activity(copy);
  };
  // The quote row to plan, or nothing for a stored one.
  auto quoteRow = [&](const Json& r, Lane& lane) -> std::optional<db::QuoteRecordsCompanion> {
    if (!ex.quoteIds.empty() && ex.quoteIds.contains(idView(r, lane.id))) return std::nullopt;
    if (!lane.storedQuotes.empty()) {
      auto assetText = textOrNull(field(r, "assetId"), lane.asset);
      std::string_view assetId = assetText ? *assetText : std::string_view("null");
      if (assetText && !assetMap.empty()) {
        if (auto it = assetMap.find(std::string(*assetText)); it != assetMap.end()) assetId = it->second;
      }
      auto sourceText = textOrNull(field(r, "source"), lane.source);
      if (lane.storedQuotes.contains(assetId, lane.days.of(field(r, "day")), sourceText ? *sourceText : "null")) {
        return std::nullopt;
      }
    }
    if (assetMap.empty()) return restore_rows::quote(r);
    Json copy = r;
    setRef(copy, "assetId", mappedAsset(r, "assetId"));
    return restore_rows::quote(copy);
  };
  Lane main(ex.quoteKeys);
  if (target == PlanTarget::insert) {
    auto activity = [&](const Json& r) { return activityRow(r, main); };
    auto quote = [&](const Json& r) { return quoteRow(r, main); };
    writeAhead(*session, writers->activities, b.activities, activity, plan.planned.activities, skip.activities);
    writeAhead(*session, writers->quotes, b.quotes, quote, plan.planned.quotes, skip.quotes);
  } else if (buildLargeRows && inLanes) {
    // Only counted: the rows themselves are dropped.
    std::vector<Lane> lanes;
    for (std::size_t l = 0; l < kLanes; ++l) lanes.emplace_back(ex.quoteKeys);
    const bool passed =
        acrossLanes(b.activities.size(),
                    [&](std::size_t i, std::size_t l) {
                      Lane& lane = lanes[l];
                      ++(activityRow(b.activities[i], lane) ? lane.planned.activities : lane.skipped.activities);
                    }) &&
        acrossLanes(b.quotes.size(), [&](std::size_t i, std::size_t l) {
          Lane& lane = lanes[l];
          ++(quoteRow(b.quotes[i], lane) ? lane.planned.quotes : lane.skipped.quotes);
        });
    if (!passed) return again();
    for (const Lane& lane : lanes) {
      plan.planned.activities += lane.planned.activities;
      skip.activities += lane.skipped.activities;
      plan.planned.quotes += lane.planned.quotes;
      skip.quotes += lane.skipped.quotes;
    }
  } else if (buildLargeRows) {
    for (const Json& r : b.activities) {
      if (auto c = activityRow(r, main)) {
        put(plan.activities, db::ActivityRecordsTable(), std::move(*c), plan.planned.activities);
      } else {
        ++skip.activities;
      }
    }
    for (const Json& r : b.quotes) {
      if (auto c = quoteRow(r, main)) {
        put(plan.quotes, db::QuoteRecordsTable(), std::move(*c), plan.planned.quotes);
      } else {
        ++skip.quotes;
      }
    }
  }
  for (const Json& r : b.holdingsSnapshots) {
    if (ex.snapshotIds.contains(idText(r)) || ex.snapshotKeys.contains(snapshotKeyOf(r))) {
      ++skip.holdingsSnapshots;
    } else {
      put(plan.holdingsSnapshots, db::HoldingsSnapshotRecordsTable(), restore_rows::snapshot(r), plan.planned.holdingsSnapshots);
    }
  }
  for (const Json& r : b.snapshotPositions) {
    if (ex.positionIds.contains(idText(r))) {
      ++skip.snapshotPositions;
      continue;
    }
    Json copy = r;
    setRef(copy, "assetId", mappedAsset(r, "assetId"));
    setRef(copy, "snapshotId", mapped(r, "snapshotId", snapshotMap));
    put(plan.snapshotPositions, db::SnapshotPositionRecordsTable(), restore_rows::position(copy), plan.planned.snapshotPositions);
  }
  for (const Json& r : b.snapshotBalances) {
    if (ex.balanceIds.contains(idText(r))) {
      ++skip.snapshotBalances;
      continue;
    }
    Json copy = r;
    setRef(copy, "snapshotId", mapped(r, "snapshotId", snapshotMap));
    put(plan.snapshotBalances, db::SnapshotBalanceRecordsTable(), restore_rows::balance(copy), plan.planned.snapshotBalances);
  }
  for (const Json& r : b.importTemplates) {
    if (ex.templateIds.contains(idText(r))) {
      ++skip.importTemplates;
      continue;
    }
    Json copy = r;
    if (auto a = stringOrNull(field(r, "accountId")); a && !knownAccounts.contains(*a)) copy["accountId"] = nullptr;
    put(plan.importTemplates, db::ImportTemplateRecordsTable(), restore_rows::importTemplate(copy), plan.planned.importTemplates);
  }

  // 10. Settings.
  int existingSettings = 0;
  for (const auto& [key, value] : b.appKv) {
    if (ex.settingKeys.contains(key)) {
      ++existingSettings;
    } else {
      plan.settings.emplace_back(key, value);
    }
  }
  if (existingSettings > 0) {
    plan.warnings.push_back("合并模式跳过 " + std::to_string(existingSettings) + " 项已存在的设置。");
  }
  if (target == PlanTarget::insert) {
    JsonRestoreService::insertSettings(*session, plan.settings, now);
    plan.settings.clear();
  }
  return plan;
}

}  // namespace

// ---------------------------------------------------------------- writing

const std::vector<std::string>& JsonRestoreService::clearedTables() {
  static const std::vector<std::string> tables = {
      "snapshot_balance_records",        "snapshot_position_records",
      "holdings_snapshot_records",       "quote_records",
      "activity_records",                "import_template_records",
      "import_issue_records",            "import_run_row_records",
      "import_run_records",              "quote_sync_state_records",
      "fx_conflict_resolution_records",  "fx_conflict_records",
      "lot_disposal_records",            "lot_records",
      "projection_keyframe_records",     "projection_snapshot_records",
      "daily_account_valuation_records", "projection_state_records",
      "asset_taxonomy_assignment_records", "widget_target_records",
      "asset_records",                   "contribution_limit_records",
      "account_records",                 "portfolio_records",
      "taxonomy_category_records",       "taxonomy_records",
      "platform_records",                "app_kv"};
  return tables;
}

void JsonRestoreService::clearBusinessData(db::DatabaseSession& s) {
  for (const std::string& table : clearedTables()) {
    s.execute("DELETE FROM " + db::quoteIdentifier(table), {}, {table});
  }
}

void JsonRestoreService::insertPlan(db::DatabaseSession& s, const RestorePlan& p, UnixTime now) {
  auto all = [&s](const auto& table, const auto& rows) {
    for (const auto& row : rows) s.insert(table, row);
  };
  all(db::PlatformRecordsTable(), p.platforms);
  all(db::TaxonomyRecordsTable(), p.taxonomies);
  all(db::TaxonomyCategoryRecordsTable(), p.taxonomyCategories);
  all(db::PortfolioRecordsTable(), p.portfolios);
  all(db::AccountRecordsTable(), p.accounts);
  all(db::AssetRecordsTable(), p.assets);
  all(db::AssetTaxonomyAssignmentRecordsTable(), p.assetTaxonomyAssignments);
  all(db::ActivityRecordsTable(), p.activities);
  all(db::QuoteRecordsTable(), p.quotes);
  all(db::HoldingsSnapshotRecordsTable(), p.holdingsSnapshots);
  all(db::SnapshotPositionRecordsTable(), p.snapshotPositions);
  all(db::SnapshotBalanceRecordsTable(), p.snapshotBalances);
  all(db::ImportTemplateRecordsTable(), p.importTemplates);
  insertSettings(s, p.settings, now);
}

void JsonRestoreService::insertSettings(db::DatabaseSession& s,
                                        const std::vector<std::pair<std::string, std::string>>& settings,
                                        UnixTime now) {
  const db::AppKvTable kv;
  for (const auto& [key, value] : settings) {
    db::AppKvCompanion c;
    c.key = key;
    c.value = value;
    c.updatedAt = now;
    s.insert(kv, c, db::InsertMode::InsertOrReplace);
  }
}

// ---------------------------------------------------------------- service

JsonRestoreService::JsonRestoreService(std::shared_ptr<db::AppDatabase> database,
                                       std::shared_ptr<PreferencesService> preferences,
                                       std::optional<AppLogger> logger)
    : database_(std::move(database)), preferences_(std::move(preferences)), logger_(std::move(logger)) {}

QCoro::Task<RestorePreview> JsonRestoreService::preview(std::shared_ptr<const ExportBundle> bundle) const {
  auto database = database_;
  auto analyse = [bundle](db::DatabaseSession& s) {
    return analyzeAgainstStored(s, *bundle, PlanTarget::discard, UnixTime::now());
  };
  RestorePlan plan = co_await database->run(std::move(analyse));
  co_return RestorePreview{bundle->counts(), plan.skipped, std::move(plan.warnings)};
}

std::pair<ExportRowCounts, ExportRowCounts> JsonRestoreService::writeRestore(db::DatabaseSession& s,
                                                                            const ExportBundle& bundle,
                                                                            RestoreMode mode, UnixTime now) {
  const bool replace = mode == RestoreMode::replace;
  // A replace empties every ledger table children first, so no cascade
  // or restriction ever acts; with the foreign keys enforced SQLite still
  // deletes row by row and probes the parents of every row inserted.
  // Off for this one transaction (the pragma acts only outside one), the
  // tables are emptied whole, and the references are checked once before
  // the commit instead.
  ForeignKeysOff foreignKeysOff(s, replace);
  auto body = [&](db::DatabaseSession& s) {
    // A whole ledger's rows and indexes go through the page cache: at its
    // small default the inserts into the random-keyed indexes read and
    // write the same pages again and again, and every spill of a full
    // cache syncs the journal first. Room for about a ledger of this size;
    // pages are taken only as they are used.
    const PragmaScope cache(s, "cache_size", "-524288");
    // The library zeroes every deleted cell and freed page by default: an
    // emptied ledger is written over once more and journaled for it. Here
    // only where it costs no extra writes: the freed pages are the ones the
    // restore's rows fill next, and the copy taken before holds the same
    // rows anyway.
    const PragmaScope secureDelete(s, "secure_delete", "FAST");
    // The marker triggers would mark every row the restore writes; one
    // "@all" mark stands for them all. Dropped and put back inside the
    // transaction, so a failure restores them too.
    for (std::string_view name : db::projectionTriggerNames()) {
      s.connection().exec("DROP TRIGGER IF EXISTS " + db::quoteIdentifier(name));
    }
    if (replace) clearBusinessData(s);
    // A replace checked this bundle against no stored keys before it began.
    const RestorePlan plan = replace ? analyze(bundle, ExistingKeys{}, PlanTarget::insert, &s, now, true)
                                     : analyzeAgainstStored(s, bundle, PlanTarget::insert, now);
    s.connection().exec(db::projectionTriggerScript());
    // Committed with the rows: the projection's rebuild runs after the
    // commit, and a stop before it must not leave the old projection
    // looking current.
    s.connection().exec(db::projectionSeedSql());
    if (replace) requireIntactReferences(s);
    return std::pair{plan.insertedCounts(), plan.skipped};
  };
  return s.transaction(body);
}

QCoro::Task<RestoreResult> JsonRestoreService::restore(SaveBackup saveBackup,
                                                       std::shared_ptr<const ExportBundle> bundle,
                                                       RestoreMode mode) const {
  auto database = database_;
  RestoreResult result;
  if (mode == RestoreMode::replace) {
    // The whole bundle is checked before anything is kept, saved or
    // written. The check needs the bundle alone: it runs on a thread of its
    // own while the worker takes the two copies, and neither is kept, saved
    // or logged unless it passed.
    QFuture<std::exception_ptr> check = checkOffThread(bundle);
    std::optional<QString> copyPath;
    std::optional<JsonExportService> exporter;
    std::optional<std::pair<ExportedFile, ExportSummary>> jsonCopy;
    std::exception_ptr failure;
    try {
      // The bundle lacks widget targets, limits, import history and more: a
      // database copy first, kept among the local backups.
      copyPath = co_await db::takePreRestoreCopy(database);
      // A JSON copy would put an encrypted ledger on disk in clear.
      if (db::fileStateOfPath(database->filePath()) != db::DatabaseFileState::encrypted) {
        exporter.emplace(database, preferences_, logger_, QString());
        jsonCopy = co_await exporter->exportFileUnlogged();
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (const std::exception_ptr invalid = co_await check) {
      if (copyPath) db::deleteQuietly(*copyPath);
      std::rethrow_exception(invalid);
    }
    if (copyPath) {
      result.databaseBackupPath = copyPath;
      if (logger_) logger_->info(QStringLiteral("[恢复] 已保留数据库副本 | 路径=") + *copyPath);
    }
    if (failure) std::rethrow_exception(failure);
    if (jsonCopy) {
      exporter->logSummary(jsonCopy->second);
      QByteArray bytes = std::move(jsonCopy->first.bytes);
      jsonCopy.reset();
      const QString fileName = QStringLiteral("cindral-backup-before-restore-") +
                               exportStamp(QDateTime::currentDateTime()) + QStringLiteral(".json");
      if (saveBackup) result.backupPath = co_await saveBackup(fileName, bytes);
      result.backupBytes = std::move(bytes);
      if (logger_) {
        logger_->info(QStringLiteral("[恢复] 已生成替换前备份 | 文件=") + fileName + QStringLiteral(" | 路径=") +
                      result.backupPath.value_or(QStringLiteral("内存")));
      }
    }
  }

  const UnixTime now = UnixTime::now();
  auto write = [bundle, mode, now](db::DatabaseSession& s) { return writeRestore(s, *bundle, mode, now); };
  auto counts = co_await database->run(std::move(write));
  result.inserted = counts.first;
  result.skipped = counts.second;

  projection::ProjectionRepository projection(database);
  co_await projection.rebuild();

  if (mode == RestoreMode::replace) co_await restorePreferences(*bundle);

  if (logger_) {
    logger_->info(QStringLiteral("[恢复] 完成 | 模式=%1 | 账户=%2 | 资产=%3 | 活动=%4 | 行情=%5 | 快照=%6 | 跳过=%7 | "
                                 "投影缓存已标记重建")
                      .arg(restoreModeName(mode))
                      .arg(result.inserted.accounts)
                      .arg(result.inserted.assets)
                      .arg(result.inserted.activities)
                      .arg(result.inserted.quotes)
                      .arg(result.inserted.holdingsSnapshots)
                      .arg(result.skipped.total()));
  }
  co_return result;
}

QCoro::Task<void> JsonRestoreService::restorePreferences(const ExportBundle& bundle) const {
  if (!preferences_) co_return;
  auto preferences = preferences_;
  const Json prefs = bundle.preferences;
  try {
    if (const Json* theme = field(prefs, "themeMode"); theme && theme->is_string()) {
      for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
        if (themeModeName(mode).toStdString() == theme->get<std::string>()) {
          co_await preferences->setThemeMode(mode);
          break;
        }
      }
    }
    if (const Json* locale = field(prefs, "localeMode"); locale && locale->is_string()) {
      co_await preferences->setLocaleMode(
          appLocaleModeFromStorage(QString::fromStdString(locale->get<std::string>())));
    }
  } catch (const std::exception& e) {
    if (logger_) logger_->warning(QStringLiteral("恢复界面偏好失败，数据库数据已保留"), QString::fromUtf8(e.what()));
  }
}

}  // namespace cindral::exporting
