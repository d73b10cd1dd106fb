/*
 * Defines the three providers the account detail page reads: the record, its activities and its
 * snapshots. Each is keyed by account id and watches the repository or the database, so it runs
 * again when that dependency is rebuilt. The record comes straight from the repository, while the
 * other two go through the coroutines above them, which own their arguments for as long as a read
 * is suspended.
 */
#include "features/accounts/presentation/detail/account_detail_providers.h"

#include <algorithm>
#include <map>

#include "core/database/app_database.h"
#include "core/database/daos/activity_dao.h"
#include "core/database/database_providers.h"
#include "core/database/database_session.h"
#include "core/database/tables.h"
#include "features/accounts/data/account_repository.h"

namespace cindral::accounts {

namespace {

// Both parameters are taken by value: the coroutine frame then keeps the database alive and the id
// valid after the caller has returned.
QCoro::Task<std::vector<db::ActivityRecord>> activitiesOf(std::shared_ptr<db::AppDatabase> database,
                                                          std::string accountId) {
  const auto dao = db::activityDao(*database);  // named: no temporaries inside co_await (GCC 12)
  auto rows = co_await dao.getForAccount(std::move(accountId));
  // Turning the DAO's order around is what puts the newest activity first.
  std::reverse(rows.begin(), rows.end());
  co_return rows;
}

// Reads the snapshots, then attaches their children in one pass per table through an id-to-index
// map. With snapshots s3 and s1 the map holds s3 at 0 and s1 at 1, so a position of s1 lands in
// out[1].
std::vector<AccountSnapshotView> readSnapshots(db::DatabaseSession& s, const std::string& accountId) {
  const std::vector<db::SqlValue> args{accountId};
  auto snapshots = s.select(db::HoldingsSnapshotRecordsTable(),
                            "WHERE account_id = ? AND deleted_at IS NULL ORDER BY snapshot_date DESC", args);
  std::vector<AccountSnapshotView> out;
  if (snapshots.empty()) return out;
  std::map<std::string, std::size_t> at;
  for (auto& snap : snapshots) {
    // The id must be copied before snap is moved on the next line; out.size() is the index that
    // push is about to fill.
    at.emplace(snap.id, out.size());
    out.push_back(AccountSnapshotView{std::move(snap), {}, {}});
  }
  // The children of the account's live snapshots, by a join rather than a
  // list of ids, so a long history never hits the parameter limit.
  const char* kOfLive =
      "WHERE snapshot_id IN (SELECT id FROM holdings_snapshot_records WHERE account_id = ? AND deleted_at IS NULL)";
  for (auto& p : s.select(db::SnapshotPositionRecordsTable(), kOfLive, args)) {
    // A child whose snapshot is not in the map is dropped.
    if (const auto it = at.find(p.snapshotId); it != at.end()) out[it->second].positions.push_back(std::move(p));
  }
  for (auto& b : s.select(db::SnapshotBalanceRecordsTable(), kOfLive, args)) {
    if (const auto it = at.find(b.snapshotId); it != at.end()) out[it->second].balances.push_back(std::move(b));
  }
  return out;
}

QCoro::Task<std::vector<AccountSnapshotView>> snapshotsOf(std::shared_ptr<db::AppDatabase> database,
                                                          std::string accountId) {
  // The lambda owns the id, so the read does not depend on this coroutine's parameter.
  auto read = [accountId = std::move(accountId)](db::DatabaseSession& s) { return readSnapshots(s, accountId); };
  co_return co_await database->run(std::move(read));
}

}  // namespace

const FutureProviderFamily<std::optional<db::AccountRecord>, std::string> accountDetailProvider{
    "accountDetailProvider",
    [](Ref ref, const std::string& accountId) -> QCoro::Task<std::optional<db::AccountRecord>> {
      return ref.watch(accountRepositoryProvider)->getById(accountId);
    },
    Lifetime::KeepAlive};

const FutureProviderFamily<std::vector<db::ActivityRecord>, std::string> accountActivitiesProvider{
    "accountActivitiesProvider",
    [](Ref ref, const std::string& accountId) { return activitiesOf(ref.watch(db::appDatabaseProvider), accountId); },
    Lifetime::KeepAlive};

const FutureProviderFamily<std::vector<AccountSnapshotView>, std::string> accountSnapshotsProvider{
    "accountSnapshotsProvider",
    [](Ref ref, const std::string& accountId) { return snapshotsOf(ref.watch(db::appDatabaseProvider), accountId); },
    Lifetime::KeepAlive};

}  // namespace cindral::accounts
