#pragma once
// Number rules every kernel stage shares: the kernel scale with the dust
// rule, division that never fails, rounding for storage and log lines, the
// magnitude limits and the reading of stored decimal text.

#include <optional>
#include <string>
#include <string_view>

#include "core/money/decimal.h"

namespace cindral::kernel {

inline constexpr int kKernelScale = 12;
inline constexpr int kStoredScale = 8;

// Magnitudes at or below 10^-8 count as zero.
const Decimal& dustThreshold();
// The smallest FX rate normalization accepts: 10^-20.
const Decimal& minFxRate();
// The largest magnitude accepted for activity numbers, quotes and rates: 10^20.
const Decimal& maxKernelMagnitude();

// Rounded half away from zero to `scale`; a result within dust becomes 0.
Decimal normalizeKernelDecimal(const Decimal& value, int scale = kKernelScale);
// 0 on a zero denominator; a terminating quotient rounded half away from zero
// at `scale`, a non-terminating one truncated there. No dust rule.
Decimal divideDecimal(const Decimal& numerator, const Decimal& denominator, int scale = kKernelScale);
// The form of every persisted decimal: normalizeKernelDecimal at scale 8.
inline Decimal roundStored(const Decimal& value) { return normalizeKernelDecimal(value, kStoredScale); }
// Canonical text at scale 8, cut to 32 characters and "…".
std::string formatDecimalForLog(const Decimal& value);
inline Decimal absDecimalValue(const Decimal& value) { return value.isNegative() ? -value : value; }
// Whether |value| <= 10^-8. A non-zero value with fewer than 8 fractional
// digits is at least 10^-7, so only finer values need the comparison.
bool isWithinDustFine(const Decimal& value);
inline bool isWithinDust(const Decimal& value) {
  if (value.isZero()) return true;
  if (value.scale() < kStoredScale) return false;
  return isWithinDustFine(value);
}

// Reads decimal text that the kernel stored itself: an optional sign, digits
// and an optional fraction, at most 80 significant digits and 24 fractional
// digits (trailing zeros aside). Anything else (exponents, blanks, damaged
// rows) gives nothing, so the caller's fallback applies and no damaged text
// can make the reader allocate without bound.
std::optional<Decimal> parseStoredDecimal(std::string_view text);

// Assets whose symbol, trimmed and upper-cased, starts with "$CASH-" stand
// for cash held as a position.
bool isCashPlaceholderSymbol(std::string_view symbol);

}  // namespace cindral::kernel
