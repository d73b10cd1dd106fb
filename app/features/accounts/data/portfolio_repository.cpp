/*
 * Stores portfolios, clears the link of their accounts on delete, and sees to it that a default
 * portfolio can be had. Create, update and delete each write their rows and outbox records in one
 * transaction, reading rows back so that the records carry the stored state. Reads go through two
 * helpers that skip deleted rows, and the order of the list decides which portfolio is promoted
 * when none is flagged. The providers at the end rebuild the repository with the database, and one
 * of them asks for the default portfolio.
 */
#include "features/accounts/data/portfolio_repository.h"

#include <QUuid>

#include "core/database/daos/account_dao.h"
#include "core/database/daos/dao_support.h"
#include "core/database/database_providers.h"
#include "core/database/tables/account_records.h"
#include "features/accounts/data/text_fields.h"
#include "features/accounts/domain/repository_errors.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::accounts {

namespace {

using db::DatabaseSession;
using db::PortfolioRecord;
using db::UnixTime;

// Portfolios with equal sort_order fall back to creation time. Since create gives each new row
// sort order 0, those rows list oldest first until their order is changed.
constexpr std::string_view kLiveInOrder = "WHERE deleted_at IS NULL ORDER BY sort_order ASC, created_at ASC";

std::vector<PortfolioRecord> liveInOrder(DatabaseSession& s) {
  return s.select(db::PortfolioRecordsTable(), kLiveInOrder);
}

// Gives nothing for an unknown id and for a deleted portfolio alike, so callers need no separate
// check of deleted_at.
std::optional<PortfolioRecord> liveById(DatabaseSession& s, const std::string& id) {
  return db::dao_detail::firstRow(
      s.select(db::PortfolioRecordsTable(), "WHERE id = ? AND deleted_at IS NULL", std::vector<db::SqlValue>{id}));
}

// Unlike emptyToAbsent, a blank text stays present: "  " becomes an empty text, and NULL is stored
// just for an absent one.
std::optional<std::string> trimmedOrNull(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return ledger::trimmed(*text);
}

}  // namespace

PortfolioRepository::PortfolioRepository(std::shared_ptr<db::AppDatabase> database,
                                         std::shared_ptr<const sync::SyncOutboxService> outbox)
    : database_(database), outbox_(std::move(outbox)) {}

// Throws DatabaseClosedError once the owner has released the database; otherwise the result holds
// it open while the caller works.
std::shared_ptr<db::AppDatabase> PortfolioRepository::database() const {
  auto db = database_.lock();
  if (!db) throw db::DatabaseClosedError();
  return db;
}

// The table named here is the one liveInOrder reads; if that query ever draws on another table,
// the name has to be added to this list.
Stream<std::vector<PortfolioRecord>> PortfolioRepository::watchAll() const {
  return database()->watch<std::vector<PortfolioRecord>>({"portfolio_records"}, liveInOrder);
}

QCoro::Task<std::vector<PortfolioRecord>> PortfolioRepository::getAll() const {
  auto db = database();
  co_return co_await db->run(liveInOrder);
}

QCoro::Task<PortfolioRecord> PortfolioRepository::create(std::string name, std::optional<std::string> description,
                                                         std::optional<std::string> color, bool isDefault) const {
  auto db = database();
  const UnixTime now = UnixTime::now();
  const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  auto write = [outbox = outbox_, id, name = std::move(name), description = std::move(description),
                color = std::move(color), isDefault, now](DatabaseSession& s) -> PortfolioRecord {
    const db::PortfolioRecordsTable table;
    // The condition matches all rows, deleted ones included, so the new row ends up as the one
    // flagged portfolio. This has to come before the insert, or it would clear the new flag as
    // well. The rows that lose the flag keep their updated_at.
    if (isDefault) {
      db::PortfolioRecordsCompanion unflag;
      unflag.isDefault = false;
      s.update(table, unflag, "1 = 1");
    }
    auto c = db::PortfolioRecordsCompanion::insert(id, ledger::trimmed(name), now, now);
    c.isDefault = isDefault;
    c.description = trimmedOrNull(description);
    c.color = trimmedOrNull(color);
    c.sortOrder = std::int64_t{0};
    s.insert(table, c);
    // Reading back within the transaction gives the caller and the outbox the same stored row.
    auto stored = liveById(s, id);
    if (!stored) throw ledger::RepositoryStateError("组合创建失败");
    outbox->recordPortfolio(s, *stored);
    return *stored;
  };
  co_return co_await db->transaction(std::move(write));
}

// Name, description and color are all replaced: an absent or blank description or color is stored
// as NULL, so callers must pass the current text to keep it. An id without a row changes nothing
// and records nothing.
QCoro::Task<void> PortfolioRepository::updatePortfolio(std::string id, std::string name,
                                                       std::optional<std::string> description,
                                                       std::optional<std::string> color) const {
  auto db = database();
  auto write = [outbox = outbox_, id = std::move(id), name = std::move(name), description = std::move(description),
                color = std::move(color)](DatabaseSession& s) {
    db::PortfolioRecordsCompanion c;
    c.name = ledger::trimmed(name);
    c.description = ledger::emptyToAbsent(description);
    c.color = ledger::emptyToAbsent(color);
    c.updatedAt = UnixTime::now();
    s.update(db::PortfolioRecordsTable(), c, "id = ?", {id});
    if (auto stored = liveById(s, id)) outbox->recordPortfolio(s, *stored);
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<void> PortfolioRepository::remove(std::string id) const {
  auto db = database();
  auto find = [id](DatabaseSession& s) { return liveById(s, id); };
  auto existing = co_await db->run(std::move(find));
  // A portfolio that is already deleted also stops here, since liveById does not find it.
  if (!existing || existing->isDefault) co_return;
  auto write = [db, outbox = outbox_, id](DatabaseSession& s) {
    const UnixTime now = UnixTime::now();
    // The accounts are collected while they still carry the link; after the update below this
    // query would come back empty.
    const auto accounts =
        s.select(db::AccountRecordsTable(), "WHERE portfolio_id = ? ORDER BY rowid", std::vector<db::SqlValue>{id});
    db::AccountRecordsCompanion cleared;
    cleared.portfolioId = std::nullopt;
    cleared.updatedAt = now;
    s.update(db::AccountRecordsTable(), cleared, "portfolio_id = ?", {id});
    // The portfolio is marked and not erased, with the same instant that its accounts get as
    // updated_at.
    db::PortfolioRecordsCompanion gone;
    gone.updatedAt = now;
    gone.deletedAt = now;
    s.update(db::PortfolioRecordsTable(), gone, "id = ?", {id});
    const auto accountDao = db::accountDao(*db);
    for (const auto& account : accounts) {
      // The collected copies are out of date by now, so the outbox gets a fresh read. Accounts
      // that getById does not return are unlinked but not recorded.
      if (auto live = accountDao.getById(s, account.id)) outbox->recordAccount(s, *live);
    }
    outbox->recordDelete(s, sync::SyncEntity::portfolio, id);
  };
  co_await db->transaction(std::move(write));
}

// Three cases: a flagged live portfolio is returned as it is; with no live portfolio a new one is
// created; otherwise the first in list order is promoted. With A (order 1) and B (order 0),
// neither flagged, B is promoted.
QCoro::Task<PortfolioRecord> PortfolioRepository::ensureDefault() const {
  auto db = database();
  auto all = co_await getAll();
  for (const auto& p : all) {
    if (p.isDefault) co_return p;
  }
  // Passing true makes create clear leftover flags on deleted rows, so the new portfolio is the
  // one that holds it.
  if (all.empty()) {
    std::string name = "默认组合";
    co_return co_await create(std::move(name), std::nullopt, std::nullopt, true);
  }
  // A flag change only: no updated_at, no outbox record, no transaction.
  auto promote = [id = all.front().id](DatabaseSession& s) {
    db::PortfolioRecordsCompanion flag;
    flag.isDefault = true;
    s.update(db::PortfolioRecordsTable(), flag, "id = ?", {id});
    return liveById(s, id);
  };
  auto promoted = co_await db->run(std::move(promote));
  // The list was read in an earlier step, so the chosen portfolio may have been deleted since;
  // liveById then finds nothing.
  if (!promoted) throw ledger::RepositoryStateError("默认组合不存在");
  co_return *promoted;
}

const Provider<std::shared_ptr<PortfolioRepository>> portfolioRepositoryProvider{
    "portfolioRepositoryProvider",
    [](Ref ref) {
      auto db = ref.watch(db::appDatabaseProvider);
      return std::make_shared<PortfolioRepository>(db, std::make_shared<const sync::SyncOutboxService>(*db));
    },
    Lifetime::KeepAlive};

const StreamProvider<std::vector<PortfolioRecord>> portfoliosProvider{
    "portfoliosProvider", [](Ref ref) { return ref.watch(portfolioRepositoryProvider)->watchAll(); },
    Lifetime::KeepAlive};

// Reading this provider can write to the database, as ensureDefault may create or flag a
// portfolio. The local repository pointer keeps the object alive across the await, and a rebuilt
// repository makes the lookup run again.
const FutureProvider<PortfolioRecord> defaultPortfolioProvider{
    "defaultPortfolioProvider",
    [](Ref ref) -> QCoro::Task<PortfolioRecord> {
      auto repository = ref.watch(portfolioRepositoryProvider);
      co_return co_await repository->ensureDefault();
    },
    Lifetime::KeepAlive};

const StateProvider<std::optional<std::string>> selectedPortfolioProvider{
    "selectedPortfolioProvider", [](Ref) { return std::optional<std::string>(); }, Lifetime::KeepAlive};

}  // namespace cindral::accounts
