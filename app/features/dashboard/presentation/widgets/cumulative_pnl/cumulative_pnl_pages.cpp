// The cumulative profit-and-loss widget and editor on the live providers.
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_pages.h"

#include <QtQml>

#include <memory>

#include "core/routing/route_matcher.h"
#include "core/finance_settings/finance_settings.h"
#include "core/providers/providers.h"
#include "features/dashboard/data/pnl_providers.h"
#include "features/dashboard/presentation/charts/chart_canvas.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/editor/editor_route_args.h"
#include "features/dashboard/presentation/editor/editor_bindings.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/provider_bindings.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_chart.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_detail_dialog.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_editor.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_ui.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_qml.h"
#include "features/portfolio/data/portfolio_service.h"

namespace cindral::dashboard {

// Construction comes first and subscription second, because the request is read back from the
// model's own config. The scope is used only on the live path.
CumulativePnlWidgetModel* makeCumulativePnlWidgetModel(ProviderContainer& scope,
                                                       const DashboardWidgetBuildContext& context, QObject* parent) {
  auto* model = new CumulativePnlWidgetModel(context, parent);
  // The constructor has already loaded the sample for a preview, so the model is complete here and
  // gets no subscriptions.
  if (context.preview) return model;
  followBaseCurrency(scope, model);
  // model->request() is evaluated once, so the metrics followed are those of the settings the
  // model was built with; a later setInstance does not by itself ask for others.
  followWidgetMetrics(scope, model, &CumulativePnlWidgetModel::setMetrics, cumulativePnlMetricsProvider,
                      model->request(), portfolio::kernelResultProvider);
  return model;
}

// Gives the factory the QObject-returning shape that the view registration below takes. The
// preview data argument is ignored because the model makes its own sample.
QObject* makeCumulativePnlWidgetViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                          const DashboardWidgetPreviewData*, QObject* parent) {
  return makeCumulativePnlWidgetModel(scope, context, parent);
}

// No parent is passed to the editor, so whoever receives the pointer has to take ownership. The
// workspace is read once, at this call.
QObject* makeCumulativePnlEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  auto* editor = new CumulativePnlEditorModel(
      widgetEditorArgs(match),
      dashboardWidgetRegistry(), currentWorkspace(scope), liveEditorServices(scope));
  bindEditorFrame(editor->frame(), scope);
  return editor;
}

// The flag is a plain bool without a lock, so calls belong on one thread. It is set before the
// work starts, so a repeated call returns without registering anything twice.
void registerCumulativePnlDashboardWidget() {
  static bool done = false;
  if (done) return;
  done = true;
  // The surface, state bodies and settings rows come from the holdings kit.
  registerHoldingsWidgetQmlTypes();
  const char* uri = "Cindral.Dashboard.CumulativePnl";
  // Uncreatable types can be named in QML, for instance as property types, but instantiating one
  // there fails with the given text. The instances come from the C++ factories and models.
  qmlRegisterUncreatableType<CumulativePnlWidgetModel>(uri, 1, 0, "CumulativePnlWidgetModel", QStringLiteral("From C++"));
  qmlRegisterUncreatableType<CumulativePnlChartModel>(uri, 1, 0, "CumulativePnlChartModel", QStringLiteral("From C++"));
  qmlRegisterUncreatableType<CumulativePnlDetailDialogModel>(uri, 1, 0, "CumulativePnlDetailDialogModel",
                                                             QStringLiteral("From C++"));
  const QString base = QStringLiteral("qrc:/cindral/features/dashboard/presentation/widgets/cumulative_pnl/");
  // Each name is both the file name and the QML type name: "CumulativePnlChart" loads
  // CumulativePnlChart.qml from the base path and becomes the type CumulativePnlChart 1.0.
  // Renaming a file therefore renames its type too.
  for (const char* name : {"CumulativePnlChart", "CumulativePnlView", "CumulativePnlDetailDialog",
                           "CumulativePnlDashboardWidget"}) {
    qmlRegisterType(QUrl(base + QLatin1String(name) + QStringLiteral(".qml")), uri, 1, 0, name);
  }
  registerDashboardWidgetView({"cumulative_pnl", kCumulativePnlWidgetUrl, makeCumulativePnlWidgetViewModel});
}

}  // namespace cindral::dashboard
