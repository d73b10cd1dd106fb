/*
 * Turns provider values into the diagnostics page's texts and rows and runs the actions on them.
 * Provider changes are gathered into one queued rebuild, which reads the providers again, refills
 * the stored lists and lines and emits changed. On the full page a timer invalidates the cursor
 * provider, and the outcome of that fetch starts or ends a back-off that holds back later ticks.
 * Actions take a row index from the last rebuild, turn it into a record id before they first
 * suspend, and report failures through message.
 */
#include "features/sync/presentation/sync_diagnostics_view_model.h"
#include "features/sync/presentation/sync_error_text.h"

#include <QPointer>
#include <QVariantMap>

#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "features/auth/application/session_providers.h"
#include "features/sync/application/sync_providers.h"
#include "features/sync/data/apply/sync_apply_service.h"
#include "core/sync_outbox/sync_bookkeeping.h"
#include "core/sync_outbox/sync_outbox_repository.h"
#include "features/sync/presentation/data_sync_page_flow.h"
#include "l10n/generated/app_localizations.h"
#include "features/sync/presentation/quiet_providers.h"

namespace cindral::sync {

const StreamProvider<std::vector<db::SyncConflictRecord>> syncDiagnosticsConflictsProvider{
    "syncDiagnosticsConflictsProvider", [](Ref ref) { return ref.watch(syncConflictRepositoryProvider)->watch(); },
    Lifetime::KeepAlive};
const StreamProvider<std::vector<db::SyncOutboxRecord>> syncDiagnosticsDeadLettersProvider{
    "syncDiagnosticsDeadLettersProvider",
    [](Ref ref) { return ref.watch(syncOutboxRepositoryProvider)->watchByStatus(); }, Lifetime::KeepAlive};

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

template <class F>
void detach(F&& start) {
  [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(start());
}

// Times go in as whole seconds, so the milliseconds the page prints for them are 000.
std::optional<QDateTime> timeOf(const std::optional<db::UnixTime>& t) {
  if (!t) return std::nullopt;
  return QDateTime::fromSecsSinceEpoch(t->seconds(), Qt::UTC);
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

QString syncDiagnosticsTimeText(std::optional<QDateTime> time) {
  if (!time || !time->isValid()) return QStringLiteral("—");
  return time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The functions keep a reference to the scope, which must outlive them. Providers are read when an
// action runs, so one that cannot be built fails that action and not the page's construction.
SyncDiagnosticsViewModel::Services SyncDiagnosticsViewModel::servicesOf(ProviderContainer& scope) {
  Services s;
  s.signedIn = [&scope] {
    // A session that cannot be read counts as signed out, which also stops the timer's fetches.
    try {
      return scope.read(sessionControllerProvider)->signedIn();
    } catch (...) {
      return false;
    }
  };
  s.retryDead = [&scope](std::string id) -> QCoro::Task<void> {
    auto outbox = scope.read(syncOutboxRepositoryProvider);
    co_await outbox->retryDead(std::move(id));
  };
  s.discardDead = [&scope](std::string id) -> QCoro::Task<void> {
    auto outbox = scope.read(syncOutboxRepositoryProvider);
    co_await outbox->deleteById(std::move(id));
  };
  s.dismissConflict = [&scope](std::string id) -> QCoro::Task<void> {
    auto conflicts = scope.read(syncConflictRepositoryProvider);
    co_await conflicts->dismiss(std::move(id));
  };
  s.findConflict = [&scope](std::string id) -> QCoro::Task<std::optional<db::SyncConflictRecord>> {
    auto database = scope.read(db::appDatabaseProvider);
    co_return co_await database->run([id](db::DatabaseSession& session) -> std::optional<db::SyncConflictRecord> {
      const db::SqlValue args[] = {id};
      auto rows = session.select(db::SyncConflictRecordsTable(), "WHERE id = ?", args);
      // No row means the conflict is already settled; useRemoteTask then applies nothing.
      if (rows.empty()) return std::nullopt;
      return rows.front();
    });
  };
  s.useRemote = [&scope](db::SyncConflictRecord conflict) -> QCoro::Task<void> {
    // The service is a local of the coroutine, so it lives until the awaited work ends.
    SyncApplyService apply(scope.read(db::appDatabaseProvider));
    co_await apply.resolveConflictWithRemote(std::move(conflict));
  };
  return s;
}

SyncDiagnosticsViewModel::SyncDiagnosticsViewModel(ProviderContainer& scope, bool focusIssues, Services services,
                                                   QObject* parent)
    : QObject(parent), scope_(scope), focusIssues_(focusIssues), services_(std::move(services)) {
  const auto queue = [this](const auto&...) { scheduleRebuild(); };
  listenQuietly(scope_, subscriptions_, syncDiagnosticsConflictsProvider, queue);
  listenQuietly(scope_, subscriptions_, syncDiagnosticsDeadLettersProvider, queue);
  // With issues only, the state, status and cursor providers are not listened to and the timer
  // never starts.
  if (!focusIssues_) {
    listenQuietly(scope_, subscriptions_, syncStateProvider, queue);
    listenQuietly(scope_, subscriptions_, syncStatusProvider, queue);
    // The back-off is updated first, so the queued rebuild announces its new state through
    // changed.
    listenQuietly(scope_, subscriptions_, syncCursorProvider, [this](const auto&) {
      cursorChanged();
      scheduleRebuild();
    });
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, &SyncDiagnosticsViewModel::tick);
    timer_.start();
  }
  // The first fill is done directly, so the page has its rows and lines before any change arrives.
  rebuild();
}

SyncDiagnosticsViewModel::~SyncDiagnosticsViewModel() = default;

bool SyncDiagnosticsViewModel::signedIn() const { return services_.signedIn && services_.signedIn(); }

// The end itself is outside the back-off: after a failure at 12:00:00, ticks are skipped until
// 12:05:00, and one at exactly that time goes through.
bool SyncDiagnosticsViewModel::backingOff() const { return backoffUntil_.has_value() && services_.now() < *backoffUntil_; }

// A loading value leaves the back-off as it is. The error is tested before the value, so a result
// reporting both counts as a failure, and each new failure starts the full 300 seconds again.
void SyncDiagnosticsViewModel::cursorChanged() {
  readQuietly(scope_, syncCursorProvider, [this](const AsyncValue<SyncCursorSummary>& v) {
    if (v.isLoading()) return;
    if (v.hasError())
      backoffUntil_ = services_.now().addSecs(kBackoffSeconds);
    else if (v.hasValue())
      backoffUntil_.reset();
  });
}

// The timer keeps running while signed out or backing off; such ticks just do nothing. Only the
// cursor summary is renewed here, the status summary waits for refreshRemote.
void SyncDiagnosticsViewModel::tick() {
  if (focusIssues_ || !signedIn() || backingOff()) return;
  scope_.invalidate(syncCursorProvider);
}

void SyncDiagnosticsViewModel::refreshRemote() {
  if (focusIssues_) return;
  // A press of the button overrides the back-off. The changed signal below is needed because
  // backingOff is computed on read and has no signal of its own.
  backoffUntil_.reset();
  scope_.invalidate(syncStatusProvider);
  scope_.invalidate(syncCursorProvider);
  emit changed();
}

// Several changes in one turn of the event loop cost one rebuild. With this object as the timer's
// context, the callback is not run after the object is gone.
void SyncDiagnosticsViewModel::scheduleRebuild() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the rebuild, so that a change raised during it can queue another one.
    rebuildQueued_ = false;
    rebuild();
  });
}

void SyncDiagnosticsViewModel::rebuild() {
  const AppLocalizations& t = texts();
  // Emptied first, so a provider that fails or cannot be read leaves an empty list and not old
  // rows. The records and the display lists are filled in the same order, which lets a row index
  // from the page select the record.
  conflictRows_.clear();
  deadRows_.clear();
  readQuietly(scope_, syncDiagnosticsConflictsProvider,
              [this](const AsyncValue<std::vector<db::SyncConflictRecord>>& v) {
                if (!v.hasError() && v.hasValue()) conflictRows_ = v.value();
              });
  readQuietly(scope_, syncDiagnosticsDeadLettersProvider,
              [this](const AsyncValue<std::vector<db::SyncOutboxRecord>>& v) {
                if (!v.hasError() && v.hasValue()) deadRows_ = v.value();
              });
  deadLetters_.clear();
  for (const auto& row : deadRows_) {
    // Entity "note" with id "42" gives the title "note · 42". The subtitle is the last error, or
    // the status when no error was stored.
    deadLetters_.append(QVariantMap{{QStringLiteral("title"), qs(row.entity) + QStringLiteral(" · ") + qs(row.entityId)},
                                    {QStringLiteral("subtitle"), row.lastError ? qs(*row.lastError) : qs(row.status)}});
  }
  conflicts_.clear();
  for (const auto& row : conflictRows_) {
    conflicts_.append(QVariantMap{
        {QStringLiteral("title"), t.cloudSyncConflictEntity(qs(row.entity), qs(row.entityId))},
        {QStringLiteral("subtitle"), syncDiagnosticsTimeText(timeOf(row.createdAt))}});
  }

  if (!focusIssues_) {
    std::optional<db::SyncStateRecord> state;
    readQuietly(scope_, syncStateProvider, [&](const AsyncValue<std::optional<db::SyncStateRecord>>& v) {
      if (!v.hasError() && v.hasValue()) state = v.value();
    });
    // Without a local state the cursor is 0, so the whole server sequence counts as backlog.
    const std::int64_t cursor = state ? state->cursor : 0;
    stateLines_ = {t.cloudSyncCursor(cursor),
                   t.cloudSyncLastPush() + QStringLiteral(": ") +
                       syncDiagnosticsTimeText(state ? timeOf(state->lastPushAt) : std::nullopt),
                   t.cloudSyncLastPull() + QStringLiteral(": ") +
                       syncDiagnosticsTimeText(state ? timeOf(state->lastPullAt) : std::nullopt)};
    // This line is there only when a retry is planned, so the list has three or four lines.
    if (state && state->nextRetryAt)
      stateLines_ << t.cloudSyncNextRetry() + QStringLiteral(": ") + syncDiagnosticsTimeText(timeOf(state->nextRetryAt));
    lastErrorLine_ = state && state->lastError ? t.cloudSyncLastError(syncLastErrorText(t, *state->lastError)) : QString();

    std::optional<SyncCursorSummary> cursorSummary;
    readQuietly(scope_, syncCursorProvider, [&](const AsyncValue<SyncCursorSummary>& v) {
      if (!v.hasError() && v.hasValue()) cursorSummary = v.value();
    });
    // Old figures are dropped before the read: if the status is still loading or its provider
    // cannot be read, the page shows "loading" and no stale numbers.
    remoteLines_.clear();
    lagLine_.clear();
    lagging_ = false;
    remoteState_ = QStringLiteral("loading");
    readQuietly(scope_, syncStatusProvider, [&](const AsyncValue<SyncStatusSummary>& v) {
      if (v.hasError()) {
        remoteState_ = QStringLiteral("error");
        return;
      }
      if (!v.hasValue()) return;
      const SyncStatusSummary& status = v.value();
      // The cursor summary is preferred because the timer keeps renewing it, while the status is
      // refetched here only on request. Without a usable one, the status's own figures serve.
      const std::int64_t latest = cursorSummary ? cursorSummary->latestSeq : status.latestSeq;
      const std::int64_t snapshot = cursorSummary ? cursorSummary->snapshotSeq : status.snapshotSeq;
      // Local cursor 120 and latest 150 give a lag of 30 and set lagging_. A cursor at or past the
      // latest gives 0, never a negative number.
      const std::int64_t lag = cursor < latest ? latest - cursor : 0;
      remoteState_ = QStringLiteral("data");
      remoteLines_ = {t.cloudSyncRemoteLatestSeq(latest), t.cloudSyncRemoteSnapshotSeq(snapshot),
                      t.cloudSyncRemoteEventCount(status.eventCount), t.cloudSyncRemoteCursor(status.cursor),
                      t.cloudSyncRemoteLastAck(status.lastAckSeq)};
      lagLine_ = t.cloudSyncLag(lag);
      lagging_ = lag >= 1;
    });
  }
  emit changed();
}

// An index outside the list gives an empty string, while a conflict without a stored payload gives
// a dash, so the two can be told apart.
QString SyncDiagnosticsViewModel::conflictPayload(int row) const {
  if (row < 0 || row >= static_cast<int>(conflictRows_.size())) return {};
  const auto& payload = conflictRows_[row].remotePayload;
  return payload && !payload->empty() ? qs(*payload) : QStringLiteral("—");
}

// These wrappers let QML start the tasks without awaiting them. Each lambda runs at once inside
// detach, so its captures need not outlive the call.
void SyncDiagnosticsViewModel::useRemote(int row) { detach([this, row] { return useRemoteTask(row); }); }
void SyncDiagnosticsViewModel::keepLocal(int row) { detach([this, row] { return keepLocalTask(row); }); }
void SyncDiagnosticsViewModel::retryDead(int row) { detach([this, row] { return retryDeadTask(row); }); }
void SyncDiagnosticsViewModel::discardDead(int row) { detach([this, row] { return discardDeadTask(row); }); }

QCoro::Task<void> SyncDiagnosticsViewModel::useRemoteTask(int row) {
  if (row < 0 || row >= static_cast<int>(conflictRows_.size())) co_return;
  QPointer<SyncDiagnosticsViewModel> self(this);
  // The copy lives in this coroutine's frame, so the functions and their captures survive the
  // awaits even if the page is destroyed.
  auto services = services_;
  // Taken before the first await: a rebuild may replace the rows meanwhile, and the index could
  // then name another conflict.
  const std::string id = conflictRows_[row].id;
  std::exception_ptr failure;
  bool applied = false;
  try {
    // The row as stored now: a conflict settled meanwhile (by a sync run or
    // another page) is not overwritten with the version this page showed.
    const std::optional<db::SyncConflictRecord> current = co_await services.findConflict(id);
    if (current) {
      // The remote version is applied before the conflict is dismissed, so if applying fails the
      // dismissal is not reached.
      co_await services.useRemote(*current);
      co_await services.dismissConflict(id);
      applied = true;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The work itself is finished even when the page has closed; only the message is dropped. A
  // conflict already settled ends without a message.
  if (!self) co_return;
  if (failure)
    emit message(dataSyncErrorText(failure));
  else if (applied)
    emit message(texts().cloudSyncConflictUseRemote());
}

// Errors of the other actions are shown too: a failure must not look like nothing happened.
QCoro::Task<void> SyncDiagnosticsViewModel::keepLocalTask(int row) {
  if (row < 0 || row >= static_cast<int>(conflictRows_.size())) co_return;
  QPointer<SyncDiagnosticsViewModel> self(this);
  auto dismiss = services_.dismissConflict;
  const std::string id = conflictRows_[row].id;
  try {
    // Keeping the local version applies no remote data, it only dismisses the conflict. Success
    // sends no message.
    co_await dismiss(id);
  } catch (...) {
    if (self) emit message(dataSyncErrorText(std::current_exception()));
  }
}

QCoro::Task<void> SyncDiagnosticsViewModel::retryDeadTask(int row) {
  if (row < 0 || row >= static_cast<int>(deadRows_.size())) co_return;
  QPointer<SyncDiagnosticsViewModel> self(this);
  // As in useRemoteTask, the function and the id are copied so that neither depends on the page or
  // its rows after the suspension.
  auto retry = services_.retryDead;
  const std::string id = deadRows_[row].id;
  try {
    co_await retry(id);
    // Sent only once the retry call has completed without an error.
    if (self) emit message(texts().cloudSyncRetry());
  } catch (...) {
    if (self) emit message(dataSyncErrorText(std::current_exception()));
  }
}

QCoro::Task<void> SyncDiagnosticsViewModel::discardDeadTask(int row) {
  if (row < 0 || row >= static_cast<int>(deadRows_.size())) co_return;
  QPointer<SyncDiagnosticsViewModel> self(this);
  auto discard = services_.discardDead;
  const std::string id = deadRows_[row].id;
  try {
    // Success is silent here, unlike a retry; only a failure is reported.
    co_await discard(id);
  } catch (...) {
    if (self) emit message(dataSyncErrorText(std::current_exception()));
  }
}

// The model is returned without a parent, so the caller must own it or give it one.
QObject* makeSyncDiagnosticsViewModel(ProviderContainer& scope, bool focusIssues) {
  auto* model = new SyncDiagnosticsViewModel(scope, focusIssues, SyncDiagnosticsViewModel::servicesOf(scope));
  try {
    // signedIn is read live and not stored, so a session change must emit changed for the page to
    // read it again. If the controller cannot be read, the model is still returned, only without
    // this link.
    auto session = scope.read(sessionControllerProvider);
    QObject::connect(session.get(), &SessionController::sessionChanged, model, [model] { emit model->changed(); });
  } catch (...) {
  }
  return model;
}

}  // namespace cindral::sync
