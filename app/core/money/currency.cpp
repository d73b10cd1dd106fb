/*
 * Maps a currency code to its major currency and factor through two small tables, the exact one
 * tried before the upper-cased one. Normalising, the minor-unit test and the factor lookup all go
 * through currencyRuleFor, so a new table row changes their answers together.
 */
#include "core/money/currency.h"

#include <array>
#include <utility>

namespace cindral {

namespace {

// Both views point at string literals, so a rule copied out to a caller stays valid for the whole
// run.
struct RuleEntry {
  std::string_view code;
  CurrencyNormalizationRule rule;
};

// Matched with the trimmed code unchanged, so "GBp" (pence) and "GBP"
// (pounds) stay apart.
constexpr std::array<RuleEntry, 4> kExactRules{{
    {"GBp", {"GBP", 100}},
    {"GBx", {"GBP", 100}},
    {"ZAc", {"ZAR", 100}},
    {"Zac", {"ZAR", 100}},
}};

// Matched with the trimmed code upper-cased; deliberately no "GBP".
constexpr std::array<RuleEntry, 5> kUpperRules{{
    {"GBX", {"GBP", 100}},
    {"ZAC", {"ZAR", 100}},
    {"ILA", {"ILS", 100}},
    {"USX", {"USD", 100}},
    {"KWF", {"KWD", 1000}},
}};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::optional<CurrencyNormalizationRule> currencyRuleFor(std::string_view code) {
  std::string_view t = trimmed(code);
  for (const auto& e : kExactRules)
    if (e.code == t) return e.rule;
  // Folding case before the exact pass would turn "GBp" into "GBP", which neither table holds, and
  // pence would count as pounds. "gbx" misses above and matches here.
  std::string u = upper(t);
  for (const auto& e : kUpperRules)
    if (e.code == u) return e.rule;
  return std::nullopt;
}

std::string normalizeCurrencyCode(std::string_view code) {
  if (auto rule = currencyRuleFor(code)) return std::string(rule->major);
  return upper(trimmed(code));
}

bool isMinorUnit(std::string_view code) { return currencyRuleFor(code).has_value(); }

int minorUnitMultiplier(std::string_view code) {
  auto rule = currencyRuleFor(code);
  return rule ? rule->factor : 1;
}

}  // namespace cindral
