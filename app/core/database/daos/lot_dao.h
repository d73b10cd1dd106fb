#pragma once
// LotDao: lot_records and lot_disposal_records, always written together by
// the projection store. Disposals are deleted before lots and lots inserted
// before disposals: a disposal refers to its lot and foreign keys are on.

#include <QCoroTask>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/database/daos/dao_support.h"
#include "core/database/tables/lot_disposal_records.h"
#include "core/database/tables/lot_records.h"

namespace cindral::db {

class LotDao : public DaoBase {
 public:
  using DaoBase::DaoBase;

  // No accounts: nothing at all. Otherwise, in one transaction, the
  // accounts' disposals and lots go and the given ones are inserted.
  void replaceForAccounts(DatabaseSession& s, const std::set<std::string>& accountIds,
                          const std::vector<LotDisposalRecordsCompanion>& disposals,
                          const std::vector<LotRecordsCompanion>& lots) const;
  void replaceAll(DatabaseSession& s, const std::vector<LotDisposalRecordsCompanion>& disposals,
                  const std::vector<LotRecordsCompanion>& lots) const;
  void deleteAll(DatabaseSession& s) const;

  QCoro::Task<void> replaceForAccounts(std::set<std::string> accountIds,
                                       std::vector<LotDisposalRecordsCompanion> disposals,
                                       std::vector<LotRecordsCompanion> lots) const;
  QCoro::Task<void> replaceAll(std::vector<LotDisposalRecordsCompanion> disposals,
                               std::vector<LotRecordsCompanion> lots) const;
  QCoro::Task<void> deleteAll() const;
};

LotDao lotDao(AppDatabase& db);
inline LotDao lotDao(const std::shared_ptr<AppDatabase>& db) { return lotDao(*db); }

}  // namespace cindral::db
