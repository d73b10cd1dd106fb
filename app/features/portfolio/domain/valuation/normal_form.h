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
#include "core/money/decimal_digits.h"
#include "features/portfolio/domain/kernel/number_rules.h"

namespace cindral::kernel {

namespace normal_form_detail {

using decimal_digits::kPow10;

inline unsigned __int128 magnitude(__int128 c) noexcept {
  return c < 0 ? 0 - static_cast<unsigned __int128>(c) : static_cast<unsigned __int128>(c);
}

// a × b when below 2^127, from word products (the compiler's checked
// 128-bit product is a library call).
__attribute__((always_inline)) inline bool productBelow127(unsigned __int128 a, unsigned __int128 b,
                                                           unsigned __int128& out) noexcept {
  const auto ah = static_cast<std::uint64_t>(a >> 64);
  const auto bh = static_cast<std::uint64_t>(b >> 64);
  if ((ah | bh) == 0) [[likely]] {
    out = static_cast<unsigned __int128>(static_cast<std::uint64_t>(a)) * static_cast<std::uint64_t>(b);
    return (out >> 127) == 0;
  }
  if (ah != 0 && bh != 0) return false;
  const std::uint64_t high = ah != 0 ? ah : bh;
  const auto low = static_cast<std::uint64_t>(ah != 0 ? a : b);
  const auto other = static_cast<std::uint64_t>(ah != 0 ? b : a);
  const unsigned __int128 top = static_cast<unsigned __int128>(high) * other;  // times 2^64
  if ((top >> 63) != 0) return false;
  const unsigned __int128 bottom = static_cast<unsigned __int128>(low) * other;
  out = (top << 64) + bottom;
  return out >= bottom && (out >> 127) == 0;
}

// c × 10^n (n in [0, 19]) when it stays above -2^127 and below 2^127.
__attribute__((always_inline)) inline bool scaledUp(__int128& c, int n) noexcept {
  unsigned __int128 m;
  if (!productBelow127(magnitude(c), kPow10[n], m)) return false;
  c = c < 0 ? -static_cast<__int128>(m) : static_cast<__int128>(m);
  return true;
}

// m / d rounded half away from zero (d below 2^64): one hardware division
// per word.
inline unsigned __int128 roundedQuotient(unsigned __int128 m, std::uint64_t d) noexcept {
  const auto hi = static_cast<std::uint64_t>(m >> 64);
  const auto lo = static_cast<std::uint64_t>(m);
  if (hi == 0) {
    std::uint64_t q = lo / d;
    if (lo % d >= d - lo % d) ++q;
    return q;
  }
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

// (a × b) / d rounded half away from zero for a full 256-bit product
// (a, b below 2^127, d below 2^64): long division by words. False when the
// quotient is not below 2^127 - 1.
inline bool wideRoundedQuotient(unsigned __int128 a, unsigned __int128 b, std::uint64_t d,
                                unsigned __int128& q) noexcept {
  using u128 = unsigned __int128;
  const auto a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
  const auto b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
  const u128 m00 = static_cast<u128>(a0) * b0, m01 = static_cast<u128>(a0) * b1;
  const u128 m10 = static_cast<u128>(a1) * b0, m11 = static_cast<u128>(a1) * b1;
  const u128 mid = (m00 >> 64) + static_cast<std::uint64_t>(m01) + static_cast<std::uint64_t>(m10);
  const u128 high = (mid >> 64) + (m01 >> 64) + (m10 >> 64) + m11;  // below 2^126
  const std::uint64_t words[4] = {static_cast<std::uint64_t>(m00), static_cast<std::uint64_t>(mid),
                                  static_cast<std::uint64_t>(high), static_cast<std::uint64_t>(high >> 64)};
  if (words[3] >= d) return false;  // the quotient reaches 2^192
  std::uint64_t r = words[3];
  std::uint64_t out[3];
  int i = 2;
  if (r == 0 && words[2] < d) {  // the usual case: the top word divides to 0
    out[2] = 0;
    r = words[2];
    i = 1;
  }
  for (; i >= 0; --i) {
#if defined(__x86_64__)
    __asm__("divq %4" : "=a"(out[i]), "=d"(r) : "a"(words[i]), "d"(r), "rm"(d));
#else
    const u128 n = (static_cast<u128>(r) << 64) | words[i];
    out[i] = static_cast<std::uint64_t>(n / d);
    r = static_cast<std::uint64_t>(n % d);
#endif
  }
  if (out[2] != 0 || (out[1] >> 63) != 0) return false;
  q = (static_cast<u128>(out[1]) << 64) | out[0];
  if (r >= d - r) ++q;  // below 2^127 still: q was at most 2^127 - 1
  return (q >> 127) == 0;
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
__attribute__((always_inline)) inline bool aligned(const Decimal& a, const Decimal& b, __int128& x, __int128& y,
                                                   int& s) noexcept {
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
  return scaledUp(*lower, shift);
}

constexpr __int128 kInt128Min = static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);

}  // namespace normal_form_detail

// normalizeKernelDecimal(x).
__attribute__((always_inline)) inline Decimal normalKernel(const Decimal& x) {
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
  if (ca && cb) {
    using namespace normal_form_detail;
    const unsigned __int128 ma = magnitude(*ca), mb = magnitude(*cb);
    const bool negative = (*ca < 0) != (*cb < 0);
    const int s = a.scale() + b.scale();
    unsigned __int128 m;
    if (productBelow127(ma, mb, m)) {
      const auto p = static_cast<__int128>(m);
      Decimal out;
      if (normalOf(negative ? -p : p, s, out)) return out;
    } else if (s > kKernelScale && s - kKernelScale <= 19 && wideRoundedQuotient(ma, mb, kPow10[s - kKernelScale], m)) {
      // Two wide kernel figures: their product leaves 128 bits, its
      // rounding to scale 12 does not.
      if (withinDust(m, kKernelScale)) return Decimal();
      const auto q = static_cast<__int128>(m);
      return Decimal::fromScaled128(negative ? -q : q, kKernelScale);
    }
  }
  return normalizeKernelDecimal(a * b);
}

// a + b and a - b, exact, as Decimal's operators give them.
__attribute__((always_inline)) inline Decimal sumOf(const Decimal& a, const Decimal& b) {
  // A sum's first term: 0 + b is b at b's own scale.
  if (a.scale() == 0 && a.isZero()) return b;
  __int128 x, y, r;
  int s;
  if (normal_form_detail::aligned(a, b, x, y, s) && !__builtin_add_overflow(x, y, &r) &&
      r != normal_form_detail::kInt128Min) {
    return Decimal::fromScaled128(r, s);
  }
  return a + b;
}
__attribute__((always_inline)) inline Decimal differenceOf(const Decimal& a, const Decimal& b) {
  __int128 x, y, r;
  int s;
  if (normal_form_detail::aligned(a, b, x, y, s) && !__builtin_sub_overflow(x, y, &r) &&
      r != normal_form_detail::kInt128Min) {
    return Decimal::fromScaled128(r, s);
  }
  return a - b;
}

}  // namespace cindral::kernel
