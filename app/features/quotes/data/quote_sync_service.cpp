/*
 * Brings stored quotes up to date for a list of assets or for all of them. sync() loads its inputs
 * in one database job, then starts a few worker coroutines that share one RunContext. Each worker
 * claims the next asset and hands it to syncAsset(), which checks for skips, plans a window,
 * fetches the quotes, and writes them with the bookkeeping in a second job. A failed fetch or
 * write becomes that asset's result and does not stop the others. The shared counters and the
 * in-flight set have no lock, so the coroutines must all resume on the same thread.
 */
#include "features/quotes/data/quote_sync_service.h"

#include <QElapsedTimer>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "core/database/daos/activity_dao.h"
#include "core/database/daos/asset_dao.h"
#include "core/database/daos/quote_dao.h"
#include "core/database/daos/quote_sync_state_dao.h"
#include "features/portfolio/domain/kernel/number_rules.h"

namespace cindral::quotes {

using market_data::MarketDataException;
using market_data::MarketQuote;

// State of one sync() call, shared by its workers. The assets, bounds and states are a snapshot
// from the start of the run and are not read again, while next, finished and summary change as the
// workers go.
struct QuoteSyncService::RunContext {
  std::vector<db::AssetRecord> assets;
  std::map<std::string, db::ActivityDateBounds> bounds;
  std::map<std::string, db::QuoteSyncStateRecord> states;
  std::optional<QDateTime> ledgerFirst;
  QDateTime today;
  SyncMode mode = SyncMode::incremental;
  bool explicitAssets = false;
  SyncCallbacks callbacks;
  std::size_t next = 0;
  int finished = 0;
  SyncSummary summary;
};

namespace {

QString dayText(const std::optional<QDateTime>& t) {
  return t ? t->toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("—");
}

QString utf8(const std::string& s) { return QString::fromStdString(s); }

// Ledger times are the machine's local times; quote days are UTC midnights.
QDateTime localTime(db::UnixTime t) { return QDateTime::fromSecsSinceEpoch(t.seconds()); }
QDateTime utcTime(db::UnixTime t) { return QDateTime::fromSecsSinceEpoch(t.seconds(), Qt::UTC); }

// Drops the asset from the in-flight set whatever way its sync ends.
struct InFlightGuard {
  // A reference into the service, which therefore has to outlive any sync still running.
  std::set<std::string>& set;
  std::string id;
  ~InFlightGuard() { set.erase(id); }
};

}  // namespace

QuoteSyncService::QuoteSyncService(std::shared_ptr<db::AppDatabase> database,
                                   std::shared_ptr<market_data::MarketDataClient> client,
                                   std::optional<AppLogger> logger, Clock clock)
    : db_(std::move(database)), client_(std::move(client)), logger_(std::move(logger)), clock_(std::move(clock)) {
  // Calling an empty std::function throws, so a missing clock is replaced by the system time in
  // UTC.
  if (!clock_) clock_ = [] { return QDateTime::currentDateTimeUtc(); };
}

// The same asset, day and provider give the same id, so fetching a day again addresses the same
// row, while two providers can each hold a quote for it. Asset a1 on 1 March 2024 from provider p
// becomes a1_20240301_p.
std::string QuoteSyncService::quoteRowId(const std::string& assetId, const QDateTime& day, const QString& provider) {
  return assetId + "_" + day.toString(QStringLiteral("yyyyMMdd")).toStdString() + "_" + provider.toStdString();
}

std::vector<db::QuoteRecordsCompanion> QuoteSyncService::toCompanions(const std::string& assetId,
                                                                      const std::vector<MarketQuote>& quotes,
                                                                      db::UnixTime now) {
  std::vector<db::QuoteRecordsCompanion> out;
  std::unordered_set<qint64> seen;
  // Walks from the back so that the last quote given for a day wins. Monday 10, Tuesday 11,
  // Tuesday 12 gives two rows, Tuesday 12 and then Monday 10, so the output order is reversed too.
  for (auto it = quotes.rbegin(); it != quotes.rend(); ++it) {
    const QDateTime day = it->day();
    if (!seen.insert(day.toSecsSinceEpoch()).second) continue;
    auto row = db::QuoteRecordsCompanion::insert(quoteRowId(assetId, day, it->provider), assetId,
                                                 db::UnixTime(day.toSecsSinceEpoch()), it->close,
                                                 it->currency.toStdString(), now);
    // Written even when absent, so a later answer without them clears them.
    row.open = it->open;
    row.high = it->high;
    row.low = it->low;
    row.volume = it->volume;
    row.source = it->provider.toStdString();
    out.push_back(std::move(row));
  }
  return out;
}

// Replays the posted activities to get the quantity held. The list must be oldest first, because a
// split scales only what was held before it: buy 10, split by 2, sell 20 ends at 0 and is closed,
// but with the split first it ends at -10, and any quantity other than zero counts as open.
PositionState QuoteSyncService::positionState(const std::vector<db::ActivityRecord>& activities) {
  // No activities at all gives the default state, which is open without a closing date.
  if (activities.empty()) return {};
  Decimal quantity;
  std::optional<db::UnixTime> latest;
  for (const db::ActivityRecord& a : activities) {
    if (a.status != "posted") continue;
    const Decimal q = a.quantity.value_or(Decimal());
    if (a.type == "buy" || a.type == "transfer_in") {
      quantity = quantity + q;
    } else if (a.type == "sell" || a.type == "transfer_out") {
      quantity = quantity - q;
    } else if (a.type == "split" && a.splitRatio && *a.splitRatio > Decimal()) {
      // A split with a missing, zero or negative ratio leaves the quantity alone, though it still
      // counts for the latest date.
      quantity = quantity * *a.splitRatio;
    }
    // Posted activities of any type move this date, so the closing date is that of the last posted
    // activity and not necessarily of the final sale.
    if (!latest || a.activityDate > *latest) latest = a.activityDate;
  }
  if (!quantity.isZero()) return {true, std::nullopt};
  return {false, latest ? std::optional<QDateTime>(localTime(*latest)) : std::nullopt};
}

// The source recorded by an earlier sync goes before the asset's own preference, and Yahoo is the
// last resort. syncAsset() uses the result to choose whose stored quotes count as already covered.
QString QuoteSyncService::effectiveProvider(const std::optional<db::QuoteSyncStateRecord>& state,
                                            const db::AssetRecord& asset) {
  if (state && !state->dataSource.empty()) return utf8(state->dataSource);
  if (asset.preferredProvider && !asset.preferredProvider->empty()) return utf8(*asset.preferredProvider);
  return market_data::provider_ids::yahoo;
}

QCoro::Task<SyncSummary> QuoteSyncService::sync(std::optional<std::vector<std::string>> assetIds, SyncMode mode,
                                                SyncCallbacks callbacks) {
  QElapsedTimer elapsed;
  elapsed.start();
  auto run = std::make_shared<RunContext>();
  run->mode = mode;
  run->explicitAssets = assetIds.has_value();
  run->callbacks = std::move(callbacks);
  {
    auto job = [assetIds, db = db_.get()](db::DatabaseSession& s) {
      RunContext c;
      if (assetIds) {
        std::vector<db::AssetRecord> found = db::assetDao(*db).getByIds(s, *assetIds);
        // The caller's order, each asset once.
        std::set<std::string> taken;
        for (const std::string& id : *assetIds) {
          auto it = std::find_if(found.begin(), found.end(), [&](const db::AssetRecord& a) { return a.id == id; });
          // Ids without a matching asset are dropped silently, so the total can be smaller than
          // the list passed in.
          if (it != found.end() && taken.insert(id).second) c.assets.push_back(*it);
        }
      } else {
        c.assets = db::assetDao(*db).getAll(s);
      }
      c.bounds = db::activityDao(*db).boundsByAsset(s);
      for (db::QuoteSyncStateRecord& r : db::quoteSyncStateDao(*db).getAll(s)) c.states[r.assetId] = std::move(r);
      if (auto first = db::activityDao(*db).firstActivityDateOverall(s)) c.ledgerFirst = localTime(*first);
      return c;
    };
    RunContext inputs = co_await db_->run(std::move(job));
    // Only the loaded fields are moved over. Assigning the whole object would reset the mode, the
    // explicit flag and the callbacks set above.
    run->assets = std::move(inputs.assets);
    run->bounds = std::move(inputs.bounds);
    run->states = std::move(inputs.states);
    run->ledgerFirst = inputs.ledgerFirst;
  }
  // Taken once, so that all assets are planned against the same day even if the run passes
  // midnight.
  run->today = syncDateOf(clock_().toUTC());
  const int total = static_cast<int>(run->assets.size());
  if (logger_) {
    logger_->info(QStringLiteral("[行情同步] 开始 | 模式=") + syncModeName(mode) + QStringLiteral(" | 资产=") +
                  QString::number(total));
  }
  if (run->callbacks.onTotal) run->callbacks.onTotal(total);

  // 20 assets get 8 workers and 3 assets get 3. With none, no worker starts, but onTotal still
  // receives 0 and the summary comes back empty.
  const int workers = std::min(kMaxWorkers, total);
  std::vector<QCoro::Task<void>> running;
  running.reserve(static_cast<std::size_t>(workers));
  // Tasks start at once; awaiting them in order waits for all.
  for (int i = 0; i < workers; ++i) running.push_back(worker(run));
  for (auto& task : running) co_await std::move(task);

  const SyncSummary& summary = run->summary;
  if (logger_) {
    logger_->info(QStringLiteral("[行情同步] 完成 | 成功=") + QString::number(summary.synced()) +
                  QStringLiteral(" | 失败=") + QString::number(summary.failed()) + QStringLiteral(" | 跳过=") +
                  QString::number(summary.skipped()) + QStringLiteral(" | 行情=") +
                  QString::number(summary.quotesSynced) + QStringLiteral(" | 并发=") + QString::number(workers) +
                  QStringLiteral(" | 耗时=") + QString::number(elapsed.elapsed()) + QStringLiteral("ms"));
  }
  co_return run->summary;
}

QCoro::Task<void> QuoteSyncService::worker(std::shared_ptr<RunContext> run) {
  while (run->next < run->assets.size()) {
    // The index is claimed before the first co_await. There is no suspension between the check and
    // the increment, so two workers cannot take the same asset.
    const std::size_t index = run->next++;
    AssetSyncResult result = co_await syncAsset(run->assets[index], run);
    if (result.quotes > 0) run->summary.quotesSynced += result.quotes;
    // Results are stored in the order the assets finish, which need not be the order of the asset
    // list.
    run->summary.results.push_back(result);
    // Kept in a local so that the callback gets this asset's own count.
    const int finished = ++run->finished;
    if (logger_) {
      if (result.isSkipped()) {
        logger_->info(QStringLiteral("[行情同步] ") + result.symbol + QStringLiteral(" | 跳过 | ") +
                      syncSkipReasonName(*result.skipReason));
      } else if (result.error) {
        logger_->warning(QStringLiteral("[行情同步] ") + result.symbol + QStringLiteral(" | 失败 | ") + *result.error);
      } else {
        logger_->info(QStringLiteral("[行情同步] ") + result.symbol + QStringLiteral(" | 成功 | provider=") +
                      result.provider.value_or(QString()) + QStringLiteral(" | 条数=") +
                      QString::number(result.quotes) + QStringLiteral(" | ") + dayText(result.firstDay) +
                      QStringLiteral("~") + dayText(result.lastDay) + QStringLiteral(" | 最新=") +
                      (result.lastClose ? QString::fromStdString(result.lastClose->toString()) : QString()) +
                      QStringLiteral(" ") + result.currency.value_or(QString()));
      }
    }
    if (run->callbacks.onResult) run->callbacks.onResult(result, finished, static_cast<int>(run->assets.size()));
  }
}

QCoro::Task<AssetSyncResult> QuoteSyncService::syncAsset(db::AssetRecord asset, std::shared_ptr<RunContext> run) {
  AssetSyncResult result;
  result.symbol = utf8(asset.symbol);
  result.name = utf8(asset.name);
  // These checks need no database or network access. The in-flight check comes last of the three
  // and before the guard exists: a guard made earlier would, on this early return, erase the mark
  // set by the other sync.
  if (kernel::isCashPlaceholderSymbol(asset.symbol)) {
    result.skipReason = SyncSkipReason::cashPlaceholder;
    co_return result;
  }
  if (asset.quoteMode != "market") {
    result.skipReason = SyncSkipReason::manualPricing;
    co_return result;
  }
  if (inFlight_.contains(asset.id)) {
    result.skipReason = SyncSkipReason::syncInProgress;
    co_return result;
  }
  // Nothing suspends between the check above and this insert, so two overlapping runs cannot both
  // get past it for the same asset.
  inFlight_.insert(asset.id);
  InFlightGuard guard{inFlight_, asset.id};

  std::optional<db::QuoteSyncStateRecord> state;
  if (auto it = run->states.find(asset.id); it != run->states.end()) state = it->second;
  // Automatic runs give up on an asset after ten failures in a row; an
  // explicit request is the way to try it again.
  if (!run->explicitAssets && state && state->errorCount > kMaxErrorCount) {
    result.skipReason = SyncSkipReason::tooManyErrors;
    co_return result;
  }

  std::optional<QString> failure;
  bool marketFailure = false;
  try {
    const QString provider = effectiveProvider(state, asset);
    SyncPlanningInputs inputs;
    {
      auto job = [db = db_.get(), id = asset.id, source = provider.toStdString()](db::DatabaseSession& s) {
        // The bounds cover only quotes from the chosen source. Days held from another provider do
        // not count as covered.
        return std::make_pair(db::quoteDao(*db).boundsForAsset(s, id, source), db::activityDao(*db).getForAsset(s, id));
      };
      auto [quoteBounds, activities] = co_await db_->run(std::move(job));
      const PositionState position = positionState(activities);
      inputs.hasOpenPosition = position.open;
      inputs.positionClosedAt = position.closedAt;
      // An asset without activities keeps both dates empty.
      if (auto b = run->bounds.find(asset.id); b != run->bounds.end()) {
        inputs.firstActivityDate = localTime(b->second.min);
        inputs.lastActivityDate = localTime(b->second.max);
      }
      if (quoteBounds.min) inputs.quoteMin = utcTime(*quoteBounds.min);
      if (quoteBounds.max) inputs.quoteMax = utcTime(*quoteBounds.max);
    }
    const bool isFx = asset.instrumentType == "fx";
    const std::optional<SyncWindow> window = windowFor(isFx, run->ledgerFirst, inputs, run->mode, run->today);
    // Leaves before onAssetStart, so an asset with nothing to fetch reports only through onResult.
    if (!window) {
      result.skipReason = SyncSkipReason::noQuoteWindow;
      co_return result;
    }
    if (logger_) {
      logger_->debug(QStringLiteral("[行情同步] ") + result.symbol + QStringLiteral(" | 窗口=") +
                     dayText(window->start) + QStringLiteral("~") + dayText(window->end) +
                     QStringLiteral(" | provider=") + provider + QStringLiteral(" | kind=") +
                     utf8(asset.instrumentType) + QStringLiteral(" | quoteMode=") + utf8(asset.quoteMode) +
                     QStringLiteral(" | quoteMin=") + dayText(inputs.quoteMin) + QStringLiteral(" | quoteMax=") +
                     dayText(inputs.quoteMax) + QStringLiteral(" | currency=") + utf8(asset.quoteCurrency));
    }
    if (run->callbacks.onAssetStart) run->callbacks.onAssetStart(result.symbol, provider);

    const std::vector<MarketQuote> quotes =
        co_await client_->history(asset, window->start.toUTC().date(), window->end.toUTC().date());
    // An empty answer is a skip and not a failure: neither the quotes nor the sync state are
    // written.
    if (quotes.empty()) {
      result.skipReason = SyncSkipReason::noDataForRange;
      co_return result;
    }
    const db::UnixTime now(clock_().toSecsSinceEpoch());
    std::vector<db::QuoteRecordsCompanion> rows = toCompanions(asset.id, quotes, now);
    // The first quote's provider stands for the whole answer. It is saved as the data source, so
    // the next sync measures its coverage against that provider.
    const QString source = quotes.front().provider;
    {
      auto write = [db = db_.get(), rows, id = asset.id, source = source.toStdString(), now](db::DatabaseSession& s) {
        db::quoteDao(*db).upsertAll(s, rows);
        auto created = db::QuoteSyncStateRecordsCompanion::insert(id, now, now);
        created.dataSource = source;
        // Creates the state row on the first sync and leaves an existing one as it is. It has to
        // come before the two updates below so that they find a row.
        s.insert(db::QuoteSyncStateRecordsTable(), created, db::InsertMode::InsertOrIgnore);
        db::quoteSyncStateDao(*db).setDataSource(s, id, source);
        db::quoteSyncStateDao(*db).updateAfterSync(s, id);
      };
      co_await db_->run(std::move(write));
    }
    // Counts the rows after duplicate days were dropped, which can be fewer than the quotes
    // received.
    result.quotes = static_cast<int>(rows.size());
    result.provider = source;
    // Front and back are taken as the oldest and newest quote, so this relies on the client
    // returning them in day order.
    result.firstDay = quotes.front().day();
    result.lastDay = quotes.back().day();
    result.lastClose = quotes.back().close;
    result.currency = quotes.back().currency;
    co_return result;
  } catch (const MarketDataException& e) {
    failure = e.toString();
    marketFailure = true;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  // C++ does not allow co_await inside a catch handler, so the handlers only note the failure and
  // the write happens here. Only market-data failures are recorded in the sync state; a database
  // or other error shows up in the result alone.
  if (marketFailure) {
    try {
      co_await db::quoteSyncStateDao(db_).updateAfterFailure(asset.id, failure->toStdString());
    } catch (const std::exception& e) {
      // Failing to record the failure is only logged, so the result still carries the original
      // error.
      if (logger_) logger_->warning(QStringLiteral("[行情同步] ") + result.symbol + QStringLiteral(" | 记录失败出错"), QString::fromUtf8(e.what()));
    }
  }
  result.error = failure;
  co_return result;
}

}  // namespace cindral::quotes
