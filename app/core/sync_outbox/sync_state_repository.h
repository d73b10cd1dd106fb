#pragma once
// SyncStateRepository: the single sync state row (id 1) of
// sync_state_records: the clock's last local value, the device's sync
// identity, the server cursor, the failure and retry bookkeeping and the
// enabled flag; and, per workspace, the time of the first successful sync
// (the setting "sync_first_sync_at.<workspace id>").
//
// Every write except clear() first makes the row exist (ensure) and then
// updates exactly the named columns and updated_at = now (UTC).
//
// Like the data-access objects, each operation comes twice: on the worker's
// session (inside AppDatabase::run or ::transaction, joining that
// transaction; the clock operations belong inside the transaction of the
// change they stamp, so that the read and the write of the clock stay
// together), and as a task for the UI thread.

#include <QCoroTask>
#include <QDateTime>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/dao_support.h"
#include "core/database/database_providers.h"
#include "core/database/tables/sync_state_records.h"
#include "core/providers/providers.h"
#include "core/sync_outbox/sync_time.h"
#include "core/sync_domain/hlc.h"

namespace cindral::sync {

// The row could neither be read nor created.
class SyncStateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SyncStateRepository : public db::DaoBase {
 public:
  static constexpr std::int64_t kRowId = 1;

  explicit SyncStateRepository(db::AppDatabase& database, SyncNowMs nowMs = systemNowMs);

  // The settings key of a workspace's first sync, the id as stored.
  static QString firstSyncKey(const std::string& workspaceId);

  // --- On the worker, inside the caller's run or transaction.
  std::optional<db::SyncStateRecord> get(db::DatabaseSession& s) const;
  // The row, created with every default when missing; "同步状态初始化失败" when
  // it can neither be read nor made.
  db::SyncStateRecord ensure(db::DatabaseSession& s) const;
  // Deletes the row (account deletion); the next use makes a fresh one.
  void clear(db::DatabaseSession& s) const;
  void setEnabled(db::DatabaseSession& s, bool enabled) const;
  void setIdentity(db::DatabaseSession& s, const std::string& workspaceId, const std::string& deviceId) const;
  // The stored device id trimmed, or a new "dev_<uuid v4>" written when it is blank.
  std::string ensureDeviceId(db::DatabaseSession& s) const;
  // One tick of the stored clock with the given node, written back.
  Hlc nextHlc(db::DatabaseSession& s, const std::string& node) const;
  Hlc nextLocalHlc(db::DatabaseSession& s) const;
  // `count` consecutive stamps in one clock write: the first as one tick
  // would give it, then the counter raised by one each. Below 1: nothing,
  // and nothing written.
  std::vector<Hlc> reserveLocalHlcs(db::DatabaseSession& s, int count) const;
  // Moves the stored clock past a remote stamp (node: the device id, "local"
  // when none).
  void observeRemote(db::DatabaseSession& s, const Hlc& remote) const;
  void updateCursor(db::DatabaseSession& s, std::int64_t lastAckSeq, std::int64_t cursor) const;
  void recordPushSuccess(db::DatabaseSession& s, std::int64_t cursor) const;
  void recordPullSuccess(db::DatabaseSession& s, std::int64_t cursor) const;
  // Without a retry time or count, both are cleared (NULL and 0).
  void recordFailure(db::DatabaseSession& s, const std::string& message,
                     std::optional<db::UnixTime> nextRetryAt = std::nullopt,
                     std::optional<std::int64_t> consecutiveFailures = std::nullopt) const;
  // Stores the time once per workspace; a stored value is never replaced.
  // Nothing without a row or a workspace id.
  void markFirstSync(db::DatabaseSession& s, const QDateTime& at) const;
  // In UTC; nothing when the row, the workspace id or a readable value is missing.
  std::optional<QDateTime> firstSyncAt(db::DatabaseSession& s) const;

  // --- From the UI thread.
  QCoro::Task<std::optional<db::SyncStateRecord>> get() const;
  QCoro::Task<db::SyncStateRecord> ensure() const;
  QCoro::Task<void> clear() const;
  QCoro::Task<void> setEnabled(bool enabled) const;
  QCoro::Task<void> setIdentity(std::string workspaceId, std::string deviceId) const;
  QCoro::Task<std::string> ensureDeviceId() const;
  QCoro::Task<Hlc> nextHlc(std::string node) const;
  QCoro::Task<Hlc> nextLocalHlc() const;
  QCoro::Task<std::vector<Hlc>> reserveLocalHlcs(int count) const;
  QCoro::Task<void> observeRemote(Hlc remote) const;
  QCoro::Task<void> updateCursor(std::int64_t lastAckSeq, std::int64_t cursor) const;
  QCoro::Task<void> recordPushSuccess(std::int64_t cursor) const;
  QCoro::Task<void> recordPullSuccess(std::int64_t cursor) const;
  QCoro::Task<void> recordFailure(std::string message, std::optional<db::UnixTime> nextRetryAt = std::nullopt,
                                  std::optional<std::int64_t> consecutiveFailures = std::nullopt) const;
  QCoro::Task<void> markFirstSync(QDateTime at) const;
  QCoro::Task<std::optional<QDateTime>> firstSyncAt() const;

  // The row (or nothing while it does not exist), at once and on every change.
  Stream<std::optional<db::SyncStateRecord>> watch() const;

 private:
  // ensure, then the companion's columns and updated_at = now on row 1.
  void write(db::DatabaseSession& s, db::SyncStateRecordsCompanion changes) const;
  db::UnixTime now() const { return db::UnixTime::fromMilliseconds(nowMs_()); }

  SyncNowMs nowMs_;
  db::AppKvDao kv_;
};

inline const Provider<std::shared_ptr<SyncStateRepository>> syncStateRepositoryProvider{
    "syncStateRepositoryProvider",
    [](Ref ref) { return std::make_shared<SyncStateRepository>(*ref.watch(db::appDatabaseProvider)); }};

}  // namespace cindral::sync
