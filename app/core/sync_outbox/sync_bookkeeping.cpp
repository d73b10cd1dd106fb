/*
 * Keeps the tables by which the sync knows what it has processed: applied events, entity versions,
 * tombstones and conflicts. The session forms do the work on the caller's session, and the task
 * forms run the same code through onWorker. Rows are written as companions, in which a field
 * assigned nullopt is written as NULL while an unassigned one is left out. The repositories do not
 * call each other, so a caller that needs several tables to agree must write them in one
 * transaction.
 */
#include "core/sync_outbox/sync_bookkeeping.h"

#include <map>
#include <unordered_set>

#include "core/database/tables/sync_applied_event_records.h"
#include "core/database/tables/sync_outbox_records.h"
#include "core/database/tables/sync_snapshot_records.h"
#include "core/database/tables/sync_tombstone_records.h"

namespace cindral::sync {

using db::DatabaseSession;
using db::SqlValue;

namespace {

std::string text(std::string_view v) { return std::string(v); }

db::UnixTime at(const SyncNowMs& nowMs) { return db::UnixTime::fromMilliseconds(nowMs()); }

// An empty clock function would throw when called, so it is replaced by the system clock once, at
// construction.
SyncNowMs orSystem(SyncNowMs nowMs) { return nowMs ? std::move(nowMs) : SyncNowMs(systemNowMs); }

std::vector<db::SyncConflictRecord> newestConflicts(DatabaseSession& s) {
  // rowid breaks ties within one second: the later insert first.
  const SqlValue args[] = {std::int64_t{SyncConflictRepository::kListLimit}};
  return s.select(db::SyncConflictRecordsTable(), "ORDER BY created_at DESC, rowid DESC LIMIT ?", args);
}

}  // namespace

// --- Applied events

SyncAppliedEventRepository::SyncAppliedEventRepository(db::AppDatabase& database, SyncNowMs nowMs)
    : DaoBase(database), nowMs_(orSystem(std::move(nowMs))) {}

// Selects the constant 1, so a value means that the row exists, whatever its columns hold. An
// event recorded without a sequence number therefore counts as applied too.
bool SyncAppliedEventRepository::contains(DatabaseSession& s, const std::string& eventId) const {
  const SqlValue args[] = {eventId};
  return s.queryValue("SELECT 1 FROM sync_applied_event_records WHERE event_id = ? LIMIT 1", args).has_value();
}

void SyncAppliedEventRepository::record(DatabaseSession& s, const std::string& eventId,
                                        std::optional<std::int64_t> seq) const {
  // Recording an event again refreshes its time and also its sequence number, which becomes NULL
  // if none is given this time.
  auto c = db::SyncAppliedEventRecordsCompanion::insert(eventId, at(nowMs_));
  c.seq = seq;
  s.insertOrUpdate(db::SyncAppliedEventRecordsTable(), c);
}

QCoro::Task<bool> SyncAppliedEventRepository::contains(std::string eventId) const {
  // Captures copies of the repository and the id, so the work does not depend on the caller's
  // objects staying alive until it runs.
  return onWorker([self = *this, eventId](DatabaseSession& s) { return self.contains(s, eventId); });
}

// --- Entity versions

SyncEntityMetaRepository::SyncEntityMetaRepository(db::AppDatabase& database, SyncNowMs nowMs)
    : DaoBase(database), nowMs_(orSystem(std::move(nowMs))) {}

std::optional<db::SyncEntityMetaRecord> SyncEntityMetaRepository::get(DatabaseSession& s, SyncEntity entity,
                                                                      const std::string& entityId) const {
  const SqlValue args[] = {text(wireName(entity)), entityId};
  return db::dao_detail::firstRow(
      s.select(db::SyncEntityMetaRecordsTable(), "WHERE entity = ? AND entity_id = ? LIMIT 1", args));
}

void SyncEntityMetaRepository::save(DatabaseSession& s, SyncEntity entity, const std::string& entityId,
                                    const std::string& eventId, const std::string& hlc, SyncOperation op,
                                    std::optional<std::int64_t> seq) const {
  // Uses the same row builder as the batch path, so a single save and saveAll store identical
  // columns.
  s.insertOrUpdate(db::SyncEntityMetaRecordsTable(), savedRow(entity, entityId, eventId, hlc, op, seq));
}

db::SyncEntityMetaRecordsCompanion SyncEntityMetaRepository::savedRow(SyncEntity entity, const std::string& entityId,
                                                                      const std::string& eventId,
                                                                      const std::string& hlc, SyncOperation op,
                                                                      std::optional<std::int64_t> seq) const {
  // The clock is read here, when the row is built. Rows collected for saveAll carry the time of
  // their own savedRow call, not that of the batch write.
  auto c = db::SyncEntityMetaRecordsCompanion::insert(text(wireName(entity)), entityId, at(nowMs_));
  c.lastEventId = eventId;
  c.lastHlc = hlc;
  c.lastOp = text(wireName(op));
  c.lastSeq = seq;  // present null without one, so a local change clears the stored sequence
  return c;
}

// Works in three steps: collect the key of every row, look up which keys are already stored, then
// write in the original order. The lookup must still hold at the write, so both belong in the same
// transaction.
void SyncEntityMetaRepository::saveAll(DatabaseSession& s,
                                       const std::vector<db::SyncEntityMetaRecordsCompanion>& rows) const {
  // Updated only where the entity has a record (or an earlier row of the
  // batch); the others go in plainly. Keys as entity + NUL + id.
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  std::map<std::string, std::vector<std::string>> idsByEntity;
  for (const auto& r : rows) {
    // Without both key parts a row cannot be looked up, so the whole batch falls back to
    // insert-or-update for every row.
    if (!r.entity.hasValue() || !r.entityId.hasValue()) {
      db::writeBatch(s, db::SyncEntityMetaRecordsTable(), rows, db::dao_detail::BatchMode::InsertOrUpdate);
      return;
    }
    // Element i of keys belongs to element i of rows. The NUL keeps the two parts distinct:
    // without it, "ab" with "c" and "a" with "bc" would give the same key.
    keys.push_back(r.entity.value() + '\0' + r.entityId.value());
    idsByEntity[r.entity.value()].push_back(r.entityId.value());
  }
  std::unordered_set<std::string> stored;
  for (const auto& [entity, ids] : idsByEntity) {
    // Each query covers one entity name; the 1 accounts for that name, which is bound beside the
    // ids.
    const std::size_t capacity = db::dao_detail::inListCapacity(1);
    for (auto chunk : db::dao_detail::chunks(ids, capacity)) {
      s.query("SELECT entity_id FROM sync_entity_meta_records WHERE entity = ? AND entity_id IN " +
                  db::dao_detail::inList(chunk.size()),
              db::dao_detail::textArgs(chunk, {entity}), [&](const db::SqliteStatement& row) {
                const db::SqlValueView v = row.valueAt(0);
                // Must build the key exactly as the loop above does, or stored rows would be taken
                // for new ones. The text is copied because the view belongs to the current result
                // row.
                if (v.type == db::SqlType::Text) stored.emplace(entity + '\0' + std::string(v.text));
              });
    }
  }
  const db::SyncEntityMetaRecordsTable table;
  // With rows A, B, A and only B stored, the first A is inserted plainly, while B and the second A
  // are written as updates, so the last A wins.
  db::dao_detail::writeBatchByKey(
      s, table.def(), rows.size(), [&](std::size_t i) { return rows[i].toColumns(); },
      [&](std::size_t i) { return rows[i].toString(); }, db::dao_detail::BatchMode::InsertOrUpdate,
      db::dao_detail::takenKeys(keys, stored));
}

QCoro::Task<std::optional<db::SyncEntityMetaRecord>> SyncEntityMetaRepository::get(SyncEntity entity,
                                                                                   std::string entityId) const {
  return onWorker([self = *this, entity, entityId](DatabaseSession& s) { return self.get(s, entity, entityId); });
}

// --- Tombstones

SyncTombstoneRepository::SyncTombstoneRepository(db::AppDatabase& database, SyncNowMs nowMs)
    : DaoBase(database), nowMs_(orSystem(std::move(nowMs))) {}

void SyncTombstoneRepository::record(DatabaseSession& s, SyncEntity entity, const std::string& entityId,
                                     const std::string& hlc, std::optional<std::int64_t> seq) const {
  auto c = db::SyncTombstoneRecordsCompanion::insert(text(wireName(entity)), entityId, at(nowMs_), hlc);
  // Assigned even when empty, so a newer delete without a sequence number overwrites the old
  // number with NULL.
  c.seq = seq;
  s.insertOrUpdate(db::SyncTombstoneRecordsTable(), c);
}

// Matches entity and id together, since ids are only looked up within their entity.
void SyncTombstoneRepository::remove(DatabaseSession& s, SyncEntity entity, const std::string& entityId) const {
  s.remove(db::SyncTombstoneRecordsTable(), "entity = ? AND entity_id = ?", {text(wireName(entity)), entityId});
}

// --- Conflicts

SyncConflictRepository::SyncConflictRepository(db::AppDatabase& database, SyncNowMs nowMs)
    : DaoBase(database), nowMs_(orSystem(std::move(nowMs))) {}

// The existence test comes first because the insert below is a plain one, with an id derived from
// the event: event "e7" gives "cf_e7". Meeting the same event again therefore leaves the first row
// as it was, payload included.
void SyncConflictRepository::recordSkipped(DatabaseSession& s, SyncEntity entity, const std::string& entityId,
                                           const std::string& eventId,
                                           const std::optional<std::string>& remotePayload) const {
  const SqlValue args[] = {eventId};
  if (s.queryValue("SELECT 1 FROM sync_conflict_records WHERE event_id = ? LIMIT 1", args)) return;
  auto c = db::SyncConflictRecordsCompanion::insert("cf_" + eventId, eventId, text(wireName(entity)), entityId,
                                                    at(nowMs_));
  c.remotePayload = remotePayload;
  s.insert(db::SyncConflictRecordsTable(), c);
}

// Deletes the row instead of marking it, so nothing remembers the dismissal: if recordSkipped is
// called for the event again, the conflict reappears with a new time.
void SyncConflictRepository::dismiss(DatabaseSession& s, const std::string& conflictId) const {
  s.remove(db::SyncConflictRecordsTable(), "id = ?", {conflictId});
}

QCoro::Task<void> SyncConflictRepository::dismiss(std::string conflictId) const {
  return onWorker([self = *this, conflictId](DatabaseSession& s) { self.dismiss(s, conflictId); });
}

// The table name given here decides which writes rerun the query; a query that read a second table
// would have to name that one too.
Stream<std::vector<db::SyncConflictRecord>> SyncConflictRepository::watch() const {
  return watchQuery<std::vector<db::SyncConflictRecord>>({std::string(db::SyncConflictRecordsTable::kTableName)},
                                                         newestConflicts);
}

// --- Reset

void clearSyncBookkeeping(DatabaseSession& s) {
  // One transaction, so a failure in any removal keeps all six tables as they were. An empty
  // condition matches every row.
  s.transaction([](DatabaseSession& t) {
    t.remove(db::SyncEntityMetaRecordsTable(), {});
    t.remove(db::SyncTombstoneRecordsTable(), {});
    t.remove(db::SyncConflictRecordsTable(), {});
    t.remove(db::SyncAppliedEventRecordsTable(), {});
    t.remove(db::SyncOutboxRecordsTable(), {});
    t.remove(db::SyncSnapshotRecordsTable(), {});
  });
}

}  // namespace cindral::sync
