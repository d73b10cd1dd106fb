// The portfolio page view model with 2,000 holdings across 20 accounts: a
// type filter change, one search keystroke, a sort change and a grouping
// change, each with the first screenful of rows read as the list view
// would (the list is virtualised: hidden rows are never formatted).

#include <QCoreApplication>

#include <memory>

#include <benchmark/benchmark.h>

#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/assets/data/asset_repository.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/presentation/portfolio_home_page.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"

namespace cindral::portfolio {
namespace {

constexpr int kAccounts = 20;
constexpr int kPerAccount = 100;
const char* const kTypes[] = {"equity", "etf", "bond", "fund", "crypto"};

// Every figure is derived from the holding's running number, without randomness, so each run
// measures the same portfolio.
kernel::PortfolioSummary makeSummary() {
  kernel::PortfolioSummary s;
  s.baseCurrency = "USD";
  for (int a = 0; a < kAccounts; ++a) {
    kernel::AccountPortfolioResult acc;
    acc.accountId = "acc" + std::to_string(a);
    // The names repeat after seven accounts (acc0, acc7 and acc14 are all "Account 0"), so only
    // the id tells accounts apart.
    acc.name = "Account " + std::to_string(a % 7);
    acc.cash = Decimal(1000 + a);
    for (int i = 0; i < kPerAccount; ++i) {
      kernel::HoldingResult h;
      const int n = a * kPerAccount + i;
      h.accountId = acc.accountId;
      // Numbers 1500 to 1999 wrap round to asset0 to asset499, so those assets are held twice, in
      // two different accounts.
      h.assetId = "asset" + std::to_string(n % 1500);
      // 10007 is prime and larger than the number of holdings, so the symbols are scattered but
      // never repeat. They follow the holding and not the asset: asset0 is SYM0 as holding 0 and
      // SYM191 as holding 1500.
      h.symbol = "SYM" + std::to_string(n * 7919 % 10007);
      h.name = "Company " + std::to_string(n);
      h.currency = "USD";
      h.quantity = Decimal(1 + n % 50);
      h.costBasis = Decimal::parse(std::to_string(100 + n) + ".25");
      // Every thirteenth holding, from 0 on, keeps its market value, gain, weight and day change
      // unset, which puts rows without a valuation in the list. Holding 1 gets 121.5 against a
      // cost of 101.25, a gain of 20.25.
      if (n % 13 != 0) {
        h.marketValue = Decimal::parse(std::to_string(90 + (n * 31) % 500) + ".5");
        h.unrealizedGain = *h.marketValue - h.costBasis;
        h.weight = Decimal::parse("0.0005");
        h.dayChange = Decimal(n % 11 - 5);
      }
      acc.holdings.push_back(std::move(h));
    }
    s.accounts.push_back(std::move(acc));
  }
  return s;
}

// The ids must cover the same 1500 as the modulus in makeSummary(), or some holdings would find no
// asset record.
std::vector<db::AssetRecord> makeAssets() {
  std::vector<db::AssetRecord> out;
  for (int i = 0; i < 1500; ++i) {
    db::AssetRecord a;
    a.id = "asset" + std::to_string(i);
    a.instrumentType = kTypes[i % 5];
    a.sector = "Sector " + std::to_string(i % 12);
    // Every ninth asset has no country.
    a.country = i % 9 == 0 ? std::optional<std::string>() : std::optional<std::string>("C" + std::to_string(i % 6));
    out.push_back(std::move(a));
  }
  return out;
}

// The view model on fixed provider values, so no database or projection runs behind the measured
// changes.
struct Page {
  Page()
      : scope(std::vector<Override>{
            portfolioSummaryProvider.overrideWithValue(makeSummary()),
            kernelResultProvider.overrideWithValue(kernel::SharedKernelResult()),
            holdingsDataProvider.overrideWithValue(HoldingsData::empty()),
            projectionIssuesProvider.overrideWithValue(std::vector<kernel::ActivityIssue>{}),
            assets::assetsProvider.overrideWithValue(makeAssets()),
            accounts::allAccountsProvider.overrideWithValue(std::vector<db::AccountRecord>{})}),
        vm(scope, {}, nullptr) {
    // Handles the events already queued by the construction here, before a benchmark's timed loop
    // begins.
    QCoreApplication::processEvents();
  }
  // What the list view reads for its first screen.
  void readScreen(benchmark::State& state) {
    const auto& rows = vm.rowsModel();
    // A filter or grouping may leave fewer than 30 rows.
    const int n = std::min(30, rows.rowCount());
    for (int r = 0; r < n; ++r) {
      benchmark::DoNotOptimize(rows.data(rows.index(r), HoldingsRowsModel::TileRole));
      benchmark::DoNotOptimize(rows.data(rows.index(r), HoldingsRowsModel::MarketValueRole));
    }
    // Overwritten on each pass, so the counter shows the row count after the last change.
    state.counters["rows"] = rows.rowCount();
  }
  // Declared before vm, which is constructed from it and must be destroyed first.
  ProviderContainer scope;
  PortfolioHomeViewModel vm;
};

void BM_TypeFilterChange(benchmark::State& state) {
  Page page;
  int i = 0;
  for (auto _ : state) {
    // Cycles through 0, 1 and 2, so consecutive passes never set the same index.
    page.vm.setTypeIndex(i++ % 3);
    page.readScreen(state);
  }
}
BENCHMARK(BM_TypeFilterChange)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
  Page page;
  int i = 0;
  for (auto _ : state) {
    // Alternates between typing the "1" and deleting it, so both narrowing and widening the search
    // are in the mean.
    page.vm.setSearch(i++ % 2 ? QStringLiteral("sym1") : QStringLiteral("sym"));
    page.readScreen(state);
  }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_SortChange(benchmark::State& state) {
  Page page;
  int i = 0;
  for (auto _ : state) {
    page.vm.setSortIndex(i++ % 4);
    page.readScreen(state);
  }
}
BENCHMARK(BM_SortChange)->Unit(benchmark::kMillisecond);

void BM_GroupingChange(benchmark::State& state) {
  Page page;
  int i = 0;
  for (auto _ : state) {
    page.vm.setGroupingIndex(i++ % 4);
    page.readScreen(state);
  }
}
BENCHMARK(BM_GroupingChange)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cindral::portfolio

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Installed before the benchmarks run, since they build the pages.
  cindral::AppLocalizations::install(std::make_shared<cindral::AppLocalizationsEn>());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
