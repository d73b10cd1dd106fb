#include "features/dashboard/presentation/widgets/holdings/holdings_qml.h"

#include <QtQml>

#include "features/dashboard/presentation/charts/chart_canvas.h"
#include "features/dashboard/presentation/widgets/holdings/holding_detail_dialog.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_widget_model.h"

namespace cindral::dashboard {

void registerHoldingsWidgetQmlTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  charts::registerChartKitQmlTypes();
  const char* uri = "Cindral.Dashboard.Holdings";
  qmlRegisterUncreatableType<HoldingsWidgetModel>(uri, 1, 0, "HoldingsWidgetModel", QStringLiteral("From C++"));
  qmlRegisterUncreatableType<HoldingDetailDialogModel>(uri, 1, 0, "HoldingDetailDialogModel", QStringLiteral("From C++"));
  const QString base = QStringLiteral("qrc:/cindral/features/dashboard/presentation/widgets/holdings/");
  for (const char* name :
       {"HoldingsGestureRegion", "HoldingsSurface", "HoldingsGroupingLegend", "HoldingsChartControls",
        "HoldingsToggleSegment", "HoldingsStateBody", "HoldingsDetailNavButton", "HoldingsSettingsList",
        "HoldingsChartView", "HoldingsWidgetView", "HoldingsDetailDashboardWidget", "HoldingsPnlDashboardWidget",
        "HoldingDetailDialog"}) {
    qmlRegisterType(QUrl(base + QLatin1String(name) + QStringLiteral(".qml")), uri, 1, 0, name);
  }
}

}  // namespace cindral::dashboard
