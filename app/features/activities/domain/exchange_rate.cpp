/*
 * Divides two decimals, trying the exact quotient first: 1/8 gives 0.125, while 1/3 is cut off at
 * `places`.
 */
#include "features/activities/domain/exchange_rate.h"

namespace cindral::activities {

std::optional<Decimal> exactOrTruncatedQuotient(const Decimal& num, const Decimal& den, int places) {
  if (den.isZero()) return std::nullopt;
  if (auto exact = Decimal::exactQuotient(num, den)) return exact;
  return Decimal::divide(num, den, places, DecimalRounding::TowardZero);
}

}  // namespace cindral::activities
