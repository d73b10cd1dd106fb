/*
 * Stores local changes until they are pushed and moves them through their statuses. A row starts
 * as pending, due() hands it out, markInflight claims it, and the outcome makes it sent, pending
 * again with a later attempt time, or dead. Apart from resetInflight, the status changes go by id
 * and do not check the status a row had, so the caller must keep the order. Writers take payloads
 * in their stored form, while the row lists returned here carry the unpacked text. The task forms
 * run the session forms through onWorker.
 */
#include "core/sync_outbox/sync_outbox_repository.h"

#include <QUuid>

#include <sqlcipher/sqlite3.h>

#include <algorithm>

#include "core/sync_outbox/outbox_payload_form.h"

namespace cindral::sync {

using db::DatabaseSession;
using db::SqlValue;
using db::SyncOutboxRecord;
using db::SyncOutboxRecordsCompanion;
using db::SyncOutboxRecordsTable;

namespace {

std::string text(std::string_view v) { return std::string(v); }

std::int64_t countWhere(DatabaseSession& s, SyncOutboxStatus status) {
  const SqlValue args[] = {text(statusName(status))};
  const auto value = s.queryValue("SELECT count(*) FROM sync_outbox_records WHERE status = ?", args);
  return value ? db::dao_detail::integerOf(*value) : 0;
}

// Rows as stored, their payloads as SyncPayloads made them.
std::vector<SyncOutboxRecord> withPayloadTexts(std::vector<SyncOutboxRecord> rows) {
  // Plain payloads pass through unchanged. A damaged packed one throws, and then the whole list
  // fails, not just its row.
  for (auto& row : rows) row.payload = outboxPayloadText(std::move(row.payload));
  return rows;
}

std::vector<SyncOutboxRecord> deadRows(DatabaseSession& s) {
  const SqlValue args[] = {text(statusName(SyncOutboxStatus::dead)),
                           std::int64_t{SyncOutboxRepository::kDeadListLimit}};
  // Oldest first before the limit applies, so when there are more dead rows than the limit, the
  // newest are the ones left out.
  return withPayloadTexts(s.select(SyncOutboxRecordsTable(), "WHERE status = ? ORDER BY created_at ASC LIMIT ?", args));
}

// The rows of pendingRow with packed payloads among them: the generic
// writer binds text only, and a packed payload must stay a BLOB.
void insertPendingRows(DatabaseSession& s, const std::vector<SyncOutboxRecordsCompanion>& rows) {
  // Columns not named here, status and attempts among them, take the table's defaults. A new
  // column that pendingRow fills must be added here as well, or batches with a packed payload
  // would lose it.
  db::CachedStatement stmt = s.connection().prepare(
      "INSERT INTO sync_outbox_records (id, entity, entity_id, op, payload, hlc, key_version, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* h = stmt->handle();
  auto bindText = [h](int at, const std::string& v) {
    // SQLITE_STATIC makes SQLite use the string's own memory without a copy, so the rows must stay
    // alive and unchanged until the statement has run.
    sqlite3_bind_text(h, at, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  };
  for (const auto& row : rows) {
    bindText(1, row.id.value());
    bindText(2, row.entity.value());
    bindText(3, row.entityId.value());
    bindText(4, row.op.value());
    const std::string& payload = row.payload.value();
    // Decided row by row, as a batch may mix both forms and a plain payload must remain TEXT.
    if (isPackedOutboxPayload(payload)) {
      sqlite3_bind_blob(h, 5, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
    } else {
      bindText(5, payload);
    }
    bindText(6, row.hlc.value());
    // Falls back to 1, the same version pendingRow sets.
    sqlite3_bind_int64(h, 7, row.keyVersion.optional().value_or(1));
    sqlite3_bind_int64(h, 8, row.createdAt.value().seconds());
    stmt->run();
    // SQLite refuses new bindings on a statement that has run and not been reset. Clearing them as
    // well leaves no pointer into this row's strings behind in the cached statement.
    stmt->reset();
    stmt->clearBindings();
  }
  // These inserts go straight to the connection, not through the session's insert, so the table is
  // reported as written by hand.
  s.markWritten(SyncOutboxRecordsTable::kTableName);
}

}  // namespace

SyncOutboxRepository::SyncOutboxRepository(db::AppDatabase& database, SyncNowMs nowMs)
    : DaoBase(database), nowMs_(nowMs ? std::move(nowMs) : SyncNowMs(systemNowMs)) {}

// Stores the payload as given, without packing it. The generic insert binds text, so a packed
// payload has to go through enqueueAll instead.
std::string SyncOutboxRepository::enqueue(DatabaseSession& s, SyncEntity entity, const std::string& entityId,
                                          const std::string& hlc, SyncOperation op,
                                          const std::string& payload) const {
  const auto c = pendingRow(entity, entityId, hlc, op, payload);
  s.insert(SyncOutboxRecordsTable(), c);
  return c.id.value();
}

// Builds the row without writing it, so many can be collected for enqueueAll. The id and the
// creation time are fixed here, and due() orders by that time.
SyncOutboxRecordsCompanion SyncOutboxRepository::pendingRow(SyncEntity entity, const std::string& entityId,
                                                            const std::string& hlc, SyncOperation op,
                                                            std::string payload) const {
  std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  auto c = SyncOutboxRecordsCompanion::insert(std::move(id), text(wireName(entity)), entityId, text(wireName(op)),
                                              std::move(payload), hlc, now());
  c.keyVersion = std::int64_t{1};
  return c;
}

void SyncOutboxRepository::enqueueAll(DatabaseSession& s, const std::vector<SyncOutboxRecordsCompanion>& rows) const {
  // One packed payload is enough to send the whole batch through insertPendingRows. That path
  // reads the fields without testing that they are set, so the rows should come from pendingRow.
  const bool anyPacked = std::any_of(rows.begin(), rows.end(), [](const SyncOutboxRecordsCompanion& r) {
    return r.payload.hasValue() && isPackedOutboxPayload(r.payload.value());
  });
  if (anyPacked) {
    insertPendingRows(s, rows);
    return;
  }
  db::writeBatch(s, SyncOutboxRecordsTable(), rows, db::dao_detail::BatchMode::Insert);
}

std::vector<SyncOutboxRecord> SyncOutboxRepository::due(DatabaseSession& s) const {
  // Times are compared in whole seconds, and the limit is inclusive: at second 1000, a row set for
  // 1000 is due and one set for 1001 is not. A row without an attempt time is due at once. Reading
  // claims nothing, so a second call returns the same rows until their status changes.
  const SqlValue args[] = {text(statusName(SyncOutboxStatus::pending)), now().seconds(), std::int64_t{kDueLimit}};
  return withPayloadTexts(s.select(SyncOutboxRecordsTable(),
                                   "WHERE status = ? AND (next_attempt_at IS NULL OR next_attempt_at <= ?) "
                                   "ORDER BY created_at ASC LIMIT ?",
                                   args));
}

void SyncOutboxRepository::setStatusOf(DatabaseSession& s, const std::vector<std::string>& ids,
                                       const SyncOutboxRecordsCompanion& changes) const {
  // Repeated ids are dropped first. A long list takes several UPDATE statements, so it is all or
  // nothing only inside a transaction.
  const auto distinct = db::dao_detail::distinctInOrder(ids);
  for (auto chunk : db::dao_detail::chunks(distinct, db::dao_detail::inListCapacity(0))) {
    s.update(SyncOutboxRecordsTable(), changes, "id IN " + db::dao_detail::inList(chunk.size()),
             db::dao_detail::textArgs(chunk));
  }
}

void SyncOutboxRepository::markInflight(DatabaseSession& s, const std::vector<std::string>& ids) const {
  // Sets the status alone; attempt count, attempt time and last error stay as they were for
  // resetInflight or markRetry to build on.
  SyncOutboxRecordsCompanion c;
  c.status = text(statusName(SyncOutboxStatus::inflight));
  setStatusOf(s, ids, c);
}

void SyncOutboxRepository::markSent(DatabaseSession& s, const std::vector<std::string>& ids) const {
  SyncOutboxRecordsCompanion c;
  c.status = text(statusName(SyncOutboxStatus::sent));
  // Assigning nullopt writes NULL, which clears what an earlier failed attempt left behind. An
  // unassigned field would keep its old value.
  c.nextAttemptAt = std::nullopt;
  c.lastError = std::nullopt;
  setStatusOf(s, ids, c);
}

void SyncOutboxRepository::markRetry(DatabaseSession& s, const SyncOutboxRecord& row, const std::string& error,
                                     db::UnixTime nextAttemptAt) const {
  SyncOutboxRecordsCompanion c;
  c.status = text(statusName(SyncOutboxStatus::pending));
  // Counts from the row passed in, not from the table: a row read with 2 attempts is stored with
  // 3. The caller must pass the row as last read, or a count is lost.
  c.attempts = row.attempts + 1;
  c.nextAttemptAt = nextAttemptAt;
  c.lastError = error;
  s.update(SyncOutboxRecordsTable(), c, "id = ?", {row.id});
}

void SyncOutboxRepository::markDead(DatabaseSession& s, const std::string& id, const std::string& error) const {
  SyncOutboxRecordsCompanion c;
  c.status = text(statusName(SyncOutboxStatus::dead));
  // A dead row has no next attempt. Its attempt count is kept and its error is stored for the list
  // of dead rows.
  c.nextAttemptAt = std::nullopt;
  c.lastError = error;
  s.update(SyncOutboxRecordsTable(), c, "id = ?", {id});
}

// Returns every claimed row to pending, for instance after a push that was cut short. The attempt
// time is untouched, so a row that was due when claimed is due again at once. It must not run
// while a push is still under way, or that push's rows could be handed out twice.
void SyncOutboxRepository::resetInflight(DatabaseSession& s) const {
  SyncOutboxRecordsCompanion c;
  c.status = text(statusName(SyncOutboxStatus::pending));
  s.update(SyncOutboxRecordsTable(), c, "status = ?", {text(statusName(SyncOutboxStatus::inflight))});
}

void SyncOutboxRepository::deleteSentBefore(DatabaseSession& s, db::UnixTime before) const {
  // The age is that of the change, not of its sending: a row created long ago and sent just now
  // already qualifies. A row created exactly at the given second stays.
  s.remove(SyncOutboxRecordsTable(), "status = ? AND created_at < ?",
           {text(statusName(SyncOutboxStatus::sent)), before.seconds()});
}

void SyncOutboxRepository::retryDead(DatabaseSession& s, const std::string& id) const {
  SyncOutboxRecordsCompanion c;
  c.status = text(statusName(SyncOutboxStatus::pending));
  // Starts over from zero with no waiting time, so the next due() can return the row. Only the id
  // is matched, whatever the row's status is.
  c.attempts = std::int64_t{0};
  c.nextAttemptAt = std::nullopt;
  c.lastError = std::nullopt;
  s.update(SyncOutboxRecordsTable(), c, "id = ?", {id});
}

void SyncOutboxRepository::deleteById(DatabaseSession& s, const std::string& id) const {
  s.remove(SyncOutboxRecordsTable(), "id = ?", {id});
}

std::int64_t SyncOutboxRepository::countByStatus(DatabaseSession& s, SyncOutboxStatus status) const {
  return countWhere(s, status);
}

// --- UI-thread forms.

QCoro::Task<std::string> SyncOutboxRepository::enqueue(SyncEntity entity, std::string entityId, std::string hlc,
                                                       SyncOperation op, std::string payload) const {
  return onWorker([self = *this, entity, entityId, hlc, op, payload](DatabaseSession& s) {
    return self.enqueue(s, entity, entityId, hlc, op, payload);
  });
}
QCoro::Task<std::vector<SyncOutboxRecord>> SyncOutboxRepository::due() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.due(s); });
}
QCoro::Task<void> SyncOutboxRepository::markInflight(std::vector<std::string> ids) const {
  // The transaction keeps the chunks of setStatusOf together, so a failure cannot leave part of
  // the list claimed. The session form leaves this to its caller.
  return onWorker([self = *this, ids](DatabaseSession& s) { s.transaction([&](DatabaseSession& t) {
    self.markInflight(t, ids);
  }); });
}
QCoro::Task<void> SyncOutboxRepository::markSent(std::vector<std::string> ids) const {
  // Wrapped for the same reason: either the whole list becomes sent or none of it.
  return onWorker([self = *this, ids](DatabaseSession& s) { s.transaction([&](DatabaseSession& t) {
    self.markSent(t, ids);
  }); });
}
QCoro::Task<void> SyncOutboxRepository::markRetry(SyncOutboxRecord row, std::string error,
                                                  db::UnixTime nextAttemptAt) const {
  return onWorker([self = *this, row, error, nextAttemptAt](DatabaseSession& s) {
    self.markRetry(s, row, error, nextAttemptAt);
  });
}
QCoro::Task<void> SyncOutboxRepository::markDead(std::string id, std::string error) const {
  return onWorker([self = *this, id, error](DatabaseSession& s) { self.markDead(s, id, error); });
}
QCoro::Task<void> SyncOutboxRepository::resetInflight() const {
  return onWorker([self = *this](DatabaseSession& s) { self.resetInflight(s); });
}
QCoro::Task<void> SyncOutboxRepository::deleteSentBefore(db::UnixTime before) const {
  return onWorker([self = *this, before](DatabaseSession& s) { self.deleteSentBefore(s, before); });
}
QCoro::Task<void> SyncOutboxRepository::retryDead(std::string id) const {
  return onWorker([self = *this, id](DatabaseSession& s) { self.retryDead(s, id); });
}
QCoro::Task<void> SyncOutboxRepository::deleteById(std::string id) const {
  return onWorker([self = *this, id](DatabaseSession& s) { self.deleteById(s, id); });
}
QCoro::Task<std::int64_t> SyncOutboxRepository::countByStatus(SyncOutboxStatus status) const {
  return onWorker([self = *this, status](DatabaseSession& s) { return self.countByStatus(s, status); });
}

// Delivers the dead rows only, despite the general name, with their payloads unpacked by deadRows.
Stream<std::vector<SyncOutboxRecord>> SyncOutboxRepository::watchByStatus() const {
  return watchQuery<std::vector<SyncOutboxRecord>>({std::string(SyncOutboxRecordsTable::kTableName)}, deadRows);
}

Stream<std::int64_t> SyncOutboxRepository::watchCountByStatus() const {
  // Counts pending rows only, including those waiting for a later attempt. The number therefore
  // drops as soon as rows are claimed, and rises again if they return for a retry.
  return watchQuery<std::int64_t>({std::string(SyncOutboxRecordsTable::kTableName)},
                                  [](DatabaseSession& s) { return countWhere(s, SyncOutboxStatus::pending); });
}

}  // namespace cindral::sync
