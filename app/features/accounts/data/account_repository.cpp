/*
 * Reads accounts from the local database and writes them together with their sync outbox entries.
 * Each write runs in one transaction: it fills a companion, upserts it, reads the row back and
 * hands that stored row to the outbox. Removal marks the account and its dependent rows as deleted
 * instead, and records a delete for each. The providers at the end build the repository and expose
 * its account streams.
 */
#include "features/accounts/data/account_repository.h"

#include <QString>
#include <QUuid>

#include "core/database/daos/account_dao.h"
#include "core/database/database_providers.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/contribution_limit_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "features/accounts/data/text_fields.h"
#include "features/accounts/domain/account_meta.h"
#include "features/accounts/domain/repository_errors.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::accounts {

namespace {

using db::AccountRecord;
using db::AccountRecordsCompanion;
using db::DatabaseSession;
using db::UnixTime;
using ledger::emptyToAbsent;

std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// Goes through QString so that letters outside ASCII change too; "usd" becomes "USD".
std::string upper(const std::string& text) { return QString::fromStdString(text).toUpper().toStdString(); }

// Ids of the live rows of one account in a table, oldest row first.
std::vector<std::string> liveIdsOf(DatabaseSession& s, std::string_view table, const std::string& accountId) {
  std::vector<std::string> ids;
  const std::vector<db::SqlValue> args{accountId};
  // SQL cannot bind a table name, so it is joined into the text and must be a literal from this
  // code, as in remove(); the account id is bound.
  s.query("SELECT id FROM " + std::string(table) + " WHERE account_id = ? AND deleted_at IS NULL ORDER BY rowid",
          args, [&](const db::SqliteStatement& row) { ids.push_back(std::get<std::string>(row.value(0))); });
  return ids;
}

// Soft-deletes the live rows of one account in a table, with the same time for the change and the
// deletion. Rows deleted earlier do not match the condition and keep their own time.
template <class TableT>
void stampLive(DatabaseSession& s, const TableT& table, const std::string& accountId, UnixTime at) {
  typename TableT::Companion c;
  c.updatedAt = at;
  c.deletedAt = at;
  s.update(table, c, "account_id = ? AND deleted_at IS NULL", {accountId});
}

}  // namespace

AccountRepository::AccountRepository(std::shared_ptr<db::AppDatabase> database,
                                     std::shared_ptr<const sync::SyncOutboxService> outbox)
    : database_(database), outbox_(std::move(outbox)) {}

// The repository holds the database weakly, so each method gets a strong pointer here first, or
// the error once the database is gone. The writing methods keep that pointer until their
// transaction ends.
std::shared_ptr<db::AppDatabase> AccountRepository::database() const {
  auto db = database_.lock();
  if (!db) throw db::DatabaseClosedError();
  return db;
}

Stream<std::vector<AccountRecord>> AccountRepository::watchAll(bool includeArchived) const {
  return db::accountDao(*database()).watchAll(includeArchived);
}

// Not a coroutine: it passes on the DAO's task, so a closed database throws at the call itself and
// not when the task is awaited.
QCoro::Task<std::vector<AccountRecord>> AccountRepository::getAll() const {
  return db::accountDao(*database()).getAll(true);
}

QCoro::Task<std::optional<AccountRecord>> AccountRepository::getById(std::string id) const {
  return db::accountDao(*database()).getById(std::move(id));
}

// A given id may belong to a stored account, which is then overwritten; without one, a new id is
// made and no lookup is needed.
QCoro::Task<AccountRecord> AccountRepository::create(AccountCreateRequest request) const {
  auto db = database();
  const UnixTime now = UnixTime::now();
  std::optional<AccountRecord> existing;
  std::string id;
  if (request.id) {
    id = *request.id;
    const auto dao = db::accountDao(*db);  // named: no temporaries inside co_await (GCC 12)
    existing = co_await dao.getById(id);
  } else {
    id = newId();
  }
  // The lambda owns all it uses, the database and outbox included, so nothing from here on refers
  // to the repository while the transaction is pending.
  auto write = [db, outbox = outbox_, request = std::move(request), existing = std::move(existing), id,
                now](DatabaseSession& s) -> AccountRecord {
    const auto dao = db::accountDao(*db);
    AccountRecordsCompanion c;
    c.id = id;
    c.name = ledger::trimmed(request.name);
    c.type = std::string(storageKey(request.type));
    c.groupName = emptyToAbsent(request.groupName);
    c.portfolioId = emptyToAbsent(request.portfolioId);
    c.platformId = emptyToAbsent(request.platformId);
    c.accountNumber = emptyToAbsent(request.accountNumber);
    c.provider = emptyToAbsent(request.provider);
    c.providerAccountId = emptyToAbsent(request.providerAccountId);
    c.currency = upper(request.currency);
    c.costBasisMethod = std::string(storageKey(request.costBasisMethod));
    c.trackingMode = request.trackingMode;
    c.metaJson = mergeAccountingMeta(std::nullopt, request.costBasisMethod, request.historicalLoss,
                                     request.historicalProfit);
    c.isActive = true;
    c.isArchived = false;
    // An overwritten account keeps its first creation time.
    c.createdAt = existing ? existing->createdAt : now;
    c.updatedAt = now;
    c.deletedAt = std::nullopt;
    dao.upsert(s, c);
    // Read back in the same session, so the outbox and the caller get the row as stored, with
    // columns not set above, such as isDefault.
    auto stored = dao.getById(s, id);
    if (!stored) throw ledger::RepositoryStateError("账户创建失败");
    outbox->recordAccount(s, *stored);
    return *stored;
  };
  co_return co_await db->transaction(std::move(write));
}

// Pass a fresh record as `current`: its flags and creation time are written back as they stand,
// not read again.
QCoro::Task<void> AccountRepository::update(AccountRecord current, AccountUpdateRequest request) const {
  auto db = database();
  auto write = [db, outbox = outbox_, current = std::move(current), request = std::move(request)](DatabaseSession& s) {
    const auto dao = db::accountDao(*db);
    AccountRecordsCompanion c;
    c.id = current.id;
    c.name = ledger::trimmed(request.name);
    c.type = std::string(storageKey(request.type));
    c.groupName = emptyToAbsent(request.groupName);
    // For the portfolio and the platform, absent means keep: only a value given in the request
    // replaces the current one. The group name, account number and provider fields have no such
    // fallback to `current`.
    c.portfolioId = request.portfolioId ? emptyToAbsent(request.portfolioId) : current.portfolioId;
    c.platformId = request.platformId ? emptyToAbsent(request.platformId) : current.platformId;
    c.accountNumber = emptyToAbsent(request.accountNumber);
    c.provider = emptyToAbsent(request.provider);
    c.providerAccountId = emptyToAbsent(request.providerAccountId);
    c.currency = upper(request.currency);
    c.isDefault = current.isDefault;
    c.isActive = current.isActive;
    c.isArchived = current.isArchived;
    c.costBasisMethod = std::string(storageKey(request.costBasisMethod));
    c.trackingMode = request.trackingMode;
    // Starts from the account's present metadata, where create() starts from none.
    c.metaJson = mergeAccountingMeta(current.metaJson, request.costBasisMethod, request.historicalLoss,
                                     request.historicalProfit);
    c.createdAt = current.createdAt;
    c.updatedAt = UnixTime::now();
    dao.upsert(s, c);
    // If no row is found, nothing is recorded and the update still ends normally, unlike create(),
    // which throws.
    if (auto stored = dao.getById(s, current.id)) outbox->recordAccount(s, *stored);
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<void> AccountRepository::setArchived(AccountRecord current, bool archived) const {
  auto db = database();
  auto write = [db, outbox = outbox_, current = std::move(current), archived](DatabaseSession& s) {
    const auto dao = db::accountDao(*db);
    // Portfolio, platform, account number, provider, tracking mode and metadata are not set here.
    // The outbox entry is made from the row read back below, so it carries what the table holds
    // for them.
    AccountRecordsCompanion c;
    c.id = current.id;
    c.name = current.name;
    c.type = current.type;
    c.groupName = current.groupName;
    c.currency = current.currency;
    c.isDefault = current.isDefault;
    c.isActive = current.isActive;
    c.costBasisMethod = current.costBasisMethod;
    c.createdAt = current.createdAt;
    c.isArchived = archived;
    c.updatedAt = UnixTime::now();
    dao.upsert(s, c);
    if (auto stored = dao.getById(s, current.id)) outbox->recordAccount(s, *stored);
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<void> AccountRepository::remove(std::string id) const {
  auto db = database();
  // One time for the account and its rows, so all of them carry the same deletion mark.
  const UnixTime now = UnixTime::now();
  auto write = [db, outbox = outbox_, id = std::move(id), now](DatabaseSession& s) {
    // The ids must be collected before the stamping below: liveIdsOf() skips deleted rows, so
    // afterwards the lists would be empty and the outbox would get no deletes for them.
    const auto activities = liveIdsOf(s, "activity_records", id);
    const auto snapshots = liveIdsOf(s, "holdings_snapshot_records", id);
    const auto limits = liveIdsOf(s, "contribution_limit_records", id);
    db::accountDao(*db).softDeleteById(s, id, now);
    stampLive(s, db::ActivityRecordsTable(), id, now);
    stampLive(s, db::HoldingsSnapshotRecordsTable(), id, now);
    stampLive(s, db::ContributionLimitRecordsTable(), id, now);
    // Dependent rows are recorded first and the account last. An account with three activities,
    // one snapshot and no limits gives five deletes.
    for (const auto& a : activities) outbox->recordDelete(s, sync::SyncEntity::activity, a);
    for (const auto& h : snapshots) outbox->recordDelete(s, sync::SyncEntity::holdingsSnapshot, h);
    for (const auto& l : limits) outbox->recordDelete(s, sync::SyncEntity::contributionLimit, l);
    outbox->recordDelete(s, sync::SyncEntity::account, id);
  };
  co_await db->transaction(std::move(write));
}

const Provider<std::shared_ptr<AccountRepository>> accountRepositoryProvider{
    "accountRepositoryProvider",
    [](Ref ref) {
      auto db = ref.watch(db::appDatabaseProvider);
      // The outbox is built on the same database as the repository, so it can write in the
      // repository's sessions.
      return std::make_shared<AccountRepository>(db, std::make_shared<const sync::SyncOutboxService>(*db));
    },
    Lifetime::KeepAlive};

const StreamProvider<std::vector<AccountRecord>> accountsProvider{
    "accountsProvider", [](Ref ref) { return ref.watch(accountRepositoryProvider)->watchAll(); }, Lifetime::KeepAlive};

// Passes true for includeArchived, so archived accounts are in this stream too.
const StreamProvider<std::vector<AccountRecord>> allAccountsProvider{
    "allAccountsProvider", [](Ref ref) { return ref.watch(accountRepositoryProvider)->watchAll(true); },
    Lifetime::KeepAlive};

}  // namespace cindral::accounts
