/*
 * Runs quote synchronisations one after another and keeps the providers the UI watches in step
 * with them. A run goes from probing to syncing and ends as completed or failed; in between, the
 * service's callbacks update the counters and publish them. The projection is suspended before a
 * run first awaits anything and resumed after success and failure alike, once the quotes, the
 * conflict rebuild and the report have been dealt with. The providers at the top read the last
 * report and count the assets still waiting for a first sync.
 */
#include "features/quotes/application/quote_sync_controller.h"

#include <QStringList>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/asset_dao.h"
#include "core/database/daos/quote_sync_state_dao.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/market_data/market_data_providers.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/quotes/data/quote_sync_providers.h"
#include "core/providers/completer.h"

namespace cindral::quotes {

namespace {

AppLogger logger(Ref& ref) { return ref.read(taggedLoggerProvider(QStringLiteral("行情"))); }

// Rethrows the stored exception to recover its type. The market data handler comes first, so its
// toString is used even where a std::exception handler would match too.
QString errorText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const market_data::MarketDataException& m) {
    return m.toString();
  } catch (const std::exception& x) {
    return QString::fromUtf8(x.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace

// Watches the database object, not the stored value, so writing a new report does not refresh it.
// runOnce invalidates it at the end of each run for that reason.
const FutureProvider<std::optional<SyncReport>> lastSyncReportProvider{
    "lastSyncReportProvider", [](Ref ref) -> QCoro::Task<std::optional<SyncReport>> {
      std::shared_ptr<db::AppDatabase> database = ref.watch(db::appDatabaseProvider);
      const std::optional<QString> text = co_await db::appKvDao(database).read(kQuoteLastReportKey);
      if (!text) co_return std::nullopt;
      co_return SyncReport::fromJson(*text);
    }};

const StreamProvider<std::vector<db::QuoteSyncStateRecord>> quoteSyncStatesProvider{
    "quoteSyncStatesProvider",
    [](Ref ref) { return db::quoteSyncStateDao(ref.watch(db::appDatabaseProvider)).watchAll(); }};

const StreamProvider<std::vector<db::AssetRecord>> quoteSyncAssetsProvider{
    "quoteSyncAssetsProvider", [](Ref ref) { return db::assetDao(ref.watch(db::appDatabaseProvider)).watchAll(); }};

const Provider<MarketQuoteSyncPending> marketQuoteSyncPendingProvider{
    "marketQuoteSyncPendingProvider", [](Ref ref) {
      const auto* assets = ref.watch(quoteSyncAssetsProvider).valueOrNull();
      const auto* states = ref.watch(quoteSyncStatesProvider).valueOrNull();
      if (!assets || !states) return MarketQuoteSyncPending{};
      return countPendingQuoteSyncs(*assets, *states);
    }};

MarketQuoteSyncPending countPendingQuoteSyncs(const std::vector<db::AssetRecord>& assets,
                                              const std::vector<db::QuoteSyncStateRecord>& states) {
  // Holds pointers into states, so it must not outlive this call.
  std::map<std::string, const db::QuoteSyncStateRecord*> byAsset;
  for (const auto& s : states) byAsset[s.assetId] = &s;
  int n = 0;
  for (const auto& a : assets) {
    if (a.quoteMode != "market" || kernel::isCashPlaceholderSymbol(a.symbol)) continue;
    auto it = byAsset.find(a.id);
    // Take three market assets: one without a state row, one whose row has no sync time and no
    // errors, and one with no sync time and errorCount 1. The first two count, the third does not,
    // so the result is 2.
    if (it == byAsset.end() || (!it->second->lastSyncedAt && it->second->errorCount < 1)) ++n;
  }
  return {n};
}

// One run's hold on the controller. Waiters share ownership, so the completer survives the reset
// of running_.
struct QuoteSyncController::Turn {
  compute::Completer<bool> done;
};

void QuoteSyncController::publish(const QuoteSyncProgress& progress) {
  ref_.notifier(syncProgressProvider)->setState(progress);
}

QCoro::Task<SyncSummary> QuoteSyncController::sync(std::optional<std::vector<std::string>> assetIds, SyncMode mode,
                                                   QuoteSyncTrigger trigger) {
  // One run at a time: the first to finish would otherwise resume the
  // projection while the other still writes.
  while (running_) {
    // The local copy keeps the turn alive after the finishing run has reset running_. The loop
    // tests again after waking because another waiter may have gone first: if B and C wait for A
    // and B takes the turn, C then waits for B.
    std::shared_ptr<Turn> other = running_;
    co_await other->done.future();
  }
  // No await may come between the loop's last test and the assignment to running_, or two callers
  // could both find it empty.
  auto turn = std::make_shared<Turn>();
  running_ = turn;
  std::exception_ptr failure;
  SyncSummary summary;
  try {
    summary = co_await runOnce(std::move(assetIds), mode, trigger);
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared before the waiters wake, since one resumed from within complete() would otherwise
  // still find this finished turn. After complete() running_ may already belong to another run and
  // must not be touched.
  running_.reset();
  turn->done.complete(true);
  // Waiters only learn that the turn is over; the failure goes to the caller of this run alone.
  if (failure) std::rethrow_exception(failure);
  co_return summary;
}

QCoro::Task<SyncSummary> QuoteSyncController::runOnce(std::optional<std::vector<std::string>> assetIds,
                                                      SyncMode mode, QuoteSyncTrigger trigger) {
  const AppLogger log = logger(ref_);
  const QDateTime start = QDateTime::currentDateTime();
  QuoteSyncProgress progress;
  progress.phase = SyncPhase::probing;
  progress.startedAt = start;
  publish(progress);
  ref_.notifier(syncInProgressProvider)->setState(true);
  // Read once, so that the resume below belongs to the same pause as this suspend. Either hook may
  // be empty.
  const ProjectionPause pause = ref_.read(quoteSyncProjectionPauseProvider);
  if (pause.suspend) pause.suspend();
  log.info(QStringLiteral("[行情同步] 暂停投影，同步完成后统一重算"));

  std::exception_ptr failure;
  SyncSummary summary;
  try {
    std::shared_ptr<market_data::MarketDataClient> client = ref_.read(market_data::marketDataClientProvider);
    const market_data::ProviderHealthMap health = co_await client->probe(false);
    ref_.notifier(providerHealthProvider)->setState(health);
    QStringList up, down;
    for (const auto& [id, status] : health) (status.reachable ? up : down) << id;
    log.info(QStringLiteral("[行情同步] 数据源探测完成 | 可达=") + (up.isEmpty() ? QStringLiteral("无") : up.join(u',')) +
             QStringLiteral(" | 不可达=") + (down.isEmpty() ? QStringLiteral("无") : down.join(u',')));
    // An empty health map does not count as offline: a launch run gives up only if at least one
    // provider was probed and none was reachable. The throw lands in the handler below, so the run
    // is published as failed and the projection still resumes.
    if (trigger == QuoteSyncTrigger::launch && up.isEmpty() && !down.isEmpty()) {
      throw market_data::MarketDataException(market_data::MarketDataErrorType::noProvidersAvailable, std::nullopt,
                                             QStringLiteral("no quote provider is reachable"));
    }

    progress.phase = SyncPhase::syncing;
    publish(progress);
    // Shared by the callbacks, so each one publishes on top of what the others recorded. The local
    // progress does not see these updates.
    auto counters = std::make_shared<QuoteSyncProgress>(progress);
    SyncCallbacks callbacks;
    callbacks.onTotal = [this, counters](int n) {
      counters->total = n;
      publish(*counters);
    };
    callbacks.onAssetStart = [this, counters](const QString& symbol, const QString& provider) {
      counters->currentSymbol = symbol;
      counters->currentProvider = provider;
      publish(*counters);
    };
    callbacks.onResult = [this, counters](const AssetSyncResult& r, int finished, int n) {
      // Quotes are added whatever the outcome, so a result that ends in an error still contributes
      // those it reports. A skip reason takes precedence: a result with both a skip reason and an
      // error counts as skipped.
      counters->quotesSynced += r.quotes;
      if (r.skipReason) {
        ++counters->skipped;
      } else if (!r.error) {
        ++counters->succeeded;
      } else {
        ++counters->failed;
      }
      counters->total = n;
      counters->completed = finished;
      counters->currentSymbol = r.symbol;
      counters->currentProvider = r.provider.value_or(QString());
      publish(*counters);
    };
    std::shared_ptr<QuoteSyncService> service = ref_.read(quoteSyncServiceProvider);
    summary = co_await service->sync(std::move(assetIds), mode, std::move(callbacks));

    const QDateTime finished = QDateTime::currentDateTime();
    std::shared_ptr<db::AppDatabase> database = ref_.read(db::appDatabaseProvider);
    // A failed rebuild is only logged. The quotes are already synchronised by then, so the run
    // still stores its report and completes.
    std::optional<QString> rebuildError;
    try {
      co_await QuoteReconciliationService(database).rebuild();
    } catch (const std::exception& e) {
      rebuildError = QString::fromUtf8(e.what());
    }
    if (rebuildError) log.warning(QStringLiteral("[行情同步] 冲突重建失败 | ") + *rebuildError);

    const SyncReport report = SyncReport::fromSummary(summary, finished, start);
    co_await db::appKvDao(database).write(kQuoteLastReportKey, report.toJson());
    ref_.notifier(lastSyncSummaryProvider)->setState(summary);

    // Built afresh from the summary, so the final figures do not depend on the callbacks and the
    // current symbol and provider are left unset.
    QuoteSyncProgress done;
    done.phase = SyncPhase::completed;
    done.startedAt = start;
    done.total = done.completed = static_cast<int>(summary.results.size());
    done.succeeded = summary.synced();
    done.failed = summary.failed();
    done.skipped = summary.skipped();
    done.quotesSynced = summary.quotesSynced;
    done.finishedAt = finished;
    publish(done);
    progress = done;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const QString text = errorText(failure);
    log.error(QStringLiteral("[行情同步] 失败 | ") + text);
    // Starts from the last published state, so a run that fails midway keeps the counts it had
    // reached.
    std::optional<QuoteSyncProgress> last = ref_.read(syncProgressProvider);
    QuoteSyncProgress failed = last.value_or(progress);
    failed.phase = SyncPhase::failed;
    failed.error = text;
    failed.finishedAt = QDateTime::currentDateTime();
    publish(failed);
  }
  // Always: the projection runs again, once, over everything written.
  if (pause.resume) pause.resume();
  ref_.invalidate(lastSyncReportProvider);
  ref_.notifier(syncInProgressProvider)->setState(false);
  // Rethrown only now, so a failed run also resumes the projection and clears the in-progress
  // flag.
  if (failure) std::rethrow_exception(failure);
  co_return summary;
}

// Takes no turn, so it can run during a sync. Both set providerHealthProvider, and the later
// result stands.
QCoro::Task<market_data::ProviderHealthMap> QuoteSyncController::testProviders() {
  logger(ref_).info(QStringLiteral("[数据源检测] 手动触发"));
  std::shared_ptr<market_data::MarketDataClient> client = ref_.read(market_data::marketDataClientProvider);
  market_data::ProviderHealthMap health = co_await client->probe(true);
  ref_.notifier(providerHealthProvider)->setState(health);
  co_return health;
}

}  // namespace cindral::quotes
