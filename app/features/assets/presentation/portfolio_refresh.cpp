/*
 * Keeps one process-wide hook pointer, null until a caller sets it, and forwards each refresh
 * request to it; with no hook a refresh does nothing.
 */
#include "features/assets/presentation/portfolio_refresh.h"

namespace cindral::assets {

namespace {
PortfolioRefreshHook& current() {
  static PortfolioRefreshHook hook = nullptr;
  return hook;
}
}  // namespace

PortfolioRefreshHook setPortfolioRefreshHook(PortfolioRefreshHook hook) {
  PortfolioRefreshHook old = current();
  current() = hook;
  return old;
}

void refreshPortfolioResults(ProviderContainer& scope, bool includeSummary) {
  if (PortfolioRefreshHook hook = current()) hook(scope, includeSummary);
}

}  // namespace cindral::assets
