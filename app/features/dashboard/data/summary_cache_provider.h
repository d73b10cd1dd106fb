#pragma once
// One summary memo per kernel result, shared by every widget provider, so a
// new result is summarised once per account set however many widgets show it.

#include <memory>

#include "core/providers/providers.h"

namespace cindral::kernel {
class PortfolioSummaryCache;
}

namespace cindral::dashboard {

// Null before the first result; errors of the kernel result pass through.
extern const FutureProvider<std::shared_ptr<const kernel::PortfolioSummaryCache>> portfolioSummaryCacheProvider;

}  // namespace cindral::dashboard
