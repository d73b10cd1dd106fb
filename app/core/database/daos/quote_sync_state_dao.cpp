/*
 * Reads and writes the sync-state rows, looked up by asset id, in two layers. The overloads taking
 * a DatabaseSession run the SQL synchronously and join a transaction the caller has open; those
 * returning a Task copy their arguments into a closure for the worker, which calls the session
 * overload. Failure counting, data source and enrichment share one path: read the row, build a
 * complete companion, change a field or two, upsert. Recording a success skips that and updates in
 * place.
 */
#include "core/database/daos/quote_sync_state_dao.h"

namespace cindral::db {

using dao_detail::utf8;

namespace {

// Every column of the row as stored, or of a new row stamped `now`.
QuoteSyncStateRecordsCompanion wholeRow(const std::optional<QuoteSyncStateRecord>& stored, const std::string& assetId,
                                        UnixTime now) {
  // Both branches set the same columns, so that the upsert carries a complete row; a column added
  // to the table needs a line in each.
  QuoteSyncStateRecordsCompanion c;
  c.assetId = assetId;
  if (stored) {
    c.positionClosedDate = stored->positionClosedDate;
    c.lastSyncedAt = stored->lastSyncedAt;
    c.dataSource = stored->dataSource;
    c.syncPriority = stored->syncPriority;
    c.errorCount = stored->errorCount;
    c.lastError = stored->lastError;
    c.profileEnrichedAt = stored->profileEnrichedAt;
    c.createdAt = stored->createdAt;
  } else {
    c.positionClosedDate = std::nullopt;
    c.lastSyncedAt = std::nullopt;
    c.dataSource = std::string();
    c.syncPriority = QuoteSyncStateDao::kDefaultSyncPriority;
    c.errorCount = std::int64_t{0};
    c.lastError = std::nullopt;
    c.profileEnrichedAt = std::nullopt;
    c.createdAt = now;
  }
  // Set on both paths: a stored row keeps its createdAt and only this stamp moves.
  c.updatedAt = now;
  return c;
}

}  // namespace

QuoteSyncStateDao quoteSyncStateDao(AppDatabase& db) { return QuoteSyncStateDao(db); }

std::vector<QuoteSyncStateRecord> QuoteSyncStateDao::getAll(DatabaseSession& s) const {
  return s.select(QuoteSyncStateRecordsTable());
}

std::optional<QuoteSyncStateRecord> QuoteSyncStateDao::getByAssetId(DatabaseSession& s,
                                                                    const std::string& assetId) const {
  const SqlValue args[] = {assetId};
  return dao_detail::firstRow(s.select(QuoteSyncStateRecordsTable(), "WHERE asset_id = ? LIMIT 1", args));
}

void QuoteSyncStateDao::upsert(DatabaseSession& s, const QuoteSyncStateRecordsCompanion& state) const {
  s.insertOrUpdate(QuoteSyncStateRecordsTable(), state);
}

void QuoteSyncStateDao::updateAfterSync(DatabaseSession& s, const std::string& assetId) const {
  const UnixTime now = UnixTime::now();
  // Only the assigned columns go into the UPDATE, so source, priority and enrichment date stay as
  // stored. An unknown asset matches no row, yet the session still marks the table written and its
  // watchers re-run.
  QuoteSyncStateRecordsCompanion c;
  c.lastSyncedAt = now;
  c.errorCount = std::int64_t{0};
  c.lastError = std::nullopt;
  c.updatedAt = now;
  s.update(QuoteSyncStateRecordsTable(), c, "asset_id = ?", {assetId});
}

void QuoteSyncStateDao::updateAfterFailure(DatabaseSession& s, const std::string& assetId,
                                           const std::string& error) const {
  // Reading and writing in one transaction keeps the count from resting on a row that changed in
  // between. Inside a caller's transaction this is a savepoint, and the outer commit decides.
  const std::int64_t count = s.transaction([&](DatabaseSession& tx) {
    const auto stored = getByAssetId(tx, assetId);
    const UnixTime now = UnixTime::now();
    auto c = wholeRow(stored, assetId, now);
    // A stored count of 2 becomes 3; a missing row counts from 0 and gets 1.
    const std::int64_t next = (stored ? stored->errorCount : 0) + 1;
    c.errorCount = next;
    c.lastError = error;
    upsert(tx, c);
    return next;
  });
  // Logged after the transaction call returns, so a write that throws leaves no log line.
  logger().warning(QStringLiteral("行情同步失败 | asset=") + utf8(assetId) + QStringLiteral(" | 次数=") +
                   QString::number(count) + QStringLiteral(" | ") + utf8(error));
}

void QuoteSyncStateDao::setDataSource(DatabaseSession& s, const std::string& assetId,
                                      const std::string& dataSource) const {
  s.transaction([&](DatabaseSession& tx) {
    auto c = wholeRow(getByAssetId(tx, assetId), assetId, UnixTime::now());
    c.dataSource = dataSource;
    upsert(tx, c);
  });
}

void QuoteSyncStateDao::markProfileEnriched(DatabaseSession& s, const std::string& assetId) const {
  s.transaction([&](DatabaseSession& tx) {
    // One instant serves profileEnrichedAt and updatedAt, and createdAt too when the row is new.
    const UnixTime now = UnixTime::now();
    auto c = wholeRow(getByAssetId(tx, assetId), assetId, now);
    c.profileEnrichedAt = now;
    upsert(tx, c);
  });
}

QCoro::Task<std::vector<QuoteSyncStateRecord>> QuoteSyncStateDao::getAll() const {
  // The closure holds its own copy of the DAO, so a temporary one from quoteSyncStateDao() need
  // not live until the worker runs it.
  return onWorker([self = *this](DatabaseSession& s) { return self.getAll(s); });
}

QCoro::Task<std::optional<QuoteSyncStateRecord>> QuoteSyncStateDao::getByAssetId(std::string assetId) const {
  return onWorker([self = *this, assetId](DatabaseSession& s) { return self.getByAssetId(s, assetId); });
}

QCoro::Task<void> QuoteSyncStateDao::upsert(QuoteSyncStateRecordsCompanion state) const {
  return onWorker([self = *this, state](DatabaseSession& s) { self.upsert(s, state); });
}

QCoro::Task<void> QuoteSyncStateDao::updateAfterSync(std::string assetId) const {
  return onWorker([self = *this, assetId](DatabaseSession& s) { self.updateAfterSync(s, assetId); });
}

QCoro::Task<void> QuoteSyncStateDao::updateAfterFailure(std::string assetId, std::string error) const {
  return onWorker([self = *this, assetId, error](DatabaseSession& s) { self.updateAfterFailure(s, assetId, error); });
}

QCoro::Task<void> QuoteSyncStateDao::setDataSource(std::string assetId, std::string dataSource) const {
  return onWorker([self = *this, assetId, dataSource](DatabaseSession& s) { self.setDataSource(s, assetId, dataSource); });
}

QCoro::Task<void> QuoteSyncStateDao::markProfileEnriched(std::string assetId) const {
  return onWorker([self = *this, assetId](DatabaseSession& s) { self.markProfileEnriched(s, assetId); });
}

Stream<std::vector<QuoteSyncStateRecord>> QuoteSyncStateDao::watchAll() const {
  // The table name ties the query to commits that mark this table written, whichever method wrote
  // it.
  return watchQuery<std::vector<QuoteSyncStateRecord>>({std::string(QuoteSyncStateRecordsTable::kTableName)},
                                                       [](DatabaseSession& s) {
                                                         return s.select(QuoteSyncStateRecordsTable());
                                                       });
}

}  // namespace cindral::db
