/*
 * Runs the shell's background work in static coroutines that hold their keeper only as a QPointer
 * and copy its services and logger before the first await, so the keeper may be deleted at any
 * suspension. The quote keeper makes one delayed pass: load the assets, wait for the first
 * projection, then synchronise, testing again after each wait whether that is still wanted. The
 * sync keeper turns permission, connectivity and application state into calls on its services. The
 * banner model compares the current error with the dismissed one to decide whether it shows.
 */
#include "app/shell/shell_keepers.h"

#include <QTimer>

#include "app/router/app_router.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "features/sync/presentation/sync_error_text.h"
#include "l10n/generated/app_localizations.h"

namespace cindral {

namespace {

// Holds the controller for the whole run, not the std::function around it.
QCoro::Task<void> runStartupQuoteSync(std::shared_ptr<quotes::QuoteSyncController> controller) {
  // An empty selection means all assets. The shared pointer is a parameter and so lives in the
  // coroutine frame, which keeps the controller alive until the sync ends.
  co_await controller->sync(std::nullopt, quotes::SyncMode::incremental, quotes::QuoteSyncTrigger::launch);
}

}  // namespace

const Provider<std::shared_ptr<QuoteStartupSync>> quoteStartupSyncProvider{
    "quoteStartupSyncProvider",
    [](Ref ref) {
      std::shared_ptr<quotes::QuoteSyncController> controller = ref.watch(quotes::quoteSyncControllerProvider);
      auto sync = std::make_shared<QuoteStartupSync>();
      // Either source is enough: the controller's own run, or the shared flag that says a sync is
      // in progress.
      sync->inProgress = [controller, ref]() mutable {
        return controller->isRunning() || ref.read(quotes::syncInProgressProvider);
      };
      sync->triggered = [ref]() mutable { return ref.read(quotes::startupQuoteSyncTriggeredProvider); };
      sync->markTriggered = [ref]() mutable { ref.notifier(quotes::startupQuoteSyncTriggeredProvider)->setState(true); };
      sync->sync = [controller] { return runStartupQuoteSync(controller); };
      const quotes::ProjectionPause pause = ref.read(quotes::quoteSyncProjectionPauseProvider);
      // Without a first result to wait for, the member stays empty and the keeper's run goes
      // straight on to the sync.
      if (pause.firstResult) sync->firstProjection = pause.firstResult;
      return sync;
    },
    Lifetime::KeepAlive};

// The first match decides. An empty list gives false, and so does one whose market-priced assets
// are all cash placeholders.
bool needsStartupQuoteSync(const std::vector<db::AssetRecord>& assets) {
  for (const db::AssetRecord& a : assets) {
    if (a.quoteMode == "market" && !kernel::isCashPlaceholderSymbol(a.symbol)) return true;
  }
  return false;
}

QuoteStartupKeeper::QuoteStartupKeeper(AssetLoader loadAssets, std::shared_ptr<QuoteStartupSync> sync,
                                       AppLogger logger, int delayMs, QObject* parent)
    : QObject(parent), loadAssets_(std::move(loadAssets)), sync_(std::move(sync)), logger_(std::move(logger)),
      delayMs_(delayMs) {}

void QuoteStartupKeeper::firstFrameShown() {
  if (started_) return;
  // Set before the delay begins, so a second call within it starts no second timer.
  started_ = true;
  // The timer is not tied to the keeper; the run checks that it still exists.
  QTimer::singleShot(delayMs_, [keeper = QPointer<QuoteStartupKeeper>(this)] {
    // The returned task is dropped and the coroutine carries on alone, which is why run catches
    // everything its awaited work throws.
    if (keeper) run(keeper);
  });
}

QCoro::Task<void> QuoteStartupKeeper::run(QPointer<QuoteStartupKeeper> keeper) {
  if (!keeper) co_return;
  // These copies belong to the coroutine frame; after an await the keeper's members may be gone.
  const AppLogger logger = keeper->logger_;
  const std::shared_ptr<QuoteStartupSync> sync = keeper->sync_;
  AssetLoader load = keeper->loadAssets_;
  try {
    const std::vector<db::AssetRecord> assets = co_await load();
    if (!keeper || !needsStartupQuoteSync(assets) || !sync) {
      if (keeper) emit keeper->finished();
      co_return;
    }
    if ((sync->inProgress && sync->inProgress()) || (sync->triggered && sync->triggered())) {
      emit keeper->finished();
      co_return;
    }
    // The first numbers before the quotes: the run would hold the first
    // projection back until the network answered.
    if (sync->firstProjection) co_await sync->firstProjection();
    // Asked a second time because another quote sync may have begun, or the keeper may have gone,
    // while the projection was awaited.
    if (!keeper || (sync->inProgress && sync->inProgress()) || (sync->triggered && sync->triggered())) {
      if (keeper) emit keeper->finished();
      co_return;
    }
    // Marked before the sync starts, so a sync that fails still counts and is not tried again in
    // this run.
    if (sync->markTriggered) sync->markTriggered();
    logger.info(QStringLiteral("[行情同步] 应用启动自动同步"));
    if (sync->sync) co_await sync->sync();
  } catch (const std::exception& e) {
    logger.warning(QStringLiteral("[行情同步] 启动自动同步失败 | ") + QString::fromUtf8(e.what()));
  } catch (...) {
    logger.warning(QStringLiteral("[行情同步] 启动自动同步失败 | 未知错误"));
  }
  if (keeper) emit keeper->finished();
}

SyncKeeper::SyncKeeper(std::shared_ptr<SyncKeeperServices> services, AppLogger logger, QObject* parent)
    : QObject(parent), services_(std::move(services)), logger_(std::move(logger)) {}

SyncKeeper::~SyncKeeper() {
  // QPointers to this object are cleared only later, in the QObject destructor; until then this
  // flag tells startSync and the event handlers that the keeper is ending.
  disposed_ = true;
  if (services_) services_->stopScheduler();
}

void SyncKeeper::setSyncAllowed(bool allowed) {
  // Stored before startSync, which reads it when the bootstrap ends. Allowed, then disallowed
  // during the bootstrap: the scheduler stays off. Allowed once more before it ends: the second
  // start returns at starting_, and the first one starts the scheduler.
  allowed_ = allowed;
  if (allowed) {
    startSync(QPointer<SyncKeeper>(this));
  } else if (services_) {
    services_->stopScheduler();
  }
}

QCoro::Task<void> SyncKeeper::startSync(QPointer<SyncKeeper> keeper) {
  if (!keeper || keeper->starting_ || !keeper->services_) co_return;
  keeper->starting_ = true;
  auto services = keeper->services_;
  const AppLogger logger = keeper->logger_;
  // A failed bootstrap is only logged; the scheduler start below still follows.
  try {
    co_await services->bootstrapSnapshotIfNeeded();
  } catch (const std::exception& e) {
    logger.warning(QStringLiteral("启动同步前快照引导失败 | ") + QString::fromUtf8(e.what()));
  } catch (...) {
    logger.warning(QStringLiteral("启动同步前快照引导失败 | 未知错误"));
  }
  // Signed out meanwhile: the keeper is gone and the scheduler stays off.
  if (!keeper || keeper->disposed_) co_return;
  // Cleared before the signal, so a receiver that allows sync again gets a new start.
  keeper->starting_ = false;
  if (keeper->allowed_) services->startScheduler();
  emit keeper->startFinished();
}

void SyncKeeper::connectivityChanged(bool connected) {
  if (disposed_ || !connected || !services_) return;
  services_->ensureSessionFresh();
}

void SyncKeeper::applicationStateChanged(Qt::ApplicationState state) {
  if (disposed_ || !services_) return;
  // The inactive state matches neither branch, so a mere loss of focus leaves the scheduler as it
  // is.
  if (state == Qt::ApplicationActive) {
    services_->handleAppResumed();
    services_->ensureSessionFresh();
  } else if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) {
    services_->handleAppBackgrounded();
  }
}

SyncErrorBannerModel::SyncErrorBannerModel(router::AppRouter* router, QObject* parent)
    : QObject(parent), router_(router) {}

void SyncErrorBannerModel::setSyncState(bool rowExists, bool enabled, const std::optional<QString>& lastError) {
  // No row, sync turned off and an empty text all count as no error, which hides the banner.
  std::optional<QString> next;
  if (rowExists && enabled && lastError && !lastError->isEmpty()) next = lastError;
  if (next == error_) return;
  error_ = next;
  emit changed();
}

QString SyncErrorBannerModel::errorText() const {
  if (!error_) return {};
  const std::shared_ptr<const AppLocalizations> texts = AppLocalizations::current();
  if (!texts) return *error_;
  return sync::syncLastErrorText(*texts, error_->toStdString(), sync::SyncErrorAdvice::left);
}

// The first test is needed: after an error was dismissed and then cleared, an empty error differs
// from the dismissed text and would otherwise show.
bool SyncErrorBannerModel::visible() const { return error_.has_value() && error_ != dismissed_; }

void SyncErrorBannerModel::dismiss() {
  dismissed_ = error_;
  emit changed();
}

void SyncErrorBannerModel::open() {
  if (router_) router_->push(QStringLiteral("/settings/data-sync"));
}

// The list is built on first use, so hooks can be added even during static initialisation,
// whatever the order of the source files.
std::vector<ShellKeepAliveHook>& shellKeepAliveHooks() {
  static std::vector<ShellKeepAliveHook> hooks;
  return hooks;
}

}  // namespace cindral
