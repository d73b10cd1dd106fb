/*
 * Saves a changed quantity and average cost of one position into the account's holdings snapshot
 * of the day. The view model's save() parses the two text fields, builds the edit and passes it to
 * the injected save function through runSave, which reports back with saveSucceeded or saveFailed.
 * saveHoldingQuickEdit runs applyHoldingQuickEdit in a database transaction: it finds or creates
 * the day's snapshot, changes the position, then records the snapshot and the account. The flags
 * saving_ and done_ admit one save at a time and nothing once the dialog has finished.
 */
#include "features/portfolio/presentation/holding_quick_edit_dialog.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>

#include "core/database/app_database.h"
#include "core/database/daos/account_dao.h"
#include "core/database/database_session.h"
#include "core/database/tables.h"
#include "core/domain/sync_ids.h"
#include "core/formatting/number_format.h"
#include "features/accounts/presentation/page_feedback.h"
#include "features/portfolio/data/holdings_snapshot_repository.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::portfolio {

namespace {

std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// A new snapshot of today starts from the latest earlier live one, so the
// account keeps every other position and balance from today on.
void copyEarlierSnapshot(db::DatabaseSession& s, const std::string& accountId, db::UnixTime day,
                         const std::string& snapshotId) {
  // The date must be strictly earlier: the new snapshot of `day` is already inserted and would
  // otherwise be found as its own source. With snapshots on the 1st and the 5th, an edit on the
  // 9th copies the 5th.
  const db::SqlValue args[] = {accountId, day.seconds()};
  const auto earlier = s.select(db::HoldingsSnapshotRecordsTable(),
                                "WHERE account_id = ? AND snapshot_date < ? AND deleted_at IS NULL "
                                "ORDER BY snapshot_date DESC LIMIT 1",
                                args);
  // An account's first snapshot has nothing to carry over and starts empty.
  if (earlier.empty()) return;
  const db::SqlValue from[] = {earlier.front().id};
  for (db::SnapshotPositionRecord p :
       s.select(db::SnapshotPositionRecordsTable(), "WHERE snapshot_id = ? ORDER BY rowid", from)) {
    // The source rows stay in place, so each copy needs an id of its own besides the new parent.
    p.id = newId();
    p.snapshotId = snapshotId;
    s.insert(db::SnapshotPositionRecordsTable(), p);
  }
  for (db::SnapshotBalanceRecord b :
       s.select(db::SnapshotBalanceRecordsTable(), "WHERE snapshot_id = ? ORDER BY rowid", from)) {
    b.id = newId();
    b.snapshotId = snapshotId;
    s.insert(db::SnapshotBalanceRecordsTable(), b);
  }
}

std::pair<QDate, db::UnixTime> systemClock() {
  return {QDate::currentDate(), db::UnixTime::now()};
}

// Takes everything by value because save() drops the returned task and returns while the write may
// still be running. For the same reason each exception is caught here and turned into text.
QCoro::Task<void> runSave(QPointer<HoldingQuickEditViewModel> self, HoldingQuickEditViewModel::Save save,
                          HoldingQuickEdit edit) {
  QString error;
  try {
    co_await save(std::move(edit));
  } catch (...) {
    error = failureText(std::current_exception());
  }
  // The view model can be destroyed while the save is awaited; the QPointer is then null and there
  // is nobody to tell.
  if (!self) co_return;
  if (error.isEmpty()) {
    self->saveSucceeded();
  } else {
    self->saveFailed(error);
  }
}

}  // namespace

std::string applyHoldingQuickEdit(db::DatabaseSession& session, db::AppDatabase& database,
                                  const HoldingsSnapshotRepository& snapshots, const sync::SyncOutboxService& outbox,
                                  const HoldingQuickEdit& edit) {
  return session.transaction([&](db::DatabaseSession& s) {
    // Snapshots are matched by exact seconds, so the lookup and the insert both use the start of
    // the day.
    const db::UnixTime day(edit.day.startOfDay().toSecsSinceEpoch());
    const db::SqlValue find[] = {edit.accountId, day.seconds()};
    // Deleted rows are not filtered out: a deleted snapshot of the day is taken up again under its
    // own id instead of getting a second row beside it.
    const auto existing =
        s.select(db::HoldingsSnapshotRecordsTable(), "WHERE account_id = ? AND snapshot_date = ? LIMIT 1", find);
    std::string snapshotId;
    if (existing.empty()) {
      snapshotId = SyncIds::holdingsSnapshot(QString::fromStdString(edit.accountId), edit.day).toStdString();
      db::HoldingsSnapshotRecordsCompanion row;
      row.id = snapshotId;
      row.accountId = edit.accountId;
      row.snapshotDate = day;
      row.source = std::string("manual");
      row.createdAt = edit.now;
      s.insert(db::HoldingsSnapshotRecordsTable(), row);
      // Runs before the position lookup below, so an asset carried over from the earlier snapshot
      // is updated there and not inserted a second time.
      copyEarlierSnapshot(s, edit.accountId, day, snapshotId);
    } else {
      snapshotId = existing.front().id;
      if (existing.front().deletedAt) {
        db::HoldingsSnapshotRecordsCompanion revive;
        revive.deletedAt = std::nullopt;
        revive.updatedAt = edit.now;
        s.update(db::HoldingsSnapshotRecordsTable(), revive, "id = ?", {snapshotId});
      }
    }
    const db::SqlValue pos[] = {snapshotId, edit.assetId};
    const auto position =
        s.select(db::SnapshotPositionRecordsTable(), "WHERE snapshot_id = ? AND asset_id = ? LIMIT 1", pos);
    // Quantity zero means the position is gone. If there was none, no row is removed, but the
    // day's snapshot is still kept and recorded.
    if (edit.quantity.isZero()) {
      if (!position.empty()) s.remove(db::SnapshotPositionRecordsTable(), "id = ?", {position.front().id});
    } else {
      // The row stores the total cost, not the average: 12 units at 3.50 give 42.
      const Decimal costBasis = edit.quantity * edit.averageCost;
      if (position.empty()) {
        auto row = db::SnapshotPositionRecordsCompanion::insert(newId(), snapshotId, edit.assetId, edit.quantity,
                                                                edit.currency);
        row.costBasis = costBasis;
        s.insert(db::SnapshotPositionRecordsTable(), row);
      } else {
        // Quantity and cost basis alone are written; the currency of the edit counts only when the
        // row is new.
        db::SnapshotPositionRecordsCompanion change;
        change.quantity = edit.quantity;
        change.costBasis = costBasis;
        s.update(db::SnapshotPositionRecordsTable(), change, "id = ?", {position.front().id});
      }
    }
    // Comes after the position change and in the same session, so the final rows are the ones
    // recorded.
    snapshots.recordIn(s, snapshotId);
    if (const auto account = db::AccountDao(database).getById(s, edit.accountId)) {
      outbox.recordAccount(s, *account);
    }
    return snapshotId;
  });
}

QCoro::Task<void> saveHoldingQuickEdit(std::shared_ptr<db::AppDatabase> database,
                                       std::shared_ptr<const HoldingsSnapshotRepository> snapshots,
                                       HoldingQuickEdit edit) {
  auto outbox = std::make_shared<const sync::SyncOutboxService>(*database);
  // The closure holds shared ownership of the database, the repository and the outbox, so they
  // live as long as the write that uses them.
  auto write = [database, snapshots, outbox, edit = std::move(edit)](db::DatabaseSession& s) {
    applyHoldingQuickEdit(s, *database, *snapshots, *outbox, edit);
  };
  co_await database->transaction(std::move(write));
}

// Without a clock the system's is used; passing one fixes the day and time of the edit. Both
// fields start as plain decimal text, which save() parses again.
HoldingQuickEditViewModel::HoldingQuickEditViewModel(HoldingQuickEditTarget target, Save save, ShowError showError,
                                                     Clock clock, QObject* parent)
    : QObject(parent), target_(std::move(target)), save_(std::move(save)), showError_(std::move(showError)),
      clock_(clock ? std::move(clock) : Clock(systemClock)) {
  quantity_ = plainDecimal(target_.quantity);
  averageCost_ = plainDecimal(target_.averageCost);
}

HoldingQuickEditViewModel::~HoldingQuickEditViewModel() = default;

QString HoldingQuickEditViewModel::title() const { return AppLocalizations::of().holdingsEditEntry(); }
QString HoldingQuickEditViewModel::quantityLabel() const { return AppLocalizations::of().activityFormQuantity(); }
QString HoldingQuickEditViewModel::averageCostLabel() const {
  return AppLocalizations::of().portfolioAverageCost() + QStringLiteral(" · ") + target_.currency;
}
QString HoldingQuickEditViewModel::hint() const { return AppLocalizations::of().holdingsInlineEditHint(); }

void HoldingQuickEditViewModel::save() {
  // A second click during a running save, or one after the dialog finished, does nothing.
  if (saving_ || done_) return;
  const auto quantity = tryParseDecimal(quantity_);
  const auto cost = tryParseDecimal(averageCost_);
  // Input that does not parse, or a negative quantity, leaves the dialog open and unchanged. Zero
  // passes, since it removes the position.
  if (!quantity || quantity->isNegative() || !cost) return;
  // Set before the signal and the write start, so a handler of changed() that calls save() again
  // is turned away.
  saving_ = true;
  emit changed();
  // Day and time come from one clock call, so both belong to the same reading.
  const auto [day, now] = clock_();
  HoldingQuickEdit edit{target_.accountId.toStdString(), target_.assetId.toStdString(), target_.currency.toStdString(),
                        *quantity, *cost, day, now};
  runSave(QPointer<HoldingQuickEditViewModel>(this), save_, std::move(edit));
}

void HoldingQuickEditViewModel::cancel() {
  // A running save cannot be cancelled: finished(false) would contradict a write that may still
  // succeed.
  if (saving_ || done_) return;
  done_ = true;
  emit finished(false);
}

void HoldingQuickEditViewModel::saveSucceeded() {
  saving_ = false;
  // Set before the signals, so a handler that calls save() or cancel() cannot make the dialog
  // finish twice.
  done_ = true;
  emit changed();
  emit finished(true);
}

void HoldingQuickEditViewModel::saveFailed(const QString& message) {
  // done_ stays false, so the entered text can be saved again or the dialog cancelled.
  saving_ = false;
  emit changed();
  if (showError_) showError_(message);
}

}  // namespace cindral::portfolio
