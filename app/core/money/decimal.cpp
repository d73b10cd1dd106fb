/*
 * Implements decimal arithmetic on values stored as a coefficient and a scale, worth coefficient /
 * 10^scale. A coefficient sits inline as a 128-bit integer while its magnitude is at most 2^127 -
 * 1, and otherwise in a reference-counted GMP integer. Operations try the inline form first, with
 * overflow checks, and restart from the untouched operands in GMP when a step does not fit. GMP
 * results pass through fromZ, which returns them to the inline form when they fit, so later
 * operations get the fast paths again. The public methods are thin wrappers: DecimalAccess holds
 * most of the logic, and the free helpers before it work on raw integers and digits.
 */
#include "core/money/decimal.h"

#include "core/money/decimal_digits.h"

#include <gmp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

// parse8 loads eight characters as one word and relies on the first character landing in the
// lowest byte. In big-endian order it would combine the digits with the wrong weights.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the digit parser reads words little-endian");
// setU128, getI128 and mulDivWide treat a 128-bit value as exactly two limbs, low limb first.
static_assert(GMP_LIMB_BITS == 64, "the 128-bit fast paths assume 64-bit GMP limbs");

namespace cindral {

using i128 = __int128;
using u128 = unsigned __int128;

// Shared storage for a coefficient too wide for the inline form. The count starts at 1 for the
// creator. Copying is deleted because a bitwise copy of the mpz_t would make two destructors clear
// the same limbs.
struct Decimal::Big {
  std::atomic<long> refs{1};
  mpz_t v;
  Big() { mpz_init(v); }
  ~Big() { mpz_clear(v); }
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;
};

// Relaxed order is enough for an increment: the caller already holds a reference, so the object
// cannot disappear meanwhile, and no other data is published by it.
void Decimal::retain(Big* b) noexcept { b->refs.fetch_add(1, std::memory_order_relaxed); }

// fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
// acquire-release order makes other threads' earlier use of the object visible before the delete.
void Decimal::release(Big* b) noexcept {
  if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b;
}

// Valid for the GMP form only, as the pointer is dereferenced without a test.
int Decimal::bigSignum() const noexcept { return mpz_sgn(bigPtr()->v); }

namespace {

// The inline range is symmetric, from -(2^127 - 1) to 2^127 - 1. Leaving out -2^127 means that any
// inline coefficient can be negated without overflow, which negate and the sign handling after
// divisions rely on.
constexpr u128 kSmallMaxU = (static_cast<u128>(1) << 127) - 1;
constexpr i128 kSmallMax = static_cast<i128>(kSmallMaxU);
constexpr i128 kInt128Min = -kSmallMax - 1;

// Longest plain-notation coefficient or scale accepted by the parser. Text
// such as "1e999999999" would otherwise make the parser build a billion-digit
// number; 10,000 digits is far beyond any amount while bounding memory and
// time.
constexpr long long kMaxParsedDigits = 10000;

constexpr int kMaxPow10 = 38;  // 10^38 < 2^127 - 1 < 10^39

// v[i] is 10^i for i from 0 to 38, computed at compile time. Indexing is unchecked, so callers
// compare with kMaxPow10 first or know that their exponent is in range.
struct Pow10Table {
  u128 v[kMaxPow10 + 1];
  constexpr Pow10Table() : v() {
    v[0] = 1;
    for (int i = 1; i <= kMaxPow10; ++i) v[i] = v[i - 1] * 10;
  }
};
constexpr Pow10Table kPow10;

// The conversion to unsigned comes before the negation. For -2^127 this yields 2^127, whereas
// negating the signed value would overflow.
inline u128 magnitude(i128 x) { return x < 0 ? -static_cast<u128>(x) : static_cast<u128>(x); }

inline bool fitsSmall(i128 x) { return x != kInt128Min; }

// x *= 10^n; false on overflow of the small range.
inline bool mulPow10(i128& x, int n) {
  // Zero succeeds for any n, so a zero with a very distant scale still stays on the fast path.
  if (x == 0 || n == 0) return true;
  // Besides guarding the table index, this is the right answer: even 1 × 10^39 is beyond 2^127. n
  // must not be negative.
  if (n > kMaxPow10) return false;
  i128 r;
  if (__builtin_mul_overflow(x, static_cast<i128>(kPow10.v[n]), &r) || !fitsSmall(r)) return false;
  // x is written only on success, so after a false return the caller still has the original value.
  x = r;
  return true;
}

// Number of decimal digits of m (0 for 0).
inline int digitCount64(std::uint64_t m) {
  // Zero has to leave early because __builtin_clzll is undefined for it.
  if (m == 0) return 0;
  // floor(log10(m)) from the bit length, corrected by one comparison.
  int t = ((64 - __builtin_clzll(m)) * 1233) >> 12;
  // The estimate can be one too high. For both 999 and 1000 the bit length is 10 and t = 12330 >>
  // 12 = 3; 999 < 10^3 gives 3 - 1 + 1 = 3 digits, while 1000 gives 3 - 0 + 1 = 4.
  return t - (m < static_cast<std::uint64_t>(kPow10.v[t]) ? 1 : 0) + 1;
}

inline int digitCount(u128 m) {
  if ((m >> 64) == 0) return digitCount64(static_cast<std::uint64_t>(m));
  int lo = 1, hi = kMaxPow10 + 1;  // 10^(lo-1) <= m
  // The answer d satisfies 10^(d-1) <= m < 10^d.
  while (lo < hi) {
    // The midpoint rounds up so that lo = mid makes progress. Rounded down, hi = lo + 1 would give
    // mid = lo and the loop could repeat forever.
    int mid = (lo + hi + 1) / 2;
    if (m >= kPow10.v[mid - 1])
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// Truncating division of a 128-bit magnitude, via 64-bit hardware division
// when both fit.
inline void udivmod(u128 n, u128 d, u128& q, u128& r) {
  if ((n >> 64) == 0 && (d >> 64) == 0) {
    auto n64 = static_cast<std::uint64_t>(n), d64 = static_cast<std::uint64_t>(d);
    q = n64 / d64;
    r = n64 % d64;
#if defined(__x86_64__)
  } else if ((d >> 64) == 0) {
    // A wide coefficient over a power of ten (a rounding of a product):
    // the high word first, then one hardware 128-by-64 division of the rest.
    const auto d64 = static_cast<std::uint64_t>(d);
    const auto hi = static_cast<std::uint64_t>(n >> 64);
    const auto lo = static_cast<std::uint64_t>(n);
    const std::uint64_t qh = hi / d64;
    std::uint64_t rh = hi % d64;  // < d64, so the quotient below fits 64 bits
    std::uint64_t ql;
    // divq divides the 128-bit number rh:lo, leaving the quotient in ql and the remainder in rh.
    // It faults if the quotient needs more than 64 bits, so the high word must be reduced modulo
    // d64 first.
    __asm__("divq %[d]" : "=a"(ql), "+d"(rh) : "a"(lo), [d] "rm"(d64) : "cc");
    q = (static_cast<u128>(qh) << 64) | ql;
    r = rh;
#endif
  } else {
    q = n / d;
    r = n % d;
  }
}

template <typename U>
U binaryGcd(U a, U b) {
  // Zeros are handled up front: counting trailing zeros is undefined for them, and with a == 0 the
  // subtraction loop would make no progress.
  if (a == 0) return b;
  if (b == 0) return a;
  auto ctz = [](U x) {
    if constexpr (sizeof(U) > 8) {
      auto lo = static_cast<std::uint64_t>(x);
      // When the low word is zero the lowest set bit lies in the high word, 64 places up. x must
      // be non-zero.
      return lo ? __builtin_ctzll(lo) : 64 + __builtin_ctzll(static_cast<std::uint64_t>(x >> 64));
    } else {
      return __builtin_ctzll(x);
    }
  };
  // Factors of two common to both numbers are set aside here and put back at the return. For 12
  // and 18, shift is 1, the loop reduces 3 and 9 to 3, and the result is 3 << 1 = 6.
  int shift = ctz(a | b);
  a >>= ctz(a);
  do {
    // a is odd throughout the loop. Once b is odd too, b - a is even, so the next pass shifts out
    // at least one bit and the loop ends.
    b >>= ctz(b);
    if (a > b) std::swap(a, b);
    b -= a;
  } while (b != 0);
  return a << shift;
}

// x × y / d through a 256-bit product on the stack (no allocation): the
// quotient and remainder when the quotient fits 128 bits, else false. d > 0.
inline bool mulDivWide(u128 x, u128 y, u128 d, u128& q, u128& r) {
  const mp_limb_t a[2] = {static_cast<mp_limb_t>(x), static_cast<mp_limb_t>(x >> 64)};
  const mp_limb_t b[2] = {static_cast<mp_limb_t>(y), static_cast<mp_limb_t>(y >> 64)};
  const mp_size_t an = a[1] ? 2 : 1, bn = b[1] ? 2 : 1;
  mp_limb_t prod[4] = {0, 0, 0, 0};
  // mpn_mul requires its first operand to have at least as many limbs as the second, hence the
  // swapped call.
  if (an >= bn)
    mpn_mul(prod, a, an, b, bn);
  else
    mpn_mul(prod, b, bn, a, an);
  // High zero limbs are trimmed to get the true length, which also sets how many quotient limbs
  // the division produces.
  mp_size_t pn = an + bn;
  while (pn > 0 && prod[pn - 1] == 0) --pn;
  const mp_limb_t dv[2] = {static_cast<mp_limb_t>(d), static_cast<mp_limb_t>(d >> 64)};
  // The division requires a non-zero top limb in the divisor, so a divisor below 2^64 is passed as
  // one limb.
  const mp_size_t dn = dv[1] ? 2 : 1;
  if (pn < dn) return false;  // the callers' products pass 128 bits; nothing to gain here
  mp_limb_t ql[4] = {0, 0, 0, 0}, rl[2] = {0, 0};
  mpn_tdiv_qr(ql, rl, 0, prod, pn, dv, dn);
  // The quotient has pn - dn + 1 limbs. Anything non-zero from the third limb upward means that it
  // exceeds 128 bits; q and r are then left unwritten.
  for (mp_size_t i = 2; i < pn - dn + 1; ++i)
    if (ql[i] != 0) return false;
  q = ql[0] | (static_cast<u128>(ql[1]) << 64);
  r = rl[0] | (dn == 2 ? static_cast<u128>(rl[1]) << 64 : 0);
  return true;
}

// Operands that both fit 64 bits use the single-word version, where every shift and subtraction is
// one machine operation.
inline u128 gcd128(u128 a, u128 b) {
  if ((a >> 64) == 0 && (b >> 64) == 0)
    return binaryGcd<std::uint64_t>(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b));
  return binaryGcd<u128>(a, b);
}

// True when d / gcd(r, d) has no prime factor other than 2 and 5, i.e. r / d
// has a terminating decimal expansion.
inline bool terminatesSmall(u128 r, u128 d) {
  if (r == 0) return true;
  // Reducing the fraction first matters: 6/40 becomes 3/20, and 20 is 2·2·5, so it terminates.
  // With 1/3 the factor 3 survives both stripping steps and the result is false. d must be
  // non-zero, or the loop over fives would not end.
  u128 rest = d / gcd128(r, d);
  auto lo = static_cast<std::uint64_t>(rest);
  int tz = lo ? __builtin_ctzll(lo) : 64 + __builtin_ctzll(static_cast<std::uint64_t>(rest >> 64));
  rest >>= tz;
  while (rest % 5 == 0) rest /= 5;
  return rest == 1;
}

// RAII mpz.
struct Z {
  mpz_t v;
  Z() { mpz_init(v); }
  ~Z() { mpz_clear(v); }
  Z(const Z&) = delete;
  Z& operator=(const Z&) = delete;
  operator mpz_ptr() { return v; }
  operator mpz_srcptr() const { return v; }
  // GMP's mpz_sgn and friends are macros over ->.
  mpz_ptr operator->() { return v; }
  mpz_srcptr operator->() const { return v; }
};

void setU128(mpz_ptr z, u128 m) {
  auto hi = static_cast<std::uint64_t>(m >> 64);
  auto lo = static_cast<std::uint64_t>(m);
  if (hi == 0) {
    mpz_set_ui(z, lo);
  } else {
    // mpz_limbs_write hands out space with unspecified contents, so both limbs must be stored
    // before mpz_limbs_finish sets the size. A non-negative size there makes the number positive.
    mp_limb_t* d = mpz_limbs_write(z, 2);
    d[0] = lo;
    d[1] = hi;
    mpz_limbs_finish(z, 2);
  }
}

void setI128(mpz_ptr z, i128 x) {
  // Going through the magnitude lets -2^127 convert correctly as well.
  setU128(z, magnitude(x));
  if (x < 0) mpz_neg(z, z);
}

bool getI128(mpz_srcptr z, i128& out) {
  // GMP keeps the limb count and the sign together: the absolute value of _mp_size is the number
  // of limbs, and its sign is that of the number. Zero has size 0, so no limb is read for it.
  int size = z->_mp_size;
  int n = size < 0 ? -size : size;
  if (n > 2) return false;
  u128 m = 0;
  if (n >= 1) m = z->_mp_d[0];
  if (n == 2) m |= static_cast<u128>(z->_mp_d[1]) << 64;
  // Exactly -2^127 is refused too, even though __int128 could hold it, to keep to the symmetric
  // inline range. out stays untouched on failure.
  if (m > kSmallMaxU) return false;
  out = size < 0 ? -static_cast<i128>(m) : static_cast<i128>(m);
  return true;
}

void mulPow10Z(mpz_ptr z, long n) {
  // Non-positive n is a no-op, which lets alignZ call this for both operands though at least one
  // of them needs no scaling.
  if (n <= 0 || mpz_sgn(z) == 0) return;
  if (n <= kMaxPow10) {
    Z p;
    setU128(p, kPow10.v[n]);
    mpz_mul(z, z, p);
  } else {
    Z p;
    mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(n));
    mpz_mul(z, z, p);
  }
}

// n must be at least 0, because small values index the table directly.
void pow10Z(mpz_ptr z, long n) {
  if (n <= kMaxPow10)
    setU128(z, kPow10.v[n]);
  else
    mpz_ui_pow_ui(z, 10, static_cast<unsigned long>(n));
}

// True when d / gcd(r, d) has no prime factor other than 2 and 5.
bool terminatesZ(mpz_srcptr r, mpz_srcptr d) {
  if (mpz_sgn(r) == 0) return true;
  Z g, rest;
  mpz_gcd(g, r, d);
  mpz_divexact(rest, d, g);
  // The divisor can be negative when it comes from quotientZ; the final comparison with 1 needs
  // its magnitude.
  mpz_abs(rest, rest);
  // The index of the lowest set bit equals the number of factors of two. After these are shifted
  // out, mpz_remove strips every factor of five in one call.
  mp_bitcnt_t tz = mpz_scan1(rest, 0);
  mpz_tdiv_q_2exp(rest, rest, tz);
  Z five;
  mpz_set_ui(five, 5);
  mpz_remove(rest, rest, five);
  return mpz_cmp_ui(rest, 1) == 0;
}

// 2·|r| >= |d|
bool halfOrMoreZ(mpz_srcptr r, mpz_srcptr d) {
  Z twice;
  mpz_mul_2exp(twice, r, 1);
  // Magnitudes are compared because a truncating division gives r the sign of the dividend, while
  // d keeps its own.
  return mpz_cmpabs(twice, d) >= 0;
}

[[noreturn]] __attribute__((noinline)) void throwBadScale(long long scale) {
  if (scale < 0) throw DecimalError("小数位数不能为负：" + std::to_string(scale));
  throw DecimalError("小数位数过大：" + std::to_string(scale));
}

// Inline: every product and rounding checks its scale, and the check is a
// compare where the message building is not.
inline void checkScale(long long scale) {
  // The upper limit is half of int's maximum, so two accepted scales add up to a value that still
  // fits an int.
  if (scale < 0 || scale > std::numeric_limits<int>::max() / 2) [[unlikely]]
    throwBadScale(scale);
}

// Only the first 64 bytes of the text are quoted, followed by an ellipsis, so the size of an error
// message does not grow with the input.
std::string quoteForError(std::string_view text) {
  constexpr std::size_t kMax = 64;
  std::string out = "\"";
  if (text.size() > kMax) {
    out.append(text.substr(0, kMax));
    out += "…";
  } else {
    out.append(text);
  }
  out += '"';
  return out;
}

using decimal_digits::kDigitPairs;

// Exactly eight digits of v < 10^8 at p, leading zeros included. The four
// pairs come from independent divisions, so they overlap in the pipeline.
inline void write8(std::uint32_t v, char* p) {
  // For 12345678, a is 1234 and b is 5678, which yield the pairs 12, 34, 56 and 78.
  std::uint32_t a = v / 10000, b = v % 10000;
  std::memcpy(p + 0, kDigitPairs + 2 * (a / 100), 2);
  std::memcpy(p + 2, kDigitPairs + 2 * (a % 100), 2);
  std::memcpy(p + 4, kDigitPairs + 2 * (b / 100), 2);
  std::memcpy(p + 6, kDigitPairs + 2 * (b % 100), 2);
}

// The digits of m < 10^8 ending at `end`, without leading zeros.
inline char* writeShort(std::uint32_t m, char* end) { return decimal_digits::writeDigits(m, end); }

// Writes the decimal digits of m ending at `end`; returns the first digit.
char* writeDigits64(std::uint64_t m, char* end) {
  // Digits are produced in groups of eight from the right. Lower groups go through write8, which
  // keeps their zeros; only the topmost group is written without padding.
  constexpr std::uint64_t k1e8 = 100000000ull, k1e16 = 10000000000000000ull;
  if (m < k1e8) return writeShort(static_cast<std::uint32_t>(m), end);
  if (m < k1e16) {
    write8(static_cast<std::uint32_t>(m % k1e8), end - 8);
    return writeShort(static_cast<std::uint32_t>(m / k1e8), end - 8);
  }
  std::uint64_t low16 = m % k1e16;
  write8(static_cast<std::uint32_t>(low16 % k1e8), end - 8);
  write8(static_cast<std::uint32_t>(low16 / k1e8), end - 16);
  return writeShort(static_cast<std::uint32_t>(m / k1e16), end - 16);  // at most 1844
}

char* writeDigits128(u128 m, char* end) {
  if ((m >> 64) == 0) return writeDigits64(static_cast<std::uint64_t>(m), end);
  // 10^19 is the largest power of ten that fits 64 bits, so one split leaves two halves that
  // writeDigits64 can handle.
  constexpr std::uint64_t k1e19 = 10000000000000000000ull;
  // m < 2^127, so m / 10^19 < 2^64.
  auto hi = static_cast<std::uint64_t>(m / k1e19);
  auto lo = static_cast<std::uint64_t>(m % k1e19);
  // The low half must fill 19 places. For 10^20 + 5, hi is 10 and lo is 5; without the zeros
  // filled in to the left of the 5, the output would be 105.
  char* p = writeDigits64(lo, end);
  while (p > end - 19) *--p = '0';
  return writeDigits64(hi, p);
}

// Eight validated ASCII digits to their value (little-endian word trick).
inline std::uint32_t parse8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  // Turns each character into its digit value. No byte borrows from its neighbour because the
  // input is known to be digits.
  v -= 0x3030303030303030ull;
  // Joins neighbouring digits into pairs: for "12345678", bytes 0, 2, 4 and 6 now hold 12, 34, 56
  // and 78. The other bytes hold unwanted mixes, which the masks below drop.
  v = v * 10 + (v >> 8);
  // The two multiplications weight the pairs and collect the sum in the upper 32 bits. The first
  // adds 12 × 1000000 + 56 × 100, the second 34 × 10000 + 78, together 12345678.
  v = (((v & 0x000000FF000000FFull) * 0x000F424000000064ull) +
       (((v >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull)) >>
      32;
  return static_cast<std::uint32_t>(v);
}

template <typename U>
inline void accumulate(U& m, const char* b, const char* e) {
  // Continues from the value already in m, so calling this for the integer part and then the
  // fraction joins their digits into one coefficient. The caller must make sure that the total
  // fits U.
  for (; e - b >= 8; b += 8) m = m * 100000000u + parse8(b);
  for (; b < e; ++b) m = m * 10 + static_cast<unsigned>(*b - '0');
}

// Plain notation from the digits of |coefficient|.
std::string formatPlain(bool negative, const char* digits, std::size_t len, long scale) {
  // Trailing fractional zeros go first.
  while (scale > 0 && len > 0 && digits[len - 1] == '0') {
    --len;
    --scale;
  }
  // A zero that has lost its digits prints as "0", with neither sign nor scale.
  if (len == 0) return "0";
  std::string out;
  auto ulen = static_cast<long>(len);
  out.reserve(len + 3 + (scale > ulen ? scale - ulen : 0));
  if (negative) out += '-';
  if (scale == 0) {
    out.append(digits, len);
  } else if (ulen > scale) {
    // With digits "12345" and scale 2 the point falls after the third digit, giving "123.45".
    out.append(digits, len - scale);
    out += '.';
    out.append(digits + (len - scale), scale);
  } else {
    // The value is below one: digit "5" at scale 3 needs 3 - 1 = 2 filler zeros, giving "0.005".
    out += "0.";
    out.append(static_cast<std::size_t>(scale - ulen), '0');
    out.append(digits, len);
  }
  return out;
}

}  // namespace

// Internal constructors and the GMP paths.
struct DecimalAccess {
  // The caller must have excluded -2^127, since no check is made here.
  static Decimal small(i128 c, int scale) {
    Decimal d;
    d.setCoefSmall(c);
    d.scale_ = scale;
    return d;
  }

  // Takes the value of z (z is left unspecified).
  static Decimal fromZ(mpz_ptr z, int scale) {
    i128 c;
    // Narrowing here keeps GMP storage for coefficients that need it. When two huge values nearly
    // cancel, for example, their difference becomes inline again.
    if (getI128(z, c)) return small(c, scale);
    Decimal d;
    d.setBigPtr(new Decimal::Big());
    // Swapping hands over the limbs without copying them; z receives the fresh zero.
    mpz_swap(d.bigPtr()->v, z);
    d.scale_ = scale;
    return d;
  }

  // Makes an independent copy, so callers can modify out without touching the operand's
  // coefficient.
  static void coefTo(const Decimal& d, mpz_ptr out) {
    if (d.bigPtr())
      mpz_set(out, d.bigPtr()->v);
    else
      setI128(out, d.coefSmall());
  }

  static bool isBig(const Decimal& d) { return d.bigPtr() != nullptr; }
  static i128 coef(const Decimal& d) { return d.coefSmall(); }
  static mpz_srcptr bigCoef(const Decimal& d) { return d.bigPtr()->v; }

  // Small coefficients aligned to the larger scale s; false when one of them
  // leaves 128 bits.
  static bool alignSmall(const Decimal& a, const Decimal& b, i128& x, i128& y, int& s) {
    // Both operands must be inline. Aligning 1.5 (15, scale 1) with 0.25 (25, scale 2) gives x =
    // 150, y = 25 and s = 2. After a false return the outputs are unusable, and callers restart
    // from a and b.
    x = a.coefSmall();
    y = b.coefSmall();
    s = a.scale_;
    if (a.scale_ < b.scale_) {
      s = b.scale_;
      return mulPow10(x, b.scale_ - a.scale_);
    }
    if (b.scale_ < a.scale_) return mulPow10(y, a.scale_ - b.scale_);
    return true;
  }

  // Coefficients aligned to the larger scale.
  static int alignZ(const Decimal& a, const Decimal& b, mpz_ptr x, mpz_ptr y) {
    coefTo(a, x);
    coefTo(b, y);
    int s = std::max(a.scale_, b.scale_);
    mulPow10Z(x, s - a.scale_);
    mulPow10Z(y, s - b.scale_);
    return s;
  }

  static Decimal addSlow(const Decimal& a, const Decimal& b, bool subtract) {
    Z x, y;
    int s = alignZ(a, b, x, y);
    if (subtract)
      mpz_sub(x, x, y);
    else
      mpz_add(x, x, y);
    return fromZ(x, s);
  }

  static int compareSlow(const Decimal& a, const Decimal& b) {
    Z x, y;
    alignZ(a, b, x, y);
    // mpz_cmp promises only the sign of its result, so it is normalized to -1, 0 or 1.
    int c = mpz_cmp(x, y);
    return (c > 0) - (c < 0);
  }

  static int compare(const Decimal& a, const Decimal& b) {
    if (!a.bigPtr() && !b.bigPtr()) {
      i128 x = a.coefSmall(), y = b.coefSmall();
      if (a.scale_ == b.scale_) return (x > y) - (x < y);
      // Signs settle the order without any scaling when they differ or when both are zero. Zeros
      // with different scales therefore compare equal.
      int sx = (x > 0) - (x < 0), sy = (y > 0) - (y < 0);
      if (sx != sy || sx == 0) return (sx > sy) - (sx < sy);
      // Same non-zero sign: scale the coarser one up. An overflow means its
      // magnitude passed 2^127, above any small coefficient.
      if (a.scale_ < b.scale_) {
        if (!mulPow10(x, b.scale_ - a.scale_)) return sx;
      } else {
        // Here y's magnitude passed the range, so y lies further from zero than x. A positive y
        // makes a the smaller (-1), a negative y makes a the larger (1).
        if (!mulPow10(y, a.scale_ - b.scale_)) return -sy;
      }
      return (x > y) - (x < y);
    }
    return compareSlow(a, b);
  }

  // Coefficient and scale with trailing fractional zeros removed.
  static void strippedSmall(i128 c, int scale, i128& outC, int& outScale) {
    // Zero is reduced to one representation whatever its scale, so 0 and 0.00 hash alike.
    if (c == 0) {
      outC = 0;
      outScale = 0;
      return;
    }
    // Coefficients within 64 bits are stripped with native divisions, which are much cheaper than
    // 128-bit ones. Only fractional zeros go: 1500 at scale 1 stops at 150 with scale 0.
    if (c >= std::numeric_limits<long long>::min() && c <= std::numeric_limits<long long>::max()) {
      auto v = static_cast<long long>(c);
      while (scale > 0 && v % 10 == 0) {
        v /= 10;
        --scale;
      }
      outC = v;
    } else {
      while (scale > 0 && c % 10 == 0) {
        c /= 10;
        --scale;
      }
      outC = c;
    }
    outScale = scale;
  }

  static void stripZ(mpz_ptr z, int& scale) {
    if (mpz_sgn(z) == 0) {
      scale = 0;
      return;
    }
    while (scale > 0 && mpz_divisible_ui_p(z, 10)) {
      mpz_divexact_ui(z, z, 10);
      --scale;
    }
  }

  // Expects a stripped pair. Passing 150 at scale 2 instead of 15 at scale 1 would give equal
  // numbers different hashes.
  static std::size_t hashSmall(i128 c, int scale) {
    auto u = static_cast<u128>(c);
    std::uint64_t h = static_cast<std::uint64_t>(u) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(u >> 64) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(scale) * 0x165667B19E3779F9ull;
    // The shift and multiply steps spread the high bits into the low ones, which matters to hash
    // tables that use only the low bits.
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
  }

  // operator== compares numerically, so 1.5 and 1.50 must hash alike. Both forms are therefore
  // stripped first, and a GMP value that shrinks into the inline range is hashed as an inline one.
  static std::size_t hash(const Decimal& d) {
    if (!d.bigPtr()) {
      i128 c;
      int s;
      strippedSmall(d.coefSmall(), d.scale_, c, s);
      return hashSmall(c, s);
    }
    Z z;
    // Stripping happens on a copy, as the stored coefficient may be shared with other values.
    mpz_set(z, d.bigPtr()->v);
    int s = d.scale_;
    stripZ(z, s);
    i128 c;
    if (getI128(z, c)) return hashSmall(c, s);  // equal to a small value: hash alike
    std::uint64_t h = 0xCBF29CE484222325ull ^ static_cast<std::uint64_t>(s);
    std::size_t n = mpz_size(z);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= mpz_getlimbn(z, static_cast<mp_size_t>(i));
      h *= 0x100000001B3ull;
      h ^= h >> 29;
    }
    // The loop reads limbs of the magnitude only; the complement separates x from -x.
    if (mpz_sgn(z) < 0) h = ~h;
    return static_cast<std::size_t>(h);
  }

  // Rounds coefficient x (at scale `from`) to scale `to` < from.
  static Decimal roundZ(mpz_srcptr x, int from, int to, DecimalRounding mode) {
    Z d, q, r;
    pow10Z(d, from - to);
    mpz_tdiv_qr(q, r, x, d);
    if (mode == DecimalRounding::HalfAwayFromZero && mpz_sgn(r) != 0 && halfOrMoreZ(r, d)) {
      // The direction comes from x and not from q, because q may have been truncated to 0 and so
      // lost the sign.
      if (mpz_sgn(x) > 0)
        mpz_add_ui(q, q, 1);
      else
        mpz_sub_ui(q, q, 1);
    }
    return fromZ(q, to);
  }

  static Decimal rounded(const Decimal& v, int scale, DecimalRounding mode) {
    checkScale(scale);
    // Rounding never pads: a value that already has this many places or fewer is returned with its
    // own scale.
    if (scale >= v.scale_) return v;
    int drop = v.scale_ - scale;
    if (!v.bigPtr()) {
      i128 c = v.coefSmall();
      if (drop > kMaxPow10) return small(0, scale);  // |c| < 10^39 / 2
      u128 m = magnitude(c), q, r;
      u128 d = kPow10.v[drop];
      udivmod(m, d, q, r);
      // r >= d - r is the test 2r >= d without the doubling. Rounding 2.345 to two places gives q
      // = 234, r = 5, d = 10, and 5 >= 5 bumps q to 235. The sign is applied afterwards, so -2.345
      // becomes -2.35.
      if (mode == DecimalRounding::HalfAwayFromZero && r >= d - r) ++q;
      auto qi = static_cast<i128>(q);
      return small(c < 0 ? -qi : qi, scale);
    }
    return roundZ(v.bigPtr()->v, v.scale_, scale, mode);
  }

  // The scaled quotient num / den at `scale`: q truncated, r the remainder,
  // d the (scaled) divisor, all as magnitudes. False when they do not fit.
  struct SmallQuotient {
    u128 q, r, d;
    bool negative;
  };

  static bool quotientSmall(const Decimal& num, const Decimal& den, int scale, SmallQuotient& out) {
    if (num.bigPtr() || den.bigPtr()) return false;
    i128 n = num.coefSmall(), d = den.coefSmall();
    // The scaled quotient is n × 10^e / d. For 1.00 / 3 at scale 4, e = 4 + 0 - 2 = 2, so 100
    // becomes 10000 and the result is q = 3333, r = 1.
    long e = static_cast<long>(scale) + den.scale_ - num.scale_;
    if (e >= 0) {
      if (e > kMaxPow10) return false;
      if (!mulPow10(n, static_cast<int>(e))) return quotientWide(num, den, static_cast<int>(e), out);
    } else {
      // A negative exponent multiplies the divisor instead of dividing n, which would drop digits
      // and falsify the remainder.
      if (-e > kMaxPow10 || !mulPow10(d, static_cast<int>(-e))) return false;
    }
    out.negative = (n < 0) != (d < 0);
    out.d = magnitude(d);
    // A non-zero remainder needs a divisor of at least 2, which keeps q below 2^126, so a later
    // rounding up cannot leave the inline range.
    udivmod(magnitude(n), out.d, out.q, out.r);
    return true;
  }

  // |num| × 10^e exceeds 128 bits (e <= 38): a 256-by-128-bit division on
  // the stack, no allocation. False when the quotient itself does not fit.
  static bool quotientWide(const Decimal& num, const Decimal& den, int e, SmallQuotient& out) {
    // The original operands are used here: the divisor needs no scaling, and the factor 10^e goes
    // into the wide product.
    const u128 dm = magnitude(den.coefSmall());
    u128 qm, rm;
    if (!mulDivWide(magnitude(num.coefSmall()), kPow10.v[e], dm, qm, rm)) return false;
    if (qm > kSmallMaxU - 1) return false;  // leaves room for rounding up
    out.q = qm;
    out.r = rm;
    out.d = dm;
    out.negative = (num.coefSmall() < 0) != (den.coefSmall() < 0);
    return true;
  }

  // Leaves the scaled divisor in d for the rounding tests. r has the sign of the numerator and d
  // that of the denominator, so callers compare only their magnitudes.
  static void quotientZ(const Decimal& num, const Decimal& den, int scale, mpz_ptr q, mpz_ptr r,
                        mpz_ptr d) {
    Z n;
    coefTo(num, n);
    coefTo(den, d);
    long e = static_cast<long>(scale) + den.scale_ - num.scale_;
    if (e >= 0)
      mulPow10Z(n, e);
    else
      mulPow10Z(d, -e);
    mpz_tdiv_qr(q, r, n, d);
  }

  static Decimal fromQuotient(const SmallQuotient& sq, bool roundUp, int scale) {
    u128 q = sq.q + (roundUp ? 1 : 0);
    auto qi = static_cast<i128>(q);
    return small(sq.negative ? -qi : qi, scale);
  }

  // Adds one unit away from zero (the sign of the exact quotient) to q.
  static void bumpZ(mpz_ptr q, const Decimal& num, const Decimal& den) {
    // The sign has to come from the operands. For -1 / 2 at scale 0, q is truncated to 0, and only
    // the operands show that the bump must go to -1.
    if ((num.signum() < 0) != (den.signum() < 0))
      mpz_sub_ui(q, q, 1);
    else
      mpz_add_ui(q, q, 1);
  }

  static Decimal divide(const Decimal& num, const Decimal& den, int scale, DecimalRounding mode) {
    // Must precede quotientSmall and quotientZ, which divide without testing for zero.
    if (den.isZero()) throw DecimalError("除数为零");
    checkScale(scale);
    SmallQuotient sq;
    if (quotientSmall(num, den, scale, sq)) {
      // Example: 1 / 8 at scale 2 computes 100 / 8, so q = 12 and r = 4. Since 4 >= 8 - 4, the
      // result is 0.13.
      bool up = mode == DecimalRounding::HalfAwayFromZero && sq.r != 0 && sq.r >= sq.d - sq.r;
      return fromQuotient(sq, up, scale);
    }
    Z q, r, d;
    quotientZ(num, den, scale, q, r, d);
    if (mode == DecimalRounding::HalfAwayFromZero && mpz_sgn(r) != 0 && halfOrMoreZ(r, d))
      bumpZ(q, num, den);
    return fromZ(q, scale);
  }

  // An exact quotient at `scale` keeps the smallest scale not below the
  // ideal one (num.scale - den.scale, at least 0).
  static Decimal stripToIdeal(Decimal v, const Decimal& num, const Decimal& den) {
    // Example: 10.00 / 4 at scale 6 is 2.500000 with an ideal scale of 2. Stripping goes as far as
    // 2.5, and the step below brings it back to 2.50.
    int ideal = std::max(0, num.scale_ - den.scale_);
    if (v.scale_ <= ideal) return v;
    if (!v.bigPtr()) {
      i128 c;
      int s;
      strippedSmall(v.coefSmall(), v.scale_, c, s);
      if (s < ideal) {
        mulPow10(c, ideal - s);  // back up to the ideal scale; fits, it was there before
        s = ideal;
      }
      return small(c, s);
    }
    Z z;
    mpz_set(z, v.bigPtr()->v);
    int s = v.scale_;
    // Stops at the ideal scale directly, so this path needs no scaling back up.
    while (s > ideal && mpz_divisible_ui_p(z, 10)) {
      mpz_divexact_ui(z, z, 10);
      --s;
    }
    return fromZ(z, s);
  }

  static Decimal divideExactOrTruncate(const Decimal& num, const Decimal& den, int scale) {
    if (den.isZero()) throw DecimalError("除数为零");
    checkScale(scale);
    SmallQuotient sq;
    if (quotientSmall(num, den, scale, sq)) {
      if (sq.r == 0) return stripToIdeal(fromQuotient(sq, false, scale), num, den);
      // Only a quotient with a finite expansion is rounded half away from zero; a repeating one is
      // truncated. At scale 2, 1/8 = 0.125 becomes 0.13 while 2/3 becomes 0.66. The cheap
      // comparison runs first, so the gcd is computed only when rounding is possible.
      bool up = sq.r >= sq.d - sq.r && terminatesSmall(sq.r, sq.d);
      return fromQuotient(sq, up, scale);
    }
    Z q, r, d;
    quotientZ(num, den, scale, q, r, d);
    if (mpz_sgn(r) == 0) return stripToIdeal(fromZ(q, scale), num, den);
    if (halfOrMoreZ(r, d) && terminatesZ(r, d)) bumpZ(q, num, den);
    return fromZ(q, scale);
  }

  static std::optional<Decimal> exactQuotient(const Decimal& num, const Decimal& den) {
    if (den.isZero()) return std::nullopt;
    bool negative = (num.signum() < 0) != (den.signum() < 0);
    // Can be negative when the denominator has more places than the numerator; the scale is
    // brought back to 0 further down.
    long idealScale = static_cast<long>(num.scale_) - den.scale_;
    if (!num.bigPtr() && !den.bigPtr()) {
      u128 n = magnitude(num.coefSmall()), d = magnitude(den.coefSmall());
      // For a zero numerator the gcd is d itself, which leaves 0/1 and ends in an exact zero.
      u128 g = gcd128(n, d);
      n /= g;
      d /= g;
      auto lo = static_cast<std::uint64_t>(d);
      int twos = lo ? __builtin_ctzll(lo) : 64 + __builtin_ctzll(static_cast<std::uint64_t>(d >> 64));
      u128 rest = d >> twos;
      int fives = 0;
      while (rest % 5 == 0) {
        rest /= 5;
        ++fives;
      }
      // A leftover factor means that the expansion repeats, so no scale can hold the quotient
      // exactly.
      if (rest != 1) return std::nullopt;
      // k is the smallest exponent for which the reduced d divides 10^k. For 3/8, twos = 3 and
      // fives = 0, so k = 3, the factor is 1000 / 8 = 125, and the result is 375 at scale 3, or
      // 0.375.
      int k = std::max(twos, fives);
      // n / d = n · 2^(k-twos) · 5^(k-fives) / 10^k
      bool ok = k <= kMaxPow10;
      i128 c = static_cast<i128>(n);
      if (ok) {
        u128 factor = kPow10.v[k] / d;
        i128 f = static_cast<i128>(factor);
        ok = !__builtin_mul_overflow(c, f, &c) && fitsSmall(c);
      }
      if (ok) {
        long s = idealScale + k;
        // A negative scale is turned into trailing zeros of the coefficient: 10 / 0.05 reduces to
        // 2 at scale -2 and becomes 200 at scale 0.
        if (s < 0) {
          // The cap keeps the narrowing to int in range without changing the outcome, since
          // mulPow10 refuses any non-zero value beyond 38 places anyway.
          ok = mulPow10(c, static_cast<int>(std::min<long>(-s, 1000)));
          s = 0;
        }
        if (ok) {
          // A resulting scale beyond the limit throws; nullopt is kept for a zero divisor and for
          // repeating expansions.
          checkScale(s);
          return small(negative ? -c : c, static_cast<int>(s));
        }
      }
    }
    // Repeats the same reduction in GMP from the original operands, because the fast path may have
    // overflowed partway through.
    Z n, d, g;
    coefTo(num, n);
    coefTo(den, d);
    mpz_abs(n, n);
    mpz_abs(d, d);
    mpz_gcd(g, n, d);
    mpz_divexact(n, n, g);
    mpz_divexact(d, d, g);
    Z rest, five;
    mpz_set_ui(five, 5);
    long twos = static_cast<long>(mpz_scan1(d, 0));
    mpz_tdiv_q_2exp(rest, d, static_cast<mp_bitcnt_t>(twos));
    long fives = static_cast<long>(mpz_remove(rest, rest, five));
    if (mpz_cmp_ui(rest, 1) != 0) return std::nullopt;
    long k = std::max(twos, fives);
    Z f;
    pow10Z(f, k);
    // Exact by the choice of k, as mpz_divexact requires.
    mpz_divexact(f, f, d);
    mpz_mul(n, n, f);
    long s = idealScale + k;
    if (s < 0) {
      mulPow10Z(n, -s);
      s = 0;
    }
    checkScale(s);
    if (negative) mpz_neg(n, n);
    return fromZ(n, static_cast<int>(s));
  }

  static Decimal multiplyRounded(const Decimal& a, const Decimal& b, int scale, DecimalRounding mode) {
    checkScale(scale);
    long fullScale = static_cast<long>(a.scale_) + b.scale_;
    if (!a.bigPtr() && !b.bigPtr()) {
      i128 p;
      if (!__builtin_mul_overflow(a.coefSmall(), b.coefSmall(), &p) && fitsSmall(p)) {
        checkScale(fullScale);
        // Example: 1.25 × 1.5 at scale 2 has the exact product 1875 at scale 3, which rounds to
        // 1.88.
        return rounded(small(p, static_cast<int>(fullScale)), scale, mode);
      }
      long drop = fullScale - scale;
      // The product is too wide for 128 bits, but its rounded form may still fit. It is formed and
      // divided on the stack, and the strict limit on qm leaves room for the increment.
      if (drop > 0 && drop <= kMaxPow10) {
        const u128 dm = kPow10.v[drop];
        u128 qm, rm;
        if (mulDivWide(magnitude(a.coefSmall()), magnitude(b.coefSmall()), dm, qm, rm) && qm < kSmallMaxU) {
          if (mode == DecimalRounding::HalfAwayFromZero && rm != 0 && rm >= dm - rm) ++qm;
          auto qi = static_cast<i128>(qm);
          bool negative = (a.coefSmall() < 0) != (b.coefSmall() < 0);
          return small(negative ? -qi : qi, scale);
        }
      }
    }
    checkScale(fullScale);
    Z x, y;
    coefTo(a, x);
    coefTo(b, y);
    mpz_mul(x, x, y);
    // A requested scale at or above the exact one returns the full product without padding, as
    // rounded does.
    if (scale >= fullScale) return fromZ(x, static_cast<int>(fullScale));
    return roundZ(x, static_cast<int>(fullScale), scale, mode);
  }

  static std::optional<Decimal> parse(std::string_view t) {
    Decimal d;
    if (!parseInto(t, d)) return std::nullopt;
    return d;
  }

  // Writes straight into `out` (no temporary to copy back from).
  static bool parseInto(std::string_view t, Decimal& out) {
    const char* p = t.data();
    const char* const end = p + t.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
      negative = *p == '-';
      ++p;
    }
    // Characters below '0' wrap to large unsigned values, so one comparison tests both ends of the
    // range.
    auto isDigit = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
    const char* intStart = p;
    while (p < end && isDigit(*p)) ++p;
    const char* intEnd = p;
    const char* fracStart = p;
    const char* fracEnd = p;
    if (p < end && *p == '.') {
      fracStart = ++p;
      while (p < end && isDigit(*p)) ++p;
      fracEnd = p;
    }
    long long fracLen = fracEnd - fracStart;
    // At least one digit is needed on either side of the point: "5." and ".5" pass, "." alone does
    // not.
    if ((intEnd - intStart) + fracLen == 0) return false;
    long long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
      ++p;
      bool expNegative = false;
      if (p < end && (*p == '+' || *p == '-')) {
        expNegative = *p == '-';
        ++p;
      }
      const char* expStart = p;
      while (p < end && isDigit(*p)) {
        // Saturate: anything this large is refused below anyway.
        if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
        ++p;
      }
      if (p == expStart) return false;
      if (expNegative) exponent = -exponent;
    }
    if (p != end) return false;

    // Significant digits: the mantissa without its leading zeros.
    const char* first = intStart;
    while (first < intEnd && *first == '0') ++first;
    // With no significant integer digit, the zeros after the point are skipped as well. "0.0050"
    // has the significant digits "50" while its scale stays 4.
    if (first == intEnd) {
      first = fracStart;
      while (first < fracEnd && *first == '0') ++first;
    }
    bool startsInInt = first < intEnd;
    long long sig = startsInInt ? (intEnd - first) + fracLen : fracEnd - first;

    // The exponent moves the point. "1.5e3" gives 1 - 3 = -2, meaning two zeros appended to 15 at
    // scale 0, or 1500.
    long long scale = fracLen - exponent;
    long long appended = 0;
    if (scale < 0) {
      // Zero needs no appended digits, so "0e999" is accepted as 0. A large negative exponent
      // still counts through the scale.
      appended = sig == 0 ? 0 : -scale;
      scale = 0;
    }
    if (scale > kMaxParsedDigits || sig + appended > kMaxParsedDigits) return false;
    if (sig == 0) {
      out.scale_ = static_cast<int>(scale);
      return true;
    }

    // At most 38 digits means a value below 10^38, so neither the accumulation nor the cast needs
    // an overflow check.
    if (sig + appended <= kMaxPow10) {
      u128 m;
      // Up to 19 digits fit an unsigned 64-bit word, which avoids 128-bit multiplications.
      if (sig <= 19) {
        std::uint64_t m64 = 0;
        if (startsInInt) {
          accumulate(m64, first, intEnd);
          accumulate(m64, fracStart, fracEnd);
        } else {
          accumulate(m64, first, fracEnd);
        }
        m = m64;
      } else {
        m = 0;
        if (startsInInt) {
          accumulate(m, first, intEnd);
          accumulate(m, fracStart, fracEnd);
        } else {
          accumulate(m, first, fracEnd);
        }
      }
      if (appended) m *= kPow10.v[appended];
      auto c = static_cast<i128>(m);
      out.setCoefSmall(negative ? -c : c);
      out.scale_ = static_cast<int>(scale);
      return true;
    }
    // mpz_set_str needs a terminated string without the point, so the digits are copied together
    // first.
    std::string digits;
    digits.reserve(static_cast<std::size_t>(sig) + 1);
    if (startsInInt) {
      digits.append(first, intEnd);
      digits.append(fracStart, fracEnd);
    } else {
      digits.append(first, fracEnd);
    }
    Z z;
    mpz_set_str(z, digits.c_str(), 10);
    mulPow10Z(z, static_cast<long>(appended));
    if (negative) mpz_neg(z, z);
    // Some 39-digit numbers are still below 2^127; fromZ stores those inline.
    out = fromZ(z, static_cast<int>(scale));
    return true;
  }

  static void appendText(const Decimal& d, std::string& out) {
    u128 mag = magnitude(d.coefSmall());
    // The scale limit of 19 keeps 10^scale within 64 bits.
    if (!d.bigPtr() && (mag >> 64) == 0 && d.scale_ > 0 && d.scale_ <= 19) {
      // The usual amount: integer and fraction apart by one 64-bit division,
      // digits written straight into `out` (no copy of freshly written bytes).
      auto m = static_cast<std::uint64_t>(mag);
      auto p10 = static_cast<std::uint64_t>(kPow10.v[d.scale_]);
      std::uint64_t ip = m / p10, fp = m % p10;
      int fw = d.scale_;
      // Trailing fractional zeros are dropped, shrinking the width with them. For -12.50, fp goes
      // from 50 to 5 and fw from 2 to 1, so the length is 1 + 2 + 2 = 5 for "-12.5".
      while (fp != 0 && fp % 10 == 0) {
        fp /= 10;
        --fw;
      }
      // digitCount64 returns 0 for zero, but a number below one still shows a "0" before the
      // point.
      int intLen = ip == 0 ? 1 : digitCount64(ip);
      bool negative = d.coefSmall() < 0 && m != 0;
      std::size_t len = (negative ? 1 : 0) + static_cast<std::size_t>(intLen) + (fp ? 1 + fw : 0);
      std::size_t base = out.size();
      out.resize(base + len);
      char* const begin = out.data() + base;
      char* end = begin + len;
      if (fp) {
        // Digits are written from the right, then filled up to the fraction's width. In 1.05 the
        // fraction is 5 with width 2 and must appear as "05".
        char* q = writeDigits64(fp, end);
        while (q > end - fw) *--q = '0';
        // end now marks the position of the point, which is also where the integer digits must
        // end.
        end -= fw + 1;
        *end = '.';
      }
      writeDigits64(ip, end);
      if (negative) *begin = '-';
      return;
    }
    if (!d.bigPtr()) {
      // Digits, point and sign fit in 48 characters unless the scale asks
      // for many leading fractional zeros.
      char buf[48];
      char* const bufEnd = buf + sizeof buf;
      // Writing ends one short of the buffer's end. The longest coefficient has 39 digits, so
      // there is room in front for the point and the sign.
      char* p = writeDigits128(magnitude(d.coefSmall()), bufEnd - 1);
      auto len = static_cast<int>(bufEnd - 1 - p);
      int scale = d.scale_;
      char* last = bufEnd - 1;  // one past the last digit kept
      while (scale > 0 && len > 0 && last[-1] == '0') {
        --last;
        --len;
        --scale;
      }
      if (len == 0) {
        out += '0';
        return;
      }
      if (scale == 0) {
        if (d.coefSmall() < 0) *--p = '-';
        out.append(p, static_cast<std::size_t>(last - p));
        return;
      }
      if (len > scale) {
        // Move the integer digits one to the left and put the point in.
        char* point = last - scale;
        // Source and destination overlap, hence memmove. For 12345 at scale 2, "123" moves one
        // place left into the spare room, and the freed byte before "45" takes the point.
        std::memmove(p - 1, p, static_cast<std::size_t>(point - p));
        --p;
        point[-1] = '.';
        if (d.coefSmall() < 0) *--p = '-';
        out.append(p, static_cast<std::size_t>(last - p));
        return;
      }
      if (d.coefSmall() < 0) out += '-';
      out += "0.";
      out.append(static_cast<std::size_t>(scale - len), '0');
      out.append(p, static_cast<std::size_t>(len));
      return;
    }
    // mpz_sizeinbase counts neither a sign nor the terminator, so two bytes are added. The digits
    // are taken from the absolute value because formatPlain puts the sign in itself.
    std::vector<char> buf(mpz_sizeinbase(d.bigPtr()->v, 10) + 2);
    Z abs;
    mpz_abs(abs, d.bigPtr()->v);
    mpz_get_str(buf.data(), 10, abs);
    out += formatPlain(mpz_sgn(d.bigPtr()->v) < 0, buf.data(), std::strlen(buf.data()), d.scale_);
  }

  static Decimal negate(const Decimal& v) {
    if (!v.bigPtr()) return small(-v.coefSmall(), v.scale_);
    Z z;
    mpz_neg(z, v.bigPtr()->v);
    return fromZ(z, v.scale_);
  }
};

Decimal Decimal::fromScaled(__int128 coefficient, int scale) {
  checkScale(scale);
  // -2^127 is the only __int128 value that fails this test, and it is stored in GMP form.
  if (fitsSmall(coefficient)) return DecimalAccess::small(coefficient, scale);
  Z z;
  setI128(z, coefficient);
  return DecimalAccess::fromZ(z, scale);
}

std::optional<Decimal> Decimal::tryParse(std::string_view text) { return DecimalAccess::parse(text); }

Decimal Decimal::parse(std::string_view text) {
  Decimal d;
  // Uses the same parser as tryParse, but a refusal becomes an exception that quotes the text.
  if (!DecimalAccess::parseInto(text, d)) throw DecimalError("无效的小数文本：" + quoteForError(text));
  return d;
}

std::string Decimal::toString() const {
  std::string out;
  DecimalAccess::appendText(*this, out);
  return out;
}

void Decimal::appendTo(std::string& out) const { DecimalAccess::appendText(*this, out); }

bool Decimal::isInteger() const {
  if (scale_ == 0) return true;
  if (!bigPtr()) {
    if (coefSmall() == 0) return true;
    // A non-zero inline coefficient is below 10^39, so it cannot be a multiple of 10^39 or more.
    if (scale_ > kMaxPow10) return false;
    return magnitude(coefSmall()) % kPow10.v[scale_] == 0;
  }
  Z p;
  pow10Z(p, scale_);
  return mpz_divisible_p(bigPtr()->v, p) != 0;
}

Decimal Decimal::abs() const { return signum() < 0 ? -*this : *this; }

Decimal Decimal::operator-() const { return DecimalAccess::negate(*this); }

Decimal operator+(const Decimal& a, const Decimal& b) {
  if (!a.bigPtr() && !b.bigPtr()) {
    i128 x, y, r;
    int s;
    // A failed alignment, an overflowing sum and a sum of exactly -2^127 all lead to addSlow,
    // which starts again from a and b.
    if (DecimalAccess::alignSmall(a, b, x, y, s) && !__builtin_add_overflow(x, y, &r) && fitsSmall(r)) {
      return DecimalAccess::small(r, s);
    }
  }
  return DecimalAccess::addSlow(a, b, false);
}

Decimal operator-(const Decimal& a, const Decimal& b) {
  if (!a.bigPtr() && !b.bigPtr()) {
    i128 x, y, r;
    int s;
    if (DecimalAccess::alignSmall(a, b, x, y, s) && !__builtin_sub_overflow(x, y, &r) && fitsSmall(r)) {
      return DecimalAccess::small(r, s);
    }
  }
  return DecimalAccess::addSlow(a, b, true);
}

Decimal operator*(const Decimal& a, const Decimal& b) {
  long s = static_cast<long>(a.scale_) + b.scale_;
  // Scales add under multiplication: 1.5 × 0.25 is 375 at scale 3. Checking first rejects an
  // impossible scale before any large product is built.
  checkScale(s);
  if (!a.bigPtr() && !b.bigPtr()) {
    i128 r;
    if (!__builtin_mul_overflow(a.coefSmall(), b.coefSmall(), &r) && fitsSmall(r))
      return DecimalAccess::small(r, static_cast<int>(s));
  }
  Z x, y;
  DecimalAccess::coefTo(a, x);
  DecimalAccess::coefTo(b, y);
  mpz_mul(x, x, y);
  return DecimalAccess::fromZ(x, static_cast<int>(s));
}

Decimal Decimal::rounded(int scale, DecimalRounding mode) const {
  return DecimalAccess::rounded(*this, scale, mode);
}

Decimal Decimal::stripped() const {
  if (!bigPtr()) {
    i128 c;
    int s;
    DecimalAccess::strippedSmall(coefSmall(), scale_, c, s);
    return DecimalAccess::small(c, s);
  }
  Z z;
  mpz_set(z, bigPtr()->v);
  int s = scale_;
  DecimalAccess::stripZ(z, s);
  return DecimalAccess::fromZ(z, s);
}

Decimal Decimal::divide(const Decimal& num, const Decimal& den, int scale, DecimalRounding mode) {
  return DecimalAccess::divide(num, den, scale, mode);
}

std::optional<Decimal> Decimal::exactQuotient(const Decimal& num, const Decimal& den) {
  return DecimalAccess::exactQuotient(num, den);
}

Decimal Decimal::divideExactOrTruncate(const Decimal& num, const Decimal& den, int scale) {
  return DecimalAccess::divideExactOrTruncate(num, den, scale);
}

Decimal Decimal::multiplyRounded(const Decimal& a, const Decimal& b, int scale, DecimalRounding mode) {
  return DecimalAccess::multiplyRounded(a, b, scale, mode);
}

// Multiplies by 10^n, changing only the scale where possible. Zero is returned as it is, scale
// included.
Decimal Decimal::shifted(int n) const {
  if (n == 0 || isZero()) return *this;
  if (n < 0) {
    // The subtraction is done in long because negating the smallest int would overflow.
    long s = static_cast<long>(scale_) - static_cast<long>(n);
    checkScale(s);
    Decimal d = *this;
    d.scale_ = static_cast<int>(s);
    return d;
  }
  if (n <= scale_) {
    Decimal d = *this;
    d.scale_ -= n;
    return d;
  }
  // The scale can only fall to 0, so the remaining powers go into the coefficient: 1.5 shifted by
  // 3 has grow = 2 and becomes 1500.
  int grow = n - scale_;
  if (!bigPtr()) {
    i128 c = coefSmall();
    if (mulPow10(c, grow)) return DecimalAccess::small(c, 0);
  }
  Z z;
  DecimalAccess::coefTo(*this, z);
  mulPow10Z(z, grow);
  return DecimalAccess::fromZ(z, 0);
}

double Decimal::toDouble() const {
  if (!bigPtr()) {
    static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Integers below 2^53 are exact as doubles. So are the table entries, since 5^22 is still
    // below 2^53; 5^23 is not, which is why the table ends at 1e22.
    constexpr i128 k2p53 = static_cast<i128>(1) << 53;
    // Both operands exact: one IEEE division rounds correctly.
    if (coefSmall() > -k2p53 && coefSmall() < k2p53 && scale_ <= 22)
      return static_cast<double>(static_cast<long long>(coefSmall())) / kExact[scale_];
  }
  std::string text = toString();
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

std::optional<long long> Decimal::toInt64() const {
  if (!bigPtr()) {
    i128 c = coefSmall();
    // Division truncates toward zero, so -2.9 gives -2. Past 38 places an inline value has
    // magnitude below one and yields 0.
    if (scale_ > 0) c = scale_ > kMaxPow10 ? 0 : c / static_cast<i128>(kPow10.v[scale_]);
    if (c < std::numeric_limits<long long>::min() || c > std::numeric_limits<long long>::max())
      return std::nullopt;
    return static_cast<long long>(c);
  }
  Z z, p;
  pow10Z(p, scale_);
  mpz_tdiv_q(z, bigPtr()->v, p);
  if (!mpz_fits_slong_p(z)) return std::nullopt;
  return static_cast<long long>(mpz_get_si(z));
}

// Counts the digits of the coefficient as stored, so 1.50 has precision 3 and zero has 0.
int Decimal::precision() const {
  if (!bigPtr()) return digitCount(magnitude(coefSmall()));
  auto n = static_cast<long>(mpz_sizeinbase(bigPtr()->v, 10));  // exact or one too many
  Z p, a;
  mpz_abs(a, bigPtr()->v);
  // 10^(n-1) is the smallest n-digit number. If the magnitude is below it, the estimate was one
  // too many.
  pow10Z(p, n - 1);
  return static_cast<int>(mpz_cmp(a, p) >= 0 ? n : n - 1);
}

bool operator==(const Decimal& a, const Decimal& b) {
  // Only equal scales allow a direct coefficient comparison; 1.5 and 1.50 differ in coefficient
  // and must go through compare to be found equal.
  if (!a.bigPtr() && !b.bigPtr() && a.scale_ == b.scale_) return a.coefSmall() == b.coefSmall();
  return DecimalAccess::compare(a, b) == 0;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  // The order is numerical, so values with different scales can be equal, in agreement with
  // operator== and hash.
  int c = DecimalAccess::compare(a, b);
  return c < 0 ? std::strong_ordering::less
               : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::size_t Decimal::hash() const { return DecimalAccess::hash(*this); }

}  // namespace cindral
