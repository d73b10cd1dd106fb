#pragma once
// The generated ledger as a database file, the data of the benchmarks that
// run through the application's providers: 20 accounts, 500 assets, 50,000
// activities, ten years of daily closes for 200 assets, the FX pairs of the
// account currencies, two holdings-mode accounts with a monthly snapshot of
// 50 positions and an asset nobody holds.
//
// The file is built once under /tmp for the day it was made (delete the
// folder to rebuild).

#include <cstdint>
#include <memory>
#include <string>

#include "features/portfolio/domain/kernel/kernel_time.h"

namespace cindral::db {
class AppDatabase;
}

namespace cindral::bench {

// Today, the as-of day of the generated ledger.
kernel::KernelDate ledgerDatabaseToday();
std::string ledgerDatabaseFolder();
// The seconds of a day's local midnight.
std::int64_t ledgerLocalMidnight(kernel::KernelDate day);
// Builds the file when it is missing.
void ensureLedgerDatabase();
// Opens the file (building it first when missing).
std::shared_ptr<db::AppDatabase> openLedgerDatabase();

// The generator's ledger of a scale ("2k", "20k", "200k", as bench_projection
// and bench_window use it) as of today, so that the window's as-of day is
// the ledger's own, in a file of its own under /tmp (or
// CINDRAL_BENCH_LEDGER_DIR) for the day it was made, built when missing;
// null for another name.
std::shared_ptr<db::AppDatabase> openScaledLedgerDatabase(const std::string& scale);

}  // namespace cindral::bench
