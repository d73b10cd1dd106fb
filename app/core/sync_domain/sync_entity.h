#pragma once
// The vocabulary every part of the sync shares: the thirteen synchronised
// entity kinds and the two operations of a change, with the names they carry
// on the wire, in the outbox, in the bookkeeping tables and in snapshot lines.

#include <array>
#include <optional>
#include <string_view>

namespace cindral::sync {

// Declaration order matters: the apply side and the snapshot export walk the
// kinds in this order (parents before the rows that refer to them).
enum class SyncEntity {
  platform,
  account,
  asset,
  portfolio,
  activity,
  holdingsSnapshot,
  manualQuote,
  contributionLimit,
  appPreference,
  taxonomy,
  taxonomyCategory,
  assetTaxonomyAssignment,
  widgetTarget,
};

inline constexpr std::array<SyncEntity, 13> kSyncEntities{
    SyncEntity::platform,          SyncEntity::account,       SyncEntity::asset,
    SyncEntity::portfolio,         SyncEntity::activity,      SyncEntity::holdingsSnapshot,
    SyncEntity::manualQuote,       SyncEntity::contributionLimit, SyncEntity::appPreference,
    SyncEntity::taxonomy,          SyncEntity::taxonomyCategory,  SyncEntity::assetTaxonomyAssignment,
    SyncEntity::widgetTarget,
};

// "holdings_snapshot" and so on.
std::string_view wireName(SyncEntity entity) noexcept;
// Exact, case-sensitive match of a wire name; the value names
// ("holdingsSnapshot") are not wire names.
std::optional<SyncEntity> tryParseSyncEntity(std::string_view text) noexcept;

enum class SyncOperation { upsert, remove };  // wire names "upsert" and "delete"

inline constexpr std::array<SyncOperation, 2> kSyncOperations{SyncOperation::upsert, SyncOperation::remove};

std::string_view wireName(SyncOperation op) noexcept;
std::optional<SyncOperation> tryParseSyncOperation(std::string_view text) noexcept;

// The states of an outbox row, stored as "pending", "inflight", "sent", "dead".
enum class SyncOutboxStatus { pending, inflight, sent, dead };

std::string_view statusName(SyncOutboxStatus status) noexcept;
std::optional<SyncOutboxStatus> tryParseSyncOutboxStatus(std::string_view text) noexcept;

}  // namespace cindral::sync
