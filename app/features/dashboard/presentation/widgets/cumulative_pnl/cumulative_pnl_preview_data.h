#pragma once
// The fixed sample of the cumulative profit-and-loss widget's previews (the
// widget picker, templates and its editor): ten events over three accounts
// and eight instruments, grouped with the same code as the live numbers.

#include <string>

#include "features/dashboard/domain/cumulative_pnl.h"

namespace cindral::dashboard {

CumulativePnlSnapshot cumulativePnlPreviewSnapshot(const std::string& baseCurrency);
// Three accounts in scope, never an FX gap; the sample amounts stand as
// they are in whatever display currency is given.
CumulativePnlMetrics cumulativePnlPreviewMetrics(const std::string& baseCurrency, const std::string& displayCurrency,
                                                 CumulativePnlGrouping grouping,
                                                 const HoldingRiskThresholds& thresholds);

}  // namespace cindral::dashboard
