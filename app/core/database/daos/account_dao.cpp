/*
 * Reads and writes account rows through a caller's session, with a second set of methods that run
 * the same work through onWorker. Each of those wraps the session overload in a lambda, so the SQL
 * and the logging exist once. Reads filter on deleted_at, which is what hides a soft-deleted row.
 */
#include "core/database/daos/account_dao.h"

namespace cindral::db {

using dao_detail::utf8;

namespace {

// Shared by getAll and watchAll, so a one-off read and a watched list apply the same filter and
// order.
std::vector<AccountRecord> selectAccounts(DatabaseSession& s, bool includeArchived) {
  return s.select(AccountRecordsTable(), includeArchived
                                             ? "WHERE deleted_at IS NULL ORDER BY created_at ASC"
                                             : "WHERE deleted_at IS NULL AND is_archived = 0 ORDER BY created_at ASC");
}

}  // namespace

AccountDao accountDao(AppDatabase& db) { return AccountDao(db); }

std::vector<AccountRecord> AccountDao::getAll(DatabaseSession& s, bool includeArchived) const {
  return selectAccounts(s, includeArchived);
}

std::optional<AccountRecord> AccountDao::getById(DatabaseSession& s, const std::string& id) const {
  const SqlValue args[] = {id};
  return dao_detail::firstRow(s.select(AccountRecordsTable(), "WHERE id = ? AND deleted_at IS NULL LIMIT 1", args));
}

// The log line follows the write, so a write that throws leaves no entry. A companion without an
// id is logged with an empty one.
void AccountDao::upsert(DatabaseSession& s, const AccountRecordsCompanion& account) const {
  s.insertOrUpdate(AccountRecordsTable(), account);
  logger().info(QStringLiteral("保存账户 | id=") + utf8(account.id.optional().value_or(std::string())));
}

int AccountDao::softDeleteById(DatabaseSession& s, const std::string& id, UnixTime at) const {
  const int affected = dao_detail::softDeleteRow(s, AccountRecordsTable(), id, at);
  logger().info(QStringLiteral("软删除账户 | id=") + utf8(id) + QStringLiteral(" | 影响行数=") +
                QString::number(affected));
  return affected;
}

// The lambda holds its own copy of the DAO and the flag, so the job does not depend on this object
// or the call's arguments staying alive.
QCoro::Task<std::vector<AccountRecord>> AccountDao::getAll(bool includeArchived) const {
  return onWorker([self = *this, includeArchived](DatabaseSession& s) { return self.getAll(s, includeArchived); });
}

QCoro::Task<std::optional<AccountRecord>> AccountDao::getById(std::string id) const {
  return onWorker([self = *this, id](DatabaseSession& s) { return self.getById(s, id); });
}

QCoro::Task<void> AccountDao::upsert(AccountRecordsCompanion account) const {
  return onWorker([self = *this, account](DatabaseSession& s) { self.upsert(s, account); });
}

QCoro::Task<int> AccountDao::softDeleteById(std::string id, UnixTime at) const {
  return onWorker([self = *this, id, at](DatabaseSession& s) { return self.softDeleteById(s, id, at); });
}

Stream<std::vector<AccountRecord>> AccountDao::watchAll(bool includeArchived) const {
  // The table name tells the watcher which table the query reads; it must match the one
  // selectAccounts uses.
  return watchQuery<std::vector<AccountRecord>>(
      {std::string(AccountRecordsTable::kTableName)},
      [includeArchived](DatabaseSession& s) { return selectAccounts(s, includeArchived); });
}

}  // namespace cindral::db
