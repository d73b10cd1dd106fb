#pragma once
// The fixed sample portfolio that holdings widgets show where there is no
// live data: the widget picker, the template page, editor and target-group
// previews. Constants only; every call builds fresh values.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/money/decimal.h"
#include "features/dashboard/domain/holding_risk.h"
#include "features/dashboard/domain/holding_targets.h"
#include "features/dashboard/domain/holdings_metrics.h"
#include "features/dashboard/domain/holdings_weight.h"
#include "features/dashboard/domain/holdings_weight_grouping.h"
#include "features/dashboard/domain/holdings_weight_metrics.h"

namespace cindral::dashboard {

struct HoldingsPreviewData {
  std::vector<HoldingDetailItem> items;
  // Entry targets as amounts, take-profit and stop-loss as prices.
  ResolvedHoldingTargets targets;
  std::map<std::string, std::optional<double>> volatilities;
};

struct HoldingsWeightPreviewData {
  HoldingsWeightMetrics metrics;
  std::map<std::string, Decimal> targetWeights;  // slice id to a fraction
  std::string baseCurrency;
};

// Substitute data a preview hands to the holdings widgets; a field left
// empty means the kind's own sample data.
struct DashboardWidgetPreviewData {
  std::optional<HoldingsPreviewData> holdings;
  std::optional<HoldingsWeightPreviewData> holdingsWeight;
};

// Five sample holdings with targets and volatilities.
HoldingsPreviewData holdingsPreviewData();
std::map<std::string, Decimal> holdingsWeightPreviewTargets(HoldingsWeightGrouping grouping);
// Three sample accounts holding seven positions and cash.
HoldingsWeightSnapshot holdingsWeightPreviewSnapshot(const std::string& baseCurrency = "USD");
// The sample amounts as they are, in whatever display currency is given.
HoldingsWeightMetrics holdingsWeightPreviewMetrics(const std::string& baseCurrency, HoldingsWeightCashMode cashMode,
                                                   const std::string& displayCurrency,
                                                   HoldingsWeightGrouping grouping,
                                                   const HoldingRiskThresholds& thresholds);

}  // namespace cindral::dashboard
