/*
 * Reads, stores and clears projection state rows; the session overloads do the work and the task
 * overloads run them through onWorker. Reading is tied to the one scope kCacheScope, while
 * clearing empties the whole table.
 */
#include "core/database/daos/projection_state_dao.h"

namespace cindral::db {

ProjectionStateDao projectionStateDao(AppDatabase& db) { return ProjectionStateDao(db); }

std::optional<ProjectionStateRecord> ProjectionStateDao::get(DatabaseSession& s) const {
  const SqlValue args[] = {std::string(kCacheScope)};
  return dao_detail::firstRow(s.select(ProjectionStateRecordsTable(), "WHERE scope = ? LIMIT 1", args));
}

// The scope is taken from the companion as given; a state stored under another scope is not what
// get() returns.
void ProjectionStateDao::upsert(DatabaseSession& s, const ProjectionStateRecordsCompanion& state) const {
  s.insertOrUpdate(ProjectionStateRecordsTable(), state);
}

int ProjectionStateDao::deleteAll(DatabaseSession& s) const { return s.remove(ProjectionStateRecordsTable(), {}); }

QCoro::Task<std::optional<ProjectionStateRecord>> ProjectionStateDao::get() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.get(s); });
}

QCoro::Task<void> ProjectionStateDao::upsert(ProjectionStateRecordsCompanion state) const {
  return onWorker([self = *this, state](DatabaseSession& s) { self.upsert(s, state); });
}

QCoro::Task<int> ProjectionStateDao::deleteAll() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.deleteAll(s); });
}

}  // namespace cindral::db
