// Instruments: which reads see inactive and soft-deleted rows, the narrow
// writes, and long id lists.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/database/daos/asset_dao.h"
#include "core/database/sqlite_connection.h"
#include "dao_fixture.h"

namespace cindral::db {
namespace {

using testing::DaoTest;
using testing::Recorder;
using testing::waitTask;

// Sorting makes the comparison independent of the order getByIds returns. Nothing is deduplicated
// here, so a row that came back twice would show as two equal ids and fail the test.
std::vector<std::string> sortedIds(std::vector<AssetRecord> rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  std::sort(out.begin(), out.end());
  return out;
}

class AssetDaoTest : public DaoTest {
 protected:
  // live (MSFT), inactive (AAPL), deleted (GOOG), and an FX pair.
  void seed() {
    auto dao = assetDao(db);
    waitTask(dao.upsert(asset("live", "MSFT")));
    auto inactive = asset("inactive", "AAPL");
    inactive.isActive = false;
    waitTask(dao.upsert(inactive));
    // This row is inactive as well as deleted, like AAPL is inactive. That makes the two a pair: a
    // read that finds AAPL but not GOOG is filtering on deletedAt and not on isActive.
    auto deleted = asset("deleted", "GOOG");
    deleted.deletedAt = UnixTime(7);
    deleted.isActive = false;
    waitTask(dao.upsert(deleted));
    auto fx = asset("fx", "USD/CNY", "CNY");
    fx.instrumentType = "fx";
    waitTask(dao.upsert(fx));
    clearLog();
  }
};

TEST_F(AssetDaoTest, EachReadSeesTheRowsItShould) {
  seed();
  auto dao = assetDao(db);
  // Lists: live and active only, by symbol.
  const auto all = waitTask(dao.getAll());
  // Inactive AAPL would sort first if it leaked in, so the size and the first symbol both guard
  // the filter.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].symbol, "MSFT");
  EXPECT_EQ(all[1].symbol, "USD/CNY");
  Recorder<std::vector<AssetRecord>> watched(dao.watchAll());
  ASSERT_TRUE(watched.waitFor(1));
  // The stream's first event has to equal the one-time read, record for record, so both must apply
  // the same filter and order.
  EXPECT_EQ(watched.last(), all);

  // By id: active or not; deleted only when asked.
  EXPECT_TRUE(waitTask(dao.getById("inactive")).has_value());
  EXPECT_FALSE(waitTask(dao.getById("deleted")).has_value());
  EXPECT_TRUE(waitTask(dao.getById("deleted", true)).has_value());

  // "inactive" is asked for twice and must come back once; "deleted" is dropped without an error.
  EXPECT_EQ(sortedIds(waitTask(dao.getByIds({"live", "inactive", "deleted", "inactive"}))),
            (std::vector<std::string>{"inactive", "live"}));
  EXPECT_TRUE(waitTask(dao.findBySymbol("USD", "AAPL")).has_value());
  EXPECT_FALSE(waitTask(dao.findBySymbol("USD", "GOOG")).has_value());
  // The quote currency is part of the lookup: MSFT is stored in USD, so asking in EUR finds
  // nothing.
  EXPECT_FALSE(waitTask(dao.findBySymbol("EUR", "MSFT")).has_value());
  EXPECT_FALSE(waitTask(dao.findBySymbol("USD", "msft")).has_value());  // exact texts

  const auto fx = waitTask(dao.getByInstrumentType("fx"));
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_EQ(fx[0].id, "fx");
}

TEST_F(AssetDaoTest, GetByIdsHandlesEmptyAndVeryLongLists) {
  seed();
  clearStatements();
  EXPECT_TRUE(waitTask(assetDao(db).getByIds({})).empty());
  // An empty list is answered without going to the database, so no SELECT with an empty id list is
  // ever built.
  EXPECT_EQ(statementsStartingWith("SELECT"), 0);

  // More ids than one statement may bind.
  std::vector<std::string> ids;
  for (int i = 0; i < 40'000; ++i) ids.push_back("missing-" + std::to_string(i));
  // SQLite binds 32,766 variables by default. "live" sits at index 35,000 and "inactive" at
  // 40,001, both past that mark, so a read that handled just a first batch of ids would lose both.
  ids.insert(ids.begin() + 35'000, "live");
  ids.push_back("inactive");
  EXPECT_EQ(sortedIds(waitTask(assetDao(db).getByIds(ids))), (std::vector<std::string>{"inactive", "live"}));
}

TEST_F(AssetDaoTest, UpsertFillsDefaultsAndTheUniqueSymbolCoversDeletedRows) {
  waitTask(assetDao(db).upsert(asset("a", "VTI")));
  // The builder passes the required columns alone, so the values checked below come from the
  // table's defaults.
  EXPECT_EQ(log(), QStringList{"INFO 保存资产 | id=a"});
  const auto a = *waitTask(assetDao(db).getById("a"));
  EXPECT_EQ(a.kind, "investment");
  EXPECT_EQ(a.instrumentType, "equity");
  EXPECT_EQ(a.quoteMode, "manual");
  EXPECT_EQ(a.contractMultiplier, Decimal(1));
  EXPECT_TRUE(a.isActive);

  // Soft-deletes the row directly in SQL, leaving its symbol and currency in place for the clash
  // below.
  exec("UPDATE asset_records SET deleted_at = 5");
  clearLog();
  try {
    // The id is new but symbol and currency are those of "a". The upsert must fail on that clash
    // and not settle it by overwriting the other asset's row.
    waitTask(assetDao(db).upsert(asset("b", "VTI")));
    FAIL() << "a second instrument took the symbol of a deleted one";
  } catch (const SqliteError& e) {
    EXPECT_TRUE(e.isConstraint());
  }
  // The save line is written on success alone; a failed upsert leaves the log empty.
  EXPECT_TRUE(log().isEmpty());
}

TEST_F(AssetDaoTest, UpdateProfileWritesExactlyTheGivenValues) {
  auto original = asset("a", "BND");
  original.isAlternative = true;
  original.sector = "Bonds";
  waitTask(assetDao(db).upsert(original));
  // Puts updated_at far in the past, so that a move to the current time cannot be missed.
  exec("UPDATE asset_records SET updated_at = 5");
  const auto stored = *waitTask(assetDao(db).getById("a"));

  // Nothing given: only updated_at moves.
  const auto before = UnixTime::now();
  waitTask(assetDao(db).updateProfile("a", {}));
  auto after = *waitTask(assetDao(db).getById("a"));
  // Not a strict comparison, because both times can fall within the same second.
  EXPECT_GE(after.updatedAt, before);
  // With the one expected difference put back, comparing whole records covers every other field at
  // once.
  after.updatedAt = stored.updatedAt;
  EXPECT_EQ(after, stored);

  AssetProfileUpdate update;
  // The stored value is true. An explicit false has to be written and not be mistaken for a field
  // that was not given.
  update.isAlternative = false;
  update.couponRate = Decimal::parse("0.0425");
  update.maturityDate = UnixTime(2'000'000'000);
  waitTask(assetDao(db).updateProfile("a", update));
  after = *waitTask(assetDao(db).getById("a"));
  EXPECT_FALSE(after.isAlternative);
  EXPECT_EQ(after.couponRate, Decimal::parse("0.0425"));
  EXPECT_EQ(after.maturityDate, UnixTime(2'000'000'000));
  EXPECT_EQ(after.sector, "Bonds");  // not given, kept

  AssetProfileUpdate tooLong;
  tooLong.name = std::string(129, 'n');
  // This sector is valid by itself. It is here to show that the refused 129-character name stops
  // the whole update, not just its own column.
  tooLong.sector = "Other";
  EXPECT_THROW(waitTask(assetDao(db).updateProfile("a", tooLong)), InvalidDataError);
  EXPECT_EQ(waitTask(assetDao(db).getById("a"))->sector, "Bonds");  // all or nothing
}

TEST_F(AssetDaoTest, ProviderQuoteModeAndRestore) {
  // The row starts out inactive and soft-deleted, so the narrow writes below also show that they
  // reach deleted rows.
  auto a = asset("a", "SPY");
  a.preferredProvider = "YAHOO";
  a.isActive = false;
  a.deletedAt = UnixTime(3);
  waitTask(assetDao(db).upsert(a));
  clearLog();

  // Here nullopt clears the stored provider, unlike an absent field in a profile update, which
  // keeps the old value.
  waitTask(assetDao(db).setPreferredProvider("a", std::nullopt));
  waitTask(assetDao(db).setQuoteMode("a", "market"));
  auto stored = *waitTask(assetDao(db).getById("a", true));
  EXPECT_EQ(stored.preferredProvider, std::nullopt);
  EXPECT_EQ(stored.quoteMode, "market");

  waitTask(assetDao(db).restore("a"));
  // An unknown id is no error; it shows up as zero affected rows in the log.
  waitTask(assetDao(db).restore("missing"));
  stored = *waitTask(assetDao(db).getById("a"));
  EXPECT_TRUE(stored.isActive);
  EXPECT_EQ(stored.deletedAt, std::nullopt);
  // The whole list is compared, so this also pins that the provider and quote mode writes above
  // add no line of their own.
  EXPECT_EQ(log(), (QStringList{"INFO 恢复资产 | id=a | 影响行数=1", "INFO 恢复资产 | id=missing | 影响行数=0"}));
}

}  // namespace
}  // namespace cindral::db
