#include "features/portfolio/domain/kernel/number_rules.h"

#include "core/domain/text_rules.h"

namespace cindral::kernel {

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

Decimal normalizeKernelDecimal(const Decimal& value, int scale) {
  if (value.isZero()) return Decimal();
  // Already at the scale and coarser than dust (see isWithinDust): as is.
  if (value.scale() <= scale && value.scale() < kStoredScale) return value;
  Decimal r = value.rounded(scale);
  if (isWithinDust(r)) return Decimal();
  return r;
}

Decimal divideDecimal(const Decimal& numerator, const Decimal& denominator, int scale) {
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
  return upper.rfind("$CASH-", 0) == 0;
}

}  // namespace cindral::kernel
