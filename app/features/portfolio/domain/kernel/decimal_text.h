#pragma once
// The stored forms of a kernel figure without building its rounded value:
// normalizeKernelDecimal at a scale, then the canonical text or the
// coefficient and scale that text reads back as. Every stored figure of a
// full write goes through here (millions of them), so the usual value, a
// 64-bit coefficient, is rounded, checked for dust and printed in integers;
// anything else takes the general path.

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "core/money/decimal.h"
#include "core/money/decimal_digits.h"
#include "features/portfolio/domain/kernel/number_rules.h"

namespace cindral::kernel {

namespace decimal_text_detail {

using decimal_digits::kPow10;

using decimal_digits::writeDigits;

// m / 10^k with its remainder, the power a constant of each case (a
// division by a constant is a multiplication). k is at most 18.
inline std::uint64_t divPow10(std::uint64_t m, int k, std::uint64_t& remainder) {
  switch (k) {
#define CINDRAL_POW10_CASE(n) \
  case n:                     \
    remainder = m % kPow10[n]; \
    return m / kPow10[n];
    CINDRAL_POW10_CASE(0)
    CINDRAL_POW10_CASE(1)
    CINDRAL_POW10_CASE(2)
    CINDRAL_POW10_CASE(3)
    CINDRAL_POW10_CASE(4)
    CINDRAL_POW10_CASE(5)
    CINDRAL_POW10_CASE(6)
    CINDRAL_POW10_CASE(7)
    CINDRAL_POW10_CASE(8)
    CINDRAL_POW10_CASE(9)
    CINDRAL_POW10_CASE(10)
    CINDRAL_POW10_CASE(11)
    CINDRAL_POW10_CASE(12)
    CINDRAL_POW10_CASE(13)
    CINDRAL_POW10_CASE(14)
    CINDRAL_POW10_CASE(15)
    CINDRAL_POW10_CASE(16)
    CINDRAL_POW10_CASE(17)
    CINDRAL_POW10_CASE(18)
#undef CINDRAL_POW10_CASE
    default:
      remainder = m % kPow10[k];
      return m / kPow10[k];
  }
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

// A figure as normalizeKernelDecimal leaves it when its coefficient is held
// in 128 bits: its sign, magnitude and scale with trailing zeros dropped (0
// is magnitude 0, scale 0).
struct Figure {
  unsigned __int128 magnitude = 0;
  int scale = 0;
  bool negative = false;

  // Whether the signed coefficient fits 64 bits (the compact stores' form).
  bool fits64() const noexcept {
    return magnitude <= (negative ? static_cast<unsigned __int128>(INT64_MAX) + 1
                                  : static_cast<unsigned __int128>(INT64_MAX));
  }
  std::int64_t coefficient() const noexcept {
    const auto m = static_cast<std::uint64_t>(magnitude);
    return negative ? static_cast<std::int64_t>(0 - m) : static_cast<std::int64_t>(m);
  }
};

// The same when the coefficient fits 64 bits.
struct SmallFigure {
  std::uint64_t magnitude = 0;
  int scale = 0;
  bool negative = false;

  std::int64_t coefficient() const noexcept {
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  }
};

namespace decimal_text_detail {

inline unsigned __int128 pow10Wide(int k) {
  return k <= 18 ? static_cast<unsigned __int128>(kPow10[k])
                 : static_cast<unsigned __int128>(kPow10[18]) * pow10Wide(k - 18);
}

}  // namespace decimal_text_detail

// normalizeKernelDecimal(value, scale) in that form; false when the value
// is a GMP integer (the caller then takes the general path). `scale` is at
// most 18.
inline bool normalizedFigure(const Decimal& value, int scale, Figure& out) noexcept {
  using decimal_text_detail::kPow10;
  using decimal_text_detail::pow10Wide;
  const std::optional<__int128> c = value.coefficient128();
  if (!c) return false;
  out.negative = *c < 0;
  unsigned __int128 m = out.negative ? 0 - static_cast<unsigned __int128>(*c) : static_cast<unsigned __int128>(*c);
  int s = value.scale();
  if (s > scale && m != 0) {
    const int drop = s - scale;
    if ((m >> 64) == 0 && drop <= 18) {
      const std::uint64_t d = kPow10[drop];
      std::uint64_t r = 0;
      std::uint64_t q = decimal_text_detail::divPow10(static_cast<std::uint64_t>(m), drop, r);
      if (r >= d - r) ++q;  // half away from zero
      m = q;
    } else if (drop > 38) {
      m = 0;  // |m| < 2^127 < 10^39 / 2
    } else {
      const unsigned __int128 d = pow10Wide(drop);
      unsigned __int128 q = m / d;
      const unsigned __int128 r = m - q * d;
      if (r >= d - r) ++q;
      m = q;
    }
    s = scale;
  }
  // Within dust (|value| <= 10^-8) counts as zero.
  if (m == 0 || (s >= kernel::kStoredScale && (s - kernel::kStoredScale > 38 || m <= pow10Wide(s - kernel::kStoredScale)))) {
    out.magnitude = 0;
    out.scale = 0;
    out.negative = false;
    return true;
  }
  // Trailing zeros, as the text drops them.
  while ((m >> 64) != 0 && s > 0 && m % 10 == 0) {
    m /= 10;
    --s;
  }
  if ((m >> 64) == 0) {
    auto narrow = static_cast<std::uint64_t>(m);
    stripTrailingZeros(narrow, s);
    m = narrow;
  }
  out.magnitude = m;
  out.scale = s;
  return true;
}

// The same when the coefficient without its trailing zeros fits 64 bits
// (a value written from its text and one with those zeros write alike);
// false otherwise.
inline bool smallNormalized(const Decimal& value, int scale, SmallFigure& out) noexcept {
  Figure f;
  if (!normalizedFigure(value, scale, f) || !f.fits64()) return false;
  out.magnitude = static_cast<std::uint64_t>(f.magnitude);
  out.scale = f.scale;
  out.negative = f.negative;
  return true;
}

// The canonical text of a figure, ending at `end` of a buffer of 48 bytes;
// the first character.
inline char* writeFigure(const Figure& f, char* end) {
  using decimal_text_detail::divPow10;
  using decimal_text_detail::writeDigits;
  constexpr std::uint64_t k1e19 = decimal_text_detail::kPow10[19];
  auto wholeDigits = [](unsigned __int128 whole, char* at) {
    if ((whole >> 64) == 0) return writeDigits(static_cast<std::uint64_t>(whole), at);
    // (whole < 2^127, so whole / 10^19 < 2^64.)
    const auto hi = static_cast<std::uint64_t>(whole / k1e19);
    const auto lo = static_cast<std::uint64_t>(whole % k1e19);
    char* p = writeDigits(lo, at);
    while (p > at - 19) *--p = '0';
    return writeDigits(hi, p);
  };
  char* p = end;
  if (f.scale == 0) {
    p = wholeDigits(f.magnitude, p);
  } else {
    std::uint64_t fraction = 0;
    unsigned __int128 whole = 0;
    if ((f.magnitude >> 64) == 0) {
      whole = divPow10(static_cast<std::uint64_t>(f.magnitude), f.scale, fraction);
    } else {
      const auto unit = static_cast<unsigned __int128>(decimal_text_detail::kPow10[f.scale]);
      whole = f.magnitude / unit;
      fraction = static_cast<std::uint64_t>(f.magnitude - whole * unit);
    }
    char* const fractionStart = end - f.scale;
    p = writeDigits(fraction, end);
    while (p > fractionStart) *--p = '0';
    *--p = '.';
    p = wholeDigits(whole, p);
  }
  if (f.negative) *--p = '-';
  return p;
}

inline void appendFigure(std::string& out, const Figure& f) {
  if (f.magnitude < 10 && f.scale == 0) {
    if (f.negative) out.push_back('-');
    out.push_back(static_cast<char>('0' + static_cast<int>(f.magnitude)));
    return;
  }
  char buffer[48];
  char* const end = buffer + sizeof buffer;
  const char* p = writeFigure(f, end);
  out.append(p, static_cast<std::size_t>(end - p));
}

// normalizeKernelDecimal(value, scale).appendTo(out).
inline void appendNormalized(std::string& out, const Decimal& value, int scale = kernel::kKernelScale) {
  Figure f;
  if (scale <= 18 && normalizedFigure(value, scale, f)) {
    appendFigure(out, f);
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

}  // namespace cindral::kernel
