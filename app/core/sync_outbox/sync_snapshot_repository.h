#pragma once
// SyncSnapshotRepository: the encrypted full snapshots this device uploaded
// or restored (sync_snapshot_records), so that the automatic sync can tell
// when the next snapshot is due. The blob itself lives on the server.

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

#include "core/database/daos/dao_support.h"
#include "core/database/tables/sync_snapshot_records.h"
#include "core/sync_outbox/sync_time.h"

namespace cindral::sync {

class SyncSnapshotRepository : public db::DaoBase {
 public:
  explicit SyncSnapshotRepository(db::AppDatabase& database, SyncNowMs nowMs = systemNowMs);

  // Insert or update by id: created_at = now, r2_key NULL, downloaded_at as
  // given (after a restore) or NULL (after an upload).
  void save(db::DatabaseSession& s, const std::string& id, std::int64_t seq, const std::string& checksum,
            std::int64_t keyVersion = 1, std::optional<db::UnixTime> downloadedAt = std::nullopt) const;
  // The record with the highest sequence, or nothing.
  std::optional<db::SyncSnapshotRecord> latest(db::DatabaseSession& s) const;

  QCoro::Task<void> save(std::string id, std::int64_t seq, std::string checksum, std::int64_t keyVersion = 1,
                         std::optional<db::UnixTime> downloadedAt = std::nullopt) const;
  QCoro::Task<std::optional<db::SyncSnapshotRecord>> latest() const;

 private:
  SyncNowMs nowMs_;
};

}  // namespace cindral::sync
