#pragma once
// QuoteSyncStateDao: quote_sync_state_records, the per-instrument
// bookkeeping of the quote synchronisation. Local only; no soft delete.
// The three whole-row writes read the row and write every column back in
// one transaction, creating the row when it is missing.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/daos/dao_support.h"
#include "core/database/tables/quote_sync_state_records.h"

namespace cindral::db {

class QuoteSyncStateDao : public DaoBase {
 public:
  using DaoBase::DaoBase;

  static constexpr std::int64_t kDefaultSyncPriority = 80;

  std::vector<QuoteSyncStateRecord> getAll(DatabaseSession& s) const;
  std::optional<QuoteSyncStateRecord> getByAssetId(DatabaseSession& s, const std::string& assetId) const;
  void upsert(DatabaseSession& s, const QuoteSyncStateRecordsCompanion& state) const;
  // Success: last_synced_at now, error count 0, no error. Creates no row.
  void updateAfterSync(DatabaseSession& s, const std::string& assetId) const;
  // Counts the failure (1 for a new row) and logs it.
  void updateAfterFailure(DatabaseSession& s, const std::string& assetId, const std::string& error) const;
  void setDataSource(DatabaseSession& s, const std::string& assetId, const std::string& dataSource) const;
  void markProfileEnriched(DatabaseSession& s, const std::string& assetId) const;

  QCoro::Task<std::vector<QuoteSyncStateRecord>> getAll() const;
  QCoro::Task<std::optional<QuoteSyncStateRecord>> getByAssetId(std::string assetId) const;
  QCoro::Task<void> upsert(QuoteSyncStateRecordsCompanion state) const;
  QCoro::Task<void> updateAfterSync(std::string assetId) const;
  QCoro::Task<void> updateAfterFailure(std::string assetId, std::string error) const;
  QCoro::Task<void> setDataSource(std::string assetId, std::string dataSource) const;
  QCoro::Task<void> markProfileEnriched(std::string assetId) const;

  Stream<std::vector<QuoteSyncStateRecord>> watchAll() const;
};

QuoteSyncStateDao quoteSyncStateDao(AppDatabase& db);
inline QuoteSyncStateDao quoteSyncStateDao(const std::shared_ptr<AppDatabase>& db) { return quoteSyncStateDao(*db); }

}  // namespace cindral::db
