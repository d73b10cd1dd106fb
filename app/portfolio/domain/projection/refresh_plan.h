#pragma once
// The plan of one refresh of the persisted projection: from what is known
// of the cached projection, the dirty markers and the as-of day, which of
// five kinds of work is enough. Pure: the driver loads what it reads, asks
// for the plan and hands it to the executor of its kind.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "portfolio/domain/projection/projection_plan.h"

namespace cindral::projection {

// What the plan reads of a cached projection.
struct CachedProjectionState {
  int codecVersion = 0;
  std::string asOfKey;
  std::optional<std::string> zoneId;
  bool hasAccountSnapshots = false;
};

struct RefreshPlanInputs {
  // None without a readable cached projection.
  std::optional<CachedProjectionState> cache;
  // The pending markers as business days, widened where a change reaches
  // back (toBusinessDays, widenMarkerDays).
  std::vector<ProjectionMarker> markers;
  std::string asOfKey;
  // The machine's zone id the stored days are local midnights of.
  std::string zoneId;
  std::vector<std::string> accountIds;
  HoldersByAsset holders;
  // The account and asset fields no marker watches (names, groups) differ
  // from the cached facts.
  bool descriptiveDrift = false;
};

// The cached projection stands as it is.
struct CacheHit {
  MarkerProjectionPlan plan;
};
// The cached projection with refreshed facts; nothing is valued again.
struct FactsOnly {
  MarkerProjectionPlan plan;
};
// The holders of the assets are valued again from a day on.
struct Revalue {
  MarkerProjectionPlan plan;
  std::vector<std::string> assets;
  kernel::KernelDate since;
};
// Some accounts are refolded from keyframes, each from its start day.
struct Incremental {
  MarkerProjectionPlan plan;
};
// Everything is run again.
struct Full {
  MarkerProjectionPlan plan;
};

using RefreshWork = std::variant<CacheHit, FactsOnly, Revalue, Incremental, Full>;

struct RefreshPlan {
  // The plan the markers, the day, the zone and the codec call for, before
  // what the cache lacks turns it into a full run (what is logged).
  MarkerProjectionPlan planned;
  RefreshWork work;
};

RefreshPlan planRefresh(const RefreshPlanInputs& in);

// After a revaluation turned out not to be possible: the plan without
// revaluation, as if no account had snapshots (a revaluation it still
// asks for runs in full, as does one of facts alone).
RefreshPlan planWithoutRevaluation(const RefreshPlanInputs& in);

// The plan an alternative of RefreshWork carries.
const MarkerProjectionPlan& planOf(const RefreshWork& work);

}  // namespace cindral::projection
