#pragma once
// DashboardSyncService: the cloud copy of the workspace. Manual preview,
// upload and restore for the cloud dashboard sync page, and the automatic
// handling of a record that arrived from another device. The merge base
// (the last cloud workspace this device merged with or produced) decides
// what changed on each side.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "features/dashboard/domain/dashboard_backup.h"
#include "features/dashboard/domain/dashboard_models.h"

namespace cindral {
class PreferencesService;
class AppPreferenceRepository;
}  // namespace cindral

namespace cindral::dashboard {

inline constexpr const char* kNewerBackupError = "The cloud backup was created by a newer app version.";
inline constexpr const char* kNoBackupToRestoreError = "There is no cloud dashboard backup to restore.";

struct DashboardSyncPreview {
  DashboardBackupStatus status = DashboardBackupStatus::missing;
  std::optional<DashboardBackup> backup;
  std::optional<DashboardMergePlan> plan;
  bool newerVersion = false;
  bool hasConflicts() const { return plan && plan->hasConflicts(); }
};

struct DashboardSyncResult {
  DashboardWorkspace workspace;
};

enum class DashboardSyncNoticeKind { merged, conflict, newerBackup, invalidBackup, restored };

struct DashboardSyncNotice {
  DashboardSyncNoticeKind kind = DashboardSyncNoticeKind::merged;
  std::optional<std::int64_t> revision;
  friend bool operator==(const DashboardSyncNotice&, const DashboardSyncNotice&) = default;
};

struct DashboardAutoSyncResult {
  std::optional<DashboardWorkspace> workspace;  // to adopt
  std::optional<DashboardSyncNotice> notice;
  bool upToDate = false;
};

class DashboardSyncService {
 public:
  DashboardSyncService(std::shared_ptr<PreferencesService> preferences,
                       std::shared_ptr<const AppPreferenceRepository> repository, DashboardClock clock = {});

  std::optional<DashboardWorkspace> mergeBase() const;
  bool hasSavedLocalConfig() const;
  // False without a saved local workspace; true without a readable merge
  // base or when the content differs from it.
  bool hasPendingBackupChanges(const DashboardWorkspace& current) const;

  QCoro::Task<DashboardSyncPreview> preview() const;
  // Writes the local workspace, then the record (synced), then the merge base.
  QCoro::Task<DashboardSyncResult> upload(DashboardConflictChoices choices, DashboardWorkspace current,
                                          DashboardSyncPreview preview) const;
  // Writes the local workspace and the merge base; never the record.
  QCoro::Task<DashboardWorkspace> restore(DashboardConflictChoices choices, bool takeCloudWhole,
                                          DashboardSyncPreview preview) const;
  // `current` is the workspace in memory.
  QCoro::Task<DashboardAutoSyncResult> handleAutoBackup(DashboardWorkspace current,
                                                        std::optional<std::string> recordText) const;

  void beginManualOperation() { ++manualOperations_; }
  void endManualOperation() {
    if (manualOperations_ > 0) --manualOperations_;
  }
  int manualOperations() const { return manualOperations_; }

 private:
  DashboardTime now() const { return clock_ ? clock_() : dashboardNow(); }
  DashboardWorkspace preferencesLocalWorkspace() const;

  std::shared_ptr<PreferencesService> preferences_;
  std::shared_ptr<const AppPreferenceRepository> repository_;
  DashboardClock clock_;
  int manualOperations_ = 0;
};

// A new service (counter back at 0) when the preferences service or the
// repository is replaced.
extern const Provider<std::shared_ptr<DashboardSyncService>> dashboardSyncServiceProvider;
// Whether the workspace has changes the cloud copy lacks.
extern const Provider<bool> dashboardPendingBackupProvider;

class DashboardSyncNoticeController : public Notifier<std::optional<DashboardSyncNotice>> {
 public:
  void show(DashboardSyncNotice notice) { setState(notice); }
  void clear() { setState(std::nullopt); }

 protected:
  std::optional<DashboardSyncNotice> build() override { return std::nullopt; }
};
extern const NotifierProvider<DashboardSyncNoticeController> dashboardSyncNoticeProvider;

}  // namespace cindral::dashboard
