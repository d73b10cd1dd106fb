/*
 * Takes a list of remote events to committed rows, a count and a rebuilt projection. applyBatch
 * wraps applyInSession and the two optional callbacks in one transaction, then awaits the rebuild
 * hook outside it. Within the loop, the applied marks, the entity versions, the tombstones and the
 * conflict rows go through the same session as the data, so they commit or roll back together.
 * resolveConflictWithRemote turns a stored conflict into a one-event batch and takes the same
 * path.
 */
#include "features/sync/data/apply/sync_apply_service.h"

#include <QString>

#include "core/database/app_database.h"
#include "core/database/sqlite_connection.h"
#include "core/database/tables/sync_conflict_records.h"
#include "features/sync/data/apply/sync_row_writer.h"
#include "core/sync_outbox/sync_bookkeeping.h"
#include "core/sync_outbox/sync_state_repository.h"
#include "core/sync_domain/hlc.h"
#include "portfolio/data/projection_repository.h"

namespace cindral::sync {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the text is an empty JSON object, without parsing it.
bool isEmptyObject(std::string_view text) {
  // One cursor walks the text, and the last check demands that nothing is left over: " { } " is
  // empty, while "{}x" stops at index 2 of 3 and is not.
  std::size_t i = 0;
  const auto skip = [&] {
    while (i < text.size() && isJsonSpace(text[i])) ++i;
  };
  skip();
  if (i >= text.size() || text[i++] != '{') return false;
  skip();
  if (i >= text.size() || text[i++] != '}') return false;
  skip();
  return i == text.size();
}

// Whether the payload fits the operation: a delete carries exactly "{}",
// an upsert anything but an empty object (a non-object fails later, loudly).
bool payloadFitsOperation(const SyncApplyEvent& e) {
  // The delete check is byte for byte, so "{ }" does not pass for a delete; for an upsert the same
  // text counts as empty and is refused too.
  if (e.op == SyncOperation::remove) return e.payload == "{}";
  return !isEmptyObject(e.payload);
}

}  // namespace

SyncApplyService::SyncApplyService(std::shared_ptr<db::AppDatabase> database, SyncNowMs nowMs, RebuildHook rebuild)
    : database_(std::move(database)), nowMs_(nowMs ? std::move(nowMs) : SyncNowMs(systemNowMs)),
      rebuild_(std::move(rebuild)) {
  if (!rebuild_) {
    // The default hook holds the database weakly and locks it for the length of one rebuild; if
    // the database is gone, the rebuild ends without doing anything.
    std::weak_ptr<db::AppDatabase> weak = database_;
    rebuild_ = [weak]() -> QCoro::Task<void> {
      auto db = weak.lock();
      if (!db) co_return;
      projection::ProjectionRepository repository(db);
      co_await repository.rebuild();
    };
  }
}

int SyncApplyService::applyInSession(db::DatabaseSession& s, const std::vector<SyncApplyEvent>& events) const {
  db::AppDatabase& database = *database_;
  const SyncAppliedEventRepository applied(database, nowMs_);
  const SyncEntityMetaRepository meta(database, nowMs_);
  const SyncTombstoneRepository tombstones(database, nowMs_);
  const SyncConflictRepository conflicts(database, nowMs_);
  const SyncStateRepository state(database, nowMs_);
  const AppLogger& log = database.logger();

  int count = 0;
  std::optional<Hlc> latest;
  for (const SyncApplyEvent& e : events) {
    if (applied.contains(s, e.id)) continue;

    const std::string entityName(wireName(e.entity));
    if (!payloadFitsOperation(e)) {
      log.warning(QStringLiteral("同步事件的操作与载荷不符，已跳过并记录冲突 | entity=") + q(entityName) +
                  QStringLiteral(" | entityId=") + q(e.entityId) + QStringLiteral(" | eventId=") + q(e.id) +
                  QStringLiteral(" | op=") + q(wireName(e.op)));
      conflicts.recordSkipped(s, e.entity, e.entityId, e.id, e.payload);
      // The mark makes a second delivery of the same event stop at the contains check, so it is
      // not logged again.
      applied.record(s, e.id, e.seq);
      continue;
    }

    const std::optional<Hlc> stamp = Hlc::tryParse(e.hlc);
    if (stamp) {
      const auto row = meta.get(s, e.entity, e.entityId);
      bool apply = true;
      if (row) {
        const std::optional<Hlc> stored = row->lastHlc ? Hlc::tryParse(*row->lastHlc) : std::nullopt;
        // With both sequences present the stamp only breaks ties. If the stored sequence is 40, an
        // event with 41 applies even with an earlier stamp, and one with 39 is refused even with a
        // later one. If either sequence is missing, the stamps decide, and an entity without a
        // stored version takes the event.
        if (e.seq && row->lastSeq) {
          if (*e.seq < *row->lastSeq) {
            apply = false;
          } else if (*e.seq == *row->lastSeq) {
            apply = stored && stamp->isAfter(*stored);
          }
        } else if (stored && !stamp->isAfter(*stored)) {
          apply = false;
        }
      }
      if (!apply) {
        const auto again = meta.get(s, e.entity, e.entityId);
        const std::optional<Hlc> stored = again && again->lastHlc ? Hlc::tryParse(*again->lastHlc) : std::nullopt;
        // An event refused on its sequence alone, with a later stamp, leaves no conflict row.
        // Neither kind of refusal sets the applied mark, so a redelivery is judged again.
        if (stored && !stamp->isAfter(*stored)) conflicts.recordSkipped(s, e.entity, e.entityId, e.id, e.payload);
        continue;
      }
    }

    try {
      // A savepoint per event: a refused statement takes the event's
      // earlier writes with it.
      s.transaction([&](db::DatabaseSession& inner) {
        if (e.op == SyncOperation::remove) {
          softDeleteEntityRow(database, inner, e.entity, e.entityId, db::UnixTime::fromMilliseconds(nowMs_()));
          tombstones.record(inner, e.entity, e.entityId, e.hlc, e.seq);
        } else {
          upsertEntityRow(database, inner, e.entity, e.payload);
          tombstones.remove(inner, e.entity, e.entityId);
        }
        // Saved inside the savepoint so that the stored version cannot move ahead of a row whose
        // write was refused.
        meta.save(inner, e.entity, e.entityId, e.id, e.hlc, e.op, e.seq);
      });
      ++count;
    } catch (const db::SqliteError& error) {
      if (!error.isConstraint()) throw;
      log.error(QStringLiteral("同步事件违反数据库约束，已跳过并记录冲突 | entity=") + q(entityName) +
                    QStringLiteral(" | entityId=") + q(e.entityId) + QStringLiteral(" | eventId=") + q(e.id) +
                    QStringLiteral(" | ") + QString::fromStdString(error.sqliteMessage()),
                QString::fromUtf8(error.what()));
      conflicts.recordSkipped(s, e.entity, e.entityId, e.id, e.payload);
    }
    applied.record(s, e.id, e.seq);
    // Keeps the highest stamp whatever the order of the batch; events refused for a constraint
    // count here, those skipped earlier do not.
    if (stamp && (!latest || stamp->compareTo(*latest) > 0)) latest = stamp;
  }
  if (latest) state.observeRemote(s, *latest);
  return count;
}

QCoro::Task<int> SyncApplyService::applyBatch(std::vector<SyncApplyEvent> events, SyncApplyOptions options) {
  // The closure owns the events and callbacks but captures this, so the service must outlive the
  // awaited transaction.
  auto work = [this, events = std::move(events), before = std::move(options.beforeApply),
               after = std::move(options.afterApply)](db::DatabaseSession& s) {
    if (before) before(s);
    const int applied = applyInSession(s, events);
    if (after) after(s);
    return applied;
  };
  const int count = co_await database_->transaction(std::move(work));
  // Constraint refusals are not in the count, so a batch made only of them skips the rebuild
  // unless rebuildWhenEmpty is set.
  if (count == 0 && !options.rebuildWhenEmpty) co_return 0;
  co_await rebuild_();
  co_return count;
}

QCoro::Task<void> SyncApplyService::resolveConflictWithRemote(db::SyncConflictRecord conflict) {
  const std::optional<SyncEntity> entity = tryParseSyncEntity(conflict.entity);
  if (!entity || !conflict.remotePayload || conflict.remotePayload->empty()) throw SyncConflictStateError();
  const std::int64_t nowMs = nowMs_();
  SyncApplyEvent event;
  // The time makes the id new for a later resolution, which the applied check would otherwise
  // skip: conflict "a" at 5 ms gives "conflict_a_5000".
  event.id = "conflict_" + conflict.id + "_" + std::to_string(nowMs * 1000);
  event.entity = *entity;
  event.entityId = conflict.entityId;
  // A refused delete stored "{}": keeping the remote side means the delete,
  // not an upsert of an empty row.
  event.op = *conflict.remotePayload == "{}" ? SyncOperation::remove : SyncOperation::upsert;
  event.payload = *conflict.remotePayload;
  // With no sequence set, this current-time stamp alone has to be later than the stored one for
  // the payload to be written.
  event.hlc = Hlc{nowMs, 0, "conflict"}.encode();
  std::vector<SyncApplyEvent> events{std::move(event)};
  co_await applyBatch(std::move(events), SyncApplyOptions{});
}

}  // namespace cindral::sync
