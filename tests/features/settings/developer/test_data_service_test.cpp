/*
 * Checks the developer test data against a real store: what seeding writes, what clearing leaves
 * behind, and how the seeded state follows the accounts. The tests call the service, then read the
 * tables directly with SQL, so a result doesn't depend on the code that wrote it. The seeded
 * provider is the exception, as its value arrives asynchronously and is waited for. Seeded
 * accounts and activities are recognised by their id prefixes, which stay the same from one seed
 * to the next.
 */
#include <gtest/gtest.h>

#include "developer_fixture.h"
#include "features/accounts/data/account_repository.h"
#include "features/settings/developer/data/test_data_service.h"

namespace cindral::developer {
namespace {

using testing::DeveloperDataTest;

class TestDataServiceTest : public DeveloperDataTest {
 protected:
  TestDataService& service() {
    if (!held) held = scope->read(testDataServiceProvider);
    return *held;
  }
  std::shared_ptr<TestDataService> held;
  void setBase(const std::string& code) {
    store->exec("INSERT OR REPLACE INTO app_kv (key, value) VALUES ('finance.base_currency', '" + code + "')");
  }
  std::int64_t seedAccounts() { return live("account_records", "id LIKE 'seed-account-%'"); }
  std::int64_t seedActivities() { return live("activity_records", "id LIKE 'seed-activity-%'"); }
  // Currency pairs share this table and are left out here; pairs() lists them.
  std::int64_t instruments() { return live("asset_records", "instrument_type <> 'fx'"); }
  std::string pairs() {
    return store->run([](db::DatabaseSession& s) {
      // The inner query sorts first, so the joined text has a fixed order, as in "CNY/USD
      // HKD/USD".
      auto v = s.queryValue(
          "SELECT group_concat(symbol, ' ') FROM (SELECT symbol FROM asset_records WHERE instrument_type = 'fx' "
          "AND deleted_at IS NULL ORDER BY symbol)");
      // With no live pair group_concat gives NULL, which is not a string, and the result is empty.
      return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : std::string();
    });
  }
  // Waits for the stream to say `expected`.
  bool seededBecomes(bool expected) {
    // The subscription lives until the function returns, so the provider has a listener throughout
    // the wait.
    auto sub = scope->listen(testDataSeededProvider, [](const auto&) {});
    return pumpUntil(
        [&] {
          const auto v = scope->read(testDataSeededProvider);
          // A value held while loading may be the one from before the change, so it counts only
          // once loading is over.
          return v.hasValue() && !v.isLoading() && v.value() == expected;
        },
        10000);
  }
};

TEST_F(TestDataServiceTest, SeedWritesTheWholeSetThroughTheRepositories) {
  EXPECT_TRUE(seededBecomes(false));
  waitTask(service().seed());
  EXPECT_EQ(seedAccounts(), 3);
  EXPECT_EQ(live("account_records", "id = 'seed-account-hkd' AND currency = 'HKD' AND name = '港币账户'"), 1);
  EXPECT_EQ(instruments(), 9);
  EXPECT_EQ(seedActivities(), 19);
  EXPECT_EQ(pairs(), "CNY/USD HKD/USD");
  EXPECT_EQ(kv("debug.test_data.seeded"), "true");
  // Each account, instrument and activity write has its outbox record.
  EXPECT_GE(outbox(), 3 + 9 + 19);
  EXPECT_EQ(live("asset_records", "symbol = '09988' AND quote_mode = 'market' AND exchange_mic = 'XHKG'"), 1);
  // The trade's figures as given, in the account's currency.
  EXPECT_EQ(store->count("activity_records",
                         "id = 'seed-activity-cny-03' AND type = 'buy' AND currency = 'CNY' AND notes = '买入平安银行' "
                         "AND CAST(quantity AS REAL) = 1000 AND CAST(unit_price AS REAL) = 9.5 "
                         "AND CAST(amount AS REAL) = 9500 AND status = 'posted' AND asset_id IS NOT NULL"),
            1);
  EXPECT_TRUE(seededBecomes(true));
}

TEST_F(TestDataServiceTest, SeedingTwiceKeepsOneSetWhileTheOutboxGrows) {
  waitTask(service().seed());
  const std::int64_t first = outbox();
  // The second seed writes the same ids again: the rows stay at 3 and 19, yet the writes are
  // queued for sync once more.
  waitTask(service().seed());
  EXPECT_EQ(seedAccounts(), 3);
  EXPECT_EQ(seedActivities(), 19);
  EXPECT_EQ(instruments(), 9);
  EXPECT_GT(outbox(), first);
}

TEST_F(TestDataServiceTest, ClearSoftDeletesAndASecondSeedBringsTheSameIdsBack) {
  waitTask(service().seed());
  waitTask(service().clear());
  EXPECT_EQ(seedAccounts(), 0);
  EXPECT_EQ(seedActivities(), 0);
  // Clearing only marks the rows, so all 3 accounts and 19 activities are still in the tables.
  EXPECT_EQ(store->count("account_records", "deleted_at IS NOT NULL"), 3);
  EXPECT_EQ(store->count("activity_records", "deleted_at IS NOT NULL"), 19);
  // Instruments and currency pairs are not part of the clearing and stay live.
  EXPECT_EQ(instruments(), 9);
  EXPECT_EQ(pairs(), "CNY/USD HKD/USD");
  EXPECT_EQ(kv("debug.test_data.seeded"), "false");
  EXPECT_TRUE(seededBecomes(false));

  waitTask(service().reset());
  EXPECT_EQ(seedAccounts(), 3);
  EXPECT_EQ(seedActivities(), 19);
  // Counted without a filter: 3 and not 6, so the deleted rows were revived under their old ids
  // instead of new ones being added beside them.
  EXPECT_EQ(store->count("account_records"), 3);
  EXPECT_EQ(kv("debug.test_data.seeded"), "true");
  EXPECT_TRUE(seededBecomes(true));
}

TEST_F(TestDataServiceTest, PairsLeadToTheBaseCurrency) {
  // Stored with spaces and in lower case, yet read as HKD. HKD needs no pair with itself, so USD
  // takes its place among the quoted currencies.
  setBase(" hkd ");
  waitTask(service().seed());
  EXPECT_EQ(pairs(), "CNY/HKD USD/HKD");
}

TEST_F(TestDataServiceTest, SeededFollowsLiveAccountsArchivedIncluded) {
  waitTask(service().seed());
  EXPECT_TRUE(seededBecomes(true));
  // Archiving leaves deleted_at alone, so the account still counts as live.
  store->exec("UPDATE account_records SET is_archived = 1 WHERE id = 'seed-account-usd'");
  EXPECT_TRUE(seededBecomes(true));
  auto accounts = scope->read(accounts::accountRepositoryProvider);
  // Removing one of the three accounts is enough to turn the state false, though the other two are
  // still there.
  waitTask(accounts->remove("seed-account-usd"));
  EXPECT_TRUE(seededBecomes(false));
}

}  // namespace
}  // namespace cindral::developer
