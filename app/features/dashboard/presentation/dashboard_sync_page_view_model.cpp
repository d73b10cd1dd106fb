/*
 * Runs the cloud copy page's upload and restore as coroutines. prepare pulls and takes a preview,
 * then either uploads at once or keeps the preview as an open panel, from which applyUploadWith or
 * applyRestoreWith carries the action out. busy_ lets one flow run at a time, while preview_,
 * action_ and choices_ describe the panel. A flow copies the backend and alive_ before it first
 * suspends, because the page may be deleted while it waits, and it must check the flag before
 * touching members again.
 */
#include "features/dashboard/presentation/dashboard_sync_page_view_model.h"

#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

QString failureText(std::exception_ptr error) {
  try {
    // Rethrowing is the way to get at the type behind an exception_ptr. Handlers are tried in
    // order, so the specific types stand before std::exception.
    std::rethrow_exception(error);
  } catch (const DashboardSyncStopped& e) {
    return e.code() == "snapshot_required" ? texts().cloudSyncSnapshotRequiredMessage() : QString::fromUtf8(e.what());
  } catch (const DashboardSyncNotConfigured& e) {
    return QStringLiteral("Bad state: ") + QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

bool isMeta(DashboardMergeUnit u) {
  return u == DashboardMergeUnit::portraitMeta || u == DashboardMergeUnit::landscapeMeta;
}
// Together with isMeta this splits a unit into two answers: portraitMeta gives portrait and true,
// portrait gives portrait and false.
DashboardOrientation orientationOf(DashboardMergeUnit u) {
  return u == DashboardMergeUnit::portraitMeta || u == DashboardMergeUnit::portrait ? DashboardOrientation::portrait
                                                                                    : DashboardOrientation::landscape;
}

// Runs the flow on its own; it handles its own failures.
void detach(QCoro::Task<void> task) {
  // The lambda captures nothing and takes the task as a parameter, so the task lives in the
  // coroutine frame. A capture would be gone with the temporary lambda at the end of this
  // statement, while the flow is still suspended.
  [](QCoro::Task<void> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task));
}

}  // namespace

QString dashboardSyncTabLabel(const DashboardWorkspace& workspace, const std::string& tabId,
                              std::optional<DashboardOrientation> orientation) {
  if (const DashboardTab* tab = workspace.findTab(tabId)) {
    // Without an orientation the landscape label is used. A label of spaces alone is empty after
    // trimming and falls through to the standard names.
    const auto& meta = orientation == DashboardOrientation::portrait ? tab->portraitMeta : tab->landscapeMeta;
    const QString label = QString::fromStdString(meta.label).trimmed();
    if (!label.isEmpty()) return label;
  }
  const AppLocalizations& t = texts();
  if (tabId == "home") return t.navDashboard();
  if (tabId == "custom1") return t.navCustom1();
  if (tabId == "custom2") return t.navCustom2();
  return t.navCustom3();
}

DashboardSyncPageViewModel::DashboardSyncPageViewModel(DashboardSyncPageBackend backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {}

// Suspended flows share this flag and learn from it that `this` is gone.
DashboardSyncPageViewModel::~DashboardSyncPageViewModel() { *alive_ = false; }

bool DashboardSyncPageViewModel::conflictNotice() const {
  const auto n = backend_.notice ? backend_.notice() : std::nullopt;
  return n && n->kind == DashboardSyncNoticeKind::conflict;
}

QString DashboardSyncPageViewModel::panelAction() const {
  // action_ is set as soon as prepare starts, so both are needed: the panel has no action until
  // the preview has arrived.
  if (!preview_ || !action_) return {};
  return *action_ == Action::upload ? QStringLiteral("upload") : QStringLiteral("restore");
}

QVariantList DashboardSyncPageViewModel::conflicts() const {
  QVariantList out;
  if (!preview_ || !preview_->plan) return out;
  const DashboardWorkspace local = backend_.localWorkspace ? backend_.localWorkspace() : DashboardWorkspace{};
  const AppLocalizations& t = texts();
  for (const auto& c : preview_->plan->conflicts) {
    const DashboardOrientation o = orientationOf(c.unit);
    const QString title = dashboardSyncTabLabel(local, c.tabId, o) + QStringLiteral(" · ") +
                          (o == DashboardOrientation::portrait ? t.dashboardOrientationPortrait()
                                                               : t.dashboardOrientationLandscape()) +
                          QStringLiteral(" · ") +
                          (isMeta(c.unit) ? t.dashboardConflictTabMeta() : t.dashboardConflictTabLayout());
    // A conflict without an entry in choices_ is shown as local.
    const auto it = choices_.find(c.key());
    const bool remote = it != choices_.end() && it->second == DashboardConflictChoice::remote;
    out.push_back(QVariantMap{{QStringLiteral("key"), QString::fromStdString(c.key())},
                              {QStringLiteral("title"), title},
                              {QStringLiteral("choice"), remote ? QStringLiteral("remote") : QStringLiteral("local")}});
  }
  return out;
}

void DashboardSyncPageViewModel::upload() { detach(prepare(Action::upload)); }
void DashboardSyncPageViewModel::restore() { detach(prepare(Action::restore)); }

void DashboardSyncPageViewModel::openSyncSettings() {
  if (backend_.openSyncSettings) backend_.openSyncSettings();
}

void DashboardSyncPageViewModel::setChoice(const QString& key, const QString& choice) {
  DashboardConflictChoices next = choices_;
  // Anything but "remote" counts as local, the side that keeps this device's version.
  next[key.toStdString()] =
      choice == QLatin1String("remote") ? DashboardConflictChoice::remote : DashboardConflictChoice::local;
  choices_ = std::move(next);
  emit stateChanged();
}

void DashboardSyncPageViewModel::setAll(DashboardConflictChoice choice) {
  if (!preview_ || !preview_->plan) return;
  // Built anew from the plan, so entries for keys that are not among its conflicts drop out.
  DashboardConflictChoices next;
  for (const auto& c : preview_->plan->conflicts) next[c.key()] = choice;
  choices_ = std::move(next);
  emit stateChanged();
}

void DashboardSyncPageViewModel::keepAllLocal() { setAll(DashboardConflictChoice::local); }
void DashboardSyncPageViewModel::useAllCloud() { setAll(DashboardConflictChoice::remote); }

void DashboardSyncPageViewModel::cancelPanel() {
  // Clears the panel only; message_ and busy_ stay as they are.
  preview_.reset();
  action_.reset();
  choices_ = {};
  emit stateChanged();
}

void DashboardSyncPageViewModel::applyUpload() {
  // The preview is passed as a copy. If the upload fails, preview_ and choices_ are still there
  // and the user can try again from the same panel.
  if (preview_ && !busy_) detach(applyUploadWith(*preview_));
}
void DashboardSyncPageViewModel::mergeIntoLocal() {
  if (preview_ && !busy_) detach(applyRestoreWith(*preview_, false));
}
void DashboardSyncPageViewModel::overwriteLocal() {
  if (preview_ && !busy_) detach(applyRestoreWith(*preview_, true));
}

QCoro::Task<void> DashboardSyncPageViewModel::prepare(Action action) {
  if (busy_) co_return;
  if (!signedIn()) {
    message_ = texts().dashboardSyncSignInRequired();
    emit stateChanged();
    co_return;
  }
  // The services outlive the page: the flow keeps its own copy of them.
  const DashboardSyncPageBackend backend = backend_;
  const std::shared_ptr<bool> alive = alive_;
  const DashboardWorkspace local = backend.localWorkspace();
  // A conflict notice lets the upload go on even when nothing local is pending, since the conflict
  // still has to be settled. Both early exits come before beginManualOperation, so they owe no
  // matching end.
  if (action == Action::upload && !backend.hasPendingBackupChanges(local) && !conflictNotice()) {
    emit toast(texts().dashboardBackupNothingToUpload());
    co_return;
  }
  backend.beginManualOperation();
  busy_ = true;
  message_.clear();
  preview_.reset();
  action_ = action;
  choices_ = {};
  emit stateChanged();
  std::optional<DashboardSyncPreview> uploadNow;
  std::exception_ptr failure;
  try {
    // The pull comes first so that the preview is taken after the cloud's changes have arrived.
    co_await backend.pullOnly();
    DashboardSyncPreview p = co_await backend.preview();
    if (*alive) {
      if (p.newerVersion) {
        message_ = texts().dashboardSyncNewerBackup();
      } else if (p.status == DashboardBackupStatus::invalid) {
        message_ = texts().dashboardSyncInvalidBackup();
      } else if (action == Action::restore && !p.backup) {
        message_ = texts().dashboardNoCloudBackup();
      } else if (action == Action::upload && (!p.backup || !p.hasConflicts())) {
        // No backup or no conflicts means there is nothing to decide, so no panel opens. The
        // upload is only noted here and runs after the try block, since applyUploadWith deals with
        // its own failures.
        uploadNow = std::move(p);
      } else {
        // A restore, or an upload with conflicts, waits for the user in the panel. With two
        // conflicts, choices_ starts with two entries, both local.
        DashboardConflictChoices all;
        if (p.plan) {
          for (const auto& c : p.plan->conflicts) all[c.key()] = DashboardConflictChoice::local;
        }
        choices_ = std::move(all);
        preview_ = std::move(p);
      }
    }
  } catch (...) {
    // Kept for later because co_await is not allowed in a catch handler and the closing steps
    // below must run in either case.
    failure = std::current_exception();
  }
  if (failure && *alive) message_ = failureText(failure);
  // busy_ has to be cleared first, or applyUploadWith would return at its own check. Its begin and
  // end nest inside this pair, so the depth goes 1, 2, 1, 0.
  if (uploadNow && *alive) {
    // The nested flow runs inside this one's manual operation.
    busy_ = false;
    co_await applyUploadWith(std::move(*uploadNow));
  }
  // Runs before the alive check and through the local copy, so that begin and end stay paired even
  // when the page is gone.
  backend.endManualOperation();
  if (!*alive) co_return;
  busy_ = false;
  emit stateChanged();
}

QCoro::Task<void> DashboardSyncPageViewModel::applyUploadWith(DashboardSyncPreview preview) {
  if (busy_) co_return;
  const DashboardSyncPageBackend backend = backend_;
  const std::shared_ptr<bool> alive = alive_;
  backend.beginManualOperation();
  busy_ = true;
  message_.clear();
  emit stateChanged();
  std::exception_ptr failure;
  try {
    // choices_ is read while the call is being made, before the flow suspends, so the page still
    // exists here.
    DashboardSyncResult result = co_await backend.upload(choices_, backend.localWorkspace(), std::move(preview));
    // Uses only the local backend copy: a finished upload is recorded even if the page was closed
    // meanwhile.
    backend.replaceFromSync(std::move(result.workspace));
    backend.clearNotice();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    // A separate try block keeps a failed sync run from being reported as a failed upload.
    try {
      if (backend.runSync) co_await backend.runSync();
    } catch (...) {
      // Best effort: the upload stands.
    }
    // Checked only now because runSync may suspend as well, and the page can vanish during that
    // wait.
    if (*alive) {
      preview_.reset();
      action_.reset();
      choices_ = {};
      emit toast(texts().dashboardUploadSuccess());
    }
  } else if (*alive) {
    message_ = failureText(failure);
  }
  backend.endManualOperation();
  if (!*alive) co_return;
  busy_ = false;
  emit stateChanged();
}

QCoro::Task<void> DashboardSyncPageViewModel::applyRestoreWith(DashboardSyncPreview preview, bool whole) {
  if (busy_) co_return;
  const DashboardSyncPageBackend backend = backend_;
  const std::shared_ptr<bool> alive = alive_;
  backend.beginManualOperation();
  busy_ = true;
  message_.clear();
  emit stateChanged();
  std::exception_ptr failure;
  try {
    // `whole` is false for a merge into the local workspace and true for an overwrite; the rest of
    // the flow is the same for both.
    DashboardWorkspace ws = co_await backend.restore(choices_, whole, std::move(preview));
    backend.replaceFromSync(std::move(ws));
    // Comes after the workspace is replaced, so a restore that throws leaves no "restored" notice
    // behind.
    backend.showNotice(DashboardSyncNotice{DashboardSyncNoticeKind::restored, std::nullopt});
  } catch (...) {
    failure = std::current_exception();
  }
  // On failure the panel stays open with its choices; on success it closes. Unlike an upload, a
  // restore starts no sync run.
  if (*alive) {
    if (failure) {
      message_ = failureText(failure);
    } else {
      preview_.reset();
      action_.reset();
      choices_ = {};
      emit toast(texts().dashboardRestoreSuccess());
    }
  }
  backend.endManualOperation();
  if (!*alive) co_return;
  busy_ = false;
  emit stateChanged();
}

}  // namespace cindral::dashboard
