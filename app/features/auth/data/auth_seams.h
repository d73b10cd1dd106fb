#pragma once
// What the repository needs of the sync side and of the local data: the
// identity and enabled flag of the sync state row, and the business-data
// test and wipe. Narrow so tests can stand in for them.

#include <QString>

#include <qcoro/qcorotask.h>

namespace cindral {

class AuthSyncState {
 public:
  virtual ~AuthSyncState() = default;
  virtual QCoro::Task<void> setIdentity(QString workspaceId, QString deviceId) = 0;
  virtual QCoro::Task<void> setEnabled(bool enabled) = 0;
  // Deletes the state row.
  virtual QCoro::Task<void> clear() = 0;
};

class LocalDataReset {
 public:
  virtual ~LocalDataReset() = default;
  virtual QCoro::Task<bool> hasBusinessData() = 0;
  virtual QCoro::Task<void> clear(bool clearPreferences) = 0;
};

}  // namespace cindral
