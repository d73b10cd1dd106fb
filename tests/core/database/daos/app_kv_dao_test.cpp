// The key-value settings: reads, writes, deletes, watches and their lines.

#include <gtest/gtest.h>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/tables/app_kv.h"
#include "dao_fixture.h"

namespace cindral::db {
namespace {

using testing::DaoTest;
using testing::Recorder;
using testing::waitTask;

// Uses the plain fixture without seeding, so each test starts with an empty table.
class AppKvDaoTest : public DaoTest {};

TEST_F(AppKvDaoTest, ReadOfAnAbsentKeyIsNothingAndSaysSo) {
  EXPECT_EQ(waitTask(appKvDao(db).read("finance.timezone")), std::nullopt);
  EXPECT_EQ(log(), QStringList{"FINE 读取键值 | key=finance.timezone | 命中=false"});

  // Stores an empty text under the key that was just reported absent, so the two cases can be told
  // apart by both result and log line.
  waitTask(appKvDao(db).write("finance.timezone", ""));
  clearLog();
  // Present but empty is a value, not an absence.
  EXPECT_EQ(waitTask(appKvDao(db).read("finance.timezone")), QString(""));
  EXPECT_EQ(log(), QStringList{"FINE 读取键值 | key=finance.timezone | 命中=true"});
}

TEST_F(AppKvDaoTest, WriteLogsTheLengthInUtf16UnitsNeverTheValue) {
  const QString secretish = QStringLiteral("价格\U0001D11E");  // two CJK characters and a surrogate pair
  waitTask(appKvDao(db).write("mail.cached_mailbox", secretish));
  // The length is 4: one unit for each of the two characters and two for the pair. Counting code
  // points would give 3.
  EXPECT_EQ(log(), QStringList{"INFO 写入键值成功 | key=mail.cached_mailbox | 内容长度=4"});
  EXPECT_EQ(waitTask(appKvDao(db).read("mail.cached_mailbox")), secretish);
}

TEST_F(AppKvDaoTest, ASecondWriteOfAKeyReplacesValueAndInstant) {
  waitTask(appKvDao(db).write("k", "first"));
  // Pushes the stored instant into the past, so that the second write has to move it to pass the
  // check below.
  exec("UPDATE app_kv SET updated_at = 5");
  const auto before = UnixTime::now();
  waitTask(appKvDao(db).write("k", "second"));
  const auto rows = run([](DatabaseSession& s) { return s.select(AppKvTable()); });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value, "second");
  EXPECT_GE(rows[0].updatedAt, before);
}

TEST_F(AppKvDaoTest, DeleteReportsTheRowsItRemoved) {
  waitTask(appKvDao(db).write("k", "v"));
  clearLog();
  // Deleting a key that is not there is no error and logs 0 affected rows.
  waitTask(appKvDao(db).deleteByKey("absent"));
  waitTask(appKvDao(db).deleteByKey("k"));
  EXPECT_EQ(log(), (QStringList{"INFO 删除键值 | key=absent | 影响行数=0", "INFO 删除键值 | key=k | 影响行数=1"}));
  EXPECT_EQ(count("app_kv"), 0);
}

TEST_F(AppKvDaoTest, ReadAllGivesEveryEntryInRowOrder) {
  EXPECT_TRUE(waitTask(appKvDao(db).readAll()).empty());
  EXPECT_EQ(log(), QStringList{"FINE 读取全部键值 | 数量=0"});
  waitTask(appKvDao(db).write("b", "2"));
  waitTask(appKvDao(db).write("a", "1"));
  // The entries come back in the order they were written, b before a, and not sorted by key.
  const KeyValueEntries expected{{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(waitTask(appKvDao(db).readAll()), expected);
}

TEST_F(AppKvDaoTest, WatchEmitsAtOnceAndAfterEveryCommitToTheTable) {
  Recorder<std::optional<QString>> watched(appKvDao(db).watch("privacy.enabled"));
  ASSERT_TRUE(watched.waitFor(1));
  // The first emission comes even though the key does not exist, as an empty optional.
  EXPECT_EQ(watched.last(), std::nullopt);

  waitTask(appKvDao(db).write("privacy.enabled", "true"));
  ASSERT_TRUE(watched.waitFor(2));
  EXPECT_EQ(watched.last(), QString("true"));

  // Another key's write re-runs the query too.
  waitTask(appKvDao(db).write("ui.theme_palette", "blue"));
  ASSERT_TRUE(watched.waitFor(3));
  EXPECT_EQ(watched.last(), QString("true"));

  // The writes log lines of their own, so just the watch lines are kept. There is one per
  // emission, including the one where the value did not change.
  const auto lines = log().filter("监听到键值变化");
  EXPECT_EQ(lines, (QStringList{"FINE 监听到键值变化 | key=privacy.enabled | 命中=false",
                                "FINE 监听到键值变化 | key=privacy.enabled | 命中=true",
                                "FINE 监听到键值变化 | key=privacy.enabled | 命中=true"}));
}

TEST_F(AppKvDaoTest, SynchronousWritesJoinTheCallersTransaction) {
  Recorder<KeyValueEntries> all(appKvDao(db).watchAll());
  ASSERT_TRUE(all.waitFor(1));
  const auto dao = appKvDao(db);
  // The exception leaves the transaction after both writes, so both must be rolled back together,
  // and it still reaches the caller.
  EXPECT_THROW(waitTask(db->transaction([dao](DatabaseSession& s) {
                 dao.write(s, "a", "1");
                 dao.write(s, "b", "2");
                 throw std::runtime_error("the outbox record failed");
               })),
               std::runtime_error);
  EXPECT_EQ(count("app_kv"), 0);

  waitTask(db->transaction([dao](DatabaseSession& s) {
    dao.write(s, "a", "1");
    dao.write(s, "b", "2");
  }));
  // The second event belongs to this commit: the rolled-back transaction must not have caused one.
  ASSERT_TRUE(all.waitFor(2));
  // One commit, one emission, with both entries.
  EXPECT_EQ(all.last(), (KeyValueEntries{{"a", "1"}, {"b", "2"}}));
  // The condition never holds, so this keeps events running for the full wait and gives a surplus
  // emission time to arrive before the count is checked.
  testing::pumpUntil([] { return false; }, 50);
  EXPECT_EQ(all.events().size(), 2u);
}

}  // namespace
}  // namespace cindral::db
