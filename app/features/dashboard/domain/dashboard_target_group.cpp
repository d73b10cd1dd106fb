/*
 * Joins stored target records with the widgets placed in a workspace, both keyed by logical id.
 * The builder buckets targets by trimmed id, indexes widgets by their effective logical id, and
 * keeps the buckets whose id parses; each group's latest change then decides its place in the
 * list. A widget without targets never creates a group.
 */
#include "features/dashboard/domain/dashboard_target_group.h"

#include <algorithm>
#include <map>

namespace cindral::dashboard {

namespace {

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

}  // namespace

db::UnixTime DashboardTargetGroup::updatedAt() const {
  db::UnixTime latest{};
  for (const auto& t : targets) latest = std::max(latest, t.updatedAt);
  return latest;
}

bool DashboardTargetGroup::matches(std::optional<HoldingsWeightGrouping> grouping, std::string_view kind) const {
  if (spec.kind != kind) return false;
  // An absent requested grouping is no wildcard: it fails against a spec that has one.
  if (kind == "holdings_weight") return spec.grouping == grouping;
  return true;
}

std::vector<DashboardTargetGroup> buildDashboardTargetGroups(const std::vector<db::WidgetTargetRecord>& targets,
                                                             const DashboardWorkspace& workspace) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<db::WidgetTargetRecord>> buckets;
  for (const auto& t : targets) {
    std::string id = trimmed(t.logicalId);
    if (id.empty()) continue;
    auto [it, inserted] = buckets.try_emplace(id);
    // Each id enters order once, so " a" and "a " share one bucket and one entry.
    if (inserted) order.push_back(id);
    it->second.push_back(t);
  }
  if (order.empty()) return {};
  std::map<std::string, std::vector<WidgetTargetGroupUsage>> usages;
  for (const auto& tab : workspace.tabs) {
    for (const auto o : {DashboardOrientation::portrait, DashboardOrientation::landscape}) {
      for (const auto& w : tab.layout(o).widgets) usages[w.effectiveLogicalId()].push_back({tab.id, o, w});
    }
  }
  std::vector<DashboardTargetGroup> groups;
  for (const auto& id : order) {
    auto spec = parseWidgetTargetGroupId(id);
    if (!spec) continue;
    DashboardTargetGroup g;
    g.id = id;
    g.spec = std::move(*spec);
    // Moving the bucket out relies on order having no repeats; a second visit would build a group
    // without targets.
    g.targets = std::move(buckets[id]);
    std::stable_sort(g.targets.begin(), g.targets.end(), [](const auto& a, const auto& b) {
      if (a.subjectKey != b.subjectKey) return a.subjectKey < b.subjectKey;
      return a.targetKey < b.targetKey;
    });
    if (auto u = usages.find(id); u != usages.end()) g.usages = u->second;
    groups.push_back(std::move(g));
  }
  std::stable_sort(groups.begin(), groups.end(), [](const DashboardTargetGroup& a, const DashboardTargetGroup& b) {
    // Ids are unique among the groups, so the id tie-break leaves no two groups equal.
    const auto ta = a.updatedAt(), tb = b.updatedAt();
    if (ta != tb) return ta > tb;
    return a.id < b.id;
  });
  return groups;
}

}  // namespace cindral::dashboard
