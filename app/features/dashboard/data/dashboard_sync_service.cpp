/*
 * Keeps the local workspace, the cloud record and the merge base in step. preview reads and parses
 * the record and builds a three-way merge plan, which upload and restore take back together with
 * the user's choices. handleAutoBackup runs the same merge without asking and stops at a conflict.
 * The workspace and the base live in preferences, the record in the repository. The base is
 * written after the other stores, so a failed write leaves the old base to compare against.
 */
#include "features/dashboard/data/dashboard_sync_service.h"

#include <QUuid>

#include <algorithm>

#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "core/app_preferences/app_preference_repository.h"

namespace cindral::dashboard {

namespace {

std::optional<std::string> textOf(const std::optional<QString>& s) {
  if (!s) return std::nullopt;
  return s->toStdString();
}

QString encoded(const DashboardWorkspace& ws) { return QString::fromStdString(ws.encode()); }

}  // namespace

DashboardSyncService::DashboardSyncService(std::shared_ptr<PreferencesService> preferences,
                                           std::shared_ptr<const AppPreferenceRepository> repository,
                                           DashboardClock clock)
    : preferences_(std::move(preferences)), repository_(std::move(repository)), clock_(std::move(clock)) {}

std::optional<DashboardWorkspace> DashboardSyncService::mergeBase() const {
  return DashboardWorkspace::tryParse(textOf(preferences_->dashboardMergeBaseJson()));
}

bool DashboardSyncService::hasSavedLocalConfig() const {
  // Blank text counts as nothing saved, which lets handleAutoBackup take the cloud workspace
  // whole.
  const auto& text = preferences_->dashboardWorkspaceJson();
  return text && !text->trimmed().isEmpty();
}

bool DashboardSyncService::hasPendingBackupChanges(const DashboardWorkspace& current) const {
  if (!hasSavedLocalConfig()) return false;
  const auto base = mergeBase();
  if (!base) return true;
  return !current.hasSameContentAs(*base);
}

// Read from storage, not from memory; unreadable text gives the defaults.
DashboardWorkspace DashboardSyncService::preferencesLocalWorkspace() const {
  if (auto ws = DashboardWorkspace::tryParse(textOf(preferences_->dashboardWorkspaceJson()))) return std::move(*ws);
  return DashboardWorkspace::defaults(std::nullopt, now());
}

QCoro::Task<DashboardSyncPreview> DashboardSyncService::preview() const {
  // The local copy keeps the repository alive while the read is suspended.
  const std::shared_ptr<const AppPreferenceRepository> repository = repository_;
  const std::optional<QString> stored = co_await repository->read(kDashboardBackupKey.toString());
  DashboardBackupParseResult parsed = DashboardBackupParseResult::tryParse(textOf(stored));
  DashboardSyncPreview out;
  out.status = parsed.status;
  if (parsed.status != DashboardBackupStatus::parsed) co_return out;
  out.backup = std::move(parsed.backup);
  if (out.backup->isNewerVersion()) {
    out.newerVersion = true;
    co_return out;
  }
  // With nothing saved here the backup stands in for the local side, so default widgets do not
  // compete with it in the plan.
  DashboardWorkspace local = hasSavedLocalConfig() ? preferencesLocalWorkspace() : out.backup->workspace;
  out.plan = DashboardMergePlan::build(mergeBase(), std::move(local), out.backup->workspace);
  co_return out;
}

QCoro::Task<DashboardSyncResult> DashboardSyncService::upload(DashboardConflictChoices choices,
                                                              DashboardWorkspace current,
                                                              DashboardSyncPreview preview) const {
  if (preview.newerVersion) throw DashboardStateError(kNewerBackupError);
  const DashboardTime at = now();
  // Without a plan, as when no record was found, the current workspace goes up as it is.
  DashboardWorkspace content = preview.plan ? preview.plan->resolve(choices, at) : current;
  const std::int64_t previous = preview.backup ? preview.backup->revision : 0;
  const auto base = mergeBase();
  // One above the highest revision known here: current 7, backup 9 and base 8 give 10. A device
  // whose base is at 9 then sees the record as new in handleAutoBackup.
  content.revision = std::max({current.revision, previous, base ? base->revision : 0}) + 1;
  content.updatedAt = at;
  DashboardBackup record;
  record.revision = content.revision;
  record.deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  record.exportedAt = at;
  record.baseRevision = previous;
  record.workspace = content;
  const std::shared_ptr<PreferencesService> preferences = preferences_;
  const std::shared_ptr<const AppPreferenceRepository> repository = repository_;
  const QString text = encoded(content);
  // The order matters: if the record write throws, the base still holds the last merged state, and
  // the changes stay pending instead of looking uploaded.
  co_await preferences->setDashboardWorkspaceJson(text);
  co_await repository->set(kDashboardBackupKey.toString(), QString::fromStdString(record.encode()));
  co_await preferences->setDashboardMergeBaseJson(text);
  co_return DashboardSyncResult{std::move(content)};
}

QCoro::Task<DashboardWorkspace> DashboardSyncService::restore(DashboardConflictChoices choices, bool takeCloudWhole,
                                                              DashboardSyncPreview preview) const {
  if (!preview.backup) throw DashboardStateError(kNoBackupToRestoreError);
  if (preview.newerVersion) throw DashboardStateError(kNewerBackupError);
  DashboardWorkspace inForce = takeCloudWhole || !preview.plan ? preview.backup->workspace
                                                               : preview.plan->resolve(choices, now());
  const std::shared_ptr<PreferencesService> preferences = preferences_;
  co_await preferences->setDashboardWorkspaceJson(encoded(inForce));
  // The base is the cloud workspace, not the merged one, so local content kept by the choices
  // still counts as pending for the next upload.
  co_await preferences->setDashboardMergeBaseJson(encoded(preview.backup->workspace));
  co_return inForce;
}

// Returns without writing for a missing, unreadable, newer-version or already merged record and
// for a conflict; the remaining paths write preferences and return the workspace to adopt.
QCoro::Task<DashboardAutoSyncResult> DashboardSyncService::handleAutoBackup(
    DashboardWorkspace current, std::optional<std::string> recordText) const {
  DashboardAutoSyncResult out;
  DashboardBackupParseResult parsed = DashboardBackupParseResult::tryParse(recordText);
  if (parsed.status == DashboardBackupStatus::missing) {
    out.upToDate = true;
    co_return out;
  }
  if (parsed.status == DashboardBackupStatus::invalid) {
    out.notice = DashboardSyncNotice{DashboardSyncNoticeKind::invalidBackup, std::nullopt};
    co_return out;
  }
  const DashboardBackup& backup = *parsed.backup;
  if (backup.isNewerVersion()) {
    out.notice = DashboardSyncNotice{DashboardSyncNoticeKind::newerBackup, backup.revision};
    co_return out;
  }
  const auto base = mergeBase();
  // With the base at revision 5, a record at 5 or below has nothing new and 6 goes on to the
  // merge. Restoring or merging stores the record's workspace as base, so the same record arriving
  // again stops here.
  if (base && base->revision >= backup.revision) {
    out.upToDate = true;
    co_return out;
  }
  const std::shared_ptr<PreferencesService> preferences = preferences_;
  if (!hasSavedLocalConfig()) {
    const QString text = encoded(backup.workspace);
    co_await preferences->setDashboardWorkspaceJson(text);
    co_await preferences->setDashboardMergeBaseJson(text);
    out.workspace = backup.workspace;
    out.notice = DashboardSyncNotice{DashboardSyncNoticeKind::restored, backup.revision};
    co_return out;
  }
  // current comes from memory, so the merge sees edits whose save is still under way.
  const DashboardMergePlan plan = DashboardMergePlan::build(base, std::move(current), backup.workspace);
  if (plan.hasConflicts()) {
    // Preferences and base stay untouched, leaving both sides for preview to compare.
    out.notice = DashboardSyncNotice{DashboardSyncNoticeKind::conflict, backup.revision};
    co_return out;
  }
  // Without conflicts the plan needs no choices.
  DashboardWorkspace merged = plan.resolve({}, now());
  co_await preferences->setDashboardWorkspaceJson(encoded(merged));
  // As in restore, the cloud side becomes the base and local changes stay pending.
  co_await preferences->setDashboardMergeBaseJson(encoded(backup.workspace));
  out.workspace = std::move(merged);
  out.notice = DashboardSyncNotice{DashboardSyncNoticeKind::merged, backup.revision};
  co_return out;
}

const Provider<std::shared_ptr<DashboardSyncService>> dashboardSyncServiceProvider{
    "dashboardSyncServiceProvider",
    [](Ref ref) {
      return std::make_shared<DashboardSyncService>(ref.watch(preferencesServiceProvider),
                                                    ref.watch(appPreferenceRepositoryProvider));
    },
    Lifetime::KeepAlive};

const Provider<bool> dashboardPendingBackupProvider{"dashboardPendingBackupProvider", [](Ref ref) {
                                                      const auto service = ref.watch(dashboardSyncServiceProvider);
                                                      // Watching the workspace state recomputes the flag
                                                      // when an edit is committed.
                                                      const auto& state = ref.watch(dashboardWorkspaceProvider);
                                                      return service->hasPendingBackupChanges(state.workspace);
                                                    }};

const NotifierProvider<DashboardSyncNoticeController> dashboardSyncNoticeProvider{"dashboardSyncNoticeProvider",
                                                                                  Lifetime::KeepAlive};

}  // namespace cindral::dashboard
