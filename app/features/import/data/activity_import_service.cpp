#include "features/import/data/activity_import_service.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "core/database/daos/activity_dao.h"
#include "core/database/daos/asset_dao.h"
#include "core/database/daos/dao_support.h"
#include "core/database/projection_triggers.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/import_issue_records.h"
#include "core/database/tables/import_run_records.h"
#include "core/database/tables/import_run_row_records.h"
#include "features/assets/data/asset_repository.h"
#include "features/import/data/part_prefetcher.h"
#include "features/activities/data/transfer_linker_service.h"
#include "features/import/domain/import_json_text.h"
#include "features/import/domain/import_keys.h"
#include "features/portfolio/data/kernel_input_mapper.h"
#include "features/portfolio/data/projection_driver.h"
#include "features/portfolio/domain/kernel/fresh_memory.h"
#include "core/sync_outbox/outbox_payload_form.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "core/sync_outbox/sync_payloads.h"
#include "platform/compute/kernel_executor.h"

namespace cindral::csvimport {

namespace {

using db::AccountRecord;
using db::ActivityRecord;
using db::AssetRecord;
using db::DatabaseSession;
using db::UnixTime;
using Json = nlohmann::ordered_json;

constexpr std::size_t kWriteBatch = 200;
constexpr std::size_t kOutboxChunk = 500;
constexpr std::size_t kRowRecordChunk = 500;
// Rows built at a time for writing: whole activity batches and outbox chunks.
constexpr std::size_t kWriteRun = 1000;
static_assert(kWriteRun % kWriteBatch == 0 && kWriteRun % kOutboxChunk == 0);
constexpr int kAssetProgressEvery = 50;

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string lowerTrimmed(const std::string& s) { return qs(s).trimmed().toLower().toStdString(); }
std::string newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }
// Local times ask the zone database on every conversion, and a file repeats
// its days, so the local times seen are kept per thread.
UnixTime unixOf(const QDateTime& t) {
  if (t.timeSpec() != Qt::LocalTime || !t.isValid()) return UnixTime::fromSeconds(t.toSecsSinceEpoch());
  thread_local std::unordered_map<qint64, qint64> cache;
  const qint64 key = t.date().toJulianDay() * 86'400'000 + t.time().msecsSinceStartOfDay();
  if (auto it = cache.find(key); it != cache.end()) return UnixTime::fromSeconds(it->second);
  if (cache.size() > 65536) cache.clear();
  const qint64 seconds = t.toSecsSinceEpoch();
  cache.emplace(key, seconds);
  return UnixTime::fromSeconds(seconds);
}

// Rows name their account by id, account number or name; a later account
// with the same key replaces an earlier one.
class AccountResolver {
 public:
  AccountResolver(const std::vector<AccountRecord>& accounts, const AccountRecord& target) : target_(target) {
    list_ = accounts.empty() ? std::vector<AccountRecord>{target} : accounts;
    for (std::size_t i = 0; i < list_.size(); ++i) {
      const AccountRecord& a = list_[i];
      byId_[a.id] = i;
      if (a.accountNumber) {
        const std::string number = lowerTrimmed(*a.accountNumber);
        if (!number.empty()) byNumber_[number] = i;
      }
      byName_[lowerTrimmed(a.name)] = i;
    }
  }
  const std::vector<AccountRecord>& accounts() const { return list_; }
  // Into the resolver (or its target), which outlives the caller's use.
  const AccountRecord* resolve(const ActivityDraft& d) const {
    if (!d.accountName) return &target_;
    const std::string name = qs(*d.accountName).trimmed().toStdString();
    if (name.empty()) return &target_;
    if (auto it = byId_.find(name); it != byId_.end()) return &list_[it->second];
    const std::string lower = qs(name).toLower().toStdString();
    if (auto it = byNumber_.find(lower); it != byNumber_.end()) return &list_[it->second];
    if (auto it = byName_.find(lower); it != byName_.end()) return &list_[it->second];
    return nullptr;
  }

 private:
  AccountRecord target_;
  std::vector<AccountRecord> list_;
  std::unordered_map<std::string, std::size_t> byId_;
  std::unordered_map<std::string, std::size_t> byNumber_;
  std::unordered_map<std::string, std::size_t> byName_;
};

std::string assetKey(const ActivityDraft& d) { return d.symbol.value_or("") + "|" + d.currency; }

bool hasSymbol(const ActivityDraft& d) { return d.symbol && !qs(*d.symbol).trimmed().isEmpty(); }

// Runs the callback on the thread that called this, after the events already
// queued there, so reports made on the worker arrive in order.
void reportOnOwner(QObject* owner, const std::function<void(const ImportCommitProgress&)>& cb,
                   ImportCommitProgress p) {
  if (!cb) return;
  QMetaObject::invokeMethod(owner, [cb, p] { cb(p); }, Qt::QueuedConnection);
}

std::string joinedCodes(const std::vector<ImportIssue>& issues) {
  std::string out;
  for (const auto& i : issues) {
    if (!out.empty()) out += ',';
    out += issueCodeName(i.code);
  }
  return out;
}

std::string valuesJson(const std::vector<std::string>& values) {
  std::string out;
  appendJsonStringArray(out, values);
  return out;
}

// {"row":N,"values":[...],"notes":"...","charges":[...]}: the key order and
// bytes of the json document this used to build.
std::string metadataJson(const ImportRow& row) {
  std::string out;
  std::size_t size = 32;
  for (const auto& v : row.values) size += v.size() + 3;
  if (row.draft->notes) size += row.draft->notes->size() + 12;
  out.reserve(size);
  out += "{\"row\":";
  out += std::to_string(row.rowNumber);
  out += ",\"values\":";
  appendJsonStringArray(out, row.values);
  if (row.draft->notes) {
    out += ",\"notes\":";
    appendJsonString(out, *row.draft->notes);
  }
  if (!row.draft->charges.empty()) {
    out += ",\"charges\":[";
    for (std::size_t i = 0; i < row.draft->charges.size(); ++i) {
      if (i > 0) out += ',';
      out += row.draft->charges[i].toJson().dump();
    }
    out += ']';
  }
  out += '}';
  return out;
}

std::optional<std::string> trimmedOrNone(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  const std::string t = qs(*v).trimmed().toStdString();
  if (t.empty()) return std::nullopt;
  return t;
}

std::string stageLabel(kernel::KernelStage stage) {
  switch (stage) {
    case kernel::KernelStage::normalize: return "整理账本";
    case kernel::KernelStage::compile: return "解释活动";
    case kernel::KernelStage::surfaces: return "整理行情";
    case kernel::KernelStage::project: return "折叠持仓";
    case kernel::KernelStage::value: return "计算估值";
    case kernel::KernelStage::measure: return "计算绩效";
  }
  return "";
}

// The projection markers of the commit's activity inserts, written once
// after them instead of by the insert trigger row by row. The trigger is
// dropped for the inserts and put back, as it was, in the same transaction,
// so a failure leaves it in place with no mark written. This stands in only
// for the trigger text this build installs, and only when no row names a
// source group (the marks of such a row depend on the rows written before
// it): otherwise the trigger stays and marks as always. Every mark the
// trigger makes adds one to its scope's version and lowers its dirty day
// to the row's, so the sums and minimums per scope are the same marks.
class InsertMarks {
 public:
  static constexpr std::string_view kTrigger = "projection_activity_insert";

  static std::optional<InsertMarks> begin(DatabaseSession& s, bool anyGroup) {
    if (anyGroup) return std::nullopt;
    const std::vector<db::SqlValue> args{std::string(kTrigger)};
    const auto stored = s.queryValue("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?", args);
    if (!stored || !std::holds_alternative<std::string>(*stored)) return std::nullopt;
    std::string sql = std::get<std::string>(*stored);
    if (sql != installedText()) return std::nullopt;
    s.connection().exec("DROP TRIGGER " + db::quoteIdentifier(kTrigger));
    return InsertMarks(std::move(sql));
  }

  void add(const db::ActivityRecordsCompanion& a) {
    const std::string& account = a.accountId.value();
    auto [it, added] = accountIndex_.try_emplace(account, accounts_.size());
    if (added) accounts_.push_back({account, {}, 0});
    Scope& scope = accounts_[it->second];
    scope.days.insert(a.activityDate.value().seconds());
    ++scope.count;
    const auto& asset = a.assetId.optional();
    if (asset) {
      const auto& override = a.activityTypeOverride.optional();
      splits_.push_back({*asset, a.type.value(), override ? std::optional<std::string>(*override) : std::nullopt});
    }
  }

  // The marks, then the trigger back.
  void finish(DatabaseSession& s) {
    db::SqliteConnection& c = s.connection();
    const std::string dayOf = "SELECT " + db::localDayOf("?");
    for (const Scope& scope : accounts_) {
      std::optional<std::int64_t> first;
      for (const std::int64_t date : scope.days) {
        const std::vector<db::SqlValue> args{date};
        const std::int64_t day = std::get<std::int64_t>(*c.queryValue(dayOf, args));
        if (!first || day < *first) first = day;
      }
      const std::vector<db::SqlValue> args{scope.key, *first, static_cast<std::int64_t>(scope.count)};
      c.execute(
          "INSERT INTO projection_state_records (scope, dirty_from, version, updated_at)\n"
          "VALUES (?, ?, ?, CAST(strftime('%s', 'now') AS INTEGER))\n"
          "ON CONFLICT (scope) DO UPDATE SET\n"
          "  dirty_from = min(coalesce(projection_state_records.dirty_from, excluded.dirty_from), excluded.dirty_from),\n"
          "  version = projection_state_records.version + excluded.version,\n"
          "  updated_at = excluded.updated_at",
          args);
    }
    // Splits of an instrument mark all of its days, once per row.
    std::map<std::pair<std::string, std::optional<std::string>>, bool> isSplit;
    std::vector<std::pair<std::string, std::int64_t>> splitCounts;
    std::unordered_map<std::string, std::size_t> splitIndex;
    for (const Split& row : splits_) {
      auto [it, added] = isSplit.try_emplace({row.type, row.override}, false);
      if (added) {
        const std::vector<db::SqlValue> args{row.override ? db::SqlValue(*row.override) : db::SqlValue(), row.type};
        const auto v = c.queryValue("SELECT lower(coalesce(nullif(trim(?), ''), ?)) = 'split'", args);
        it->second = v && std::get<std::int64_t>(*v) != 0;
      }
      if (!it->second) continue;
      auto [at, fresh] = splitIndex.try_emplace(row.asset, splitCounts.size());
      if (fresh) splitCounts.emplace_back(row.asset, 0);
      ++splitCounts[at->second].second;
    }
    for (const auto& [asset, count] : splitCounts) {
      const std::vector<db::SqlValue> args{"a:" + asset, count};
      c.execute(
          "INSERT INTO projection_state_records (scope, dirty_from, version, updated_at)\n"
          "VALUES (?, 0, ?, CAST(strftime('%s', 'now') AS INTEGER))\n"
          "ON CONFLICT (scope) DO UPDATE SET\n"
          "  dirty_from = 0,\n"
          "  version = projection_state_records.version + excluded.version,\n"
          "  updated_at = excluded.updated_at",
          args);
    }
    c.exec(sql_);
  }

  // The trigger's statement as this build's trigger script creates it.
  static std::string installedText() {
    const std::string& script = db::projectionTriggerScript();
    const std::string head = "CREATE TRIGGER " + std::string(kTrigger) + " ";
    const auto start = script.find(head);
    if (start == std::string::npos) return {};
    const auto end = script.find("\nEND;", start);
    if (end == std::string::npos) return {};
    return script.substr(start, end + 4 - start);
  }

 private:
  struct Scope {
    std::string key;
    std::set<std::int64_t> days;  // activity dates, each once
    std::size_t count = 0;
  };
  struct Split {
    std::string asset;
    std::string type;
    std::optional<std::string> override;
  };

  explicit InsertMarks(std::string sql) : sql_(std::move(sql)) {}

  std::string sql_;
  std::vector<Scope> accounts_;
  std::unordered_map<std::string, std::size_t> accountIndex_;
  std::vector<Split> splits_;
};

// The activity row a companion of the commit writes, as the table reads it
// back: the columns the commit leaves out hold their defaults.
ActivityRecord writtenRow(const db::ActivityRecordsCompanion& c) {
  ActivityRecord defaults;
  defaults.status = "posted";
  return defaults.copyWith(c);
}

// A row of a type that can pair (the rest never reads back as a transfer).
bool isTransferType(const db::ActivityRecordsCompanion& a) {
  const std::string& type = a.type.value();
  return type == "transfer_in" || type == "transfer_out";
}

// One accepted row to write.
struct WriteItem {
  const ImportCandidate* candidate = nullptr;
  std::string id;
  std::string forcedKey;  // a forced row that exists: its own keys; else empty
  const std::string* assetId = nullptr;
};

// One run of rows to write, with the columns it binds and the sync payload
// of each.
struct WriteRun {
  std::vector<db::ActivityRecordsCompanion> activities;
  std::vector<db::dao_detail::CheckedColumns> columns;
  std::vector<std::string> payloads;
};

struct WritePlan {
  std::vector<WriteItem> items;
  UnixTime writeTime;
  bool anyGroup = false;  // a row names a source group
};

db::ActivityRecordsCompanion activityRow(const WriteItem& item, UnixTime writeTime) {
  const ImportCandidate& c = *item.candidate;
  const ActivityDraft& d = *c.row->draft;
  const std::string& key = item.forcedKey.empty() ? c.contentKey : item.forcedKey;
  db::ActivityRecordsCompanion a;
  a.id = item.id;
  a.accountId = c.account->id;
  // Null rather than left out without an instrument: every row then binds
  // the same columns and one prepared statement serves the whole file.
  a.assetId = item.assetId ? std::optional<std::string>(*item.assetId) : std::nullopt;
  a.type = std::string(storageKey(d.type));
  a.subtype = d.subtype;
  a.status = d.status;
  a.activityDate = unixOf(d.timestamp ? *d.timestamp : d.date);
  a.settlementDate = d.settlementDate ? std::optional<UnixTime>(unixOf(*d.settlementDate)) : std::nullopt;
  a.quantity = d.quantity;
  a.unitPrice = d.unitPrice;
  a.amount = d.amount;
  a.fee = d.fee;
  a.tax = d.tax;
  a.splitRatio = d.splitRatio;
  a.fxRate = d.fxRate;
  a.currency = d.currency;
  a.notes = d.notes;
  a.sourceGroupId = trimmedOrNone(d.sourceGroupId);
  a.idempotencyKey = key;
  a.sourceRecordId = key;
  a.sourceSystem = std::string(kImportSourceSystem);
  a.metadataJson = metadataJson(*c.row);
  a.activityTypeOverride = trimmedOrNone(d.activityTypeOverride);
  a.needsReview = d.status != "posted";
  a.createdAt = UnixTime::fromSeconds(unixOf(d.date).seconds() + c.row->rowNumber % 86400);
  a.updatedAt = writeTime;
  return a;
}

// A write that may run while the kernel check still runs: its transaction
// stays open until the commit's verdict. Kept, it commits as the write after
// the check would have; dropped (the check refused a row or failed), it rolls
// back and the commit writes again without the refused rows. Until the
// verdict, the log line and progress report of each written batch are held,
// so that what others see is what a write after the check shows.
class Speculation {
 public:
  struct Held {
    std::size_t rows = 0;
    ImportCommitProgress progress;
  };
  using Post = std::function<void(const Held&)>;
  struct Dropped : std::exception {
    const char* what() const noexcept override { return "speculative import write dropped"; }
  };

  explicit Speculation(Post post, bool kept = false) : post_(std::move(post)), verdict_(kept ? kKeep : kOpen) {}

  // Worker side: a batch was written.
  void batchWritten(Held held) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (verdict_ == kKeep) post_(held);
    else held_.push_back(std::move(held));
  }
  // Worker side: stops a write that will be dropped anyway.
  void stopIfDropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (verdict_ == kDrop) throw Dropped();
  }
  // Worker side: whether the verdict is in.
  bool decided() {
    std::lock_guard<std::mutex> lock(mutex_);
    return verdict_ != kOpen;
  }
  // Worker side, at the end of the write, done or failed: the verdict.
  bool awaitKept() {
    std::unique_lock<std::mutex> lock(mutex_);
    decided_.wait(lock, [this] { return verdict_ != kOpen; });
    return verdict_ == kKeep;
  }
  // Commit side. The held batches are posted in order before any later one.
  void keep() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (verdict_ != kOpen) return;
    verdict_ = kKeep;
    for (const Held& h : held_) post_(h);
    held_.clear();
    decided_.notify_all();
  }
  void drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (verdict_ != kOpen) return;
    verdict_ = kDrop;
    held_.clear();
    decided_.notify_all();
  }

 private:
  enum Verdict { kOpen, kKeep, kDrop };
  const Post post_;
  std::mutex mutex_;
  std::condition_variable decided_;
  Verdict verdict_;
  std::vector<Held> held_;
};

// What a run's records are made of once its rows are decided. Pointers
// into the commit's frame and its parse result, which outlive every use.
struct RunOutcome {
  const ImportParseResult* result = nullptr;
  std::string runId;
  const std::vector<ImportCandidate>* candidates = nullptr;
  const std::unordered_set<int>* duplicateRows = nullptr;
  const std::unordered_map<int, std::string>* acceptedIds = nullptr;  // by row: the activity written
  const std::vector<ImportRow>* rejectedEarly = nullptr;  // accounts and currencies
  const std::vector<ImportRow>* rejectedLate = nullptr;   // the kernel check
  int accepted = 0;
  int rejected = 0;
};

// One row record per file row, inserted or updated by id in chunks built
// beside the worker ahead of their statements. `beforeChunk` may stop it.
void writeRunRows(DatabaseSession& s, const RunOutcome& o, const std::function<void()>& beforeChunk) {
  const ImportParseResult& result = *o.result;
  const std::string& runId = o.runId;
  std::unordered_map<int, const ImportRow*> rejectedByRow;
  for (const auto& r : *o.rejectedEarly) rejectedByRow[r.rowNumber] = &r;
  for (const auto& r : *o.rejectedLate) rejectedByRow[r.rowNumber] = &r;
  std::unordered_map<int, const ImportCandidate*> candidateByRow;
  for (const auto& c : *o.candidates) candidateByRow[c.row->rowNumber] = &c;
  auto rowRecord = [&](const ImportRow& row) {
    const int number = row.rowNumber;
    std::string rowId = runId + ":" + std::to_string(number);
    const bool isDuplicate = o.duplicateRows->contains(number);
    const auto rejectedIt = rejectedByRow.find(number);
    const auto acceptedIt = o.acceptedIds->find(number);
    db::ImportRunRowRecordsCompanion rec;
    rec.runId = runId;
    rec.rowNumber = static_cast<std::int64_t>(number);
    rec.isValid = acceptedIt != o.acceptedIds->end();
    rec.needsReview = rejectedIt != rejectedByRow.end() || !row.isValid() || isDuplicate;
    const std::string codes =
        rejectedIt != rejectedByRow.end() ? joinedCodes(rejectedIt->second->issues) : joinedCodes(row.issues);
    rec.error = codes.empty() ? std::nullopt : std::optional<std::string>(codes);
    if (isDuplicate) rec.duplicateOf = candidateByRow.at(number)->contentKey;
    else rec.duplicateOf = std::nullopt;
    rec.sourceValuesJson = valuesJson(row.values);
    rec.draftJson = row.draft ? std::optional<std::string>(row.draft->toJsonText()) : std::nullopt;
    rec.acceptedActivityId =
        acceptedIt != o.acceptedIds->end() ? std::optional<std::string>(acceptedIt->second) : std::nullopt;
    rec.id = std::move(rowId);
    return rec;
  };
  // rowRecord only reads what the commit's frame holds still meanwhile.
  // Their columns are made and checked there too: the worker binds them.
  struct Chunk {
    std::vector<db::ImportRunRowRecordsCompanion> records;
    std::vector<db::dao_detail::CheckedColumns> columns;
  };
  const std::size_t chunkCount = (result.rows.size() + kRowRecordChunk - 1) / kRowRecordChunk;
  PartPrefetcher<Chunk> chunks(chunkCount, [&result, &rowRecord](std::size_t c) {
    const std::size_t start = c * kRowRecordChunk;
    const std::size_t end = std::min(result.rows.size(), start + kRowRecordChunk);
    const db::TableDef& table = db::ImportRunRowRecordsTable().def();
    Chunk chunk;
    chunk.records.reserve(end - start);
    chunk.columns.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
      const db::ImportRunRowRecordsCompanion& rec = chunk.records.emplace_back(rowRecord(result.rows[i]));
      chunk.columns.emplace_back(table, rec.toColumns(), [&rec] { return rec.toString(); });
    }
    return chunk;
  });
  // A fresh run has none of them yet, so they all go in plainly (see
  // writeBatchByKey).
  std::unordered_set<std::string> taken;
  const std::vector<db::SqlValue> runArgs{runId};
  s.query("SELECT id FROM import_run_row_records WHERE run_id = ?", runArgs, [&](const db::SqliteStatement& row) {
    const db::SqlValueView v = row.valueAt(0);
    if (v.type == db::SqlType::Text) taken.emplace(v.text);
  });
  const db::ImportRunRowRecordsTable rowTable;
  std::vector<std::string> ids;
  for (std::size_t c = 0; c < chunkCount; ++c) {
    beforeChunk();
    const Chunk chunk = chunks.next();
    ids.clear();
    for (const auto& rec : chunk.records) ids.push_back(rec.id.value());
    db::dao_detail::writeCheckedBatchByKey(
        s, rowTable.def(), chunk.columns, [&](std::size_t i) { return chunk.records[i].toString(); },
        db::dao_detail::BatchMode::InsertOrUpdate, db::dao_detail::takenKeys(ids, taken));
    taken.insert(ids.begin(), ids.end());
  }
}

// The issue records (each issue of a rejected row and of a row that failed
// parsing, then one per duplicate in row order) and the run's completion.
void completeRun(DatabaseSession& s, const RunOutcome& o, UnixTime finishedAt) {
  const std::string& runId = o.runId;
  std::vector<db::ImportIssueRecordsCompanion> issueRecords;
  int n = 0;
  auto addIssue = [&](const ImportIssue& issue, int rowNumber) {
    db::ImportIssueRecordsCompanion rec;
    const std::string rowId = runId + ":" + std::to_string(rowNumber);
    rec.id = rowId + ":" + std::to_string(n++);
    rec.runId = runId;
    rec.rowId = rowId;
    rec.rowNumber = static_cast<std::int64_t>(rowNumber);
    rec.code = std::string(issueCodeName(issue.code));
    rec.field = issue.field ? std::optional<std::string>(std::string(fieldName(*issue.field))) : std::nullopt;
    if (issue.value) rec.message = *issue.value;
    else if (issue.limit) rec.message = std::to_string(*issue.limit);
    else rec.message = std::nullopt;
    rec.createdAt = finishedAt;
    issueRecords.push_back(std::move(rec));
  };
  for (const auto& r : *o.rejectedEarly) for (const auto& i : r.issues) addIssue(i, r.rowNumber);
  for (const auto& r : *o.rejectedLate) for (const auto& i : r.issues) addIssue(i, r.rowNumber);
  for (const ImportRow* r : o.result->invalidRows()) for (const auto& i : r->issues) addIssue(i, r->rowNumber);
  for (const ImportRow& row : o.result->rows) {
    if (!o.duplicateRows->contains(row.rowNumber)) continue;
    const std::string rowId = runId + ":" + std::to_string(row.rowNumber);
    db::ImportIssueRecordsCompanion dup;
    dup.id = rowId + ":duplicate";
    dup.runId = runId;
    dup.rowId = rowId;
    dup.rowNumber = static_cast<std::int64_t>(row.rowNumber);
    dup.code = std::string("duplicate");
    dup.field = std::nullopt;
    dup.message = std::nullopt;
    dup.createdAt = finishedAt;
    issueRecords.push_back(std::move(dup));
  }
  if (!issueRecords.empty()) {
    db::writeBatch(s, db::ImportIssueRecordsTable(), issueRecords, db::dao_detail::BatchMode::InsertOrUpdate);
  }
  db::ImportRunRecordsCompanion done;
  done.status = std::string("completed");
  done.totalRows = static_cast<std::int64_t>(o.result->rows.size());
  done.validRows = static_cast<std::int64_t>(o.accepted);
  done.errorRows = static_cast<std::int64_t>(o.rejected);
  done.duplicateRows = static_cast<std::int64_t>(o.duplicateRows->size());
  done.finishedAt = finishedAt;
  s.update(db::ImportRunRecordsTable(), done, "id = ?", {runId});
}

// The end of a run, finished inside its speculative write when that is
// kept and linking would have nothing to do: no two unpaired transfers
// could pair, so linking reads no rates and writes nothing. The row records
// then go in while the kernel may still check, and after a keep only the
// issue records and the completion are left: no second read of the
// transfers and no transaction of its own with its journal and syncs after
// the verdict (bench_import BM_ImportCommit, CINDRAL_BENCH_PHASES: the
// database's worker, not the check, is the commit's longest path at 50,000
// rows into 200,000, so what it no longer does is what the commit gains).
// They stand behind a savepoint: if they fail, the activities are kept
// without them, as when the run's own transaction fails after the write.
// What a reader or a crash can see is what the two transactions give, less
// the moment between them.
struct RunTail {
  RunOutcome outcome;  // as the run ends when the write is kept
  db::UnixTime (*clock)() = nullptr;
  bool finished = false;        // the run was finished in the write
  // The unpaired transfers of the table with the write's rows in (see
  // writeJob), in no particular order.
  std::vector<ActivityRecord> unpaired;
  std::exception_ptr failure;   // finishing failed; the activities stand
};

// The write transaction's job: the plan's activities in batches of
// kWriteBatch with their outbox records in chunks of kOutboxChunk, and the
// projection marks of the inserts.
// A speculative write may finish the run too (`tail`, see RunTail).
std::function<void(DatabaseSession&)> writeJob(std::shared_ptr<const WritePlan> plan, db::ActivityDao activityDao,
                                               std::shared_ptr<const sync::SyncOutboxService> outbox,
                                               std::shared_ptr<Speculation> speculation,
                                               std::shared_ptr<RunTail> tail) {
  return [plan, activityDao, outbox, speculation, tail](DatabaseSession& s) {
    const int total = static_cast<int>(plan->items.size());
    try {
      const std::vector<WriteItem>& items = plan->items;
      // What the unpaired transfers will be once the rows are in, for the
      // tail: the stored ones read now, while the check's read has their
      // pages in the cache, and the written rows seen as they go in. Read
      // after the inserts, the whole grown table went through the cache
      // (and the cipher) again for a handful of rows (bench_import
      // BM_ImportCommit, CINDRAL_BENCH_ENCRYPTED: 0.5 s of the worker).
      if (tail) {
        using activities::linking::TransferLinkerService;
        std::vector<ActivityRecord> stored = TransferLinkerService::readUnpairedTransfers(s);
        std::unordered_set<std::string_view> written;
        if (!stored.empty()) {
          for (const WriteItem& item : items) written.insert(item.id);
        }
        for (ActivityRecord& a : stored) {
          // A row the import replaces by id reads back as the new one.
          if (!written.contains(a.id)) tail->unpaired.push_back(std::move(a));
        }
      }
      std::optional<InsertMarks> marks = InsertMarks::begin(s, plan->anyGroup);
      // Runs of rows with their sync payloads are made beside this worker,
      // ahead of the statements that write them; a run holds whole activity
      // batches and whole outbox chunks. The payloads record the rows as
      // written: the columns left out hold their defaults, as reading them
      // back would give. They are packed here too, off the worker.
      const std::size_t runCount = (items.size() + kWriteRun - 1) / kWriteRun;
      PartPrefetcher<WriteRun> runs(runCount, [plan](std::size_t r) {
        const std::vector<WriteItem>& all = plan->items;
        const std::size_t start = r * kWriteRun;
        const std::size_t end = std::min(all.size(), start + kWriteRun);
        WriteRun run;
        run.activities.reserve(end - start);
        run.columns.reserve(end - start);
        run.payloads.reserve(end - start);
        const db::TableDef& table = db::ActivityRecordsTable().def();
        for (std::size_t i = start; i < end; ++i) {
          const db::ActivityRecordsCompanion& a = run.activities.emplace_back(activityRow(all[i], plan->writeTime));
          run.columns.emplace_back(table, a.toColumns(), [&a] { return a.toString(); });
          run.payloads.push_back(sync::storedOutboxPayload(sync::SyncPayloads::activity(writtenRow(a))));
        }
        return run;
      });
      std::vector<std::string> ids;
      std::vector<std::string> payloads;
      for (std::size_t r = 0; r < runCount; ++r) {
        speculation->stopIfDropped();
        WriteRun run = runs.next();
        const std::size_t start = r * kWriteRun;
        const std::size_t end = start + run.activities.size();
        if (marks) {
          for (const auto& a : run.activities) marks->add(a);
        }
        if (tail) {
          for (const auto& a : run.activities) {
            if (!isTransferType(a)) continue;
            ActivityRecord row = writtenRow(a);
            if (activities::linking::TransferLinkerService::isUnpairedTransfer(row)) tail->unpaired.push_back(std::move(row));
          }
        }
        const std::span<const db::ActivityRecordsCompanion> built(run.activities);
        const std::span<const db::dao_detail::CheckedColumns> columns(run.columns);
        for (std::size_t from = start; from < end; from += kWriteBatch) {
          const std::size_t to = std::min(end, from + kWriteBatch);
          activityDao.insertAllUnlogged(s, built.subspan(from - start, to - from),
                                        columns.subspan(from - start, to - from));
          speculation->batchWritten(
              {to - from, ImportCommitProgress{ImportCommitPhase::writing, static_cast<int>(to), total, std::nullopt}});
        }
        for (std::size_t from = start; from < end; from += kOutboxChunk) {
          const std::size_t to = std::min(end, from + kOutboxChunk);
          ids.clear();
          payloads.clear();
          for (std::size_t i = from; i < to; ++i) {
            ids.push_back(run.activities[i - start].id.value());
            payloads.push_back(std::move(run.payloads[i - start]));
          }
          outbox->recordActivityPayloads(s, ids, std::move(payloads));
          payloads.clear();
        }
      }
      if (marks) marks->finish(s);
    } catch (const Speculation::Dropped&) {
      throw;
    } catch (...) {
      // A failed write waits for the verdict as well: kept, it fails as the
      // write after the check would; dropped, the commit writes again.
      speculation->awaitKept();
      throw;
    }
    if (tail) {
      // The activities' pages go to the disk while the run's rows are
      // written, instead of in the commit after them.
      std::future<void> synced = s.syncWrittenPagesBeside();
      bool finished = false;
      try {
        s.transaction([&](DatabaseSession& inner) {  // a savepoint
          using activities::linking::TransferLinkerService;
          if (TransferLinkerService::anyPairable(tail->unpaired)) return;
          tail->unpaired = {};
          writeRunRows(inner, tail->outcome, [&speculation] { speculation->stopIfDropped(); });
          if (!speculation->decided()) inner.syncWrittenPages();
          if (!speculation->awaitKept()) throw Speculation::Dropped();
          completeRun(inner, tail->outcome, tail->clock());
          finished = true;
        });
      } catch (const Speculation::Dropped&) {
        throw;
      } catch (...) {
        finished = false;
        tail->failure = std::current_exception();
      }
      tail->finished = finished;
      if (synced.valid()) synced.wait();
    }
    // Written ahead of the check's verdict: the wait syncs the pages, so
    // the commit after a keep has little left to sync.
    if (!speculation->decided()) s.syncWrittenPages();
    if (!speculation->awaitKept()) throw Speculation::Dropped();
  };
}

// The candidates' instruments as a map from content key to instrument
// would list them: each once, by the first content key that names it.
std::vector<const AssetRecord*> resolvedInContentKeyOrder(const std::vector<const ImportCandidate*>& candidates) {
  std::unordered_map<const AssetRecord*, const std::string*> firstKey;
  for (const ImportCandidate* c : candidates) {
    if (!c->asset) continue;
    auto [it, added] = firstKey.try_emplace(c->asset, &c->contentKey);
    if (!added && c->contentKey < *it->second) it->second = &c->contentKey;
  }
  std::vector<std::pair<const std::string*, const AssetRecord*>> order;
  order.reserve(firstKey.size());
  for (const auto& [asset, key] : firstKey) order.emplace_back(key, asset);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::vector<const AssetRecord*> out;
  out.reserve(order.size());
  for (const auto& [key, asset] : order) out.push_back(asset);
  return out;
}

// The page cache of the connection while a commit runs, in KiB. A commit
// reads the activities up to three times (their keys, the check's ledger,
// the unpaired transfers) and then writes tens of megabytes; with the
// default 2 MB each read goes to the file again, on an encrypted file
// through the cipher each time, and the write spills its pages to the file
// and reads them back (bench_import BM_ImportCommit CINDRAL_BENCH_ENCRYPTED,
// 50,000 rows into 200,000, at load ~16, the cache raised on the connection
// around the commit: 5.9 s (5.4-7.0) -> 4.7 s (4.4-4.9); peak 486 -> 572 MB).
// Raised only, and put back after.
constexpr std::int64_t kCommitCacheKib = 131072;

// Raises the cache; its setting before, when it changed it.
std::optional<std::int64_t> raiseCommitCache(DatabaseSession& s) {
  std::int64_t pageSize = 4096;
  if (const auto page = s.queryValue("PRAGMA page_size"); page && std::holds_alternative<std::int64_t>(*page)) {
    pageSize = std::get<std::int64_t>(*page);
  }
  const std::optional<db::SqlValue> cache = s.queryValue("PRAGMA cache_size");
  if (!cache || !std::holds_alternative<std::int64_t>(*cache)) return std::nullopt;
  const std::int64_t before = std::get<std::int64_t>(*cache);
  const std::int64_t bytes = before < 0 ? -before * 1024 : before * pageSize;
  if (bytes >= kCommitCacheKib * 1024) return std::nullopt;
  s.connection().exec("PRAGMA cache_size = -" + std::to_string(kCommitCacheKib));
  return before;
}

// ActivityDao::existingIdempotencyKeys on the database's worker.
QCoro::Task<std::set<std::string>> existingKeys(db::AppDatabase& database, std::vector<std::string_view> keys) {
  const db::ActivityDao dao = db::activityDao(database);
  auto lookup = [dao, keys = std::move(keys)](DatabaseSession& s) { return dao.existingIdempotencyKeys(s, keys); };
  co_return co_await database.run(std::move(lookup));
}

ImportIssue rowIssue(ImportIssueCode code, int row, std::optional<ActivityField> field) {
  ImportIssue i;
  i.code = code;
  i.rowNumber = row;
  i.field = field;
  return i;
}

}  // namespace

ActivityImportService::ActivityImportService(std::shared_ptr<db::AppDatabase> database,
                                             std::shared_ptr<assets::AssetRepository> assets,
                                             std::shared_ptr<compute::KernelExecutor> kernel,
                                             std::optional<AppLogger> logger, Clock clock)
    : database_(database),
      assets_(std::move(assets)),
      kernel_(std::move(kernel)),
      outbox_(database ? std::make_shared<const sync::SyncOutboxService>(*database) : nullptr),
      logger_(std::move(logger)),
      clock_(clock) {}

ActivityImportService::~ActivityImportService() = default;

std::shared_ptr<db::AppDatabase> ActivityImportService::database() const {
  auto db = database_.lock();
  if (!db) throw db::DatabaseClosedError();
  return db;
}

QCoro::Task<ImportPreviewStats> ActivityImportService::preview(AccountRecord target, std::vector<AccountRecord> accounts,
                                                               ImportParseResult result) const {
  auto shared = std::make_shared<const ImportParseResult>(std::move(result));
  co_return co_await preview(std::move(target), std::move(accounts), std::move(shared));
}

QCoro::Task<ImportPreviewStats> ActivityImportService::preview(AccountRecord target, std::vector<AccountRecord> accounts,
                                                               std::shared_ptr<const ImportParseResult> shared) const {
  const ImportParseResult& result = *shared;
  auto db = database();
  const AccountResolver resolver(accounts, target);
  ImportPreviewStats stats;
  int accountErrors = 0;
  struct PreviewCandidate {
    const ActivityDraft* draft;
    std::string contentKey;
    std::string rowKey;
  };
  const std::vector<const ImportRow*> validRows = result.validRows();
  std::vector<PreviewCandidate> candidates;
  kernel::reserveFresh(candidates, validRows.size());
  for (const ImportRow* row : validRows) {
    const AccountRecord* account = resolver.resolve(*row->draft);
    if (!account || row->draft->currency != account->currency) {
      ++accountErrors;
      continue;
    }
    candidates.push_back({&*row->draft, importContentKey(account->id, *row->draft),
                          importRowKey(account->id, result.fingerprint, row->rowNumber)});
  }
  std::set<std::string> existing;
  if (!candidates.empty()) {
    // Both keys of every candidate, content key first: views into the
    // candidates, which this frame keeps while the read runs.
    std::vector<std::string_view> keys;
    kernel::reserveFresh(keys, candidates.size() * 2);
    for (const auto& c : candidates) {
      keys.push_back(c.contentKey);
      keys.push_back(c.rowKey);
    }
    existing = co_await existingKeys(*db, std::move(keys));
  }
  std::vector<std::string> instrumentKeys;
  std::unordered_set<std::string> seen;
  for (const auto& c : candidates) {
    if (existing.contains(c.contentKey) || existing.contains(c.rowKey)) {
      ++stats.duplicates;
      continue;
    }
    if (!hasSymbol(*c.draft)) continue;
    std::string key = *c.draft->symbol + "|" + c.draft->currency;
    if (seen.insert(key).second) instrumentKeys.push_back(std::move(key));
  }
  if (!instrumentKeys.empty()) {
    const db::AssetDao assetDao = db::assetDao(*db);
    auto lookup = [instrumentKeys, assetDao](DatabaseSession& s) {
      std::pair<int, int> found{0, 0};
      for (const auto& key : instrumentKeys) {
        const auto bar = key.rfind('|');
        const bool exists = assetDao.findBySymbol(s, key.substr(bar + 1), key.substr(0, bar)).has_value();
        (exists ? found.second : found.first) += 1;
      }
      return found;
    };
    const auto [created, reused] = co_await db->run(std::move(lookup));
    stats.newAssets = created;
    stats.reusedAssets = reused;
  }
  stats.errors = result.errorCount() + accountErrors;
  co_return stats;
}

QCoro::Task<std::map<int, ImportIssue>> ActivityImportService::validateWithKernel(
    std::vector<AccountRecord> accounts, std::map<std::string, AssetRecord> assetsByContentKey,
    std::vector<ImportCandidate> candidates, KernelCheckProgress onProgress) const {
  std::vector<const AssetRecord*> resolved;
  resolved.reserve(assetsByContentKey.size());
  for (const auto& [key, asset] : assetsByContentKey) resolved.push_back(&asset);
  std::vector<const ImportCandidate*> list;
  list.reserve(candidates.size());
  for (auto& c : candidates) {
    const auto it = assetsByContentKey.find(c.contentKey);
    c.asset = it != assetsByContentKey.end() ? &it->second : nullptr;
    list.push_back(&c);
  }
  co_return co_await kernelCheck(std::move(accounts), std::move(resolved), std::move(list), std::move(onProgress));
}

struct ActivityImportService::PreparedCheck {
  compute::KernelRequest request;
  std::vector<const ImportCandidate*> candidates;
};

QCoro::Task<std::map<int, ImportIssue>> ActivityImportService::kernelCheck(
    std::vector<AccountRecord> accounts, std::vector<const AssetRecord*> resolved,
    std::vector<const ImportCandidate*> candidates, KernelCheckProgress onProgress) const {
  std::shared_ptr<PreparedCheck> check =
      co_await prepareKernelCheck(std::move(accounts), std::move(resolved), std::move(candidates), onProgress);
  co_return co_await runKernelCheck(std::move(check), std::move(onProgress));
}

QCoro::Task<std::shared_ptr<ActivityImportService::PreparedCheck>> ActivityImportService::prepareKernelCheck(
    std::vector<AccountRecord> accounts, std::vector<const AssetRecord*> resolved,
    std::vector<const ImportCandidate*> candidates, KernelCheckProgress onProgress,
    std::function<void()> ledgerQueued) const {
  if (candidates.empty() || accounts.empty()) co_return std::shared_ptr<PreparedCheck>();
  const int total = static_cast<int>(candidates.size());
  if (onProgress) onProgress(0, total, "准备校验");
  auto db = database();
  const db::AssetDao assetDao = db::assetDao(*db);
  std::vector<std::string> accountIds;
  for (const auto& a : accounts) accountIds.push_back(a.id);
  const std::size_t spare = candidates.size();
  auto load = [accountIds, assetDao, spare](DatabaseSession& s) {
    // The accounts' activities as ActivityDao::getForAccount reads them,
    // mapped as mapKernelActivities maps them, read straight into the
    // kernel's form with room for the drafts. Read in one pass in file
    // order rather than account by account through the account index: the
    // listed accounts are usually the whole ledger, and the index order
    // reads its pages many times over (bench_import: 1.7 GB read for
    // 200,000 rows, 2.3 s against under 1 s). The kernel puts activities in
    // its own order (day, instants, id), so the order they are read in does
    // not change its answer. An account listed twice is read once.
    const std::unordered_set<std::string_view> wanted(accountIds.begin(), accountIds.end());
    std::pair<std::vector<kernel::KernelActivity>, std::vector<AssetRecord>> out;
    out.first = portfolio::readKernelActivities(s, &wanted, spare);
    out.second = assetDao.getAll(s);
    return out;
  };
  QCoro::Task<std::pair<std::vector<kernel::KernelActivity>, std::vector<AssetRecord>>> loading =
      db->run(std::move(load));
  if (ledgerQueued) ledgerQueued();

  // The drafts are made while the ledger is read.
  UnixTime asOf;
  for (const auto& a : accounts) asOf = std::max(asOf, a.createdAt);
  std::vector<kernel::KernelActivity> drafts(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const ImportCandidate& c = *candidates[i];
    const ActivityDraft& d = *c.row->draft;
    kernel::KernelActivity& k = drafts[i];
    k.id = "import-" + std::to_string(c.row->rowNumber);
    k.accountId = c.account->id;
    if (c.asset) k.assetId = c.asset->id;
    k.type = std::string(storageKey(d.type));
    k.subtype = d.subtype;
    k.status = "posted";
    const UnixTime date = unixOf(d.date);
    asOf = std::max(asOf, date);
    k.activityDate = portfolio::kernelTimeOf(date);
    k.timestamp = portfolio::kernelTimeOf(d.timestamp ? unixOf(*d.timestamp) : date);
    k.createdAt = portfolio::kernelTimeOf(UnixTime::fromSeconds(date.seconds() + c.row->rowNumber % 86400));
    k.quantity = d.quantity;
    k.unitPrice = d.unitPrice;
    k.amount = d.amount;
    k.fee = d.fee;
    k.tax = d.tax;
    k.splitRatio = d.splitRatio;
    k.currency = d.currency;
    k.isUserModified = false;
  }

  auto [activities, loadedAssets] = co_await std::move(loading);
  // The ledger's rows first, then the drafts.
  for (const auto& a : activities) {
    asOf = std::max(asOf, UnixTime::fromSeconds(a.activityDate.instantMicros() / kernel::KernelTime::kMicrosPerSecond));
  }
  std::move(drafts.begin(), drafts.end(), std::back_inserter(activities));
  drafts = {};

  // Instruments by id; those resolved for this commit replace loaded ones.
  std::vector<const AssetRecord*> assetList;
  std::unordered_map<std::string_view, std::size_t> assetIndex;
  auto addAsset = [&](const AssetRecord& a) {
    if (auto it = assetIndex.find(a.id); it != assetIndex.end()) {
      assetList[it->second] = &a;
    } else {
      assetIndex.emplace(a.id, assetList.size());
      assetList.push_back(&a);
    }
  };
  for (const auto& a : loadedAssets) addAsset(a);
  for (const AssetRecord* a : resolved) addAsset(*a);
  std::vector<AssetRecord> assetRows;
  assetRows.reserve(assetList.size());
  for (const AssetRecord* a : assetList) assetRows.push_back(*a);

  auto check = std::make_shared<PreparedCheck>();
  compute::KernelRequest& request = check->request;
  request.inputs.activities = std::move(activities);
  const std::string base = qs(accounts.front().currency).trimmed().toUpper().toStdString();
  request.inputs.policy = portfolio::mapKernelPolicy(portfolio::kernelTimeOf(asOf), base, "UTC");
  request.inputs.accounts = portfolio::mapKernelAccounts(accounts);
  request.inputs.assets = portfolio::mapKernelAssets(assetRows);
  request.includeSnapshots = false;  // project only: no valuation, no measures
  // Only the drafts' issues are read: the missing rates of a run without
  // rates (most events of a ledger of several currencies) are not built.
  request.missingFxDiagnostics = false;
  check->candidates = std::move(candidates);
  co_return check;
}

QCoro::Task<std::map<int, ImportIssue>> ActivityImportService::runKernelCheck(std::shared_ptr<PreparedCheck> check,
                                                                              KernelCheckProgress onProgress) const {
  std::map<int, ImportIssue> rejected;
  if (!check) co_return rejected;
  const std::vector<const ImportCandidate*> candidates = std::move(check->candidates);
  compute::KernelRequest request = std::move(check->request);
  check.reset();
  const int total = static_cast<int>(candidates.size());
  kernel::ProgressCallback progress = [onProgress, total](const kernel::KernelProgress& p) {
    if (!onProgress) return;
    onProgress(static_cast<int>(p.done), p.total < 1 ? total : static_cast<int>(p.total), stageLabel(p.stage));
  };
  std::shared_ptr<compute::KernelExecutor> kernel = kernel_;
  kernel::SharedKernelResult kernelResult = co_await kernel->run(std::move(request), std::move(progress));

  std::unordered_map<std::string, kernel::ActivityIssue> byId;
  for (const auto& issue : kernelResult->issues()) byId[issue.activityId] = issue;
  for (const ImportCandidate* candidate : candidates) {
    const ImportCandidate& c = *candidate;
    auto it = byId.find("import-" + std::to_string(c.row->rowNumber));
    if (it == byId.end()) continue;
    const ActivityDraft& d = *c.row->draft;
    const int row = c.row->rowNumber;
    switch (it->second.kind) {
      case kernel::ActivityIssueKind::oversold:
        rejected[row] = rowIssue(ImportIssueCode::oversell, row, ActivityField::quantity);
        break;
      case kernel::ActivityIssueKind::rejected: {
        const bool needsAsset =
            d.type == ActivityType::buy || d.type == ActivityType::sell || d.type == ActivityType::split;
        rejected[row] = needsAsset && !hasSymbol(d) ? rowIssue(ImportIssueCode::assetRequired, row, ActivityField::symbol)
                                                    : rowIssue(ImportIssueCode::unknown, row, std::nullopt);
        break;
      }
      case kernel::ActivityIssueKind::missingAmount:
        break;
    }
  }
  if (onProgress) onProgress(total, total, "校验完成");
  co_return rejected;
}

QCoro::Task<ImportCommitResult> ActivityImportService::commit(AccountRecord account, ImportParseResult result,
                                                              ImportCommitOptions options) const {
  auto shared = std::make_shared<const ImportParseResult>(std::move(result));
  co_return co_await commit(std::move(account), std::move(shared), std::move(options));
}

QCoro::Task<ImportCommitResult> ActivityImportService::commit(AccountRecord account,
                                                              std::shared_ptr<const ImportParseResult> shared,
                                                              ImportCommitOptions options) const {
  const ImportParseResult& result = *shared;
  auto db = database();
  const UnixTime startedAt = clock_();
  const int validCount = static_cast<int>(result.validRows().size());
  if (options.onProgress) options.onProgress({ImportCommitPhase::resolvingAssets, 0, validCount, std::nullopt});

  const std::string runId = newUuid();
  db::ImportRunRecordsCompanion run;
  run.id = runId;
  run.source = std::string("csv");
  run.fileName = options.fileName;
  run.fileHash = result.fingerprint;
  run.accountId = account.id;
  run.startedAt = startedAt;
  auto insertRun = [run](DatabaseSession& s) {
    s.insert(db::ImportRunRecordsTable(), run);
    return raiseCommitCache(s);
  };
  const std::optional<std::int64_t> cacheBefore = co_await db->run(std::move(insertRun));
  auto restoreCache = [cacheBefore](DatabaseSession& s) {
    if (cacheBefore) s.connection().exec("PRAGMA cache_size = " + std::to_string(*cacheBefore));
  };
  if (logger_) {
    logger_->info(QStringLiteral("[导入] 开始 | 账户=") + qs(account.name) + QStringLiteral("(") + qs(account.currency) +
                  QStringLiteral(") | 文件=") + qs(result.fingerprint) + QStringLiteral(" | 行数=") +
                  QString::number(result.rows.size()));
  }

  std::exception_ptr failure;
  std::string message;
  try {
    ImportCommitResult out = co_await commitRun(std::move(account), result, std::move(options), runId, startedAt);
    co_await db->run(restoreCache);
    co_return out;
  } catch (const std::exception& e) {
    failure = std::current_exception();
    message = e.what();
  } catch (...) {
    failure = std::current_exception();
    message = "unknown error";
  }
  // A run that stopped must not stay "running" forever.
  try {
    db::ImportRunRecordsCompanion failed;
    failed.status = std::string("failed");
    failed.error = message;
    failed.finishedAt = clock_();
    auto markFailed = [failed, runId](DatabaseSession& s) {
      s.update(db::ImportRunRecordsTable(), failed, "id = ?", {runId});
    };
    co_await db->run(std::move(markFailed));
  } catch (...) {
    // The original failure is what the caller needs to see.
  }
  try {
    co_await db->run(restoreCache);
  } catch (...) {
  }
  if (logger_) logger_->info(QStringLiteral("[导入] 失败 | id=") + qs(runId) + QStringLiteral(" | ") + qs(message));
  std::rethrow_exception(failure);
}

QCoro::Task<ImportCommitResult> ActivityImportService::commitRun(AccountRecord account, const ImportParseResult& result,
                                                                 ImportCommitOptions options, std::string runId,
                                                                 UnixTime startedAt) const {
  auto db = database();
  QElapsedTimer elapsed;
  elapsed.start();
  const auto& report = options.onProgress;
  auto emitProgress = [&](ImportCommitPhase phase, int done, int total, std::optional<std::string> msg = std::nullopt) {
    if (report) report(ImportCommitProgress{phase, done, total, std::move(msg)});
  };
  const AccountResolver resolver(options.accounts, account);

  // Accounts and currencies.
  std::vector<ImportRow> rejectedEarly;
  const std::vector<const ImportRow*> validRows = result.validRows();
  std::vector<ImportCandidate> candidates;
  kernel::reserveFresh(candidates, validRows.size());
  for (const ImportRow* row : validRows) {
    const ActivityDraft& d = *row->draft;
    const AccountRecord* resolved = resolver.resolve(d);
    if (!resolved) {
      ImportRow r{row->rowNumber, row->draft, row->values, {}};
      ImportIssue i = rowIssue(ImportIssueCode::unknownAccount, row->rowNumber, ActivityField::account);
      i.value = d.accountName;
      r.issues.push_back(std::move(i));
      rejectedEarly.push_back(std::move(r));
      continue;
    }
    if (d.currency != resolved->currency) {
      ImportRow r{row->rowNumber, row->draft, row->values, {}};
      ImportIssue i = rowIssue(ImportIssueCode::currencyMismatch, row->rowNumber, ActivityField::currency);
      i.rowCurrency = d.currency;
      i.accountCurrency = resolved->currency;
      r.issues.push_back(std::move(i));
      rejectedEarly.push_back(std::move(r));
      continue;
    }
    candidates.push_back({row, importContentKey(resolved->id, d), importRowKey(resolved->id, result.fingerprint, row->rowNumber),
                          resolved});
  }

  // Rows imported before. The set is built even when forcing, so a forced
  // row gets keys of its own instead of overwriting the earlier activity.
  std::set<std::string> existing;
  if (!candidates.empty()) {
    // Views into the candidates, which this frame keeps while the read runs.
    std::vector<std::string_view> keys;
    kernel::reserveFresh(keys, candidates.size() * 2);
    for (const auto& c : candidates) {
      keys.push_back(c.contentKey);
      keys.push_back(c.idempotencyKey);
    }
    existing = co_await existingKeys(*db, std::move(keys));
  }
  std::unordered_set<int> duplicateRows;
  std::unordered_set<int> forcedRows;
  for (const auto& c : candidates) {
    const bool exists = existing.contains(c.contentKey) || existing.contains(c.idempotencyKey);
    if (!exists) continue;
    (options.forceDuplicates ? forcedRows : duplicateRows).insert(c.row->rowNumber);
  }

  // Instruments, by symbol and currency; each candidate points at its own.
  std::map<std::string, AssetRecord> byKey;
  int createdAssets = 0;
  const db::AssetDao assetDao = db::assetDao(*db);
  const int candidateCount = static_cast<int>(candidates.size());
  for (int i = 0; i < candidateCount; ++i) {
    ImportCandidate& c = candidates[static_cast<std::size_t>(i)];
    const ActivityDraft& d = *c.row->draft;
    if (!duplicateRows.contains(c.row->rowNumber) && hasSymbol(d)) {
      const std::string key = assetKey(d);
      if (auto it = byKey.find(key); it != byKey.end()) {
        c.asset = &it->second;
      } else {
        std::optional<AssetRecord> asset;
        if (auto o = options.assetOverrides.find(key); o != options.assetOverrides.end() && !o->second.empty()) {
          asset = co_await assetDao.getById(o->second);
        }
        if (!asset) asset = co_await assetDao.findBySymbol(d.currency, *d.symbol);
        if (!asset) {
          assets::AssetFindOrCreateRequest request;
          request.instrumentType = d.instrumentType;
          request.name = d.name.value_or(*d.symbol);
          request.quoteCurrency = d.currency;
          request.quoteMode = "market";
          request.symbol = *d.symbol;
          request.exchangeMic = d.exchangeMic;
          request.providerSymbol = d.providerSymbol;
          request.preferredProvider =
              assets::defaultQuoteProviderForCurrency(qs(d.currency).trimmed().toUpper().toStdString());
          std::shared_ptr<assets::AssetRepository> repo = assets_;
          AssetRecord created = co_await repo->findOrCreate(std::move(request));
          ++createdAssets;
          if (logger_) {
            logger_->info(QStringLiteral("[导入] 创建标的 | ") + qs(created.symbol) + QStringLiteral(" | ") + qs(created.name) +
                          QStringLiteral(" | MIC=") + qs(created.exchangeMic.value_or("-")) + QStringLiteral(" | ") +
                          qs(created.quoteCurrency));
          }
          asset = std::move(created);
        }
        c.asset = &byKey.emplace(key, std::move(*asset)).first->second;
      }
    }
    if ((i + 1) % kAssetProgressEvery == 0 || i + 1 == candidateCount) {
      emitProgress(ImportCommitPhase::resolvingAssets, i + 1, candidateCount);
    }
  }

  // The instruments count by content key: rows of one content key take the
  // one resolved last among them.
  std::unordered_map<std::string_view, const AssetRecord*> byContentKey;
  for (const auto& c : candidates) {
    if (c.asset) byContentKey[c.contentKey] = c.asset;
  }
  for (auto& c : candidates) {
    if (c.asset) c.asset = byContentKey.at(c.contentKey);
  }

  // The kernel check, in ledger order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const ImportCandidate& a, const ImportCandidate& b) {
    if (a.row->draft->date != b.row->draft->date) return a.row->draft->date < b.row->draft->date;
    return a.row->rowNumber < b.row->rowNumber;
  });
  std::vector<const ImportCandidate*> toCheck;
  toCheck.reserve(candidates.size());
  for (const auto& c : candidates) {
    if (!duplicateRows.contains(c.row->rowNumber)) toCheck.push_back(&c);
  }
  KernelCheckProgress validating = [report](int done, int total, const std::string& message) {
    if (report) report(ImportCommitProgress{ImportCommitPhase::validating, done, total, message});
  };
  // The write of the accepted rows; the plan points into this frame
  // (candidates, instruments) and the parse result, which outlive it.
  const db::ActivityDao activityDao = db::activityDao(*db);
  std::shared_ptr<const sync::SyncOutboxService> outbox = outbox_;
  QObject* owner = db::database_detail::resumeTargetOfThisThread();
  std::unordered_map<int, std::string> acceptedIds;
  auto planFor = [&](const std::vector<const ImportCandidate*>& rows, UnixTime writeTime) {
    auto plan = std::make_shared<WritePlan>();
    plan->writeTime = writeTime;
    kernel::reserveFresh(plan->items, rows.size());
    acceptedIds.clear();
    for (const ImportCandidate* c : rows) {
      const ActivityDraft& d = *c->row->draft;
      const int rowNumber = c->row->rowNumber;
      WriteItem item;
      item.candidate = c;
      if (forcedRows.contains(rowNumber)) {
        const std::string uuid = newUuid();
        item.id = "csv-force-" + uuid;
        item.forcedKey = "force:" + uuid;
      } else {
        item.id = importActivityId(c->account->id, result.fingerprint, rowNumber);
      }
      if (hasSymbol(d) && c->asset) item.assetId = &c->asset->id;
      if (trimmedOrNone(d.sourceGroupId)) plan->anyGroup = true;
      acceptedIds[rowNumber] = item.id;
      plan->items.push_back(std::move(item));
    }
    return plan;
  };
  auto speculationFor = [activityDao, owner, report](bool kept) {
    return std::make_shared<Speculation>(
        [activityDao, owner, report](const Speculation::Held& h) {
          activityDao.logInsertAll(h.rows);
          reportOnOwner(owner, report, h.progress);
        },
        kept);
  };

  // While the kernel checks, the rows it is given are written as if it
  // refuses none: usually it does, and the write then needs no time of its
  // own after the check. It is queued right behind the read of the ledgers
  // for the check, so the ledgers are read before anything is written and
  // the database goes on to the write while the kernel's input is made.
  // Kept, the write leaves every checked row accepted; when linking then
  // has nothing to pair, it finishes the run as well (see RunTail).
  std::optional<UnixTime> writeTime;
  std::shared_ptr<Speculation> speculation;
  std::shared_ptr<RunTail> tail;
  std::optional<QCoro::Task<void>> speculative;
  const std::vector<ImportRow> noRows;
  std::function<void()> writeBehindRead = [&] {
    writeTime = clock_();
    speculation = speculationFor(false);
    std::shared_ptr<const WritePlan> plan = planFor(toCheck, *writeTime);
    tail = std::make_shared<RunTail>();
    tail->outcome = RunOutcome{&result,       runId,  &candidates, &duplicateRows,
                               &acceptedIds,  &rejectedEarly, &noRows, static_cast<int>(toCheck.size()),
                               static_cast<int>(rejectedEarly.size())};
    tail->clock = clock_;
    auto write = writeJob(std::move(plan), activityDao, outbox, speculation, tail);
    // Tens of megabytes of new pages: written into the file once, not
    // through the log (bench_import).
    speculative.emplace(db->bulkTransaction(std::move(write)));
  };
  const std::vector<const AssetRecord*> resolved = resolvedInContentKeyOrder(toCheck);
  std::map<int, ImportIssue> kernelIssues;
  std::exception_ptr checkFailure;
  try {
    std::shared_ptr<PreparedCheck> check = co_await prepareKernelCheck(resolver.accounts(), resolved, toCheck,
                                                                       validating, std::move(writeBehindRead));
    kernelIssues = co_await runKernelCheck(std::move(check), std::move(validating));
  } catch (...) {
    checkFailure = std::current_exception();
  }
  bool written = false;
  if (speculative) {
    // Kept when the check refused nothing: the accepted rows are then
    // exactly the rows written, in the same order.
    const bool keep = !checkFailure && kernelIssues.empty();
    std::exception_ptr writeFailure;
    try {
      if (keep) {
        emitProgress(ImportCommitPhase::writing, 0, static_cast<int>(toCheck.size()));
        speculation->keep();
      }
    } catch (...) {
      writeFailure = std::current_exception();
    }
    speculation->drop();  // unless kept above
    try {
      co_await *speculative;
      written = keep && !writeFailure;
    } catch (const Speculation::Dropped&) {
    } catch (...) {
      if (keep && !writeFailure) writeFailure = std::current_exception();
    }
    if (writeFailure) std::rethrow_exception(writeFailure);
  }
  if (checkFailure) std::rethrow_exception(checkFailure);
  const bool finishedInWrite = written && tail->finished;
  const std::exception_ptr tailFailure = written ? tail->failure : nullptr;

  std::vector<ImportRow> rejectedLate;
  std::vector<const ImportCandidate*> accepted;
  for (const auto& c : candidates) {
    if (duplicateRows.contains(c.row->rowNumber)) continue;
    if (auto it = kernelIssues.find(c.row->rowNumber); it != kernelIssues.end()) {
      rejectedLate.push_back({c.row->rowNumber, c.row->draft, c.row->values, {it->second}});
      continue;
    }
    accepted.push_back(&c);
  }

  // Writing, unless the rows are written already.
  if (!written) acceptedIds.clear();
  if (!accepted.empty()) {
    const int acceptedCount = static_cast<int>(accepted.size());
    if (!written) {
      emitProgress(ImportCommitPhase::writing, 0, acceptedCount);
      // The rows are built run by run inside the transaction: a large
      // file's activities never sit in memory all at once.
      if (!writeTime) writeTime = clock_();
      auto write = writeJob(planFor(accepted, *writeTime), activityDao, outbox, speculationFor(true), nullptr);
      co_await db->bulkTransaction(std::move(write));  // named: see AppDatabase
    }

    emitProgress(ImportCommitPhase::linking, 0, acceptedCount);
    // The kept write found nothing to pair and finished the run, or failed
    // doing so after its activities (which stay, as after a linking failure).
    if (tailFailure) std::rethrow_exception(tailFailure);
    if (!finishedInWrite) {
      activities::linking::TransferLinkerService linker(db, logger_, outbox_);
      std::vector<std::string> linkedAccounts;
      for (const ImportCandidate* c : accepted) {
        if (std::find(linkedAccounts.begin(), linkedAccounts.end(), c->account->id) == linkedAccounts.end()) {
          linkedAccounts.push_back(c->account->id);
        }
      }
      for (const auto& accountId : linkedAccounts) co_await linker.linkAccount(accountId);
    }
  }

  // Finishing the run, unless the speculative write finished it.
  const int acceptedCount = static_cast<int>(accepted.size());
  const int rejectedCount = static_cast<int>(rejectedEarly.size() + rejectedLate.size());
  if (!finishedInWrite) {
    const UnixTime finishedAt = clock_();
    const RunOutcome outcome{&result,       runId,         &candidates,   &duplicateRows, &acceptedIds,
                             &rejectedEarly, &rejectedLate, acceptedCount, rejectedCount};
    // The closure's pointers stay valid while this frame awaits it.
    auto finish = [outcome, finishedAt](DatabaseSession& s) {
      writeRunRows(s, outcome, [] {});
      completeRun(s, outcome, finishedAt);
    };
    co_await db->bulkTransaction(std::move(finish));
  }
  if (logger_) {
    logger_->info(QStringLiteral("[导入] ImportRun 完成 | id=") + qs(runId) + QStringLiteral(" | 总行数=") +
                  QString::number(result.rows.size()) + QStringLiteral(" | 接受=") + QString::number(acceptedCount) +
                  QStringLiteral(" | 失败=") + QString::number(rejectedCount));
  }

  emitProgress(ImportCommitPhase::done, acceptedCount, acceptedCount);
  if (logger_) {
    logger_->info(QStringLiteral("[导入] 完成 | 账户=") + qs(account.name) + QStringLiteral(" | 导入=") +
                  QString::number(acceptedCount) + QStringLiteral(" | 重复=") + QString::number(duplicateRows.size()) +
                  QStringLiteral(" | 失败=") + QString::number(rejectedCount) + QStringLiteral(" | 创建标的=") +
                  QString::number(createdAssets) + QStringLiteral(" | 耗时=") + QString::number(elapsed.elapsed()) +
                  QStringLiteral("ms"));
  }
  (void)startedAt;
  ImportCommitResult out;
  out.imported = acceptedCount;
  out.duplicates = static_cast<int>(duplicateRows.size());
  out.failed = rejectedCount;
  out.createdAssets = createdAssets;
  out.failedRows = std::move(rejectedEarly);
  out.failedRows.insert(out.failedRows.end(), std::make_move_iterator(rejectedLate.begin()),
                        std::make_move_iterator(rejectedLate.end()));
  co_return out;
}

}  // namespace cindral::csvimport
