/*
 * Runs the queries and writes for activity rows, with session methods doing the work and task
 * methods passing the same work to onWorker. Long id and key lists are made distinct where repeats
 * matter and cut into chunks that fit one statement's variables. Batch inserts look up which ids
 * are already stored in the same transaction that writes, so the choice between inserting and
 * replacing rests on what the write will meet. Soft-deleted rows stay in the table: reads skip
 * them, but their ids still count as taken.
 */
#include "core/database/daos/activity_dao.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace cindral::db {

using dao_detail::utf8;

namespace {

// Used for the watched table only; the hand-written SQL in this file spells the name out, so a
// renamed table has to change in both.
constexpr std::string_view kTable = ActivityRecordsTable::kTableName;

}  // namespace

ActivityDao activityDao(AppDatabase& db) { return ActivityDao(db); }

std::vector<ActivityRecord> ActivityDao::getAll(DatabaseSession& s) const {
  return s.select(ActivityRecordsTable(), "WHERE deleted_at IS NULL ORDER BY activity_date ASC, created_at ASC");
}

std::optional<ActivityRecord> ActivityDao::getById(DatabaseSession& s, const std::string& id) const {
  const SqlValue args[] = {id};
  return dao_detail::firstRow(s.select(ActivityRecordsTable(), "WHERE id = ? AND deleted_at IS NULL LIMIT 1", args));
}

std::vector<ActivityRecord> ActivityDao::getByIds(DatabaseSession& s, const std::vector<std::string>& ids) const {
  std::vector<ActivityRecord> out;
  // Repeats go before chunking: an id that fell into two chunks would bring its row back twice.
  // The ids are the statement's only variables, hence a capacity with 0 reserved.
  const auto distinct = dao_detail::distinctInOrder(ids);
  for (auto chunk : dao_detail::chunks(distinct, dao_detail::inListCapacity(0))) {
    const auto args = dao_detail::textArgs(chunk);
    auto rows = s.select(ActivityRecordsTable(),
                         "WHERE deleted_at IS NULL AND id IN " + dao_detail::inList(chunk.size()), args);
    std::move(rows.begin(), rows.end(), std::back_inserter(out));
  }
  return out;
}

std::vector<ActivityRecord> ActivityDao::getForAccount(DatabaseSession& s, const std::string& accountId) const {
  const SqlValue args[] = {accountId};
  return s.select(ActivityRecordsTable(),
                  "WHERE account_id = ? AND deleted_at IS NULL ORDER BY activity_date ASC, created_at ASC", args);
}

std::vector<ActivityRecord> ActivityDao::getForAsset(DatabaseSession& s, const std::string& assetId) const {
  const SqlValue args[] = {assetId};
  return s.select(ActivityRecordsTable(), "WHERE asset_id = ? AND deleted_at IS NULL ORDER BY activity_date ASC",
                  args);
}

// If several live rows carry the key, the query has no order that settles which one is returned.
std::optional<ActivityRecord> ActivityDao::findByIdempotencyKey(DatabaseSession& s, const std::string& key) const {
  const SqlValue args[] = {key};
  return dao_detail::firstRow(
      s.select(ActivityRecordsTable(), "WHERE idempotency_key = ? AND deleted_at IS NULL LIMIT 1", args));
}

// The views point into the caller's strings, which outlive this call, so nothing is copied but the
// pointers and lengths.
std::set<std::string> ActivityDao::existingIdempotencyKeys(DatabaseSession& s,
                                                           const std::vector<std::string>& keys) const {
  return existingIdempotencyKeys(s, std::vector<std::string_view>(keys.begin(), keys.end()));
}

std::set<std::string> ActivityDao::existingIdempotencyKeys(DatabaseSession& s,
                                                           const std::vector<std::string_view>& keys) const {
  // Views: a large import asks for a hundred thousand keys, and copying them
  // costs more than the lookup.
  std::unordered_set<std::string_view> lookup;
  lookup.reserve(keys.size());
  for (const auto& k : keys) {
    if (!k.empty()) lookup.insert(k);
  }
  std::set<std::string> found;
  // The count that decides is of distinct, non-empty keys. The limit is 16 * 400 = 6400: with 6400
  // keys the method runs 16 queries of 400, with 6401 it reads every stored key once.
  if (lookup.size() > kIdempotencyScanAbove) {
    // No index holds idempotency_key, so every IN query reads the whole
    // table; for a large import one read of all keys is far cheaper.
    s.query("SELECT idempotency_key FROM activity_records WHERE deleted_at IS NULL AND idempotency_key IS NOT NULL", {},
            [&](const SqliteStatement& row) {
              const SqlValueView v = row.valueAt(0);
              // Leaves the callback for this row only; the scan goes on with the next.
              if (v.type != SqlType::Text) return;
              // The result owns its strings, so it stays valid after the statement moves on and
              // after the caller's keys are gone.
              if (lookup.contains(v.text)) found.emplace(v.text);
            });
    return found;
  }
  std::vector<std::string> wanted;
  wanted.reserve(lookup.size());
  for (const auto& k : keys) {
    // Erasing a key from the lookup marks it as taken, so a repeat erases nothing and is skipped:
    // a, b, a gives a, b. The lookup is used up by this loop and must not be consulted after it.
    if (!k.empty() && lookup.erase(k) > 0) wanted.emplace_back(k);  // first sight only, in order
  }
  for (auto chunk : dao_detail::chunks(wanted, kIdempotencyChunk)) {
    const auto args = dao_detail::textArgs(chunk);
    s.query("SELECT idempotency_key FROM activity_records WHERE deleted_at IS NULL AND idempotency_key IN " +
                dao_detail::inList(chunk.size()),
            args, [&](const SqliteStatement& row) {
              const SqlValueView v = row.valueAt(0);
              if (v.type == SqlType::Text) found.emplace(v.text);
            });
  }
  return found;
}

std::optional<UnixTime> ActivityDao::firstActivityDateOverall(DatabaseSession& s) const {
  auto v = s.queryValue("SELECT min(activity_date) FROM activity_records WHERE deleted_at IS NULL");
  // min() over no rows still yields one row holding null, so an empty ledger arrives here as a
  // null value rather than a missing one. Both become nullopt.
  if (!v || sqlTypeOf(*v) == SqlType::Null) return std::nullopt;
  return UnixTime(dao_detail::integerOf(*v));
}

std::map<std::string, ActivityDateBounds> ActivityDao::boundsByAsset(DatabaseSession& s) const {
  std::map<std::string, ActivityDateBounds> out;
  // Column positions of the SELECT below; the order of the two must stay in step.
  enum : int { kAsset, kFirst, kLast };
  // Grouping gives one row per asset, so no emplace meets an existing entry. An asset without live
  // activities has no entry in the map at all.
  s.query(
      "SELECT asset_id, min(activity_date), max(activity_date) FROM activity_records "
      "WHERE deleted_at IS NULL AND asset_id IS NOT NULL GROUP BY asset_id",
      {}, [&](const SqliteStatement& row) {
        const SqlValueView id = row.valueAt(kAsset);
        if (id.type != SqlType::Text) return;
        out.emplace(std::string(id.text),
                    ActivityDateBounds{UnixTime(dao_detail::integerOf(row.value(kFirst))),
                                       UnixTime(dao_detail::integerOf(row.value(kLast)))});
      });
  return out;
}

// Logged after the write, so a failed write leaves no line; a missing id or type is logged as
// empty text.
void ActivityDao::upsert(DatabaseSession& s, const ActivityRecordsCompanion& activity) const {
  s.insertOrUpdate(ActivityRecordsTable(), activity);
  logger().info(QStringLiteral("保存活动 | id=") + utf8(activity.id.optional().value_or(std::string())) +
                QStringLiteral(" | type=") + utf8(activity.type.optional().value_or(std::string())));
}

namespace {

// Which of `ids` the table holds, deleted or not.
std::unordered_set<std::string> storedIds(DatabaseSession& s, const std::vector<std::string>& ids) {
  // The query leaves deleted_at out on purpose of the result: a deleted row still occupies its id,
  // and treating that id as new would send a plain insert into a conflict. Repeated ids do no
  // harm, since the matches are gathered in a set.
  std::unordered_set<std::string> stored;
  for (auto chunk : dao_detail::chunks(ids, dao_detail::inListCapacity(0))) {
    s.query("SELECT id FROM activity_records WHERE id IN " + dao_detail::inList(chunk.size()),
            dao_detail::textArgs(chunk), [&](const SqliteStatement& row) {
              const SqlValueView v = row.valueAt(0);
              if (v.type == SqlType::Text) stored.emplace(v.text);
            });
  }
  return stored;
}

}  // namespace

// Writes the whole batch in replace mode without looking up stored ids first, unlike the span
// overloads. The log line comes after the transaction, so a batch that throws is not reported as
// saved.
void ActivityDao::insertAll(DatabaseSession& s, const std::vector<ActivityRecordsCompanion>& activities) const {
  if (activities.empty()) return;
  s.transaction([&](DatabaseSession& tx) {
    writeBatch(tx, ActivityRecordsTable(), activities, dao_detail::BatchMode::InsertOrReplace);
  });
  logger().info(QStringLiteral("批量保存活动 | 条数=") + QString::number(activities.size()));
}

// The split lets a caller that writes through insertAllUnlogged decide for itself when to call
// logInsertAll.
void ActivityDao::insertAll(DatabaseSession& s, std::span<const ActivityRecordsCompanion> activities) const {
  if (activities.empty()) return;
  insertAllUnlogged(s, activities);
  logInsertAll(activities.size());
}

void ActivityDao::insertAllUnlogged(DatabaseSession& s, std::span<const ActivityRecordsCompanion> activities) const {
  if (activities.empty()) return;
  // Lookup and write share one transaction, so both work on the same state of the table and a
  // failure part way keeps none of the batch.
  s.transaction([&](DatabaseSession& tx) {
    // Replaced only where the id is taken (a deleted row imported again);
    // new ids go in plainly. Companions without an id take the old path.
    std::vector<std::string> ids;
    ids.reserve(activities.size());
    for (const auto& a : activities) {
      // Stopping at the first companion without an id leaves the list shorter than the batch,
      // which is the signal tested below. With three companions and no id on the second, ids holds
      // one entry, 1 differs from 3, and all three are written in replace mode.
      if (!a.id.hasValue()) break;
      ids.push_back(a.id.value());
    }
    // These callbacks work by index into the caller's span, so the position of an activity must
    // match the position of its id in ids.
    auto columnsOf = [&](std::size_t i) { return activities[i].toColumns(); };
    auto describe = [&](std::size_t i) { return activities[i].toString(); };
    if (ids.size() != activities.size()) {
      dao_detail::writeBatch(tx, ActivityRecordsTable().def(), activities.size(), columnsOf, describe,
                             dao_detail::BatchMode::InsertOrReplace);
      // Ends the transaction body only, not the method.
      return;
    }
    const std::unordered_set<std::string> stored = storedIds(tx, ids);
    dao_detail::writeBatchByKey(tx, ActivityRecordsTable().def(), activities.size(), columnsOf, describe,
                                dao_detail::BatchMode::InsertOrReplace, dao_detail::takenKeys(ids, stored));
  });
}

void ActivityDao::insertAllUnlogged(DatabaseSession& s, std::span<const ActivityRecordsCompanion> activities,
                                    std::span<const dao_detail::CheckedColumns> columns) const {
  // Checked ahead of the empty test, so columns passed with no activities also throw, and before a
  // transaction is opened.
  if (columns.size() != activities.size()) throw std::invalid_argument("insertAllUnlogged: one row of columns each");
  if (activities.empty()) return;
  s.transaction([&](DatabaseSession& tx) {
    std::vector<std::string> ids;
    ids.reserve(activities.size());
    // There is no fallback for a missing id here, unlike the overload above; the caller must have
    // set each one. The companions serve only for ids and descriptions, while the values written
    // come from columns, so both spans must be in the same order.
    for (const auto& a : activities) ids.push_back(a.id.value());
    const std::unordered_set<std::string> stored = storedIds(tx, ids);
    dao_detail::writeCheckedBatchByKey(
        tx, ActivityRecordsTable().def(), columns, [&](std::size_t i) { return activities[i].toString(); },
        dao_detail::BatchMode::InsertOrReplace, dao_detail::takenKeys(ids, stored));
  });
}

// Uses the same wording as the vector overload of insertAll, so both kinds of batch read alike in
// the log.
void ActivityDao::logInsertAll(std::size_t count) const {
  logger().info(QStringLiteral("批量保存活动 | 条数=") + QString::number(count));
}

// Returns the count that is also logged; 0 means no row was changed.
int ActivityDao::softDeleteById(DatabaseSession& s, const std::string& id, UnixTime at) const {
  const int affected = dao_detail::softDeleteRow(s, ActivityRecordsTable(), id, at);
  logger().info(QStringLiteral("软删除活动 | id=") + utf8(id) + QStringLiteral(" | 影响行数=") +
                QString::number(affected));
  return affected;
}

void ActivityDao::setMetadata(DatabaseSession& s, const std::string& id, const std::optional<std::string>& metadataJson,
                              const std::optional<std::string>& notes) const {
  ActivityRecordsCompanion c;
  c.metadataJson = metadataJson;  // empty: present null
  // An absent notes argument leaves the column out of the update and the stored notes as they are,
  // while an empty string counts as given and overwrites them. Passing nullopt for both arguments
  // therefore clears metadata_json, keeps notes and still stamps updated_at.
  if (notes) c.notes = *notes;
  c.updatedAt = UnixTime::now();
  s.update(ActivityRecordsTable(), c, "id = ?", {id});
}

void ActivityDao::markReviewed(DatabaseSession& s, const std::vector<std::string>& ids) const {
  if (ids.empty()) return;
  const auto distinct = dao_detail::distinctInOrder(ids);
  // Taken once, so rows from different chunks get the same updated_at.
  const UnixTime now = UnixTime::now();
  const auto run = [&](DatabaseSession& tx) {
    // needs_review and updated_at take two variables of each statement.
    for (auto chunk : dao_detail::chunks(distinct, dao_detail::inListCapacity(2))) {
      ActivityRecordsCompanion c;
      c.needsReview = false;
      c.updatedAt = now;
      tx.update(ActivityRecordsTable(), c, "id IN " + dao_detail::inList(chunk.size()), dao_detail::textArgs(chunk));
    }
  };
  // A list that fits one chunk needs a single UPDATE, which SQLite applies whole or not at all, so
  // the transaction is opened only when there are several. The limit here must reserve the same 2
  // variables as the chunking above, or a list could be split without a transaction around it.
  if (distinct.size() > dao_detail::inListCapacity(2)) {
    s.transaction(run);  // the chunks land together or not at all
  } else {
    run(s);
  }
}

// Only ever sets the flag; a missing id matches no row and raises nothing here.
void ActivityDao::setExternal(DatabaseSession& s, const std::string& id) const {
  ActivityRecordsCompanion c;
  c.isExternal = true;
  c.updatedAt = UnixTime::now();
  s.update(ActivityRecordsTable(), c, "id = ?", {id});
}

void ActivityDao::setSourceGroupId(DatabaseSession& s, const std::string& id,
                                   const std::optional<std::string>& groupId) const {
  ActivityRecordsCompanion c;
  // nullopt is written as null, as with metadata_json above, and so takes the activity out of its
  // group.
  c.sourceGroupId = groupId;
  s.update(ActivityRecordsTable(), c, "id = ?", {id});
}

// Matches by group instead of id, so one statement detaches every member, soft-deleted rows
// included.
void ActivityDao::clearSourceGroup(DatabaseSession& s, const std::string& groupId) const {
  ActivityRecordsCompanion c;
  c.sourceGroupId = std::nullopt;
  s.update(ActivityRecordsTable(), c, "source_group_id = ?", {groupId});
}

QCoro::Task<std::vector<ActivityRecord>> ActivityDao::getAll() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.getAll(s); });
}

// This is a plain function that returns a task, so its parameter is gone once it returns; the
// lambda's copy of id is what the job reads. The other one-line task methods capture their
// arguments by value for the same reason.
QCoro::Task<std::optional<ActivityRecord>> ActivityDao::getById(std::string id) const {
  return onWorker([self = *this, id](DatabaseSession& s) { return self.getById(s, id); });
}

// A coroutine, unlike its neighbours, because it can finish without a job. The empty test has to
// come before the list is moved into the lambda.
QCoro::Task<std::vector<ActivityRecord>> ActivityDao::getByIds(std::vector<std::string> ids) const {
  if (ids.empty()) co_return std::vector<ActivityRecord>{};  // no query at all
  auto job = [self = *this, ids = std::move(ids)](DatabaseSession& s) { return self.getByIds(s, ids); };
  co_return co_await onWorker(std::move(job));
}

QCoro::Task<std::vector<ActivityRecord>> ActivityDao::getForAccount(std::string accountId) const {
  return onWorker([self = *this, accountId](DatabaseSession& s) { return self.getForAccount(s, accountId); });
}

QCoro::Task<std::vector<ActivityRecord>> ActivityDao::getForAsset(std::string assetId) const {
  return onWorker([self = *this, assetId](DatabaseSession& s) { return self.getForAsset(s, assetId); });
}

QCoro::Task<std::optional<ActivityRecord>> ActivityDao::findByIdempotencyKey(std::string key) const {
  return onWorker([self = *this, key](DatabaseSession& s) { return self.findByIdempotencyKey(s, key); });
}

QCoro::Task<std::set<std::string>> ActivityDao::existingIdempotencyKeys(std::vector<std::string> keys) const {
  // A list of nothing but empty keys would find nothing, so it is answered here without a trip to
  // the worker.
  const bool anyKey = std::any_of(keys.begin(), keys.end(), [](const std::string& k) { return !k.empty(); });
  if (!anyKey) co_return std::set<std::string>{};  // no query at all
  // The lambda owns the strings for as long as the job runs, which keeps the views that the
  // session overload builds over them valid.
  auto job = [self = *this, keys = std::move(keys)](DatabaseSession& s) { return self.existingIdempotencyKeys(s, keys); };
  co_return co_await onWorker(std::move(job));
}

QCoro::Task<std::optional<UnixTime>> ActivityDao::firstActivityDateOverall() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.firstActivityDateOverall(s); });
}

QCoro::Task<std::map<std::string, ActivityDateBounds>> ActivityDao::boundsByAsset() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.boundsByAsset(s); });
}

QCoro::Task<void> ActivityDao::upsert(ActivityRecordsCompanion activity) const {
  return onWorker([self = *this, activity](DatabaseSession& s) { self.upsert(s, activity); });
}

QCoro::Task<void> ActivityDao::insertAll(std::vector<ActivityRecordsCompanion> activities) const {
  if (activities.empty()) co_return;  // no batch at all
  // The captured list is a vector, so this picks the vector overload: the whole batch in replace
  // mode, with its log line.
  auto job = [self = *this, activities = std::move(activities)](DatabaseSession& s) { self.insertAll(s, activities); };
  co_await onWorker(std::move(job));
}

QCoro::Task<int> ActivityDao::softDeleteById(std::string id, UnixTime at) const {
  return onWorker([self = *this, id, at](DatabaseSession& s) { return self.softDeleteById(s, id, at); });
}

QCoro::Task<void> ActivityDao::setMetadata(std::string id, std::optional<std::string> metadataJson,
                                           std::optional<std::string> notes) const {
  return onWorker([self = *this, id, metadataJson, notes](DatabaseSession& s) {
    self.setMetadata(s, id, metadataJson, notes);
  });
}

// The session overload also ignores an empty list; testing here spares the worker job.
QCoro::Task<void> ActivityDao::markReviewed(std::vector<std::string> ids) const {
  if (ids.empty()) co_return;
  auto job = [self = *this, ids = std::move(ids)](DatabaseSession& s) { self.markReviewed(s, ids); };
  co_await onWorker(std::move(job));
}

QCoro::Task<void> ActivityDao::setExternal(std::string id) const {
  return onWorker([self = *this, id](DatabaseSession& s) { self.setExternal(s, id); });
}

QCoro::Task<void> ActivityDao::setSourceGroupId(std::string id, std::optional<std::string> groupId) const {
  return onWorker([self = *this, id, groupId](DatabaseSession& s) { self.setSourceGroupId(s, id, groupId); });
}

QCoro::Task<void> ActivityDao::clearSourceGroup(std::string groupId) const {
  return onWorker([self = *this, groupId](DatabaseSession& s) { self.clearSourceGroup(s, groupId); });
}

Stream<std::vector<ActivityRecord>> ActivityDao::watchAll() const {
  return watchQuery<std::vector<ActivityRecord>>({std::string(kTable)}, [](DatabaseSession& s) {
    // The reverse of getAll's direction. The closing id settles ties between rows with equal
    // dates, so the list does not shuffle from one run of the query to the next.
    return s.select(ActivityRecordsTable(), "WHERE deleted_at IS NULL ORDER BY activity_date DESC, created_at DESC, id");
  });
}

}  // namespace cindral::db
