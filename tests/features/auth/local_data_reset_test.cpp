// The wipe against a real database and the account switch around it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "core/database/daos/dao_fixture.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_service.h"
#include "features/auth/data/account_switch_service.h"
#include "features/auth/data/local_data_reset_service.h"

namespace cindral {
namespace {

using db::testing::waitTask;

// The reset service works on the real test database and on in-memory preferences, so both halves
// of a wipe can be checked.
class LocalDataResetTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    // Must come first: the reset service is given the database that the base class sets up.
    DaoTest::SetUp();
    preferencesStore = std::make_shared<InMemoryPreferencesStore>();
    preferences = std::make_shared<PreferencesService>(preferencesStore, AppLogger::named("Cindral.偏好"));
    reset = std::make_shared<LocalDataResetService>(db, preferences);
  }
  // One entry for each rule of the wipe: an account, a setting, an applied event, a conflict row
  // with the old account's data, the two dashboard entries, and one preference the wipe has no
  // business with.
  void seed() {
    run([](db::DatabaseSession& s) { s.insert(db::AccountRecordsTable(), account("a1")); });
    exec("INSERT INTO app_kv(key, value) VALUES ('finance.base_currency', 'EUR')");
    exec("INSERT INTO sync_applied_event_records(event_id, seq, applied_at) VALUES ('e1', 1, 1)");
    exec("INSERT INTO sync_conflict_records(id, event_id, entity, entity_id, local_payload, created_at) "
         "VALUES ('c1', 'e1', 'account', 'a1', '{\"name\":\"old account\"}', 1)");
    preferencesStore->setString("dashboard_workspace_v1", "{}");
    preferencesStore->setString("dashboard_merge_base_v1", "{}");
    preferencesStore->setString("other", "kept");
  }

  std::shared_ptr<InMemoryPreferencesStore> preferencesStore;
  std::shared_ptr<PreferencesService> preferences;
  std::shared_ptr<LocalDataResetService> reset;
};

TEST_F(LocalDataResetTest, EveryListedTableExistsAndIsEmptiedInOneTransaction) {
  seed();
  EXPECT_TRUE(waitTask(reset->hasBusinessData()));
  // Drops what seeding and the first check have recorded, so the deletes and the single BEGIN
  // below belong to the wipe alone.
  clearStatements();
  waitTask(reset->clear(false));
  EXPECT_EQ(count("account_records"), 0);
  // Settings survive when preferences are to be kept, and so do the applied events checked next.
  EXPECT_EQ(count("app_kv", "key = 'finance.base_currency'"), 1);
  EXPECT_EQ(count("sync_applied_event_records"), 1);
  // The previous account's conflict rows hold its data in the clear.
  EXPECT_EQ(count("sync_conflict_records"), 0);
  EXPECT_TRUE(preferencesStore->contains("dashboard_workspace_v1"));
  // The triggers leave fresh dirty markers for the next projection run.
  EXPECT_GE(count("projection_state_records"), 1);

  std::vector<std::string> deletes;
  // The prefix has 12 characters, so the rest is the table name: "DELETE FROM app_kv" gives
  // "app_kv". A further space means the statement has a condition and comes from elsewhere, such
  // as a trigger.
  for (const std::string& s : statements()) {
    // The wipe's own statements (the tracer repeats one per trigger run).
    if (s.rfind("DELETE FROM ", 0) != 0 || s.find(' ', 12) != std::string::npos) continue;
    // Compares with the last entry only, so neighbouring repeats collapse while a table wiped
    // twice at different points would still show.
    if (deletes.empty() || deletes.back() != s.substr(12)) deletes.push_back(s.substr(12));
  }
  std::vector<std::string> expected(LocalDataResetService::kTablesBeforeSettings.begin(),
                                    LocalDataResetService::kTablesBeforeSettings.end());
  // The order counts too: the sync state goes last, after the listed tables.
  expected.push_back("sync_state_records");
  EXPECT_EQ(deletes, expected);
  // One transaction means that a failure halfway leaves the old data whole and not half deleted.
  EXPECT_EQ(statementsStartingWith("BEGIN"), 1);
  EXPECT_FALSE(waitTask(reset->hasBusinessData()));
}

TEST_F(LocalDataResetTest, WithPreferencesTheSettingsAndDashboardGoToo) {
  seed();
  waitTask(reset->clear(true));
  // Now the whole settings table is emptied, including the base currency that the other test
  // keeps.
  EXPECT_EQ(count("app_kv"), 0);
  EXPECT_FALSE(preferencesStore->contains("dashboard_workspace_v1"));
  EXPECT_FALSE(preferencesStore->contains("dashboard_merge_base_v1"));
  EXPECT_TRUE(preferencesStore->contains("other"));
}

TEST_F(LocalDataResetTest, SoftDeletedAccountsStillCountAsBusinessData) {
  // Checked on the empty database first, so the later yes can come only from the deleted account.
  EXPECT_FALSE(waitTask(reset->hasBusinessData()));
  run([](db::DatabaseSession& s) { s.insert(db::AccountRecordsTable(), account("a1")); });
  exec("UPDATE account_records SET deleted_at = 5");
  EXPECT_TRUE(waitTask(reset->hasBusinessData()));
}

TEST_F(LocalDataResetTest, SwitchRefusesWithUnsentChangesAndOtherwiseBacksUpBeforeTheWipe) {
  seed();
  // Shared by reference: the count reads it on each call and the sync sets it to zero, so the
  // second attempt sees a new value.
  std::int64_t unsent = 1;
  QStringList steps;
  auto count = [&unsent]() -> QCoro::Task<std::int64_t> {
    return [](std::int64_t n) -> QCoro::Task<std::int64_t> { co_return n; }(unsent);
  };
  const QString backups = QDir(folder()).filePath("switch-backups");
  QString copy;
  // Notes the step and makes the copy when it is called, then returns a task that is already done;
  // the inner coroutine needs no captures for that.
  auto backup = [this, &steps, &copy, backups]() -> QCoro::Task<void> {
    steps << QStringLiteral("backup");
    copy = waitTask(storeDatabaseCopy(db, backups));
    return []() -> QCoro::Task<void> { co_return; }();
  };
  auto snapshot = [&steps]() -> QCoro::Task<void> {
    steps << QStringLiteral("snapshot");
    return []() -> QCoro::Task<void> {
      // The snapshot fails on purpose. The second attempt below still finishes, so a failed
      // snapshot must not stop a switch.
      throw std::runtime_error("pending events");
      co_return;
    }();
  };
  AccountSwitchService service(reset, backup, count, snapshot, AppLogger::named("Cindral.账号切换"));

  try {
    waitTask(service.prepareSwitch());
    ADD_FAILURE() << "no AccountSwitchException";
  } catch (const AccountSwitchException& e) {
    EXPECT_EQ(e.message(), "Sync pending events before switching accounts.");
  }
  // The refusal comes before any step, so not even a backup is made.
  EXPECT_TRUE(steps.isEmpty());
  // Needs this->, because the local lambda named count hides the fixture's method.
  EXPECT_EQ(this->count("account_records"), 1);

  // A sync that manages to send everything lets the switch go on.
  auto syncNow = [&unsent, &steps]() -> QCoro::Task<void> {
    steps << QStringLiteral("sync");
    unsent = 0;
    return []() -> QCoro::Task<void> { co_return; }();
  };
  // One change is still unsent. The sync brings the count to zero, and only then do the backup,
  // the snapshot and the wipe follow.
  waitTask(service.prepareSwitch(false, syncNow));
  EXPECT_EQ(steps, QStringList({"sync", "backup", "snapshot"}));
  EXPECT_EQ(this->count("account_records"), 0);
  EXPECT_EQ(this->count("app_kv"), 1);
  ASSERT_FALSE(copy.isEmpty());
  EXPECT_TRUE(QFileInfo(copy).fileName().startsWith("cindral-"));
  // The copy holds the account's data in full, so neither the group nor others may read it.
  EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
  // The copy holds the data as it was before the wipe.
  auto copied = db::AppDatabase::create(QFileInfo(copy).completeBaseName(), std::nullopt, AppLogger::named("Cindral.数据库"),
                                        [&] {
                                          db::AppDatabase::Options o;
                                          // The backup folder and the copy's own file name make
                                          // the database open the copy and not the live file.
                                          o.documentsDirectory = backups;
                                          return o;
                                        }());
  const auto rows = waitTask(copied->run([](db::DatabaseSession& s) { return s.select(db::AccountRecordsTable()); }));
  EXPECT_EQ(rows.size(), 1u);
  waitTask(copied->close());
}

TEST_F(LocalDataResetTest, AFailedBackupClearsNothingAndDiscardingSkipsTheCount) {
  seed();
  auto count = []() -> QCoro::Task<std::int64_t> { return []() -> QCoro::Task<std::int64_t> { co_return 3; }(); };
  auto failingBackup = []() -> QCoro::Task<void> {
    return []() -> QCoro::Task<void> {
      throw std::runtime_error("disk full");
      co_return;
    }();
  };
  AccountSwitchService failing(reset, failingBackup, count, {}, std::nullopt);
  // True discards unsent changes, so the count of 3 does not block. The backup's error passes to
  // the caller before the wipe, because clearing without a copy would lose the data for good.
  EXPECT_THROW(waitTask(failing.prepareSwitch(true)), std::runtime_error);
  EXPECT_EQ(this->count("account_records"), 1);

  auto okBackup = []() -> QCoro::Task<void> { return []() -> QCoro::Task<void> { co_return; }(); };
  AccountSwitchService discarding(reset, okBackup, count, {}, std::nullopt);
  // The count still says 3, yet the switch goes through. The missing snapshot step and logger are
  // accepted as well.
  waitTask(discarding.prepareSwitch(true));
  EXPECT_EQ(this->count("account_records"), 0);
  EXPECT_EQ(this->count("sync_outbox_records"), 0);
}

}  // namespace
}  // namespace cindral
