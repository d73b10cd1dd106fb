/*
 * Reads, writes and watches platform rows. The SQL work of getById, upsert and softDeleteById
 * starts in the overloads taking a session; the task overloads copy their arguments into a job for
 * onWorker, which calls those. A soft-deleted platform drops out of watchAll but can still be
 * fetched by id.
 */
#include "core/database/daos/platform_dao.h"

namespace cindral::db {

PlatformDao platformDao(AppDatabase& db) { return PlatformDao(db); }

std::optional<PlatformRecord> PlatformDao::getById(DatabaseSession& s, const std::string& id) const {
  const SqlValue args[] = {id};
  return dao_detail::firstRow(s.select(PlatformRecordsTable(), "WHERE id = ? LIMIT 1", args));
}

void PlatformDao::upsert(DatabaseSession& s, const PlatformRecordsCompanion& platform) const {
  s.insertOrUpdate(PlatformRecordsTable(), platform);
}

int PlatformDao::softDeleteById(DatabaseSession& s, const std::string& id, UnixTime at) const {
  return dao_detail::softDeleteRow(s, PlatformRecordsTable(), id, at);
}

QCoro::Task<std::optional<PlatformRecord>> PlatformDao::getById(std::string id) const {
  // id is captured by value because the parameter is gone once this function has returned its
  // task.
  return onWorker([self = *this, id](DatabaseSession& s) { return self.getById(s, id); });
}

QCoro::Task<void> PlatformDao::upsert(PlatformRecordsCompanion platform) const {
  return onWorker([self = *this, platform](DatabaseSession& s) { self.upsert(s, platform); });
}

QCoro::Task<int> PlatformDao::softDeleteById(std::string id, UnixTime at) const {
  return onWorker([self = *this, id, at](DatabaseSession& s) { return self.softDeleteById(s, id, at); });
}

Stream<std::vector<PlatformRecord>> PlatformDao::watchAll() const {
  return watchQuery<std::vector<PlatformRecord>>({std::string(PlatformRecordsTable::kTableName)},
                                                 [](DatabaseSession& s) {
                                                   // Name only decides between equal sort_order values:
                                                   // (1, B), (1, A), (0, C) come out as C, A, B.
                                                   return s.select(PlatformRecordsTable(),
                                                                   "WHERE deleted_at IS NULL "
                                                                   "ORDER BY sort_order ASC, name ASC");
                                                 });
}

}  // namespace cindral::db
