#include "features/portfolio/data/portfolio_service.h"

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <set>

#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "core/fx/fx_service.h"
#include "core/database/daos/asset_dao.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/account_dao.h"
#include "core/finance_settings/finance_settings.h"
#include "core/logging/logging_providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/activities/data/activity_repository.h"
#include "features/assets/data/asset_repository.h"
#include "features/accounts/data/portfolio_repository.h"
#include "features/dashboard/domain/dashboard_display_currencies.h"
#include "features/portfolio/data/cache_hit_ahead.h"
#include "features/portfolio/data/facts_patch_service.h"
#include "features/portfolio/data/projection_driver.h"
#include "features/portfolio/data/provider_wait.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/quotes/data/quote_sync_state.h"
#include "core/providers/completer.h"
#include "platform/compute/kernel_executor.h"
#include "platform/compute/projection_coordinator.h"
#include "portfolio/data/projection_repository.h"

namespace cindral::portfolio {

using kernel::SharedKernelResult;

namespace {

AppLogger projectionLogger(Ref& ref) { return ref.read(taggedLoggerProvider(QStringLiteral("投影"))); }

// Raised by every commit that writes activity or quote rows. The kernel
// result watches it instead of the activity and quote lists: it reads those
// rows from the file, and only as far as its work needs them (a cache hit
// reads none), so that no list of every quote is built and copied for it.
class LedgerRowsVersion : public Notifier<std::uint64_t> {
 protected:
  std::uint64_t build() override {
    std::shared_ptr<db::AppDatabase> database = ref().watch(db::appDatabaseProvider);
    if (database) {
      auto subscription = std::make_shared<StreamSubscription>(
          database->tableUpdates().listen([this](const std::set<std::string>& tables) {
            if (tables.contains("activity_records") || tables.contains("quote_records")) setState(++count_);
          }));
      ref().onDispose([subscription] { subscription->cancel(); });
    }
    return count_;
  }

 private:
  std::uint64_t count_ = 0;
};

const NotifierProvider<LedgerRowsVersion> ledgerRowsVersionProvider{"ledgerRowsVersionProvider",
                                                                    Lifetime::KeepAlive};

// Until the provider building with `ref` is rebuilt (or disposed), or at
// most `limit`.
QCoro::Task<void> untilRebuilt(Ref ref, std::chrono::milliseconds limit) {
  compute::Completer<Completed> done;
  ref.onDispose([done]() mutable { done.complete(Completed{}); });
  QTimer::singleShot(limit, [done]() mutable { done.complete(Completed{}); });
  co_await done.future();
}

// Until the provider has a value or an error; the caller reads which from
// the provider itself, so an error ends the wait without a throw.
template <class P>
QCoro::Task<void> arrived(Ref ref, const P& provider) {
  if (!ref.watch(provider).isLoading()) co_return;
  try {
    co_await ref.watchFuture(provider);
  } catch (...) {
  }
}

QCoro::Task<SharedKernelResult> computeKernelResult(Ref ref) {
  std::shared_ptr<projection::ProjectionRepository> repository = ref.watch(projectionRepositoryProvider);
  std::shared_ptr<HoldingsService> holdingsService = ref.watch(holdingsServiceProvider);
  const AppLogger logger = projectionLogger(ref);
  const std::shared_ptr<projection::ProjectionCoordinator> coordinator = ref.read(projectionCoordinatorProvider);
  const std::shared_ptr<FactsCache> factsCache = ref.read(factsCacheProvider);
  auto log = [logger](const std::string& line) { logger.info(QString::fromStdString(line)); };
  auto alive = [ref]() { return ref.mounted(); };
  auto ensureAlive = [&alive]() {
    if (!alive()) throw ProjectionAborted{};
  };

  if (ref.watch(quotes::syncInProgressProvider)) {
    if (SharedKernelResult last = coordinator->lastResult()) {
      log("[投影] 行情同步中，复用上一次投影结果");
      co_return last;
    }
    projection::SharedCachedProjection cache = co_await repository->load();
    ensureAlive();
    if (cache) {
      if (std::shared_ptr<const kernel::CanonicalFacts> facts = cache->facts()) {
        SharedKernelResult result = projection::hydrateCachedProjection(cache, *facts);
        co_await coordinator->remember(result);
        log("[投影] 行情同步中，已从持久化缓存恢复投影");
        co_return result;
      }
    }
    log("[投影] 行情同步中，无可用投影缓存，等待同步结束");
    co_await ref.watchFuture(syncIdleProvider);
    ensureAlive();
  }

  // (Each start, for profiling: a provider watched below starts it over.)
  logger.debug(QStringLiteral("[投影] 计算开始"));
  // Watched in this order, then awaited all at once: a value arriving while
  // another is awaited answers its own wait instead of starting this
  // provider over (at a warm start they arrive one after another, and
  // each start over began the wait anew).
  ref.watch(accounts::accountsProvider);
  std::shared_ptr<accounts::AccountRepository> accountRepository = ref.watch(accounts::accountRepositoryProvider);
  ref.watch(assets::assetsProvider);
  ref.watch(ledgerRowsVersionProvider);  // the activities and the quotes
  ref.watch(baseCurrencyProvider);
  ref.watch(timezoneProvider);
  // (Not the FX service: its rates are read by the run from the quotes, and
  // a write of any quote would start the computation over once it reloads.)
  ref.watch(holdingsDataProvider);
  const std::vector<std::string> displayCurrencies = ref.watch(dashboardDisplayCurrenciesProvider);
  auto accountsReady = ready(ref, accounts::accountsProvider);
  auto assetsReady = ready(ref, assets::assetsProvider);
  auto baseReady = ready(ref, baseCurrencyProvider);
  auto zoneArrived = arrived(ref, timezoneProvider);
  auto holdingsReady = ready(ref, holdingsDataProvider);

  co_await accountsReady;
  ensureAlive();
  auto inputs = std::make_shared<LedgerInputs>();
  inputs->accountRows = std::make_shared<const std::vector<db::AccountRecord>>(co_await accountRepository->getAll());
  ensureAlive();
  inputs->assetRows = co_await assetsReady;
  ensureAlive();
  // Activities and quotes come from the file, in the parts the work reads.
  inputs->activityRows = std::make_shared<const std::vector<db::ActivityRecord>>();
  inputs->quoteRows = std::make_shared<const std::vector<db::QuoteRecord>>();
  inputs->baseCurrency = (co_await baseReady)->toStdString();
  ensureAlive();
  co_await zoneArrived;
  ensureAlive();
  const AsyncValue<QString> zone = ref.watch(timezoneProvider);
  inputs->timezone = zone.valueOrNull() ? zone.valueOrNull()->toStdString() : std::string("UTC");
  const SharedHoldingsData holdings = *co_await holdingsReady;
  ensureAlive();

  // Pairs to the base currency for every currency the ledger and the
  // dashboard name.
  std::vector<std::string> accountCurrencies;
  for (const auto& a : inputs->accounts()) accountCurrencies.push_back(a.currency);
  std::vector<std::string> quoteCurrencies;
  for (const auto& a : inputs->assets()) quoteCurrencies.push_back(a.quoteCurrency);
  const std::vector<std::string> pairBases =
      requiredFxCurrencies(accountCurrencies, quoteCurrencies, inputs->baseCurrency, displayCurrencies);
  // Written at start and kept since: mostly every pair is among the assets,
  // and nothing need be asked of the database.
  bool pairsWritten = false;
  if (!FxService::pairsStoredAmong(pairBases, inputs->baseCurrency, inputs->assets())) {
    auto fx = std::make_shared<FxService>(repository->database(), std::vector<ExchangeRate>{});
    pairsWritten = co_await fx->ensurePairs(pairBases, inputs->baseCurrency);
    ensureAlive();
  }
  if (pairsWritten) {
    // The written pairs reach the watched assets, which rebuild this
    // provider: going on would read the whole ledger for a run that is
    // dropped (a new ledger's first start). Unless no rebuild comes.
    co_await untilRebuilt(ref, std::chrono::seconds(2));
    ensureAlive();
  }

  DriverOptions options;
  options.log = log;
  options.alive = alive;
  options.factsCache = factsCache.get();
  options.holdings = holdings ? holdings : HoldingsData::empty();
  std::shared_ptr<LedgerReader> reader = basicsLedgerReader(inputs, repository->database());
  // Of the parameter's own type: GCC 12 destroys a converted temporary
  // passed into an awaited coroutine twice.
  std::function<QCoro::Task<SharedLedgerInputs>()> loader = [reader]() -> QCoro::Task<SharedLedgerInputs> {
    co_return co_await reader->all();
  };
  // Held by the driver alone, which lets go of the rows it read off the UI thread.
  options.reader = std::move(reader);
  // The numbers show while a full run's write goes on; the write keeps the
  // store and the coordinator until it ends.
  options.writeBehind = [repository, coordinator](QCoro::Task<void> write) {
    [](std::shared_ptr<projection::ProjectionRepository>, std::shared_ptr<projection::ProjectionCoordinator>,
       QCoro::Task<void> pending) -> QCoro::Task<void> { co_await pending; }(repository, coordinator, std::move(write));
  };
  options.ahead = ref.read(cacheHitAheadProvider);
  // The result shown until now goes when the new one replaces it: once that
  // is published, what is left of it is freed off the UI thread (a ledger's
  // states and series take milliseconds to free, after every edit).
  SharedKernelResult previous = coordinator->lastResult();
  DriverOutcome outcome = co_await refreshProjection(*repository, *coordinator, std::move(loader), std::move(options));
  // Made on a worker; from now on read here.
  if (outcome.result) outcome.result->bindToCurrentThread();
  if (previous && previous != outcome.result) {
    QTimer::singleShot(0, [held = std::make_shared<SharedKernelResult>(std::move(previous))] {
      (void)QtConcurrent::run([last = std::move(*held)] {});
    });
  }
  co_return outcome.result;
}

}  // namespace

QCoro::Task<void> ensureLedgerFxPairs(std::shared_ptr<db::AppDatabase> database, AppLogger logger) {
  // What the kernel result reads: every account (archived ones too), the
  // live assets and the base currency setting. One job, submitted as this
  // is called: whatever is queued after it reads the pairs it wrote.
  auto ensure = [accounts = db::accountDao(*database), assets = db::assetDao(*database),
                 settings = db::appKvDao(*database)](db::DatabaseSession& s) {
    std::vector<std::string> accountCurrencies;
    std::vector<std::string> quoteCurrencies;
    for (const db::AccountRecord& a : accounts.getAll(s, true)) accountCurrencies.push_back(a.currency);
    for (const db::AssetRecord& a : assets.getAll(s)) quoteCurrencies.push_back(a.quoteCurrency);
    const std::string base = baseCurrencyFromStored(settings.read(s, kBaseCurrencyKey.toString())).toStdString();
    FxService::ensurePairsIn(s, assets, requiredFxCurrencies(accountCurrencies, quoteCurrencies, base, {}), base);
  };
  std::exception_ptr failure;
  try {
    co_await database->transaction(std::move(ensure));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      logger.warning(QStringLiteral("[投影] 启动时未能写入汇率对 | ") + QString::fromUtf8(e.what()));
    } catch (...) {
      logger.warning(QStringLiteral("[投影] 启动时未能写入汇率对"));
    }
  }
}

const Provider<std::shared_ptr<projection::ProjectionRepository>> projectionRepositoryProvider{
    "projectionRepositoryProvider",
    [](Ref ref) { return std::make_shared<projection::ProjectionRepository>(ref.watch(db::appDatabaseProvider)); },
    Lifetime::KeepAlive};

const Provider<std::shared_ptr<projection::ProjectionCoordinator>> projectionCoordinatorProvider{
    "projectionCoordinatorProvider",
    [](Ref ref) {
      const AppLogger logger = projectionLogger(ref);
      std::unique_ptr<compute::KernelExecutor> executor = compute::createKernelExecutor();
      logger.info(QStringLiteral("[投影] executor=") + QString::fromStdString(executor->typeName()));
      auto coordinator = std::make_shared<projection::ProjectionCoordinator>(
          std::move(executor), [logger](const std::string& line) { logger.info(QString::fromStdString(line)); });
      ref.onDispose([coordinator]() {
        // Runs on by itself; the coordinator stays alive until it ends.
        [](std::shared_ptr<projection::ProjectionCoordinator> c) -> QCoro::Task<void> {
          co_await c->dispose();
        }(coordinator);
      });
      return coordinator;
    },
    Lifetime::KeepAlive};

const Provider<std::shared_ptr<HoldingsService>> holdingsServiceProvider{
    "holdingsServiceProvider",
    [](Ref ref) { return std::make_shared<HoldingsService>(ref.watch(db::appDatabaseProvider)); }, Lifetime::KeepAlive};

const FutureProvider<SharedHoldingsData> holdingsDataProvider{
    "holdingsDataProvider",
    [](Ref ref) -> QCoro::Task<SharedHoldingsData> {
      std::shared_ptr<HoldingsService> service = ref.watch(holdingsServiceProvider);
      co_return co_await service->load();
    },
    Lifetime::KeepAlive};

const Provider<std::shared_ptr<FactsCache>> factsCacheProvider{
    "factsCacheProvider", [](Ref) { return std::make_shared<FactsCache>(); }, Lifetime::KeepAlive};

const FutureProvider<Completed> syncIdleProvider{"syncIdleProvider", [](Ref ref) -> QCoro::Task<Completed> {
                                                   if (!ref.watch(quotes::syncInProgressProvider)) co_return Completed{};
                                                   // Until the flag turns false and this provider rebuilds.
                                                   compute::Completer<Completed> idle;
                                                   ref.onDispose([idle]() mutable { idle.complete(Completed{}); });
                                                   co_return co_await idle.future();
                                                 }};

void DashboardDisplayCurrenciesController::updateFromWorkspace(const dashboard::DashboardWorkspace& workspace) {
  setState(dashboard::collectDashboardDisplayCurrencies(workspace));
}

const NotifierProvider<DashboardDisplayCurrenciesController> dashboardDisplayCurrenciesProvider{
    "dashboardDisplayCurrenciesProvider", Lifetime::KeepAlive};

const Provider<std::shared_ptr<CacheHitAhead>> cacheHitAheadProvider{
    "cacheHitAheadProvider", [](Ref) { return std::shared_ptr<CacheHitAhead>(); }, Lifetime::KeepAlive};

Override cacheHitAheadOverride(std::shared_ptr<db::AppDatabase> database, AppLogger logger) {
  std::shared_ptr<CacheHitAhead> ahead = CacheHitAhead::create(
      std::move(database), [logger](const std::string& line) { logger.info(QString::fromStdString(line)); });
  return cacheHitAheadProvider.overrideWithValue(std::move(ahead));
}

const FutureProvider<SharedKernelResult> kernelResultProvider{
    "kernelResultProvider", [](Ref ref) -> QCoro::Task<SharedKernelResult> { return computeKernelResult(ref); },
    Lifetime::KeepAlive};

std::optional<std::vector<std::string>> portfolioAccountIds(const std::optional<std::string>& selectedId,
                                                            const std::vector<db::PortfolioRecord>& portfolios,
                                                            const std::vector<db::AccountRecord>& accounts) {
  if (!selectedId) return std::nullopt;
  const auto firstDefault = std::find_if(portfolios.begin(), portfolios.end(), [](const db::PortfolioRecord& p) {
    return p.isDefault;
  });
  const bool selectedIsDefault = firstDefault != portfolios.end() && firstDefault->id == *selectedId;
  std::vector<std::string> ids;
  for (const auto& a : accounts) {
    if (a.portfolioId ? *a.portfolioId == *selectedId : selectedIsDefault) ids.push_back(a.id);
  }
  return ids;
}

std::string portfolioSummaryLogLine(const kernel::PortfolioSummary& summary) {
  using kernel::formatDecimalForLog;
  std::string line = "[组合] asOf=" + summary.asOf.dayKey();
  line += " total=" + formatDecimalForLog(summary.totalValue()) + " " + summary.baseCurrency;
  line += " market=" + formatDecimalForLog(summary.marketValue);
  line += " cash=" + formatDecimalForLog(summary.cash);
  line += " cost=" + formatDecimalForLog(summary.costBasis);
  line += " unrealized=" + formatDecimalForLog(summary.unrealizedGain);
  line += " realized=" + formatDecimalForLog(summary.realizedGain);
  line += " income=" + formatDecimalForLog(summary.income);
  line += " accounts=" + std::to_string(summary.accounts.size());
  line += " holdings=" + std::to_string(summary.holdings.size());
  return line;
}

const FutureProvider<std::optional<std::vector<std::string>>> portfolioAccountIdsProvider{
    "portfolioAccountIdsProvider",
    [](Ref ref) -> QCoro::Task<std::optional<std::vector<std::string>>> {
      const std::optional<std::string> selected = ref.watch(accounts::selectedPortfolioProvider);
      if (!selected) co_return std::nullopt;
      ref.watch(accounts::portfoliosProvider);
      ref.watch(accounts::accountsProvider);
      const auto portfolios = co_await ready(ref, accounts::portfoliosProvider);
      const auto activeAccounts = co_await ready(ref, accounts::accountsProvider);
      co_return portfolioAccountIds(selected, *portfolios, *activeAccounts);
    },
    Lifetime::KeepAlive};

const FutureProvider<kernel::PortfolioSummary> portfolioSummaryProvider{
    "portfolioSummaryProvider",
    [](Ref ref) -> QCoro::Task<kernel::PortfolioSummary> {
      ref.watch(kernelResultProvider);
      ref.watch(portfolioAccountIdsProvider);
      const AppLogger logger = ref.read(taggedLoggerProvider(QStringLiteral("组合")));
      const SharedKernelResult result = *co_await ready(ref, kernelResultProvider);
      const auto accountIds = co_await ready(ref, portfolioAccountIdsProvider);
      kernel::PortfolioSummary summary = kernel::buildPortfolioSummary(*result, *accountIds);
      logger.info(QString::fromStdString(portfolioSummaryLogLine(summary)));
      co_return summary;
    },
    Lifetime::KeepAlive};

const FutureProvider<std::vector<kernel::ActivityIssue>> projectionIssuesProvider{
    "projectionIssuesProvider",
    [](Ref ref) -> QCoro::Task<std::vector<kernel::ActivityIssue>> {
      const SharedKernelResult result = *co_await ready(ref, kernelResultProvider);
      co_return result->issues();
    },
    Lifetime::KeepAlive};

const StreamProvider<projection::ProjectionProgress> projectionProgressProvider{
    "projectionProgressProvider",
    [](Ref ref) {
      std::shared_ptr<projection::ProjectionCoordinator> coordinator = ref.watch(projectionCoordinatorProvider);
      return Stream<projection::ProjectionProgress>::fromSubscribe(
          [coordinator](StreamSink<projection::ProjectionProgress> sink) {
            auto subscription = std::make_shared<projection::ProgressSubscription>(coordinator->watch(
                [sink](const projection::ProjectionProgress& progress) mutable { sink.add(progress); }));
            return [subscription]() { subscription->cancel(); };
          });
    },
    Lifetime::KeepAlive};

const FutureProvider<std::optional<db::ProjectionStateRecord>> projectionStateProvider{
    "projectionStateProvider",
    [](Ref ref) -> QCoro::Task<std::optional<db::ProjectionStateRecord>> {
      ref.watch(projectionProgressProvider);  // every progress event reads again
      std::shared_ptr<projection::ProjectionRepository> repository = ref.watch(projectionRepositoryProvider);
      co_return co_await repository->stateRows().state();
    },
    Lifetime::KeepAlive};

Override quoteSyncProjectionPauseOverride() {
  return quotes::quoteSyncProjectionPauseProvider.overrideWith([](Ref ref) {
    std::shared_ptr<projection::ProjectionCoordinator> coordinator = ref.watch(projectionCoordinatorProvider);
    std::weak_ptr<projection::ProjectionCoordinator> weak = coordinator;
    return quotes::ProjectionPause{[weak]() {
                                     if (auto c = weak.lock()) c->suspend();
                                   },
                                   [weak]() {
                                     if (auto c = weak.lock()) c->resume();
                                   },
                                   [ref]() mutable -> QCoro::Task<void> {
                                     try {
                                       co_await ref.future(kernelResultProvider);
                                     } catch (...) {
                                       // A failed projection is reported by its own screens.
                                     }
                                   }};
  });
}

}  // namespace cindral::portfolio
