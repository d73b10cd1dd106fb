#pragma once
// normalizeKernelDecimal and exact sums for the value stage's hot figures,
// inline: nearly all of them hold a 128-bit coefficient, are already
// normal (scale 12 or less, beyond dust) or are the product of two such
// figures, whose rounding to scale 12 takes two hardware divisions.
// Anything else takes the general functions, so the results are theirs in
// every case.

#include <cstdint>
#include <limits>
#include <optional>

#include "core/money/decimal.h"
#include "features/portfolio/domain/kernel/number_rules.h"

namespace cindral::kernel {

namespace normal_form_detail {

inline constexpr std::uint64_t kPow10[20] = {1ull,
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
                                             1000000000000000000ull,
                                             10000000000000000000ull};

inline unsigned __int128 magnitude(__int128 c) noexcept {
  return c < 0 ? 0 - static_cast<unsigned __int128>(c) : static_cast<unsigned __int128>(c);
}

// m / d rounded half away from zero (d below 2^64): one hardware division
// per word.
inline unsigned __int128 roundedQuotient(unsigned __int128 m, std::uint64_t d) noexcept {
  const auto hi = static_cast<std::uint64_t>(m >> 64);
  const auto lo = static_cast<std::uint64_t>(m);
  const std::uint64_t qHi = hi / d;
  std::uint64_t qLo, r;
#if defined(__x86_64__)
  __asm__("divq %4" : "=a"(qLo), "=d"(r) : "a"(lo), "d"(hi % d), "rm"(d));
#else
  const unsigned __int128 rest = (static_cast<unsigned __int128>(hi % d) << 64) | lo;
  qLo = static_cast<std::uint64_t>(rest / d);
  r = static_cast<std::uint64_t>(rest % d);
#endif
  unsigned __int128 q = (static_cast<unsigned __int128>(qHi) << 64) | qLo;
  if (r >= d - r) ++q;
  return q;
}

// A coefficient of magnitude m at scale 12 (or finer) is within dust.
inline bool withinDust(unsigned __int128 m, int s) noexcept { return m <= kPow10[s - kStoredScale]; }

// The normal form of a coefficient c at scale s: rounded to scale 12 and
// 0 within dust. False when that needs the general functions.
inline bool normalOf(__int128 c, int s, Decimal& out) noexcept {
  if (c == 0) {
    out = Decimal();
    return true;
  }
  if (s < kStoredScale) {
    out = Decimal::fromScaled128(c, s);
    return true;
  }
  const unsigned __int128 m = magnitude(c);
  if (s <= kKernelScale) {
    out = withinDust(m, s) ? Decimal() : Decimal::fromScaled128(c, s);
    return true;
  }
  if (s - kKernelScale > 19) return false;
  const unsigned __int128 q = roundedQuotient(m, kPow10[s - kKernelScale]);
  if (withinDust(q, kKernelScale)) {
    out = Decimal();
  } else {
    const auto qi = static_cast<__int128>(q);  // q <= m / 10 + 1
    out = Decimal::fromScaled128(c < 0 ? -qi : qi, kKernelScale);
  }
  return true;
}

// Two coefficients at their larger scale; false when one leaves 128 bits.
inline bool aligned(const Decimal& a, const Decimal& b, __int128& x, __int128& y, int& s) noexcept {
  const std::optional<__int128> ca = a.coefficient128();
  const std::optional<__int128> cb = b.coefficient128();
  if (!ca || !cb) return false;
  x = *ca;
  y = *cb;
  s = a.scale();
  int shift = b.scale() - a.scale();
  __int128* lower = &x;
  if (shift < 0) {
    shift = -shift;
    lower = &y;
  } else {
    s = b.scale();
  }
  if (shift == 0) return true;
  if (shift > 19) return false;
  return !__builtin_mul_overflow(*lower, static_cast<__int128>(kPow10[shift]), lower);
}

constexpr __int128 kInt128Min = static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);

}  // namespace normal_form_detail

// normalizeKernelDecimal(x).
inline Decimal normalKernel(const Decimal& x) {
  if (const std::optional<__int128> c = x.coefficient128()) {
    Decimal out;
    if (normal_form_detail::normalOf(*c, x.scale(), out)) return out;
  }
  return normalizeKernelDecimal(x);
}

// normalizeKernelDecimal(a × b).
inline Decimal normalProduct(const Decimal& a, const Decimal& b) {
  const std::optional<__int128> ca = a.coefficient128();
  const std::optional<__int128> cb = b.coefficient128();
  __int128 p;
  if (ca && cb && !__builtin_mul_overflow(*ca, *cb, &p) && p != normal_form_detail::kInt128Min) {
    Decimal out;
    if (normal_form_detail::normalOf(p, a.scale() + b.scale(), out)) return out;
  }
  return normalizeKernelDecimal(a * b);
}

// a + b and a - b, exact, as Decimal's operators give them.
inline Decimal sumOf(const Decimal& a, const Decimal& b) {
  __int128 x, y, r;
  int s;
  if (normal_form_detail::aligned(a, b, x, y, s) && !__builtin_add_overflow(x, y, &r) &&
      r != normal_form_detail::kInt128Min) {
    return Decimal::fromScaled128(r, s);
  }
  return a + b;
}
inline Decimal differenceOf(const Decimal& a, const Decimal& b) {
  __int128 x, y, r;
  int s;
  if (normal_form_detail::aligned(a, b, x, y, s) && !__builtin_sub_overflow(x, y, &r) &&
      r != normal_form_detail::kInt128Min) {
    return Decimal::fromScaled128(r, s);
  }
  return a - b;
}

}  // namespace cindral::kernel
