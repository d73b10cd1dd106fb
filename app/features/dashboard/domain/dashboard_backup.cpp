/*
 * Wraps a workspace in an envelope for the cloud, decodes such envelopes, and merges two edited
 * workspaces against the one they came from. The merge compares fingerprints of each unit's JSON,
 * so a new updatedAt alone does not count as a change. build lists the units that both sides
 * changed differently; resolve repeats the comparison itself and never reads that list, so the two
 * tests must stay in step. Choices reach resolve under the keys that DashboardConflict::key()
 * gives.
 */
#include "features/dashboard/domain/dashboard_backup.h"

#include <algorithm>
#include <limits>

namespace cindral::dashboard {

namespace {

// An absent tab or a null workspace gives {}, while a present tab gives an object with its fields,
// so adding or removing a tab shows up as a change in its units.
Json unitJson(const DashboardWorkspace* ws, const std::string& tabId, DashboardMergeUnit unit) {
  const DashboardTab* tab = ws ? ws->findTab(tabId) : nullptr;
  if (!tab) return Json::object();
  switch (unit) {
    case DashboardMergeUnit::portraitMeta: return tab->portraitMeta.toJson();
    case DashboardMergeUnit::portrait: return tab->portrait.toJson();
    case DashboardMergeUnit::landscapeMeta: return tab->landscapeMeta.toJson();
    case DashboardMergeUnit::landscape: return tab->landscape.toJson();
  }
  return Json::object();
}

// Local order comes first, then ids only remote has, then ids only the base has: home,a with
// home,b and base home,c gives home,a,b,c.
std::vector<std::string> tabIds(const DashboardWorkspace& local, const DashboardWorkspace& remote,
                                const DashboardWorkspace* base) {
  std::vector<std::string> ids;
  const auto addAll = [&](const DashboardWorkspace& ws) {
    for (const auto& t : ws.tabs) {
      if (std::find(ids.begin(), ids.end(), t.id) == ids.end()) ids.push_back(t.id);
    }
  };
  addAll(local);
  addAll(remote);
  if (base) addAll(*base);
  return ids;
}

// Shallow: a key already in the target is replaced whole, so the last source merged wins.
void mergeInto(Json& target, const Json& extra) {
  if (!extra.is_object()) return;
  for (auto it = extra.begin(); it != extra.end(); ++it) target[it.key()] = it.value();
}

}  // namespace

// resolve uses these names as keys of the tab JSON, so they must equal the keys
// DashboardTab::fromJson reads.
std::string_view unitName(DashboardMergeUnit unit) noexcept {
  switch (unit) {
    case DashboardMergeUnit::portraitMeta: return "portraitMeta";
    case DashboardMergeUnit::portrait: return "portrait";
    case DashboardMergeUnit::landscapeMeta: return "landscapeMeta";
    case DashboardMergeUnit::landscape: return "landscape";
  }
  return "portrait";
}

Json DashboardBackup::toJson() const {
  Json out = Json::object();
  out["schema"] = kSchema;
  out["version"] = version;
  out["revision"] = revision;
  out["deviceId"] = deviceId;
  out["exportedAt"] = formatDashboardTime(exportedAt);
  out["baseRevision"] = baseRevision;
  out["workspace"] = workspace.toJson();
  return out;
}

std::string DashboardBackup::encode() const { return toJson().dump(); }

DashboardBackupParseResult DashboardBackupParseResult::tryParse(std::optional<std::string_view> text) {
  DashboardBackupParseResult result;
  if (!text || text->find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return result;
  // Text is present from here on, so the early returns below report invalid until the last step
  // sets parsed.
  result.status = DashboardBackupStatus::invalid;
  try {
    const Json decoded = Json::parse(*text);
    if (!decoded.is_object()) return result;
    const Json* schema = json_read::member(decoded, "schema");
    const std::int64_t version = json_read::integer(json_read::member(decoded, "version"), 0);
    const Json* workspace = json_read::member(decoded, "workspace");
    if (!schema || !schema->is_string() || *schema != DashboardBackup::kSchema || version <= 0 || !workspace ||
        !workspace->is_object()) {
      return result;
    }
    DashboardBackup backup;
    // Capped before the cast, so a huge version such as 5000000000 becomes the int maximum and
    // still counts as newer.
    backup.version = static_cast<int>(std::min<std::int64_t>(version, std::numeric_limits<int>::max()));
    backup.workspace = DashboardWorkspace::fromJson(*workspace);
    // Falls back to the workspace's own revision, so the workspace must be decoded first.
    backup.revision = json_read::integer(json_read::member(decoded, "revision"), backup.workspace.revision);
    backup.deviceId = json_read::text(json_read::member(decoded, "deviceId")).value_or("");
    backup.exportedAt = json_read::date(json_read::member(decoded, "exportedAt"));
    backup.baseRevision = json_read::integer(json_read::member(decoded, "baseRevision"), 0);
    result.status = DashboardBackupStatus::parsed;
    result.backup = std::move(backup);
  } catch (const std::exception&) {
    result.status = DashboardBackupStatus::invalid;
    result.backup.reset();
  }
  return result;
}

DashboardMergePlan DashboardMergePlan::build(std::optional<DashboardWorkspace> base, DashboardWorkspace local,
                                             DashboardWorkspace remote) {
  DashboardMergePlan plan{std::move(local), std::move(remote), std::move(base), {}};
  const DashboardWorkspace* b = plan.base ? &*plan.base : nullptr;
  for (const auto& id : tabIds(plan.local, plan.remote, b)) {
    for (const auto unit : kDashboardMergeUnits) {
      const std::string l = dashboardFingerprint(unitJson(&plan.local, id, unit));
      const std::string r = dashboardFingerprint(unitJson(&plan.remote, id, unit));
      const std::string bs = dashboardFingerprint(unitJson(b, id, unit));
      // The same edit on both sides is no conflict. Without a base, bs is the print of {}, so a
      // tab on one side only never conflicts, but a unit that differs between two present tabs
      // does.
      if (l != bs && r != bs && l != r) plan.conflicts.push_back({id, unit});
    }
  }
  return plan;
}

DashboardWorkspace DashboardMergePlan::resolve(const DashboardConflictChoices& choices, DashboardTime now) const {
  const DashboardWorkspace* b = base ? &*base : nullptr;
  DashboardWorkspace merged;
  merged.version = DashboardWorkspace::kCurrentVersion;
  // Higher than all inputs: local 5, remote 7 and base 4 give 8.
  merged.revision = std::max({local.revision, remote.revision, b ? b->revision : 0}) + 1;
  merged.updatedAt = now;
  for (const auto& id : tabIds(local, remote, b)) {
    Json tabJson = Json::object();
    // Base, then remote, then local, so local wins where they share a key.
    for (const DashboardWorkspace* side : {b, &remote, &local}) {
      if (const DashboardTab* t = side ? side->findTab(id) : nullptr) mergeInto(tabJson, t->extra);
    }
    for (const auto unit : {DashboardMergeUnit::portraitMeta, DashboardMergeUnit::portrait,
                            DashboardMergeUnit::landscapeMeta, DashboardMergeUnit::landscape}) {
      Json l = unitJson(&local, id, unit);
      Json r = unitJson(&remote, id, unit);
      const std::string bs = dashboardFingerprint(unitJson(b, id, unit));
      const std::string lf = dashboardFingerprint(l);
      const std::string rf = dashboardFingerprint(r);
      const bool localChanged = lf != bs;
      const bool remoteChanged = rf != bs;
      bool takeRemote = false;
      // A unit changed on one side only comes from that side. If both changed it differently the
      // caller's choice decides; equal results keep the local copy.
      if (!localChanged) {
        takeRemote = remoteChanged;
      } else if (remoteChanged && lf != rf) {
        const auto choice = choices.find(DashboardConflict{id, unit}.key());
        takeRemote = choice != choices.end() && choice->second == DashboardConflictChoice::remote;
      }
      tabJson[std::string(unitName(unit))] = takeRemote ? std::move(r) : std::move(l);
    }
    merged.tabs.push_back(DashboardTab::fromJson(id, tabJson));
  }
  for (const DashboardWorkspace* side : {b, &remote, &local}) {
    if (side) mergeInto(merged.extra, side->extra);
  }
  return merged;
}

}  // namespace cindral::dashboard
