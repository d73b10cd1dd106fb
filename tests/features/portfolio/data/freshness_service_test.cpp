// Freshness of account valuations and asset quotes: the age limits, and
// which accounts and assets get an entry, on a real database file.
#include "features/portfolio/data/freshness_service.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

#include "portfolio/data/store_fixture.h"

namespace cindral::portfolio {
namespace {

using db::UnixTime;

// Each row gives the latest time, the limit in days, and the age and stale flag that must result.
// The limit is inclusive: with limit 3, an age of 3 is fresh and 4 is stale. Without a latest time
// there is no age, and the entry counts as stale.
TEST(FreshnessEntryTest, AgeLimits) {
  const UnixTime today(QDateTime(QDate(2024, 6, 10), QTime(0, 0)).toSecsSinceEpoch());
  // Takes fractional days so that a row can fall between two midnights; a negative count gives a
  // time after today.
  const auto daysBack = [&](double days) { return UnixTime(today.seconds() - static_cast<std::int64_t>(days * 86'400)); };
  struct Case {
    std::optional<UnixTime> latest;
    std::int64_t limit;
    std::optional<std::int64_t> age;
    bool stale;
  };
  const std::vector<Case> cases{
      {std::nullopt, 3, std::nullopt, true},
      {daysBack(3), 3, 3, false},
      {daysBack(3.9), 3, 3, false},  // fractions dropped
      {daysBack(4), 3, 4, true},
      {daysBack(7), 7, 7, false},
      {daysBack(8), 7, 8, true},
      {daysBack(-2), 3, -2, false},  // a future date is fresh
  };
  for (const auto& c : cases) {
    const auto e = freshnessEntry("x", c.latest, today, c.limit);
    EXPECT_EQ(e.latest, c.latest);
    EXPECT_EQ(e.ageDays, c.age);
    EXPECT_EQ(e.stale, c.stale);
  }
}

TEST(FreshnessServiceTest, EntriesForActiveAccountsAndAssetsOnly) {
  QTemporaryDir dir;
  projection::testing::LedgerDatabase store(dir.path());
  store.account("live");
  store.account("inactive");
  store.account("archived");
  store.exec("UPDATE account_records SET is_active = 0 WHERE id = 'inactive'");
  store.exec("UPDATE account_records SET is_archived = 1 WHERE id = 'archived'");
  store.asset("A");
  store.asset("B");
  store.asset("OFF");
  store.exec("UPDATE asset_records SET is_active = 0 WHERE id = 'OFF'");
  const QDate today = QDate::currentDate();
  const auto dayAt = [](QDate d) { return UnixTime(QDateTime(d, QTime(0, 0)).toSecsSinceEpoch()); };
  // The newer of A's two quotes decides, so its age is 7 and not 20. At 7 days A is still fresh,
  // while B at 8 is stale.
  store.quote("A", dayAt(today.addDays(-20)), "1");
  store.quote("A", dayAt(today.addDays(-7)), "1");
  store.quote("B", dayAt(today.addDays(-8)), "1");
  // OFF has a quote from today, so its absence from the report can come only from is_active = 0.
  store.quote("OFF", dayAt(today), "1");

  FreshnessService service(store.db);
  const FreshnessReport report = projection::testing::waitTask(service.check());
  ASSERT_EQ(report.accounts.size(), 1u);
  // The account has no valuation, so both the time and the age are empty and it is reported stale
  // instead of being dropped.
  EXPECT_EQ(report.accounts[0], (FreshnessEntry{"live", std::nullopt, std::nullopt, true}));
  ASSERT_EQ(report.assets.size(), 2u);
  EXPECT_EQ(report.assets[0].id, "A");
  EXPECT_EQ(report.assets[0].ageDays, 7);
  EXPECT_FALSE(report.assets[0].stale);
  EXPECT_EQ(report.assets[1].id, "B");
  EXPECT_EQ(report.assets[1].ageDays, 8);
  EXPECT_TRUE(report.assets[1].stale);
}

}  // namespace
}  // namespace cindral::portfolio

namespace cindral::portfolio {
namespace {

TEST(FreshnessEntryTest, AClockChangeInBetweenCostsNoDay) {
  // Europe/Berlin moved to summer time on 31 March 2024.
  const auto midnight = [](int m, int d) {
    return db::UnixTime(QDateTime(QDate(2024, m, d), QTime(0, 0)).toSecsSinceEpoch());
  };
  // In a zone with that change the span is 167 hours, one short of seven full days. Dividing the
  // seconds by 86,400 and dropping the fraction would give 6.
  EXPECT_EQ(freshnessEntry("x", midnight(3, 28), midnight(4, 4), 7).ageDays, 7);
  // The way back in October makes the span 169 hours there, which must still count as 7 days.
  EXPECT_EQ(freshnessEntry("x", midnight(10, 24), midnight(10, 31), 7).ageDays, 7);
}

}  // namespace
}  // namespace cindral::portfolio
