// The state rows' markers against a real encrypted database file with its
// triggers: read in scope order as local days, consumed and failed only at
// the version read.

#include <gtest/gtest.h>

#include "portfolio/data/state_row_store.h"
#include "projection_store_fixture.h"

namespace cindral::projection {
namespace {

using namespace testing;
using StateRowStoreTest = ProjectionStore;

TEST_F(StateRowStoreTest, PendingMarkersReadLocalDaysInScopeOrder) {
  StateRowStore rows(context);
  const std::int64_t late = atTime(2024, 3, 5, 17, 30).seconds();
  // Cleared first, so the size check below counts just the six rows inserted here.
  store->exec("DELETE FROM projection_state_records");
  // Six rows go in and four come back: "clean" has no dirty_from, and "@cache" is left out
  // although it has one. The rows are inserted out of scope order, so the expected order can't
  // come from insertion.
  store->exec("INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) VALUES "
              "('z', 0, 2, 0), ('q:X', -5, 4, 0), ('b', 8000000, 1, 0), ('a:X', " + std::to_string(late) +
              ", 9, 0), ('@cache', 100, 1, 0), ('clean', NULL, 3, 0)");
  const auto markers = waitTask(rows.pendingMarkers());
  ASSERT_EQ(markers.size(), 4u);
  // The text is scope, day and version. The stored time was 17:30, so the midnight here shows the
  // cut to the local day.
  EXPECT_EQ(markers[0].text(), "a:X@2024-03-05T00:00:00.000#9");
  EXPECT_EQ(markers[1].text(), "b@1970-01-01T00:00:00.000#1");  // a 1970 time
  EXPECT_EQ(markers[2].text(), "q:X@1970-01-01T00:00:00.000#4");
  EXPECT_EQ(markers[3].text(), "z@1970-01-01T00:00:00.000#2");
}

TEST_F(StateRowStoreTest, MarkersAreConsumedAndFailedOnlyAtTheVersionRead) {
  StateRowStore rows(context);
  store->account("acct");
  store->asset("X");
  // Run after the account and asset are added, so that the activity and the quote alone account
  // for the two markers read.
  store->exec("DELETE FROM projection_state_records");
  store->activity("act", "acct", "deposit", at(2024, 3, 5), std::nullopt, {.amount = "10"});
  store->quote("X", at(2024, 3, 5), "10");
  // Issues give the acct row something to keep once its marker is consumed.
  store->exec("UPDATE projection_state_records SET activity_issues = '[{\"kind\":\"REJECTED\"}]' WHERE scope = 'acct'");
  const auto read = waitTask(rows.pendingMarkers());
  ASSERT_EQ(read.size(), 2u);
  // A trigger touches the quote marker between reading and consuming.
  store->quote("X", at(2024, 3, 6), "11");
  waitTask(rows.recordFailedMarkers(read));
  // acct is still at version 1 as read, so the failure is noted. q:X has moved on and stays at 0.
  EXPECT_EQ(store->lines("SELECT scope, failed_version FROM projection_state_records"),
            (std::vector<std::string>{"'acct' | 1", "'q:X' | 0"}));
  waitTask(rows.consumeMarkers(read));
  // Consuming acct empties dirty_from and resets failed_version to 0, but the row stays for its
  // issues. q:X keeps 5 March, the earlier of its two quote days.
  EXPECT_EQ(store->lines("SELECT scope, dirty_from, failed_version, activity_issues FROM projection_state_records"),
            (std::vector<std::string>{"'acct' | NULL | 0 | '[{\"kind\":\"REJECTED\"}]'",
                                      "'q:X' | " + std::to_string(at(2024, 3, 5).seconds()) + " | 0 | NULL"}));
  // Failing a consumed marker changes nothing.
  waitTask(rows.recordFailedMarkers(read));
  EXPECT_EQ(store->count("projection_state_records", "failed_version <> 0"), 0);
  const auto later = waitTask(rows.pendingMarkers());
  ASSERT_EQ(later.size(), 1u);
  waitTask(rows.consumeMarkers(later));
  // With no issues to hold, a consumed row is deleted.
  EXPECT_EQ(store->count("projection_state_records", "scope = 'q:X'"), 0);
}

}  // namespace
}  // namespace cindral::projection
