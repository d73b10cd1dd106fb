#pragma once
// Locale-aware display of money, quote prices, percentages and quantities,
// the process-wide privacy mask, and the plain decimal text that forms,
// exports and imports write and read.
//
// Digits come straight from the Decimal (rounded half away from zero), so a
// large or finely divided amount shows every digit it has; QLocale supplies
// the separators, the minus and percent signs and the digits; the small
// pattern table in the .cpp supplies where the currency and percent signs go.

#include <QLocale>
#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>

#include "core/money/decimal.h"

namespace cindral {

// What money formatters show while privacy mode is on.
inline constexpr QStringView kPrivacyMask = u"••••";
// What formatters show for a missing value.
inline constexpr QStringView kMissingValue = u"—";

// Process-wide, false at start. The root view sets it from the privacy
// setting on every build; money formatters (and the compact amounts of the
// dashboards) show kPrivacyMask while it is true.
bool privacyMaskEnabled() noexcept;
void setPrivacyMaskEnabled(bool enabled) noexcept;

// "¥" for CNY and JPY, "$" for USD, ...; empty for codes without a symbol
// (the amount is then shown bare). Matched on the upper-cased code, so "GBp"
// shows "£".
QString currencySymbol(QStringView code);

struct MoneyFormatOptions {
  int decimalDigits = 2;
  bool isSigned = false;  // "+" before amounts above zero
};

// "—" for no amount (also in privacy mode), the mask in privacy mode, else
// the amount with exactly `decimalDigits` fraction digits in the locale's
// currency pattern. An empty code formats as CNY, which has no symbol here.
QString formatMoney(const QLocale& locale, const std::optional<Decimal>& amount,
                    QStringView currencyCode = {}, MoneyFormatOptions options = {});

// As formatMoney, with 4 fraction digits below 1 in magnitude and 2 above,
// unless `decimalDigits` is given; never signed.
QString formatQuotePrice(const QLocale& locale, const Decimal& price, QStringView currencyCode,
                         std::optional<int> decimalDigits = std::nullopt);

struct PercentFormatOptions {
  std::optional<int> decimalDigits;  // none: the pattern's own (no fraction digits)
  bool isSigned = false;
};

// A ratio as a percentage (0.1 shows as ten percent). Not masked.
QString formatPercent(const QLocale& locale, const std::optional<Decimal>& ratio,
                      PercentFormatOptions options = {});

// Grouped, up to 8 fraction digits without trailing zeros; with
// `decimalDigits` (clamped to 0..8) exactly that many, dropped again when
// they are all zero. Not masked.
QString formatQuantity(const QLocale& locale, const Decimal& quantity,
                       std::optional<int> decimalDigits = std::nullopt);

// "40 @ $185.00": a quantity and the unit price a total over it comes to,
// both in the locale's formats; the quantity alone when it is zero.
QString formatQuantityAtUnitPrice(const QLocale& locale, const Decimal& quantity, const Decimal& total,
                                  QStringView currencyCode);

// The canonical text: no exponent, no trailing fractional zeros ("1.5", "2").
QString plainDecimal(const Decimal& value);

// Trims, removes every "," (imports write thousands that way), then parses
// strictly. Forms in comma-decimal locales must turn their decimal comma into
// "." before calling this. Nothing for an empty or invalid text.
std::optional<Decimal> tryParseDecimal(QStringView text);
std::optional<Decimal> tryParseDecimal(std::string_view text);

}  // namespace cindral
