#pragma once
// DailyAccountValuationDao: daily_account_valuation_records, one row per
// account and valued day; a derived cache that the projection store alone
// writes. "Replace" deletes the rows in scope and inserts the new ones in
// one transaction, so readers see the old rows or the new, never a mixture.

#include <QCoroTask>

#include <memory>
#include <string>
#include <vector>

#include "core/database/daos/dao_support.h"
#include "core/database/tables/daily_account_valuation_records.h"

namespace cindral::db {

class DailyAccountValuationDao : public DaoBase {
 public:
  using DaoBase::DaoBase;

  // date, then account_id, ascending.
  std::vector<DailyAccountValuationRecord> getAll(DatabaseSession& s) const;
  // With no account ids nothing is deleted and nothing inserted. Otherwise
  // the rows of those accounts dated at or after `start` go, then the rows
  // are inserted or updated (on id).
  void replaceRange(DatabaseSession& s, const std::vector<std::string>& accountIds, UnixTime start,
                    const std::vector<DailyAccountValuationRecordsCompanion>& rows) const;
  // Every row of the accounts goes; the rows are inserted or updated even
  // when no account id is given.
  void replaceAccounts(DatabaseSession& s, const std::vector<std::string>& accountIds,
                       const std::vector<DailyAccountValuationRecordsCompanion>& rows) const;
  // Every row goes; the rows are inserted (plain insert).
  void replaceAll(DatabaseSession& s, const std::vector<DailyAccountValuationRecordsCompanion>& rows) const;
  int deleteAll(DatabaseSession& s) const;

  QCoro::Task<std::vector<DailyAccountValuationRecord>> getAll() const;
  QCoro::Task<void> replaceRange(std::vector<std::string> accountIds, UnixTime start,
                                 std::vector<DailyAccountValuationRecordsCompanion> rows) const;
  QCoro::Task<void> replaceAccounts(std::vector<std::string> accountIds,
                                    std::vector<DailyAccountValuationRecordsCompanion> rows) const;
  QCoro::Task<void> replaceAll(std::vector<DailyAccountValuationRecordsCompanion> rows) const;
  QCoro::Task<int> deleteAll() const;
};

DailyAccountValuationDao dailyAccountValuationDao(AppDatabase& db);
inline DailyAccountValuationDao dailyAccountValuationDao(const std::shared_ptr<AppDatabase>& db) {
  return dailyAccountValuationDao(*db);
}

}  // namespace cindral::db
