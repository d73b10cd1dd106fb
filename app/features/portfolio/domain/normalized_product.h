#pragma once
// normalizeKernelDecimal(a × b) without building the full-width product:
// two kernel-scale figures multiply to 24 places and a third factor would
// leave the fast 128-bit path, so the product is rounded as it is formed.

#include "core/money/decimal.h"
#include "features/portfolio/domain/kernel/number_rules.h"

namespace cindral::kernel {

inline Decimal normalizedProduct(const Decimal& a, const Decimal& b) {
  return normalizeKernelDecimal(Decimal::multiplyRounded(a, b, kKernelScale));
}

}  // namespace cindral::kernel
