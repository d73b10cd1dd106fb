/*
 * Saves and removes single positions and balances, and finds or creates the snapshot they belong
 * to. Each writer method builds a work function that holds its own copies of the arguments and
 * shared services, and hands it to the database to run. Inside, one transaction changes the row
 * first and records the snapshot afterwards, so the record can take in the change. A save also
 * moves the account to holdings tracking, which a removal leaves alone.
 */
#include "features/settings/diagnostics/data/holdings_entries.h"

#include <QDateTime>
#include <QUuid>

#include "core/database/app_database.h"
#include "core/database/daos/account_dao.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/domain/sync_ids.h"
#include "features/portfolio/data/holdings_snapshot_repository.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::diagnostics {

namespace {

// Random, for positions and balances; a snapshot's id is derived from its account and day instead.
std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

}  // namespace

std::string ensureHoldingsSnapshot(db::DatabaseSession& s, const std::string& accountId, QDate day,
                                   const std::string& source, db::UnixTime now) {
  // The lookup below compares this exact second, so a snapshot is found only if it was stored
  // under the same local midnight. In a zone two hours ahead of UTC, 2024-03-05 becomes 22:00 UTC
  // on 4 March.
  const db::UnixTime dayAt(QDateTime(day, QTime(0, 0)).toSecsSinceEpoch());
  const std::vector<db::SqlValue> args{db::SqlValue(accountId), db::SqlValue(dayAt.seconds())};
  // Deleted rows are deliberately not filtered out: the insert below would derive the same id
  // again for this account and day, so a deleted row has to be found and revived.
  const auto existing =
      s.select(db::HoldingsSnapshotRecordsTable(), "WHERE account_id = ? AND snapshot_date = ? LIMIT 1", args);
  if (existing.empty()) {
    const std::string id = SyncIds::holdingsSnapshot(QString::fromStdString(accountId), day).toStdString();
    auto row = db::HoldingsSnapshotRecordsCompanion::insert(id, accountId, dayAt, now);
    // The source matters for a new row alone; an existing or revived snapshot keeps the one it
    // has.
    if (!source.empty()) row.source = source;
    s.insert(db::HoldingsSnapshotRecordsTable(), row);
    return id;
  }
  const std::string id = existing.front().id;
  // A live snapshot is returned untouched, with its rows. For a deleted one the old rows go before
  // the mark is lifted, so they do not reappear with it.
  if (existing.front().deletedAt) {
    const std::vector<db::SqlValue> idArg{db::SqlValue(id)};
    s.remove(db::SnapshotPositionRecordsTable(), "snapshot_id = ?", idArg);
    s.remove(db::SnapshotBalanceRecordsTable(), "snapshot_id = ?", idArg);
    db::HoldingsSnapshotRecordsCompanion revive;
    // Assigning none writes null to the column, while fields that are not assigned, such as the
    // source, keep their stored values.
    revive.deletedAt = std::nullopt;
    revive.updatedAt = now;
    s.update(db::HoldingsSnapshotRecordsTable(), revive, "id = ?", idArg);
  }
  return id;
}

HoldingsEntryWriter::HoldingsEntryWriter(std::shared_ptr<db::AppDatabase> database,
                                         std::shared_ptr<const sync::SyncOutboxService> outbox,
                                         std::shared_ptr<const portfolio::HoldingsSnapshotRepository> snapshots)
    : database_(std::move(database)), outbox_(std::move(outbox)), snapshots_(std::move(snapshots)) {}

// Adds a row, or updates the one named by editedId. An update never moves a row to another
// snapshot, so when editing, snapshotId should name the snapshot the row is in: it decides which
// one gets recorded.
QCoro::Task<std::string> HoldingsEntryWriter::save(HoldingEntry entry) const {
  auto work = [entry = std::move(entry), database = database_, outbox = outbox_,
               snapshots = snapshots_](db::DatabaseSession& s) {
    const db::UnixTime now = db::UnixTime::now();
    return s.transaction([&](db::DatabaseSession& t) {
      // A given snapshot id is used as it stands and the day is then ignored. Otherwise the empty
      // source leaves a new snapshot with the table's default.
      const std::string snapshotId =
          entry.snapshotId ? *entry.snapshotId : ensureHoldingsSnapshot(t, entry.accountId, entry.day, {}, now);
      if (entry.kind == "position") {
        db::SnapshotPositionRecordsCompanion p;
        p.assetId = entry.assetId;
        p.quantity = entry.value;
        p.currency = entry.currency;
        p.costBasis = entry.costBasis;  // none clears an edited one
        if (entry.editedId) {
          // Price, market value and the updated time stay as they were.
          t.update(db::SnapshotPositionRecordsTable(), p, "id = ?", {db::SqlValue(*entry.editedId)});
        } else {
          p.id = newId();
          p.snapshotId = snapshotId;
          p.updatedAt = now;
          t.insert(db::SnapshotPositionRecordsTable(), p);
        }
      } else {
        // Every kind but "position" lands here and is stored as given, so the caller must pass
        // "cash" or "liability".
        db::SnapshotBalanceRecordsCompanion b;
        b.kind = entry.kind;
        b.currency = entry.currency;
        b.amount = entry.value;
        // As with the cost basis, none clears the label of an edited balance.
        b.label = entry.label;
        if (entry.editedId) {
          t.update(db::SnapshotBalanceRecordsTable(), b, "id = ?", {db::SqlValue(*entry.editedId)});
        } else {
          b.id = newId();
          b.snapshotId = snapshotId;
          b.updatedAt = now;
          t.insert(db::SnapshotBalanceRecordsTable(), b);
        }
      }
      // Done on every save, edits included, and before the account is read below, so that its sync
      // record carries the new mode.
      db::AccountRecordsCompanion mode;
      mode.trackingMode = std::string("holdings");
      t.update(db::AccountRecordsTable(), mode, "id = ?", {db::SqlValue(entry.accountId)});
      snapshots->recordIn(t, snapshotId);
      // Read through the transaction's session, which sees the uncommitted mode. If the account
      // does not exist, no account record is written.
      if (const auto account = db::AccountDao(*database).getById(t, entry.accountId)) outbox->recordAccount(t, *account);
      return snapshotId;
    });
  };
  co_return co_await database_->run(std::move(work));
}

namespace {

// TableT picks positions or balances. The row is found by its own id alone; snapshotId only tells
// which snapshot to record, so the two must belong together. The parameters are taken by value so
// that the coroutine owns them while it is suspended.
template <class TableT>
QCoro::Task<void> removeRow(std::shared_ptr<db::AppDatabase> database,
                            std::shared_ptr<const portfolio::HoldingsSnapshotRepository> snapshots,
                            std::string snapshotId, std::string rowId) {
  auto work = [snapshots, snapshotId = std::move(snapshotId), rowId = std::move(rowId)](db::DatabaseSession& s) {
    s.transaction([&](db::DatabaseSession& t) {
      // If no row has this id, nothing is deleted, but the snapshot is recorded all the same.
      t.remove(TableT(), "id = ?", {db::SqlValue(rowId)});
      snapshots->recordIn(t, snapshotId);
    });
  };
  co_await database->run(std::move(work));
}

}  // namespace

QCoro::Task<void> HoldingsEntryWriter::removePosition(std::string snapshotId, std::string positionId) const {
  co_await removeRow<db::SnapshotPositionRecordsTable>(database_, snapshots_, std::move(snapshotId),
                                                       std::move(positionId));
}

QCoro::Task<void> HoldingsEntryWriter::removeBalance(std::string snapshotId, std::string balanceId) const {
  co_await removeRow<db::SnapshotBalanceRecordsTable>(database_, snapshots_, std::move(snapshotId),
                                                      std::move(balanceId));
}

}  // namespace cindral::diagnostics
