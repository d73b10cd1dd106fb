#pragma once
// The cloud copy of the workspace (the synced setting "dashboard.backup.v1")
// and the three-way merge of the local workspace, the cloud workspace and the
// merge base, unit by unit: one orientation's meta or layout of one tab.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/dashboard/domain/dashboard_models.h"

namespace cindral::dashboard {

struct DashboardBackup {
  static constexpr const char* kSchema = "dashboard.backup";
  static constexpr int kCurrentVersion = 3;

  int version = kCurrentVersion;
  std::int64_t revision = 0;
  std::string deviceId;
  DashboardTime exportedAt{};
  std::int64_t baseRevision = 0;
  DashboardWorkspace workspace;

  Json toJson() const;
  std::string encode() const;
  // Written by a newer build: never merged, uploaded over or restored.
  bool isNewerVersion() const {
    return version > kCurrentVersion || workspace.version > DashboardWorkspace::kCurrentVersion;
  }
};

enum class DashboardBackupStatus { missing, invalid, parsed };

struct DashboardBackupParseResult {
  DashboardBackupStatus status = DashboardBackupStatus::missing;
  std::optional<DashboardBackup> backup;  // parsed only

  static DashboardBackupParseResult tryParse(std::optional<std::string_view> text);
};

enum class DashboardMergeUnit { portraitMeta, portrait, landscapeMeta, landscape };
std::string_view unitName(DashboardMergeUnit unit) noexcept;
inline constexpr DashboardMergeUnit kDashboardMergeUnits[] = {
    DashboardMergeUnit::portraitMeta, DashboardMergeUnit::portrait, DashboardMergeUnit::landscapeMeta,
    DashboardMergeUnit::landscape};

struct DashboardConflict {
  std::string tabId;
  DashboardMergeUnit unit = DashboardMergeUnit::portraitMeta;
  // "home/portrait"
  std::string key() const { return tabId + "/" + std::string(unitName(unit)); }
  friend bool operator==(const DashboardConflict&, const DashboardConflict&) = default;
};

enum class DashboardConflictChoice { local, remote };
using DashboardConflictChoices = std::map<std::string, DashboardConflictChoice>;

struct DashboardMergePlan {
  DashboardWorkspace local;
  DashboardWorkspace remote;
  std::optional<DashboardWorkspace> base;
  std::vector<DashboardConflict> conflicts;

  static DashboardMergePlan build(std::optional<DashboardWorkspace> base, DashboardWorkspace local,
                                  DashboardWorkspace remote);
  bool hasConflicts() const { return !conflicts.empty(); }
  // Unsettled conflicts keep the local unit.
  DashboardWorkspace resolve(const DashboardConflictChoices& choices = {}, DashboardTime now = dashboardNow()) const;
};

}  // namespace cindral::dashboard
