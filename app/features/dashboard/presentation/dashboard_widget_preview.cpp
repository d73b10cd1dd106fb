/*
 * Works out how large a widget preview is drawn: its natural grid size for one cell side, then a
 * single factor that shrinks width and height together when the width passes the limit.
 */
#include "features/dashboard/presentation/dashboard_widget_preview.h"

#include <algorithm>
#include <cmath>

namespace cindral::dashboard {

DashboardPreviewGeometry dashboardPreviewGeometry(std::string_view sizeText, DashboardWidgetSize defaultSize,
                                                  DashboardOrientation orientation, double maxWidth, double cell,
                                                  std::optional<double> availableWidth) {
  DashboardPreviewGeometry g;
  g.size = tryParseDashboardWidgetSize(sizeText).value_or(defaultSize);
  const auto [w, h] = DashboardGridSpec::forOrientation(orientation).pixelSizeFor(g.size, cell);
  g.naturalWidth = w;
  g.naturalHeight = h;
  const bool bounded = availableWidth && std::isfinite(*availableWidth);
  const double limit = bounded ? std::min(maxWidth, *availableWidth) : maxWidth;
  // A natural 400 by 200 under a limit of 300 gives scale 0.75 and 300 by 150; narrower widgets
  // are never enlarged.
  if (w > limit && w > 0) {
    g.scale = limit / w;
    g.width = limit;
    g.height = h * g.scale;
  } else {
    g.width = w;
    g.height = h;
  }
  return g;
}

}  // namespace cindral::dashboard
