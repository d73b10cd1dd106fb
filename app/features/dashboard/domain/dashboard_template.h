#pragma once
// Templates: ready-made arrangements of widgets laid onto a tab in one step,
// separately for portrait and landscape.

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/dashboard_widget.h"

namespace cindral::dashboard {

struct DashboardTemplatePlacement {
  std::string type;
  DashboardWidgetSize size = DashboardWidgetSize::medium;
  int x = 0;
  int y = 0;
  Json props = Json::object();
  std::optional<Json> dataSource;
  std::optional<std::string> accentColor;
};

struct DashboardTemplateLayout {
  std::vector<DashboardTemplatePlacement> placements;
};

struct DashboardTemplateDefinition {
  std::string id;
  LocalizedText title;
  LocalizedText description;
  QString icon;       // Material icon name
  QString iconStyle;  // "outlined" or "rounded"
  DashboardTemplateLayout portrait;
  DashboardTemplateLayout landscape;

  bool hasContent() const { return !portrait.placements.empty() && !landscape.placements.empty(); }
  const DashboardTemplateLayout& layout(DashboardOrientation o) const {
    return o == DashboardOrientation::portrait ? portrait : landscape;
  }
};

struct ResolvedDashboardTemplatePlacement {
  const DashboardTemplatePlacement* placement = nullptr;  // points into the layout
  int x = 0;
  int y = 0;
};

class DashboardTemplateRegistry {
 public:
  // Throws std::invalid_argument on a repeated id.
  explicit DashboardTemplateRegistry(std::vector<DashboardTemplateDefinition> definitions);
  const std::vector<DashboardTemplateDefinition>& definitions() const { return definitions_; }
  const DashboardTemplateDefinition* find(std::string_view id) const;

 private:
  std::vector<DashboardTemplateDefinition> definitions_;
};

// Each placement kept inside the grid's columns (never to the right of it),
// negative positions at 0; rows are not limited, kinds and overlaps not checked.
std::vector<ResolvedDashboardTemplatePlacement> resolveDashboardTemplatePlacements(const DashboardGridSpec& spec,
                                                                                   const DashboardTemplateLayout& layout);

}  // namespace cindral::dashboard
