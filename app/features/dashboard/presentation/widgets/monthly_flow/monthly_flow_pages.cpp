// The monthly flow editor and widget on the live providers.
#include "features/dashboard/presentation/widgets/monthly_flow/monthly_flow_pages.h"

#include <memory>

#include "core/routing/route_matcher.h"
#include "core/finance_settings/finance_settings.h"
#include "core/formatting/number_format.h"
#include "core/providers/providers.h"
#include "features/dashboard/data/pnl_providers.h"
#include "features/dashboard/domain/dashboard_widget.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/editor/editor_route_args.h"
#include "features/dashboard/presentation/editor/editor_bindings.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/provider_bindings.h"
#include "features/dashboard/presentation/widgets/monthly_flow/monthly_flow_ui.h"
#include "features/portfolio/data/portfolio_service.h"

namespace cindral::dashboard {

// The editor's constructor creates the frame, so the frame is there to be bound to the providers
// right afterwards.
QObject* makeMonthlyFlowEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  auto* editor = new MonthlyFlowEditorModel(
      widgetEditorArgs(match),
      dashboardWidgetRegistry(), currentWorkspace(scope), liveEditorServices(scope));
  bindEditorFrame(editor->frame(), scope);
  return editor;
}

// Connects a live model to its metrics and the privacy flag, and returns the same pointer for
// convenience. model->request() is evaluated once, at this call, so setInstance must have run
// before it.
MonthlyFlowWidgetModel* bindMonthlyFlowWidgetModel(ProviderContainer& scope, MonthlyFlowWidgetModel* model) {
  followWidgetMetrics(scope, model, &MonthlyFlowWidgetModel::setMetrics, monthlyFlowMetricsProvider, model->request(),
                      portfolio::kernelResultProvider);
  // Amounts mask and unmask with the privacy flag.
  keep(model, scope.listen(
                  privacyModeProvider,
                  [model](const AsyncValue<bool>& v) { model->setPrivacy(v.hasValue() ? v.value() : privacyMaskEnabled()); },
                  ListenOptions{.fireImmediately = true}));
  return model;
}

QObject* makeMonthlyFlowWidgetViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                        const DashboardWidgetPreviewData*, QObject* parent) {
  auto* model = new MonthlyFlowWidgetModel(parent);
  // Set before the instance, because a preview computes its sample numbers inside setInstance from
  // the base currency known by then.
  model->setBaseCurrency(QString::fromStdString(context.baseCurrency));
  model->setInstance(context.instance, context.editing, context.preview);
  // A preview stays unbound, so no provider result can replace its sample numbers.
  if (!context.preview) bindMonthlyFlowWidgetModel(scope, model);
  return model;
}

void registerMonthlyFlowDashboardWidget() {
  // Makes repeated calls harmless: only the first registers the view. It is a plain flag without a
  // lock, so calls belong on one thread.
  static bool done = false;
  if (done) return;
  done = true;
  registerDashboardWidgetView({"monthly_flow", kMonthlyFlowWidgetUrl, makeMonthlyFlowWidgetViewModel});
}

}  // namespace cindral::dashboard
