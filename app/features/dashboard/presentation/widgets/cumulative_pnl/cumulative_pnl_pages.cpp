// The cumulative profit-and-loss widget and editor on the live providers.
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_pages.h"

#include <QtQml>

#include <memory>

#include "app/router/route_matcher.h"
#include "core/finance_settings/finance_settings.h"
#include "core/providers/providers.h"
#include "features/dashboard/data/pnl_providers.h"
#include "features/dashboard/presentation/charts/chart_canvas.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/editor/editor_route_args.h"
#include "features/dashboard/presentation/editor/editor_bindings.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_chart.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_detail_dialog.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_editor.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_ui.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_qml.h"
#include "features/portfolio/data/portfolio_service.h"

namespace cindral::dashboard {

namespace {

// The subscription ends with its owner, so no callback reaches a model
// that is gone.
template <class T>
void keep(QObject* owner, T subscription) {
  auto held = std::make_shared<T>(std::move(subscription));
  QObject::connect(owner, &QObject::destroyed, [held]() mutable { held.reset(); });
}

}  // namespace

CumulativePnlWidgetModel* makeCumulativePnlWidgetModel(ProviderContainer& scope,
                                                       const DashboardWidgetBuildContext& context, QObject* parent) {
  auto* model = new CumulativePnlWidgetModel(context, parent);
  if (context.preview) return model;
  auto onBase = [model](const AsyncValue<QString>& v) { model->setBaseCurrency(v.hasValue() ? v.value() : QString()); };
  keep(model, scope.listen(baseCurrencyProvider, onBase, ListenOptions{.fireImmediately = true}));
  ProviderContainer* container = &scope;
  auto retry = [container] {
    container->invalidate(portfolio::kernelResultProvider);
    container->invalidate(cumulativePnlMetricsProvider);
  };
  auto onMetrics = [model, retry](const AsyncValue<CumulativePnlMetrics>& v) {
    if (v.hasError())
      model->setFailed(retry);
    else if (v.hasValue())
      model->setMetrics(v.value());
    else
      model->setLoading();
  };
  keep(model, scope.listen(cumulativePnlMetricsProvider(model->request()), onMetrics,
                           ListenOptions{.fireImmediately = true}));
  return model;
}

QObject* makeCumulativePnlWidgetViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                          const DashboardWidgetPreviewData*, QObject* parent) {
  return makeCumulativePnlWidgetModel(scope, context, parent);
}

QObject* makeCumulativePnlEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  auto* editor = new CumulativePnlEditorModel(
      widgetEditorArgs(match),
      dashboardWidgetRegistry(), currentWorkspace(scope), liveEditorServices(scope));
  bindEditorFrame(editor->frame(), scope);
  return editor;
}

void registerCumulativePnlDashboardWidget() {
  static bool done = false;
  if (done) return;
  done = true;
  // The surface, state bodies and settings rows come from the holdings kit.
  registerHoldingsWidgetQmlTypes();
  const char* uri = "Cindral.Dashboard.CumulativePnl";
  qmlRegisterUncreatableType<CumulativePnlWidgetModel>(uri, 1, 0, "CumulativePnlWidgetModel", QStringLiteral("From C++"));
  qmlRegisterUncreatableType<CumulativePnlChartModel>(uri, 1, 0, "CumulativePnlChartModel", QStringLiteral("From C++"));
  qmlRegisterUncreatableType<CumulativePnlDetailDialogModel>(uri, 1, 0, "CumulativePnlDetailDialogModel",
                                                             QStringLiteral("From C++"));
  const QString base = QStringLiteral("qrc:/cindral/features/dashboard/presentation/widgets/cumulative_pnl/");
  for (const char* name : {"CumulativePnlChart", "CumulativePnlView", "CumulativePnlDetailDialog",
                           "CumulativePnlDashboardWidget"}) {
    qmlRegisterType(QUrl(base + QLatin1String(name) + QStringLiteral(".qml")), uri, 1, 0, name);
  }
  registerDashboardWidgetView({"cumulative_pnl", kCumulativePnlWidgetUrl, makeCumulativePnlWidgetViewModel});
}

}  // namespace cindral::dashboard
