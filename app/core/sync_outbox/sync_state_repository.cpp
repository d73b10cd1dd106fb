/*
 * Keeps the sync bookkeeping in one table row and changes it through a database session. A setter
 * fills a companion with the columns it means to change and hands it to write, which makes sure
 * the row exists, stamps updatedAt and updates it. The clock operations read the stored physical
 * time and counter, advance them and write them back, so both steps must share one transaction;
 * their task forms open it themselves. The first sync time lives in the key-value settings
 * instead, so clearing the row leaves it in place.
 */
#include "core/sync_outbox/sync_state_repository.h"

#include <QUuid>

#include <algorithm>

namespace cindral::sync {

using db::DatabaseSession;
using db::SyncStateRecord;
using db::SyncStateRecordsCompanion;
using db::SyncStateRecordsTable;

namespace {

// Must select the same id as kRowId, which ensure inserts: if they differed, the updates would
// match no row and change nothing.
constexpr std::string_view kWhereRow = "id = 1";

// Goes through QString so that Unicode whitespace is trimmed as well as ASCII blanks.
std::string trimmed(const std::string& text) {
  return QString::fromStdString(text).trimmed().toStdString();
}

}  // namespace

// An empty clock function falls back to the system clock, because calling an empty std::function
// throws.
SyncStateRepository::SyncStateRepository(db::AppDatabase& database, SyncNowMs nowMs)
    : DaoBase(database), nowMs_(nowMs ? std::move(nowMs) : SyncNowMs(systemNowMs)), kv_(db::appKvDao(database)) {}

QString SyncStateRepository::firstSyncKey(const std::string& workspaceId) {
  return QStringLiteral("sync_first_sync_at.") + QString::fromStdString(workspaceId);
}

std::optional<SyncStateRecord> SyncStateRepository::get(DatabaseSession& s) const {
  return db::dao_detail::firstRow(s.select(SyncStateRecordsTable(), "WHERE id = 1 LIMIT 1"));
}

// The first read keeps the usual case free of writes. After an insert the row is read again, so
// the caller gets what the table holds, column defaults included, rather than the companion.
SyncStateRecord SyncStateRepository::ensure(DatabaseSession& s) const {
  if (auto row = get(s)) return *row;
  auto c = SyncStateRecordsCompanion::insert(now());
  c.id = kRowId;
  // On a conflict the existing row is kept, so its clock and identity are not reset to defaults.
  s.insert(SyncStateRecordsTable(), c, db::InsertMode::InsertOrIgnore);
  if (auto row = get(s)) return *row;
  throw SyncStateError("同步状态初始化失败");
}

void SyncStateRepository::clear(DatabaseSession& s) const { s.remove(SyncStateRecordsTable(), kWhereRow); }

void SyncStateRepository::write(DatabaseSession& s, SyncStateRecordsCompanion changes) const {
  // An update on a missing row would change nothing and report no error here, so the row has to
  // exist first.
  ensure(s);
  changes.updatedAt = now();
  s.update(SyncStateRecordsTable(), changes, kWhereRow);
}

void SyncStateRepository::setEnabled(DatabaseSession& s, bool enabled) const {
  SyncStateRecordsCompanion c;
  c.enabled = enabled;
  write(s, std::move(c));
}

void SyncStateRepository::setIdentity(DatabaseSession& s, const std::string& workspaceId,
                                      const std::string& deviceId) const {
  SyncStateRecordsCompanion c;
  c.workspaceId = workspaceId;
  c.deviceId = deviceId;
  write(s, std::move(c));
}

// A device id of only whitespace counts as missing. An id with blanks around it is returned
// trimmed, while the stored text stays as it is.
std::string SyncStateRepository::ensureDeviceId(DatabaseSession& s) const {
  const SyncStateRecord row = ensure(s);
  std::string id = trimmed(row.deviceId.value_or(std::string()));
  if (!id.empty()) return id;
  // Without braces the UUID has 36 characters, so a generated id has 40 with its prefix.
  id = "dev_" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  SyncStateRecordsCompanion c;
  c.deviceId = id;
  write(s, std::move(c));
  return id;
}

// The node goes only into the returned stamp. The row keeps just the physical time and the
// counter, so calls with different nodes still advance one shared clock.
Hlc SyncStateRepository::nextHlc(DatabaseSession& s, const std::string& node) const {
  const SyncStateRecord row = ensure(s);
  Hlc hlc{row.lastPhysical, row.lastCounter, node};
  hlc.tick(nowMs_());
  SyncStateRecordsCompanion c;
  c.lastPhysical = hlc.physical;
  c.lastCounter = hlc.counter;
  // Stored before the stamp is handed out, so the next call continues from it instead of issuing
  // it again.
  write(s, std::move(c));
  return hlc;
}

Hlc SyncStateRepository::nextLocalHlc(DatabaseSession& s) const { return nextHlc(s, ensureDeviceId(s)); }

// Computes the whole range from one read and stores only its end. With (1000, 4) stored, a clock
// at 900 and a count of 3, the stamps are (1000, 5), (1000, 6) and (1000, 7), and counter 7 is
// stored. With the clock at 2000 they are (2000, 0) to (2000, 2).
std::vector<Hlc> SyncStateRepository::reserveLocalHlcs(DatabaseSession& s, int count) const {
  std::vector<Hlc> out;
  if (count < 1) return out;
  const std::string node = ensureDeviceId(s);
  const SyncStateRecord row = ensure(s);
  const std::int64_t nowMs = nowMs_();
  std::int64_t physical = row.lastPhysical;
  std::int64_t first = row.lastCounter + 1;
  // Only a strictly later clock restarts the counter. In the same millisecond, or after the system
  // clock was set back, the stored time stays and the counter goes on, so stamps keep rising.
  if (row.lastPhysical < nowMs) {
    physical = nowMs;
    first = 0;
  }
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(Hlc{physical, first + i, node});
  SyncStateRecordsCompanion c;
  c.lastPhysical = physical;
  // This is the last counter handed out, not the next free one; the next reservation adds the one
  // itself.
  c.lastCounter = first + count - 1;
  write(s, std::move(c));
  return out;
}

void SyncStateRepository::observeRemote(DatabaseSession& s, const Hlc& remote) const {
  const SyncStateRecord row = ensure(s);
  // The "local" node exists only in this temporary stamp: the write below carries the time and
  // counter, so it never becomes the device id.
  Hlc local{row.lastPhysical, row.lastCounter, row.deviceId.value_or("local")};
  local.observe(remote, nowMs_());
  SyncStateRecordsCompanion c;
  c.lastPhysical = local.physical;
  c.lastCounter = local.counter;
  write(s, std::move(c));
}

// Both numbers are stored as given, without a comparison with the old ones, so the caller decides
// whether they may move backwards.
void SyncStateRepository::updateCursor(DatabaseSession& s, std::int64_t lastAckSeq, std::int64_t cursor) const {
  SyncStateRecordsCompanion c;
  c.lastAckSeq = lastAckSeq;
  c.cursor = cursor;
  write(s, std::move(c));
}

// A success ends the run of failures, so the count, the retry time and the error are reset in the
// same update as the cursor.
void SyncStateRepository::recordPushSuccess(DatabaseSession& s, std::int64_t cursor) const {
  SyncStateRecordsCompanion c;
  c.cursor = cursor;
  c.lastPushAt = now();
  c.consecutiveFailures = std::int64_t{0};
  c.nextRetryAt = std::nullopt;
  c.lastError = std::nullopt;
  write(s, std::move(c));
}

// Shares the cursor and the failure reset with recordPushSuccess, but leaves lastPushAt alone.
void SyncStateRepository::recordPullSuccess(DatabaseSession& s, std::int64_t cursor) const {
  SyncStateRecordsCompanion c;
  c.cursor = cursor;
  c.lastPullAt = now();
  c.consecutiveFailures = std::int64_t{0};
  c.nextRetryAt = std::nullopt;
  c.lastError = std::nullopt;
  write(s, std::move(c));
}

// The count is not raised here: the caller passes the new total, and leaving it out starts again
// from 0.
void SyncStateRepository::recordFailure(DatabaseSession& s, const std::string& message,
                                        std::optional<db::UnixTime> nextRetryAt,
                                        std::optional<std::int64_t> consecutiveFailures) const {
  SyncStateRecordsCompanion c;
  c.lastError = message;
  c.nextRetryAt = nextRetryAt;
  c.consecutiveFailures = consecutiveFailures.value_or(0);
  write(s, std::move(c));
}

// Uses get rather than ensure, so that marking a sync does not create a row that has no workspace
// anyway.
void SyncStateRepository::markFirstSync(DatabaseSession& s, const QDateTime& at) const {
  const auto row = get(s);
  if (!row || !row->workspaceId) return;
  const QString key = firstSyncKey(*row->workspaceId);
  if (kv_.read(s, key)) return;
  kv_.write(s, key, at.toUTC().toString(Qt::ISODateWithMs));
}

std::optional<QDateTime> SyncStateRepository::firstSyncAt(DatabaseSession& s) const {
  const auto row = get(s);
  if (!row || !row->workspaceId) return std::nullopt;
  const auto text = kv_.read(s, firstSyncKey(*row->workspaceId));
  if (!text) return std::nullopt;
  // Text that does not parse is reported as no first sync, although markFirstSync still treats the
  // key as taken.
  const QDateTime at = QDateTime::fromString(*text, Qt::ISODateWithMs);
  if (!at.isValid()) return std::nullopt;
  return at.toUTC();
}

// --- UI-thread forms: each runs its session form on the worker.

QCoro::Task<std::optional<SyncStateRecord>> SyncStateRepository::get() const {
  // The lambda holds its own copy of the repository, so the queued work does not depend on this
  // object still being there when the worker runs it.
  return onWorker([self = *this](DatabaseSession& s) { return self.get(s); });
}
QCoro::Task<SyncStateRecord> SyncStateRepository::ensure() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.ensure(s); });
}
QCoro::Task<void> SyncStateRepository::clear() const {
  return onWorker([self = *this](DatabaseSession& s) { self.clear(s); });
}
QCoro::Task<void> SyncStateRepository::setEnabled(bool enabled) const {
  return onWorker([self = *this, enabled](DatabaseSession& s) { self.setEnabled(s, enabled); });
}
QCoro::Task<void> SyncStateRepository::setIdentity(std::string workspaceId, std::string deviceId) const {
  return onWorker([self = *this, workspaceId, deviceId](DatabaseSession& s) {
    self.setIdentity(s, workspaceId, deviceId);
  });
}
QCoro::Task<std::string> SyncStateRepository::ensureDeviceId() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.ensureDeviceId(s); });
}
QCoro::Task<Hlc> SyncStateRepository::nextHlc(std::string node) const {
  // The transaction holds the clock's read and write together, so no other change can come between
  // them and lead to the same stamp twice.
  return onWorker([self = *this, node](DatabaseSession& s) { return s.transaction([&](DatabaseSession& t) {
    return self.nextHlc(t, node);
  }); });
}
QCoro::Task<Hlc> SyncStateRepository::nextLocalHlc() const {
  return onWorker([self = *this](DatabaseSession& s) {
    return s.transaction([&](DatabaseSession& t) { return self.nextLocalHlc(t); });
  });
}
QCoro::Task<std::vector<Hlc>> SyncStateRepository::reserveLocalHlcs(int count) const {
  return onWorker([self = *this, count](DatabaseSession& s) {
    return s.transaction([&](DatabaseSession& t) { return self.reserveLocalHlcs(t, count); });
  });
}
QCoro::Task<void> SyncStateRepository::observeRemote(Hlc remote) const {
  return onWorker([self = *this, remote](DatabaseSession& s) {
    s.transaction([&](DatabaseSession& t) { self.observeRemote(t, remote); });
  });
}
QCoro::Task<void> SyncStateRepository::updateCursor(std::int64_t lastAckSeq, std::int64_t cursor) const {
  return onWorker([self = *this, lastAckSeq, cursor](DatabaseSession& s) { self.updateCursor(s, lastAckSeq, cursor); });
}
QCoro::Task<void> SyncStateRepository::recordPushSuccess(std::int64_t cursor) const {
  return onWorker([self = *this, cursor](DatabaseSession& s) { self.recordPushSuccess(s, cursor); });
}
QCoro::Task<void> SyncStateRepository::recordPullSuccess(std::int64_t cursor) const {
  return onWorker([self = *this, cursor](DatabaseSession& s) { self.recordPullSuccess(s, cursor); });
}
QCoro::Task<void> SyncStateRepository::recordFailure(std::string message, std::optional<db::UnixTime> nextRetryAt,
                                                     std::optional<std::int64_t> consecutiveFailures) const {
  return onWorker([self = *this, message, nextRetryAt, consecutiveFailures](DatabaseSession& s) {
    self.recordFailure(s, message, nextRetryAt, consecutiveFailures);
  });
}
QCoro::Task<void> SyncStateRepository::markFirstSync(QDateTime at) const {
  return onWorker([self = *this, at](DatabaseSession& s) { self.markFirstSync(s, at); });
}
QCoro::Task<std::optional<QDateTime>> SyncStateRepository::firstSyncAt() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.firstSyncAt(s); });
}

Stream<std::optional<SyncStateRecord>> SyncStateRepository::watch() const {
  // Watches by table name, so a change by any of the setters runs the query again; after clear it
  // yields nothing.
  return watchQuery<std::optional<SyncStateRecord>>(
      {std::string(SyncStateRecordsTable::kTableName)}, [self = *this](DatabaseSession& s) { return self.get(s); });
}

}  // namespace cindral::sync
