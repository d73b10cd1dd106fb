/*
 * Runs the page's sync and snapshot actions as coroutines over injected callbacks, and turns
 * cursors and exceptions into display text. The coroutines work on a shared State rather than on
 * the flow object, so a wait may outlast the page; the destructor only clears State::open.
 * snapshotBusy admits one restore or creation at a time, while cloud and market runs do not check
 * it at their start. A cloud run that needs a snapshot goes through restoreOn and then runs once
 * more.
 */
#include "features/sync/presentation/data_sync_page_flow.h"

#include <algorithm>

#include "features/quotes/domain/quote_sync_models.h"
#include "features/sync/data/engine/snapshot_transfer.h"
#include "features/sync/data/engine/sync_engine.h"
#include "features/sync/data/engine/sync_snapshot_service.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::sync {

namespace {
const AppLocalizations& texts() { return AppLocalizations::of(); }
}  // namespace

// An empty optional means unknown, which the text lines show differently from zero. With local
// cursor 120 and cloud 150, 30 are pending; with local 150 and cloud 120 the difference is clamped
// to 0. Signed out, both cloud figures stay empty even if values are passed in.
DataSyncFigures dataSyncFigures(bool signedIn, std::int64_t localCursor, std::optional<std::int64_t> cursorLatest,
                                std::optional<std::int64_t> statusLatest) {
  DataSyncFigures f;
  f.localCursor = localCursor;
  if (signedIn) f.cloudLatest = cursorLatest ? cursorLatest : statusLatest;
  if (f.cloudLatest) f.pendingDownload = std::max<std::int64_t>(0, *f.cloudLatest - localCursor);
  return f;
}

QString dataSyncTransferLine(const AppLocalizations& t, std::int64_t pending, const DataSyncFigures& f) {
  return t.dataSyncPendingUpload(pending) + QStringLiteral(" · ") +
         (f.pendingDownload ? t.dataSyncPendingDownload(*f.pendingDownload) : t.dataSyncPendingDownloadUnknown());
}

QString dataSyncCursorLine(const AppLocalizations& t, const DataSyncFigures& f) {
  return t.dataSyncLocalCursor(f.localCursor) + QStringLiteral(" · ") +
         (f.cloudLatest ? t.dataSyncCloudCursor(*f.cloudLatest) : t.dataSyncCloudCursorUnknown());
}

// The pointer must not be null, as rethrowing a null one is undefined. The two sync types are
// caught ahead of std::exception so that their message() is used instead of what().
QString dataSyncErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const SyncStoppedException& e) {
    return QString::fromStdString(e.message());
  } catch (const SyncSnapshotException& e) {
    return QString::fromStdString(e.message());
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

// Owned jointly by the flow and its running coroutines, so the callbacks stay callable until the
// last wait has ended.
struct DataSyncPageFlow::State {
  Actions actions;
  bool open = true;
  bool snapshotBusy = false;

  void message(const QString& text, bool isError = false) const {
    if (open && actions.showMessage) actions.showMessage(text, isError);
  }
  // Independent of open: a finished operation may have changed the server's figures even when the
  // page has closed.
  void invalidate() const {
    if (actions.invalidateServerFigures) actions.invalidateServerFigures();
  }
  void setBusy(bool busy) {
    snapshotBusy = busy;
    if (actions.busyChanged) actions.busyChanged(busy);
  }
};

DataSyncPageFlow::DataSyncPageFlow(Actions actions) : state_(std::make_shared<State>()) {
  state_->actions = std::move(actions);
}

DataSyncPageFlow::~DataSyncPageFlow() {
  // Waits still running find the page gone and touch nothing.
  state_->open = false;
}

bool DataSyncPageFlow::snapshotBusy() const { return state_->snapshotBusy; }

QCoro::Task<void> DataSyncPageFlow::syncNow(bool allowSnapshotRecovery) {
  return syncNowOn(state_, allowSnapshotRecovery);
}

// Static, with the state passed by value: the coroutine frame owns its reference and never needs
// the flow object after a wait.
QCoro::Task<void> DataSyncPageFlow::syncNowOn(std::shared_ptr<State> state, bool allowSnapshotRecovery) {
  // The failure is kept for later because C++ does not allow co_await inside a catch handler, and
  // the recovery below has to wait for an answer.
  std::exception_ptr failure;
  bool snapshotRequired = false;
  try {
    const SyncRunSummary summary = co_await state->actions.runSync();
    state->invalidate();
    if (!state->open) co_return;
    state->message(texts().cloudSyncSyncComplete(summary.pushed, summary.pulled));
    co_return;
  } catch (const SyncStoppedException& e) {
    failure = std::current_exception();
    snapshotRequired = e.code() == "snapshot_required";
  } catch (...) {
    failure = std::current_exception();
  }
  state->invalidate();
  if (!state->open) co_return;
  if (snapshotRequired && allowSnapshotRecovery) {
    const bool restore = co_await state->actions.confirmSnapshotRequired();
    if (!restore || !state->open) co_return;
    const bool restored = co_await restoreOn(state, false);
    // The second run passes false, so another "snapshot_required" is shown as an ordinary failure
    // instead of starting an endless cycle of restores.
    if (restored && state->open) co_await syncNowOn(state, false);
    co_return;
  }
  state->message(texts().settingsSyncFailed(dataSyncErrorText(failure)));
}

QCoro::Task<bool> DataSyncPageFlow::restoreSnapshot(bool confirm) { return restoreOn(state_, confirm); }

// Gives true only when restoreLatest returned a result, including one that is not caught up yet.
// Busy, declined and failed all give false, which stops syncNowOn from running again.
QCoro::Task<bool> DataSyncPageFlow::restoreOn(std::shared_ptr<State> state, bool confirm) {
  if (state->snapshotBusy) co_return false;
  if (confirm) {
    const bool yes = co_await state->actions.confirmRestore();
    if (!yes || !state->open) co_return false;
    // A second operation may have started while the question was open.
    if (state->snapshotBusy) co_return false;
  }
  // No wait lies between the last busy check and this line, so two restores on one thread cannot
  // both pass.
  state->setBusy(true);
  if (state->actions.openProgress) state->actions.openProgress(true);
  std::optional<SyncSnapshotResult> result;
  std::exception_ptr failure;
  try {
    result = co_await state->actions.restoreLatest();
  } catch (...) {
    failure = std::current_exception();
  }
  if (result) state->invalidate();
  if (state->open) {
    if (result)
      state->message(result->caughtUp ? texts().cloudSyncSnapshotRestored(result->seq)
                                      : texts().cloudSyncSnapshotRestoredPending(result->seq));
    else
      state->message(texts().cloudSyncSnapshotFailed(dataSyncErrorText(failure)));
    if (state->actions.closeProgress) state->actions.closeProgress();
    state->setBusy(false);
  }
  co_return result.has_value();
}

QCoro::Task<void> DataSyncPageFlow::createSnapshot() {
  // A local reference, because the flow may be destroyed during the wait; from here on no member
  // is used.
  auto state = state_;
  if (state->snapshotBusy) co_return;
  state->setBusy(true);
  if (state->actions.openProgress) state->actions.openProgress(false);
  try {
    const SyncSnapshotResult result = co_await state->actions.createSnapshot();
    state->invalidate();
    state->message(texts().cloudSyncSnapshotCreated(result.seq));
  } catch (...) {
    state->message(texts().cloudSyncSnapshotFailed(dataSyncErrorText(std::current_exception())));
  }
  if (!state->open) co_return;
  if (state->actions.closeProgress) state->actions.closeProgress();
  state->setBusy(false);
}

// Takes no busy flag and leaves the cloud figures alone. A run can return normally and still
// contain failures; then only the first one's text is shown, or "unknown" when it has none.
QCoro::Task<void> DataSyncPageFlow::syncMarket() {
  auto state = state_;
  try {
    const quotes::SyncSummary summary = co_await state->actions.syncMarket();
    if (!state->open) co_return;
    const auto failures = summary.failures();
    if (!failures.empty()) {
      const auto& first = failures.front();
      state->message(texts().settingsSyncFailed(first.error.value_or(QStringLiteral("unknown"))), true);
    } else {
      state->message(texts().settingsSyncDone(summary.quotesSynced));
    }
  } catch (...) {
    state->message(texts().settingsSyncFailed(dataSyncErrorText(std::current_exception())), true);
  }
}

}  // namespace cindral::sync
