/*
 * Derives two views of the target records of one logical id: the holding targets and the map of
 * target weights. Both watch the same records provider, so a change in the records recomputes
 * each.
 */
#include "features/dashboard/data/holdings_targets_provider.h"

#include "features/dashboard/data/widget_target_repository.h"

namespace cindral::dashboard {

const ProviderFamily<HoldingTargets, std::string> holdingsTargetsProvider{
    "holdingsTargetsProvider",
    [](Ref ref, const std::string& logicalId) {
      const auto records = ref.watch(widgetTargetsByLogicalIdProvider(logicalId));
      // An error gives empty targets even when a value is present as well.
      if (!records.hasValue() || records.hasError()) return HoldingTargets();
      return readHoldingTargets(records.value());
    },
    Lifetime::KeepAlive};

const ProviderFamily<std::map<std::string, Decimal>, std::string> holdingsWeightTargetsProvider{
    "holdingsWeightTargetsProvider",
    [](Ref ref, const std::string& logicalId) {
      const auto records = ref.watch(widgetTargetsByLogicalIdProvider(logicalId));
      if (!records.hasValue() || records.hasError()) return std::map<std::string, Decimal>();
      return buildHoldingsWeightTargetMap(records.value());
    },
    Lifetime::KeepAlive};

}  // namespace cindral::dashboard
