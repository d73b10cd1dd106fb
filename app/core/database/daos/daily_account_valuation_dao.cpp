/*
 * Rewrites stored daily valuations by scope: some accounts from a date on, some accounts entirely,
 * or the whole table. Each replace deletes first and writes second inside one transaction, as the
 * opposite order would delete rows just written. The new rows are not checked against the scope,
 * so callers must pass rows that belong to the accounts and dates they name. The task forms run
 * the session forms on the worker.
 */
#include "core/database/daos/daily_account_valuation_dao.h"

namespace cindral::db {

namespace {

using Rows = std::vector<DailyAccountValuationRecordsCompanion>;

void upsertRows(DatabaseSession& s, const Rows& rows) {
  writeBatch(s, DailyAccountValuationRecordsTable(), rows, dao_detail::BatchMode::InsertOrUpdate);
}

// Deletes the rows of the accounts, from `start` on when one is given.
void deleteForAccounts(DatabaseSession& s, const std::vector<std::string>& ids, std::optional<UnixTime> start) {
  const DailyAccountValuationRecordsTable table;
  // A start date is one more bound value in each statement, so it takes a place from the id list:
  // were the limit 1,000, a chunk would hold 999 ids with a start and 1,000 without. No ids give
  // no chunks, so nothing is deleted.
  for (auto chunk : dao_detail::chunks(ids, dao_detail::inListCapacity(start ? 1 : 0))) {
    std::string where = "account_id IN " + dao_detail::inList(chunk.size());
    std::vector<SqlValue> args = dao_detail::textArgs(chunk);
    if (start) {
      where += " AND date >= ?";
      // Appended after the ids because its placeholder comes last in the text. The comparison
      // includes start itself: with a start on day 10, day 9 stays and day 10 goes.
      args.emplace_back(start->seconds());
    }
    s.remove(table, where, std::move(args));
  }
}

}  // namespace

DailyAccountValuationDao dailyAccountValuationDao(AppDatabase& db) { return DailyAccountValuationDao(db); }

std::vector<DailyAccountValuationRecord> DailyAccountValuationDao::getAll(DatabaseSession& s) const {
  return s.select(DailyAccountValuationRecordsTable(), "ORDER BY date ASC, account_id ASC");
}

void DailyAccountValuationDao::replaceRange(DatabaseSession& s, const std::vector<std::string>& accountIds,
                                            UnixTime start, const Rows& rows) const {
  const auto ids = dao_detail::distinctInOrder(accountIds);
  if (ids.empty()) return;
  // A long id list is deleted in several statements, so the transaction has to hold those together
  // as well as the delete and the write.
  s.transaction([&](DatabaseSession& tx) {
    deleteForAccounts(tx, ids, start);
    upsertRows(tx, rows);
  });
}

void DailyAccountValuationDao::replaceAccounts(DatabaseSession& s, const std::vector<std::string>& accountIds,
                                               const Rows& rows) const {
  const auto ids = dao_detail::distinctInOrder(accountIds);
  s.transaction([&](DatabaseSession& tx) {
    deleteForAccounts(tx, ids, std::nullopt);
    upsertRows(tx, rows);
  });
}

void DailyAccountValuationDao::replaceAll(DatabaseSession& s, const Rows& rows) const {
  s.transaction([&](DatabaseSession& tx) {
    const DailyAccountValuationRecordsTable table;
    tx.remove(table, {});
    // The table has just been emptied, so a conflict can only come from two of the new rows. A
    // plain insert makes that an error, where InsertOrUpdate would let the later row overwrite the
    // earlier one.
    writeBatch(tx, table, rows, dao_detail::BatchMode::Insert);
  });
}

int DailyAccountValuationDao::deleteAll(DatabaseSession& s) const {
  return s.remove(DailyAccountValuationRecordsTable(), {});
}

QCoro::Task<std::vector<DailyAccountValuationRecord>> DailyAccountValuationDao::getAll() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.getAll(s); });
}

QCoro::Task<void> DailyAccountValuationDao::replaceRange(std::vector<std::string> accountIds, UnixTime start,
                                                         Rows rows) const {
  // Both vectors are moved into the closure, so a long list of rows is not copied at this step.
  return onWorker([self = *this, accountIds = std::move(accountIds), start, rows = std::move(rows)](DatabaseSession& s) {
    self.replaceRange(s, accountIds, start, rows);
  });
}

QCoro::Task<void> DailyAccountValuationDao::replaceAccounts(std::vector<std::string> accountIds, Rows rows) const {
  return onWorker([self = *this, accountIds = std::move(accountIds), rows = std::move(rows)](DatabaseSession& s) {
    self.replaceAccounts(s, accountIds, rows);
  });
}

QCoro::Task<void> DailyAccountValuationDao::replaceAll(Rows rows) const {
  return onWorker([self = *this, rows = std::move(rows)](DatabaseSession& s) { self.replaceAll(s, rows); });
}

QCoro::Task<int> DailyAccountValuationDao::deleteAll() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.deleteAll(s); });
}

}  // namespace cindral::db
