/*
 * Empties the device's local data for an account switch, in an order that protects unsent work:
 * count, optional sync, recount, database copy, optional snapshot, then clear. The unsent check
 * and the copy can stop the switch, while a failed sync or snapshot is only logged. The helpers
 * below supply the outbox count and the database copy that can be plugged in as the service's
 * functions.
 */
#include "features/auth/data/account_switch_service.h"

#include <QDir>
#include <QFile>

#include <exception>

#include "core/database/app_database.h"
#include "core/database/maintenance/database_files.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/data/auth_seams.h"
#include "core/sync_outbox/sync_outbox_repository.h"

namespace cindral {

AccountSwitchService::AccountSwitchService(std::shared_ptr<LocalDataReset> reset, Action backup, UnsentCount unsent,
                                           Action snapshot, std::optional<AppLogger> logger)
    : reset_(std::move(reset)),
      backup_(std::move(backup)),
      unsent_(std::move(unsent)),
      snapshot_(std::move(snapshot)),
      logger_(std::move(logger)) {}

QCoro::Task<void> AccountSwitchService::prepareSwitch(bool discardPending, Action syncNow) {
  std::int64_t unsent = 0;
  // Without a counter the number stays 0, and the switch goes on with neither sync nor check.
  if (unsent_) unsent = co_await unsent_();
  if (unsent > 0 && !discardPending && syncNow) {
    std::exception_ptr failure;
    try {
      co_await syncNow();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure && logger_) logger_->warning(QStringLiteral("切换账号前同步失败 | ") + describeAuthFailure(failure));
    // The recount decides, not the outcome of the sync. With 3 unsent rows, a sync that fails
    // after sending all of them lets the switch go on, while one that succeeds but leaves 1 row
    // ends in the exception below.
    unsent = co_await unsent_();
  }
  if (unsent > 0 && !discardPending) {
    throw AccountSwitchException(QStringLiteral("Sync pending events before switching accounts."));
  }
  // The copy comes first: a failure here ends the switch with nothing cleared.
  co_await backup_();
  // Must run before the clear, while there is still data to upload. A failure is tolerated because
  // the local copy already exists.
  if (snapshot_) {
    std::exception_ptr failure;
    try {
      co_await snapshot_();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure && logger_) logger_->warning(QStringLiteral("切换账号前创建快照失败 | ") + describeAuthFailure(failure));
  }
  // Passing false keeps the preferences, unlike the default of clear().
  co_await clear(false);
  if (logger_) logger_->info(QStringLiteral("切换账号前已清空本地同步数据"));
}

QCoro::Task<void> AccountSwitchService::clear(bool clearPreferences) {
  const auto reset = reset_;
  co_await reset->clear(clearPreferences);
}

QCoro::Task<bool> AccountSwitchService::hasBusinessData() {
  const auto reset = reset_;
  const bool has = co_await reset->hasBusinessData();
  co_return has;
}

namespace {

QCoro::Task<std::int64_t> countUnsent(std::shared_ptr<sync::SyncOutboxRepository> outbox) {
  const std::int64_t pending = co_await outbox->countByStatus(sync::SyncOutboxStatus::pending);
  const std::int64_t inflight = co_await outbox->countByStatus(sync::SyncOutboxStatus::inflight);
  co_return pending + inflight;
}

}  // namespace

AccountSwitchService::UnsentCount outboxUnsentCount(std::shared_ptr<sync::SyncOutboxRepository> outbox) {
  // The lambda is no coroutine itself: it hands the outbox by value to countUnsent, whose frame
  // keeps it alive even if the returned function is destroyed while the count is running.
  return [outbox]() { return countUnsent(outbox); };
}

QCoro::Task<QString> storeDatabaseCopy(std::shared_ptr<db::AppDatabase> database, QString folder) {
  if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create the backup folder");
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString path = QDir(folder).filePath(QStringLiteral("cindral-") + db::backupStampNow() + QStringLiteral(".sqlite"));
  const std::string target = QDir::toNativeSeparators(path).toStdString();
  const auto copy = [target](db::DatabaseSession& s) {
    const std::array<db::SqlValue, 1> args{db::SqlValue(target)};
    // The path is bound as a parameter, so quotes in a folder name need no escaping. SQLite
    // refuses VACUUM INTO inside a transaction or onto an existing non-empty file, so each copy
    // needs a fresh name.
    s.execute("VACUUM INTO ?", args);
  };
  co_await database->run(copy);
  if (!QFile::exists(path)) throw std::runtime_error("the database copy was not written");
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  co_return path;
}

}  // namespace cindral
