#pragma once
// The sync's bookkeeping of entities and remote events, four thin
// repositories over their tables:
//   SyncAppliedEventRepository  remote events already processed (applied, or
//                               skipped for a constraint violation)
//   SyncEntityMetaRepository    the last version of every synced entity
//                               (event id, clock stamp, operation, server seq)
//   SyncTombstoneRepository     entities whose last applied remote event was
//                               a delete
//   SyncConflictRepository      remote events refused as conflicts, for the
//                               diagnostics page
// and clearSyncBookkeeping, which empties them with the outbox and the
// snapshot records.
//
// Entities are stored by their wire names; times are now (UTC) at the
// write. Session forms join the caller's transaction (the apply step runs
// them inside its batch, the outbox service inside the change it records);
// nothing is caught, database errors reach the caller.

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/daos/dao_support.h"
#include "core/database/database_providers.h"
#include "core/database/tables/sync_conflict_records.h"
#include "core/database/tables/sync_entity_meta_records.h"
#include "core/providers/providers.h"
#include "core/sync_outbox/sync_time.h"
#include "core/sync_domain/sync_entity.h"

namespace cindral::sync {

class SyncAppliedEventRepository : public db::DaoBase {
 public:
  explicit SyncAppliedEventRepository(db::AppDatabase& database, SyncNowMs nowMs = systemNowMs);

  bool contains(db::DatabaseSession& s, const std::string& eventId) const;
  // Insert or update, applied_at = now.
  void record(db::DatabaseSession& s, const std::string& eventId, std::optional<std::int64_t> seq) const;

  QCoro::Task<bool> contains(std::string eventId) const;

 private:
  SyncNowMs nowMs_;
};

class SyncEntityMetaRepository : public db::DaoBase {
 public:
  explicit SyncEntityMetaRepository(db::AppDatabase& database, SyncNowMs nowMs = systemNowMs);

  std::optional<db::SyncEntityMetaRecord> get(db::DatabaseSession& s, SyncEntity entity,
                                              const std::string& entityId) const;
  // The whole row in one insert-or-update; last_seq is the given sequence,
  // NULL without one (a local change has none yet), updated_at = now.
  void save(db::DatabaseSession& s, SyncEntity entity, const std::string& entityId, const std::string& eventId,
            const std::string& hlc, SyncOperation op, std::optional<std::int64_t> seq = std::nullopt) const;
  // The row save writes, not yet written, and many such rows in order with
  // one prepared statement.
  db::SyncEntityMetaRecordsCompanion savedRow(SyncEntity entity, const std::string& entityId,
                                              const std::string& eventId, const std::string& hlc, SyncOperation op,
                                              std::optional<std::int64_t> seq = std::nullopt) const;
  void saveAll(db::DatabaseSession& s, const std::vector<db::SyncEntityMetaRecordsCompanion>& rows) const;

  QCoro::Task<std::optional<db::SyncEntityMetaRecord>> get(SyncEntity entity, std::string entityId) const;

 private:
  SyncNowMs nowMs_;
};

class SyncTombstoneRepository : public db::DaoBase {
 public:
  explicit SyncTombstoneRepository(db::AppDatabase& database, SyncNowMs nowMs = systemNowMs);

  // Insert or update, deleted_at = now.
  void record(db::DatabaseSession& s, SyncEntity entity, const std::string& entityId, const std::string& hlc,
              std::optional<std::int64_t> seq) const;
  // The tombstone's delete; a missing one is no error.
  void remove(db::DatabaseSession& s, SyncEntity entity, const std::string& entityId) const;

 private:
  SyncNowMs nowMs_;
};

class SyncConflictRepository : public db::DaoBase {
 public:
  // The most rows the conflict list holds (the newest).
  static constexpr int kListLimit = 100;

  explicit SyncConflictRepository(db::AppDatabase& database, SyncNowMs nowMs = systemNowMs);

  // The row "cf_<event id>" unless one for the event exists (then nothing
  // changes, its first created_at stays); local_payload and resolution NULL.
  void recordSkipped(db::DatabaseSession& s, SyncEntity entity, const std::string& entityId,
                     const std::string& eventId, const std::optional<std::string>& remotePayload) const;
  void dismiss(db::DatabaseSession& s, const std::string& conflictId) const;

  QCoro::Task<void> dismiss(std::string conflictId) const;
  // Newest first, at most kListLimit, at once and on every change.
  Stream<std::vector<db::SyncConflictRecord>> watch() const;

 private:
  SyncNowMs nowMs_;
};

inline const Provider<std::shared_ptr<SyncConflictRepository>> syncConflictRepositoryProvider{
    "syncConflictRepositoryProvider",
    [](Ref ref) { return std::make_shared<SyncConflictRepository>(*ref.watch(db::appDatabaseProvider)); }};

// Empties every sync bookkeeping table on the caller's session: entity
// versions, tombstones, applied events, conflicts, the outbox and the
// snapshot records. The sync state row stays (SyncStateRepository::clear).
// A snapshot restore runs it before it applies the snapshot, and the local
// data reset with the rest of its wipe: the applied-event rows must go with
// the entity versions, or every event pulled again from position 0 would be
// skipped as already applied and the device would never get its data back;
// the conflicts hold the old account's plaintext rows.
void clearSyncBookkeeping(db::DatabaseSession& s);

}  // namespace cindral::sync
