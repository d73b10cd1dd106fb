/*
 * Gives import tests a stored account and a way to commit CSV text and look at what was written.
 * SetUp listens to the log, builds the service with what it depends on, then stores acc1, which
 * commit() uses as the selected account. parse() turns text into the result that commit() takes,
 * and the query helpers read the tables afterwards. Tasks are waited for inside the helpers, so a
 * test reads top to bottom. TearDown lets go of the service before it stops the executor, and
 * leaves the base class's teardown for last.
 */
#pragma once
// A fresh database with accounts, the import service over it (on a real
// worker kernel executor), the "导入" logger's lines and plain-SQL reads.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/database/daos/dao_fixture.h"
#include "core/database/tables/import_issue_records.h"
#include "core/database/tables/import_run_records.h"
#include "core/database/tables/import_run_row_records.h"
#include "core/logging/root_logger.h"
#include "features/assets/data/asset_repository.h"
#include "features/import/data/activity_import_service.h"
#include "features/import/domain/csv_parser.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "platform/compute/kernel_executor.h"

namespace cindral::csvimport::testing {

using db::AccountRecord;
using db::DatabaseSession;
using db::UnixTime;
using db::testing::waitTask;

inline const QString kImportLogger = QStringLiteral("Cindral.导入");

class ImportTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    // The callback holds its own reference to the list instead of this, so a late log line cannot
    // reach a destroyed fixture.
    auto lines = importLines_;
    importSub_ = RootLogger::subscribe([lines](const LogRecord& r) {
      if (r.loggerName == kImportLogger) lines->push_back(r.message);
    });
    makeService(db);
    acc1 = addAccount("acc1", "Main", "USD");
  }
  void TearDown() override {
    service.reset();
    assets.reset();
    // The worker is stopped and waited for before the base class tears down. The null check covers
    // a SetUp that failed before makeService ran.
    if (executor) waitTask(executor->dispose());
    executor.reset();
    DaoTest::TearDown();
  }

  void makeService(std::shared_ptr<db::AppDatabase> database) {
    outbox = std::make_shared<const sync::SyncOutboxService>(*database);
    assets = std::make_shared<assets::AssetRepository>(database, AppLogger::named(kImportLogger), outbox);
    executor = std::make_shared<compute::WorkerKernelExecutor>();
    service = std::make_shared<ActivityImportService>(database, assets, executor, AppLogger::named(kImportLogger));
  }

  // Inserts in one run and reads back in another, so the returned record holds what the table
  // stores. A null database means the fixture's own; a test with a second database passes that
  // one.
  AccountRecord addAccount(const std::string& id, const std::string& name, const std::string& currency,
                           std::optional<std::string> number = std::nullopt,
                           std::shared_ptr<db::AppDatabase> database = nullptr) {
    auto c = db::AccountRecordsCompanion::insert(id, name, "securities", currency, UnixTime(1'000), UnixTime(1'000));
    c.accountNumber = number;
    auto target = database ? database : db;
    waitTask(target->run([c](DatabaseSession& s) { s.insert(db::AccountRecordsTable(), c); }));
    return waitTask(target->run([id](DatabaseSession& s) {
      const std::vector<db::SqlValue> args{id};
      return s.select(db::AccountRecordsTable(), "WHERE id = ?", args).front();
    }));
  }

  static ImportParseResult parse(const std::string& text, CsvImportConfig config = {}) {
    return CsvParser().parse(QByteArray::fromStdString(text), config);
  }

  ImportCommitResult commit(const ImportParseResult& r, ImportCommitOptions options = {}) {
    return waitTask(service->commit(acc1, r, std::move(options)));
  }

  std::vector<db::ActivityRecord> activities() {
    return run([](DatabaseSession& s) { return s.select(db::ActivityRecordsTable(), "ORDER BY id"); });
  }
  std::vector<db::ImportRunRecord> runs() {
    // Runs with an equal started_at tie, so rowid keeps them in insertion order and back() is the
    // latest run.
    return run([](DatabaseSession& s) { return s.select(db::ImportRunRecordsTable(), "ORDER BY started_at, rowid"); });
  }
  std::vector<db::ImportRunRowRecord> runRows(const std::string& runId) {
    return run([runId](DatabaseSession& s) {
      const std::vector<db::SqlValue> args{runId};
      return s.select(db::ImportRunRowRecordsTable(), "WHERE run_id = ? ORDER BY row_number", args);
    });
  }
  std::vector<db::ImportIssueRecord> issueRecords(const std::string& runId) {
    return run([runId](DatabaseSession& s) {
      const std::vector<db::SqlValue> args{runId};
      return s.select(db::ImportIssueRecordsTable(), "WHERE run_id = ? ORDER BY rowid", args);
    });
  }
  QStringList importLog() {
    // Log lines may still be queued; without this delivery the list could miss the last ones.
    RootLogger::deliverPending();
    return *importLines_;
  }

  std::shared_ptr<const sync::SyncOutboxService> outbox;
  std::shared_ptr<assets::AssetRepository> assets;
  std::shared_ptr<compute::KernelExecutor> executor;
  std::shared_ptr<ActivityImportService> service;
  AccountRecord acc1;

 private:
  std::shared_ptr<QStringList> importLines_ = std::make_shared<QStringList>();
  RootLogger::Subscription importSub_;
};

}  // namespace cindral::csvimport::testing
