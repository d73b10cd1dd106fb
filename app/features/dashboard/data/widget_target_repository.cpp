/*
 * Stores widget targets in one table, where logical id, subject key and target key together
 * address a row. Saving and clearing each change the row and record the change in the sync outbox
 * inside one transaction, so the two must stay in the same closure. Clearing only stamps
 * deleted_at: the row remains, the list and watch queries pass over it, and saving the same keys
 * again revives it. The providers at the end build the repository on the app database and expose
 * its watches as streams.
 */
#include "features/dashboard/data/widget_target_repository.h"

#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "core/database/database_session.h"
#include "core/domain/sync_ids.h"
#include "core/domain/text_rules.h"
#include "features/accounts/domain/repository_errors.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::dashboard {

namespace {

using db::DatabaseSession;
using db::UnixTime;
using db::WidgetTargetRecord;

// The watches subscribe with this name, and clear reports its UPDATE under it. The SQL text there
// spells the table out once more, so the two have to change together.
constexpr const char* kTable = "widget_target_records";

std::string trim(const std::string& text) { return std::string(trimmedText(text)); }

// Absent, empty and blank text all become nullopt, so such a column holds no value instead of an
// empty string; " USD " becomes "USD".
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = trim(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

// Matches the logical id as given, without trimming. The sort by subject and then target key gives
// the log and the widgets a fixed order.
std::vector<WidgetTargetRecord> liveOf(DatabaseSession& s, const std::string& logicalId) {
  const db::SqlValue args[] = {logicalId};
  return s.select(db::WidgetTargetRecordsTable(),
                  "WHERE logical_id = ? AND deleted_at IS NULL ORDER BY subject_key ASC, target_key ASC", args);
}

// Keys already trimmed.
std::optional<WidgetTargetRecord> byKey(DatabaseSession& s, const std::string& logicalId, const std::string& subjectKey,
                                        const std::string& targetKey, bool includeDeleted) {
  const db::SqlValue args[] = {logicalId, subjectKey, targetKey};
  // includeDeleted drops only the deleted_at condition; save needs this to find a cleared row and
  // reuse it.
  auto rows = s.select(db::WidgetTargetRecordsTable(),
                       includeDeleted ? "WHERE logical_id = ? AND subject_key = ? AND target_key = ? LIMIT 1"
                                      : "WHERE logical_id = ? AND subject_key = ? AND target_key = ? "
                                        "AND deleted_at IS NULL LIMIT 1",
                       args);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

}  // namespace

WidgetTargetRepository::WidgetTargetRepository(std::shared_ptr<db::AppDatabase> database,
                                               std::shared_ptr<const sync::SyncOutboxService> outbox, Clock now)
    : database_(std::move(database)), outbox_(std::move(outbox)), now_(now) {}

Stream<std::vector<WidgetTargetRecord>> WidgetTargetRepository::watchAll() const {
  return database_->watch<std::vector<WidgetTargetRecord>>({kTable}, [](DatabaseSession& s) {
    // rowid breaks ties of one second so the order is stable.
    return s.select(db::WidgetTargetRecordsTable(), "WHERE deleted_at IS NULL ORDER BY updated_at DESC, rowid DESC");
  });
}

Stream<std::vector<WidgetTargetRecord>> WidgetTargetRepository::watchForLogicalId(std::string logicalId) const {
  // The query owns the id because it runs again after changes to the table, long after this call
  // has returned.
  return database_->watch<std::vector<WidgetTargetRecord>>(
      {kTable}, [logicalId = std::move(logicalId)](DatabaseSession& s) { return liveOf(s, logicalId); });
}

QCoro::Task<std::vector<WidgetTargetRecord>> WidgetTargetRepository::getAllByLogicalId(std::string logicalId) const {
  auto read = [logicalId = std::move(logicalId)](DatabaseSession& s) { return liveOf(s, logicalId); };
  co_return co_await database_->run(std::move(read));
}

QCoro::Task<std::optional<WidgetTargetRecord>> WidgetTargetRepository::getByKey(std::string logicalId,
                                                                                 std::string subjectKey,
                                                                                 std::string targetKey,
                                                                                 bool includeDeleted) const {
  // Trims the same way as save, so keys that differ only in surrounding blanks lead to the same
  // row.
  auto read = [l = trim(logicalId), sk = trim(subjectKey), tk = trim(targetKey), includeDeleted](DatabaseSession& s) {
    return byKey(s, l, sk, tk, includeDeleted);
  };
  co_return co_await database_->run(std::move(read));
}

// Inserts the target or updates the row that has the same keys, and returns it as stored. Logical
// id and target key must not be blank; the subject key may be empty. The argument errors are
// thrown before the database is touched and reach the caller when it awaits the task.
QCoro::Task<WidgetTargetRecord> WidgetTargetRepository::save(std::string logicalId, std::string subjectKey,
                                                             std::string targetKey, Decimal value,
                                                             std::optional<std::string> valueKind,
                                                             std::optional<std::string> currency) const {
  std::string l = trim(logicalId);
  if (l.empty()) throw ledger::RepositoryArgumentError("logicalId", logicalId, "目标必须关联组件");
  std::string sk = trim(subjectKey);
  std::string tk = trim(targetKey);
  if (tk.empty()) throw ledger::RepositoryArgumentError("targetKey", targetKey, "目标字段不能为空");
  // Read once, so a new row gets the same creation and update time.
  const UnixTime now = now_();
  auto write = [outbox = outbox_, l = std::move(l), sk = std::move(sk), tk = std::move(tk), value = std::move(value),
                kind = trimmedOrNone(valueKind), currency = trimmedOrNone(currency),
                now](DatabaseSession& s) -> WidgetTargetRecord {
    // Cleared rows are searched too. A target created at 100, cleared at 200 and saved again at
    // 300 keeps its id and the creation time 100, gets the update time 300 and is live again. Only
    // when no row is found is an id made from the three trimmed keys.
    const auto found = byKey(s, l, sk, tk, true);
    const std::string id = found ? found->id
                                 : SyncIds::widgetTarget(QString::fromStdString(l), QString::fromStdString(sk),
                                                         QString::fromStdString(tk))
                                       .toStdString();
    auto c = db::WidgetTargetRecordsCompanion::insert(id, l, tk, value, found ? found->createdAt : now, now);
    c.subjectKey = sk;
    c.currency = currency;
    c.valueKind = kind;
    // Assigned even though it is empty: this takes the deletion mark off a cleared row when the
    // write turns into an update.
    c.deletedAt = std::nullopt;
    s.insertOrUpdate(db::WidgetTargetRecordsTable(), c);
    // Reads the row back among the live ones, so outbox and caller get what the table really
    // holds. If it is not found, the throw leaves the transaction before anything is recorded in
    // the outbox.
    auto stored = byKey(s, l, sk, tk, false);
    if (!stored) throw ledger::RepositoryStateError("组件目标保存失败");
    outbox->recordWidgetTarget(s, *stored);
    return *stored;
  };
  co_return co_await database_->transaction(std::move(write));
}

// Marks the target as deleted. When no row is found it returns quietly, without a write or an
// outbox entry.
QCoro::Task<void> WidgetTargetRepository::clear(std::string logicalId, std::string subjectKey,
                                                std::string targetKey) const {
  auto found = co_await getByKey(std::move(logicalId), std::move(subjectKey), std::move(targetKey));
  if (!found) co_return;
  const UnixTime now = now_();
  auto write = [outbox = outbox_, id = found->id, now](DatabaseSession& s) {
    // Values in the order of the placeholders: update time, deletion time, id. Both times are the
    // same second.
    const db::SqlValue args[] = {now.seconds(), now.seconds(), id};
    // A hand-written statement, so the changed table is named in the call for the watches to
    // notice it.
    s.execute("UPDATE widget_target_records SET updated_at = ?, deleted_at = ? WHERE id = ?", args, {kTable});
    // The outbox gets only the id here, not the row as in save.
    outbox->recordDelete(s, sync::SyncEntity::widgetTarget, id);
  };
  co_await database_->transaction(std::move(write));
}

const Provider<std::shared_ptr<WidgetTargetRepository>> widgetTargetRepositoryProvider{
    "widgetTargetRepositoryProvider",
    [](Ref ref) {
      auto db = ref.watch(db::appDatabaseProvider);
      // The outbox service is built on the same database as the repository, as its records are
      // written in the repository's transactions.
      return std::make_shared<WidgetTargetRepository>(db, std::make_shared<const sync::SyncOutboxService>(*db));
    },
    Lifetime::KeepAlive};

// Watches the repository instead of reading it once, so a new repository also brings a new stream.
const StreamProvider<std::vector<WidgetTargetRecord>> widgetTargetsProvider{
    "widgetTargetsProvider", [](Ref ref) { return ref.watch(widgetTargetRepositoryProvider)->watchAll(); },
    Lifetime::KeepAlive};

// One stream for each logical id, limited to the live targets of that id.
const StreamProviderFamily<std::vector<WidgetTargetRecord>, std::string> widgetTargetsByLogicalIdProvider{
    "widgetTargetsByLogicalIdProvider",
    [](Ref ref, const std::string& logicalId) {
      return ref.watch(widgetTargetRepositoryProvider)->watchForLogicalId(logicalId);
    },
    Lifetime::KeepAlive};

}  // namespace cindral::dashboard
