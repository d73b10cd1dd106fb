// The ledger pages on the generated 200,000-activity ledger: the joined view
// data built once per ledger change (of the page's compact entries, as the
// database worker hands them on; the memory they hold: entries_mb), the transactions view model after a
// filter change and after one search keystroke (filter everything, rows and
// headers for the first 50), and the duplicate groups over all activities.
// Reads the file bench_ledger_data writes (run that one first).

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include "core/database/app_database.h"
#include "core/database/daos/account_dao.h"
#include "core/database/daos/activity_dao.h"
#include "core/database/daos/asset_dao.h"
#include "core/logging/app_logger.h"
#include "features/activities/data/activity_repository.h"
#include "features/activities/domain/duplicate_activities.h"
#include "features/activities/presentation/ledger_page_logic.h"
#include "features/activities/presentation/ledger_view_models.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/wait_task.h"

namespace cindral {
namespace {

// The same path is spelled out in the benchmark that writes the file, so the two have to change
// together.
const QString kFolder = QStringLiteral("/tmp/cindral-ledger-data-bench");

// Everything the benchmarks below share, held in memory: the full records for the duplicate
// search, and the compact entries with accounts and assets for the view data.
struct Ledger {
  activities::ActivityList activities;
  activities::ActivityEntryList entries;
  std::vector<db::AccountRecord> accounts;
  std::vector<db::AssetRecord> assets;
};

// Loads on the first call and hands the same object to every later one. Each benchmark calls it
// before its timing loop, so reading the database is not measured.
const Ledger& ledger() {
  static const Ledger loaded = [] {
    Ledger l;
    if (!QFileInfo::exists(kFolder + QStringLiteral("/ledger.sqlite"))) {
      std::fprintf(stderr, "run bench_ledger_data first: it writes %s/ledger.sqlite\n", qPrintable(kFolder));
      std::exit(1);
    }
    db::AppDatabase::Options o;
    o.documentsDirectory = kFolder;
    auto database =
        db::AppDatabase::create(QStringLiteral("ledger"), std::nullopt, AppLogger::named(QStringLiteral("bench")), o);
    auto all = testing::waitTask(db::activityDao(*database).getAll());
    // Records marked as deleted come back from the read as well and are dropped here, before
    // sorting and counting.
    std::erase_if(all, [](const db::ActivityRecord& a) { return a.deletedAt.has_value(); });
    // Newest activity first; on equal dates the one created later comes first, and the stable sort
    // keeps the read order when both times are equal.
    std::stable_sort(all.begin(), all.end(), [](const auto& x, const auto& y) {
      return x.activityDate != y.activityDate ? x.activityDate > y.activityDate : x.createdAt > y.createdAt;
    });
    l.activities = std::make_shared<const std::vector<db::ActivityRecord>>(std::move(all));
    // Built without accounts or assets, only to turn the records into the compact entries; the
    // benchmarks join those with the real lists.
    l.entries = activities::ActivityViewData::build(l.activities, {}, {}).activities;
    l.accounts = testing::waitTask(db::accountDao(*database).getAll(true));
    l.assets = testing::waitTask(db::assetDao(*database).getAll());
    testing::waitTask(database->close());
    return l;
  }();
  return loaded;
}

void BM_ActivityViewDataBuild(benchmark::State& state) {
  const Ledger& l = ledger();
  // Only the join is timed, since the entries were made while loading.
  for (auto _ : state) {
    auto data = activities::ActivityViewData::build(l.entries, l.accounts, l.assets);
    benchmark::DoNotOptimize(data);
  }
  state.counters["activities"] = static_cast<double>(l.activities->size());
  // Decimal megabytes: 25,000,000 bytes show as 25.
  state.counters["entries_mb"] = static_cast<double>(l.entries->memoryBytes()) / 1e6;
}

void BM_TransactionsFilterChange(benchmark::State& state) {
  const Ledger& l = ledger();
  activities::TransactionsViewModel vm(nullptr);
  vm.setExtraTypes(true);
  vm.setViewData(activities::ActivityViewData::build(l.entries, l.accounts, l.assets));
  int type = 0;
  for (auto _ : state) {
    // Runs through 1 to 13 and starts over: 0 gives 1, 12 gives 13, 13 gives 1 again. The value
    // differs from the one before in each iteration, so each is a real filter change.
    vm.selectType(type = (type % 13) + 1);
    benchmark::DoNotOptimize(vm.rowsModel().count());
  }
}

void BM_TransactionsSearchKeystroke(benchmark::State& state) {
  const Ledger& l = ledger();
  activities::TransactionsViewModel vm(nullptr);
  vm.setViewData(activities::ActivityViewData::build(l.entries, l.accounts, l.assets));
  bool longer = false;
  for (auto _ : state) {
    // Starts with "ab" and then alternates with "a", as if one letter were typed and deleted.
    // Repeating one text would leave nothing changed to measure.
    vm.setSearchText((longer = !longer) ? QStringLiteral("ab") : QStringLiteral("a"));
    benchmark::DoNotOptimize(vm.rowsModel().count());
  }
}

// Works on the full records, not the compact entries, and reports the group count of the last
// iteration.
void BM_FindDuplicateActivityGroups(benchmark::State& state) {
  const Ledger& l = ledger();
  std::size_t count = 0;
  for (auto _ : state) {
    auto groups = activities::findDuplicateActivityGroups(*l.activities);
    count = groups.size();
    benchmark::DoNotOptimize(groups);
  }
  state.counters["groups"] = static_cast<double>(count);
}

BENCHMARK(BM_ActivityViewDataBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransactionsFilterChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransactionsSearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicateActivityGroups)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cindral

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Installed before any benchmark runs, so the texts are in place when the view models are built.
  cindral::AppLocalizations::install(std::make_shared<cindral::AppLocalizationsEn>());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
