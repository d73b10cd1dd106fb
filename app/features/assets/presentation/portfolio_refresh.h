#pragma once
// After a change the projection must see (asset profiles, assignments,
// quotes), pages invalidate the kernel result and, where shown, the
// portfolio summary. Those providers belong to the portfolio data services;
// until they are wired in, the hook does nothing.

namespace cindral {
class ProviderContainer;
}

namespace cindral::assets {

// includeSummary: the portfolio summary too.
using PortfolioRefreshHook = void (*)(ProviderContainer& scope, bool includeSummary);

// Replaces the hook (nullptr restores the no-op); returns the previous one.
PortfolioRefreshHook setPortfolioRefreshHook(PortfolioRefreshHook hook);
void refreshPortfolioResults(ProviderContainer& scope, bool includeSummary);

}  // namespace cindral::assets
