#pragma once
// AccountDao: account_records. Lists hold live accounts (deleted_at null),
// archived ones only on request, oldest first. A soft delete marks the
// account row only; the account repository handles what belongs to it.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/daos/dao_support.h"
#include "core/database/tables/account_records.h"

namespace cindral::db {

class AccountDao : public DaoBase {
 public:
  using DaoBase::DaoBase;

  std::vector<AccountRecord> getAll(DatabaseSession& s, bool includeArchived = false) const;
  // Live only, archived or not.
  std::optional<AccountRecord> getById(DatabaseSession& s, const std::string& id) const;
  // Insert; on an id conflict the carried columns overwrite, the rest stay.
  void upsert(DatabaseSession& s, const AccountRecordsCompanion& account) const;
  // Live or not: updated_at and deleted_at both `at`. Rows affected.
  int softDeleteById(DatabaseSession& s, const std::string& id, UnixTime at) const;

  QCoro::Task<std::vector<AccountRecord>> getAll(bool includeArchived = false) const;
  QCoro::Task<std::optional<AccountRecord>> getById(std::string id) const;
  QCoro::Task<void> upsert(AccountRecordsCompanion account) const;
  QCoro::Task<int> softDeleteById(std::string id, UnixTime at) const;

  Stream<std::vector<AccountRecord>> watchAll(bool includeArchived = false) const;
};

AccountDao accountDao(AppDatabase& db);
inline AccountDao accountDao(const std::shared_ptr<AppDatabase>& db) { return accountDao(*db); }

}  // namespace cindral::db
