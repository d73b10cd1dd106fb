#pragma once
// SyncOutboxService: the one entry that writers of synced data call. Every
// such write records, in the same database transaction, one outbox row (the
// entity, upsert or delete, its full payload, a fresh clock stamp) and the
// entity's last local version. The data write, the clock, the outbox row and
// the entity version commit or roll back together.
//
// Recording inside the caller's transaction: the record operations take the
// worker's session of a transaction that is already open and open none of
// their own; outside a transaction they refuse (std::logic_error), since a
// change recorded apart from its data write could be pushed without it, or
// lost with it committed.
//
//   auto write = [outbox, key, value, at](db::DatabaseSession& s) {  // outbox: shared_ptr<SyncOutboxService>
//     s.insertOrUpdate(db::AppKvTable(), kvRow(key, value, at));     // the data write ...
//     outbox->recordAppPreference(s, key, at, value);                 // ... and its change, same transaction
//   };
//   co_await outbox->transaction(std::move(write));  // or db->transaction(...); named: GCC 12 destroys a
//                                                    // capturing lambda inside co_await twice
//
// Any failure inside the closure (the data write's, the record's, or the
// caller's own throw) rolls back all of it and reaches the awaiting caller.
// The database runs one transaction at a time, so writers that record inside
// their transactions never take the same stamp.

#include <QCoroTask>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "core/providers/providers.h"
#include "core/sync_outbox/sync_bookkeeping.h"
#include "core/sync_outbox/sync_outbox_repository.h"
#include "core/sync_outbox/sync_state_repository.h"
#include "core/sync_domain/sync_entity.h"

namespace cindral::sync {

class SyncOutboxService {
 public:
  explicit SyncOutboxService(db::AppDatabase& database, SyncNowMs nowMs = systemNowMs);

  // Runs fn(DatabaseSession&) in one transaction of the service's database
  // and gives its result; writers put their row writes and the record call
  // inside (or inside a transaction of their own on the same database).
  template <class F>
  auto transaction(F fn) const -> QCoro::Task<std::invoke_result_t<F&, db::DatabaseSession&>> {
    return inTransaction(database_, std::move(fn));
  }

  // One upsert of the row, its id as entity id, its payload as SyncPayloads
  // builds it. All inside the caller's open transaction.
  void recordPlatform(db::DatabaseSession& s, const db::PlatformRecord& row) const;
  void recordAccount(db::DatabaseSession& s, const db::AccountRecord& row) const;
  void recordAsset(db::DatabaseSession& s, const db::AssetRecord& row) const;
  void recordPortfolio(db::DatabaseSession& s, const db::PortfolioRecord& row) const;
  void recordActivity(db::DatabaseSession& s, const db::ActivityRecord& row) const;
  // The snapshot with its children as one payload, the snapshot id as entity id.
  void recordHoldingsSnapshot(db::DatabaseSession& s, const db::HoldingsSnapshotRecord& snapshot,
                              const std::vector<db::SnapshotPositionRecord>& positions,
                              const std::vector<db::SnapshotBalanceRecord>& balances) const;
  void recordManualQuote(db::DatabaseSession& s, const db::QuoteRecord& row) const;
  void recordContributionLimit(db::DatabaseSession& s, const db::ContributionLimitRecord& row) const;
  // The preference key is the entity id; `updatedAt` the time its app_kv row carries.
  void recordAppPreference(db::DatabaseSession& s, const std::string& key, db::UnixTime updatedAt,
                           const std::string& value) const;
  void recordTaxonomy(db::DatabaseSession& s, const db::TaxonomyRecord& row) const;
  void recordTaxonomyCategory(db::DatabaseSession& s, const db::TaxonomyCategoryRecord& row) const;
  void recordAssetTaxonomyAssignment(db::DatabaseSession& s, const db::AssetTaxonomyAssignmentRecord& row) const;
  void recordWidgetTarget(db::DatabaseSession& s, const db::WidgetTargetRecord& row) const;
  // A delete: payload "{}".
  void recordDelete(db::DatabaseSession& s, SyncEntity entity, const std::string& entityId) const;
  // Many activities (an import's commit): one clock write reserves a stamp
  // per activity, the rows follow in list order with consecutive stamps.
  // An empty list writes nothing, not even the clock.
  void recordActivities(db::DatabaseSession& s, const std::vector<db::ActivityRecord>& rows) const;
  // The same for activities whose payloads the caller made already: ids[i]
  // and payloads[i] (SyncPayloads::activity of that row, as it is or in its
  // stored form, storedOutboxPayload) for each row. Long payloads are
  // stored packed (outbox_payload_form.h).
  void recordActivityPayloads(db::DatabaseSession& s, const std::vector<std::string>& ids,
                              std::vector<std::string> payloads) const;

  const SyncStateRepository& state() const noexcept { return state_; }
  const SyncOutboxRepository& outbox() const noexcept { return outbox_; }
  const SyncEntityMetaRepository& entityMeta() const noexcept { return meta_; }

 private:
  template <class F>
  static auto inTransaction(std::weak_ptr<db::AppDatabase> weak, F fn)
      -> QCoro::Task<std::invoke_result_t<F&, db::DatabaseSession&>> {
    std::shared_ptr<db::AppDatabase> database = weak.lock();
    if (!database) throw db::DatabaseClosedError();
    if constexpr (std::is_void_v<std::invoke_result_t<F&, db::DatabaseSession&>>) {
      co_await database->transaction(std::move(fn));
    } else {
      co_return co_await database->transaction(std::move(fn));
    }
  }

  void record(db::DatabaseSession& s, SyncEntity entity, const std::string& entityId, const std::string& payload,
              SyncOperation op) const;

  std::weak_ptr<db::AppDatabase> database_;
  SyncStateRepository state_;
  SyncOutboxRepository outbox_;
  SyncEntityMetaRepository meta_;
};

inline const Provider<std::shared_ptr<SyncOutboxService>> syncOutboxServiceProvider{
    "syncOutboxServiceProvider",
    [](Ref ref) { return std::make_shared<SyncOutboxService>(*ref.watch(db::appDatabaseProvider)); }};

}  // namespace cindral::sync
