#pragma once
// ActivityDao: activity_records, the ledger. Every read returns live rows
// only (deleted_at null); no write looks at deleted_at when it picks rows.

#include <QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/database/daos/dao_support.h"
#include "core/database/tables/activity_records.h"

namespace cindral::db {

// The earliest and the latest activity_date of one asset's live activities.
struct ActivityDateBounds {
  UnixTime min;
  UnixTime max;
  friend bool operator==(const ActivityDateBounds&, const ActivityDateBounds&) = default;
};

class ActivityDao : public DaoBase {
 public:
  using DaoBase::DaoBase;

  // Keys per query of existingIdempotencyKeys.
  static constexpr std::size_t kIdempotencyChunk = 400;
  // Beyond this many distinct keys, one read of all stored keys instead.
  static constexpr std::size_t kIdempotencyScanAbove = 16 * kIdempotencyChunk;

  // activity_date, then created_at, oldest first.
  std::vector<ActivityRecord> getAll(DatabaseSession& s) const;
  std::optional<ActivityRecord> getById(DatabaseSession& s, const std::string& id) const;
  // Each matching row once, whatever the repeats; no order.
  std::vector<ActivityRecord> getByIds(DatabaseSession& s, const std::vector<std::string>& ids) const;
  std::vector<ActivityRecord> getForAccount(DatabaseSession& s, const std::string& accountId) const;
  // activity_date only, no tie-break.
  std::vector<ActivityRecord> getForAsset(DatabaseSession& s, const std::string& assetId) const;
  std::optional<ActivityRecord> findByIdempotencyKey(DatabaseSession& s, const std::string& key) const;
  // The listed keys that a live activity carries; empty keys are never looked up.
  std::set<std::string> existingIdempotencyKeys(DatabaseSession& s, const std::vector<std::string>& keys) const;
  // The same over views, which must stay valid for the call.
  std::set<std::string> existingIdempotencyKeys(DatabaseSession& s, const std::vector<std::string_view>& keys) const;
  std::optional<UnixTime> firstActivityDateOverall(DatabaseSession& s) const;
  std::map<std::string, ActivityDateBounds> boundsByAsset(DatabaseSession& s) const;

  void upsert(DatabaseSession& s, const ActivityRecordsCompanion& activity) const;
  // One batch in replace mode: a row whose id exists is replaced whole.
  void insertAll(DatabaseSession& s, const std::vector<ActivityRecordsCompanion>& activities) const;
  // The same for a run of a longer list.
  void insertAll(DatabaseSession& s, std::span<const ActivityRecordsCompanion> activities) const;
  // The same without its log line, and the line on its own: for a writer
  // that logs only the batches it keeps.
  void insertAllUnlogged(DatabaseSession& s, std::span<const ActivityRecordsCompanion> activities) const;
  // The same with each companion's columns made and checked ahead
  // (`columns[i]` of `activities[i]`); every companion has an id.
  void insertAllUnlogged(DatabaseSession& s, std::span<const ActivityRecordsCompanion> activities,
                         std::span<const dao_detail::CheckedColumns> columns) const;
  void logInsertAll(std::size_t count) const;
  int softDeleteById(DatabaseSession& s, const std::string& id, UnixTime at) const;
  // metadata_json always (an empty one clears it); notes only when given.
  void setMetadata(DatabaseSession& s, const std::string& id, const std::optional<std::string>& metadataJson,
                   const std::optional<std::string>& notes) const;
  void markReviewed(DatabaseSession& s, const std::vector<std::string>& ids) const;
  void setExternal(DatabaseSession& s, const std::string& id) const;
  // Leave updated_at alone.
  void setSourceGroupId(DatabaseSession& s, const std::string& id, const std::optional<std::string>& groupId) const;
  void clearSourceGroup(DatabaseSession& s, const std::string& groupId) const;

  QCoro::Task<std::vector<ActivityRecord>> getAll() const;
  QCoro::Task<std::optional<ActivityRecord>> getById(std::string id) const;
  QCoro::Task<std::vector<ActivityRecord>> getByIds(std::vector<std::string> ids) const;
  QCoro::Task<std::vector<ActivityRecord>> getForAccount(std::string accountId) const;
  QCoro::Task<std::vector<ActivityRecord>> getForAsset(std::string assetId) const;
  QCoro::Task<std::optional<ActivityRecord>> findByIdempotencyKey(std::string key) const;
  QCoro::Task<std::set<std::string>> existingIdempotencyKeys(std::vector<std::string> keys) const;
  QCoro::Task<std::optional<UnixTime>> firstActivityDateOverall() const;
  QCoro::Task<std::map<std::string, ActivityDateBounds>> boundsByAsset() const;
  QCoro::Task<void> upsert(ActivityRecordsCompanion activity) const;
  QCoro::Task<void> insertAll(std::vector<ActivityRecordsCompanion> activities) const;
  QCoro::Task<int> softDeleteById(std::string id, UnixTime at) const;
  QCoro::Task<void> setMetadata(std::string id, std::optional<std::string> metadataJson,
                                std::optional<std::string> notes) const;
  QCoro::Task<void> markReviewed(std::vector<std::string> ids) const;
  QCoro::Task<void> setExternal(std::string id) const;
  QCoro::Task<void> setSourceGroupId(std::string id, std::optional<std::string> groupId) const;
  QCoro::Task<void> clearSourceGroup(std::string groupId) const;

  // Newest first: activity_date, then created_at, descending.
  Stream<std::vector<ActivityRecord>> watchAll() const;
};

ActivityDao activityDao(AppDatabase& db);
inline ActivityDao activityDao(const std::shared_ptr<AppDatabase>& db) { return activityDao(*db); }

}  // namespace cindral::db
