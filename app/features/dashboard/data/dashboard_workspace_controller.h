#pragma once
// DashboardWorkspaceController owns the device's dashboard workspace: loads
// it from the preferences, publishes it, and commits every change the
// dashboard screens make (raise the revision, publish, refresh the display
// currencies, then write). A workspace adopted from the cloud copy replaces
// the state without a write.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/dashboard_template.h"
#include "features/dashboard/domain/dashboard_widget.h"

namespace cindral {
class PreferencesService;
}

namespace cindral::dashboard {

// A call that cannot apply to the current state (an unknown tab, a cloud copy
// that cannot be restored).
class DashboardStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

inline constexpr const char* kInvalidWorkspaceError = "invalid_workspace";

struct DashboardWorkspaceState {
  DashboardWorkspace workspace;
  std::optional<std::string> loadError;  // "invalid_workspace": defaults shown instead
};

// One grid item as the dashboard grid reports it.
struct DashboardGridPosition {
  std::string id;
  std::optional<DashboardWidgetSize> size;
  std::int64_t x = 0;
  std::int64_t y = 0;
};

struct GridRect {
  std::int64_t x = 0, y = 0, w = 0, h = 0;
  bool overlaps(const GridRect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// The first free place for a widget of the given cells, row by row; below
// everything when none is free.
std::pair<std::int64_t, std::int64_t> firstFreeDashboardPosition(const DashboardLayout& layout,
                                                                 const DashboardGridSpec& spec, GridCells cells);
// A layout moved onto another grid: columns scaled, collisions stacked at or
// below the preferred row.
DashboardLayout adaptDashboardLayout(const DashboardLayout& layout, const DashboardGridSpec& from,
                                     const DashboardGridSpec& to);

class DashboardWorkspaceController : public Notifier<DashboardWorkspaceState> {
 public:
  DashboardWorkspaceController() = default;
  explicit DashboardWorkspaceController(DashboardClock clock) : clock_(std::move(clock)) {}

  const DashboardWorkspace& workspace() const { return state().workspace; }

  // All complete once the write is done; an unknown tab fails with
  // DashboardStateError before anything changes.
  QCoro::Task<std::string> addWidget(std::optional<std::string> accentColor, std::optional<Json> dataSource,
                                     DashboardWidgetDefinition definition, std::optional<std::string> logicalId,
                                     DashboardOrientation orientation, Json props, DashboardWidgetSize size,
                                     std::string tabId);
  struct WidgetUpdate {
    std::optional<std::string> accentColor;  // none removes it
    DashboardOrientation orientation = DashboardOrientation::portrait;
    DashboardWidgetSize size = DashboardWidgetSize::medium;
    std::string tabId;
    std::string widgetId;
    std::optional<std::optional<Json>> dataSource;  // outer none: unchanged; inner none: removed
    std::optional<std::string> logicalId;           // blank or none: unchanged
    std::optional<Json> props;                      // none: unchanged
  };
  QCoro::Task<void> updateWidget(WidgetUpdate update);
  QCoro::Task<void> removeWidget(DashboardOrientation orientation, std::string tabId, std::string widgetId);
  QCoro::Task<void> updateLayoutFromGrid(DashboardOrientation orientation, std::vector<DashboardGridPosition> positions,
                                         std::string tabId);
  // customTab 1 to 3.
  QCoro::Task<void> updateTabMeta(int customTab, bool enabled, std::string icon, std::string label,
                                  DashboardOrientation orientation);
  QCoro::Task<bool> reuseFromOtherOrientation(std::string tabId, DashboardOrientation target);
  QCoro::Task<void> resetOrientation(DashboardOrientation orientation, std::string tabId);
  // The orientations changed, portrait first.
  QCoro::Task<std::vector<DashboardOrientation>> applyTemplate(std::set<DashboardOrientation> orientations,
                                                               const DashboardWidgetRegistry& registry,
                                                               std::string tabId,
                                                               const DashboardTemplateDefinition& tmpl);
  void replaceFromSync(DashboardWorkspace workspace);

  // "w_" + microseconds since the epoch + "_" + 8 characters of a new UUID.
  std::string newWidgetId() const;

 protected:
  DashboardWorkspaceState build() override;

 private:
  DashboardTime now() const { return clock_ ? clock_() : dashboardNow(); }
  DashboardTab requireTab(const std::string& tabId) const;
  QCoro::Task<void> commit(DashboardWorkspace next);
  void publishCurrencies(const DashboardWorkspace& workspace);

  DashboardClock clock_;
  std::shared_ptr<PreferencesService> preferences_;
};

extern const NotifierProvider<DashboardWorkspaceController> dashboardWorkspaceProvider;

}  // namespace cindral::dashboard
