/*
 * Compares, rounds and parses decimals for the kernel, working on plain 64-bit integers where a
 * coefficient fits and on Decimal otherwise. Both routes must give the same answer, so a change to
 * rounding or to the dust limit has to be made in each. Rounding comes first and the dust test
 * second, because rounding can bring a value down onto the limit. Text is checked by hand against
 * length, digit and scale limits before Decimal parses it.
 */
#include "features/portfolio/domain/kernel/number_rules.h"

#include <array>
#include <cstdint>

#include "core/domain/text_rules.h"

namespace cindral::kernel {

namespace {

// Entry i is 10^i, up to 10^18; the last multiplication leaves 10^19, which still fits 64 unsigned
// bits.
constexpr std::array<std::uint64_t, 19> kPow10 = [] {
  std::array<std::uint64_t, 19> p{};
  std::uint64_t v = 1;
  for (auto& x : p) {
    x = v;
    v *= 10;
  }
  return p;
}();

// |c| × 10^-s within 10^-8, for s >= kStoredScale.
bool coefficientWithinDust(std::uint64_t magnitude, int s) {
  const int d = s - kStoredScale;
  // At scale 10, d is 2 and coefficients up to 100 pass. From scale 27 the limit would be at least
  // 10^19, above the magnitude of any signed 64-bit coefficient, so the table is not needed.
  return d >= static_cast<int>(kPow10.size()) || magnitude <= kPow10[static_cast<std::size_t>(d)];
}

}  // namespace

const Decimal& dustThreshold() {
  static const Decimal v = Decimal::fromScaled(1, 8);
  return v;
}

const Decimal& minFxRate() {
  static const Decimal v = Decimal::fromScaled(1, 20);
  return v;
}

const Decimal& maxKernelMagnitude() {
  static const Decimal v = Decimal::parse("100000000000000000000");
  return v;
}

// Needs a scale of at least 8, which isWithinDust checks first; with a smaller one the table index
// below would wrap around.
bool isWithinDustFine(const Decimal& value) {
  // 10^-8 written at the kernel's finer scales, so the usual comparison is
  // one of two coefficients at one scale.
  constexpr std::size_t kScales = kKernelScale - kStoredScale + 1;
  using Limits = std::array<Decimal, 2 * kScales>;  // +dust, then -dust, by scale
  static const Limits dust = [] {
    Limits d;
    __int128 c = 1;
    for (std::size_t i = 0; i < kScales; ++i, c *= 10) {
      d[i] = Decimal::fromScaled(c, kStoredScale + static_cast<int>(i));
      d[kScales + i] = Decimal::fromScaled(-c, kStoredScale + static_cast<int>(i));
    }
    return d;
  }();
  const int s = value.scale();
  if (const std::optional<std::int64_t> c = value.coefficient64(); c && s >= kStoredScale) {
    // Subtracting in unsigned arithmetic also gives the right magnitude for the lowest 64-bit
    // value, whose signed negation would overflow.
    return coefficientWithinDust(*c < 0 ? 0 - static_cast<std::uint64_t>(*c) : static_cast<std::uint64_t>(*c), s);
  }
  if (s > kKernelScale) return value.abs() <= dustThreshold();
  const auto i = static_cast<std::size_t>(s - kStoredScale);
  // Both comparisons are negated strict ones, so exactly 10^-8 or -10^-8 still counts as dust.
  return value.isNegative() ? !(value < dust[kScales + i]) : !(dust[i] < value);
}

Decimal normalizeKernelDecimal(const Decimal& value, int scale) {
  // Most figures have a 64-bit coefficient: rounded and checked for dust in
  // integers, as the general path below does it.
  if (const std::optional<std::int64_t> c = value.coefficient64(); c && scale >= 0 && scale <= 127) {
    if (*c == 0) return Decimal();
    const int s = value.scale();
    std::uint64_t m = *c < 0 ? 0 - static_cast<std::uint64_t>(*c) : static_cast<std::uint64_t>(*c);
    if (s <= scale) {
      if (s >= kStoredScale && coefficientWithinDust(m, s)) return Decimal();
      return value;
    }
    const int drop = s - scale;
    if (drop < static_cast<int>(kPow10.size())) {
      const std::uint64_t d = kPow10[static_cast<std::size_t>(drop)];
      std::uint64_t q = m / d;
      const std::uint64_t r = m % d;
      // Reducing 1.25 to scale 1 gives d = 10, q = 12 and r = 5; 5 >= 5 lifts q to 13, so 1.3. The
      // sign is put back afterwards, so -1.25 gives -1.3.
      if (r >= d - r) ++q;  // half away from zero
      // At scale 8 a single last unit is itself dust: 0.000000014 rounds to q = 1 and becomes 0,
      // while 0.000000015 rounds to 2 and stays.
      if (q == 0 || (scale >= kStoredScale && coefficientWithinDust(q, scale))) return Decimal();
      const auto qi = static_cast<std::int64_t>(q);  // q <= |c|
      return Decimal::fromScaled64(*c < 0 ? -qi : qi, scale);
    }
  }
  if (value.isZero()) return Decimal();
  if (value.scale() <= scale) {
    // Rounding would leave it as it is: only the dust rule applies.
    return isWithinDust(value) ? Decimal() : value;
  }
  Decimal r = value.rounded(scale);
  if (isWithinDust(r)) return Decimal();
  return r;
}

Decimal divideDecimal(const Decimal& numerator, const Decimal& denominator, int scale) {
  // The caller cannot tell this 0 from a true zero quotient, so it must test the denominator
  // itself where that matters.
  if (denominator.isZero()) return Decimal();
  return Decimal::divideExactOrTruncate(numerator, denominator, scale);
}

std::string formatDecimalForLog(const Decimal& value) {
  std::string text = normalizeKernelDecimal(value, kStoredScale).toString();
  if (text.size() > 32) {
    text.resize(32);
    text += "\xE2\x80\xA6";  // …
  }
  return text;
}

std::optional<Decimal> parseStoredDecimal(std::string_view text) {
  constexpr std::size_t kMaxLength = 128;
  constexpr int kMaxSignificant = 80;
  constexpr int kMaxScale = 24;
  if (text.empty() || text.size() > kMaxLength) return std::nullopt;
  std::size_t i = 0;
  if (text[0] == '-' || text[0] == '+') i = 1;
  const std::size_t intBegin = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const std::size_t intEnd = i;
  // At least one digit must precede the point, so ".5" and a lone sign are refused; "5." fails the
  // fraction check below.
  if (intEnd == intBegin) return std::nullopt;
  std::size_t fracBegin = i, fracEnd = i;
  if (i < text.size() && text[i] == '.') {
    fracBegin = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    fracEnd = i;
    if (fracEnd == fracBegin) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // Significant digits and the scale, trailing fractional zeros aside.
  std::size_t lastFrac = fracEnd;
  while (lastFrac > fracBegin && text[lastFrac - 1] == '0') --lastFrac;
  const int scale = static_cast<int>(lastFrac - fracBegin);
  if (scale > kMaxScale) return std::nullopt;
  std::size_t firstSig = intBegin;
  while (firstSig < intEnd && text[firstSig] == '0') ++firstSig;
  int significant = static_cast<int>(intEnd - firstSig);
  // With no integer digits left, zeros leading the fraction do not count either: "0.00120" has
  // scale 4 but 2 significant digits. "12.050" takes the other branch: 2 + 2 = 4.
  if (significant == 0) {
    std::size_t f = fracBegin;
    while (f < lastFrac && text[f] == '0') ++f;
    significant = static_cast<int>(lastFrac - f);
  } else {
    significant += scale;
  }
  if (significant > kMaxSignificant) return std::nullopt;
  return Decimal::tryParse(text);
}

bool isCashPlaceholderSymbol(std::string_view symbol) {
  const std::string upper = upperAscii(trimmedText(symbol));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test;
  // "$CASH-" alone passes too.
  return upper.rfind("$CASH-", 0) == 0;
}

}  // namespace cindral::kernel
