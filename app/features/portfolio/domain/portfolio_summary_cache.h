#pragma once
// Summaries of one kernel result memoised by the accounts they cover, so
// that every view of one account set (the dashboard's widgets above all)
// builds its summary once per result.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_result.h"

namespace cindral::kernel {

struct PortfolioSummary;
class ScopeSeriesMemo;

// Summaries built by buildPortfolioSummary in this process (read by the
// benchmarks to show that a result is summarised once per account set).
std::uint64_t portfolioSummaryBuildCount() noexcept;

// The accounts a summary of `accountIds` includes, in the facts' order: two
// requests with the same list give the same summary.
std::vector<std::string> portfolioSummaryAccounts(const KernelResult& result,
                                                  const std::optional<std::vector<std::string>>& accountIds);

class PortfolioSummaryCache {
 public:
  explicit PortfolioSummaryCache(SharedKernelResult result);
  ~PortfolioSummaryCache();
  PortfolioSummaryCache(const PortfolioSummaryCache&) = delete;
  PortfolioSummaryCache& operator=(const PortfolioSummaryCache&) = delete;

  const KernelResult& result() const { return *result_; }
  const SharedKernelResult& sharedResult() const { return result_; }
  // Built on the first request for its account set; safe from any thread.
  std::shared_ptr<const PortfolioSummary> summary(const std::optional<std::vector<std::string>>& accountIds) const;
  // The result's "@scope" aggregates, shared by the performance queries of
  // every view that holds this cache.
  const ScopeSeriesMemo& scopeSeries() const { return *scopeSeries_; }

 private:
  struct Entries;
  SharedKernelResult result_;
  std::unique_ptr<Entries> entries_;
  std::unique_ptr<ScopeSeriesMemo> scopeSeries_;
};

// Through the cache when it serves this result, else built afresh.
std::shared_ptr<const PortfolioSummary> portfolioSummaryOf(const KernelResult& result,
                                                           const std::optional<std::vector<std::string>>& accountIds,
                                                           const PortfolioSummaryCache* cache);

}  // namespace cindral::kernel
