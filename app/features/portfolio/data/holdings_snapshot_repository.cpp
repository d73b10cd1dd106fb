/*
 * Turns a holdings snapshot id into an outbox change: the snapshot and its child rows are read
 * back from the tables and handed over together, so what is queued is what is stored at that
 * moment. record does this on its own, in a read step and then a write transaction, while recordIn
 * does it on a session the caller already has. remove marks the row and queues its delete in one
 * transaction.
 */
#include "features/portfolio/data/holdings_snapshot_repository.h"

#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "core/database/database_session.h"
#include "core/database/tables.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::portfolio {

HoldingsSnapshotRepository::HoldingsSnapshotRepository(std::shared_ptr<db::AppDatabase> database,
                                                       std::shared_ptr<const sync::SyncOutboxService> outbox)
    : database_(std::move(database)), outbox_(std::move(outbox)) {}

QCoro::Task<void> HoldingsSnapshotRepository::record(std::string snapshotId) {
  struct Rows {
    std::optional<db::HoldingsSnapshotRecord> snapshot;
    std::vector<db::SnapshotPositionRecord> positions;
    std::vector<db::SnapshotBalanceRecord> balances;
  };
  auto read = [snapshotId](db::DatabaseSession& s) {
    Rows rows;
    const db::SqlValue id[] = {snapshotId};
    auto found = s.select(db::HoldingsSnapshotRecordsTable(), "WHERE id = ? AND deleted_at IS NULL LIMIT 1", id);
    // The unset snapshot tells record to stop before it opens a transaction.
    if (found.empty()) return rows;
    rows.snapshot = std::move(found.front());
    rows.positions = s.select(db::SnapshotPositionRecordsTable(), "WHERE snapshot_id = ? ORDER BY rowid", id);
    rows.balances = s.select(db::SnapshotBalanceRecordsTable(), "WHERE snapshot_id = ? ORDER BY rowid", id);
    return rows;
  };
  Rows rows = co_await database_->run(std::move(read));
  if (!rows.snapshot) co_return;
  // The repository must outlive the first await: outbox_ and database_ are read through it
  // afterwards.
  auto write = [outbox = outbox_, rows = std::move(rows)](db::DatabaseSession& s) {
    outbox->recordHoldingsSnapshot(s, *rows.snapshot, rows.positions, rows.balances);
  };
  co_await database_->transaction(std::move(write));
}

void HoldingsSnapshotRepository::recordIn(db::DatabaseSession& session, const std::string& snapshotId) const {
  // Reading through the caller's session also sees rows it has written but not yet committed.
  session.transaction([&](db::DatabaseSession& s) {
    const db::SqlValue id[] = {snapshotId};
    auto found = s.select(db::HoldingsSnapshotRecordsTable(), "WHERE id = ? AND deleted_at IS NULL LIMIT 1", id);
    if (found.empty()) return;
    const auto positions = s.select(db::SnapshotPositionRecordsTable(), "WHERE snapshot_id = ? ORDER BY rowid", id);
    const auto balances = s.select(db::SnapshotBalanceRecordsTable(), "WHERE snapshot_id = ? ORDER BY rowid", id);
    outbox_->recordHoldingsSnapshot(s, found.front(), positions, balances);
  });
}

QCoro::Task<void> HoldingsSnapshotRepository::remove(std::string snapshotId) {
  // Taken once, so updated_at and deleted_at are equal; removing again moves both to the later
  // time.
  const db::UnixTime now = db::UnixTime::now();
  auto write = [outbox = outbox_, snapshotId, now](db::DatabaseSession& s) {
    const db::SqlValue args[] = {now.seconds(), now.seconds(), snapshotId};
    s.execute("UPDATE holdings_snapshot_records SET updated_at = ?, deleted_at = ? WHERE id = ?", args,
              {"holdings_snapshot_records"});
    // Queued even if the UPDATE matched no row, since its result is not looked at.
    outbox->recordDelete(s, sync::SyncEntity::holdingsSnapshot, snapshotId);
  };
  co_await database_->transaction(std::move(write));
}

const Provider<std::shared_ptr<HoldingsSnapshotRepository>> holdingsSnapshotRepositoryProvider{
    "holdingsSnapshotRepositoryProvider", [](Ref ref) {
      std::shared_ptr<db::AppDatabase> database = ref.watch(db::appDatabaseProvider);
      // Must come before the move below, which leaves database null.
      auto outbox = std::make_shared<const sync::SyncOutboxService>(*database);
      return std::make_shared<HoldingsSnapshotRepository>(std::move(database), std::move(outbox));
    }};

}  // namespace cindral::portfolio
