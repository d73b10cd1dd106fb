/*
 * Connects a ring widget's view model to the providers in both directions. Listeners on quote,
 * mail and cloud state, plus the user id signal, funnel into one queued update that rereads the
 * sources and hands the model three complete states. The other way, the model's requested signal
 * reaches carryOut, which opens a page or starts one of three coroutines. Each coroutine has its
 * own running flag, which holds back repeated taps and is separate from the running state read
 * from the providers. The flags are plain bools, so this relies on a single thread's event loop.
 */
#include "features/sync/presentation/data_sync_widget_live.h"

#include <QTimer>

#include "features/auth/application/session_providers.h"
#include "features/data_sync/presentation/data_sync_widget_view_model.h"
#include "features/mail/data/mail_unread.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "features/sync/application/sync_controllers.h"
#include "features/sync/application/sync_providers.h"
#include "features/sync/data/engine/sync_engine.h"
#include "features/sync/presentation/data_sync_page_flow.h"
#include "features/sync/presentation/quiet_providers.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::sync {


DataSyncWidgetLive::DataSyncWidgetLive(ProviderContainer& scope, data_sync::DataSyncWidgetViewModel* model,
                                       Navigate navigate, Notify notify)
    : QObject(model), scope_(scope), model_(model), navigate_(std::move(navigate)), notify_(std::move(notify)) {
  // Accepts whatever a listener passes and drops it: update() reads the values afresh, so one
  // callable fits providers of different types.
  const auto queue = [this](const auto&...) { scheduleUpdate(); };
  listenQuietly(scope_, subscriptions_, cloudSyncActivityProvider, queue);
  listenQuietly(scope_, subscriptions_, syncPendingCountProvider, queue);
  listenQuietly(scope_, subscriptions_, syncDeadCountProvider, queue);
  listenQuietly(scope_, subscriptions_, syncConflictCountProvider, queue);
  listenQuietly(scope_, subscriptions_, quotes::syncProgressProvider, queue);
  listenQuietly(scope_, subscriptions_, quotes::syncInProgressProvider, queue);
  listenQuietly(scope_, subscriptions_, quotes::lastSyncReportProvider, queue);
  listenQuietly(scope_, subscriptions_, quotes::marketQuoteSyncPendingProvider, queue);
  listenQuietly(scope_, subscriptions_, mailUnreadProvider, queue);
  // The user id sits in a controller with its own signal, so its changes arrive over a Qt
  // connection instead of a provider listener.
  readQuietly(scope_, sessionUserIdProvider, [this](const std::shared_ptr<SessionUserIdController>& ids) {
    if (ids)
      userIdConnection_ =
          connect(ids.get(), &SessionUserIdController::userIdChanged, this, &DataSyncWidgetLive::scheduleUpdate);
  });
  connect(model, &data_sync::DataSyncWidgetViewModel::requested, this, &DataSyncWidgetLive::carryOut);
  // Fills the model at once; otherwise it would wait for the first change.
  update();
}

DataSyncWidgetLive::~DataSyncWidgetLive() { disconnect(userIdConnection_); }

// Folds a burst of changes into one update() from the event loop: if three providers fire in a
// row, the first starts the timer and the other two return on queued_. The timer's context is this
// object, so it does not fire after destruction.
void DataSyncWidgetLive::scheduleUpdate() {
  if (queued_) return;
  queued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before update(), so a change raised while it runs queues another pass instead of
    // being lost.
    queued_ = false;
    update();
  });
}

void DataSyncWidgetLive::update() {
  if (!model_) return;
  std::optional<quotes::QuoteSyncProgress> progress;
  readQuietly(scope_, quotes::syncProgressProvider, [&](const auto& v) { progress = v; });
  bool inProgress = false;
  readQuietly(scope_, quotes::syncInProgressProvider, [&](bool v) { inProgress = v; });
  std::optional<quotes::SyncReport> report;
  readQuietly(scope_, quotes::lastSyncReportProvider, [&](const AsyncValue<std::optional<quotes::SyncReport>>& v) {
    // The report is taken only when it is loaded, free of error and non-empty; otherwise the model
    // gets null.
    if (!v.hasError() && v.hasValue() && v.value()) report = *v.value();
  });
  int neverSynced = 0;
  readQuietly(scope_, quotes::marketQuoteSyncPendingProvider,
              [&](const quotes::MarketQuoteSyncPending& v) { neverSynced = v.count; });
  // The pointers lead into locals of this function, so they are good only until update() returns.
  model_->setMarket({progress ? &*progress : nullptr, report ? &*report : nullptr, neverSynced, inProgress});

  MailUnreadState mail;
  readQuietly(scope_, mailUnreadProvider, [&](const MailUnreadState& s) { mail = s; });
  model_->setMail({mail.hasMailbox(), mail.unreadCount(), mail.loading});

  data_sync::CloudEventsRingState events;
  readQuietly(scope_, sessionUserIdProvider, [&](const std::shared_ptr<SessionUserIdController>& ids) {
    events.signedIn = ids && ids->userId().has_value();
  });
  CloudSyncActivityState activity;
  readQuietly(scope_, cloudSyncActivityProvider, [&](const CloudSyncActivityState& s) { activity = s; });
  events.running = activity.running;
  // Adds the three counts of the last summary: 2 pushed, 5 pulled and 4 applied give 11. Without a
  // summary the field keeps its default.
  if (activity.lastSummary)
    events.processed = activity.lastSummary->pushed + activity.lastSummary->pulled + activity.lastSummary->applied;
  events.lastRunFailed = activity.lastError != nullptr;
  // A failed or not yet loaded count comes out as 0, just like a real zero.
  const auto count = [this](const auto& provider) {
    int n = 0;
    readQuietly(scope_, provider, [&](const AsyncValue<std::int64_t>& v) {
      if (!v.hasError() && v.hasValue()) n = static_cast<int>(v.value());
    });
    return n;
  };
  events.pending = count(syncPendingCountProvider);
  events.dead = count(syncDeadCountProvider);
  events.conflicts = count(syncConflictCountProvider);
  model_->setEvents(events);
}

bool DataSyncWidgetLive::working(data_sync::RingTap tap) const {
  using data_sync::RingTap;
  switch (tap) {
    case RingTap::syncMarket:
      return marketRunning_;
    case RingTap::refreshMail:
      return mailRunning_;
    case RingTap::syncEvents:
      return eventsRunning_;
    default:
      return false;
  }
}

// The task handles are dropped. A QCoro task runs at once up to its first suspension, so its flag
// is already set when this returns, and a second tap of the same kind stops at working().
// Different kinds may run side by side, and page taps are not held back.
void DataSyncWidgetLive::carryOut(data_sync::RingTap tap) {
  using data_sync::RingTap;
  if (working(tap)) return;
  switch (tap) {
    case RingTap::syncMarket:
      syncMarket();
      break;
    case RingTap::refreshMail:
      refreshMail();
      break;
    case RingTap::syncEvents:
      syncEvents();
      break;
    case RingTap::openMailInbox:
      if (navigate_) navigate_(QStringLiteral("/settings/mail"));
      break;
    case RingTap::openSyncSettings:
      if (navigate_) navigate_(QStringLiteral("/settings/sync"));
      break;
    case RingTap::openDataSync:
      if (navigate_) navigate_(QStringLiteral("/settings/data-sync"));
      break;
    case RingTap::none:
      break;
  }
}

void DataSyncWidgetLive::notify(const QString& text, bool isError) {
  if (notify_) notify_(text, isError);
}

// Each task holds a guard to this object: once the widget is gone the
// outcome is dropped and nothing here is touched.
QCoro::Task<void> DataSyncWidgetLive::syncMarket() {
  QPointer<DataSyncWidgetLive> self(this);
  ProviderContainer* scope = &scope_;
  marketRunning_ = true;
  // Carries the error past the catch block, because reporting it has to wait for the guard check.
  std::exception_ptr failure;
  try {
    auto controller = scope->read(quotes::quoteSyncControllerProvider);
    co_await controller->sync();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  marketRunning_ = false;
  if (failure) notify(AppLocalizations::of().settingsSyncFailed(dataSyncErrorText(failure)), true);
}

// Takes the same course as syncMarket(), but shows the bare error text without the sync-failed
// wording.
QCoro::Task<void> DataSyncWidgetLive::refreshMail() {
  QPointer<DataSyncWidgetLive> self(this);
  ProviderContainer* scope = &scope_;
  mailRunning_ = true;
  std::exception_ptr failure;
  try {
    auto mail = scope->notifier(mailUnreadProvider);
    co_await mail->refresh();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  mailRunning_ = false;
  if (failure) notify(dataSyncErrorText(failure), true);
}

// Reports success too, with the pushed and pulled counts. A stop is caught apart from other errors
// only to choose the wording: it is wrapped in the sync-failed text, the others appear bare.
QCoro::Task<void> DataSyncWidgetLive::syncEvents() {
  QPointer<DataSyncWidgetLive> self(this);
  // A local pointer, because the invalidations below run before the guard check, when this object
  // may be gone. The container itself must outlive the run.
  ProviderContainer* scope = &scope_;
  eventsRunning_ = true;
  std::optional<SyncRunSummary> summary;
  std::exception_ptr failure;
  bool stopped = false;
  try {
    auto controller = scope->notifier(cloudSyncActivityProvider);
    summary = co_await controller->run();
  } catch (const SyncStoppedException&) {
    stopped = true;
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  // The server's figures moved whether or not the widget is still shown.
  if (summary) {
    scope->invalidate(syncStatusProvider);
    scope->invalidate(syncCursorProvider);
  }
  if (!self) co_return;
  eventsRunning_ = false;
  const AppLocalizations& texts = AppLocalizations::of();
  if (summary)
    notify(texts.cloudSyncSyncComplete(summary->pushed, summary->pulled), false);
  else if (stopped)
    notify(texts.settingsSyncFailed(dataSyncErrorText(failure)), true);
  else
    notify(dataSyncErrorText(failure), true);
}

}  // namespace cindral::sync
