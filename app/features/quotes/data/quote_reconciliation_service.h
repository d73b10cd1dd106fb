#pragma once
// Quote conflicts: asset-days whose sources disagree on the close. The
// open conflicts are rebuilt whole from the stored quotes; resolving one
// keeps one source's quote of that day and deletes the others'.

#include <QCoroTask>

#include <memory>
#include <string>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/fx_conflict_records.h"

namespace cindral::quotes {

class QuoteReconciliationService {
 public:
  explicit QuoteReconciliationService(std::shared_ptr<db::AppDatabase> database) : db_(std::move(database)) {}

  // Day descending.
  std::vector<db::FxConflictRecord> list(db::DatabaseSession& s) const;
  std::vector<db::FxConflictRecord> rebuild(db::DatabaseSession& s) const;
  // Inside the caller's run or transaction.
  std::vector<db::FxConflictRecord> resolve(db::DatabaseSession& s, const db::FxConflictRecord& conflict,
                                            const std::string& keepSource) const;

  QCoro::Task<std::vector<db::FxConflictRecord>> list() const;
  QCoro::Task<std::vector<db::FxConflictRecord>> rebuild() const;
  QCoro::Task<std::vector<db::FxConflictRecord>> resolve(db::FxConflictRecord conflict, std::string keepSource) const;

 private:
  std::shared_ptr<db::AppDatabase> db_;
};

}  // namespace cindral::quotes
