/*
 * Groups each account's timestamps by calendar day, then reports the days seen more than once and
 * walks the sorted distinct days for holes. Accounts are handled independently and append to the
 * same two result lists.
 */
#include "features/portfolio/domain/valuation_timeline.h"

#include <algorithm>

namespace cindral::kernel {

ValuationTimelineIssues detectValuationTimelineIssues(const OrderedIdMap<std::vector<KernelTime>>& datesByAccount,
                                                      const KernelTime& cutoff) {
  ValuationTimelineIssues out;
  for (const auto& [accountId, dates] : datesByAccount) {
    // 1. Count per calendar day, in order of first appearance.
    std::vector<std::pair<KernelDate, int>> counts;
    // Maps an epoch day to its slot in `counts`, so the vector keeps first-appearance order and
    // the duplicates inherit it.
    std::unordered_map<std::int32_t, std::size_t> index;
    for (const KernelTime& t : dates) {
      const KernelDate d = t.date();
      auto [it, added] = index.try_emplace(d.epochDay(), counts.size());
      if (added) {
        counts.emplace_back(d, 1);
      } else {
        ++counts[it->second].second;
      }
    }
    // 2. Repeated days.
    for (const auto& [d, n] : counts) {
      if (n > 1) out.duplicates.push_back(DuplicateValuationDay{accountId, d, n});
    }
    // 3 to 5. Holes between neighbouring days.
    std::vector<KernelDate> days;
    days.reserve(counts.size());
    for (const auto& c : counts) days.push_back(c.first);
    std::sort(days.begin(), days.end());
    int gaps = 0;
    for (std::size_t i = 1; i < days.size() && gaps < kMaxGapsPerAccount; ++i) {
      // Days valued on the 1st and the 5th are 4 apart: the hole starts on the 2nd and has 3
      // missing days.
      const int distance = days[i] - days[i - 1];
      if (distance <= 1) continue;
      const KernelDate firstMissing = days[i - 1].next();
      // A hole that starts before the cutoff is dropped whole, even if it reaches past it, and
      // does not use up the account's cap.
      if (compareInstants(KernelTime::localWall(firstMissing), cutoff) < 0) continue;
      out.gaps.push_back(ValuationGap{accountId, firstMissing, distance - 1, days[i - 1], days[i]});
      ++gaps;
    }
  }
  return out;
}

}  // namespace cindral::kernel
