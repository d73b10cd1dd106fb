#include "features/export/data/json_export_service.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <stdexcept>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/database/app_database.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/app_kv.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/asset_taxonomy_assignment_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/import_template_records.h"
#include "core/database/tables/platform_records.h"
#include "core/database/tables/portfolio_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/preferences/preferences_service.h"
#include "features/export/data/record_fields.h"
#include "features/export/data/stored_cells.h"

namespace cindral::exporting {

namespace {

using db::UnixTime;

Json text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json dec(const Decimal& v) { return Json(v.toString()); }
Json dec(const std::optional<Decimal>& v) { return v ? Json(v->toString()) : Json(nullptr); }
Json instant(UnixTime t) { return Json(exportInstantText(t)); }
Json instant(const std::optional<UnixTime>& t) { return t ? instant(*t) : Json(nullptr); }
Json flag(const std::optional<bool>& v) { return v ? Json(*v) : Json(nullptr); }

// A stored value in the file's form: decimals and instants as text, absent
// values as null.
Json exportValue(const std::string& v) { return Json(v); }
Json exportValue(const std::optional<std::string>& v) { return text(v); }
Json exportValue(std::int64_t v) { return Json(v); }
[[maybe_unused]] Json exportValue(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
Json exportValue(bool v) { return Json(v); }
Json exportValue(const std::optional<bool>& v) { return flag(v); }
Json exportValue(const Decimal& v) { return dec(v); }
Json exportValue(const std::optional<Decimal>& v) { return dec(v); }
Json exportValue(UnixTime t) { return instant(t); }
Json exportValue(const std::optional<UnixTime>& t) { return instant(t); }

// A record as the file holds it: the table's columns under their field
// names in column order, but for those the file leaves out.
template <class Row>
Json recordJson(const Row& r, record_fields::LeftOut leftOut = {}) {
  Json j = Json::object();
  r.forEachField([&](std::string_view key, const auto& v) {
    if (!record_fields::leftOut(leftOut, key)) j[std::string(key)] = exportValue(v);
  });
  return j;
}

Json platformJson(const db::PlatformRecord& r) { return recordJson(r); }

Json portfolioJson(const db::PortfolioRecord& r) { return recordJson(r, record_fields::kPortfolio); }

Json accountJson(const db::AccountRecord& r) { return recordJson(r, record_fields::kAccount); }

// A record whose file keeps an order of its own: the fields its table's
// file order names, in that order.
template <class Row>
Json fileOrderJson(const Row& r) {
  Json all = recordJson(r);
  Json j = Json::object();
  for (std::string_view key : Row::kFileOrder) j[std::string(key)] = std::move(all[std::string(key)]);
  return j;
}

Json assetJson(const db::AssetRecord& r) { return fileOrderJson(r); }

Json activityJson(const db::ActivityRecord& r) { return recordJson(r, record_fields::kActivity); }

Json quoteJson(const db::QuoteRecord& r) { return recordJson(r, record_fields::kQuote); }

Json snapshotJson(const db::HoldingsSnapshotRecord& r) { return recordJson(r, record_fields::kHoldingsSnapshot); }

Json positionJson(const db::SnapshotPositionRecord& r) { return recordJson(r, record_fields::kSnapshotChild); }

Json balanceJson(const db::SnapshotBalanceRecord& r) { return recordJson(r, record_fields::kSnapshotChild); }

Json taxonomyJson(const db::TaxonomyRecord& r) { return recordJson(r); }

Json categoryJson(const db::TaxonomyCategoryRecord& r) { return recordJson(r); }

Json assignmentJson(const db::AssetTaxonomyAssignmentRecord& r) { return recordJson(r); }

Json templateJson(const db::ImportTemplateRecord& r) { return recordJson(r); }

// ------------------------------------------------------------ direct text of the two large tables
//
// Activities and quotes are written without building a JSON value: the
// same text as the serializer gives for their records (the tests compare
// both), at a fraction of the cost.

// A JSON string as the serializer writes it: plain ASCII as it stands,
// anything else through the serializer itself.
void appendJsonString(std::string& out, std::string_view v) {
  bool plain = true;
  for (unsigned char c : v) {
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += '"';
    out += v;
    out += '"';
  } else {
    out += Json(std::string(v)).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

// One record at the list's depth: members at six blanks, the brace at four.
class RecordText {
 public:
  explicit RecordText(std::string& out) : out_(out) { out_ += '{'; }
  ~RecordText() { out_ += "\n    }"; }
  RecordText(const RecordText&) = delete;
  RecordText& operator=(const RecordText&) = delete;

  void text(std::string_view k, const std::string& v) {
    key(k);
    appendJsonString(out_, v);
  }
  void text(std::string_view k, const std::optional<std::string>& v) {
    if (v) return text(k, *v);
    key(k);
    out_ += "null";
  }
  void decimal(std::string_view k, const Decimal& v) {
    key(k);
    out_ += '"';
    v.appendTo(out_);
    out_ += '"';
  }
  void decimal(std::string_view k, const std::optional<Decimal>& v) {
    if (v) return decimal(k, *v);
    key(k);
    out_ += "null";
  }
  void time(std::string_view k, UnixTime t) {
    key(k);
    out_ += '"';
    appendExportInstant(out_, t);
    out_ += '"';
  }
  void flag(std::string_view k, bool v) {
    key(k);
    out_ += v ? "true" : "false";
  }
  void flag(std::string_view k, const std::optional<bool>& v) {
    if (v) return flag(k, *v);
    key(k);
    out_ += "null";
  }
  // A column by its stored type, as the record's JSON would hold it.
  void field(std::string_view k, const std::string& v) { text(k, v); }
  void field(std::string_view k, const std::optional<std::string>& v) { text(k, v); }
  void field(std::string_view k, const Decimal& v) { decimal(k, v); }
  void field(std::string_view k, const std::optional<Decimal>& v) { decimal(k, v); }
  void field(std::string_view k, UnixTime t) { time(k, t); }
  void field(std::string_view k, const std::optional<UnixTime>& t) {
    if (t) return time(k, *t);
    key(k);
    out_ += "null";
  }
  void field(std::string_view k, bool v) { flag(k, v); }
  void field(std::string_view k, const std::optional<bool>& v) { flag(k, v); }

 private:
  void key(std::string_view k) {
    // Lengths known here: no strlen per member.
    constexpr std::string_view lead = ",\n      \"";
    out_.append(first_ ? lead.substr(1) : lead);
    first_ = false;
    out_.append(k);
    out_.append("\": ", 3);
  }
  std::string& out_;
  bool first_ = true;
};

// Both in the records' own column order, as activityJson and quoteJson
// write them (the columns the file leaves out are not written).
template <class Row>
void recordText(std::string& out, const Row& r, record_fields::LeftOut leftOut) {
  RecordText t(out);
  r.forEachField([&](std::string_view key, const auto& v) {
    if (!record_fields::leftOut(leftOut, key)) t.field(key, v);
  });
}

void activityText(std::string& out, const db::ActivityRecord& r) { recordText(out, r, record_fields::kActivity); }

void quoteText(std::string& out, const db::QuoteRecord& r) { recordText(out, r, record_fields::kQuote); }

// ------------------------------------------------------------ straight from the statement
//
// The two large tables' records written from the row's cells, without
// building the record first. Only for cells the record's own reading would
// take as they stand (text as text, times and flags as integers, decimals
// already in their canonical text); any other row goes the long way, so
// the text and every failure stay those of the mapped record.

// A record's members as the record text writes them.
class CellText {
 public:
  explicit CellText(std::string& out) : out_(out) { out_ += '{'; }
  ~CellText() { out_ += "\n    }"; }
  CellText(const CellText&) = delete;
  CellText& operator=(const CellText&) = delete;

  void text(std::string_view k, std::string_view v) {
    key(k);
    appendJsonString(out_, v);
  }
  void text(std::string_view k, const std::optional<std::string_view>& v) {
    if (v) return text(k, *v);
    key(k);
    out_ += "null";
  }
  void decimal(std::string_view k, const std::optional<std::string_view>& v) {
    key(k);
    if (!v) {
      out_ += "null";
      return;
    }
    out_ += '"';
    out_ += *v;
    out_ += '"';
  }
  void time(std::string_view k, UnixTime t) {
    key(k);
    out_ += '"';
    appendExportInstant(out_, t);
    out_ += '"';
  }
  void flag(std::string_view k, const std::optional<bool>& v) {
    key(k);
    out_ += !v ? "null" : *v ? "true" : "false";
  }

 private:
  void key(std::string_view k) {
    // Lengths known here: no strlen per member.
    constexpr std::string_view lead = ",\n      \"";
    out_.append(first_ ? lead.substr(1) : lead);
    first_ = false;
    out_.append(k);
    out_.append("\": ", 3);
  }
  std::string& out_;
  bool first_ = true;
};

template <class Row>
bool activityTextFromCells(std::string& out, const Row& row, const db::ColumnPlan& plan) {
  StoredCellsOf<Row> c(row, plan);
  const ActivityCells a = readActivityCells(c);
  if (!c.ok()) return false;
  CellText t(out);
  t.text("id", a.id);
  t.text("accountId", a.accountId);
  t.text("assetId", a.assetId);
  t.text("type", a.type);
  t.text("subtype", a.subtype);
  t.text("status", a.status);
  t.time("activityDate", a.activityDate);
  t.decimal("quantity", a.quantity);
  t.decimal("unitPrice", a.unitPrice);
  t.decimal("amount", a.amount);
  t.decimal("fee", a.fee);
  t.decimal("tax", a.tax);
  t.decimal("splitRatio", a.splitRatio);
  t.text("currency", a.currency);
  t.text("notes", a.notes);
  t.text("sourceGroupId", a.sourceGroupId);
  t.text("idempotencyKey", a.idempotencyKey);
  t.text("sourceRecordId", a.sourceRecordId);
  t.text("sourceSystem", a.sourceSystem);
  t.text("metadataJson", a.metadataJson);
  t.flag("isExternal", a.isExternal);
  t.decimal("fxRate", a.fxRate);
  t.text("activityTypeOverride", a.activityTypeOverride);
  t.flag("needsReview", a.needsReview);
  t.flag("isUserModified", a.isUserModified);
  t.time("createdAt", a.createdAt);
  t.time("updatedAt", a.updatedAt);
  return true;
}

template <class Row>
bool quoteTextFromCells(std::string& out, const Row& row, const db::ColumnPlan& plan) {
  using Col = db::QuoteRecordsTable::Col;
  StoredCellsOf<Row> c(row, plan);
  const auto id = c.text(Col::id);
  const auto assetId = c.text(Col::assetId);
  const auto day = c.time(Col::day);
  const std::optional<std::string_view> close = c.decimal(Col::close);
  const auto open = c.optDecimal(Col::open);
  const auto high = c.optDecimal(Col::high);
  const auto low = c.optDecimal(Col::low);
  const auto volume = c.optDecimal(Col::volume);
  const auto adjClose = c.optDecimal(Col::adjClose);
  const auto currency = c.text(Col::currency);
  const auto source = c.text(Col::source);
  const auto isAdjusted = c.flag(Col::isAdjusted);
  const auto adjustmentNote = c.optText(Col::adjustmentNote);
  const auto createdAt = c.time(Col::createdAt);
  (void)c.optTime(Col::updatedAt);
  (void)c.optTime(Col::deletedAt);
  if (!c.ok()) return false;
  CellText t(out);
  t.text("id", id);
  t.text("assetId", assetId);
  t.time("day", day);
  t.decimal("close", close);
  t.decimal("open", open);
  t.decimal("high", high);
  t.decimal("low", low);
  t.decimal("volume", volume);
  t.decimal("adjClose", adjClose);
  t.text("currency", currency);
  t.text("source", source);
  t.flag("isAdjusted", isAdjusted);
  t.text("adjustmentNote", adjustmentNote);
  t.time("createdAt", createdAt);
  return true;
}

QString upperTrimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toUpper(); }

// Every row of a query, one at a time: nothing of a large table is held.
template <class TableT, class F>
void forEachRow(db::DatabaseSession& s, const TableT& table, std::string_view tail, F&& fn) {
  std::string sql = "SELECT * FROM " + db::quoteIdentifier(table.sqlName());
  if (!tail.empty()) {
    sql += ' ';
    sql += tail;
  }
  std::optional<db::ColumnPlan> plan;
  s.query(sql, {}, [&](const db::SqliteStatement& row) {
    if (!plan) plan.emplace(table.plan(row));
    fn(table.map(row, *plan));
  });
}

// The cells of a batch of rows copied out of the statement, so that their
// text can be written on another thread while the statement moves on.
class CapturedRows {
 public:
  explicit CapturedRows(std::size_t rows = 0) : capacity_(rows) {}
  void capture(const db::SqliteStatement& row) {
    if (columns_ < 0) {
      columns_ = row.columnCount();
      cells_.reserve(capacity_ * static_cast<std::size_t>(columns_));
      bytes_.reserve(capacity_ * 512);
    }
    for (int i = 0; i < columns_; ++i) {
      const db::SqlValueView v = row.valueAt(i);
      cells_.push_back({v.type, v.integer, v.real, bytes_.size(), v.text.size()});
      bytes_.append(v.text);
    }
    ++rows_;
  }
  std::size_t rows() const { return rows_; }
  db::SqlValueView at(std::size_t row, int column) const {
    if (column < 0 || column >= columns_) return {};
    const Cell& c = cells_[row * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
    return {c.type, c.integer, c.real, std::string_view(bytes_).substr(c.at, c.size)};
  }

 private:
  struct Cell {
    db::SqlType type;
    std::int64_t integer;
    double real;
    std::size_t at, size;
  };
  std::size_t capacity_;
  int columns_ = -1;
  std::size_t rows_ = 0;
  std::vector<Cell> cells_;
  std::string bytes_;
};

// One captured row, read as the statement's row would be.
class CapturedRow final : public db::RowSource {
 public:
  CapturedRow(const CapturedRows& rows, std::size_t row) : rows_(rows), row_(row) {}
  int columnIndex(std::string_view) const override { return -1; }
  db::SqlValueView valueAt(int index) const override { return rows_.at(row_, index); }

 private:
  const CapturedRows& rows_;
  std::size_t row_;
};

// Receives the bundle in the order of the file: the settings first (the
// header needs the base currency), then the fourteen lists.
class BundleSink {
 public:
  virtual ~BundleSink() = default;
  virtual void settings(std::vector<std::pair<std::string, std::string>> appKv, std::string baseCurrency) = 0;
  virtual void beginList(int list) = 0;
  virtual void record(Json record) = 0;
  // The text sink takes a record's text directly; others get nothing here.
  virtual bool takesText() const { return false; }
  virtual std::string* beginRecordText() { return nullptr; }
  virtual void endRecordText() {}
  virtual void endList() = 0;
};

// Every row of a large table as a record: its text straight from the
// cells where the sink takes text and the cells allow, else the mapped row.
// For the text sink the statement's cells are copied out in batches and
// written by a helper thread, while the statement reads on; the sink is
// used by that thread alone until the list is done, and the first failure
// of either side ends both.
template <class TableT, class FromCells, class ToJson, class ToText>
void emitRows(db::DatabaseSession& s, BundleSink& sink, const TableT& table, std::string_view tail,
              FromCells fromCells, ToJson toJson, ToText toText) {
  std::string sql = "SELECT * FROM " + db::quoteIdentifier(table.sqlName());
  if (!tail.empty()) {
    sql += ' ';
    sql += tail;
  }
  std::optional<db::ColumnPlan> plan;
  if (!sink.takesText()) {
    s.query(sql, {}, [&](const db::SqliteStatement& row) {
      if (!plan) plan.emplace(table.plan(row));
      sink.record(toJson(table.map(row, *plan)));
    });
    return;
  }
  constexpr std::size_t kBatch = 512;
  constexpr std::size_t kAhead = 4;  // batches
  std::mutex mutex;
  std::condition_variable filled, drained;
  std::deque<CapturedRows> queue;
  bool done = false, stop = false;
  std::exception_ptr failure;
  std::thread writer([&] {
    try {
      for (;;) {
        CapturedRows batch;
        {
          std::unique_lock lock(mutex);
          filled.wait(lock, [&] { return stop || done || !queue.empty(); });
          if (stop || queue.empty()) return;
          batch = std::move(queue.front());
          queue.pop_front();
        }
        drained.notify_one();
        for (std::size_t r = 0; r < batch.rows(); ++r) {
          const CapturedRow row(batch, r);
          std::string* out = sink.beginRecordText();
          const std::size_t mark = out->size();
          if (!fromCells(*out, row, *plan)) {
            out->resize(mark);
            toText(*out, table.map(row, *plan));
          }
          sink.endRecordText();
        }
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      failure = std::current_exception();
      stop = true;
      drained.notify_all();
    }
  });
  auto finish = [&](bool abandon) {
    {
      std::lock_guard lock(mutex);
      done = true;
      stop = stop || abandon;
    }
    filled.notify_all();
    writer.join();
  };
  try {
    CapturedRows batch(kBatch);
    auto hand = [&] {
      std::unique_lock lock(mutex);
      drained.wait(lock, [&] { return stop || queue.size() < kAhead; });
      if (stop) throw std::runtime_error("export writer stopped");  // its failure is given below
      queue.push_back(std::move(batch));
      batch = CapturedRows(kBatch);
      lock.unlock();
      filled.notify_one();
    };
    s.query(sql, {}, [&](const db::SqliteStatement& row) {
      if (!plan) plan.emplace(table.plan(row));
      batch.capture(row);
      if (batch.rows() == kBatch) hand();
    });
    if (batch.rows() > 0) hand();
  } catch (...) {
    finish(true);
    if (failure) std::rethrow_exception(failure);
    throw;
  }
  finish(false);
  if (failure) std::rethrow_exception(failure);
}

enum ListIndex { kPlatforms, kPortfolios, kAccounts, kAssets, kActivities, kQuotes, kFxRates, kSnapshots,
                 kPositions, kBalances, kTaxonomies, kCategories, kAssignments, kTemplates };

constexpr const char* kListKeys[] = {"platforms",         "portfolios",        "accounts",
                                     "assets",            "activities",        "quotes",
                                     "fxRates",           "holdingsSnapshots", "snapshotPositions",
                                     "snapshotBalances",  "taxonomies",        "taxonomyCategories",
                                     "assetTaxonomyAssignments", "importTemplates"};

void walkBundle(db::DatabaseSession& s, BundleSink& sink) {
  constexpr std::string_view live = "WHERE deleted_at IS NULL";
  std::vector<std::pair<std::string, std::string>> kv;
  std::optional<std::string> base;
  for (const auto& row : s.select(db::AppKvTable())) {
    if (row.key == "finance.base_currency") base = row.value;
    kv.emplace_back(row.key, row.value);
  }
  sink.settings(std::move(kv), upperTrimmed(base.value_or("USD")).toStdString());

  auto list = [&](int index, auto&& body) {
    sink.beginList(index);
    body();
    sink.endList();
  };
  list(kPlatforms, [&] { forEachRow(s, db::PlatformRecordsTable(), live, [&](const auto& r) { sink.record(platformJson(r)); }); });
  list(kPortfolios, [&] { forEachRow(s, db::PortfolioRecordsTable(), live, [&](const auto& r) { sink.record(portfolioJson(r)); }); });
  list(kAccounts, [&] { forEachRow(s, db::AccountRecordsTable(), live, [&](const auto& r) { sink.record(accountJson(r)); }); });
  // The FX pair assets, for the rates derived from their quotes.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view t) const noexcept { return std::hash<std::string_view>()(t); }
  };
  std::unordered_map<std::string, std::pair<std::string, std::pair<std::string, std::string>>, TextHash,
                     std::equal_to<>>
      fxPairs;
  list(kAssets, [&] {
    forEachRow(s, db::AssetRecordsTable(), live, [&](const db::AssetRecord& r) {
      if (r.instrumentType == "fx") {
        if (auto pair = parseFxPair(r.symbol)) fxPairs.emplace(r.id, std::pair{r.symbol, *pair});
      }
      sink.record(assetJson(r));
    });
  });
  list(kActivities, [&] {
    emitRows(s, sink, db::ActivityRecordsTable(), live, activityTextFromCells<CapturedRow>, activityJson, activityText);
  });
  list(kQuotes, [&] {
    emitRows(s, sink, db::QuoteRecordsTable(), live, quoteTextFromCells<CapturedRow>, quoteJson, quoteText);
  });
  list(kFxRates, [&] {
    if (fxPairs.empty()) return;
    // The same quotes once more, in the same order, inside the same read;
    // a row of another asset is passed over without being read whole (the
    // pass above has read every one).
    const db::QuoteRecordsTable quotes;
    std::optional<db::ColumnPlan> plan;
    s.query("SELECT * FROM " + db::quoteIdentifier(quotes.sqlName()) + " " + std::string(live), {},
            [&](const db::SqliteStatement& row) {
      if (!plan) plan.emplace(quotes.plan(row));
      const int assetColumn = plan->indexOf(db::QuoteRecordsTable::Col::assetId);
      if (assetColumn >= 0) {
        const db::SqlValueView asset = row.valueAt(assetColumn);
        if (asset.type == db::SqlType::Text && !fxPairs.contains(asset.text)) return;
      }
      const db::QuoteRecord q = quotes.map(row, *plan);
      auto it = fxPairs.find(q.assetId);
      if (it == fxPairs.end()) return;
      Json j = Json::object();
      j["assetId"] = q.assetId;
      j["symbol"] = it->second.first;
      j["from"] = it->second.second.first;
      j["to"] = it->second.second.second;
      j["day"] = instant(q.day);
      j["rate"] = dec(q.close);
      j["source"] = q.source;
      j["createdAt"] = instant(q.createdAt);
      sink.record(std::move(j));
    });
  });
  // Positions and balances of a soft-deleted snapshot would name a snapshot
  // the bundle lacks and fail its own restore: only those of exported ones.
  std::unordered_set<std::string> snapshotIds;
  list(kSnapshots, [&] {
    forEachRow(s, db::HoldingsSnapshotRecordsTable(), live, [&](const db::HoldingsSnapshotRecord& r) {
      snapshotIds.insert(r.id);
      sink.record(snapshotJson(r));
    });
  });
  list(kPositions, [&] {
    forEachRow(s, db::SnapshotPositionRecordsTable(), {}, [&](const db::SnapshotPositionRecord& r) {
      if (snapshotIds.contains(r.snapshotId)) sink.record(positionJson(r));
    });
  });
  list(kBalances, [&] {
    forEachRow(s, db::SnapshotBalanceRecordsTable(), {}, [&](const db::SnapshotBalanceRecord& r) {
      if (snapshotIds.contains(r.snapshotId)) sink.record(balanceJson(r));
    });
  });
  list(kTaxonomies, [&] { forEachRow(s, db::TaxonomyRecordsTable(), live, [&](const auto& r) { sink.record(taxonomyJson(r)); }); });
  list(kCategories, [&] { forEachRow(s, db::TaxonomyCategoryRecordsTable(), live, [&](const auto& r) { sink.record(categoryJson(r)); }); });
  list(kAssignments, [&] {
    forEachRow(s, db::AssetTaxonomyAssignmentRecordsTable(), live, [&](const auto& r) { sink.record(assignmentJson(r)); });
  });
  list(kTemplates, [&] { forEachRow(s, db::ImportTemplateRecordsTable(), {}, [&](const auto& r) { sink.record(templateJson(r)); }); });
}

// Collects the bundle in memory.
class BundleCollector final : public BundleSink {
 public:
  ExportBundle bundle;
  void settings(std::vector<std::pair<std::string, std::string>> appKv, std::string baseCurrency) override {
    bundle.appKv = std::move(appKv);
    bundle.baseCurrency = std::move(baseCurrency);
  }
  void beginList(int list) override { current_ = &listOf(list); }
  void record(Json record) override { current_->push_back(std::move(record)); }
  void endList() override { current_ = nullptr; }

 private:
  std::vector<Json>& listOf(int i) {
    std::vector<Json>* lists[] = {&bundle.platforms,         &bundle.portfolios,         &bundle.accounts,
                                  &bundle.assets,            &bundle.activities,         &bundle.quotes,
                                  &bundle.fxRates,           &bundle.holdingsSnapshots,  &bundle.snapshotPositions,
                                  &bundle.snapshotBalances,  &bundle.taxonomies,         &bundle.taxonomyCategories,
                                  &bundle.assetTaxonomyAssignments, &bundle.importTemplates};
    return *lists[i];
  }
  std::vector<Json>* current_ = nullptr;
};

// The reserved room of a large text, faulted in ahead of the writes.
// Touching fresh pages one fault at a time dominates writing hundreds of
// megabytes: the room is asked for in huge pages and populated in large
// steps, by a helper thread that keeps a step or two ahead of the writer,
// and by the writer itself for any step the helper has not taken yet. All
// of it is hints: contents never change, and a refusal costs nothing.
class FreshRoom {
 public:
  FreshRoom(char* data, std::size_t capacity)
      : begin_(reinterpret_cast<std::uintptr_t>(data)),
        first_((begin_ + kHuge - 1) & ~(kHuge - 1)),
        last_((begin_ + capacity) & ~(kHuge - 1)),
        next_(first_) {
    if (last_ <= first_) return;
    madvise(reinterpret_cast<void*>(first_), last_ - first_, MADV_HUGEPAGE);
    if (last_ - first_ >= 4 * kStep) {
      for (auto& helper : helpers_) helper = std::thread([this] { runHelper(); });
    }
  }
  ~FreshRoom() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& helper : helpers_) {
      if (helper.joinable()) helper.join();
    }
  }
  FreshRoom(const FreshRoom&) = delete;
  FreshRoom& operator=(const FreshRoom&) = delete;

  // The writer is about to fill the room up to `bytes` from its start.
  void needUpTo(std::size_t bytes) {
    const std::uintptr_t need = begin_ + bytes;
    while (next_.load(std::memory_order_relaxed) < std::min(need, last_)) {
      if (!claim(need)) break;
    }
    if (helpers_[0].joinable()) {
      {
        std::lock_guard lock(mutex_);
        written_ = need;
      }
      wake_.notify_all();
    }
  }

 private:
  static constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  static constexpr std::uintptr_t kStep = std::uintptr_t(32) << 20;

  // Populates the next unclaimed step below `limit`; false when none is left.
  bool claim(std::uintptr_t limit) {
    std::uintptr_t at = next_.load(std::memory_order_relaxed);
    std::uintptr_t to;
    do {
      if (at >= std::min(limit, last_) || failed_.load(std::memory_order_relaxed)) return false;
      to = std::min(at + kStep, last_);
    } while (!next_.compare_exchange_weak(at, to, std::memory_order_relaxed));
#ifdef MADV_POPULATE_WRITE
    if (madvise(reinterpret_cast<void*>(at), to - at, MADV_POPULATE_WRITE) != 0) failed_ = true;
#else
    failed_ = true;
#endif
    return true;
  }

  void runHelper() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      const std::uintptr_t limit = std::max(written_, begin_) + 3 * kStep;
      if (next_.load(std::memory_order_relaxed) >= std::min(limit, last_) || failed_) {
        if (next_.load(std::memory_order_relaxed) >= last_ || failed_) return;
        wake_.wait(lock);
        continue;
      }
      lock.unlock();
      claim(limit);
      lock.lock();
    }
  }

  const std::uintptr_t begin_, first_, last_;
  std::atomic<std::uintptr_t> next_;
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uintptr_t written_ = 0;
  bool stop_ = false;
  std::thread helpers_[2];
};

// Writes the file's text as it goes, in exactly the form of
// ExportBundle::toJsonBytes: only one record is in memory at a time.
class BundleTextWriter final : public BundleSink {
 public:
  struct Header {
    QDateTime exportedAt;
    std::string appVersion;
    Json preferences = Json::object();
  };

  BundleTextWriter(QByteArray& bytes, Header header)
      : bytes_(bytes),
        serializer_(nlohmann::detail::output_adapter<char>(out_), ' ', Json::error_handler_t::replace),
        header_(std::move(header)) {}

  void settings(std::vector<std::pair<std::string, std::string>> appKv, std::string baseCurrency) override {
    appKv_ = std::move(appKv);
    member("schemaVersion", Json(1));
    member("appName", Json("Cindral"));
    member("appVersion", Json(header_.appVersion));
    member("exportedAt", Json(utcInstantText(header_.exportedAt)));
    member("baseCurrency", Json(baseCurrency));
  }
  void beginList(int list) override {
    if (list == kTemplates) {
      Json kv = Json::object();
      for (const auto& [k, v] : appKv_) kv[k] = v;
      Json settings = Json::object();
      settings["appKv"] = std::move(kv);
      settings["preferences"] = header_.preferences;
      member("settings", settings);
    }
    key(kListKeys[list]);
    out_ += '[';
    elements_ = 0;
    list_ = list;
  }
  void record(Json record) override {
    beginRecordText();
    serializer_.dump(record, true, false, 2, 4);
    endRecordText();
  }
  bool takesText() const override { return true; }
  std::string* beginRecordText() override {
    ++counts[list_];
    out_ += elements_++ ? ",\n    " : "\n    ";
    return &out_;
  }
  void endRecordText() override {
    // Into the result in large steps.
    if (out_.size() > (1u << 20)) flush();
  }
  void endList() override { out_ += elements_ ? "\n  ]" : "]"; }
  void finish() {
    out_ += "\n}";
    flush();
  }

  int counts[14] = {};

 private:
  void key(const char* name) {
    out_ += first_ ? "{\n  \"" : ",\n  \"";
    first_ = false;
    out_ += name;
    out_ += "\": ";
  }
  void member(const char* name, const Json& value) {
    key(name);
    serializer_.dump(value, true, false, 2, 2);
  }

  void flush() {
    const qsizetype need = bytes_.size() + static_cast<qsizetype>(out_.size());
    if (need > bytes_.capacity()) room_.reset();  // this append moves the buffer
    if (!room_ && need <= bytes_.capacity()) {
      room_.emplace(const_cast<char*>(bytes_.constData()), static_cast<std::size_t>(bytes_.capacity()));
    }
    if (room_) room_->needUpTo(static_cast<std::size_t>(need));
    bytes_.append(out_.data(), static_cast<qsizetype>(out_.size()));
    out_.clear();
  }

  QByteArray& bytes_;
  std::string out_;
  nlohmann::detail::serializer<Json> serializer_;
  Header header_;
  std::vector<std::pair<std::string, std::string>> appKv_;
  bool first_ = true;
  int elements_ = 0;
  int list_ = 0;
  std::optional<FreshRoom> room_;
};

}  // namespace

JsonExportService::JsonExportService(std::shared_ptr<db::AppDatabase> database,
                                     std::shared_ptr<PreferencesService> preferences, std::optional<AppLogger> logger,
                                     QString appVersion, Clock clock)
    : database_(std::move(database)),
      preferences_(std::move(preferences)),
      logger_(std::move(logger)),
      appVersion_(std::move(appVersion)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })) {}

ExportBundle JsonExportService::readBundle(db::DatabaseSession& s) {
  BundleCollector collector;
  walkBundle(s, collector);
  return std::move(collector.bundle);
}

Json JsonExportService::preferencesJson() const {
  Json prefs = Json::object();
  if (preferences_) {
    prefs["themeMode"] = themeModeName(preferences_->themeMode()).toStdString();
    prefs["localeMode"] = appLocaleModeStorageKey(preferences_->localeMode()).toStdString();
    prefs["screenshotProtection"] = preferences_->screenshotProtection();
    prefs["onboardingCompleted"] = preferences_->onboardingCompleted();
  }
  return prefs;
}

void JsonExportService::logSummary(int accounts, int assets, int activities, int quotes, int snapshots, int fxRates,
                                   int taxonomies, int categories, int assignments) const {
  if (!logger_) return;
  logger_->info(QStringLiteral("[导出] JSON 构建完成 | 账户=%1 | 资产=%2 | 活动=%3 | 行情=%4 | 快照=%5 | 汇率=%6 | 分类=%7/%8/%9")
                    .arg(accounts)
                    .arg(assets)
                    .arg(activities)
                    .arg(quotes)
                    .arg(snapshots)
                    .arg(fxRates)
                    .arg(taxonomies)
                    .arg(categories)
                    .arg(assignments));
}

QCoro::Task<ExportBundle> JsonExportService::build() const {
  const QDateTime exportedAt = clock_();
  auto database = database_;
  auto read = [](db::DatabaseSession& s) { return readBundle(s); };
  ExportBundle bundle = co_await database->transaction(std::move(read));
  bundle.schemaVersion = 1;
  bundle.exportedAt = exportedAt;
  bundle.appName = "Cindral";
  bundle.appVersion = appVersion_.toStdString();
  bundle.preferences = preferencesJson();
  logSummary(static_cast<int>(bundle.accounts.size()), static_cast<int>(bundle.assets.size()),
             static_cast<int>(bundle.activities.size()), static_cast<int>(bundle.quotes.size()),
             static_cast<int>(bundle.holdingsSnapshots.size()), static_cast<int>(bundle.fxRates.size()),
             static_cast<int>(bundle.taxonomies.size()), static_cast<int>(bundle.taxonomyCategories.size()),
             static_cast<int>(bundle.assetTaxonomyAssignments.size()));
  co_return bundle;
}

QCoro::Task<ExportedFile> JsonExportService::exportFile() const {
  auto [file, summary] = co_await exportFileUnlogged();
  logSummary(summary);
  co_return std::move(file);
}

void JsonExportService::logSummary(const ExportSummary& n) const {
  logSummary(n.accounts, n.assets, n.activities, n.quotes, n.snapshots, n.fxRates, n.taxonomies, n.categories,
             n.assignments);
}

QCoro::Task<std::pair<ExportedFile, ExportSummary>> JsonExportService::exportFileUnlogged() const {
  BundleTextWriter::Header header{clock_(), appVersion_.toStdString(), preferencesJson()};
  auto database = database_;
  auto write = [header](db::DatabaseSession& s) {
    auto text = std::make_shared<QByteArray>();
    // Room for the whole text up front, over-estimated (an activity's record
    // runs to about 900 bytes, a quote's to 450): growing a buffer of
    // hundreds of megabytes step by step copies it again and again. Pages
    // reserved and never written are not resident.
    std::int64_t estimate = 1 << 16;
    s.query("SELECT (SELECT count(*) FROM activity_records) * 1000 + (SELECT count(*) FROM quote_records) * 900", {},
            [&](const db::SqliteStatement& row) { estimate += std::get<std::int64_t>(row.value(0)); });
    text->reserve(static_cast<qsizetype>(estimate));
    BundleTextWriter writer(*text, header);
    walkBundle(s, writer);
    writer.finish();
    std::vector<int> counts(std::begin(writer.counts), std::end(writer.counts));
    return std::pair{std::move(text), std::move(counts)};
  };
  auto [text, counts] = co_await database->transaction(std::move(write));
  const ExportSummary summary{counts[kAccounts], counts[kAssets],     counts[kActivities],
                              counts[kQuotes],   counts[kSnapshots],  counts[kFxRates],
                              counts[kTaxonomies], counts[kCategories], counts[kAssignments]};
  ExportedFile file;
  file.bytes = std::move(*text);
  text.reset();
  file.fileName = QStringLiteral("cindral-backup-") + exportStamp(clock_()) + QStringLiteral(".json");
  file.mimeType = QStringLiteral("application/json");
  co_return std::pair{std::move(file), summary};
}

}  // namespace cindral::exporting
