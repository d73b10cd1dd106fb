/*
 * Stores contribution limits and measures them against the activity ledger. Writes hand the outbox
 * the same session as the row change, so the two commit or fail together. Measuring loads the
 * matching activities, then the exchange rates, and leaves the arithmetic to measureUsage. The
 * repository holds the database only weakly, so its methods first take a strong reference and fail
 * once the database is gone.
 */
#include "features/limits/data/contribution_limit_repository.h"

#include <QString>
#include <QUuid>

#include "core/database/daos/dao_support.h"
#include "core/database/database_providers.h"
#include "core/database/tables/activity_records.h"
#include "core/fx/fx_service.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::limits {

namespace {

using db::ContributionLimitRecord;
using db::DatabaseSession;
using db::UnixTime;

constexpr std::string_view kLiveInOrder = "WHERE deleted_at IS NULL ORDER BY period_start DESC, name ASC";

std::vector<ContributionLimitRecord> liveInOrder(DatabaseSession& s) {
  return s.select(db::ContributionLimitRecordsTable(), kLiveInOrder);
}

// Has no deleted_at filter, unlike liveInOrder: save needs deleted rows too, to keep their
// created_at when the id is revived.
std::optional<ContributionLimitRecord> anyById(DatabaseSession& s, const std::string& id) {
  return db::dao_detail::firstRow(
      s.select(db::ContributionLimitRecordsTable(), "WHERE id = ?", std::vector<db::SqlValue>{id}));
}

std::string upper(const std::string& text) { return QString::fromStdString(text).toUpper().toStdString(); }

}  // namespace

ContributionLimitRepository::ContributionLimitRepository(std::shared_ptr<db::AppDatabase> database,
                                                         std::shared_ptr<const sync::SyncOutboxService> outbox)
    : database_(database), outbox_(std::move(outbox)) {}

// Locks the weak reference, or throws when the database is gone. The coroutines keep the result in
// a local, so the database stays alive while they are suspended.
std::shared_ptr<db::AppDatabase> ContributionLimitRepository::database() const {
  auto db = database_.lock();
  if (!db) throw db::DatabaseClosedError();
  return db;
}

Stream<std::vector<ContributionLimitRecord>> ContributionLimitRepository::watchAll() const {
  return database()->watch<std::vector<ContributionLimitRecord>>({"contribution_limit_records"}, liveInOrder);
}

QCoro::Task<std::vector<ContributionLimitRecord>> ContributionLimitRepository::getAll() const {
  auto db = database();
  co_return co_await db->run(liveInOrder);
}

QCoro::Task<void> ContributionLimitRepository::save(ContributionLimitSaveRequest request) const {
  auto db = database();
  const UnixTime now = UnixTime::now();
  std::optional<ContributionLimitRecord> existing;
  if (request.id) {
    auto read = [id = *request.id](DatabaseSession& s) { return anyById(s, id); };
    existing = co_await db->run(std::move(read));
  }
  const std::string id =
      request.id ? *request.id : QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  auto write = [outbox = outbox_, request = std::move(request), existing = std::move(existing), id,
                now](DatabaseSession& s) {
    // created_at comes from the row read above, deleted or not, and is now when there was none.
    // Name and currency are normalized here: " Annual " is stored as "Annual" and "eur" as "EUR".
    auto c = db::ContributionLimitRecordsCompanion::insert(
        id, request.accountId, QString::fromStdString(request.name).trimmed().toStdString(), request.periodStart,
        request.periodEnd, request.limitAmount, upper(request.currency), existing ? existing->createdAt : now, now);
    c.notes = std::nullopt;
    c.deletedAt = std::nullopt;
    s.insertOrUpdate(db::ContributionLimitRecordsTable(), c);
    // The outbox gets the row as read back after the write, in the same session, rather than the
    // request.
    if (auto stored = anyById(s, id)) outbox->recordContributionLimit(s, *stored);
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<void> ContributionLimitRepository::remove(std::string id) const {
  auto db = database();
  const UnixTime now = UnixTime::now();
  auto write = [outbox = outbox_, id = std::move(id), now](DatabaseSession& s) {
    // Only the two columns set here are meant to change; the row itself stays, so a later save can
    // revive it.
    db::ContributionLimitRecordsCompanion c;
    c.deletedAt = now;
    c.updatedAt = now;
    s.update(db::ContributionLimitRecordsTable(), c, "id = ?", {id});
    outbox->recordDelete(s, sync::SyncEntity::contributionLimit, id);
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<ContributionLimitUsage> ContributionLimitRepository::usage(ContributionLimitRecord limit) const {
  auto db = database();
  // Activities carry times of day: the whole last local day counts. Only the
  // types that can count are read, so trades of a large ledger stay out.
  auto read = [accountId = limit.accountId, from = limit.periodStart.seconds(),
               until = periodEndExclusive(limit.periodEnd).seconds()](DatabaseSession& s) {
    // Bound in the order of the placeholders below. The range is half-open: for a period ending on
    // 31 December, until is local midnight of 1 January, so an activity at 18:00 on 31 December is
    // read and one at 00:00 on 1 January is not.
    const std::vector<db::SqlValue> args{accountId, from, until};
    // The type list must cover what countsTowardLimit accepts: a type added only there would never
    // be read. Extra rows do no harm, since measureUsage checks each one again. The sort decides
    // the order in which unconverted currencies are listed, with rowid settling equal dates.
    return s.select(db::ActivityRecordsTable(),
                    "WHERE deleted_at IS NULL AND account_id = ? AND status = 'posted' AND activity_date >= ? "
                    "AND activity_date < ? AND type IN ('deposit', 'transfer_in', 'credit') "
                    "ORDER BY activity_date ASC, rowid ASC",
                    args);
  };
  const std::vector<db::ActivityRecord> activities = co_await db->run(std::move(read));
  std::shared_ptr<FxService> fx = co_await FxService::load(db);
  // The closure shares ownership of the loaded rates. measureUsage asks it only about activities
  // whose currency differs from the limit's.
  const LimitRateLookup rate = [fx](std::string_view from, std::string_view to, QDate day) {
    return fx->rate(from, to, day);
  };
  co_return measureUsage(limit, activities, rate);
}

const Provider<std::shared_ptr<ContributionLimitRepository>> contributionLimitRepositoryProvider{
    "contributionLimitRepositoryProvider",
    [](Ref ref) {
      auto db = ref.watch(db::appDatabaseProvider);
      return std::make_shared<ContributionLimitRepository>(db, std::make_shared<const sync::SyncOutboxService>(*db));
    },
    Lifetime::KeepAlive};

const StreamProvider<std::vector<ContributionLimitRecord>> contributionLimitsProvider{
    "contributionLimitsProvider", [](Ref ref) { return ref.watch(contributionLimitRepositoryProvider)->watchAll(); },
    Lifetime::KeepAlive};

}  // namespace cindral::limits
