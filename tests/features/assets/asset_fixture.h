/*
 * Sets up what the asset tests share, so that a test can call the repository and then compare
 * stored rows, log lines and outbox rows. SetUp resets the clock, subscribes to the logger and
 * builds the repository over the test's database. Repository calls are asynchronous and run
 * through waitTask. The clock and the time zone are state of the whole process, so they have to be
 * put back between tests.
 */
#pragma once
// A fresh database with an asset repository over it, a fixed clock, the
// "资产" logger's lines and the outbox rows it wrote.

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/database/daos/dao_fixture.h"
#include "core/database/daos/quote_dao.h"
#include "core/database/tables/sync_outbox_records.h"
#include "features/assets/data/asset_repository.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::assets::testing {

using db::DatabaseSession;
using db::UnixTime;
using db::testing::waitTask;

inline const QString kAssetLogger = QStringLiteral("Cindral.资产");

// The settable clock every repository of a test reads.
inline std::int64_t& fakeNowSeconds() {
  // A static inside an inline function is one object for the whole program. It is returned by
  // reference so that tests can set or advance it.
  static std::int64_t now = 1709280000;  // 2024-03-01T08:00:00Z
  return now;
}
inline UnixTime fakeNow() { return UnixTime::fromSeconds(fakeNowSeconds()); }

// Switches the process's local zone for one test and back.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedZone() {
    if (old_.empty()) ::unsetenv("TZ"); else ::setenv("TZ", old_.c_str(), 1);
    ::tzset();
  }

 private:
  std::string old_;
};

// Rows of the checked-in fixture of independently computed version-5 ids:
// kind, name, uuid.
struct UuidFixtureRow {
  std::string kind, name, uuid;
};
inline std::vector<UuidFixtureRow> uuidFixture() {
  std::vector<UuidFixtureRow> rows;
  const char* data = std::getenv("CINDRAL_TEST_DATA");
  // Without the variable the result is empty, so callers must check the row count or their loop
  // passes without testing anything.
  if (!data) return rows;
  std::ifstream in(std::string(data) + "/assets/sync_ids_v5.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first two tabs: in "a\tb\tc" they are at 1 and 3, which gives "a", substr(2,
    // 1) = "b" and substr(4) = "c".
    const auto a = line.find('\t');
    const auto b = line.find('\t', a + 1);
    rows.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return rows;
}

class AssetDataTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    // The clock outlives a test, so an earlier one may have moved it.
    fakeNowSeconds() = 1709280000;
    // The callback holds its own share of the list instead of reaching through the fixture.
    auto lines = assetLines_;
    assetSub_ = RootLogger::subscribe([lines](const LogRecord& r) {
      if (r.loggerName == kAssetLogger) lines->push_back(r.message);
    });
    outbox = std::make_shared<const sync::SyncOutboxService>(*db);
    // The clock is passed as a function, so later changes to it reach a repository that is already
    // built.
    repo = std::make_shared<AssetRepository>(db, AppLogger::named(kAssetLogger), outbox, &fakeNow);
  }

  QStringList assetLog() {
    RootLogger::deliverPending();
    return *assetLines_;
  }
  void clearAssetLog() {
    // Flushed first, or lines still queued from earlier steps would turn up after the clearing.
    RootLogger::deliverPending();
    assetLines_->clear();
  }

  std::vector<db::SyncOutboxRecord> outboxRows() {
    // Insertion order, which lets tests index the rows and take back() as the latest write.
    return run([](DatabaseSession& s) { return s.select(db::SyncOutboxRecordsTable(), "ORDER BY rowid"); });
  }

  db::AssetRecord create(AssetFindOrCreateRequest r) { return waitTask(repo->findOrCreate(std::move(r))); }
  static AssetFindOrCreateRequest request(std::string symbol, std::string currency, std::string mode = "manual") {
    AssetFindOrCreateRequest r;
    r.symbol = std::move(symbol);
    r.quoteCurrency = std::move(currency);
    r.name = "Name";
    r.quoteMode = std::move(mode);
    return r;
  }

  std::shared_ptr<const sync::SyncOutboxService> outbox;
  std::shared_ptr<AssetRepository> repo;

 private:
  std::shared_ptr<QStringList> assetLines_ = std::make_shared<QStringList>();
  // Declared after the list, so it is destroyed before it.
  RootLogger::Subscription assetSub_;
};

}  // namespace cindral::assets::testing
