/*
 * Turns each change of synced data into a pending outbox row and a matching entity version row, on
 * the session of the caller's own transaction. The typed calls make a full JSON payload with
 * SyncPayloads and pass it to one shared routine, which draws a clock stamp, enqueues the event
 * and then saves the version under that event's id. The bulk calls for activities take the same
 * steps in batches: they reserve all stamps at once, build both lists in memory and write each
 * list in one go.
 */
#include "core/sync_outbox/sync_outbox_service.h"

#include <stdexcept>

#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/asset_taxonomy_assignment_records.h"
#include "core/database/tables/contribution_limit_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/platform_records.h"
#include "core/database/tables/portfolio_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/database/tables/widget_target_records.h"
#include "core/sync_outbox/outbox_payload_form.h"
#include "core/sync_outbox/sync_payloads.h"

namespace cindral::sync {

using db::DatabaseSession;

namespace {

// Runs before the first clock write on each path, so a call outside a transaction throws with
// nothing written.
void requireTransaction(const DatabaseSession& s) {
  if (!s.inTransaction()) throw std::logic_error("同步变更必须在数据写入的事务内记录");
}

}  // namespace

// The database is held weakly, so the service does not keep it open: transaction() locks the
// pointer on each call and throws DatabaseClosedError once the database is gone. The same time
// source goes to all three repositories, which keeps stamps and row times on one clock.
SyncOutboxService::SyncOutboxService(db::AppDatabase& database, SyncNowMs nowMs)
    : database_(database.weak_from_this()),
      state_(database, nowMs),
      outbox_(database, nowMs),
      meta_(database, nowMs) {}

// The order matters: both rows carry the stamp, so it comes first, and the version row stores the
// event id that enqueue returns, so it comes last. A throw halfway leaves the earlier writes for
// the caller's transaction to roll back.
void SyncOutboxService::record(DatabaseSession& s, SyncEntity entity, const std::string& entityId,
                               const std::string& payload, SyncOperation op) const {
  requireTransaction(s);
  const Hlc stamp = state_.nextLocalHlc(s);
  const std::string hlc = stamp.encode();
  const std::string eventId = outbox_.enqueue(s, entity, entityId, hlc, op, payload);
  meta_.save(s, entity, entityId, eventId, hlc, op);
}

// This and the typed calls below differ only in entity kind and payload builder. The payload is
// the whole row as passed, not a difference, so the row must already hold its final id and values.
void SyncOutboxService::recordPlatform(DatabaseSession& s, const db::PlatformRecord& row) const {
  record(s, SyncEntity::platform, row.id, SyncPayloads::platform(row), SyncOperation::upsert);
}
void SyncOutboxService::recordAccount(DatabaseSession& s, const db::AccountRecord& row) const {
  record(s, SyncEntity::account, row.id, SyncPayloads::account(row), SyncOperation::upsert);
}
void SyncOutboxService::recordAsset(DatabaseSession& s, const db::AssetRecord& row) const {
  record(s, SyncEntity::asset, row.id, SyncPayloads::asset(row), SyncOperation::upsert);
}
void SyncOutboxService::recordPortfolio(DatabaseSession& s, const db::PortfolioRecord& row) const {
  record(s, SyncEntity::portfolio, row.id, SyncPayloads::portfolio(row), SyncOperation::upsert);
}
void SyncOutboxService::recordActivity(DatabaseSession& s, const db::ActivityRecord& row) const {
  record(s, SyncEntity::activity, row.id, SyncPayloads::activity(row), SyncOperation::upsert);
}
// Positions and balances travel inside the parent's payload and get no events of their own here,
// so the caller passes the complete lists even when only one child changed.
void SyncOutboxService::recordHoldingsSnapshot(DatabaseSession& s, const db::HoldingsSnapshotRecord& snapshot,
                                               const std::vector<db::SnapshotPositionRecord>& positions,
                                               const std::vector<db::SnapshotBalanceRecord>& balances) const {
  record(s, SyncEntity::holdingsSnapshot, snapshot.id, SyncPayloads::holdingsSnapshot(snapshot, positions, balances),
         SyncOperation::upsert);
}
void SyncOutboxService::recordManualQuote(DatabaseSession& s, const db::QuoteRecord& row) const {
  record(s, SyncEntity::manualQuote, row.id, SyncPayloads::manualQuote(row), SyncOperation::upsert);
}
void SyncOutboxService::recordContributionLimit(DatabaseSession& s, const db::ContributionLimitRecord& row) const {
  record(s, SyncEntity::contributionLimit, row.id, SyncPayloads::contributionLimit(row), SyncOperation::upsert);
}
// The payload builder takes the value before the time, the reverse of this parameter order.
void SyncOutboxService::recordAppPreference(DatabaseSession& s, const std::string& key, db::UnixTime updatedAt,
                                            const std::string& value) const {
  record(s, SyncEntity::appPreference, key, SyncPayloads::appPreference(key, value, updatedAt),
         SyncOperation::upsert);
}
void SyncOutboxService::recordTaxonomy(DatabaseSession& s, const db::TaxonomyRecord& row) const {
  record(s, SyncEntity::taxonomy, row.id, SyncPayloads::taxonomy(row), SyncOperation::upsert);
}
void SyncOutboxService::recordTaxonomyCategory(DatabaseSession& s, const db::TaxonomyCategoryRecord& row) const {
  record(s, SyncEntity::taxonomyCategory, row.id, SyncPayloads::taxonomyCategory(row), SyncOperation::upsert);
}
void SyncOutboxService::recordAssetTaxonomyAssignment(DatabaseSession& s,
                                                      const db::AssetTaxonomyAssignmentRecord& row) const {
  record(s, SyncEntity::assetTaxonomyAssignment, row.id, SyncPayloads::assetTaxonomyAssignment(row),
         SyncOperation::upsert);
}
void SyncOutboxService::recordWidgetTarget(DatabaseSession& s, const db::WidgetTargetRecord& row) const {
  record(s, SyncEntity::widgetTarget, row.id, SyncPayloads::widgetTarget(row), SyncOperation::upsert);
}

// The outbox row's entity and id alone say what was deleted; the empty object only keeps the
// payload valid JSON.
void SyncOutboxService::recordDelete(DatabaseSession& s, SyncEntity entity, const std::string& entityId) const {
  record(s, entity, entityId, "{}", SyncOperation::remove);
}

// An empty list returns before the transaction check and is therefore accepted anywhere. For other
// lists the check comes ahead of the loop, so a misplaced call fails before any row is serialized.
void SyncOutboxService::recordActivities(DatabaseSession& s, const std::vector<db::ActivityRecord>& rows) const {
  if (rows.empty()) return;
  requireTransaction(s);
  std::vector<std::string> ids;
  std::vector<std::string> payloads;
  ids.reserve(rows.size());
  payloads.reserve(rows.size());
  for (const auto& row : rows) {
    ids.push_back(row.id);
    payloads.push_back(SyncPayloads::activity(row));
  }
  recordActivityPayloads(s, ids, std::move(payloads));
}

void SyncOutboxService::recordActivityPayloads(DatabaseSession& s, const std::vector<std::string>& ids,
                                               std::vector<std::string> payloads) const {
  // Tested before the empty case, so no ids with one payload is reported instead of being ignored.
  if (ids.size() != payloads.size()) throw std::invalid_argument("每个活动都需要一份同步内容");
  if (ids.empty()) return;
  requireTransaction(s);
  // stamps[i] belongs to ids[i]: three activities use stamps 0, 1 and 2 in list order. An id
  // listed twice gets two events, the second with the later stamp. The count is passed as an int
  // and must fit in one.
  const std::vector<Hlc> stamps = state_.reserveLocalHlcs(s, static_cast<int>(ids.size()));
  // Built row by row as single records make them, then written table by
  // table, each through one prepared statement.
  std::vector<db::SyncOutboxRecordsCompanion> events;
  std::vector<db::SyncEntityMetaRecordsCompanion> metas;
  events.reserve(ids.size());
  metas.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string hlc = stamps[i].encode();
    std::string& payload = payloads[i];
    // Payloads may arrive plain or already in packed form; a packed one is kept as it is, and only
    // plain text goes through the conversion.
    if (!isPackedOutboxPayload(payload)) payload = storedOutboxPayload(std::move(payload));
    auto event = outbox_.pendingRow(SyncEntity::activity, ids[i], hlc, SyncOperation::upsert, std::move(payload));
    // The version row needs the event's id, so it is built before the event is moved into its
    // list.
    metas.push_back(meta_.savedRow(SyncEntity::activity, ids[i], event.id.value(), hlc, SyncOperation::upsert));
    events.push_back(std::move(event));
  }
  outbox_.enqueueAll(s, events);
  meta_.saveAll(s, metas);
}

}  // namespace cindral::sync
