#pragma once
// PlatformDao: platform_records, the banks and brokers accounts attach to.
// Logs nothing; a soft delete marks the platform row only.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/daos/dao_support.h"
#include "core/database/tables/platform_records.h"

namespace cindral::db {

class PlatformDao : public DaoBase {
 public:
  using DaoBase::DaoBase;

  // Soft-deleted rows too.
  std::optional<PlatformRecord> getById(DatabaseSession& s, const std::string& id) const;
  void upsert(DatabaseSession& s, const PlatformRecordsCompanion& platform) const;
  int softDeleteById(DatabaseSession& s, const std::string& id, UnixTime at) const;

  QCoro::Task<std::optional<PlatformRecord>> getById(std::string id) const;
  QCoro::Task<void> upsert(PlatformRecordsCompanion platform) const;
  QCoro::Task<int> softDeleteById(std::string id, UnixTime at) const;

  // Live platforms by sort_order, then name.
  Stream<std::vector<PlatformRecord>> watchAll() const;
};

PlatformDao platformDao(AppDatabase& db);
inline PlatformDao platformDao(const std::shared_ptr<AppDatabase>& db) { return platformDao(*db); }

}  // namespace cindral::db
