/*
 * Feeds a live holdings widget model from the providers. The constructor fixes the account filter,
 * currency and logical id from the widget instance, then subscribes to five sources. A change in
 * one of them runs refresh, which reads them all again and hands the model an error, a loading
 * state or a full set of data, so no partial update has to be merged.
 */
#include "features/dashboard/presentation/widgets/holdings/holdings_widget_binding.h"

#include <nlohmann/json.hpp>

#include "core/error/failure.h"
#include "core/finance_settings/finance_settings.h"
#include "core/fx/fx_providers.h"
#include "core/fx/fx_service.h"
#include "features/dashboard/data/holdings_targets_provider.h"
#include "features/dashboard/data/holdings_weight_provider.h"
#include "features/dashboard/data/volatility_index_provider.h"
#include "features/dashboard/data/widget_target_repository.h"
#include "features/dashboard/domain/holdings_config.h"
#include "features/dashboard/domain/widget_account_filter.h"
#include "features/dashboard/presentation/widgets/holdings/holding_detail_dialog.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_widget_model.h"
#include "features/portfolio/data/portfolio_service.h"

namespace cindral::dashboard {

HoldingsWidgetModel* makeHoldingsWidgetModel(HoldingsWidgetKind kind, const DashboardWidgetBuildContext& context,
                                             ProviderContainer* scope, QObject* parent) {
  auto* model = new HoldingsWidgetModel(kind, context, parent);
  // Not leaked: the binding makes the model its QObject parent and is deleted with it. Previews
  // and models without a scope get no binding.
  if (!context.preview && scope) new HoldingsWidgetLiveBinding(*scope, model, context.instance);
  return model;
}

HoldingsWidgetLiveBinding::HoldingsWidgetLiveBinding(ProviderContainer& scope, HoldingsWidgetModel* model,
                                                     const DashboardWidgetInstance& instance)
    : QObject(model), scope_(scope), model_(model) {
  // An instance without a data source covers all accounts.
  const WidgetAccountFilter filter =
      instance.dataSource ? readWidgetAccountFilter(*instance.dataSource) : WidgetAccountFilter::allAccounts();
  // The request is the key of the metrics provider, so it must be complete before the first listen
  // below.
  request_.accountIds = filter.filterIds();
  request_.displayCurrency = readDisplayCurrency(instance.props);
  logicalId_ = instance.effectiveLogicalId();
  auto again = [this](const auto&) { refresh(); };
  subscriptions_.push_back(scope_.listen(holdingsMetricsProvider(request_), again));
  subscriptions_.push_back(scope_.listen(holdingsTargetsProvider(logicalId_), again));
  subscriptions_.push_back(scope_.listen(fxServiceProvider, again));
  subscriptions_.push_back(scope_.listen(symbolVolatilityIndexProvider, again));
  subscriptions_.push_back(scope_.listen(baseCurrencyProvider, again));
  model_->setTargetStore(repositoryTargetStore(scope_.read(widgetTargetRepositoryProvider)));
  model_->setRetry([this] {
    // The metrics alone would not be enough for a retry: the kernel result is dropped too, so that
    // both are obtained anew.
    scope_.invalidate(portfolio::kernelResultProvider);
    scope_.invalidate(holdingsMetricsProvider(request_));
  });
  // Fills the model now instead of waiting for the first change.
  refresh();
}

void HoldingsWidgetLiveBinding::refresh() {
  const auto base = scope_.read(baseCurrencyProvider);
  // Set before the early returns below, so the model learns the base currency even while metrics
  // load or fail.
  if (base.hasValue()) model_->setBaseCurrency(base.value());
  const auto metrics = scope_.read(holdingsMetricsProvider(request_));
  // An error counts only when no value is at hand; after a failed reload the last metrics stay on
  // display.
  if (metrics.hasError() && !metrics.hasValue()) {
    model_->setError({});
    return;
  }
  if (!metrics.hasValue()) {
    model_->setLoading();
    return;
  }
  const HoldingsMetrics& m = metrics.value();
  std::unordered_map<std::string, Decimal> quantities;
  for (const auto& item : m.items) quantities.emplace(item.id, item.quantity);
  const auto fx = scope_.read(fxServiceProvider);
  RateLookup rate;
  if (fx.hasValue() && fx.value()) {
    std::shared_ptr<FxService> service = fx.value();
    // The lambda holds its own share of the service, which therefore lives as long as the lookup.
    // With no service the lookup stays empty, and the data is still passed on.
    rate = [service](std::string_view from, std::string_view to, QDate day) { return service->rate(from, to, day); };
  }
  HoldingsWidgetData data;
  data.metrics = m;
  // Targets are resolved with the date and currencies of these same metrics, so both parts of the
  // data agree.
  data.targets = resolveHoldingTargetValues(scope_.read(holdingsTargetsProvider(logicalId_)), m.asOf, m.baseCurrency,
                                            m.displayCurrency, rate, quantities);
  if (const auto index = scope_.read(symbolVolatilityIndexProvider)) {
    for (const auto& item : m.items) {
      // Holdings the index does not know get no entry, which leaves their volatility unset in
      // buildHoldingEntries.
      if (const auto* v = index->find(item.id)) data.volatilities.emplace(item.id, *v);
    }
  }
  model_->setData(std::move(data));
}

}  // namespace cindral::dashboard
