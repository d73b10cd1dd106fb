#pragma once
// The currency rules of the value stage: minor units first become major
// units, then amounts convert through the FX surface of the day.

#include <optional>
#include <string_view>

#include "core/money/currency.h"
#include "core/money/decimal.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/portfolio/domain/kernel/surfaces.h"

namespace cindral::kernel {

inline constexpr int kMinorUnitScale = 18;

// An amount in a minor unit (GBp, ...) in its major currency; other amounts
// unchanged.
inline Decimal minorToMajor(const Decimal& amount, std::string_view code) {
  if (!isMinorUnit(code)) return amount;
  return divideDecimal(amount, Decimal(minorUnitMultiplier(code)), kMinorUnitScale);
}

// Equal currencies leave the amount as it is; otherwise amount × rate,
// normalised, or nothing without a rate.
inline std::optional<Decimal> convertOnDay(const FxSurface& fx, const Decimal& amount, std::string_view from,
                                           std::string_view to, KernelDate day) {
  if (from == to) return amount;
  std::optional<Decimal> rate = fx.rate(from, to, day);
  if (!rate) return std::nullopt;
  return normalizeKernelDecimal(amount * *rate);
}

}  // namespace cindral::kernel
