// The overview page on the live providers.
#include <memory>

#include "core/finance_settings/finance_settings.h"
#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/dashboard/presentation/overview/dashboard_overview_page.h"
#include "features/dashboard/presentation/provider_bindings.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/data/valuation_providers.h"
#include "features/portfolio/domain/allocation.h"
#include "features/portfolio/domain/net_worth.h"
#include "features/accounts/presentation/portfolios_page_view_model.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "l10n/generated/app_localizations.h"
#include "portfolio/presentation/widgets/projection_status_views.h"

namespace cindral::dashboard {

namespace {

// The controller's shared pointer lives in the coroutine frame, so this task keeps the controller
// alive until sync() has finished.
QCoro::Task<void> syncAll(ProviderContainer* scope) {
  std::shared_ptr<quotes::QuoteSyncController> controller = scope->read(quotes::quoteSyncControllerProvider);
  co_await controller->sync();
}

// Invalidates before asking for the future, so that the wait is for a newly computed summary. In
// the other order it could end at once with the one already held.
QCoro::Task<void> reload(ProviderContainer* scope) {
  scope->invalidate(portfolio::portfolioSummaryProvider);
  co_await scope->future(portfolio::portfolioSummaryProvider);
}

QCoro::Task<void> togglePrivacyMode(ProviderContainer* scope, bool current) {
  std::shared_ptr<PrivacyModeController> controller = scope->read(privacyModeControllerProvider);
  co_await controller->toggle(current);
}

// Starts a task that nobody awaits, for services whose signature returns void. The lambda captures
// nothing and takes the task as a parameter, because parameters move into the coroutine frame,
// while a capture would vanish with the temporary closure at the first suspension.
void detach(QCoro::Task<void> task) {
  [](QCoro::Task<void> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task));
}

}  // namespace

// Fills in the services first, since the model takes them at construction, then hands over the two
// part models, then registers the listeners. Services and listeners hold the scope by plain
// pointer, so it must outlive the model. The model is returned without a parent, which leaves its
// ownership to the caller.
QObject* makeDashboardOverviewViewModel(ProviderContainer& scope, AssetLocation assetLocation) {
  ProviderContainer* s = &scope;
  DashboardOverviewViewModel::Services services;
  services.syncQuotes = [s] { return syncAll(s); };
  services.reloadSummary = [s] { return reload(s); };
  services.retrySummary = [s] { s->invalidate(portfolio::portfolioSummaryProvider); };
  services.togglePrivacy = [s](bool current) { detach(togglePrivacyMode(s, current)); };
  // Writes only to the provider. The listener on the same provider further down brings the choice
  // back through setActiveAccounts(), so the model's index follows the stored selection.
  services.selectAccount = [s](std::optional<std::string> id) {
    s->notifier(portfolio::selectedPortfolioAccountProvider)->setState(std::move(id));
  };
  // The index is cast straight to the enum, so the model's range labels must keep the order of its
  // enumerators. The range listener casts back the same way.
  services.selectRange = [s](int range) {
    s->notifier(portfolio::valuationRangeProvider)->setState(static_cast<portfolio::ValuationRange>(range));
  };
  services.assetLocation = assetLocation;
  auto* vm = new DashboardOverviewViewModel(std::move(services));
  auto* status = new projection::ProjectionStatusModel(AppLocalizations::of());
  try {
    // A null coordinator and a throwing read both leave the status model unattached, and the rest
    // of the page is still built.
    if (auto coordinator = scope.read(portfolio::projectionCoordinatorProvider)) status->attach(*coordinator);
  } catch (...) {
    // No projection in this scope: the banner stays hidden.
  }
  vm->setParts(new accounts::PortfolioSelectorViewModel(scope), status);
  // Makes a listener run once while it is being registered, so the model starts from what the
  // providers already hold instead of waiting for their next change.
  const ListenOptions now{.fireImmediately = true};

  // The allocation needs both the summary and the kernel result.
  auto allocation = [vm, s] {
    // Reads both sides anew on each call, so whichever provider delivers last completes the pair.
    const auto summary = s->read(portfolio::portfolioSummaryProvider);
    const auto result = s->read(portfolio::kernelResultProvider);
    // A kernel result can be present and still be null, which counts as missing too. The model
    // then gets none rather than an empty list of rows.
    if (!summary.hasValue() || !result.hasValue() || !result.value()) {
      vm->setAllocation(std::nullopt);
      return;
    }
    const kernel::AllocationReport report = kernel::buildAllocation(*result.value(), summary.value());
    vm->setAllocation(overviewAllocationRows(report, QString::fromStdString(summary.value().baseCurrency)));
  };
  keep(vm, scope.listen(
               portfolio::portfolioSummaryProvider,
               [vm, allocation](const AsyncValue<kernel::PortfolioSummary>& v) {
                 // Still loading means neither value nor error, so the model gets null and false,
                 // the very pair its loading() tests for. The value is copied into shared storage
                 // that the model can hold on to.
                 vm->setSummary(v.hasValue() ? std::make_shared<const kernel::PortfolioSummary>(v.value()) : nullptr,
                                v.hasError());
                 allocation();
               },
               now));
  keep(vm, scope.listen(portfolio::kernelResultProvider, [allocation](const auto&) { allocation(); }, now));
  keep(vm, scope.listen(privacyModeProvider,
                        [vm](const AsyncValue<bool>& v) { vm->setPrivacy(v.hasValue() && v.value()); }, now));
  keep(vm, scope.listen(quotes::syncProgressProvider,
                        [vm](const std::optional<quotes::QuoteSyncProgress>& p) { vm->setSyncProgress(p); }, now));
  // List and selection are passed together whichever of the two changed, because the selected
  // index only has meaning within the current list. Until the accounts have loaded the list is
  // empty.
  auto accounts = [vm, s] {
    const auto records = s->read(accounts::accountsProvider);
    std::vector<std::pair<std::string, QString>> active;
    if (records.hasValue())
      for (const auto& r : records.value()) active.emplace_back(r.id, QString::fromStdString(r.name));
    vm->setActiveAccounts(std::move(active), s->read(portfolio::selectedPortfolioAccountProvider));
  };
  keep(vm, scope.listen(accounts::accountsProvider, [accounts](const auto&) { accounts(); }, now));
  keep(vm, scope.listen(portfolio::selectedPortfolioAccountProvider, [accounts](const auto&) { accounts(); }, now));
  keep(vm, scope.listen(portfolio::valuationRangeProvider,
                        [vm](const portfolio::ValuationRange& r) { vm->setRange(static_cast<int>(r)); }, now));
  keep(vm, scope.listen(
               portfolio::netWorthHistoryProvider,
               [vm](const AsyncValue<kernel::NetWorthHistory>& v) {
                 // The pointer refers into the listener's argument, so setHistory() has to take
                 // what it needs before it returns. Null stands for no value, and the flag tells a
                 // failure from loading.
                 vm->setHistory(v.hasValue() ? &v.value() : nullptr, v.hasError());
               },
               now));
  keep(vm, scope.listen(
               portfolio::performanceMetricsProvider,
               [vm](const AsyncValue<kernel::PerformanceMetrics>& v) {
                 // The same rule holds here: the metrics are borrowed for the length of the call.
                 vm->setPerformance(v.hasValue() ? &v.value() : nullptr, v.hasError());
               },
               now));
  return vm;
}

}  // namespace cindral::dashboard
