// Writes through the data-access objects fire the projection-marker
// triggers in their own statement, and the watch streams re-run after the
// commit: one case per table with triggers.

#include <gtest/gtest.h>

#include <QDateTime>

#include "core/database/daos/daos.h"
#include "dao_fixture.h"

namespace cindral::db {
namespace {

using testing::DaoTest;
using testing::Recorder;
using testing::waitTask;

// One row of projection_state_records as the tests compare it. A dirtyFrom of -1 stands for NULL
// in the column, which keeps it apart from 0, a real time meaning everything since the epoch.
struct Marker {
  std::int64_t dirtyFrom = -1;
  std::int64_t version = 0;
  friend bool operator==(const Marker&, const Marker&) = default;
};

// Lets a failed EXPECT_EQ print both markers in readable form instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Marker& m) {
  return os << "{dirty_from " << m.dirtyFrom << ", version " << m.version << "}";
}

// QDateTime works in the machine's time zone here, so the expected days follow local midnight and
// the tests hold in any zone.
std::int64_t localMidnight(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)).toSecsSinceEpoch(); }

class DaoTriggersTest : public DaoTest {
 protected:
  // Gives nothing when the scope has no row, which differs from a row whose dirty_from is NULL.
  std::optional<Marker> marker(const std::string& scope) {
    return run([scope](DatabaseSession& s) -> std::optional<Marker> {
      std::optional<Marker> m;
      const SqlValue args[] = {scope};
      // The coalesce also keeps std::get valid below: a NULL would not hold an integer.
      s.query("SELECT coalesce(dirty_from, -1), version FROM projection_state_records WHERE scope = ?", args,
              [&](const SqliteStatement& row) {
                m = Marker{std::get<std::int64_t>(row.value(0)), std::get<std::int64_t>(row.value(1))};
              });
      return m;
    });
  }
};

TEST_F(DaoTriggersTest, AccountWrites) {
  auto dao = accountDao(db);
  Recorder<std::vector<AccountRecord>> accounts(dao.watchAll());
  // Waiting for the first, empty list before writing makes sure that later events come from
  // re-runs after a commit and not from the initial query.
  ASSERT_TRUE(accounts.waitFor(1));
  waitTask(dao.upsert(account("acc")));
  EXPECT_EQ(marker("acc"), (Marker{0, 1}));
  EXPECT_TRUE(accounts.waitUntil([](const auto& rows) { return rows.size() == 1; }));

  auto change = account("acc");
  change.currency = "EUR";
  waitTask(dao.upsert(change));
  // The second upsert hits the same id, so the same marker is raised again: version 1 becomes 2
  // while dirty_from stays 0.
  EXPECT_EQ(marker("acc"), (Marker{0, 2}));
  EXPECT_TRUE(accounts.waitUntil([](const auto& rows) { return rows.at(0).currency == "EUR"; }));
}

TEST_F(DaoTriggersTest, AssetWrites) {
  auto dao = assetDao(db);
  Recorder<std::vector<AssetRecord>> assets(dao.watchAll());
  ASSERT_TRUE(assets.waitFor(1));
  waitTask(dao.upsert(asset("spy", "SPY")));
  // Asset markers carry the prefix "a:", while an account's scope is its bare id.
  EXPECT_EQ(marker("a:spy"), (Marker{0, 1}));
  AssetProfileUpdate update;
  update.contractMultiplier = Decimal(100);
  waitTask(dao.updateProfile("spy", update));
  EXPECT_EQ(marker("a:spy"), (Marker{0, 2}));
  EXPECT_TRUE(assets.waitUntil(
      [](const auto& rows) { return rows.size() == 1 && rows[0].contractMultiplier == Decimal(100); }));
}

TEST_F(DaoTriggersTest, ActivityWritesMarkTheAccountFromTheLocalDay) {
  waitTask(accountDao(db).upsert(account("acc")));
  // Inserting the account has already set its marker to dirty_from 0. Since the earlier time wins,
  // that 0 would hide the day an activity brings, so the marker is removed first.
  waitTask(db->run([](DatabaseSession& s) { s.connection().exec("DELETE FROM projection_state_records"); }));
  auto dao = activityDao(db);
  Recorder<std::vector<ActivityRecord>> activities(dao.watchAll());
  ASSERT_TRUE(activities.waitFor(1));

  // A time well inside the day, so the marker must be rounded down to midnight. If clocks change
  // on this date the sum misses noon by an hour but stays within the same day.
  const std::int64_t noon = localMidnight(2024, 3, 10) + 12 * 3600;
  waitTask(dao.upsert(activity("x", "acc", noon)));
  EXPECT_EQ(marker("acc"), (Marker{localMidnight(2024, 3, 10), 1}));
  EXPECT_TRUE(activities.waitUntil([](const auto& rows) { return rows.size() == 1; }));

  // An earlier one, through a caller's transaction: the earlier day wins.
  const std::int64_t earlier = localMidnight(2024, 1, 2) + 60;
  // This overload takes the session and joins the transaction already open. The watch stream still
  // has to notice the write once that transaction commits.
  waitTask(db->transaction([dao, earlier](DatabaseSession& s) { dao.upsert(s, activity("y", "acc", earlier)); }));
  EXPECT_EQ(marker("acc"), (Marker{localMidnight(2024, 1, 2), 2}));
  EXPECT_TRUE(activities.waitUntil([](const auto& rows) { return rows.size() == 2; }));

  // An update marks the old and the new row: two raises of the same marker.
  EXPECT_EQ(waitTask(dao.softDeleteById("x", UnixTime(5))), 1);
  // Both raises carry 10 March, later than the stored 2 January, so dirty_from stays while the
  // version goes from 2 to 4.
  EXPECT_EQ(marker("acc"), (Marker{localMidnight(2024, 1, 2), 4}));
  EXPECT_TRUE(activities.waitUntil([](const auto& rows) { return rows.size() == 1; }));
}

TEST_F(DaoTriggersTest, QuoteWritesMarkTheirAssetOnceABatchHasCommitted) {
  auto fx = asset("usdcny", "USD/CNY", "CNY");
  // The instrument type decides the scope of the quote markers: "fx:" for this asset, "q:" for the
  // equity below.
  fx.instrumentType = "fx";
  waitTask(assetDao(db).upsert(fx));
  waitTask(assetDao(db).upsert(asset("spy", "SPY")));
  auto dao = quoteDao(db);
  Recorder<std::vector<QuoteRecord>> quotes(dao.watchAll());
  ASSERT_TRUE(quotes.waitFor(1));

  // d1 is the later day and d2 the earlier one. The batch writes f1 before f2, so the second row
  // has to pull the marker back.
  const std::int64_t d1 = localMidnight(2024, 5, 2);
  const std::int64_t d2 = localMidnight(2024, 5, 1);
  waitTask(dao.upsertAll({quote("f1", "usdcny", d1, "7.1"), quote("f2", "usdcny", d2, "7.2"),
                          quote("s1", "spy", d1, "500")}));
  // f1 sets the marker to d1 at version 1, then f2 lowers it to d2 at version 2: one raise per
  // row, even within a batch.
  EXPECT_EQ(marker("fx:usdcny"), (Marker{d2, 2}));
  EXPECT_EQ(marker("q:spy"), (Marker{d1, 1}));
  ASSERT_TRUE(quotes.waitFor(2));
  // The condition is never met, so this keeps events running for the full timeout and gives a
  // surplus emission the chance to arrive before the count is checked.
  testing::pumpUntil([] { return false; }, 50);
  EXPECT_EQ(quotes.events().size(), 2u);  // one emission for the whole batch
  EXPECT_EQ(quotes.last().size(), 3u);
}

TEST_F(DaoTriggersTest, OnlyTheTwoValuationSettingsMarkEverything) {
  // The "@all" row exists before any write here, so versions are compared relative to where it
  // starts.
  const auto start = *marker("@all");
  auto dao = appKvDao(db);
  Recorder<std::optional<QString>> base(dao.watch("finance.base_currency"));
  ASSERT_TRUE(base.waitFor(1));

  waitTask(dao.write("ui.theme_palette", "blue"));
  EXPECT_EQ(marker("@all"), start);
  waitTask(dao.write("finance.base_currency", "EUR"));
  EXPECT_EQ(marker("@all"), (Marker{0, start.version + 1}));
  waitTask(dao.write("finance.base_currency", "EUR"));  // unchanged value
  // Writing the same value again must not raise the version, or each repeated save of a setting
  // would mark everything for recalculation.
  EXPECT_EQ(marker("@all"), (Marker{0, start.version + 1}));
  waitTask(dao.deleteByKey("finance.timezone"));  // nothing to delete
  waitTask(dao.write("finance.timezone", "Asia/Shanghai"));
  // The delete matched no row and so fired nothing. The one further raise comes from the time
  // zone's first insert, which gives start + 2.
  EXPECT_EQ(marker("@all"), (Marker{0, start.version + 2}));
  // The event follows the commit at some later time, so it has to be waited for. Calling last() is
  // fine because the first event was received above.
  EXPECT_TRUE(testing::pumpUntil([&] { return base.last() == QString("EUR"); }));
}

}  // namespace
}  // namespace cindral::db
