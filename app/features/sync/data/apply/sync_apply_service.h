#pragma once
// SyncApplyService: writes decrypted remote changes into the local ledger.
// The engine hands it each pulled page, the snapshot restore every snapshot
// line, the conflict view one stored remote payload the user chose to keep.
//
// A batch is one transaction. Per event: skipped when applied before; the
// version rules decide (server sequence first, then the clock stamp); a
// refused event whose stamp is not later than the stored one leaves one
// conflict row "cf_" + event id. Each event writes inside its own savepoint,
// so an event that breaks a constraint leaves nothing behind but its
// conflict row and its applied mark, and the batch goes on. Any other error
// rolls the whole batch back. After a batch that applied anything the
// persisted projection is rebuilt from scratch.
//
// The operation of an event is not covered by its authentication, so an
// event whose operation does not fit its payload (a delete must carry
// exactly "{}", an upsert a non-empty object) is taken as tampered with:
// logged, recorded as a conflict, marked applied and never written.

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/tables_fwd.h"
#include "core/sync_outbox/sync_time.h"
#include "core/sync_domain/sync_entity.h"

namespace cindral::db {
class AppDatabase;
class DatabaseSession;
}  // namespace cindral::db

namespace cindral::sync {

struct SyncApplyEvent {
  std::string id;
  SyncEntity entity = SyncEntity::platform;
  std::string entityId;  // the row's primary key; the key for a preference
  SyncOperation op = SyncOperation::upsert;
  std::string payload;  // the JSON object; "{}" for a delete
  std::string hlc;
  std::optional<std::int64_t> seq;  // absent for a conflict resolution
};

struct SyncApplyOptions {
  // Runs first inside the batch's transaction (the restore clears the
  // synced tables here); its failure rolls the batch back.
  std::function<void(db::DatabaseSession&)> beforeApply;
  // Runs last inside the same transaction, after every event.
  std::function<void(db::DatabaseSession&)> afterApply;
  bool rebuildWhenEmpty = false;
};

// "The conflict does not contain a usable remote payload."
class SyncConflictStateError : public std::logic_error {
 public:
  SyncConflictStateError() : std::logic_error("The conflict does not contain a usable remote payload.") {}
};

class SyncApplyService {
 public:
  // Discards the persisted projection and marks everything dirty; the
  // default rebuilds through the projection repository.
  using RebuildHook = std::function<QCoro::Task<void>()>;

  explicit SyncApplyService(std::shared_ptr<db::AppDatabase> database, SyncNowMs nowMs = systemNowMs,
                            RebuildHook rebuild = {});

  // The number of events applied.
  QCoro::Task<int> applyBatch(std::vector<SyncApplyEvent> events, SyncApplyOptions options = {});
  // Applies the conflict's stored remote payload as a fresh change (a stored
  // "{}" of a refused delete as a delete). The conflict row stays.
  QCoro::Task<void> resolveConflictWithRemote(db::SyncConflictRecord conflict);

  // The batch's work on the worker, inside the caller's transaction.
  int applyInSession(db::DatabaseSession& s, const std::vector<SyncApplyEvent>& events) const;

 private:
  std::shared_ptr<db::AppDatabase> database_;
  SyncNowMs nowMs_;
  RebuildHook rebuild_;
};

}  // namespace cindral::sync
