/*
 * Splits an option symbol from its right end, because the last 15 characters have fixed widths and
 * the root before them does not. The text is trimmed and upper-cased first, then each part is
 * checked, and the first failure returns an empty optional.
 */
#include "core/domain/occ_symbol.h"

#include "core/domain/text_rules.h"

namespace cindral {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isRootChar(char c) {
  return (c >= 'A' && c <= 'Z') || isDigit(c) || c == '.' || c == '-';
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Expects digits the caller has already checked; the longest run, eight strike digits, peaks at
// 99999999 and fits an int.
int digitsValue(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::optional<OccSymbol> parseOccSymbol(std::string_view text) {
  const std::string upper = upperAscii(trimmedText(text));
  const std::string_view s(upper);
  // The tail is fixed: six expiry digits, the right, eight strike digits.
  constexpr std::size_t kTail = 6 + 1 + 8;
  if (s.size() < kTail + 1) return std::nullopt;
  const std::string_view expiry = s.substr(s.size() - kTail, 6);
  // In "AAPL  240119P00150500" (21 characters) this is index 12, between expiry 240119 and strike
  // 00150500.
  const char right = s[s.size() - 9];
  const std::string_view strike = s.substr(s.size() - 8);
  for (char c : expiry) {
    if (!isDigit(c)) return std::nullopt;
  }
  for (char c : strike) {
    if (!isDigit(c)) return std::nullopt;
  }
  if (right != 'C' && right != 'P') return std::nullopt;

  // Padding between root and expiry is dropped here; a space inside the root still fails
  // isRootChar.
  std::string_view root = s.substr(0, s.size() - kTail);
  while (!root.empty() && isSpace(root.back())) root.remove_suffix(1);
  if (root.empty()) return std::nullopt;
  for (char c : root) {
    if (!isRootChar(c)) return std::nullopt;
  }

  const int year = 2000 + digitsValue(expiry.substr(0, 2));
  const int month = digitsValue(expiry.substr(2, 2));
  const int day = digitsValue(expiry.substr(4, 2));
  const QDate date(year, month, day);
  if (!date.isValid() || date.year() != year || date.month() != month || date.day() != day) {
    return std::nullopt;
  }

  OccSymbol out;
  out.expiry = date;
  out.optionType = right == 'C' ? "call" : "put";
  // 00150500 is read as 150500 and, at scale 3, means 150.500.
  out.strike = Decimal::fromScaled(digitsValue(strike), 3);
  out.underlying = std::string(root);
  return out;
}

}  // namespace cindral
