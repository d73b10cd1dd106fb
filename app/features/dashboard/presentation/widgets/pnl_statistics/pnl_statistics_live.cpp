// The benchmark dialog on the live providers: the asset form, the quote
// backfill of the new asset and the assets and quotes it offers.
#include <memory>

#include "core/providers/providers.h"
#include "features/assets/data/asset_repository.h"
#include "features/assets/presentation/asset_form_dialog.h"
#include "features/dashboard/data/pnl_providers.h"
#include "features/dashboard/presentation/provider_bindings.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_benchmark_sync.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_editor.h"
#include "features/portfolio/data/portfolio_service.h"

namespace cindral::dashboard {

namespace {

// Counts a failed provider as empty even when it still holds an earlier value, so the dialog
// treats loading and failure alike.
template <class T>
std::vector<T> valueOrEmpty(const AsyncValue<std::vector<T>>& v) {
  return v.hasValue() && !v.hasError() ? v.value() : std::vector<T>{};
}

}  // namespace

PnlBenchmarkDialogServices livePnlBenchmarkDialogServices(ProviderContainer& container, QObject* anchor) {
  // The closures below run after this call has returned, so they capture a pointer to the
  // container, which must outlive the returned services.
  ProviderContainer* scope = &container;
  PnlBenchmarkDialogServices services;
  services.showAssetForm = [scope, anchor](QString currency) {
    return assets::showAssetFormDialog(*scope, anchor, std::move(currency));
  };
  services.syncAsset = [scope](std::string assetId) {
    return scope->read(pnlBenchmarkAssetSyncProvider)(std::move(assetId));
  };
  services.invalidateStatistics = [scope] {
    scope->invalidate(portfolio::kernelResultProvider);
    scope->invalidate(pnlStatisticsDataProvider);
  };
  return services;
}

void bindPnlBenchmarkDialogSources(ProviderContainer& container, PnlBenchmarkDialogModel* dialog) {
  ProviderContainer* scope = &container;
  // Both lists are read again whichever provider changed, because setSources takes assets and
  // quotes together.
  auto refresh = [scope, dialog] {
    dialog->setSources(valueOrEmpty(scope->read(assets::assetsProvider)), valueOrEmpty(scope->read(assets::quotesProvider)));
  };
  // The callbacks hold a raw dialog pointer, so each subscription is tied to the dialog and must
  // not outlast it.
  keep(dialog, scope->listen(assets::assetsProvider, [refresh](const auto&) { refresh(); }));
  keep(dialog, scope->listen(assets::quotesProvider, [refresh](const auto&) { refresh(); }));
  // The listeners are registered without fireImmediately, so this call gives the dialog its first
  // lists instead of leaving it empty until a change.
  refresh();
}


}  // namespace cindral::dashboard
