/*
 * Stores platforms and keeps their linked accounts and the sync outbox in step with them. A save
 * reads the stored row first, merges the request over it, then upserts, reads back and records the
 * result in one transaction; switching the active flag goes through the same save. A delete marks
 * the platform, unlinks its accounts and records both changes, again in one transaction. The
 * repository refers to the database weakly, so a call made once it is gone throws
 * DatabaseClosedError.
 */
#include "features/accounts/data/platform_repository.h"

#include <QUuid>

#include "core/database/daos/account_dao.h"
#include "core/database/daos/platform_dao.h"
#include "core/database/database_providers.h"
#include "core/database/tables/account_records.h"
#include "features/accounts/data/text_fields.h"
#include "features/accounts/domain/repository_errors.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::accounts {

namespace {

using db::DatabaseSession;
using db::PlatformRecord;
using db::UnixTime;
using ledger::emptyToAbsent;

// The given text, else the stored one: a blank argument never clears.
std::optional<std::string> givenOrStored(const std::optional<std::string>& given,
                                         const std::optional<std::string>& stored) {
  // With "a.com" stored, a given "  " or an absent text yields "a.com", while " b.com " yields
  // "b.com".
  auto text = emptyToAbsent(given);
  return text ? text : stored;
}

}  // namespace

PlatformRepository::PlatformRepository(std::shared_ptr<db::AppDatabase> database,
                                       std::shared_ptr<const sync::SyncOutboxService> outbox)
    : database_(database), outbox_(std::move(outbox)) {}

// The returned pointer keeps the database alive for as long as the caller or a closure holds it,
// which is why the coroutines take it once at the start and keep it across their awaits.
std::shared_ptr<db::AppDatabase> PlatformRepository::database() const {
  auto db = database_.lock();
  if (!db) throw db::DatabaseClosedError();
  return db;
}

Stream<std::vector<PlatformRecord>> PlatformRepository::watchAll() const {
  return db::platformDao(*database()).watchAll();
}

// Not a coroutine itself, so a closed database throws at the call and not at the await.
QCoro::Task<std::optional<PlatformRecord>> PlatformRepository::getById(std::string id) const {
  return db::platformDao(*database()).getById(std::move(id));
}

QCoro::Task<PlatformRecord> PlatformRepository::save(PlatformSaveRequest request) const {
  auto db = database();
  const UnixTime now = UnixTime::now();
  std::optional<PlatformRecord> existing;
  // Without an id there is nothing to merge with, so the lookup is skipped and the row counts as
  // new.
  if (request.id) {
    const auto dao = db::platformDao(*db);  // named: no temporaries inside co_await (GCC 12)
    existing = co_await dao.getById(*request.id);
  }
  // A given id that matches no stored row is kept and becomes the id of the new row.
  const std::string id = request.id ? *request.id : QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  std::string name = ledger::trimmed(request.name);
  if (name.empty()) throw ledger::RepositoryArgumentError("name", request.name, "平台名称不能为空");
  // Id and name are worked out above because the request is moved away here. The closure owns
  // copies of all it needs and does not touch this.
  auto write = [db, outbox = outbox_, request = std::move(request), existing = std::move(existing), id,
                name = std::move(name), now](DatabaseSession& s) -> PlatformRecord {
    const auto dao = db::platformDao(*db);
    db::PlatformRecordsCompanion c;
    c.id = id;
    c.name = name;
    c.kind = request.kind;
    c.isActive = request.isActive;
    c.sortOrder = request.sortOrder;
    c.website = givenOrStored(request.website, existing ? existing->website : std::nullopt);
    c.logoKey = givenOrStored(request.logoKey, existing ? existing->logoKey : std::nullopt);
    c.provider = givenOrStored(request.provider, existing ? existing->provider : std::nullopt);
    // A stored platform keeps its creation time, even when the save brings it back from deletion.
    c.createdAt = existing ? existing->createdAt : now;
    c.updatedAt = now;
    c.deletedAt = std::nullopt;
    dao.upsert(s, c);
    // The outbox gets the row as the database now holds it, read in the same transaction, not the
    // companion that was sent.
    auto stored = dao.getById(s, id);
    if (!stored) throw ledger::RepositoryStateError("平台保存失败");
    outbox->recordPlatform(s, *stored);
    return *stored;
  };
  co_return co_await db->transaction(std::move(write));
}

// Save writes name, kind and sort order straight from the request, so the stored values are copied
// over first; left out, kind would fall back to "broker" and the order to 0. An unknown id does
// nothing.
QCoro::Task<void> PlatformRepository::setActive(std::string id, bool active) const {
  auto existing = co_await getById(id);
  if (!existing) co_return;
  PlatformSaveRequest request;
  request.id = existing->id;
  request.name = existing->name;
  request.kind = existing->kind;
  request.isActive = active;
  request.sortOrder = existing->sortOrder;
  request.provider = existing->provider;
  request.website = existing->website;
  request.logoKey = existing->logoKey;
  co_await save(std::move(request));
}

QCoro::Task<void> PlatformRepository::remove(std::string id) const {
  auto db = database();
  const auto dao = db::platformDao(*db);
  auto existing = co_await dao.getById(id);
  if (!existing) co_return;
  const UnixTime now = UnixTime::now();
  auto write = [db, outbox = outbox_, id, now](DatabaseSession& s) {
    // Must run before the update below: once platform_id is cleared, this condition no longer
    // finds the accounts. Deleted accounts match too, as there is no filter on deleted_at.
    const auto accounts = s.select(db::AccountRecordsTable(), "WHERE platform_id = ? ORDER BY rowid", std::vector<db::SqlValue>{id});
    db::platformDao(*db).softDeleteById(s, id, now);
    db::AccountRecordsCompanion cleared;
    cleared.platformId = std::nullopt;
    cleared.updatedAt = now;
    s.update(db::AccountRecordsTable(), cleared, "platform_id = ?", {id});
    const auto accountDao = db::accountDao(*db);
    for (const auto& account : accounts) {
      // Each account is read again because the list above still carries the old link and the old
      // updated_at. Accounts that getById does not return lose the link without an outbox record.
      if (auto live = accountDao.getById(s, account.id)) outbox->recordAccount(s, *live);
    }
    outbox->recordDelete(s, sync::SyncEntity::platform, id);
  };
  co_await db->transaction(std::move(write));
}

// Watching the database provider builds a new repository and outbox service when the database
// changes; the repository's weak pointer alone would not keep the old one open.
const Provider<std::shared_ptr<PlatformRepository>> platformRepositoryProvider{
    "platformRepositoryProvider",
    [](Ref ref) {
      auto db = ref.watch(db::appDatabaseProvider);
      return std::make_shared<PlatformRepository>(db, std::make_shared<const sync::SyncOutboxService>(*db));
    },
    Lifetime::KeepAlive};

const StreamProvider<std::vector<PlatformRecord>> platformsProvider{
    "platformsProvider", [](Ref ref) { return ref.watch(platformRepositoryProvider)->watchAll(); },
    Lifetime::KeepAlive};

}  // namespace cindral::accounts
