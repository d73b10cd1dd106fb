#pragma once
// DashboardWidgetPreview's arithmetic: a widget kind drawn at the size it
// has on the grid for a given cell side, scaled down to a maximum width.
// The QML component DashboardWidgetPreview lays the widget out with it.

#include <optional>
#include <string_view>

#include "features/dashboard/domain/dashboard_models.h"

namespace cindral::dashboard {

struct DashboardPreviewGeometry {
  DashboardWidgetSize size = DashboardWidgetSize::medium;
  double naturalWidth = 0;
  double naturalHeight = 0;
  double width = 0;
  double height = 0;
  double scale = 1;  // width / naturalWidth, never above 1
};

// `sizeText` unreadable: `defaultSize`. `availableWidth` none, infinite or
// not a number: the maximum width is the limit.
DashboardPreviewGeometry dashboardPreviewGeometry(std::string_view sizeText, DashboardWidgetSize defaultSize,
                                                  DashboardOrientation orientation, double maxWidth, double cell,
                                                  std::optional<double> availableWidth = std::nullopt);

}  // namespace cindral::dashboard
