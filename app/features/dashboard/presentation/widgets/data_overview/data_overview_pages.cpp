// The data overview editor and widget on the live providers.
#include <memory>

#include "core/routing/route_matcher.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/finance_settings/finance_settings.h"
#include "core/providers/providers.h"
#include "features/dashboard/data/pnl_providers.h"
#include "features/dashboard/domain/dashboard_widget.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/editor/editor_route_args.h"
#include "features/dashboard/presentation/editor/editor_bindings.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/provider_bindings.h"
#include "features/dashboard/presentation/widgets/data_overview/data_overview_ui.h"
#include "features/portfolio/data/portfolio_service.h"

namespace cindral::dashboard {

// Builds the editor from the route's arguments, the widget registry and the workspace as it is
// now. It gets no parent here, so its lifetime is left to whoever receives it.
QObject* makeDataOverviewEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  auto* editor = new DataOverviewEditorModel(
      widgetEditorArgs(match),
      dashboardWidgetRegistry(), currentWorkspace(scope), liveEditorServices(scope));
  bindEditorFrame(editor->frame(), scope);
  const QString feature = QString::fromLatin1(kDataOverviewExtraMetricsFeature);
  // The first call sets the present visibility; the listener below covers later policy changes.
  // That listener holds the bare editor pointer, so the subscription goes to keep() together with
  // the editor.
  editor->setExperimentalVisible(scope.read(accessPolicyProvider).canSeeFeature(feature));
  keep(editor, scope.listen(accessPolicyProvider, [editor, feature](const AccessPolicy& p) {
         editor->setExperimentalVisible(p.canSeeFeature(feature));
       }));
  return editor;
}

DataOverviewWidgetModel* makeDataOverviewWidgetModel(ProviderContainer& scope, const DashboardWidgetInstance& instance,
                                                     bool editing, QObject* parent) {
  auto* model = new DataOverviewWidgetModel(parent);
  // The instance has to be set before request() is called below, because the request is made from
  // the filter and config that setInstance reads.
  model->setInstance(instance, editing);
  followBaseCurrency(scope, model);
  followWidgetMetrics(scope, model, &DataOverviewWidgetModel::setMetrics, dataOverviewMetricsProvider, model->request(),
                      portfolio::kernelResultProvider);
  return model;
}

namespace {

QObject* makeDataOverviewDashboardViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                            const DashboardWidgetPreviewData*, QObject* parent) {
  // Live bodies follow the providers; a preview touches none of them and uses the values carried
  // in the context.
  if (!context.preview) return makeDataOverviewWidgetModel(scope, context.instance, context.editing, parent);
  auto* model = new DataOverviewWidgetModel(parent);
  // The base currency and the instance come first, since showPreview() builds its sample figures
  // and layout from both.
  model->setBaseCurrency(QString::fromStdString(context.baseCurrency));
  model->setInstance(context.instance, context.editing);
  model->showPreview();
  return model;
}

}  // namespace

void registerDataOverviewDashboardWidget() {
  registerDashboardWidgetView({"data_overview", kDataOverviewWidgetUrl, makeDataOverviewDashboardViewModel});
}

}  // namespace cindral::dashboard
