#pragma once
// The holdings rows and the weight slices of the current kernel result for
// one widget request.

#include "core/providers/providers.h"
#include "features/dashboard/domain/holdings_metrics.h"
#include "features/dashboard/domain/holdings_weight_metrics.h"

namespace cindral::dashboard {

// Errors of the kernel result or the FX service pass through; a missing
// display rate only sets fxMissing.
extern const FutureProviderFamily<HoldingsWeightMetrics, HoldingsWeightRequest> holdingsWeightMetricsProvider;
extern const FutureProviderFamily<HoldingsMetrics, HoldingsRequest> holdingsMetricsProvider;

}  // namespace cindral::dashboard
