/*
 * Saves records of sync snapshots and finds the one with the highest sequence number. The session
 * forms do the database work; the task forms wrap them in a closure that runs on the worker.
 */
#include "core/sync_outbox/sync_snapshot_repository.h"

namespace cindral::sync {

using db::DatabaseSession;

// An empty time function is replaced by the system clock, so nowMs_ can be called without a check.
SyncSnapshotRepository::SyncSnapshotRepository(db::AppDatabase& database, SyncNowMs nowMs)
    : DaoBase(database), nowMs_(nowMs ? std::move(nowMs) : SyncNowMs(systemNowMs)) {}

void SyncSnapshotRepository::save(DatabaseSession& s, const std::string& id, std::int64_t seq,
                                  const std::string& checksum, std::int64_t keyVersion,
                                  std::optional<db::UnixTime> downloadedAt) const {
  auto c = db::SyncSnapshotRecordsCompanion::insert(id, seq, checksum, db::UnixTime::fromMilliseconds(nowMs_()));
  c.r2Key = std::nullopt;
  c.keyVersion = keyVersion;
  c.downloadedAt = downloadedAt;
  s.insertOrUpdate(db::SyncSnapshotRecordsTable(), c);
}

// Chosen by seq, not by creation or download time; an empty table gives no value.
std::optional<db::SyncSnapshotRecord> SyncSnapshotRepository::latest(DatabaseSession& s) const {
  return db::dao_detail::firstRow(s.select(db::SyncSnapshotRecordsTable(), "ORDER BY seq DESC LIMIT 1"));
}

QCoro::Task<void> SyncSnapshotRepository::save(std::string id, std::int64_t seq, std::string checksum,
                                               std::int64_t keyVersion,
                                               std::optional<db::UnixTime> downloadedAt) const {
  // The closure holds copies of the repository and the arguments, so it does not depend on the
  // caller's objects staying alive until the worker runs it.
  return onWorker([self = *this, id, seq, checksum, keyVersion, downloadedAt](DatabaseSession& s) {
    self.save(s, id, seq, checksum, keyVersion, downloadedAt);
  });
}

QCoro::Task<std::optional<db::SyncSnapshotRecord>> SyncSnapshotRepository::latest() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.latest(s); });
}

}  // namespace cindral::sync
