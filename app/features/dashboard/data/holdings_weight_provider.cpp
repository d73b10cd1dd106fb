/*
 * Computes the weight slices and the holdings rows of a widget request from the portfolio summary
 * cache and the FX service. Each provider copies its request into a coroutine that awaits the
 * summaries, then the FX service, and passes both to a builder. Without summaries the result is a
 * default-constructed metrics object.
 */
#include "features/dashboard/data/holdings_weight_provider.h"

#include "core/fx/fx_providers.h"
#include "features/dashboard/data/summary_cache_provider.h"
#include "features/dashboard/data/volatility_index_provider.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/portfolio_summary_cache.h"
#include "features/portfolio/domain/symbol_volatility.h"

namespace cindral::dashboard {

namespace {

// Everything by parameter: GCC 12 mishandles captures across co_await.
RateLookup rateOf(std::shared_ptr<FxService> fx);

QCoro::Task<HoldingsWeightMetrics> compute(Ref ref, HoldingsWeightRequest request) {
  // These two are watched before the first co_await, so the dependencies are registered even when
  // the summaries turn out to be null.
  std::shared_ptr<kernel::SymbolVolatilityService> service = ref.watch(symbolVolatilityServiceProvider);
  std::shared_ptr<QuoteGroups> groups = ref.watch(volatilityQuoteGroupsProvider);
  const std::shared_ptr<const kernel::PortfolioSummaryCache> summaries =
      co_await ref.watchFuture(portfolioSummaryCacheProvider);
  const std::shared_ptr<FxService> fx = co_await ref.watchFuture(fxServiceProvider);
  if (!summaries) co_return HoldingsWeightMetrics{};
  const kernel::KernelResult& result = summaries->result();
  VolatilityIndex index;
  // Only grouping by risk needs the volatility index; other groupings pass it on empty.
  if (request.grouping == HoldingsWeightGrouping::risk) index = buildSymbolVolatilityIndex(result, *service, *groups);
  co_return buildHoldingsWeightMetrics(rateOf(fx), request, result, index, summaries.get());
}

RateLookup rateOf(std::shared_ptr<FxService> fx) {
  if (!fx) return {};
  // The lambda holds the shared pointer, so the service lives as long as the lookup does.
  return [fx](std::string_view from, std::string_view to, QDate day) { return fx->rate(from, to, day); };
}

// The request is taken by value because a reference parameter could dangle once the coroutine has
// suspended.
QCoro::Task<HoldingsMetrics> computeHoldings(Ref ref, HoldingsRequest request) {
  const std::shared_ptr<const kernel::PortfolioSummaryCache> summaries =
      co_await ref.watchFuture(portfolioSummaryCacheProvider);
  const std::shared_ptr<FxService> fx = co_await ref.watchFuture(fxServiceProvider);
  if (!summaries) co_return HoldingsMetrics{};
  co_return buildHoldingsMetrics(request.accountIds, request.displayCurrency, rateOf(fx), summaries->result(),
                                 summaries.get());
}

}  // namespace

const FutureProviderFamily<HoldingsWeightMetrics, HoldingsWeightRequest> holdingsWeightMetricsProvider{
    "holdingsWeightMetricsProvider",
    [](Ref ref, const HoldingsWeightRequest& request) { return compute(ref, request); }};

}  // namespace cindral::dashboard

namespace cindral::dashboard {

const FutureProviderFamily<HoldingsMetrics, HoldingsRequest> holdingsMetricsProvider{
    "holdingsMetricsProvider", [](Ref ref, const HoldingsRequest& request) { return computeHoldings(ref, request); }};

}  // namespace cindral::dashboard
