// The database object: opening, the worker, transactions, watch streams,
// closing and the providers.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <optional>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/app_kv.h"
#include "core/database/tables/platform_records.h"
#include "database_test_support.h"
#include "scratch_db.h"
#include "support/child_run.h"
#include "support/pump_events.h"

namespace cindral::db {
namespace {

using testing::await;
using testing::LogCapture;
using testing::openDatabase;
using testing::TempDir;

const QString kKey = QString(64, QLatin1Char('c'));
const UnixTime kT(1'700'000'000);

std::int64_t count(DatabaseSession& s, const std::string& table) {
  return std::get<std::int64_t>(*s.queryValue("SELECT count(*) FROM " + table));
}

// Lets queued deliveries (watch results, table updates) reach the owner
// thread until `until` holds (or a generous deadline passes).
void drainEvents(const std::function<bool()>& until) { (void)cindral::testing::pumpUntil(until, 10'000); }

TEST(AppDatabase, OpensOnTheFirstStatementInTheDocumentsFolder) {
  TempDir dir;
  LogCapture log;
  AppDatabase::Options options;
  options.documentsDirectory = dir.qpath() + "/nested/docs";
  auto db = AppDatabase::create("cindral", std::nullopt, log.logger(), options);
  const std::filesystem::path file = dir.path() / "nested/docs/cindral.sqlite";
  EXPECT_EQ(db->filePath().toStdString(), file.string());
  EXPECT_FALSE(std::filesystem::exists(file));  // constructing touches nothing
  EXPECT_EQ(await(db->run([](DatabaseSession& s) { return s.connection().userVersion(); })), 30);
  EXPECT_TRUE(std::filesystem::exists(file));
  await(db->close());
}

TEST(AppDatabase, KeyedOpenSetsUpTheKeyBeforeAnythingElse) {
  const struct {
    std::optional<QString> key;
    std::vector<std::string> first;
  } cases[] = {
      {kKey, {"PRAGMA key = \"x'<key>'\"", "PRAGMA temp_store = MEMORY", "PRAGMA user_version"}},
      {std::nullopt, {"PRAGMA user_version"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    LogCapture log;
    std::vector<std::string> seen;
    AppDatabase::Options options;
    options.statementObserver = [&](std::string_view sql) { seen.emplace_back(sql); };
    auto db = openDatabase(dir, "keyed", c.key, log.logger(), options);
    await(db->run([](DatabaseSession& s) { s.queryValue("SELECT 1"); }));
    await(db->close());
    ASSERT_GE(seen.size(), c.first.size());
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + static_cast<long>(c.first.size())), c.first);
    for (const auto& sql : seen) {
      EXPECT_EQ(sql.find(kKey.toStdString()), std::string::npos);
      if (!c.key) EXPECT_EQ(sql.find("PRAGMA key"), std::string::npos);
      if (!c.key) EXPECT_EQ(sql.find("temp_store"), std::string::npos);
    }
  }
}

TEST(AppDatabase, KeyedFileIsUnreadableWithoutItsKeyAndAWrongKeyFailsForGood) {
  TempDir dir;
  LogCapture log;
  {
    auto db = openDatabase(dir, "enc", kKey, log.logger());
    await(db->run([](DatabaseSession& s) {
      s.insert(AppKvTable(), AppKvCompanion::insert("privacy.enabled", "true"));
    }));
    await(db->close());
  }
  {
    auto raw = SqliteConnection::open(dir.file("enc.sqlite"));
    try {
      raw.userVersion();
      ADD_FAILURE() << "read without the key";
    } catch (const SqliteError& e) {
      EXPECT_EQ(e.code(), 26);
    }
    SqliteConnection::Options options;
    options.hexKey = kKey.toStdString();
    auto keyed = SqliteConnection::open(dir.file("enc.sqlite"), options);
    EXPECT_EQ(keyed.userVersion(), 30);
  }
  auto wrong = openDatabase(dir, "enc", QString(64, QLatin1Char('d')), log.logger());
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      await(wrong->run([](DatabaseSession& s) { s.queryValue("SELECT 1"); }));
      ADD_FAILURE() << "opened with a wrong key";
    } catch (const SqliteError& e) {
      EXPECT_EQ(e.code(), 26) << "attempt " << attempt;
    }
  }
  await(wrong->close());
  SqliteConnection::Options options;
  options.hexKey = kKey.toStdString();
  EXPECT_EQ(SqliteConnection::open(dir.file("enc.sqlite"), options).userVersion(), 30);
}

TEST(AppDatabase, TransactionsRollBackAndJoinNestedWork) {
  TempDir dir;
  LogCapture log;
  auto db = openDatabase(dir, "tx", std::nullopt, log.logger());
  const PlatformRecordsTable platforms;
  auto addPlatform = [&](DatabaseSession& s, const char* id) {  // data-access code of some caller
    s.insert(platforms, PlatformRecordsCompanion::insert(id, "P", kT, kT));
  };
  EXPECT_THROW(await(db->transaction([&](DatabaseSession& s) {
                 addPlatform(s, "p1");
                 s.transaction([&](DatabaseSession& inner) { addPlatform(inner, "p2"); });
                 throw std::runtime_error("abandon");
               })),
               std::runtime_error);
  EXPECT_EQ(await(db->run([](DatabaseSession& s) { return count(s, "platform_records"); })), 0);

  // A failing inner part rolls back alone when the caller handles it.
  await(db->transaction([&](DatabaseSession& s) {
    addPlatform(s, "p1");
    try {
      s.transaction([&](DatabaseSession& inner) {
        addPlatform(inner, "p2");
        addPlatform(inner, "p1");  // primary key
      });
    } catch (const SqliteError& e) {
      EXPECT_TRUE(e.isConstraint());
    }
  }));
  const auto ids = await(db->run([&](DatabaseSession& s) {
    std::vector<std::string> out;
    for (const auto& p : s.select(platforms, "ORDER BY id")) out.push_back(p.id);
    return out;
  }));
  EXPECT_EQ(ids, (std::vector<std::string>{"p1"}));

  // Validation errors reach the caller with their own type.
  EXPECT_THROW(await(db->run([&](DatabaseSession& s) { s.insert(platforms, PlatformRecordsCompanion{}); })),
               InvalidDataError);
  await(db->close());
}

std::int64_t syncLevel(DatabaseSession& s) { return std::get<std::int64_t>(*s.queryValue("PRAGMA synchronous")); }

TEST(AppDatabase, CommitsGoThroughTheLogAndADeferredOneLowersOnlyItsOwnSync) {
  TempDir dir;
  LogCapture log;
  auto db = openDatabase(dir, "wal", std::nullopt, log.logger());
  EXPECT_EQ(await(db->run([](DatabaseSession& s) { return std::get<std::string>(*s.queryValue("PRAGMA journal_mode")); })),
            "wal");
  constexpr std::int64_t kFull = 2;
  constexpr std::int64_t kNormal = 1;
  EXPECT_EQ(await(db->run(syncLevel)), kFull);
  EXPECT_EQ(await(db->transaction(syncLevel)), kFull);
  EXPECT_EQ(await(db->transaction(syncLevel, Durability::deferred)), kNormal);
  EXPECT_EQ(await(db->run(syncLevel)), kFull);
  // Inside a synced transaction it commits with it.
  EXPECT_EQ(await(db->transaction([](DatabaseSession& s) { return s.transaction(syncLevel, Durability::deferred); })),
            kFull);
  // A failed one rolls back and leaves the level as it was.
  const PlatformRecordsTable platforms;
  EXPECT_THROW(await(db->transaction(
                   [&](DatabaseSession& s) {
                     s.insert(platforms, PlatformRecordsCompanion::insert("p1", "P", kT, kT));
                     throw std::runtime_error("abandon");
                   },
                   Durability::deferred)),
               std::runtime_error);
  EXPECT_EQ(await(db->run(syncLevel)), kFull);
  EXPECT_EQ(await(db->run([](DatabaseSession& s) { return count(s, "platform_records"); })), 0);
  await(db->close());
}

TEST(AppDatabase, ABulkTransactionLeavesTheLogForItsOwnLengthOnly) {
  TempDir dir;
  LogCapture log;
  auto db = openDatabase(dir, "bulk", std::nullopt, log.logger());
  struct Seen {
    std::string mode;
    std::int64_t cache = 0;
  };
  auto seen = [](DatabaseSession& s) {
    return Seen{std::get<std::string>(*s.queryValue("PRAGMA journal_mode")),
                std::get<std::int64_t>(*s.queryValue("PRAGMA cache_size"))};
  };
  const Seen before = await(db->run(seen));
  const Seen inside = await(db->bulkTransaction(seen));
  EXPECT_EQ(inside.mode, "delete");
  EXPECT_LT(inside.cache, before.cache);  // more KiB
  const Seen after = await(db->run(seen));
  EXPECT_EQ(after.mode, "wal");
  EXPECT_EQ(after.cache, before.cache);
  // Nested in another transaction it stays in the log.
  EXPECT_EQ(await(db->transaction([&](DatabaseSession& s) { return s.bulkTransaction(seen); })).mode, "wal");
  // A failed one rolls back and goes back to the log.
  const PlatformRecordsTable platforms;
  EXPECT_THROW(await(db->bulkTransaction([&](DatabaseSession& s) {
                 s.insert(platforms, PlatformRecordsCompanion::insert("p1", "P", kT, kT));
                 throw std::runtime_error("abandon");
               })),
               std::runtime_error);
  EXPECT_EQ(await(db->run(seen)).mode, "wal");
  EXPECT_EQ(await(db->run([](DatabaseSession& s) { return count(s, "platform_records"); })), 0);
  // Deferred commits after it still lower their sync: the session knows the log is back.
  EXPECT_EQ(await(db->transaction(syncLevel, Durability::deferred)), 1);

  // Its pages synced into the file ahead of the commit: a rollback still
  // undoes them, a commit keeps them.
  auto fill = [](DatabaseSession& s) {
    for (int i = 0; i < 300; ++i) s.insert(AppKvTable(), AppKvCompanion::insert("f" + std::to_string(i), std::string(3000, 'x')));
    s.syncWrittenPages();
  };
  const std::int64_t kvBefore = await(db->run([](DatabaseSession& s) { return count(s, "app_kv"); }));
  const auto fileBefore = std::filesystem::file_size(dir.path() / "bulk.sqlite");
  EXPECT_THROW(await(db->bulkTransaction([&](DatabaseSession& s) {
                 fill(s);
                 EXPECT_GT(std::filesystem::file_size(dir.path() / "bulk.sqlite"), fileBefore + 300 * 3000);
                 throw std::runtime_error("abandon");
               })),
               std::runtime_error);
  EXPECT_EQ(await(db->run([](DatabaseSession& s) { return count(s, "app_kv"); })), kvBefore);
  EXPECT_EQ(await(db->run([](DatabaseSession& s) { return std::get<std::string>(*s.queryValue("PRAGMA integrity_check")); })),
            "ok");
  await(db->bulkTransaction(fill));
  EXPECT_EQ(await(db->run([](DatabaseSession& s) { return count(s, "app_kv"); })), kvBefore + 300);
  // Outside a transaction, or under the log, it does nothing.
  await(db->run([](DatabaseSession& s) {
    s.syncWrittenPages();
    EXPECT_FALSE(s.syncWrittenPagesBeside().valid());
  }));
  await(db->transaction([](DatabaseSession& s) {
    s.syncWrittenPages();
    EXPECT_FALSE(s.syncWrittenPagesBeside().valid());
  }));
  await(db->close());
}

// The child of the test below: commits, synced and deferred, enough for the
// worker to copy the log into the file between them, then dies unclosed:
// after its last commit ("log"), or inside a bulk transaction that follows
// a committed one ("bulk"), also after syncing that transaction's pages into
// the file ("synced").
TEST(DISABLED_AppDatabaseKillChild, Run) {
  const char* folder = std::getenv("CINDRAL_KILL_CHILD_DIR");
  const char* where = std::getenv("CINDRAL_KILL_CHILD_AT");
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(where, nullptr);
  AppDatabase::Options options;
  options.documentsDirectory = QString::fromUtf8(folder);
  auto db = AppDatabase::create("killed", std::nullopt, AppLogger::named(QStringLiteral("Cindral.数据库")), options);
  const PlatformRecordsTable platforms;
  auto platform = [&](const char* id) {
    return [&platforms, id](DatabaseSession& s) { s.insert(platforms, PlatformRecordsCompanion::insert(id, "P", kT, kT)); };
  };
  auto filler = [](int batch) {
    return [batch](DatabaseSession& s) {
      for (int i = 0; i < 500; ++i) {
        s.insert(AppKvTable(), AppKvCompanion::insert("k" + std::to_string(batch * 500 + i), std::string(3000, 'x')));
      }
    };
  };
  await(db->transaction(platform("p0")));
  for (int batch = 0; batch < 4; ++batch) await(db->transaction(filler(batch), Durability::deferred));
  await(db->transaction(platform("p1"), Durability::deferred));
  const std::string_view at(where);
  if (at == "bulk" || at == "synced" || at == "beside") {
    await(db->bulkTransaction(filler(4)));
    await(db->bulkTransaction([&](DatabaseSession& s) {
      filler(5)(s);
      // "synced": its pages are in the file and on the disk when it dies;
      // "beside": the same, synced on a thread of its own while it writes on.
      if (at == "synced") {
        s.syncWrittenPages();
        filler(6)(s);
      }
      if (at == "beside") {
        std::future<void> synced = s.syncWrittenPagesBeside();
        EXPECT_TRUE(synced.valid());
        filler(6)(s);
        synced.wait();
      }
      std::raise(SIGKILL);
    }));
  }
  std::raise(SIGKILL);
}

TEST(AppDatabase, NothingCommittedIsLostWhenTheProcessIsKilled) {
  const struct {
    const char* at;
    std::int64_t values;
  } cases[] = {{"log", 2000}, {"bulk", 2500}, {"synced", 2500}, {"beside", 2500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    TempDir dir;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("CINDRAL_KILL_CHILD_DIR"), dir.qpath());
    environment.insert(QStringLiteral("CINDRAL_KILL_CHILD_AT"), QString::fromUtf8(c.at));
    const cindral::testing::ChildRun run =
        cindral::testing::runTestInChild(QStringLiteral("DISABLED_AppDatabaseKillChild.Run"), environment);
    ASSERT_TRUE(run.killed) << run.output.toStdString();
    if (std::string_view(c.at) == "log") {
      // The last commits were still in the log when it died.
      ASSERT_TRUE(std::filesystem::exists(dir.path() / "killed.sqlite-wal"));
      EXPECT_GT(std::filesystem::file_size(dir.path() / "killed.sqlite-wal"), 0u);
    } else {
      // It died with the rollback journal of its unfinished bulk write.
      EXPECT_TRUE(std::filesystem::exists(dir.path() / "killed.sqlite-journal"));
    }

    LogCapture log;
    auto db = openDatabase(dir, "killed", std::nullopt, log.logger());
    EXPECT_EQ(await(db->run([](DatabaseSession& s) { return count(s, "platform_records"); })), 2);
    EXPECT_EQ(await(db->run([](DatabaseSession& s) { return count(s, "app_kv"); })), c.values);
    EXPECT_EQ(await(db->run([](DatabaseSession& s) { return std::get<std::string>(*s.queryValue("PRAGMA integrity_check")); })),
              "ok");
    EXPECT_EQ(await(db->run([](DatabaseSession& s) { return std::get<std::string>(*s.queryValue("PRAGMA journal_mode")); })),
              "wal");
    await(db->close());
    // Closed, the file alone holds it all.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "killed.sqlite-wal"));
    auto raw = SqliteConnection::open(dir.file("killed.sqlite"));
    EXPECT_EQ(std::get<std::int64_t>(*raw.queryValue("SELECT count(*) FROM app_kv")), c.values);
  }
}

TEST(AppDatabase, WatchStreamsRerunOncePerCommitThatWroteTheirTables) {
  TempDir dir;
  LogCapture log;
  auto db = openDatabase(dir, "watch", std::nullopt, log.logger());
  const PlatformRecordsTable platforms;
  std::vector<std::size_t> seen;
  auto stream = db->watch<std::size_t>({"platform_records"}, [&](DatabaseSession& s) {
    return s.select(platforms).size();
  });
  auto sub = stream.listen([&](const std::size_t& n) { seen.push_back(n); });
  drainEvents([&] { return seen.size() == 1; });
  EXPECT_EQ(seen, (std::vector<std::size_t>{0}));

  // A batch of three writes: one re-run.
  await(db->batch([&](DatabaseSession& s) {
    for (const char* id : {"a", "b", "c"}) s.insert(platforms, PlatformRecordsCompanion::insert(id, "P", kT, kT));
  }));
  drainEvents([&] { return seen.size() == 2; });
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 3}));

  // Writes to other tables, a rolled-back transaction and a custom statement
  // that names no table do not re-run it.
  await(db->run([&](DatabaseSession& s) { s.insert(AppKvTable(), AppKvCompanion::insert("k", "v")); }));
  EXPECT_THROW(await(db->transaction([&](DatabaseSession& s) {
                 s.insert(platforms, PlatformRecordsCompanion::insert("d", "P", kT, kT));
                 throw std::runtime_error("no");
               })),
               std::runtime_error);
  await(db->run([](DatabaseSession& s) { s.execute("UPDATE platform_records SET sort_order = 1"); }));
  // A custom statement that names its table does.
  await(db->run([](DatabaseSession& s) {
    s.execute("DELETE FROM platform_records WHERE id = 'a'", {}, {"platform_records"});
  }));
  drainEvents([&] { return seen.size() == 3; });
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 3, 2}));

  // After cancelling nothing more arrives: a result would be delivered before
  // the later job's own completion.
  sub.cancel();
  await(db->run([&](DatabaseSession& s) { s.insert(platforms, PlatformRecordsCompanion::insert("e", "P", kT, kT)); }));
  await(db->run([](DatabaseSession& s) { s.queryValue("SELECT 1"); }));
  EXPECT_EQ(seen.size(), 3u);
  await(db->close());
}

// A watcher whose query was queued behind a write reads it already: that
// write does not run it again. Queued before the write, or settled, it does.
TEST(AppDatabase, AWatchRerunsOnlyForWritesItsQueryDidNotSee) {
  struct Case {
    const char* name;
    bool writeFirst;   // the write is queued before the watcher subscribes
    bool settleFirst;  // the watcher's first value arrives before the write
    int runs;
    std::vector<std::size_t> values;
  };
  const Case cases[] = {
      {"write queued first", true, false, 1, {1}},
      {"query queued first", false, false, 2, {0, 1}},
      {"query settled first", false, true, 2, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    LogCapture log;
    auto db = openDatabase(dir, "watch_order", std::nullopt, log.logger());
    await(db->run([](DatabaseSession& s) { s.queryValue("SELECT 1"); }));
    const PlatformRecordsTable platforms;
    std::atomic<int> runs = 0;
    std::vector<std::size_t> seen;
    auto write = [&] {
      return db->transaction([&](DatabaseSession& s) { s.insert(platforms, PlatformRecordsCompanion::insert("a", "P", kT, kT)); });
    };
    std::optional<QCoro::Task<void>> written;
    if (c.writeFirst) written.emplace(write());
    auto stream = db->watch<std::size_t>({"platform_records"}, [&](DatabaseSession& s) {
      ++runs;
      return s.select(platforms).size();
    });
    auto sub = stream.listen([&](const std::size_t& n) { seen.push_back(n); });
    if (c.settleFirst) drainEvents([&] { return !seen.empty(); });
    if (!written) written.emplace(write());
    await(std::move(*written));
    drainEvents([&] { return seen.size() == c.values.size(); });
    // A later job's completion comes after any rerun's value.
    await(db->run([](DatabaseSession& s) { s.queryValue("SELECT 1"); }));
    EXPECT_EQ(runs.load(), c.runs);
    EXPECT_EQ(seen, c.values);
    sub.cancel();
    await(db->close());
  }
}

TEST(AppDatabase, ClosingEndsTheWorker) {
  TempDir dir;
  LogCapture log;
  auto never = openDatabase(dir, "never", std::nullopt, log.logger());
  await(never->close());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "never.sqlite"));  // closing opens nothing
  EXPECT_THROW(await(never->run([](DatabaseSession& s) { s.queryValue("SELECT 1"); })), DatabaseClosedError);

  auto db = openDatabase(dir, "used", std::nullopt, log.logger());
  auto pending = db->run([](DatabaseSession& s) { return count(s, "app_kv"); });
  await(db->close());
  EXPECT_EQ(await(std::move(pending)), 0);  // queued before close: still ran
  EXPECT_TRUE(db->isClosed());
  EXPECT_THROW(await(db->run([](DatabaseSession& s) { s.queryValue("SELECT 1"); })), DatabaseClosedError);
}

// Threads that end right after their read (as a worker pool's do) must
// leave nothing behind that the database would later resume on them.
TEST(AppDatabase, BlockingReadsFromShortLivedThreadsGiveValuesAndErrors) {
  TempDir dir;
  LogCapture log;
  auto db = openDatabase(dir, "blocking", std::nullopt, log.logger());
  std::vector<std::int64_t> seen(8, -1);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&, i] {
        seen[i] = db->runBlocking([i](DatabaseSession& s) {
          return std::get<std::int64_t>(*s.queryValue("SELECT " + std::to_string(i)));
        });
      });
    }
    for (auto& t : threads) t.join();
    // Anything posted back to the owner thread runs now.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<std::int64_t>(i));
  std::thread failing([&] {
    EXPECT_THROW(db->runBlocking([](DatabaseSession& s) { s.queryValue("SELECT * FROM no_such_table"); }),
                 std::exception);
  });
  failing.join();
  await(db->close());
  EXPECT_THROW(db->runBlocking([](DatabaseSession& s) { s.queryValue("SELECT 1"); }), DatabaseClosedError);
}

TEST(DatabaseState, MustBeSuppliedAndRebuildsDependantsOnASwap) {
  TempDir dir;
  LogCapture log;
  {
    ProviderContainer bare;
    try {
      bare.read(appDatabaseProvider);
      ADD_FAILURE() << "read a database nobody supplied";
    } catch (const UnimplementedError& e) {
      EXPECT_STREQ(e.what(), "databaseStateProvider must be overridden during bootstrap.");
    }
  }
  auto first = openDatabase(dir, "first", std::nullopt, log.logger());
  auto second = openDatabase(dir, "second", std::nullopt, log.logger());
  ProviderContainer scope{{databaseStateProvider.overrideWith([first] { return std::make_shared<DatabaseState>(first); })}};
  EXPECT_EQ(scope.read(appDatabaseProvider), first);
  std::vector<std::shared_ptr<AppDatabase>> seen;
  auto sub = scope.listen(appDatabaseProvider, [&](const std::shared_ptr<AppDatabase>* /*previous*/,
                                                   const std::shared_ptr<AppDatabase>& next) { seen.push_back(next); });
  scope.notifier(databaseStateProvider)->setState(second);
  EXPECT_EQ(scope.read(appDatabaseProvider), second);
  EXPECT_EQ(seen, (std::vector<std::shared_ptr<AppDatabase>>{second}));
  await(first->close());
  await(second->close());
}

}  // namespace
}  // namespace cindral::db
