// The quick functions editor and widget on the live providers.
#include <memory>

#include <QPointer>

#include "core/lock/app_lock_controller.h"
#include "core/routing/route_matcher.h"
#include "core/providers/providers.h"
#include "features/dashboard/domain/dashboard_widget.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/editor/editor_route_args.h"
#include "features/dashboard/presentation/editor/editor_bindings.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/provider_bindings.h"
#include "features/dashboard/presentation/widgets/quick_functions/quick_functions.h"
#include "features/export/data/base_currency_picker_model.h"

namespace cindral::dashboard {

namespace {

// Calls apply at once with the present enabled flag, then again on each change of the lock state.
// The listener holds its own copy of apply, so a raw pointer captured in it must stay valid for as
// long as the subscription that keep() is given together with the owner.
template <class F>
void followLock(QObject* owner, ProviderContainer& scope, F apply) {
  apply(scope.read(appLockControllerProvider).enabled);
  keep(owner, scope.listen(appLockControllerProvider, [apply](const AppLockState& s) { apply(s.enabled); }));
}

}  // namespace

// The editor is made without a parent, so the caller has to take it over.
QObject* makeQuickFunctionsEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  auto* editor = new QuickFunctionsEditorModel(
      widgetEditorArgs(match),
      dashboardWidgetRegistry(), currentWorkspace(scope), liveEditorServices(scope));
  bindEditorFrame(editor->frame(), scope);
  followLock(editor, scope, [editor](bool enabled) { editor->setLockEnabled(enabled); });
  return editor;
}

QuickFunctionsWidgetModel* makeQuickFunctionsWidgetModel(ProviderContainer& scope,
                                                         const DashboardWidgetInstance& instance,
                                                         std::optional<QuickFunctionActions> actions,
                                                         QObject* parent) {
  // Taken before actions is moved into the model, so the test further down does not lean on a
  // moved-from optional.
  const bool live = actions.has_value();
  ProviderContainer* container = &scope;
  // A caller's own lockNow is kept; only an empty one is filled in. The lambda holds a plain
  // pointer to the container, so scope must outlive the model.
  if (actions && !actions->lockNow)
    actions->lockNow = [container] { container->notifier(appLockControllerProvider)->lockNow(); };
  auto* model = new QuickFunctionsWidgetModel(std::move(actions), parent);
  model->setInstance(instance);
  // A preview skips this and keeps the model's default of an enabled lock.
  if (live) followLock(model, scope, [model](bool enabled) { model->setLockEnabled(enabled); });
  return model;
}

namespace {

// A placed widget's taps go out as the model's signals, which the view hands
// to the router, the toast and the currency picker.
QObject* makeQuickFunctionsDashboardViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                              const DashboardWidgetPreviewData*, QObject* parent) {
  if (context.preview) return makeQuickFunctionsWidgetModel(scope, context.instance, std::nullopt, parent);
  // The actions are needed to construct the model, yet they must signal through it. They share
  // this holder, which is filled once the model exists. The QPointer turns null when the model is
  // destroyed, so a late call does nothing.
  auto self = std::make_shared<QPointer<QuickFunctionsWidgetModel>>();
  ProviderContainer* container = &scope;
  QuickFunctionActions actions;
  actions.push = [self](const QString& location) {
    if (*self) emit (*self)->routeRequested(location, false);
  };
  actions.replace = [self](const QString& location) {
    if (*self) emit (*self)->routeRequested(location, true);
  };
  actions.showMessage = [self](const QString& text) {
    if (*self) emit (*self)->messageRequested(text);
  };
  // One picker model per widget, made on the first tap and shown again after.
  auto picker = std::make_shared<QPointer<BaseCurrencyPickerModel>>();
  // The picker is also held by a QPointer: if it has been destroyed, the next tap makes a new one.
  actions.pickBaseCurrency = [self, container, picker] {
    if (!*self) return;
    if (!*picker) *picker = new BaseCurrencyPickerModel(*container, self->data());
    emit (*self)->baseCurrencyPickerRequested(picker->data());
  };
  if (context.onExitEditing) actions.exitEditing = context.onExitEditing;
  // lockNow was left empty above, so this call supplies it.
  auto* model = makeQuickFunctionsWidgetModel(scope, context.instance, std::move(actions), parent);
  *self = model;
  return model;
}

}  // namespace

void registerQuickFunctionsDashboardWidget() {
  registerDashboardWidgetView({"quick_add", kQuickFunctionsWidgetUrl, makeQuickFunctionsDashboardViewModel});
}

}  // namespace cindral::dashboard
