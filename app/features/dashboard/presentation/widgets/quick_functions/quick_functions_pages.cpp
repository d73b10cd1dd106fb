// The quick functions editor and widget on the live providers.
#include <memory>

#include "app/lock/app_lock_controller.h"
#include "app/router/route_matcher.h"
#include "core/providers/providers.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/editor/editor_bindings.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/widgets/quick_functions/quick_functions.h"

namespace cindral::dashboard {

namespace {

template <class T>
void keep(QObject* owner, T subscription) {
  auto held = std::make_shared<T>(std::move(subscription));
  QObject::connect(owner, &QObject::destroyed, [held]() mutable { held.reset(); });
}

template <class F>
void followLock(QObject* owner, ProviderContainer& scope, F apply) {
  apply(scope.read(appLockControllerProvider).enabled);
  keep(owner, scope.listen(appLockControllerProvider, [apply](const AppLockState& s) { apply(s.enabled); }));
}

}  // namespace

QObject* makeQuickFunctionsEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  auto* editor = new QuickFunctionsEditorModel(
      widgetEditorArgs(match.param("instanceId"), match.queryValue("tab"),
                       match.query.contains(QStringLiteral("orientation")) ? match.queryValue("orientation")
                                                                           : QString()),
      dashboardWidgetRegistry(), currentWorkspace(scope), liveEditorServices(scope));
  bindEditorFrame(editor->frame(), scope);
  followLock(editor, scope, [editor](bool enabled) { editor->setLockEnabled(enabled); });
  return editor;
}

QuickFunctionsWidgetModel* makeQuickFunctionsWidgetModel(ProviderContainer& scope,
                                                         const DashboardWidgetInstance& instance,
                                                         std::optional<QuickFunctionActions> actions,
                                                         QObject* parent) {
  const bool live = actions.has_value();
  ProviderContainer* container = &scope;
  if (actions && !actions->lockNow)
    actions->lockNow = [container] { container->notifier(appLockControllerProvider)->lockNow(); };
  auto* model = new QuickFunctionsWidgetModel(std::move(actions), parent);
  model->setInstance(instance);
  if (live) followLock(model, scope, [model](bool enabled) { model->setLockEnabled(enabled); });
  return model;
}

}  // namespace cindral::dashboard
