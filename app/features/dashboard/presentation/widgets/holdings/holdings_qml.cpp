/*
 * Makes the holdings widgets known to QML and to the dashboard. Type registration runs once per
 * process; the two widget kinds are then entered with their QML page and a factory that the
 * dashboard calls with a scope, a build context and optional preview data. One factory template
 * serves both kinds, which differ only in the HoldingsWidgetKind passed to the model.
 */
#include "features/dashboard/presentation/widgets/holdings/holdings_qml.h"

#include <QtQml>

#include "core/routing/app_routes.h"
#include "features/dashboard/presentation/charts/chart_canvas.h"
#include "features/dashboard/presentation/dashboard_qml.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/holdings_preview_data.h"
#include "features/dashboard/presentation/widgets/holdings/holding_detail_dialog.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_widget_binding.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_widget_model.h"

namespace cindral::dashboard {

void registerHoldingsWidgetQmlTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  // The QML files registered below rely on these types, so they are registered along with them.
  registerDashboardQmlTypes();  // DashboardGestureExclusion
  charts::registerChartKitQmlTypes();
  const char* uri = "Cindral.Dashboard.Holdings";
  // Uncreatable: QML can name the type and use its properties, but instances come from C++.
  qmlRegisterUncreatableType<HoldingsWidgetModel>(uri, 1, 0, "HoldingsWidgetModel", QStringLiteral("From C++"));
  qmlRegisterUncreatableType<HoldingDetailDialogModel>(uri, 1, 0, "HoldingDetailDialogModel", QStringLiteral("From C++"));
  const QString base = QStringLiteral("qrc:/cindral/features/dashboard/presentation/widgets/holdings/");
  // Each name serves both as the file name and as the QML type name, so a new file needs a line
  // here and a resource under the same path.
  for (const char* name :
       {"HoldingsSurface", "HoldingsGroupingLegend", "HoldingsChartControls",
        "HoldingsToggleSegment", "HoldingsStateBody", "HoldingsDetailNavButton", "HoldingsSettingsList",
        "HoldingsChartView", "HoldingsWidgetView", "HoldingsDetailDashboardWidget", "HoldingsPnlDashboardWidget",
        "HoldingDetailDialog"}) {
    qmlRegisterType(QUrl(base + QLatin1String(name) + QStringLiteral(".qml")), uri, 1, 0, name);
  }
}

namespace {

template <HoldingsWidgetKind Kind>
QObject* makeHoldingsDashboardViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                        const DashboardWidgetPreviewData* previewData, QObject* parent) {
  HoldingsWidgetModel* model = makeHoldingsWidgetModel(Kind, context, &scope, parent);
  // Sample data goes in only for a preview; a live model gets its data from the binding that
  // makeHoldingsWidgetModel attaches.
  if (context.preview && previewData && previewData->holdings) model->showPreview(*previewData->holdings);
  model->setAssetRoute(&router::AppRoutes::assetDetail);
  return model;
}

}  // namespace

void registerHoldingsDashboardWidgets() {
  registerHoldingsWidgetQmlTypes();
  // The string is the widget kind under which the dashboard finds this view.
  registerDashboardWidgetView(
      {"holdings_detail", kHoldingsDetailWidgetUrl, makeHoldingsDashboardViewModel<HoldingsWidgetKind::detail>});
  registerDashboardWidgetView(
      {"holdings_pnl", kHoldingsPnlWidgetUrl, makeHoldingsDashboardViewModel<HoldingsWidgetKind::pnl>});
}

}  // namespace cindral::dashboard
