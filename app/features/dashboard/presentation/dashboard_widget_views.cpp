/*
 * Keeps one fixed table of widget kinds, which registration fills in place and lookups scan from
 * the top. No lines are added at run time, so a new kind needs its own line here before it can be
 * registered. The table has no lock, so registration must not overlap with lookups on another
 * thread.
 */
#include "features/dashboard/presentation/dashboard_widget_views.h"

#include <array>

namespace cindral::dashboard {

namespace {

// clang-format off
std::array kViews{
    DashboardWidgetView{"quick_add", "", nullptr},
    DashboardWidgetView{"data_overview", "", nullptr},
    DashboardWidgetView{"data_sync", "", nullptr},
    DashboardWidgetView{"monthly_flow", "", nullptr},
    DashboardWidgetView{"holdings_detail", "", nullptr},
    DashboardWidgetView{"holdings_pnl", "", nullptr},
    DashboardWidgetView{"holdings_weight", "", nullptr},
    DashboardWidgetView{"pnl_statistics", "", nullptr},
    DashboardWidgetView{"daily_pnl", "", nullptr},
    DashboardWidgetView{"cumulative_pnl", "", nullptr},
};
// clang-format on

}  // namespace

// The pointer leads into the table itself, so it stays valid for the whole run and shows a later
// registration of the same kind.
const DashboardWidgetView* dashboardWidgetView(std::string_view kind) {
  for (const auto& view : kViews) {
    if (kind == view.kind) return &view;
  }
  return nullptr;
}

bool registerDashboardWidgetView(const DashboardWidgetView& view) {
  for (auto& line : kViews) {
    if (std::string_view(view.kind) == line.kind) {
      // Only the component and factory are replaced; the line keeps its own kind pointer, so
      // view.kind need not outlive the call. A second registration of a kind overwrites the first.
      line.component = view.component;
      line.viewModel = view.viewModel;
      return true;
    }
  }
  return false;
}

std::vector<const char*> dashboardWidgetComponents() {
  std::vector<const char*> out;
  for (const auto& view : kViews) {
    if (*view.component) out.push_back(view.component);
  }
  return out;
}

}  // namespace cindral::dashboard
