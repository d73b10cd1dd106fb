#pragma once
// Rates of the ledger's own writes: the exact quotient when its expansion
// terminates, otherwise truncated toward zero at a fixed number of places
// (never rounded up, so a stored rate is never more than the true one).

#include <optional>

#include "core/money/decimal.h"

namespace cindral::activities {

inline constexpr int kRatePlaces = 18;

// Nothing for a zero divisor.
std::optional<Decimal> exactOrTruncatedQuotient(const Decimal& num, const Decimal& den, int places = kRatePlaces);

}  // namespace cindral::activities
