#pragma once
// Currency codes and their minor units. Some exchanges quote in a minor unit
// of a currency (London in pence "GBp", Johannesburg in cents "ZAc"); amounts
// and rates are always converted through the major code and its factor.

#include <optional>
#include <string>
#include <string_view>

namespace cindral {

// One unit of `major` equals `factor` units of the minor code.
struct CurrencyNormalizationRule {
  std::string_view major;
  int factor = 1;
};

// The minor-unit rule of a code: first the exact (case-sensitive) table for
// the trimmed code ("GBp" is pence, "GBP" pounds), then the upper-case table
// for the trimmed, upper-cased code.
std::optional<CurrencyNormalizationRule> currencyRuleFor(std::string_view code);

// The major code of a minor unit, else the code trimmed and upper-cased.
std::string normalizeCurrencyCode(std::string_view code);

bool isMinorUnit(std::string_view code);

// The factor of a minor unit (100 for "GBp", 1000 for "KWF"), else 1.
int minorUnitMultiplier(std::string_view code);

}  // namespace cindral
