#pragma once
// Annualised volatility per held asset (asset ids as keys, first-seen
// order), used by the holdings widgets to sort holdings into risk tiers and
// by the cumulative profit-and-loss widget.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_models.h"
#include "features/portfolio/domain/symbol_volatility.h"

namespace cindral::kernel {
class KernelResult;
}  // namespace cindral::kernel

namespace cindral::dashboard {

using VolatilityIndex = kernel::OrderedIdMap<std::optional<double>>;

// The analysis of each asset's quotes (the year before the as-of day),
// made once per quote list and as-of day: a new kernel result with the same
// quotes, and every request of the day, reuse it.
class QuoteGroups {
 public:
  QuoteGroups();
  ~QuoteGroups();
  QuoteGroups(QuoteGroups&&) noexcept;
  QuoteGroups& operator=(QuoteGroups&&) noexcept;

  const kernel::SymbolVolatilityService::Sample& sampleOf(const kernel::KernelResult& result,
                                                          std::string_view assetId);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Every open position (short ones too) of every account, archived included.
VolatilityIndex buildSymbolVolatilityIndex(const kernel::KernelResult& result, kernel::SymbolVolatilityService& service,
                                           QuoteGroups& groups);
// Open positions, then assets disposed of, in the accounts in scope: the
// given ids (none for all) that are known, not archived, without an
// accounting issue and not credit cards.
VolatilityIndex buildCumulativePnlVolatilityIndex(const std::optional<std::vector<std::string>>& accountIds,
                                                  const kernel::KernelResult& result,
                                                  kernel::SymbolVolatilityService& service, QuoteGroups& groups);

}  // namespace cindral::dashboard
