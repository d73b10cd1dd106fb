/*
 * Decides how much work one refresh needs, without loading or storing anything itself. A first
 * plan comes from the markers, then the as-of day, the zone, the codec version and unmarked field
 * changes may each replace it, in that order. The final plan is turned into the alternative that
 * carries what its executor needs, falling back to a full run when there is no cache to build on.
 */
#include "portfolio/domain/projection/refresh_plan.h"

#include "portfolio/domain/projection/projection_codec.h"

namespace cindral::projection {

namespace {

// What runs for a plan, given whether there is a cache to work from.
RefreshWork workOf(const MarkerProjectionPlan& plan, bool hasCache) {
  switch (plan.work) {
    case ProjectionWork::none:
      return CacheHit{plan};
    case ProjectionWork::factsOnly:
      if (!hasCache) return Full{fixedPlan(ProjectionWork::full, "facts-only-without-cache")};
      return FactsOnly{plan};
    case ProjectionWork::revalue:
      if (!hasCache) return Full{fixedPlan(ProjectionWork::full, plan.reason)};
      // A plan without a start day gets the default date here.
      return Revalue{plan, plan.assets, plan.since.value_or(kernel::KernelDate())};
    case ProjectionWork::refoldAccounts:
      if (!hasCache) return Full{fixedPlan(ProjectionWork::full, plan.reason)};
      return Incremental{plan};
    case ProjectionWork::full:
      break;
  }
  return Full{plan};
}

}  // namespace

RefreshPlan planRefresh(const RefreshPlanInputs& in) {
  const bool hasCache = in.cache.has_value();
  MarkerProjectionPlan plan = planProjectionFromMarkers(in.accountIds, hasCache,
                                                        hasCache && in.cache->hasAccountSnapshots, in.holders,
                                                        in.markers);
  plan = applyAsOfChange(in.accountIds, hasCache ? std::optional<std::string>(in.cache->asOfKey) : std::nullopt,
                         in.asOfKey, plan, in.holders);
  if (hasCache) plan = applyZoneChange(in.cache->zoneId, in.zoneId, plan);
  // A plan that is already full is left alone, so its own reason survives.
  if (hasCache && in.cache->codecVersion < kProjectionCodecVersion && plan.work != ProjectionWork::full) {
    plan = fixedPlan(ProjectionWork::full, "codec-upgraded");
  }
  if (plan.work == ProjectionWork::none && hasCache && in.descriptiveDrift) {
    plan = fixedPlan(ProjectionWork::factsOnly, "unmarked-fields");
  }
  // The two can differ: a revalue plan without a cache stays revalue in the first field, while the
  // work holds Full with the same reason.
  return RefreshPlan{plan, workOf(plan, hasCache)};
}

RefreshPlan planWithoutRevaluation(const RefreshPlanInputs& in) {
  // Only the markers are weighed again, and a cache is taken as present without looking at
  // in.cache.
  MarkerProjectionPlan again = planProjectionFromMarkers(in.accountIds, true, false, in.holders, in.markers);
  if (again.work == ProjectionWork::revalue) again = fixedPlan(ProjectionWork::full, "revalue-fallback");
  // (Facts alone are no longer enough once a revaluation was asked for.)
  if (again.work == ProjectionWork::factsOnly) return RefreshPlan{again, Full{fixedPlan(ProjectionWork::full, again.reason)}};
  return RefreshPlan{again, workOf(again, true)};
}

const MarkerProjectionPlan& planOf(const RefreshWork& work) {
  // The reference points into the given work, so it must not outlive it, and a new alternative
  // needs a plan member too.
  return std::visit([](const auto& w) -> const MarkerProjectionPlan& { return w.plan; }, work);
}

}  // namespace cindral::projection
