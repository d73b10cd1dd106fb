/*
 * Turns a cash balance stated by the user into stored data. The view model's runSave parses the
 * text and branches on the account's tracking mode: holdings accounts go through saveHoldingsCash,
 * which runs applyHoldingsCash inside a database transaction, while other accounts get an activity
 * for the difference. After a successful write it invalidates the providers built on that data and
 * then reports finished. saving_ and done_ together keep finished to one emission per view model.
 * The shared alive_ flag lets the coroutine find out, after a suspension, that its view model has
 * been destroyed.
 */
#include "features/accounts/presentation/detail/cash_adjustment.h"

#include <QDateTime>
#include <QUuid>

#include <stdexcept>

#include "core/database/app_database.h"
#include "core/database/daos/account_dao.h"
#include "core/database/database_providers.h"
#include "core/database/database_session.h"
#include "core/database/tables.h"
#include "core/domain/sync_ids.h"
#include "core/error/failure.h"
#include "core/formatting/number_format.h"
#include "features/accounts/presentation/detail/account_detail_providers.h"
#include "features/activities/application/activity_saving.h"
#include "features/portfolio/data/holdings_snapshot_repository.h"
#include "features/portfolio/data/portfolio_service.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::accounts {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

// A random UUID without braces, used as the id of a new cash entry. Snapshot ids come from the
// account and day instead.
std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

}  // namespace

// Either lookup can come back null, for an unknown account or for a series without valuations, and
// both end in a default Decimal.
Decimal currentCashOf(const kernel::KernelResult& result, const std::string& accountId) {
  const kernel::ValuationSeries* series = result.accountSeries().find(accountId);
  const kernel::DailyValuation* last = series ? series->last() : nullptr;
  return last ? last->cashBalance : Decimal();
}

// Works in two steps: first find or make the snapshot row of the day, then find or make its cash
// entry. Entries of another kind or currency are left alone, so an edit in one currency does not
// disturb the cash held in another.
std::string applyHoldingsCash(db::DatabaseSession& session, db::AppDatabase& database,
                              const portfolio::HoldingsSnapshotRepository& snapshots,
                              const sync::SyncOutboxService& outbox, const HoldingsCashEdit& edit) {
  return session.transaction([&](db::DatabaseSession& s) {
    // Snapshots are matched by exact equality on the first second of the local day, so lookup and
    // insert must use this same value.
    const db::UnixTime day(edit.day.startOfDay().toSecsSinceEpoch());
    const db::SqlValue find[] = {edit.accountId, day.seconds()};
    // The query does not filter on deletedAt, so a deleted snapshot of that day is found too and
    // gets revived below instead of a second row being inserted for the same account and date.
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
    } else {
      snapshotId = existing.front().id;
      if (existing.front().deletedAt) {
        // Back with whatever entries it still has.
        db::HoldingsSnapshotRecordsCompanion revive;
        revive.deletedAt = std::nullopt;
        revive.updatedAt = edit.now;
        s.update(db::HoldingsSnapshotRecordsTable(), revive, "id = ?", {snapshotId});
      }
    }
    const db::SqlValue cashOf[] = {snapshotId, edit.currency};
    // Two rows are enough to tell a single entry from a duplicate. With a duplicate there is no
    // way to know which one to overwrite, so the exception abandons the edit.
    const auto cash = s.select(db::SnapshotBalanceRecordsTable(),
                               "WHERE snapshot_id = ? AND kind = 'cash' AND currency = ? LIMIT 2", cashOf);
    if (cash.size() > 1) {
      throw std::runtime_error("快照中同一币种的现金条目不止一条");
    }
    if (cash.empty()) {
      db::SnapshotBalanceRecordsCompanion row;
      row.id = newId();
      row.snapshotId = snapshotId;
      row.kind = std::string("cash");
      row.currency = edit.currency;
      row.amount = edit.amount;
      row.label = edit.note;
      s.insert(db::SnapshotBalanceRecordsTable(), row);
    } else {
      // Only amount and label are set here, and the label of the earlier entry is replaced by the
      // new note. An amount of zero is stored like any other and does not remove the entry.
      db::SnapshotBalanceRecordsCompanion change;
      change.amount = edit.amount;
      change.label = edit.note;
      s.update(db::SnapshotBalanceRecordsTable(), change, "id = ?", {cash.front().id});
    }
    // Recording comes after the snapshot and cash rows are written and uses the same session, so
    // it works on the finished state. An account that cannot be found is skipped without failing
    // the edit.
    snapshots.recordIn(s, snapshotId);
    if (const auto account = db::AccountDao(database).getById(s, edit.accountId)) {
      outbox.recordAccount(s, *account);
    }
    return snapshotId;
  });
}

// The parameters are taken by value because a coroutine can outlive its caller's variables. The
// write lambda holds the shared pointers and the edit, keeping them alive for as long as the
// transaction needs them.
QCoro::Task<std::string> saveHoldingsCash(std::shared_ptr<db::AppDatabase> database,
                                          std::shared_ptr<const portfolio::HoldingsSnapshotRepository> snapshots,
                                          HoldingsCashEdit edit) {
  auto outbox = std::make_shared<const sync::SyncOutboxService>(*database);
  auto write = [database, snapshots, outbox, edit = std::move(edit)](db::DatabaseSession& s) {
    return applyHoldingsCash(s, *database, *snapshots, *outbox, edit);
  };
  co_return co_await database->transaction(std::move(write));
}

// An empty clock falls back to the system's local time. The target text is built from the member
// because the parameter has already been moved from; this relies on currentCash_ being declared
// before target_.
CashAdjustViewModel::CashAdjustViewModel(ProviderContainer& scope, db::AccountRecord account, Decimal currentCash,
                                         Clock clock, QObject* parent)
    : QObject(parent), scope_(scope), account_(std::move(account)), currentCash_(std::move(currentCash)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      target_(plainDecimal(currentCash_)) {}

// A suspended runSave holds its own copy of this pointer and reads false from it once the object
// is gone.
CashAdjustViewModel::~CashAdjustViewModel() { *alive_ = false; }

QString CashAdjustViewModel::title() const { return texts().accountDetailCashAdjust(); }
QString CashAdjustViewModel::currencyLine() const {
  return texts().dashboardDataOverviewMetricCash() + QStringLiteral(" · ") + QString::fromStdString(account_.currency);
}
QString CashAdjustViewModel::targetLabel() const { return texts().accountDetailCashTarget(); }
QString CashAdjustViewModel::hint() const { return texts().accountDetailCashAdjustHint(); }
QString CashAdjustViewModel::cancelLabel() const { return texts().commonCancel(); }
QString CashAdjustViewModel::saveLabel() const { return texts().commonSave(); }

void CashAdjustViewModel::setTargetText(const QString& text) {
  if (text == target_) return;
  target_ = text;
  emit changed();
}

// Ignored during a save, so the dialog cannot report a cancel while a write is still under way,
// and ignored once finished has been emitted.
void CashAdjustViewModel::cancel() {
  if (saving_ || done_) return;
  done_ = true;
  emit finished(false);
}

// Text that is not a number, or is negative, ends the call before any state changes or signals;
// zero is accepted.
QCoro::Task<void> CashAdjustViewModel::runSave() {
  if (saving_ || done_) co_return;
  const std::optional<Decimal> stated = tryParseDecimal(target_);
  if (!stated || stated->isNegative()) co_return;
  saving_ = true;
  emit changed();
  // Copied into the coroutine frame, because reading the member itself after a suspension would
  // already touch an object that may no longer exist.
  const auto alive = alive_;
  const std::string accountId = account_.id;
  const std::string note = texts().accountDetailCashAdjustNote().toStdString();
  // The clock is read once so that the snapshot day and the timestamps agree even when a save runs
  // across midnight.
  const QDateTime now = clock_();
  QString error;
  try {
    if (account_.trackingMode == "holdings") {
      HoldingsCashEdit edit{accountId, account_.currency, *stated, note, now.date(),
                            db::UnixTime(now.toSecsSinceEpoch())};
      auto database = scope_.read(db::appDatabaseProvider);
      std::shared_ptr<const portfolio::HoldingsSnapshotRepository> snapshots =
          scope_.read(portfolio::holdingsSnapshotRepositoryProvider);
      co_await saveHoldingsCash(std::move(database), std::move(snapshots), std::move(edit));
    } else {
      // The difference is taken against the balance passed to the constructor, and its sign
      // becomes the activity type while the amount stays positive. With 1200 held and 1000 stated
      // it is -200, which is saved as a withdrawal of 200. When it is zero nothing is written, but
      // the dialog still finishes as saved.
      const Decimal difference = *stated - currentCash_;
      if (!difference.isZero()) {
        activities::ActivitySaveRequest request;
        request.accountId = accountId;
        request.activityDate = db::UnixTime(now.toSecsSinceEpoch());
        request.amount = difference.abs();
        request.currency = account_.currency;
        request.type = difference.isPositive() ? ActivityType::deposit : ActivityType::withdrawal;
        request.notes = note;
        request.isUserModified = true;
        co_await activities::saveActivity(scope_, std::move(request));
      }
    }
  } catch (...) {
    error = failureText(std::current_exception());
  }
  // This check must come before any use of a member, on the failure path as well as on success.
  if (!*alive) co_return;
  // done_ stays false here, so the user can correct the text and save again, or cancel.
  if (!error.isEmpty()) {
    saving_ = false;
    emit changed();
    emit errorOccurred(error);
    co_return;
  }
  scope_.invalidate(portfolio::holdingsDataProvider);
  scope_.invalidate(portfolio::portfolioSummaryProvider);
  scope_.invalidate(portfolio::kernelResultProvider);
  scope_.invalidate(accountActivitiesProvider(accountId));
  scope_.invalidate(accountSnapshotsProvider(accountId));
  // Checked again in case an invalidation led to this object being destroyed.
  if (!*alive) co_return;
  done_ = true;
  saving_ = false;
  emit changed();
  emit finished(true);
}

}  // namespace cindral::accounts
