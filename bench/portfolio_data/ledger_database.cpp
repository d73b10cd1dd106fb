/*
 * Creates SQLite ledgers on disk for benchmarks and opens them, with generated history that ends
 * on the current day. The first call of a day generates the inputs, writes them as rows and closes
 * the database; later calls find the file and only open it. The folder carries the day, so the
 * next day gets a new ledger. The standard ledger also receives accounts kept as monthly holdings
 * snapshots, while the scaled ones hold the generated rows alone, each scale in its own folder.
 */
#include "ledger_database.h"

#include <cstdlib>

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <set>
#include <string>
#include <vector>

#include "core/database/app_database.h"
#include "core/logging/app_logger.h"
#include "ledger_generator.h"
#include "ledger_rows.h"
#include "support/wait_task.h"

namespace cindral::bench {

namespace {

std::string file() { return ledgerDatabaseFolder() + "/ledger.sqlite"; }

// Blocks until the task is done and returns its result, which is why the lambdas below can capture
// locals by reference.
template <class T>
T finish(QCoro::Task<T> task) {
  return testing::waitTask(std::move(task));
}

std::shared_ptr<db::AppDatabase> openFile() {
  db::AppDatabase::Options o;
  o.documentsDirectory = QString::fromStdString(ledgerDatabaseFolder());
  return db::AppDatabase::create(QStringLiteral("ledger"), std::nullopt, AppLogger::named(QStringLiteral("bench")), o);
}

}  // namespace

// Read from the clock on each call, so a run that passes midnight moves on to a new folder.
kernel::KernelDate ledgerDatabaseToday() { return kernel::KernelDate::fromQDate(QDate::currentDate()); }

std::string ledgerDatabaseFolder() {
  // Benches run side by side each take their own copy when asked to.
  const std::string folder = "/tmp/cindral-portfolio-data-bench-" + ledgerDatabaseToday().dayKey();
  const char* base = std::getenv("CINDRAL_BENCH_LEDGER_DIR");
  // CINDRAL_BENCH_LEDGER_DIR wins over CINDRAL_BENCH_DIR, and an empty value counts as unset. With
  // a base set, the day alone names the subfolder.
  if (!base || !*base) base = std::getenv("CINDRAL_BENCH_DIR");
  return base && *base ? std::string(base) + "/" + ledgerDatabaseToday().dayKey() : folder;
}

// The instant at which the day starts in local time, in whole seconds, as the snapshot dates are
// stored.
std::int64_t ledgerLocalMidnight(kernel::KernelDate d) {
  return kernel::KernelTime::localWall(d).instantMicros() / kernel::KernelTime::kMicrosPerSecond;
}

void ensureLedgerDatabase() {
  const kernel::KernelDate kToday = ledgerDatabaseToday();
  // Existence is the only check: after a change to the shape or the rows below, delete the file to
  // have it rebuilt.
  if (QFileInfo::exists(QString::fromStdString(file()))) return;
  QDir().mkpath(QString::fromStdString(ledgerDatabaseFolder()));
  kernel::bench::LedgerShape shape;
  shape.accounts = 20;
  shape.assets = 500;
  shape.activities = 50'000;
  // Ten years of 261 weekdays, 2,610 quote days per asset.
  shape.quoteDaysPerAsset = 10 * 261;
  shape.asOf = kToday;
  kernel::KernelInputs in = kernel::bench::generateLedger(shape);
  // Daily closes for the first 200 assets only.
  std::set<std::string> quoted;
  for (int i = 0; i < 200; ++i) quoted.insert(in.assets[static_cast<std::size_t>(i)].id);
  // The other 300 assets keep their rows and activities but have no quotes.
  std::erase_if(in.quotes, [&](const kernel::KernelQuote& q) { return !quoted.contains(q.assetId); });
  auto database = openFile();
  finish(database->run([&in](db::DatabaseSession& s) { tools::writeLedgerRows(s, in); }));
  // Two holdings-mode accounts, a snapshot on the first of every month of
  // the last ten years, 50 positions each; and an asset nobody holds.
  finish(database->run([&in, &quoted](db::DatabaseSession& s) {
    // One transaction for all 240 snapshots and their 12,000 positions, instead of one per insert.
    s.transaction([&](db::DatabaseSession& tx) {
      std::vector<std::string> assets(quoted.begin(), quoted.end());
      tx.connection().exec(
          "INSERT INTO asset_records (id, symbol, name, kind, instrument_type, quote_currency, created_at, "
          "updated_at) VALUES ('unheld', 'UNHELD', 'Unheld', 'investment', 'equity', 'USD', 1000, 1000)");
      for (int h = 0; h < 2; ++h) {
        const std::string account = "holdings-" + std::to_string(h);
        tx.connection().exec("INSERT INTO account_records (id, name, type, currency, tracking_mode, created_at, "
                             "updated_at) VALUES ('" + account + "', 'Holdings " + std::to_string(h) +
                             "', 'securities', 'USD', 'holdings', 1000, 1000)");
        for (int m = 0; m < 120; ++m) {
          // Counting back from the first of the month avoids shortened dates. In March 2025, m = 0
          // gives 1 March 2025 and m = 119 gives 1 April 2015.
          const QDate month = QDate(ledgerDatabaseToday().year(), ledgerDatabaseToday().month(), 1).addMonths(-m);
          const std::string snapshot = account + "-" + std::to_string(m);
          const db::SqlValue args[] = {snapshot, account,
                                       ledgerLocalMidnight(kernel::KernelDate::fromQDate(month))};
          tx.execute("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, created_at) "
                     "VALUES (?, ?, ?, 1000)",
                     args, {"holdings_snapshot_records"});
          for (int p = 0; p < 50; ++p) {
            // The first account takes assets 0 to 49 in id order and the second 50 to 99, so they
            // share none.
            const std::string& asset = assets[static_cast<std::size_t>((h * 50 + p) % assets.size())];
            // Quantities run from 10 to 16 and shift each month, while the cost basis depends on
            // the position alone: m = 5, p = 4 gives 12 units at 500.
            const db::SqlValue row[] = {snapshot + "-" + std::to_string(p), snapshot, asset,
                                        std::to_string(10 + (m + p) % 7), std::to_string(100 * (p + 1))};
            tx.execute("INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency, "
                       "cost_basis) VALUES (?, ?, ?, ?, 'USD', ?)",
                       row, {"snapshot_position_records"});
          }
        }
      }
    });
  }));
  finish(database->close());
}

std::shared_ptr<db::AppDatabase> openLedgerDatabase() {
  ensureLedgerDatabase();
  return openFile();
}

// Returns null for a scale name the generator doesn't know. Only CINDRAL_BENCH_LEDGER_DIR can move
// the folder here.
std::shared_ptr<db::AppDatabase> openScaledLedgerDatabase(const std::string& scale) {
  std::optional<kernel::bench::LedgerShape> shape = kernel::bench::scaledLedgerShape(scale);
  if (!shape) return nullptr;
  // Set before the folder name and the generation, which both depend on it.
  shape->asOf = ledgerDatabaseToday();
  const char* base = std::getenv("CINDRAL_BENCH_LEDGER_DIR");
  const std::string folder = (base && *base ? std::string(base) : std::string("/tmp")) +
                             "/cindral-portfolio-data-bench-" + scale + "-" + shape->asOf.dayKey();
  db::AppDatabase::Options o;
  o.documentsDirectory = QString::fromStdString(folder);
  auto open = [&o] {
    return db::AppDatabase::create(QStringLiteral("ledger"), std::nullopt, AppLogger::named(QStringLiteral("bench")), o);
  };
  if (!QFileInfo::exists(QString::fromStdString(folder + "/ledger.sqlite"))) {
    QDir().mkpath(QString::fromStdString(folder));
    const kernel::KernelInputs in = kernel::bench::generateLedger(*shape);
    auto database = open();
    finish(database->run([&in](db::DatabaseSession& s) { tools::writeLedgerRows(s, in); }));
    // The writing handle is closed before the caller gets a fresh one.
    finish(database->close());
  }
  return open();
}

}  // namespace cindral::bench
