#pragma once
// Performance queries on a finished kernel result, on the thread that owns
// it. Each answer is measured once and kept in the result's performance
// cache under its key, so the same question returns the same object for as
// long as the result lives.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/kernel/projection.h"
#include "features/portfolio/domain/measure_models.h"
#include "features/portfolio/domain/performance_measure.h"

namespace cindral::kernel {

// The "@scope" aggregates of one result by the accounts they cover: the
// aggregate does not depend on the measured range, so queries of one
// account set over several ranges (a widget's month and whole history,
// another's window) aggregate once. The result must outlive the memo.
class ScopeSeriesMemo {
 public:
  explicit ScopeSeriesMemo(const KernelResult& result);
  ~ScopeSeriesMemo();
  ScopeSeriesMemo(const ScopeSeriesMemo&) = delete;
  ScopeSeriesMemo& operator=(const ScopeSeriesMemo&) = delete;

  const KernelResult& result() const { return result_; }
  // aggregateSeries of the candidates, built on the first request for them.
  std::shared_ptr<const ValuationSeries> aggregate(const AccountSeriesList& candidates) const;

 private:
  struct Entries;
  const KernelResult& result_;
  std::unique_ptr<Entries> entries_;
};

// The performance of a scope: an account id, or "@scope" for the
// accounts of the portfolio (all, or `accountIds`), credit cards left out.
// A "@scope" aggregate comes from `scopeSeries` when it serves this result.
const PerformanceResult& performance(const KernelResult& result, MeasureProfile profile, std::string_view scope,
                                     const std::optional<std::vector<std::string>>& accountIds = std::nullopt,
                                     std::optional<KernelDate> end = std::nullopt,
                                     std::optional<KernelDate> start = std::nullopt, const LogCallback& log = {},
                                     const ScopeSeriesMemo* scopeSeries = nullptr);

// The price performance of one instrument over [start, end].
const PerformanceResult& symbolPerformance(const KernelResult& result, std::string_view assetId, KernelDate end,
                                           KernelDate start);

// The keys of the cache.
std::string performanceCacheKey(std::string_view scope, const std::optional<std::vector<std::string>>& accountIds,
                                std::optional<KernelDate> start, std::optional<KernelDate> end,
                                MeasureProfile profile);
std::string symbolPerformanceCacheKey(std::string_view assetId, KernelDate start, KernelDate end);

// The account series a "@scope" query measures: the result's series, only
// those of `accountIds` when given, without credit cards.
AccountSeriesList scopeCandidates(const KernelResult& result,
                                  const std::optional<std::vector<std::string>>& accountIds);
// "@scope" over the candidates: the day sums of their valuations, with the
// flows that cross the candidates' boundary (a transfer between two of them
// moves nothing).
ValuationSeries aggregateSeries(const KernelResult& result, const AccountSeriesList& candidates);
// Calls of aggregateSeries in this process (read by the benchmarks).
std::uint64_t scopeAggregateCount() noexcept;

// "measure 完成 | scope=... twr=... irr=... quality=... reasons=n warnings=n".
std::string performanceLogLine(std::string_view scope, const PerformanceResult& r);

}  // namespace cindral::kernel
