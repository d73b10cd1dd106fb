#pragma once
// How one instrument's price moved over a range, independent of any
// account: the chained price return, its annual form, risk and the
// cumulative curve, in the asset's quote currency.

#include <string_view>

#include "features/portfolio/domain/kernel/kernel_models.h"
#include "features/portfolio/domain/measure_models.h"

namespace cindral::kernel {

PerformanceResult measureSymbolPerformance(std::string_view assetId, KernelDate end, const CanonicalFacts& facts,
                                           KernelDate start);

}  // namespace cindral::kernel
