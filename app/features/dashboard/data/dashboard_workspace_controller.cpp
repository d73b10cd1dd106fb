/*
 * Holds the dashboard workspace in memory and turns edits into saved revisions. build loads it
 * from preferences or falls back to defaults. The edit methods share one path: requireTab copies
 * the tab, the change is made on the copy, withTab puts it into the workspace, and commit raises
 * the revision, shows it, publishes its currencies and saves it. Updating or removing an unknown
 * widget returns before commit, so the revision stays. Two free functions find grid places, one
 * for a new widget and one for a layout moved to another grid.
 */
#include "features/dashboard/data/dashboard_workspace_controller.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <map>

#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "features/dashboard/domain/widget_target_group.h"
#include "features/portfolio/data/portfolio_service.h"

namespace cindral::dashboard {

namespace {

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

// Blank text becomes nothing, so callers need one test for a missing id.
std::optional<std::string> nonBlank(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string t = trimmed(*s);
  if (t.empty()) return std::nullopt;
  return t;
}

GridRect rectOf(const DashboardWidgetInstance& w, const DashboardGridSpec& spec) {
  // A widget stores a size name, not cells; the cells depend on the grid of the orientation.
  const GridCells c = spec.dimensionsFor(w.sizeOrMedium());
  return {w.x, w.y, c.columns, c.rows};
}

bool overlapsAny(const GridRect& r, const std::vector<GridRect>& placed) {
  return std::any_of(placed.begin(), placed.end(), [&](const GridRect& p) { return r.overlaps(p); });
}

// Rounds halves away from zero.
std::int64_t roundHalfAway(double v) { return static_cast<std::int64_t>(std::round(v)); }

}  // namespace

// Scans rows from the top and each row from the left for the first gap. In a 4-column grid with a
// 2 by 2 widget at 0,0, another 2 by 2 fails at x 0 and 1 and lands at 2,0. An empty layout gives
// 0,0.
std::pair<std::int64_t, std::int64_t> firstFreeDashboardPosition(const DashboardLayout& layout,
                                                                 const DashboardGridSpec& spec, GridCells cells) {
  std::vector<GridRect> rects;
  std::int64_t bottom = 0;
  for (const auto& w : layout.widgets) {
    rects.push_back(rectOf(w, spec));
    bottom = std::max(bottom, rects.back().y + rects.back().h);
  }
  // A widget wider than the grid still gets column 0 to try.
  const std::int64_t lastX = std::max(spec.columns - cells.columns, 0);
  // Row bottom is where the lowest widget ends, so the search has room there at the latest.
  for (std::int64_t y = 0; y <= bottom; ++y) {
    for (std::int64_t x = 0; x <= lastX; ++x) {
      if (!overlapsAny(GridRect{x, y, cells.columns, cells.rows}, rects)) return {x, y};
    }
  }
  return {0, bottom};
}

DashboardLayout adaptDashboardLayout(const DashboardLayout& layout, const DashboardGridSpec& from,
                                     const DashboardGridSpec& to) {
  if (from == to) return layout;
  std::vector<const DashboardWidgetInstance*> order;
  for (const auto& w : layout.widgets) order.push_back(&w);
  // Upper and left widgets are placed first and keep their spots; later ones give way. The id
  // settles equal positions, so the result does not depend on the stored order.
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    if (a->y != b->y) return a->y < b->y;
    if (a->x != b->x) return a->x < b->x;
    return a->id < b->id;
  });
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> moved;
  std::vector<GridRect> placed;
  for (const auto* w : order) {
    const GridCells c = to.dimensionsFor(w->sizeOrMedium());
    const std::int64_t lastX = std::max(to.columns - c.columns, 0);
    const double scaled = static_cast<double>(w->x) / from.columns * to.columns;
    // Going from 8 to 4 columns, x 3 scales to 1.5 and rounds to 2; the clamp then keeps the
    // widget's right edge inside, so a width of 3 gives lastX 1 and x 1.
    const std::int64_t px = std::clamp<std::int64_t>(roundHalfAway(scaled), 0, lastX);
    const std::int64_t py = std::max<std::int64_t>(w->y, 0);
    GridRect r{px, py, c.columns, c.rows};
    if (overlapsAny(r, placed)) {
      bool found = false;
      // Looks downward from the wanted row, starting at its left edge, without a lower limit: the
      // placed widgets end somewhere, so a free row turns up.
      for (std::int64_t y = py; !found; ++y) {
        for (std::int64_t x = 0; x <= lastX; ++x) {
          const GridRect candidate{x, y, c.columns, c.rows};
          if (!overlapsAny(candidate, placed)) {
            r = candidate;
            found = true;
            break;
          }
        }
      }
    }
    placed.push_back(r);
    moved[w->id] = {r.x, r.y};
  }
  // Works on a copy, so widgets keep their stored order although they were placed in reading
  // order.
  DashboardLayout out = layout;
  for (auto& w : out.widgets) {
    const auto& [x, y] = moved[w.id];
    w.x = x;
    w.y = y;
  }
  return out;
}

// ------------------------------------------------------------------ controller

DashboardWorkspaceState DashboardWorkspaceController::build() {
  preferences_ = ref().watch(preferencesServiceProvider);
  const std::optional<QString>& stored = preferences_->dashboardWorkspaceJson();
  const std::optional<QString>& legacy = preferences_->navCustomTabsJson();
  // Declared outside the lambda because the string_view passed to defaults points into it.
  const std::string legacyText = legacy ? legacy->toStdString() : std::string();
  const auto defaults = [&] {
    return DashboardWorkspace::defaults(legacy ? std::optional<std::string_view>(legacyText) : std::nullopt, now());
  };
  DashboardWorkspaceState state;
  // Missing or blank text is no error; text that fails to parse also gives defaults but sets
  // loadError. Nothing is written here, so the stored text stays until the next save.
  if (!stored || stored->trimmed().isEmpty()) {
    state.workspace = defaults();
  } else if (auto parsed = DashboardWorkspace::tryParse(stored->toStdString())) {
    state.workspace = std::move(*parsed);
  } else {
    state.workspace = defaults();
    state.loadError = kInvalidWorkspaceError;
  }
  // The first currencies go out right after this build, unless the
  // provider is gone or rebuilt by then.
  Ref build = ref();
  QTimer::singleShot(0, [this, build, workspace = state.workspace]() mutable {
    if (!build.mounted()) return;
    publishCurrencies(workspace);
  });
  return state;
}

void DashboardWorkspaceController::publishCurrencies(const DashboardWorkspace& workspace) {
  ref().notifier(portfolio::dashboardDisplayCurrenciesProvider)->updateFromWorkspace(workspace);
}

std::string DashboardWorkspaceController::newWidgetId() const {
  const auto micros = now().time_since_epoch().count();
  const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // applyTemplate can draw several ids within one clock tick; the eight UUID digits keep them
  // apart.
  return "w_" + std::to_string(micros) + "_" + uuid.left(8).toStdString();
}

// A tab the workspace lacks is taken from fresh defaults, so it can still be edited. The result is
// a copy, since the default tab dies with this call. An id found in neither throws.
DashboardTab DashboardWorkspaceController::requireTab(const std::string& tabId) const {
  if (const DashboardTab* tab = workspace().findTab(tabId)) return *tab;
  const DashboardWorkspace fresh = DashboardWorkspace::defaults(std::nullopt, now());
  if (const DashboardTab* tab = fresh.findTab(tabId)) return *tab;
  throw DashboardStateError("Unknown dashboard tab: " + tabId);
}

// State and currencies change before the save is awaited, so listeners see the edit at once; if
// the save throws, memory keeps the new revision. The new state carries no loadError, so an edit
// clears it.
QCoro::Task<void> DashboardWorkspaceController::commit(DashboardWorkspace next) {
  next.revision += 1;
  next.updatedAt = now();
  setState(DashboardWorkspaceState{next, std::nullopt});
  publishCurrencies(next);
  // Keeps the service alive during the write even if a rebuild replaces preferences_.
  const std::shared_ptr<PreferencesService> preferences = preferences_;
  co_await preferences->setDashboardWorkspaceJson(QString::fromStdString(next.encode()));
}

QCoro::Task<std::string> DashboardWorkspaceController::addWidget(std::optional<std::string> accentColor,
                                                                 std::optional<Json> dataSource,
                                                                 DashboardWidgetDefinition definition,
                                                                 std::optional<std::string> logicalId,
                                                                 DashboardOrientation orientation, Json props,
                                                                 DashboardWidgetSize size, std::string tabId) {
  const DashboardTab tab = requireTab(tabId);
  const DashboardLayout& layout = tab.layout(orientation);
  const DashboardGridSpec spec = DashboardGridSpec::forOrientation(orientation);
  if (!definition.supports(size)) size = definition.defaultSize;
  const auto [x, y] = firstFreeDashboardPosition(layout, spec, spec.dimensionsFor(size));
  const std::string id = newWidgetId();
  std::optional<std::string> logical = nonBlank(logicalId);
  // The logical id is the caller's, else one built from the target group for these props, else the
  // widget's own id.
  if (!logical) {
    if (const auto group = widgetTargetGroupSpecFor(props, definition.id, id)) {
      logical = group->encode();
    } else {
      logical = id;
    }
  }
  const DashboardTime at = now();
  DashboardWidgetInstance w;
  w.id = id;
  w.type = definition.id;
  w.schemaVersion = 1;
  w.size = std::string(storageKey(size));
  w.x = x;
  w.y = y;
  w.updatedAt = at;
  w.logicalId = logical;
  w.accentColor = std::move(accentColor);
  // A JSON null is stored as no data source.
  if (dataSource && !dataSource->is_null()) w.dataSource = std::move(dataSource);
  w.props = props.is_object() ? std::move(props) : Json::object();
  DashboardLayout next = layout;
  next.widgets.push_back(std::move(w));
  // reuseFromOtherOrientation copies a layout only when configured is set and invalid is not.
  next.configured = true;
  next.updatedAt = at;
  next.invalid = false;
  co_await commit(workspace().withTab(tab.updateLayout(orientation, std::move(next)), at));
  co_return id;
}

QCoro::Task<void> DashboardWorkspaceController::updateWidget(WidgetUpdate u) {
  const DashboardTab tab = requireTab(u.tabId);
  DashboardLayout layout = tab.layout(u.orientation);
  auto it = std::find_if(layout.widgets.begin(), layout.widgets.end(),
                         [&](const DashboardWidgetInstance& w) { return w.id == u.widgetId; });
  // A widget removed in the meantime leaves the workspace and its revision as they are.
  if (it == layout.widgets.end()) co_return;
  const DashboardTime at = now();
  DashboardWidgetInstance& w = *it;
  Json props = u.props ? *u.props : w.props;
  w.props = props.is_object() ? std::move(props) : Json::object();
  // A blank logical id keeps the old one, while accentColor below is overwritten even by nothing.
  if (auto logical = nonBlank(u.logicalId)) w.logicalId = std::move(logical);
  w.size = std::string(storageKey(u.size));
  w.accentColor = u.accentColor;
  // Two levels: no outer value leaves the source alone, an outer value that is empty or JSON null
  // clears it.
  if (u.dataSource) {
    w.dataSource = *u.dataSource && !(*u.dataSource)->is_null() ? *u.dataSource : std::nullopt;
  }
  w.updatedAt = at;
  layout.configured = true;
  layout.updatedAt = at;
  layout.invalid = false;
  co_await commit(workspace().withTab(tab.updateLayout(u.orientation, std::move(layout)), at));
}

QCoro::Task<void> DashboardWorkspaceController::removeWidget(DashboardOrientation orientation, std::string tabId,
                                                             std::string widgetId) {
  const DashboardTab tab = requireTab(tabId);
  const DashboardLayout& layout = tab.layout(orientation);
  if (!layout.find(widgetId)) co_return;
  const DashboardTime at = now();
  co_await commit(workspace().withTab(tab.updateLayout(orientation, layout.withoutWidget(widgetId, at)), at));
}

QCoro::Task<void> DashboardWorkspaceController::updateLayoutFromGrid(DashboardOrientation orientation,
                                                                     std::vector<DashboardGridPosition> positions,
                                                                     std::string tabId) {
  const DashboardTab tab = requireTab(tabId);
  const DashboardLayout& layout = tab.layout(orientation);
  // Points into positions, which this coroutine owns; for a repeated id the last entry wins.
  std::map<std::string, const DashboardGridPosition*> byId;
  for (const auto& p : positions) byId[p.id] = &p;
  bool changed = false;
  std::vector<DashboardWidgetInstance> widgets;
  widgets.reserve(layout.widgets.size());
  for (const auto& w : layout.widgets) {
    const auto found = byId.find(w.id);
    // A widget the grid no longer reports is removed. A position with an unknown id has no effect.
    if (found == byId.end()) {
      changed = true;
      continue;
    }
    const DashboardGridPosition& p = *found->second;
    const bool sameSize = !p.size || storageKey(*p.size) == w.size;
    if (p.x == w.x && p.y == w.y && sameSize) {
      widgets.push_back(w);
      continue;
    }
    DashboardWidgetInstance copy = w;
    copy.x = p.x;
    copy.y = p.y;
    if (p.size) copy.size = std::string(storageKey(*p.size));
    widgets.push_back(std::move(copy));
    changed = true;
  }
  // An unchanged grid does not raise the revision or cause a write.
  if (!changed) co_return;
  const DashboardTime at = now();
  DashboardLayout next = layout;
  next.widgets = std::move(widgets);
  next.configured = true;
  next.updatedAt = at;
  next.invalid = false;
  co_await commit(workspace().withTab(tab.updateLayout(orientation, std::move(next)), at));
}

QCoro::Task<void> DashboardWorkspaceController::updateTabMeta(int customTab, bool enabled, std::string icon,
                                                              std::string label, DashboardOrientation orientation) {
  // customTab 2 addresses the tab id custom2.
  const DashboardTab tab = requireTab("custom" + std::to_string(customTab));
  const DashboardTime at = now();
  DashboardTabMeta meta = tab.meta(orientation);
  meta.enabled = enabled;
  meta.icon = std::move(icon);
  meta.label = trimmed(label);
  meta.updatedAt = at;
  co_await commit(workspace().withTab(tab.withMeta(orientation, std::move(meta)), at));
}

QCoro::Task<bool> DashboardWorkspaceController::reuseFromOtherOrientation(std::string tabId,
                                                                          DashboardOrientation target) {
  const DashboardTab tab = requireTab(tabId);
  const DashboardOrientation source = otherOrientation(target);
  const DashboardTime at = now();
  // The meta is copied even when the source layout is not; the result tells whether the layout
  // was.
  DashboardTab next = tab.withMeta(target, tab.meta(source).clone(at));
  const DashboardLayout& from = tab.layout(source);
  const bool copied = from.configured && !from.invalid;
  if (copied) {
    // New ids, and places recomputed because x counts columns of the source grid.
    const DashboardLayout cloned = from.clone([this] { return newWidgetId(); }, at);
    next = next.updateLayout(target, adaptDashboardLayout(cloned, DashboardGridSpec::forOrientation(source),
                                                          DashboardGridSpec::forOrientation(target)));
  }
  co_await commit(workspace().withTab(std::move(next), at));
  co_return copied;
}

QCoro::Task<void> DashboardWorkspaceController::resetOrientation(DashboardOrientation orientation, std::string tabId) {
  const DashboardTab tab = requireTab(tabId);
  const DashboardTime at = now();
  DashboardLayout empty;
  empty.updatedAt = at;
  co_await commit(workspace().withTab(tab.updateLayout(orientation, std::move(empty)), at));
}

// Builds each chosen layout from scratch, so existing widgets there are dropped, then links
// related widgets by logical id and commits once for the whole set of orientations.
QCoro::Task<std::vector<DashboardOrientation>> DashboardWorkspaceController::applyTemplate(
    std::set<DashboardOrientation> orientations, const DashboardWidgetRegistry& registry, std::string tabId,
    const DashboardTemplateDefinition& tmpl) {
  // The registry and the template are only read before the first suspension.
  if (orientations.empty()) co_return std::vector<DashboardOrientation>{};
  DashboardTab tab = requireTab(tabId);
  const DashboardTime at = now();
  std::map<DashboardOrientation, DashboardLayout> layouts;
  for (const DashboardOrientation o : orientations) {
    DashboardLayout layout;
    layout.configured = true;
    layout.updatedAt = at;
    for (const auto& r : resolveDashboardTemplatePlacements(DashboardGridSpec::forOrientation(o), tmpl.layout(o))) {
      const DashboardWidgetDefinition* kind = registry.find(r.placement->type);
      if (!kind) continue;
      DashboardWidgetInstance w;
      w.id = newWidgetId();
      w.type = kind->id;
      w.schemaVersion = 1;
      w.size = std::string(storageKey(kind->supports(r.placement->size) ? r.placement->size : kind->defaultSize));
      w.x = r.x;
      w.y = r.y;
      w.updatedAt = at;
      // Stays for widgets without a target group; the others get a group id below.
      w.logicalId = w.id;
      w.accentColor = r.placement->accentColor;
      // Going through text gives the widget its own Json, separate from the template.
      if (r.placement->dataSource) w.dataSource = Json::parse(r.placement->dataSource->dump());
      w.props = r.placement->props.is_object() ? Json::parse(r.placement->props.dump()) : Json::object();
      layout.widgets.push_back(std::move(w));
    }
    layouts[o] = std::move(layout);
  }
  // Widgets of one kind and grouping share one group id in every orientation.
  std::vector<std::string> groupOrder;
  // Points into the layouts, so no widget may be added or moved until the ids below are set.
  std::map<std::string, std::vector<DashboardWidgetInstance*>> groups;
  for (auto& [o, layout] : layouts) {
    for (auto& w : layout.widgets) {
      const auto spec = widgetTargetGroupSpecFor(w.props, w.type);
      if (!spec) continue;
      const std::string key =
          spec->kind + "|" + (spec->grouping ? std::string(storageKey(*spec->grouping)) : std::string());
      if (!groups.contains(key)) groupOrder.push_back(key);
      groups[key].push_back(&w);
    }
  }
  for (const auto& key : groupOrder) {
    auto& members = groups[key];
    // One new id serves the whole key: two portrait widgets and one landscape widget of the same
    // key end with one logicalId, but keep their own w.id.
    const auto spec = widgetTargetGroupSpecFor(members.front()->props, members.front()->type, newWidgetId());
    if (!spec) continue;
    const std::string id = spec->encode();
    for (auto* w : members) w->logicalId = id;
  }
  std::vector<DashboardOrientation> changed;
  for (auto& [o, layout] : layouts) {
    tab = tab.updateLayout(o, std::move(layout));
    changed.push_back(o);
  }
  co_await commit(workspace().withTab(std::move(tab), at));
  co_return changed;
}

// Changes memory only: no new revision and no save, because DashboardSyncService writes
// preferences before it returns a workspace.
void DashboardWorkspaceController::replaceFromSync(DashboardWorkspace workspace) {
  setState(DashboardWorkspaceState{workspace, std::nullopt});
  publishCurrencies(workspace);
}

const NotifierProvider<DashboardWorkspaceController> dashboardWorkspaceProvider{"dashboardWorkspaceProvider",
                                                                               Lifetime::KeepAlive};

}  // namespace cindral::dashboard
