#pragma once
// Reader of OCC option symbols: root, expiry as YYMMDD, C or P, and the
// strike times 1000 in eight digits ("AAPL  240119P00150500").

#include <QDate>

#include <optional>
#include <string>
#include <string_view>

#include "core/money/decimal.h"

namespace cindral {

struct OccSymbol {
  QDate expiry;
  std::string optionType;  // "call" or "put"
  Decimal strike;          // three decimal places
  std::string underlying;  // root symbol, upper case
};

// Nothing when the text is no OCC symbol or names an impossible date. Case
// and surrounding white space do not matter; the year is 2000 + YY.
std::optional<OccSymbol> parseOccSymbol(std::string_view text);

}  // namespace cindral
