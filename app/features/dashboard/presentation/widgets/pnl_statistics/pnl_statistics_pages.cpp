// The statistics editor and its benchmark dialog on the live providers.
#include <memory>

#include "core/routing/route_matcher.h"
#include "core/providers/providers.h"
#include "features/assets/data/asset_repository.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/editor/editor_route_args.h"
#include "features/dashboard/presentation/editor/editor_bindings.h"
#include "features/dashboard/presentation/provider_bindings.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_editor.h"

namespace cindral::dashboard {

QObject* makePnlStatisticsEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  ProviderContainer* container = &scope;
  PnlStatisticsEditorServices editorServices;
  // Runs each time the editor opens a benchmark dialog. The parent has two roles: it owns the
  // dialog as its QObject parent and anchors the asset form.
  editorServices.makeBenchmarkDialog = [container](std::optional<std::string> id, QString currency, QObject* parent) {
    auto* dialog = new PnlBenchmarkDialogModel(std::move(id), std::move(currency),
                                               livePnlBenchmarkDialogServices(*container, parent), parent);
    // Binding before the return means the caller receives a dialog already filled with what the
    // providers hold.
    bindPnlBenchmarkDialogSources(*container, dialog);
    return dialog;
  };
  auto* editor = new PnlStatisticsEditorModel(
      widgetEditorArgs(match),
      dashboardWidgetRegistry(), currentWorkspace(scope), liveEditorServices(scope), std::move(editorServices));
  bindEditorFrame(editor->frame(), scope);
  // With fireImmediately the editor gets the present assets during setup, so its benchmark summary
  // needn't wait for a change. Loading or failure passes an empty list.
  keep(editor, scope.listen(
                   assets::assetsProvider,
                   [editor](const AsyncValue<std::vector<db::AssetRecord>>& v) {
                     editor->setAssets(v.hasValue() && !v.hasError() ? v.value() : std::vector<db::AssetRecord>{});
                   },
                   ListenOptions{.fireImmediately = true}));
  // The editor is built without a QObject parent, so its lifetime passes to the caller.
  return editor;
}

}  // namespace cindral::dashboard
