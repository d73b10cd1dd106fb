/*
 * Keeps templates in registration order under unique ids, and turns a template layout into
 * positions that fit a grid's column count.
 */
#include "features/dashboard/domain/dashboard_template.h"

#include <algorithm>
#include <stdexcept>

namespace cindral::dashboard {

DashboardTemplateRegistry::DashboardTemplateRegistry(std::vector<DashboardTemplateDefinition> definitions) {
  for (auto& d : definitions) {
    if (find(d.id)) throw std::invalid_argument("Duplicate dashboard template id: " + d.id);
    definitions_.push_back(std::move(d));
  }
}

const DashboardTemplateDefinition* DashboardTemplateRegistry::find(std::string_view id) const {
  for (const auto& d : definitions_) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

std::vector<ResolvedDashboardTemplatePlacement> resolveDashboardTemplatePlacements(const DashboardGridSpec& spec,
                                                                                   const DashboardTemplateLayout& layout) {
  std::vector<ResolvedDashboardTemplatePlacement> out;
  out.reserve(layout.placements.size());
  for (const auto& p : layout.placements) {
    const int w = spec.dimensionsFor(p.size).columns;
    // In 18 columns, a widget 6 wide at x = 15 moves to min(15, 12) = 12; one wider than the grid
    // lands at 0.
    const int x = p.x < 0 ? 0 : std::min(p.x, std::max(spec.columns - w, 0));
    const int y = std::max(p.y, 0);
    // The result keeps the address of the layout's own element, so the layout must outlive it.
    out.push_back({&p, x, y});
  }
  return out;
}

}  // namespace cindral::dashboard
