/*
 * Collects sync, market and mail state from the providers into ready-made values for a QML page,
 * and forwards the page's commands to DataSyncPageFlow. Provider changes do not update single
 * fields: they queue one refresh, which reads everything again and emits changed() once. Flow
 * callbacks run the other way, setting the busy and progress fields and asking questions through
 * the bridge. They hold a guarded pointer, since a running coroutine can outlive the view model.
 * Snapshot progress has its own signal, wired to the snapshot service when the progress dialog
 * first opens.
 */
#include "features/sync/presentation/data_sync_page_view_model.h"
#include "features/sync/presentation/sync_error_text.h"

#include <QColor>
#include <QLocale>
#include <QTimer>
#include <QVariantMap>

#include "core/widgets/page_services.h"
#include "features/auth/application/session_providers.h"
#include "features/data_sync/presentation/data_sync_rings.h"
#include "features/mail/data/mail_unread.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "features/sync/application/sync_controllers.h"
#include "features/sync/application/sync_providers.h"
#include "features/sync/data/engine/sync_snapshot_service.h"
#include "features/sync/presentation/data_sync_page_flow.h"
#include "features/sync/presentation/sync_page_bridge.h"
#include "l10n/generated/app_localizations.h"
#include "features/sync/presentation/quiet_providers.h"

namespace cindral::sync {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

// Flattens a ring into a map that QML can read by key. A ring without a highlight of its own takes
// the accent colour; the track colour goes into the slice calculation.
QVariantMap ringMap(const data_sync::RingData& ring, const QColor& accent, const QColor& track) {
  QVariantList slices;
  for (const auto& slice : data_sync::syncRingSlices(ring.segments, track))
    slices.append(QVariantMap{{QStringLiteral("value"), slice.value}, {QStringLiteral("color"), slice.color}});
  return {{QStringLiteral("ringId"), ring.id},
          {QStringLiteral("text"), ring.text()},
          {QStringLiteral("icon"), ring.icon},
          {QStringLiteral("slices"), slices},
          {QStringLiteral("badge"), data_sync::syncRingBadgeText(ring.badgeCount)},
          {QStringLiteral("busy"), ring.busy},
          {QStringLiteral("ringColor"), ring.highlight.value_or(accent)}};
}

// An error hides any value still held beside it, so callers fall back to their defaults rather
// than show a stale figure.
template <class T>
const T* asyncValue(const AsyncValue<T>& value) {
  return value.hasError() ? nullptr : value.valueOrNull();
}

// An invalid time gives an empty text. The date follows the user's locale, while the time is fixed
// to 24-hour HH:mm; both are in local time.
QString reportTimeText(const QDateTime& finishedAt) {
  if (!finishedAt.isValid()) return {};
  const QLocale locale;
  return locale.toString(finishedAt.toLocalTime().date(), QLocale::ShortFormat) + u' ' +
         finishedAt.toLocalTime().toString(QStringLiteral("HH:mm"));
}

// Lets a void slot start a coroutine without waiting for it. The task is handed over as a
// parameter because parameters move into the coroutine frame; a capture would die with the
// temporary lambda at the end of this statement, while the coroutine may still be suspended.
void detachTask(QCoro::Task<void> task) {
  [](QCoro::Task<void> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task));
}

}  // namespace

QString restorePhaseLabel(int phase) {
  const AppLocalizations& t = texts();
  switch (static_cast<SyncRestorePhase>(phase)) {
    // Idle shares the selecting text because the progress dialog opens before the restore call, so
    // it can be visible before the service has left idle.
    case SyncRestorePhase::idle:
    case SyncRestorePhase::selecting:
      return t.cloudSyncRestoreSelecting();
    case SyncRestorePhase::downloading:
      return t.cloudSyncRestoreDownloading();
    case SyncRestorePhase::replacing:
      return t.cloudSyncRestoreReplacing();
    case SyncRestorePhase::catchingUp:
      return t.cloudSyncRestoreCatchingUp();
    case SyncRestorePhase::ready:
      return t.cloudSyncRestoreReady();
    // Covers the failed phase and also any number that matches no phase.
    default:
      return t.cloudSyncRestoreFailed();
  }
}

struct DataSyncPageViewModel::Colors {
  data_sync::DataSyncPalette palette;
};

DataSyncPageViewModel::DataSyncPageViewModel(ProviderContainer& scope, QmlPageBridge* bridge,
                                             QObject* parent)
    : QObject(parent), scope_(scope), bridge_(bridge), colors_(std::make_unique<Colors>()) {
  // A bridge without a parent is adopted and deleted with the view model; one that has a parent
  // stays with its owner.
  if (bridge && !bridge->parent()) bridge->setParent(this);
  // Fallback colours, so the first refresh has a full palette before the page supplies its theme.
  // flow_ is still null here, which keeps setThemeColors from refreshing too early.
  setThemeColors(false, QColor(0x1e, 0x6b, 0xd6), QColor(0x7d, 0x52, 0x60), QColor(0xba, 0x1a, 0x1a),
                 QColor(0x79, 0x74, 0x7e), QColor(0xe6, 0xe0, 0xe9));

  // The actions live in the flow's shared state and can be called after this object is gone, so
  // those that touch it go through this pointer and do nothing once it is null.
  QPointer<DataSyncPageViewModel> self(this);
  DataSyncPageFlow::Actions actions;
  // The container is captured by reference, without a guard like self, so it has to outlive any
  // run that may still call these actions.
  actions.runSync = [&scope]() -> QCoro::Task<SyncRunSummary> {
    auto controller = scope.notifier(cloudSyncActivityProvider);
    co_return co_await controller->run();
  };
  // The bridge is looked up when the question is asked, not when the action is built; once the
  // view model is gone, a null bridge is passed.
  const auto ask = [self](QString title, QString message, QString confirmLabel) {
    return askBridge(self ? self->bridge_ : nullptr, ConfirmRequest{title, message, confirmLabel, false});
  };
  actions.confirmSnapshotRequired = [ask]() {
    return ask(texts().cloudSyncSnapshotRequiredTitle(), texts().cloudSyncSnapshotRequiredMessage(),
               texts().cloudSyncSnapshotRestoreAndSync());
  };
  actions.confirmRestore = [ask]() {
    return ask(QString(), texts().cloudSyncSnapshotRestoreConfirm(), texts().cloudSyncSnapshotRestore());
  };
  actions.restoreLatest = [&scope]() -> QCoro::Task<SyncSnapshotResult> {
    // The local shared pointer keeps the service alive throughout the wait, even if the provider
    // drops it meanwhile.
    auto service = scope.read(syncSnapshotServiceProvider);
    co_return co_await service->restoreLatest();
  };
  actions.createSnapshot = [&scope]() -> QCoro::Task<SyncSnapshotResult> {
    auto service = scope.read(syncSnapshotServiceProvider);
    co_return co_await service->createSnapshot();
  };
  actions.syncMarket = [&scope]() -> QCoro::Task<quotes::SyncSummary> {
    auto controller = scope.read(quotes::quoteSyncControllerProvider);
    co_return co_await controller->sync();
  };
  // Both providers are also listened to below, so their new values reach the page through the
  // normal queued refresh.
  actions.invalidateServerFigures = [self]() {
    if (!self) return;
    self->scope_.invalidate(syncStatusProvider);
    self->scope_.invalidate(syncCursorProvider);
  };
  actions.showMessage = [self](const QString& message, bool isError) {
    if (self && self->bridge_) self->bridge_->showMessage(message, isError);
  };
  actions.openProgress = [self](bool restoring) {
    if (!self) return;
    self->progressRestoring_ = restoring;
    self->progressOpen_ = true;
    // Connects to the service before progressChanged is emitted, so a dialog reading the phase in
    // response already sees the live service.
    self->watchSnapshotService();
    emit self->progressChanged();
  };
  actions.closeProgress = [self]() {
    if (!self) return;
    self->progressOpen_ = false;
    emit self->progressChanged();
  };
  actions.busyChanged = [self](bool busy) {
    if (!self) return;
    self->snapshotBusy_ = busy;
    emit self->changed();
  };
  flow_ = std::make_unique<DataSyncPageFlow>(std::move(actions));

  // Accepts whatever arguments a provider sends and ignores them, as refresh reads the current
  // values itself.
  const auto queue = [this](const auto&...) { scheduleRefresh(); };
  listenQuietly(scope_, subscriptions_, cloudSyncActivityProvider, queue);
  listenQuietly(scope_, subscriptions_, syncPendingCountProvider, queue);
  listenQuietly(scope_, subscriptions_, syncDeadCountProvider, queue);
  listenQuietly(scope_, subscriptions_, syncConflictCountProvider, queue);
  listenQuietly(scope_, subscriptions_, syncStateProvider, queue);
  listenQuietly(scope_, subscriptions_, syncCursorProvider, queue);
  listenQuietly(scope_, subscriptions_, syncStatusProvider, queue);
  listenQuietly(scope_, subscriptions_, quotes::syncProgressProvider, queue);
  listenQuietly(scope_, subscriptions_, quotes::syncInProgressProvider, queue);
  listenQuietly(scope_, subscriptions_, quotes::lastSyncReportProvider, queue);
  listenQuietly(scope_, subscriptions_, quotes::marketQuoteSyncPendingProvider, queue);
  listenQuietly(scope_, subscriptions_, mailUnreadProvider, queue);
  // A change of user is a signal on the controller object, so it needs a Qt connection besides the
  // provider listeners. The handle is kept for the destructor.
  readQuietly(scope_, sessionUserIdProvider, [this](const std::shared_ptr<SessionUserIdController>& ids) {
    if (ids) userIdConnection_ = connect(ids.get(), &SessionUserIdController::userIdChanged, this,
                                         &DataSyncPageViewModel::scheduleRefresh);
  });
  // Runs directly instead of being queued, so all values are filled in before the constructor
  // returns.
  refresh();
}

// The flow is closed while this object's members still exist. The guarded pointer alone would not
// do: it becomes null only later, in the QObject destructor.
DataSyncPageViewModel::~DataSyncPageViewModel() {
  disconnect(userIdConnection_);
  flow_.reset();
}

QObject* DataSyncPageViewModel::bridge() const { return bridge_.data(); }

QString DataSyncPageViewModel::supportAddress() const { return QStringLiteral(CINDRAL_SUPPORT_EMAIL); }

QVariantMap DataSyncPageViewModel::ringGeometry(double size, double iconScale) const {
  return data_sync::syncRingGeometryMap(size, 72, iconScale);
}

void DataSyncPageViewModel::setThemeColors(bool dark, const QColor& primary, const QColor& tertiary,
                                           const QColor& error, const QColor& outline,
                                           const QColor& surfaceContainerHighest) {
  auto& p = colors_->palette;
  p.success = data_sync::syncRingSuccessColor(dark);
  p.skipped = data_sync::syncRingSkippedColor(dark);
  p.error = error;
  p.outline = outline;
  QColor track = surfaceContainerHighest;
  track.setAlphaF(0.55f);
  p.track = track;
  // An invalid tertiary colour falls back to the primary one, so pending quotes are still drawn in
  // a usable colour.
  p.pendingQuotes = tertiary.isValid() ? tertiary : primary;
  p.accent = primary;
  if (flow_) refresh();
}

// Merges bursts: if five providers change in one turn of the event loop, the first call starts the
// timer and the other four return at once, giving one refresh. The timer is bound to this object,
// so it does not fire after destruction.
void DataSyncPageViewModel::scheduleRefresh() {
  if (refreshQueued_) return;
  refreshQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before refreshing, so a change arriving during the refresh can queue another one.
    refreshQueued_ = false;
    refresh();
  });
}

// Each value starts from a default and is overwritten only if its provider has something to give,
// so loading and failing providers leave zeros or empty texts instead of old figures. The local
// results are then turned into the page's fields.
void DataSyncPageViewModel::refresh() {
  const AppLocalizations& t = texts();
  const auto& palette = colors_->palette;

  bool signedIn = false;
  readQuietly(scope_, sessionUserIdProvider, [&](const std::shared_ptr<SessionUserIdController>& ids) {
    signedIn = ids && ids->userId().has_value();
  });
  CloudSyncActivityState activity;
  readQuietly(scope_, cloudSyncActivityProvider, [&](const CloudSyncActivityState& s) { activity = s; });
  const auto count = [this](const auto& provider) {
    std::int64_t n = 0;
    readQuietly(scope_, provider, [&](const AsyncValue<std::int64_t>& v) {
      if (const auto* p = asyncValue(v)) n = *p;
    });
    return n;
  };
  const std::int64_t pending = count(syncPendingCountProvider);
  const std::int64_t dead = count(syncDeadCountProvider);
  const std::int64_t conflicts = count(syncConflictCountProvider);
  std::int64_t localCursor = 0;
  std::optional<std::string> lastError;
  readQuietly(scope_, syncStateProvider, [&](const AsyncValue<std::optional<db::SyncStateRecord>>& v) {
    // Two levels can be empty: the pointer is null while loading or after an error, and the
    // optional inside is empty when there is no state record. In both cases the cursor stays 0.
    if (const auto* row = asyncValue(v); row && *row) {
      localCursor = (*row)->cursor;
      lastError = (*row)->lastError;
    }
  });
  std::optional<std::int64_t> cursorLatest;
  std::optional<std::int64_t> statusLatest;
  // Signed out, both stay empty, so the cursor and download texts say unknown instead of showing a
  // former session's numbers.
  if (signedIn) {
    readQuietly(scope_, syncCursorProvider, [&](const AsyncValue<SyncCursorSummary>& v) {
      if (const auto* s = asyncValue(v)) cursorLatest = s->latestSeq;
    });
    readQuietly(scope_, syncStatusProvider, [&](const AsyncValue<SyncStatusSummary>& v) {
      if (const auto* s = asyncValue(v)) statusLatest = s->latestSeq;
    });
  }
  const DataSyncFigures figures = dataSyncFigures(signedIn, localCursor, cursorLatest, statusLatest);

  std::optional<quotes::QuoteSyncProgress> progress;
  readQuietly(scope_, quotes::syncProgressProvider, [&](const auto& v) { progress = v; });
  bool inProgressFlag = false;
  readQuietly(scope_, quotes::syncInProgressProvider, [&](bool v) { inProgressFlag = v; });
  std::optional<quotes::SyncReport> report;
  readQuietly(scope_, quotes::lastSyncReportProvider, [&](const AsyncValue<std::optional<quotes::SyncReport>>& v) {
    if (const auto* r = asyncValue(v); r && *r) report = **r;
  });
  int neverSynced = 0;
  readQuietly(scope_, quotes::marketQuoteSyncPendingProvider,
              [&](const quotes::MarketQuoteSyncPending& v) { neverSynced = v.count; });
  MailUnreadState mail;
  readQuietly(scope_, mailUnreadProvider, [&](const MailUnreadState& s) { mail = s; });

  // Holds plain pointers to the locals progress and report, so it must not be kept beyond this
  // function. Null means no run progress or no report.
  const data_sync::MarketRingInput marketInput{progress ? &*progress : nullptr, report ? &*report : nullptr,
                                               neverSynced, inProgressFlag};
  const data_sync::MarketCounts counts = data_sync::marketCounts(marketInput);
  marketRing_ = ringMap(data_sync::marketRing(marketInput, {true}, palette, t), palette.accent, palette.track);
  marketRunning_ = counts.running;
  marketDetail_ = t.dataSyncMarketCounts(counts.succeeded, counts.failed, counts.skipped, counts.quotesSynced);

  data_sync::CloudEventsRingState events;
  events.signedIn = signedIn;
  events.running = activity.running;
  // Adds the three counters of the last run, for example 3 pushed, 5 pulled and 4 applied give 12.
  // Without a finished run the ring state's default remains.
  if (activity.lastSummary)
    events.processed = activity.lastSummary->pushed + activity.lastSummary->pulled + activity.lastSummary->applied;
  events.dead = static_cast<int>(dead);
  events.conflicts = static_cast<int>(conflicts);
  events.lastRunFailed = activity.lastError != nullptr;
  events.pending = static_cast<int>(pending);
  data_sync::RingData eventsData = data_sync::eventsRing(events, palette, t);
  eventsData.highlight.reset();  // the page's events ring is always in the primary colour
  eventsRing_ = ringMap(eventsData, palette.accent, palette.track);

  const data_sync::MailRingInput mailInput{mail.hasMailbox(), mail.unreadCount(), mail.loading};
  const data_sync::RingData mailData = data_sync::mailRing(mailInput, palette, t);
  mailRing_ = ringMap(mailData, palette.accent, palette.track);
  mailStatus_ = mailData.text();

  signedIn_ = signedIn;
  cloudRunning_ = activity.running;
  transferLine_ = dataSyncTransferLine(t, pending, figures);
  cursorLine_ = dataSyncCursorLine(t, figures);
  // One non-zero count is enough to show the line, which then names both; an empty text means
  // there is nothing to report.
  issueSummary_ = dead > 0 || conflicts > 0 ? t.dataSyncIssueSummary(dead, conflicts) : QString();
  syncErrorLine_ = signedIn && lastError && !lastError->empty() ? syncLastErrorText(t, *lastError) : QString();

  hasReport_ = report.has_value();
  // Emptied first because refresh runs repeatedly and the loop below only appends.
  reportItems_.clear();
  if (report) {
    reportTime_ = reportTimeText(report->finishedAt);
    reportSummary_ = reportTime_ + QStringLiteral(" · ") +
                     t.settingsSyncSummary(report->synced, report->failed, report->skipped, report->quotesSynced);
    for (const auto& item : report->items) {
      QString title = item.symbol;
      // The name is optional: symbol "ABC" with name "Alpha" gives "ABC · Alpha", otherwise the
      // symbol stands alone.
      if (item.name && !item.name->isEmpty()) title += QStringLiteral(" · ") + *item.name;
      QStringList parts;
      if (item.provider) parts << *item.provider;
      // Only known parts enter the subtitle, so no stray separators appear: provider "P" with 12
      // quotes gives "P · 12", and with 0 quotes just "P".
      if (item.quotes > 0) parts << QString::number(item.quotes);
      if (item.error) parts << *item.error;
      if (item.skipReason) parts << *item.skipReason;
      reportItems_.append(QVariantMap{{QStringLiteral("status"), item.status},
                                      {QStringLiteral("title"), title},
                                      {QStringLiteral("subtitle"), parts.join(QStringLiteral(" · "))}});
    }
  } else {
    reportTime_.clear();
    reportSummary_.clear();
  }
  emit changed();
}

// Called each time a progress dialog opens, but it connects only once, as a second connection
// would emit progressChanged twice per step. If no service could be read, snapshots_ stays null
// and the next opening tries again.
void DataSyncPageViewModel::watchSnapshotService() {
  if (snapshots_) return;
  readQuietly(scope_, syncSnapshotServiceProvider, [this](const std::shared_ptr<SyncSnapshotService>& service) {
    snapshots_ = service;
  });
  if (!snapshots_) return;
  connect(snapshots_.get(), &SyncSnapshotService::restorePhaseChanged, this, &DataSyncPageViewModel::progressChanged);
  connect(snapshots_.get(), &SyncSnapshotService::uploadProgressChanged, this,
          &DataSyncPageViewModel::progressChanged);
}

QString DataSyncPageViewModel::restorePhaseText() const {
  return restorePhaseLabel(snapshots_ ? static_cast<int>(snapshots_->restorePhase()) : 0);
}

// Returns -1 both without a service and while the service reports no upload progress, which keeps
// those cases distinct from a real 0.
double DataSyncPageViewModel::uploadProgress() const {
  if (!snapshots_) return -1;
  const auto progress = snapshots_->uploadProgress();
  return progress ? *progress : -1;
}

// Does nothing when signed out, as there is no account whose figures could be fetched.
void DataSyncPageViewModel::refreshServerFigures() {
  bool hasSession = false;
  readQuietly(scope_, sessionUserIdProvider, [&](const std::shared_ptr<SessionUserIdController>& ids) {
    hasSession = ids && ids->userId().has_value();
  });
  if (!hasSession) return;
  scope_.invalidate(syncStatusProvider);
  scope_.invalidate(syncCursorProvider);
}

// Returns at once; the run continues in the detached coroutine, and its outcome comes back through
// the actions set up in the constructor.
void DataSyncPageViewModel::syncNow() { detachTask(flow_->syncNow()); }
void DataSyncPageViewModel::createSnapshot() { detachTask(flow_->createSnapshot()); }
void DataSyncPageViewModel::restoreSnapshot() {
  // detachTask takes only tasks without a result, so a small coroutine awaits this one and drops
  // its bool. The flow's default applies, so the user is asked before anything is restored.
  detachTask([](QCoro::Task<bool> task) -> QCoro::Task<void> { co_await std::move(task); }(flow_->restoreSnapshot()));
}
void DataSyncPageViewModel::syncMarket() { detachTask(flow_->syncMarket()); }

void DataSyncPageViewModel::cancelUpload() {
  // The service is known only after a progress dialog has opened; before that there is nothing to
  // cancel.
  if (snapshots_) snapshots_->cancelUpload();
}

}  // namespace cindral::sync
