/*
 * Turns Decimal values into localized display text and reads plain text back into a Decimal. Each
 * currency, percent or quantity formatter rounds first, then takes both the sign and the digits
 * from that rounded value, so the two agree. localDigits writes an unsigned number, and its
 * callers put the minus sign and the affixes around it. The privacy flag is the state shared here,
 * and it is read again on each money or quote-price call.
 */
#include "core/formatting/number_format.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace cindral {

namespace {

// Guards no other data, so relaxed loads and stores are enough: a reader needs the flag's value,
// not an ordering with other memory.
std::atomic<bool> gPrivacyMask{false};

constexpr QChar kCurrencySign = u'¤';
constexpr QChar kPercentSign = u'%';

// Where the currency and percent signs stand, per language: QLocale has the
// separators but no API for these positions. The texts around the number
// are from CLDR; ¤ and % stand for the symbol and the locale's percent sign.
struct Affixes {
  // Views, not copies: they must point at text that outlives the struct, as the string literals in
  // affixesFor do.
  QStringView currencyPrefix, currencySuffix, percentPrefix, percentSuffix;
};

// Chosen by language alone, so de_CH gets the same positions as de_DE. For German, 1234.5 EUR is
// built as an empty prefix, "1.234,50" and then a no-break space with "€".
Affixes affixesFor(const QLocale& locale) {
  switch (locale.language()) {
    case QLocale::German:
    case QLocale::Spanish:
    case QLocale::French:
    case QLocale::Russian:
      return {u"", u"\u00A0¤", u"", u"\u00A0%"};
    case QLocale::Italian:
      return {u"", u"\u00A0¤", u"", u"%"};
    case QLocale::Portuguese:
      return {u"¤\u00A0", u"", u"", u"%"};
    case QLocale::Turkish:
      return {u"¤", u"", u"%", u""};
    default:  // en, ja, ko, zh (both scripts) and every other language
      return {u"¤", u"", u"", u"%"};
  }
}

bool isSpace(QChar c) { return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F); }

// The affix with its placeholder replaced. An empty replacement also takes
// the space that separated it from the number ("1.234,50", not "1.234,50 ").
QString fillAffix(QStringView affix, QChar placeholder, const QString& value) {
  // An affix without the placeholder, the empty one included, comes back unchanged. Callers can
  // therefore fill both prefix and suffix without asking which of them holds the sign.
  QString out = affix.toString();
  qsizetype at = out.indexOf(placeholder);
  if (at < 0) return out;
  if (!value.isEmpty()) {
    out.replace(at, 1, value);
    return out;
  }
  // After the removal `at` is the index of whatever followed the placeholder. The first loop drops
  // spaces after it (the Portuguese prefix), the second walks back over spaces before it (the
  // German suffix).
  out.remove(at, 1);
  while (at < out.size() && isSpace(out.at(at))) out.remove(at, 1);
  while (at > 0 && isSpace(out.at(at - 1))) out.remove(--at, 1);
  return out;
}

// The digits of |value| (already rounded) with at least `minFraction`
// fraction digits, grouped by three, in the locale's digits and separators.
QString localDigits(const QLocale& locale, const Decimal& value, int minFraction) {
  // The sign is dropped here, so callers must write it themselves.
  std::string text = value.abs().toString();
  std::string intPart = text, fracPart;
  if (auto dot = text.find('.'); dot != std::string::npos) {
    intPart = text.substr(0, dot);
    fracPart = text.substr(dot + 1);
  }
  // Pads but never cuts: "5" with minFraction 2 gets "00", while surplus digits would all be
  // shown. That is why the value has to be rounded beforehand.
  if (static_cast<int>(fracPart.size()) < minFraction) fracPart.append(minFraction - fracPart.size(), '0');

  const QString zero = locale.zeroDigit();
  const bool latin = zero == u"0";
  // Digits are offsets from the locale's zero, so with zero at U+0660 a '3' becomes U+0663. A zero
  // that takes more than one UTF-16 unit cannot be offset this way, and Latin digits are written
  // instead.
  auto digit = [&](char c, QString& out) {
    if (latin || zero.size() != 1)
      out += QLatin1Char(c);
    else
      out += QChar(zero.at(0).unicode() + (c - '0'));
  };
  const QString group = locale.groupSeparator();
  QString out;
  out.reserve(static_cast<qsizetype>(intPart.size() + intPart.size() / 3 + fracPart.size() + 1));
  const auto n = intPart.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A separator goes wherever a multiple of three digits remains: for "1234567" that is before
    // index 1 (six left) and index 4 (three left). The i > 0 test keeps one from leading "123456".
    if (i > 0 && (n - i) % 3 == 0) out += group;
    digit(intPart[i], out);
  }
  if (!fracPart.empty()) {
    out += locale.decimalPoint();
    for (char c : fracPart) digit(c, out);
  }
  return out;
}

QString composeCurrency(const QLocale& locale, const Decimal& amount, QStringView code, int digits,
                        bool isSigned) {
  digits = std::max(0, digits);
  Decimal rounded = amount.rounded(digits);
  Affixes a = affixesFor(locale);
  // Without a code the currency is CNY by name only: no symbol is shown.
  QString symbol = currencySymbol(code);
  QString out;
  // The minus goes before the currency prefix, giving "-$5.00" and not "$-5.00".
  if (rounded.isNegative()) out += locale.negativeSign();
  out += fillAffix(a.currencyPrefix, kCurrencySign, symbol);
  out += localDigits(locale, rounded, digits);
  out += fillAffix(a.currencySuffix, kCurrencySign, symbol);
  // Tests the rounded amount: 0.004 at two digits is shown as zero and gets no plus.
  if (isSigned && rounded.isPositive()) out.prepend(u'+');
  return out;
}

}  // namespace

bool privacyMaskEnabled() noexcept { return gPrivacyMask.load(std::memory_order_relaxed); }

void setPrivacyMaskEnabled(bool enabled) noexcept { gPrivacyMask.store(enabled, std::memory_order_relaxed); }

QString currencySymbol(QStringView code) {
  const QString c = code.toString().toUpper();
  if (c == u"CNY" || c == u"JPY") return QStringLiteral("¥");
  if (c == u"USD") return QStringLiteral("$");
  if (c == u"EUR") return QStringLiteral("€");
  if (c == u"GBP") return QStringLiteral("£");
  if (c == u"HKD") return QStringLiteral("HK$");
  if (c == u"TWD") return QStringLiteral("NT$");
  if (c == u"KRW") return QStringLiteral("₩");
  return {};
}

QString formatMoney(const QLocale& locale, const std::optional<Decimal>& amount, QStringView currencyCode,
                    MoneyFormatOptions options) {
  if (!amount) return kMissingValue.toString();
  if (privacyMaskEnabled()) return kPrivacyMask.toString();
  return composeCurrency(locale, *amount, currencyCode, options.decimalDigits, options.isSigned);
}

QString formatQuotePrice(const QLocale& locale, const Decimal& price, QStringView currencyCode,
                         std::optional<int> decimalDigits) {
  if (privacyMaskEnabled()) return kPrivacyMask.toString();
  // The digit count follows the price before rounding, by magnitude: -0.5 gets four digits, 1 gets
  // two, and 0.99996 gets four and so shows as 1.0000.
  int digits = decimalDigits ? *decimalDigits : (price.abs() < Decimal(1) ? 4 : 2);
  return composeCurrency(locale, price, currencyCode, digits, false);
}

QString formatPercent(const QLocale& locale, const std::optional<Decimal>& ratio, PercentFormatOptions options) {
  if (!ratio) return kMissingValue.toString();
  // The pattern's own fraction digits are none ("#,##0%").
  int digits = std::max(0, options.decimalDigits.value_or(0));
  // Scales before rounding so the digits count in the percentage: 0.12345 at one digit becomes
  // 12.345, then 12.3. Rounding the ratio first would leave 0.1, or 10.0.
  Decimal rounded = ratio->shifted(2).rounded(digits);
  Affixes a = affixesFor(locale);
  const QString percent = locale.percent();
  QString out;
  if (rounded.isNegative()) out += locale.negativeSign();
  out += fillAffix(a.percentPrefix, kPercentSign, percent);
  out += localDigits(locale, rounded, digits);
  out += fillAffix(a.percentSuffix, kPercentSign, percent);
  if (options.isSigned && rounded.isPositive()) out.prepend(u'+');
  return out;
}

QString formatQuantity(const QLocale& locale, const Decimal& quantity, std::optional<int> decimalDigits) {
  auto signedText = [&](const Decimal& rounded, int minFraction) {
    QString out;
    if (rounded.isNegative()) out += locale.negativeSign();
    out += localDigits(locale, rounded, minFraction);
    return out;
  };
  if (!decimalDigits) return signedText(quantity.rounded(8), 0);
  int digits = std::clamp(*decimalDigits, 0, 8);
  QString out = signedText(quantity.rounded(digits), digits);
  // Without fraction digits there is no decimal point to look for. Otherwise the finished
  // localized text is searched, so the locale's own point is needed: 3.00 is cut to 3, while 3.10
  // keeps both digits.
  if (digits == 0) return out;
  const QString point = locale.decimalPoint();
  const qsizetype at = out.lastIndexOf(point);
  if (at >= 0) {
    const QString zero = locale.zeroDigit();
    bool allZero = true;
    for (qsizetype i = at + point.size(); i < out.size() && allZero; i += zero.size())
      allZero = QStringView(out).mid(i, zero.size()) == zero;
    if (allZero) out.truncate(at);
  }
  return out;
}

QString plainDecimal(const Decimal& value) {
  QString text = QString::fromStdString(value.toString());
  // Whole numbers leave early, or the loop below would strip "100" down to "1". With a point,
  // "1.50" becomes "1.5", and "2.00" becomes "2." and then "2".
  if (!text.contains(u'.')) return text;
  while (text.endsWith(u'0')) text.chop(1);
  if (text.endsWith(u'.')) text.chop(1);
  return text;
}

std::optional<Decimal> tryParseDecimal(QStringView text) {
  QStringView t = text.trimmed();
  std::string ascii;
  ascii.reserve(static_cast<std::size_t>(t.size()));
  for (QChar c : t) {
    // Commas go wherever they stand, without a check of the grouping: "1,234.5" reads as 1234.5,
    // and "1,5" as 15.
    if (c == u',') continue;
    // Must come before the cast below, which would otherwise narrow a wider character into an
    // unrelated byte.
    if (c.unicode() > 0x7F) return std::nullopt;  // never part of a decimal
    ascii += static_cast<char>(c.unicode());
  }
  // Also catches text made only of commas.
  if (ascii.empty()) return std::nullopt;
  return Decimal::tryParse(ascii);
}

std::optional<Decimal> tryParseDecimal(std::string_view text) {
  // The temporary QString lives until the full expression ends, so the view into it stays valid
  // for the whole call.
  return tryParseDecimal(QStringView(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
}

QString formatQuantityAtUnitPrice(const QLocale& locale, const Decimal& quantity, const Decimal& total,
                                  QStringView currencyCode) {
  // The quantity is the divisor below, so zero has to leave first.
  if (quantity.isZero()) return formatQuantity(locale, quantity);
  // Eight digits keep a fraction of a cent for the quote-price format to round.
  const Decimal unit = Decimal::divide(total, quantity, 8);
  // In privacy mode only the price is masked, as in "40 @ ••••". Otherwise a total of 7400 over 40
  // gives a unit price of 185.
  return formatQuantity(locale, quantity) + QStringLiteral(" @ ") + formatQuotePrice(locale, unit, currencyCode);
}

}  // namespace cindral
