/*
 * Converts decimals to and from their stored text. Reading first tries a short integer loop that
 * yields a coefficient and a scale without building a string; text it turns down is checked
 * against the full grammar and then handed to Decimal::parse. Which exception a caller sees
 * depends on that order of steps.
 */
#include "core/database/converters/decimal_text_converter.h"

namespace cindral::db {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [+-]? digits ( "." digits )? ( [eE] [+-]? digits )?
bool hasDecimalForm(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t intStart = i;
  while (i < n && isDigit(s[i])) ++i;
  if (i == intStart) return false;
  if (i < n && s[i] == '.') {
    ++i;
    const std::size_t fracStart = i;
    while (i < n && isDigit(s[i])) ++i;
    if (i == fracStart) return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t expStart = i;
    while (i < n && isDigit(s[i])) ++i;
    if (i == expStart) return false;
  }
  return i == n;
}

bool hasAnyDigit(std::string_view s) {
  for (char c : s) {
    if (isDigit(c)) return true;
  }
  return false;
}

}  // namespace

DecimalFormatError::DecimalFormatError(std::string_view text)
    : std::invalid_argument(std::string(text) + " is not a valid format"), text_(text) {}

std::string DecimalTextConverter::toSql(const Decimal& value) { return value.toString(); }

// "1e3" fails the integer loop at 'e', passes the grammar check and is parsed; "1.2.3" has digits
// but fails the grammar, so it raises DecimalFormatError.
Decimal DecimalTextConverter::fromSql(std::string_view text) {
  std::int64_t coefficient = 0;
  int scale = 0;
  if (fromSqlScaled64(text, coefficient, scale)) return Decimal::fromScaled64(coefficient, scale);
  // Without a digit the decimal type's own parser reports it.
  if (!hasAnyDigit(text)) return Decimal::parse(text);
  if (!hasDecimalForm(text)) throw DecimalFormatError(text);
  return Decimal::parse(text);
}

// Both outputs are written only on success, so a caller must not read them after false. "-12.50"
// gathers 1250 with two fraction digits and gives coefficient -1250, scale 2. A leading '+' is
// refused here and left to fromSql. Leading zeros count towards the 18 digits.
bool DecimalTextConverter::fromSqlScaled64(std::string_view text, std::int64_t& coefficient, int& scale) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  std::uint64_t value = 0;  // wraps past 19 digits, which are refused below
  int digits = 0;
  const char* const intStart = p;
  for (; p < end && isDigit(*p); ++p, ++digits) value = value * 10 + static_cast<unsigned>(*p - '0');
  if (p == intStart) return false;
  int fraction = 0;
  if (p < end && *p == '.') {
    const char* const fracStart = ++p;
    for (; p < end && isDigit(*p); ++p, ++digits) value = value * 10 + static_cast<unsigned>(*p - '0');
    fraction = static_cast<int>(p - fracStart);
    if (fraction == 0) return false;
  }
  // 18 digits stay below 2^63.
  if (p != end || digits > 18) return false;
  const auto v = static_cast<std::int64_t>(value);
  coefficient = negative ? -v : v;
  scale = fraction;
  return true;
}

}  // namespace cindral::db
