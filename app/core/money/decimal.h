#pragma once
// Decimal: an exact signed decimal number, coefficient × 10^-scale.
//
// Money, quantities, prices and rates are never floating point. The
// coefficient is unbounded; it lives in a 128-bit integer while it fits (every
// kernel magnitude does) and moves to a GMP integer only on overflow, so the
// common path never allocates.
//
// Values compare and hash by numeric value: 1.50 == 1.5 and both hash alike.
// The scale is kept as computed (1.50 keeps scale 2) until rounded; the
// canonical text drops trailing zeros either way.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cindral {

class DecimalError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// How a quotient or a rounding drops digits.
enum class DecimalRounding {
  HalfAwayFromZero,  // add one unit away from zero when 2·|remainder| >= divisor
  TowardZero,        // truncate
};

class Decimal {
 public:
  Decimal() noexcept = default;  // 0
  Decimal(int value) noexcept { setCoefSmall(value); }   // NOLINT(google-explicit-constructor): integers are exact
  Decimal(long value) noexcept { setCoefSmall(value); }  // NOLINT
  Decimal(long long value) noexcept { setCoefSmall(value); }  // NOLINT
  Decimal(unsigned value) noexcept { setCoefSmall(value); }   // NOLINT
  Decimal(unsigned long value) noexcept { setCoefSmall(value); }       // NOLINT
  Decimal(unsigned long long value) noexcept { setCoefSmall(value); }  // NOLINT

  Decimal(const Decimal& o) noexcept : lo_(o.lo_), hi_(o.hi_), scale_(o.scale_), isBig_(o.isBig_) {
    if (isBig_) retain(bigPtr());
  }
  Decimal(Decimal&& o) noexcept : lo_(o.lo_), hi_(o.hi_), scale_(o.scale_), isBig_(o.isBig_) { o.dropBig(); }
  Decimal& operator=(const Decimal& o) noexcept {
    if (o.isBig_) retain(o.bigPtr());
    Big* old = bigPtr();
    lo_ = o.lo_;
    hi_ = o.hi_;
    scale_ = o.scale_;
    isBig_ = o.isBig_;
    if (old) release(old);
    return *this;
  }
  Decimal& operator=(Decimal&& o) noexcept {
    if (this != &o) {
      Big* old = bigPtr();
      lo_ = o.lo_;
      hi_ = o.hi_;
      scale_ = o.scale_;
      isBig_ = o.isBig_;
      o.dropBig();
      if (old) release(old);
    }
    return *this;
  }
  ~Decimal() {
    if (isBig_) release(bigPtr());
  }

  // coefficient × 10^-scale; scale >= 0.
  static Decimal fromScaled(__int128 coefficient, int scale);
  // The same for a 64-bit coefficient and a scale in [0, 127], inline for
  // compact stores that keep values in that form.
  static Decimal fromScaled64(std::int64_t coefficient, int scale) noexcept {
    Decimal d;
    d.setCoefSmall(coefficient);
    d.scale_ = scale;
    return d;
  }

  // Strict parsing: optional sign, digits with an optional fraction (".5" and
  // "5." are accepted), optional exponent ("1.5e3", "2E-4"); no blanks, no
  // grouping, no "inf"/"nan". Nothing for anything else.
  static std::optional<Decimal> tryParse(std::string_view text);
  // As tryParse, throwing DecimalError naming the text.
  static Decimal parse(std::string_view text);

  // Plain notation, no exponent, trailing fractional zeros and a trailing
  // point removed; "-0" prints "0".
  std::string toString() const;
  // Appends the same text (writers that reuse one buffer skip an allocation).
  void appendTo(std::string& out) const;

  int scale() const noexcept { return scale_; }
  int signum() const noexcept {
    if (isBig_) return bigSignum();
    if (static_cast<std::int64_t>(hi_) < 0) return -1;
    return (hi_ | lo_) != 0 ? 1 : 0;
  }
  bool isZero() const noexcept { return signum() == 0; }
  bool isNegative() const noexcept { return signum() < 0; }
  bool isPositive() const noexcept { return signum() > 0; }
  bool isInteger() const;  // no non-zero fractional digit

  Decimal abs() const;
  Decimal operator-() const;

  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
  Decimal& operator-=(const Decimal& o) { return *this = *this - o; }
  Decimal& operator*=(const Decimal& o) { return *this = *this * o; }

  // Rounds to `scale` fractional digits. A scale not smaller than the value's
  // own leaves it unchanged (no zeros are added).
  Decimal rounded(int scale, DecimalRounding mode = DecimalRounding::HalfAwayFromZero) const;
  // The same value with trailing fractional zeros dropped (smallest scale).
  Decimal stripped() const;

  // Quotient rounded (or truncated) at `scale` digits. Throws DecimalError on
  // a zero divisor.
  static Decimal divide(const Decimal& num, const Decimal& den, int scale,
                        DecimalRounding mode = DecimalRounding::HalfAwayFromZero);
  // The exact quotient when its decimal expansion terminates; nothing when it
  // does not or the divisor is zero.
  static std::optional<Decimal> exactQuotient(const Decimal& num, const Decimal& den);
  // The exact quotient rounded half away from zero at `scale` when it
  // terminates, else truncated at `scale`. Throws on a zero divisor.
  static Decimal divideExactOrTruncate(const Decimal& num, const Decimal& den, int scale);

  // (a × b).rounded(scale, mode) without building the full-width product when
  // it overflows 128 bits but the rounded result does not (the common case
  // for two scale-12 kernel values).
  static Decimal multiplyRounded(const Decimal& a, const Decimal& b, int scale,
                                 DecimalRounding mode = DecimalRounding::HalfAwayFromZero);

  // Multiplies by 10^n (n may be negative: exact, the scale grows).
  Decimal shifted(int n) const;

  // Nearest double (for charts and the last step of formatting only).
  double toDouble() const;
  // Integer part, truncated toward zero; nothing when it does not fit.
  std::optional<long long> toInt64() const;

  // The coefficient (value × 10^scale) when it fits 64 bits: the fast form
  // of compact stores.
  std::optional<std::int64_t> coefficient64() const noexcept {
    if (isBig_) return std::nullopt;
    const __int128 c = coefSmall();
    if (c < INT64_MIN || c > INT64_MAX) return std::nullopt;
    return static_cast<std::int64_t>(c);
  }
  // The coefficient when it is held in 128 bits (within ±(2^127 - 1)), not
  // as a GMP integer: the fast form of writers and hot arithmetic outside
  // this class.
  std::optional<__int128> coefficient128() const noexcept {
    if (isBig_) return std::nullopt;
    return coefSmall();
  }

  // fromScaled for a coefficient above the most negative 128-bit value and
  // a scale of 0 or more, inline (the counterpart of coefficient128).
  static Decimal fromScaled128(__int128 coefficient, int scale) noexcept {
    Decimal d;
    d.setCoefSmall(coefficient);
    d.scale_ = scale;
    return d;
  }

  // Number of significant coefficient digits (0 for zero).
  int precision() const;

  friend bool operator==(const Decimal& a, const Decimal& b);
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

  std::size_t hash() const;

 private:
  struct Big;  // GMP coefficient, shared and immutable, reference-counted
  static void retain(Big* b) noexcept;
  static void release(Big* b) noexcept;
  int bigSignum() const noexcept;

  // Invariant: the coefficient is a GMP integer (isBig_) exactly when it
  // lies outside ±(2^127 - 1) (the most negative __int128 is excluded so
  // negation is safe). A small coefficient is held as two 64-bit words and a
  // GMP coefficient's pointer in the low one (the high one 0), so the type
  // aligns to 8 and takes 24 bytes; an intrusive count keeps the GMP value
  // shared.
  __int128 coefSmall() const noexcept {
    return isBig_ ? 0 : static_cast<__int128>((static_cast<unsigned __int128>(hi_) << 64) | lo_);
  }
  void setCoefSmall(__int128 c) noexcept {
    lo_ = static_cast<std::uint64_t>(c);
    hi_ = static_cast<std::uint64_t>(static_cast<unsigned __int128>(c) >> 64);
  }
  Big* bigPtr() const noexcept {
    return isBig_ ? reinterpret_cast<Big*>(static_cast<std::uintptr_t>(lo_)) : nullptr;
  }
  void setBigPtr(Big* b) noexcept {
    lo_ = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(b));
    hi_ = 0;
    isBig_ = b != nullptr;
  }
  // After a move: a GMP value left behind reads as 0.
  void dropBig() noexcept {
    if (isBig_) {
      lo_ = 0;
      isBig_ = 0;
    }
  }

  std::uint64_t lo_ = 0;
  std::uint64_t hi_ = 0;
  std::int32_t scale_ = 0;
  std::uint32_t isBig_ = 0;

  friend struct DecimalAccess;
};

static_assert(sizeof(Decimal) == 24 && alignof(Decimal) == 8);

}  // namespace cindral

template <>
struct std::hash<cindral::Decimal> {
  std::size_t operator()(const cindral::Decimal& d) const noexcept { return d.hash(); }
};
