#pragma once
// Holes and repeated days in the stored daily valuations of each account,
// for the data-health check. Days are calendar days: the distance between
// two valued days is their calendar difference, so a week across a
// daylight-saving change still reports its gaps.

#include <string>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_models.h"

namespace cindral::kernel {

struct ValuationGap {
  std::string accountId;
  KernelDate firstMissingDay;  // the day after lastValuedDay
  int missingDays = 0;         // at least 1
  KernelDate lastValuedDay;
  KernelDate nextValuedDay;

  friend bool operator==(const ValuationGap&, const ValuationGap&) = default;
};

struct DuplicateValuationDay {
  std::string accountId;
  KernelDate day;
  int count = 0;  // at least 2

  friend bool operator==(const DuplicateValuationDay&, const DuplicateValuationDay&) = default;
};

struct ValuationTimelineIssues {
  std::vector<ValuationGap> gaps;                   // account order, then day order
  std::vector<DuplicateValuationDay> duplicates;    // account order, then first appearance

  friend bool operator==(const ValuationTimelineIssues&, const ValuationTimelineIssues&) = default;
};

inline constexpr int kMaxGapsPerAccount = 30;

// `datesByAccount` holds the time of every stored valuation row; a hole
// whose first missing day begins (local midnight) before `cutoff` is not
// reported.
ValuationTimelineIssues detectValuationTimelineIssues(const OrderedIdMap<std::vector<KernelTime>>& datesByAccount,
                                                      const KernelTime& cutoff);

}  // namespace cindral::kernel
