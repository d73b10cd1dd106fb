#pragma once
// ProjectionStateDao: the projection store's bookkeeping row "@cache" in
// projection_state_records. The dirty markers in the same table belong to
// the triggers and the projection store's own statements.

#include <QCoroTask>

#include <memory>
#include <optional>

#include "core/database/daos/dao_support.h"
#include "core/database/tables/projection_state_records.h"

namespace cindral::db {

class ProjectionStateDao : public DaoBase {
 public:
  using DaoBase::DaoBase;

  static constexpr std::string_view kCacheScope = "@cache";

  std::optional<ProjectionStateRecord> get(DatabaseSession& s) const;
  // Insert or update on scope.
  void upsert(DatabaseSession& s, const ProjectionStateRecordsCompanion& state) const;
  // "@cache" and every dirty marker; rows deleted.
  int deleteAll(DatabaseSession& s) const;

  QCoro::Task<std::optional<ProjectionStateRecord>> get() const;
  QCoro::Task<void> upsert(ProjectionStateRecordsCompanion state) const;
  QCoro::Task<int> deleteAll() const;
};

ProjectionStateDao projectionStateDao(AppDatabase& db);
inline ProjectionStateDao projectionStateDao(const std::shared_ptr<AppDatabase>& db) {
  return projectionStateDao(*db);
}

}  // namespace cindral::db
