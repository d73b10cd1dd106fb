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

namespace cindral::kernel {
class KernelResult;
class SymbolVolatilityService;
}  // namespace cindral::kernel

namespace cindral::dashboard {

using VolatilityIndex = kernel::OrderedIdMap<std::optional<double>>;

// The facts' quotes grouped by asset once per quote list: a new kernel
// result with the same quotes reuses the grouping.
class QuoteGroups {
 public:
  const std::vector<kernel::QuoteObservation>& of(const kernel::SharedList<kernel::QuoteObservation>& quotes,
                                                  std::string_view assetId);

 private:
  std::weak_ptr<const std::vector<kernel::QuoteObservation>> source_;
  std::unordered_map<std::string, std::vector<kernel::QuoteObservation>, kernel::TextHash, std::equal_to<>> groups_;
  std::vector<kernel::QuoteObservation> none_;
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
