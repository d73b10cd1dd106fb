// Wire names of the entity kinds, operations and outbox states.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/sync_domain/sync_entity.h"

namespace cindral::sync {
namespace {

// The loop ties three things together: position in kSyncEntities, numeric enum value and wire
// name. For example, "asset" must be index 2, have value 2 and parse back to the same kind. A kind
// inserted in the middle shifts all that follow, so the expected list has to change at the same
// place. The size assertion comes first because the loop indexes kSyncEntities by the expected
// list.
TEST(SyncEntityTest, EveryKindHasItsWireNameInDeclarationOrder) {
  const std::vector<std::string> expected{"platform",          "account",
                                          "asset",             "portfolio",
                                          "activity",          "holdings_snapshot",
                                          "manual_quote",      "contribution_limit",
                                          "app_preference",    "taxonomy",
                                          "taxonomy_category", "asset_taxonomy_assignment",
                                          "widget_target"};
  ASSERT_EQ(kSyncEntities.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(kSyncEntities[i]), i);
    EXPECT_EQ(wireName(kSyncEntities[i]), expected[i]);
    EXPECT_EQ(tryParseSyncEntity(expected[i]), kSyncEntities[i]);
  }
}

// Nothing is trimmed or folded: the enumerator spelling, other letter cases, a blank on either
// side and the empty text all give nullopt.
TEST(SyncEntityTest, ParsingIsExactAndCaseSensitive) {
  EXPECT_EQ(tryParseSyncEntity("holdings_snapshot"), SyncEntity::holdingsSnapshot);
  for (const char* text : {"holdingsSnapshot", "Holdings_Snapshot", "ACCOUNT", " account", "account ", ""}) {
    EXPECT_EQ(tryParseSyncEntity(text), std::nullopt) << text;
  }
}

// The enumerator remove is written as "delete", so its own name is not a valid wire text and must
// not parse.
TEST(SyncEntityTest, OperationsAreUpsertAndDeleteOnly) {
  EXPECT_EQ(wireName(SyncOperation::upsert), "upsert");
  EXPECT_EQ(wireName(SyncOperation::remove), "delete");
  EXPECT_EQ(tryParseSyncOperation("upsert"), SyncOperation::upsert);
  EXPECT_EQ(tryParseSyncOperation("delete"), SyncOperation::remove);
  for (const char* text : {"Upsert", "DELETE", "remove", "insert", ""}) {
    EXPECT_EQ(tryParseSyncOperation(text), std::nullopt) << text;
  }
}

// The names are matched exactly when read back, so "Pending" is refused although "pending" is what
// gets written.
TEST(SyncEntityTest, OutboxStatesAreStoredInLowerCase) {
  EXPECT_EQ(statusName(SyncOutboxStatus::pending), "pending");
  EXPECT_EQ(statusName(SyncOutboxStatus::inflight), "inflight");
  EXPECT_EQ(statusName(SyncOutboxStatus::sent), "sent");
  EXPECT_EQ(statusName(SyncOutboxStatus::dead), "dead");
  EXPECT_EQ(tryParseSyncOutboxStatus("dead"), SyncOutboxStatus::dead);
  EXPECT_EQ(tryParseSyncOutboxStatus("Pending"), std::nullopt);
}

}  // namespace
}  // namespace cindral::sync
