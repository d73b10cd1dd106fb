#pragma once
// SyncOutboxRepository: the rows of sync_outbox_records, one per recorded
// local change, and their states. Life of a row: enqueue (pending) ->
// markInflight when a push takes it -> markSent when the server accepted it
// or already had it -> deleteSentBefore once past retention. A transient
// failure makes it pending again later (markRetry); markDead ends it until
// the user retries (retryDead) or deletes it. resetInflight recovers the
// rows of a run that ended midway. Rows are never merged or replaced.
//
// Session forms join the caller's run or transaction (enqueue belongs inside
// the transaction of the change it records); task forms are for the UI
// thread. Database errors reach the caller.

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/database/daos/dao_support.h"
#include "core/database/database_providers.h"
#include "core/database/tables/sync_outbox_records.h"
#include "core/providers/providers.h"
#include "core/sync_outbox/sync_time.h"
#include "core/sync_domain/sync_entity.h"

namespace cindral::sync {

class SyncOutboxRepository : public db::DaoBase {
 public:
  // The most rows one push takes, and the most the dead-letter list shows.
  static constexpr int kDueLimit = 200;
  static constexpr int kDeadListLimit = 200;

  explicit SyncOutboxRepository(db::AppDatabase& database, SyncNowMs nowMs = systemNowMs);

  // --- On the worker, inside the caller's run or transaction.
  // A pending row with a new v4 UUID (also the event id on the wire), key
  // version 1 and created_at = now; gives the id.
  std::string enqueue(db::DatabaseSession& s, SyncEntity entity, const std::string& entityId, const std::string& hlc,
                      SyncOperation op, const std::string& payload) const;
  // The row enqueue writes (its id the new event id), not yet written: a
  // writer of many changes builds them in order and writes them with
  // enqueueAll, one prepared statement for all.
  db::SyncOutboxRecordsCompanion pendingRow(SyncEntity entity, const std::string& entityId, const std::string& hlc,
                                            SyncOperation op, std::string payload) const;
  void enqueueAll(db::DatabaseSession& s, const std::vector<db::SyncOutboxRecordsCompanion>& rows) const;
  // Pending rows whose next attempt is not later than now, oldest first, at
  // most kDueLimit (rows of one second in the order the database gives).
  std::vector<db::SyncOutboxRecord> due(db::DatabaseSession& s) const;
  // Each distinct id once; no ids, no statement.
  void markInflight(db::DatabaseSession& s, const std::vector<std::string>& ids) const;
  void markSent(db::DatabaseSession& s, const std::vector<std::string>& ids) const;
  // Pending again at `nextAttemptAt`, attempts = the given row's attempts + 1
  // (the row as the push read it, not the stored value).
  void markRetry(db::DatabaseSession& s, const db::SyncOutboxRecord& row, const std::string& error,
                 db::UnixTime nextAttemptAt) const;
  // Attempts unchanged.
  void markDead(db::DatabaseSession& s, const std::string& id, const std::string& error) const;
  void resetInflight(db::DatabaseSession& s) const;
  // Sent rows created strictly before `before`.
  void deleteSentBefore(db::DatabaseSession& s, db::UnixTime before) const;
  // Pending, attempts 0, due at once, error cleared, whatever the status was.
  void retryDead(db::DatabaseSession& s, const std::string& id) const;
  void deleteById(db::DatabaseSession& s, const std::string& id) const;
  std::int64_t countByStatus(db::DatabaseSession& s, SyncOutboxStatus status) const;

  // --- From the UI thread.
  QCoro::Task<std::string> enqueue(SyncEntity entity, std::string entityId, std::string hlc, SyncOperation op,
                                   std::string payload) const;
  QCoro::Task<std::vector<db::SyncOutboxRecord>> due() const;
  QCoro::Task<void> markInflight(std::vector<std::string> ids) const;
  QCoro::Task<void> markSent(std::vector<std::string> ids) const;
  QCoro::Task<void> markRetry(db::SyncOutboxRecord row, std::string error, db::UnixTime nextAttemptAt) const;
  QCoro::Task<void> markDead(std::string id, std::string error) const;
  QCoro::Task<void> resetInflight() const;
  QCoro::Task<void> deleteSentBefore(db::UnixTime before) const;
  QCoro::Task<void> retryDead(std::string id) const;
  QCoro::Task<void> deleteById(std::string id) const;
  QCoro::Task<std::int64_t> countByStatus(SyncOutboxStatus status) const;

  // The dead rows, oldest first, at most kDeadListLimit, on every change.
  Stream<std::vector<db::SyncOutboxRecord>> watchByStatus() const;
  // The number of pending rows, on every change.
  Stream<std::int64_t> watchCountByStatus() const;

 private:
  db::UnixTime now() const { return db::UnixTime::fromMilliseconds(nowMs_()); }
  void setStatusOf(db::DatabaseSession& s, const std::vector<std::string>& ids,
                   const db::SyncOutboxRecordsCompanion& changes) const;

  SyncNowMs nowMs_;
};

inline const Provider<std::shared_ptr<SyncOutboxRepository>> syncOutboxRepositoryProvider{
    "syncOutboxRepositoryProvider",
    [](Ref ref) { return std::make_shared<SyncOutboxRepository>(*ref.watch(db::appDatabaseProvider)); }};

}  // namespace cindral::sync
