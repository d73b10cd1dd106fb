/*
 * Translates the sync enums to their text names and back. The name functions are the one place
 * where spellings live: a parser walks the enum values and returns the one whose name equals the
 * text exactly, so the two directions cannot drift apart. Unknown text gives nothing, and the
 * caller decides what that means.
 */
#include "core/sync_domain/sync_entity.h"

namespace cindral::sync {

std::string_view wireName(SyncEntity entity) noexcept {
  // Having no default lets compilers warn when a new kind lacks a case.
  switch (entity) {
    case SyncEntity::platform: return "platform";
    case SyncEntity::account: return "account";
    case SyncEntity::asset: return "asset";
    case SyncEntity::portfolio: return "portfolio";
    case SyncEntity::activity: return "activity";
    case SyncEntity::holdingsSnapshot: return "holdings_snapshot";
    case SyncEntity::manualQuote: return "manual_quote";
    case SyncEntity::contributionLimit: return "contribution_limit";
    case SyncEntity::appPreference: return "app_preference";
    case SyncEntity::taxonomy: return "taxonomy";
    case SyncEntity::taxonomyCategory: return "taxonomy_category";
    case SyncEntity::assetTaxonomyAssignment: return "asset_taxonomy_assignment";
    case SyncEntity::widgetTarget: return "widget_target";
  }
  return {};
}

std::optional<SyncEntity> tryParseSyncEntity(std::string_view text) noexcept {
  // A new kind must also be added to kSyncEntities, or its name is written but never parsed.
  for (SyncEntity e : kSyncEntities) {
    if (wireName(e) == text) return e;
  }
  return std::nullopt;
}

std::string_view wireName(SyncOperation op) noexcept {
  // The value remove is spelled "delete", so parsing "remove" gives nothing.
  return op == SyncOperation::upsert ? std::string_view("upsert") : std::string_view("delete");
}

std::optional<SyncOperation> tryParseSyncOperation(std::string_view text) noexcept {
  for (SyncOperation op : kSyncOperations) {
    if (wireName(op) == text) return op;
  }
  return std::nullopt;
}

std::string_view statusName(SyncOutboxStatus status) noexcept {
  switch (status) {
    case SyncOutboxStatus::pending: return "pending";
    case SyncOutboxStatus::inflight: return "inflight";
    case SyncOutboxStatus::sent: return "sent";
    case SyncOutboxStatus::dead: return "dead";
  }
  return {};
}

std::optional<SyncOutboxStatus> tryParseSyncOutboxStatus(std::string_view text) noexcept {
  // The statuses have no shared array, so a new one must be added to this list as well as to the
  // switch.
  for (SyncOutboxStatus s : {SyncOutboxStatus::pending, SyncOutboxStatus::inflight, SyncOutboxStatus::sent,
                             SyncOutboxStatus::dead}) {
    if (statusName(s) == text) return s;
  }
  return std::nullopt;
}

}  // namespace cindral::sync
