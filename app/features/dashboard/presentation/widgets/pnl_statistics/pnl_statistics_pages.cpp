// The statistics editor and its benchmark dialog on the live providers.
#include <memory>

#include "app/router/route_matcher.h"
#include "core/providers/providers.h"
#include "features/assets/data/asset_repository.h"
#include "features/assets/presentation/asset_form_dialog.h"
#include "features/dashboard/data/pnl_providers.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/editor/editor_bindings.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_editor.h"
#include "features/portfolio/data/portfolio_service.h"

namespace cindral::dashboard {

namespace {

template <class T>
void keep(QObject* owner, T subscription) {
  auto held = std::make_shared<T>(std::move(subscription));
  QObject::connect(owner, &QObject::destroyed, [held]() mutable { held.reset(); });
}

template <class T>
std::vector<T> valueOrEmpty(const AsyncValue<std::vector<T>>& v) {
  return v.hasValue() && !v.hasError() ? v.value() : std::vector<T>{};
}

PnlBenchmarkDialogModel* makeLiveBenchmarkDialog(ProviderContainer* scope, std::optional<std::string> initialId,
                                                 QString defaultCurrency, QObject* parent) {
  PnlBenchmarkDialogServices services;
  auto* anchor = parent;
  services.showAssetForm = [scope, anchor](QString currency) {
    return assets::showAssetFormDialog(*scope, anchor, std::move(currency));
  };
  services.syncAsset = [scope](std::string assetId) -> QCoro::Task<quotes::SyncSummary> {
    const PnlBenchmarkAssetSync sync = scope->read(pnlBenchmarkAssetSyncProvider);
    co_return co_await sync(std::move(assetId));
  };
  services.invalidateStatistics = [scope] {
    scope->invalidate(portfolio::kernelResultProvider);
    scope->invalidate(pnlStatisticsDataProvider);
  };
  auto* dialog = new PnlBenchmarkDialogModel(std::move(initialId), std::move(defaultCurrency), std::move(services), parent);
  auto refresh = [scope, dialog] {
    dialog->setSources(valueOrEmpty(scope->read(assets::assetsProvider)), valueOrEmpty(scope->read(assets::quotesProvider)));
  };
  keep(dialog, scope->listen(assets::assetsProvider, [refresh](const auto&) { refresh(); }));
  keep(dialog, scope->listen(assets::quotesProvider, [refresh](const auto&) { refresh(); }));
  refresh();
  return dialog;
}

}  // namespace

QObject* makePnlStatisticsEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  ProviderContainer* container = &scope;
  PnlStatisticsEditorServices editorServices;
  editorServices.makeBenchmarkDialog = [container](std::optional<std::string> id, QString currency, QObject* parent) {
    return makeLiveBenchmarkDialog(container, std::move(id), std::move(currency), parent);
  };
  auto* editor = new PnlStatisticsEditorModel(
      widgetEditorArgs(match.param("instanceId"), match.queryValue("tab"),
                       match.query.contains(QStringLiteral("orientation")) ? match.queryValue("orientation")
                                                                           : QString()),
      dashboardWidgetRegistry(), currentWorkspace(scope), liveEditorServices(scope), std::move(editorServices));
  bindEditorFrame(editor->frame(), scope);
  keep(editor, scope.listen(
                   assets::assetsProvider,
                   [editor](const AsyncValue<std::vector<db::AssetRecord>>& v) { editor->setAssets(valueOrEmpty(v)); },
                   ListenOptions{.fireImmediately = true}));
  return editor;
}

}  // namespace cindral::dashboard
