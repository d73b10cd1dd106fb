/*
 * Wraps each non-null kernel result in one summary cache that takes over the shared pointer, so
 * readers get the result and its summaries from the same object.
 */
#include "features/dashboard/data/summary_cache_provider.h"

#include "features/dashboard/data/released_off_ui_thread.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/domain/portfolio_summary_cache.h"

namespace cindral::dashboard {

namespace {

QCoro::Task<std::shared_ptr<const kernel::PortfolioSummaryCache>> computeSummaryCache(Ref ref) {
  kernel::SharedKernelResult result = co_await ref.watchFuture(portfolio::kernelResultProvider);
  // A null result gives a null cache instead of one that has nothing to summarise.
  if (!result) co_return std::shared_ptr<const kernel::PortfolioSummaryCache>();
  co_return makeReleasedOffUiThread<kernel::PortfolioSummaryCache>(std::move(result));
}

}  // namespace

const FutureProvider<std::shared_ptr<const kernel::PortfolioSummaryCache>> portfolioSummaryCacheProvider{
    "portfolioSummaryCacheProvider", [](Ref ref) { return computeSummaryCache(ref); }};

}  // namespace cindral::dashboard
