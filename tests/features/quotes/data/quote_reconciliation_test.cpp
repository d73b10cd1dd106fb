// Quote conflicts rebuilt from the stored quotes and resolved to one source.

#include <gtest/gtest.h>

#include "core/database/daos/dao_fixture.h"
#include "core/database/tables/fx_conflict_resolution_records.h"
#include "features/quotes/data/quote_reconciliation_service.h"

namespace cindral::quotes {
namespace {

using db::testing::DaoTest;
using db::testing::waitTask;

// Stores quotes from several sources, lets rebuild() derive the conflicts from them, and has
// resolve() settle one by keeping a single source. A conflict is an asset and day whose live
// quotes differ in close. resolve() takes a conflict that rebuild() returned, deletes the quotes
// of the other sources, and returns the conflicts still open. The fixture supplies two assets and
// an empty quote table, so the rows a test adds are the only ones in play.
constexpr std::int64_t kDay = 1'704'153'600;  // 2024-01-02T00:00Z

class QuoteReconciliationTest : public DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    service = std::make_unique<QuoteReconciliationService>(db);
    run([](db::DatabaseSession& s) {
      s.insert(db::AssetRecordsTable(), asset("a1", "AAPL"));
      s.insert(db::AssetRecordsTable(), asset("a2", "MSFT"));
    });
  }
  void add(const std::string& id, const std::string& asset, std::int64_t day, const char* close, const char* source) {
    run([q = quote(id, asset, day, close, source)](db::DatabaseSession& s) { s.insert(db::QuoteRecordsTable(), q); });
  }
  std::unique_ptr<QuoteReconciliationService> service;
};

TEST_F(QuoteReconciliationTest, RebuildNamesTheLowestAndHighestClose) {
  add("1", "a1", kDay, "7.10", "YAHOO");
  add("2", "a1", kDay, "7.1", "manual");  // the same close written otherwise
  add("3", "a2", kDay, "11", "SINA");
  add("4", "a2", kDay, "12", "YAHOO");
  add("5", "a2", kDay, "10", "manual");
  add("6", "a2", kDay + 86'400, "10", "manual");
  add("7", "a2", kDay + 86'400, "13", "YAHOO");
  run([](db::DatabaseSession& s) { s.connection().exec("UPDATE quote_records SET deleted_at = 5 WHERE id = '7'"); });

  const auto conflicts = waitTask(service->rebuild());
  // Only a2 on the first day is left. For a1, 7.10 and 7.1 are equal as decimals, and on a2's
  // second day the 13 is soft-deleted, so the 10 has nothing to disagree with. Of the three closes
  // 10, 11 and 12, the middle one from SINA is not named.
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].assetId, "a2");
  EXPECT_EQ(conflicts[0].sourceA, "manual");
  EXPECT_EQ(conflicts[0].rateA, Decimal::parse("10"));
  EXPECT_EQ(conflicts[0].sourceB, "YAHOO");
  EXPECT_EQ(conflicts[0].rateB, Decimal::parse("12"));

  // Rebuilt whole: with no conflicts left the table ends empty.
  run([](db::DatabaseSession& s) { s.connection().exec("DELETE FROM quote_records WHERE asset_id = 'a2'"); });
  EXPECT_TRUE(waitTask(service->rebuild()).empty());
  EXPECT_EQ(count("fx_conflict_records"), 0);
}

TEST_F(QuoteReconciliationTest, ResolveKeepsOneSourceAndRecordsTheDecision) {
  add("1", "a1", kDay, "10", "YAHOO");
  add("2", "a1", kDay, "11", "SINA");
  add("3", "a1", kDay, "12", "manual");
  const auto conflicts = waitTask(service->rebuild());
  ASSERT_EQ(conflicts.size(), 1u);

  // SINA's 11 lies between the two closes the conflict names, and can still be the one to keep.
  EXPECT_TRUE(waitTask(service->resolve(conflicts[0], "SINA")).empty());
  EXPECT_EQ(count("quote_records"), 1);
  EXPECT_EQ(count("quote_records", "source = 'SINA'"), 1);
  const auto resolutions =
      run([](db::DatabaseSession& s) { return s.select(db::FxConflictResolutionRecordsTable()); });
  ASSERT_EQ(resolutions.size(), 1u);
  EXPECT_EQ(resolutions[0].keptSource, "SINA");
  EXPECT_EQ(resolutions[0].keptRate, Decimal::parse("11"));
  // The two lists run in parallel: YAHOO goes with 10 and manual with 12. Rates are written as
  // strings, so they stay exact decimals.
  EXPECT_EQ(resolutions[0].removedSourcesJson, R"(["YAHOO","manual"])");
  EXPECT_EQ(resolutions[0].removedRatesJson, R"(["10","12"])");
}

TEST_F(QuoteReconciliationTest, ResolvingWithAnAbsentSourceStillDeletesTheOthers) {
  add("1", "a1", kDay, "10", "YAHOO");
  add("2", "a1", kDay, "11", "SINA");
  const auto conflicts = waitTask(service->rebuild());
  ASSERT_EQ(conflicts.size(), 1u);
  // No stored quote comes from TENCENT, so both count as others and are deleted. With no kept
  // quote there is no rate to record, and no resolution row is written. Callers who want a price
  // to remain must pass a source that has one.
  EXPECT_TRUE(waitTask(service->resolve(conflicts[0], "TENCENT")).empty());
  EXPECT_EQ(count("quote_records"), 0);
  EXPECT_EQ(count("fx_conflict_resolution_records"), 0);
}

}  // namespace
}  // namespace cindral::quotes
