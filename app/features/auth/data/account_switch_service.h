#pragma once
// Prepares a device for another account: unsent changes are synchronised
// first or given up explicitly, a copy of the whole database is stored on
// the device, a last snapshot goes to the server when it can, and then the
// local synced data is wiped. The session itself is left to the caller.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "core/logging/app_logger.h"

namespace cindral {

class LocalDataReset;
namespace db {
class AppDatabase;
}
namespace sync {
class SyncOutboxRepository;
}

class AccountSwitchException : public std::runtime_error {
 public:
  explicit AccountSwitchException(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }
  QString toString() const { return message_; }

 private:
  QString message_;
};

class AccountSwitchService {
 public:
  using Action = std::function<QCoro::Task<void>()>;
  // The number of outbox rows still to send (pending and inflight).
  using UnsentCount = std::function<QCoro::Task<std::int64_t>()>;

  // `backup` stores a copy of the whole open database on the device;
  // `snapshot` (optional) uploads an encrypted snapshot of the current data.
  AccountSwitchService(std::shared_ptr<LocalDataReset> reset, Action backup, UnsentCount unsent, Action snapshot,
                       std::optional<AppLogger> logger);

  // Fails with AccountSwitchException while unsent changes remain and
  // discardPending is false; then nothing has changed.
  QCoro::Task<void> prepareSwitch(bool discardPending = false, Action syncNow = {});
  QCoro::Task<void> clear(bool clearPreferences = true);
  QCoro::Task<bool> hasBusinessData();

 private:
  std::shared_ptr<LocalDataReset> reset_;
  Action backup_;
  UnsentCount unsent_;
  Action snapshot_;
  std::optional<AppLogger> logger_;
};

// Pending plus inflight rows of the outbox.
AccountSwitchService::UnsentCount outboxUnsentCount(std::shared_ptr<sync::SyncOutboxRepository> outbox);

// Copies the open database (VACUUM INTO, so the copy is consistent and keeps
// the database's encryption) to "<folder>/cindral-<stamp>.sqlite", owner-only.
// Returns the copy's path.
QCoro::Task<QString> storeDatabaseCopy(std::shared_ptr<db::AppDatabase> database, QString folder);

}  // namespace cindral
