#pragma once
// The one place that records holdings snapshot changes for synchronisation
// (the whole snapshot with its positions and balances as one upsert), and
// the place that soft-deletes a snapshot. Writers change the rows
// themselves, then call record with the snapshot id.

#include <QCoroTask>

#include <memory>
#include <string>

#include "core/providers/providers.h"

namespace cindral::db {
class AppDatabase;
class DatabaseSession;
}  // namespace cindral::db
namespace cindral::sync {
class SyncOutboxService;
}  // namespace cindral::sync

namespace cindral::portfolio {

class HoldingsSnapshotRepository {
 public:
  HoldingsSnapshotRepository(std::shared_ptr<db::AppDatabase> database,
                             std::shared_ptr<const sync::SyncOutboxService> outbox);

  // Nothing for a missing or deleted snapshot; the reads come before the
  // transaction, which holds only the outbox write.
  QCoro::Task<void> record(std::string snapshotId);
  // The same inside the caller's open transaction (as a savepoint), for
  // writers whose rows and record must commit together.
  void recordIn(db::DatabaseSession& s, const std::string& snapshotId) const;
  // Soft-deletes the snapshot (deleted or not) with its delete change, in
  // one transaction; the child rows stay.
  QCoro::Task<void> remove(std::string snapshotId);

 private:
  std::shared_ptr<db::AppDatabase> database_;
  std::shared_ptr<const sync::SyncOutboxService> outbox_;
};

extern const Provider<std::shared_ptr<HoldingsSnapshotRepository>> holdingsSnapshotRepositoryProvider;

}  // namespace cindral::portfolio
