#pragma once
// The fixed sample portfolio that holdings widget previews show when their
// host hands them no preview data: five holdings with targets (entry
// targets as amounts, take-profit and stop-loss as prices) and volatility.

#include "features/dashboard/presentation/widgets/holdings/holdings_toolkit.h"

namespace cindral::dashboard {

struct HoldingsPreviewSample {
  std::vector<HoldingDetailItem> items;
  ResolvedHoldingTargets targets;
  HoldingVolatilities volatilities;
};

HoldingsPreviewSample fallbackHoldingsPreviewSample();

}  // namespace cindral::dashboard
