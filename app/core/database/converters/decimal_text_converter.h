#pragma once
// DecimalTextConverter: the TEXT form of every decimal column.
//
// To SQL: canonical plain notation ("1.5", "100", "0.005", "-0.25", "0"), so
// equal values always store the same text. From SQL: an optional sign,
// digits, optionally "." and digits, optionally an exponent ("1e3",
// "1.25E-1"), nothing before or after. Null never reaches the converter:
// nullable columns pass it through unchanged.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/money/decimal.h"

namespace cindral::db {

// A stored text that is no decimal: "<text> is not a valid format".
class DecimalFormatError : public std::invalid_argument {
 public:
  explicit DecimalFormatError(std::string_view text);
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

class DecimalTextConverter {
 public:
  static std::string toSql(const Decimal& value);
  // Throws DecimalFormatError for a malformed text, and the decimal type's
  // own DecimalError for a text without any digit (the empty text among them).
  static Decimal fromSql(std::string_view text);
  // A plain text of at most 18 digits ("-12.50") as the coefficient and
  // scale of the value fromSql reads (Decimal::fromScaled64); false for any
  // other text, which fromSql then reads or refuses. For readers of
  // millions of rows.
  static bool fromSqlScaled64(std::string_view text, std::int64_t& coefficient, int& scale) noexcept;
};

}  // namespace cindral::db
