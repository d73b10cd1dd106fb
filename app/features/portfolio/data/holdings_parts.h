#pragma once
// The holdings-mode accounts added to the parts of a result not made yet
// (the paths of the projection driver that build their result themselves).

#include <string>
#include <vector>

#include "features/portfolio/data/holdings_service.h"

namespace cindral::portfolio {

// HoldingsService::augment on the parts of a result not made yet, which are
// changed in place (nothing is copied): the recorded accounts' series and
// states replace or follow the given ones, the snapshots loader adds theirs,
// and the portfolio series and diagnostics are those augment gives. The
// surfaces are the parts' own, resolved from their facts into them when
// absent (facts given by a loader are loaded first). False, and nothing
// added, when augment would return the given result itself.
//
// With `reuse`, the series of an earlier augmentation whose inputs differ
// from these only in the quotes of `changedAssets` from `from` on (the
// accounts, assets, snapshots, rates and day as they were): an account that
// holds none of those assets at any snapshot keeps its earlier series, one
// that holds any is valued again from the day before `from` and keeps its
// earlier days before it. An account whose earlier series does not cover
// the same days is valued in full. With `portfolioSumsAccounts` the parts'
// portfolio series is the sum of their account series: its days before the
// first a recorded series changed are kept, not summed again.
struct HoldingsReuse {
  const kernel::OrderedIdMap<kernel::ValuationSeries>* earlierSeries = nullptr;
  std::vector<std::string> changedAssets;
  kernel::KernelDate from;
  bool portfolioSumsAccounts = false;
};
bool augmentHoldingsParts(const std::vector<db::AccountRecord>& accounts, const kernel::KernelTime& now,
                          const std::vector<db::AssetRecord>& assets, const std::string& baseCurrency,
                          const HoldingsData& holdings, kernel::KernelResult::Parts& parts,
                          const std::string& timezone, const HoldingsReuse* reuse = nullptr);

}  // namespace cindral::portfolio
