#pragma once
// The stored forms of a kernel figure without building its rounded value:
// normalizeKernelDecimal at a scale, then the canonical text or the
// coefficient and scale that text reads back as. Every stored figure of a
// full write goes through here (millions of them), so the usual value, a
// 64-bit coefficient, is rounded, checked for dust and printed in integers;
// anything else takes the general path.

#include <cstdint>
#include <cstring>
#include <string>

#include "core/money/decimal.h"
#include "features/portfolio/domain/kernel/number_rules.h"

namespace cindral::projection {

namespace decimal_text_detail {

inline constexpr std::uint64_t kPow10[19] = {1ull,
                                             10ull,
                                             100ull,
                                             1000ull,
                                             10000ull,
                                             100000ull,
                                             1000000ull,
                                             10000000ull,
                                             100000000ull,
                                             1000000000ull,
                                             10000000000ull,
                                             100000000000ull,
                                             1000000000000ull,
                                             10000000000000ull,
                                             100000000000000ull,
                                             1000000000000000ull,
                                             10000000000000000ull,
                                             100000000000000000ull,
                                             1000000000000000000ull};

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of m ending at `end`, without leading zeros; the first digit.
inline char* writeDigits(std::uint64_t m, char* end) {
  char* p = end;
  while (m >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (m % 100), 2);
    m /= 100;
  }
  if (m >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * m, 2);
  } else {
    *--p = static_cast<char>('0' + m);
  }
  return p;
}

}  // namespace decimal_text_detail

// Drops the trailing zeros of a coefficient m at scale s (at most s of
// them), a few digits at a time.
inline void stripTrailingZeros(std::uint64_t& m, int& s) noexcept {
  if (m == 0) {
    s = 0;
    return;
  }
  while (s >= 8 && m % 100000000 == 0) {
    m /= 100000000;
    s -= 8;
  }
  if (s >= 4 && m % 10000 == 0) {
    m /= 10000;
    s -= 4;
  }
  if (s >= 2 && m % 100 == 0) {
    m /= 100;
    s -= 2;
  }
  if (s >= 1 && m % 10 == 0) {
    m /= 10;
    s -= 1;
  }
}

// A figure as normalizeKernelDecimal leaves it, when it is a 64-bit
// coefficient: its sign, magnitude and scale with trailing zeros dropped
// (0 is magnitude 0, scale 0).
struct SmallFigure {
  std::uint64_t magnitude = 0;
  int scale = 0;
  bool negative = false;

  // The signed coefficient (the magnitude never exceeds the original's).
  std::int64_t coefficient() const noexcept {
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  }
};

// normalizeKernelDecimal(value, scale) in that form; false when the value
// is not a 64-bit coefficient or the rounding drops 19 digits or more (the
// caller then takes the general path). `scale` is at most 18.
inline bool smallNormalized(const Decimal& value, int scale, SmallFigure& out) noexcept {
  using decimal_text_detail::kPow10;
  const std::optional<std::int64_t> c = value.coefficient64();
  if (!c) return false;
  out.negative = *c < 0;
  std::uint64_t m = out.negative ? 0 - static_cast<std::uint64_t>(*c) : static_cast<std::uint64_t>(*c);
  int s = value.scale();
  if (m == 0) {
    out.magnitude = 0;
    out.scale = 0;
    out.negative = false;
    return true;
  }
  if (s > scale) {
    const int drop = s - scale;
    if (drop >= 19) return false;
    const std::uint64_t d = kPow10[drop];
    std::uint64_t q = m / d;
    const std::uint64_t r = m % d;
    if (r >= d - r) ++q;  // half away from zero
    m = q;
    s = scale;
  }
  // Within dust (|value| <= 10^-8) counts as zero.
  if (m == 0 || (s >= kernel::kStoredScale && (s - kernel::kStoredScale >= 19 || m <= kPow10[s - kernel::kStoredScale]))) {
    out.magnitude = 0;
    out.scale = 0;
    out.negative = false;
    return true;
  }
  // Trailing zeros, as the text drops them.
  stripTrailingZeros(m, s);
  out.magnitude = m;
  out.scale = s;
  return true;
}

// The canonical text of such a figure into `buffer` (48 bytes), ending at
// its end; the first character.
inline char* writeSmallFigure(const SmallFigure& f, char* end) {
  using decimal_text_detail::kPow10;
  using decimal_text_detail::writeDigits;
  char* p = end;
  if (f.scale == 0) {
    p = writeDigits(f.magnitude, p);
  } else {
    const std::uint64_t unit = kPow10[f.scale];
    const std::uint64_t whole = f.magnitude / unit;
    char* const fractionStart = end - f.scale;
    p = writeDigits(f.magnitude % unit, end);
    while (p > fractionStart) *--p = '0';
    *--p = '.';
    p = writeDigits(whole, p);
  }
  if (f.negative) *--p = '-';
  return p;
}

inline void appendSmallFigure(std::string& out, const SmallFigure& f) {
  if (f.magnitude < 10 && f.scale == 0) {
    if (f.negative) out.push_back('-');
    out.push_back(static_cast<char>('0' + f.magnitude));
    return;
  }
  char buffer[48];
  char* const end = buffer + sizeof buffer;
  const char* p = writeSmallFigure(f, end);
  out.append(p, static_cast<std::size_t>(end - p));
}

// normalizeKernelDecimal(value, scale).appendTo(out).
inline void appendNormalized(std::string& out, const Decimal& value, int scale = kernel::kKernelScale) {
  SmallFigure f;
  if (scale <= 18 && smallNormalized(value, scale, f)) {
    appendSmallFigure(out, f);
    return;
  }
  kernel::normalizeKernelDecimal(value, scale).appendTo(out);
}

// The same as a JSON string ("…", the text needs no escape).
inline void appendNormalizedString(std::string& out, const Decimal& value, int scale = kernel::kKernelScale) {
  out.push_back('"');
  appendNormalized(out, value, scale);
  out.push_back('"');
}

}  // namespace cindral::projection
