/*
 * Rewrites or clears lots and disposals, for some accounts or for the whole tables. The overloads
 * taking a session run their SQL inside s.transaction, so code that already holds a session can
 * call them directly. The task overloads hand onWorker a job that calls the session overload of
 * the same name. Both replace paths delete the old rows first and then share insertBoth.
 */
#include "core/database/daos/lot_dao.h"

namespace cindral::db {

namespace {

using Disposals = std::vector<LotDisposalRecordsCompanion>;
using Lots = std::vector<LotRecordsCompanion>;

// Lots first: a disposal refers to its lot.
void insertBoth(DatabaseSession& s, const Disposals& disposals, const Lots& lots) {
  writeBatch(s, LotRecordsTable(), lots, dao_detail::BatchMode::Insert);
  writeBatch(s, LotDisposalRecordsTable(), disposals, dao_detail::BatchMode::Insert);
}

template <class TableT>
void deleteForAccounts(DatabaseSession& s, const TableT& table, const std::vector<std::string>& ids) {
  // Ids are bound as parameters, so a long list is spread over several DELETE statements; the ids
  // are the only values bound here.
  for (auto chunk : dao_detail::chunks(ids, dao_detail::inListCapacity(0))) {
    s.remove(table, "account_id IN " + dao_detail::inList(chunk.size()), dao_detail::textArgs(chunk));
  }
}

}  // namespace

LotDao lotDao(AppDatabase& db) { return LotDao(db); }

void LotDao::replaceForAccounts(DatabaseSession& s, const std::set<std::string>& accountIds,
                                const Disposals& disposals, const Lots& lots) const {
  if (accountIds.empty()) return;
  const std::vector<std::string> ids(accountIds.begin(), accountIds.end());
  s.transaction([&](DatabaseSession& tx) {
    deleteForAccounts(tx, LotDisposalRecordsTable(), ids);
    deleteForAccounts(tx, LotRecordsTable(), ids);
    // Rows are inserted as given and not matched against accountIds: one for an account outside
    // the set is added beside that account's existing rows.
    insertBoth(tx, disposals, lots);
  });
}

void LotDao::replaceAll(DatabaseSession& s, const Disposals& disposals, const Lots& lots) const {
  s.transaction([&](DatabaseSession& tx) {
    tx.remove(LotDisposalRecordsTable(), {});
    tx.remove(LotRecordsTable(), {});
    insertBoth(tx, disposals, lots);
  });
}

void LotDao::deleteAll(DatabaseSession& s) const {
  s.transaction([&](DatabaseSession& tx) {
    tx.remove(LotDisposalRecordsTable(), {});
    tx.remove(LotRecordsTable(), {});
  });
}

QCoro::Task<void> LotDao::replaceForAccounts(std::set<std::string> accountIds, Disposals disposals, Lots lots) const {
  if (accountIds.empty()) co_return;  // not even a transaction
  auto job = [self = *this, accountIds = std::move(accountIds), disposals = std::move(disposals),
              lots = std::move(lots)](DatabaseSession& s) { self.replaceForAccounts(s, accountIds, disposals, lots); };
  co_await onWorker(std::move(job));
}

QCoro::Task<void> LotDao::replaceAll(Disposals disposals, Lots lots) const {
  // This overload is not a coroutine, so its parameters end when it returns; the job has to own
  // the rows it will write.
  return onWorker([self = *this, disposals = std::move(disposals), lots = std::move(lots)](DatabaseSession& s) {
    self.replaceAll(s, disposals, lots);
  });
}

QCoro::Task<void> LotDao::deleteAll() const {
  return onWorker([self = *this](DatabaseSession& s) { self.deleteAll(s); });
}

}  // namespace cindral::db
