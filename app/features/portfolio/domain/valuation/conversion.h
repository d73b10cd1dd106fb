#pragma once
// The minor-unit rule of the value stage: an amount in a minor unit first
// becomes an amount of its major currency.

#include <string_view>

#include "core/money/currency.h"
#include "core/money/decimal.h"
#include "features/portfolio/domain/kernel/number_rules.h"

namespace cindral::kernel {

inline constexpr int kMinorUnitScale = 18;

// An amount in a minor unit (GBp, ...) in its major currency; other amounts
// unchanged.
inline Decimal minorToMajor(const Decimal& amount, std::string_view code) {
  if (!isMinorUnit(code)) return amount;
  return divideDecimal(amount, Decimal(minorUnitMultiplier(code)), kMinorUnitScale);
}

}  // namespace cindral::kernel
