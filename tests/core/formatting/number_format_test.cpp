/*
 * Checks the free functions that turn decimals into money, quote price, percent, quantity and
 * plain text, and the one that parses typed or imported text back. The larger tables hold one
 * expected text per locale, in the order of kLocales, and loop over amounts and locales. Money and
 * quote prices also depend on a privacy switch shared by the whole process, so tests that touch
 * them hold a PrivacyOff guard. Percentages and quantities ignore that switch.
 */
#include "core/formatting/number_format.h"

#include <gtest/gtest.h>

#include <array>

namespace cindral {
namespace {

using namespace Qt::StringLiterals;

// Expected texts were produced from CLDR 41 data (python3-babel) with the
// symbols of our own table; CLDR and Qt agree on every separator used here
// (fr groups with U+202F, ru with U+00A0, both no-break).
constexpr std::array<const char*, 9> kLocales{"en", "de", "fr", "ja", "zh", "ru", "pt", "tr", "es"};

// Switches the mask off at both ends of a test. The constructor protects the test from what ran
// before it, and the destructor restores the state even when a failed ASSERT leaves the test
// early.
struct PrivacyOff {
  PrivacyOff() { setPrivacyMaskEnabled(false); }
  ~PrivacyOff() { setPrivacyMaskEnabled(false); }
};

TEST(FormatMoney, LocalePatternsSymbolsAndRounding) {
  PrivacyOff guard;
  // Each row is an amount, a currency code and a digit count with nine texts, so a locale added to
  // kLocales needs a new column in every row. Some rows pin a rule: "-0.004" rounds to zero and
  // loses its minus, CHF and the empty code print the bare number, and GBp shows the pound sign
  // without dividing by 100. The 19-digit amount has more digits than a double can hold, so its
  // exact text shows that no double is involved.
  struct Case {
    const char* amount;
    QStringView code;
    int digits;
    std::array<QString, 9> expected;
  } cases[] = {
{"1234.5", u"USD", 2, {u"$1,234.50"_s, u"1.234,50\u00A0$"_s, u"1\u202F234,50\u00A0$"_s, u"$1,234.50"_s, u"$1,234.50"_s, u"1\u00A0234,50\u00A0$"_s, u"$\u00A01.234,50"_s, u"$1.234,50"_s, u"1.234,50\u00A0$"_s}},
{"-1234.5", u"USD", 2, {u"-$1,234.50"_s, u"-1.234,50\u00A0$"_s, u"-1\u202F234,50\u00A0$"_s, u"-$1,234.50"_s, u"-$1,234.50"_s, u"-1\u00A0234,50\u00A0$"_s, u"-$\u00A01.234,50"_s, u"-$1.234,50"_s, u"-1.234,50\u00A0$"_s}},
{"0", u"EUR", 2, {u"\u20AC0.00"_s, u"0,00\u00A0\u20AC"_s, u"0,00\u00A0\u20AC"_s, u"\u20AC0.00"_s, u"\u20AC0.00"_s, u"0,00\u00A0\u20AC"_s, u"\u20AC\u00A00,00"_s, u"\u20AC0,00"_s, u"0,00\u00A0\u20AC"_s}},
{"1234567890123456789.125", u"CNY", 2, {u"\u00A51,234,567,890,123,456,789.13"_s, u"1.234.567.890.123.456.789,13\u00A0\u00A5"_s, u"1\u202F234\u202F567\u202F890\u202F123\u202F456\u202F789,13\u00A0\u00A5"_s, u"\u00A51,234,567,890,123,456,789.13"_s, u"\u00A51,234,567,890,123,456,789.13"_s, u"1\u00A0234\u00A0567\u00A0890\u00A0123\u00A0456\u00A0789,13\u00A0\u00A5"_s, u"\u00A5\u00A01.234.567.890.123.456.789,13"_s, u"\u00A51.234.567.890.123.456.789,13"_s, u"1.234.567.890.123.456.789,13\u00A0\u00A5"_s}},
{"0.005", u"GBP", 2, {u"\u00A30.01"_s, u"0,01\u00A0\u00A3"_s, u"0,01\u00A0\u00A3"_s, u"\u00A30.01"_s, u"\u00A30.01"_s, u"0,01\u00A0\u00A3"_s, u"\u00A3\u00A00,01"_s, u"\u00A30,01"_s, u"0,01\u00A0\u00A3"_s}},
{"-0.004", u"USD", 2, {u"$0.00"_s, u"0,00\u00A0$"_s, u"0,00\u00A0$"_s, u"$0.00"_s, u"$0.00"_s, u"0,00\u00A0$"_s, u"$\u00A00,00"_s, u"$0,00"_s, u"0,00\u00A0$"_s}},
{"1234.5", u"CHF", 2, {u"1,234.50"_s, u"1.234,50"_s, u"1\u202F234,50"_s, u"1,234.50"_s, u"1,234.50"_s, u"1\u00A0234,50"_s, u"1.234,50"_s, u"1.234,50"_s, u"1.234,50"_s}},
{"1234.5", u"", 2, {u"1,234.50"_s, u"1.234,50"_s, u"1\u202F234,50"_s, u"1,234.50"_s, u"1,234.50"_s, u"1\u00A0234,50"_s, u"1.234,50"_s, u"1.234,50"_s, u"1.234,50"_s}},
{"1.23456", u"JPY", 4, {u"\u00A51.2346"_s, u"1,2346\u00A0\u00A5"_s, u"1,2346\u00A0\u00A5"_s, u"\u00A51.2346"_s, u"\u00A51.2346"_s, u"1,2346\u00A0\u00A5"_s, u"\u00A5\u00A01,2346"_s, u"\u00A51,2346"_s, u"1,2346\u00A0\u00A5"_s}},
{"-98765.4321", u"HKD", 0, {u"-HK$98,765"_s, u"-98.765\u00A0HK$"_s, u"-98\u202F765\u00A0HK$"_s, u"-HK$98,765"_s, u"-HK$98,765"_s, u"-98\u00A0765\u00A0HK$"_s, u"-HK$\u00A098.765"_s, u"-HK$98.765"_s, u"-98.765\u00A0HK$"_s}},
{"1234.5", u"GBp", 2, {u"\u00A31,234.50"_s, u"1.234,50\u00A0\u00A3"_s, u"1\u202F234,50\u00A0\u00A3"_s, u"\u00A31,234.50"_s, u"\u00A31,234.50"_s, u"1\u00A0234,50\u00A0\u00A3"_s, u"\u00A3\u00A01.234,50"_s, u"\u00A31.234,50"_s, u"1.234,50\u00A0\u00A3"_s}},
  };
  for (const auto& c : cases) {
    // The index picks the locale and its expected text together, so the order of both arrays must
    // match.
    for (std::size_t i = 0; i < kLocales.size(); ++i) {
      QLocale locale(QString::fromLatin1(kLocales[i]));
      // The digit count comes from the options and not from the currency: JPY with 4 digits turns
      // 1.23456 into 1.2346.
      EXPECT_EQ(formatMoney(locale, Decimal::parse(c.amount), c.code, {.decimalDigits = c.digits}), c.expected[i])
          << c.amount << " " << c.code.toString().toStdString() << " in " << kLocales[i];
    }
  }
}

TEST(FormatMoney, SignAndOtherLocales) {
  PrivacyOff guard;
  const QLocale en("en"), de("de");
  // The plus goes in front of the whole text, before a leading symbol as in "+$" and before the
  // number where the symbol trails.
  EXPECT_EQ(formatMoney(en, Decimal::parse("1234.5"), u"USD", {.isSigned = true}), u"+$1,234.50"_s);
  EXPECT_EQ(formatMoney(de, Decimal::parse("1234.5"), u"USD", {.isSigned = true}), u"+1.234,50\u00A0$"_s);
  EXPECT_EQ(formatMoney(en, Decimal(-3), u"USD", {.isSigned = true}), u"-$3.00"_s);
  EXPECT_EQ(formatMoney(en, Decimal(0), u"USD", {.isSigned = true}), u"$0.00"_s);
  // Rounds to zero: neither "+" nor "-".
  EXPECT_EQ(formatMoney(en, Decimal::parse("0.004"), u"USD", {.isSigned = true}), u"$0.00"_s);
  // A missing amount gives a dash, distinct from a real zero.
  EXPECT_EQ(formatMoney(en, std::nullopt, u"USD"), u"—"_s);
  EXPECT_EQ(formatMoney(QLocale("it"), Decimal::parse("-1234.5"), u"EUR"), u"-1.234,50\u00A0€"_s);
  // With no digits 1234.5 rounds half away from zero, to 1,235.
  EXPECT_EQ(formatMoney(QLocale("ko"), Decimal::parse("1234.5"), u"KRW", {.decimalDigits = 0}), u"₩1,235"_s);
  EXPECT_EQ(formatMoney(QLocale("zh_TW"), Decimal::parse("1234.5"), u"TWD"), u"NT$1,234.50"_s);
  EXPECT_EQ(formatMoney(en, Decimal::parse("1.005"), u"USD"), u"$1.01"_s);  // no binary rounding error
}

TEST(FormatMoney, PrivacyMasksMoneyButNotPercentOrQuantity) {
  PrivacyOff guard;
  const QLocale en("en");
  // Set after the locale and the guard are in place; the guard's destructor undoes it if the test
  // ends early.
  setPrivacyMaskEnabled(true);
  // The missing value is recognised before the mask applies, so it still reads as a dash.
  EXPECT_EQ(formatMoney(en, std::nullopt, u"USD"), u"—"_s);
  // Zero is masked like other amounts, and the next check shows that a signed negative gives the
  // same four dots, so neither size nor sign shows through.
  EXPECT_EQ(formatMoney(en, Decimal(0), u"USD"), u"••••"_s);
  EXPECT_EQ(formatMoney(en, Decimal::parse("-1234.5"), u"USD", {.isSigned = true}), u"••••"_s);
  EXPECT_EQ(formatQuotePrice(en, Decimal::parse("0.5"), u"USD"), u"••••"_s);
  EXPECT_EQ(formatPercent(en, Decimal::parse("0.1")), u"10%"_s);
  EXPECT_EQ(formatQuantity(en, Decimal::parse("1234.5")), u"1,234.5"_s);
  setPrivacyMaskEnabled(false);
  // The same call prints the amount again, so the switch is read at the time of formatting.
  EXPECT_EQ(formatMoney(en, Decimal(0), u"USD"), u"$0.00"_s);
}

TEST(FormatQuotePrice, FourDigitsBelowOneElseTwo) {
  PrivacyOff guard;
  const QLocale en("en"), de("de"), ja("ja");
  // With no digit count given, the size of the price chooses: 0.5 gets four digits, and so does
  // -0.5, as the sign doesn't count, while 1 gets two. A given count wins over this rule, so
  // 123.456789 with 3 gives 123.457. The locale pointers refer to the three locals above, which
  // outlive the table.
  struct Case {
    const QLocale* locale;
    const char* price;
    QStringView code;
    std::optional<int> digits;
    QString expected;
  } cases[] = {
      {&en, "0.5", u"USD", std::nullopt, u"$0.5000"_s},
      {&en, "1", u"USD", std::nullopt, u"$1.00"_s},
      {&en, "-0.5", u"USD", std::nullopt, u"-$0.5000"_s},
      {&en, "0.99996", u"USD", std::nullopt, u"$1.0000"_s},  // digits follow the unrounded price
      {&en, "123.456789", u"USD", 3, u"$123.457"_s},
      {&de, "0.1234567", u"EUR", std::nullopt, u"0,1235\u00A0€"_s},
      {&de, "1234.5", u"CHF", std::nullopt, u"1.234,50"_s},
      {&ja, "1234.5", u"JPY", 0, u"¥1,235"_s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatQuotePrice(*c.locale, Decimal::parse(c.price), c.code, c.digits), c.expected) << c.price;
  }
}

// Needs no privacy guard, because percentages are never masked.
TEST(FormatPercent, LocalePatterns) {
  // The ratio is multiplied by 100 before rounding: 0.005 becomes 0.5 and then "1%", and 12345.678
  // with one digit gives 1,234,567.8. Without a digit count no decimals are shown. The locale
  // decides on the no-break space and on the side of the sign: Turkish writes "%12", and its minus
  // comes before the percent sign. A tiny negative ratio that rounds to zero loses its minus.
  struct Case {
    const char* ratio;
    std::optional<int> digits;
    std::array<QString, 9> expected;
  } cases[] = {
{"0.1234", std::nullopt, {u"12%"_s, u"12\u00A0%"_s, u"12\u00A0%"_s, u"12%"_s, u"12%"_s, u"12\u00A0%"_s, u"12%"_s, u"%12"_s, u"12\u00A0%"_s}},
{"-0.1234", std::nullopt, {u"-12%"_s, u"-12\u00A0%"_s, u"-12\u00A0%"_s, u"-12%"_s, u"-12%"_s, u"-12\u00A0%"_s, u"-12%"_s, u"-%12"_s, u"-12\u00A0%"_s}},
{"0", std::nullopt, {u"0%"_s, u"0\u00A0%"_s, u"0\u00A0%"_s, u"0%"_s, u"0%"_s, u"0\u00A0%"_s, u"0%"_s, u"%0"_s, u"0\u00A0%"_s}},
{"0.123456", 2, {u"12.35%"_s, u"12,35\u00A0%"_s, u"12,35\u00A0%"_s, u"12.35%"_s, u"12.35%"_s, u"12,35\u00A0%"_s, u"12,35%"_s, u"%12,35"_s, u"12,35\u00A0%"_s}},
{"-0.0000001", 2, {u"0.00%"_s, u"0,00\u00A0%"_s, u"0,00\u00A0%"_s, u"0.00%"_s, u"0.00%"_s, u"0,00\u00A0%"_s, u"0,00%"_s, u"%0,00"_s, u"0,00\u00A0%"_s}},
{"12345.678", 1, {u"1,234,567.8%"_s, u"1.234.567,8\u00A0%"_s, u"1\u202F234\u202F567,8\u00A0%"_s, u"1,234,567.8%"_s, u"1,234,567.8%"_s, u"1\u00A0234\u00A0567,8\u00A0%"_s, u"1.234.567,8%"_s, u"%1.234.567,8"_s, u"1.234.567,8\u00A0%"_s}},
{"0.005", std::nullopt, {u"1%"_s, u"1\u00A0%"_s, u"1\u00A0%"_s, u"1%"_s, u"1%"_s, u"1\u00A0%"_s, u"1%"_s, u"%1"_s, u"1\u00A0%"_s}},
  };
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < kLocales.size(); ++i) {
      QLocale locale(QString::fromLatin1(kLocales[i]));
      EXPECT_EQ(formatPercent(locale, Decimal::parse(c.ratio), {.decimalDigits = c.digits}), c.expected[i])
          << c.ratio << " in " << kLocales[i];
    }
  }
  EXPECT_EQ(formatPercent(QLocale("en"), std::nullopt), u"—"_s);
  EXPECT_EQ(formatPercent(QLocale("en"), Decimal::parse("0.1234"), {.isSigned = true}), u"+12%"_s);
  // The plus also comes before a leading percent sign.
  EXPECT_EQ(formatPercent(QLocale("tr"), Decimal::parse("0.1234"), {.isSigned = true}), u"+%12"_s);
  // Zero stays without a sign, as with money.
  EXPECT_EQ(formatPercent(QLocale("en"), Decimal(0), {.isSigned = true}), u"0%"_s);
  EXPECT_EQ(formatPercent(QLocale("en"), Decimal::parse("-0.05"), {.isSigned = true}), u"-5%"_s);
}

TEST(FormatQuantity, PatternsAndDigits) {
  // Without a digit count up to 8 decimals appear and trailing zeros are left out, so -0.5 stays
  // "-0.5". With a count the decimals are padded, 10.5 to "10.50", unless the rounded value is
  // whole: 10 stays "10", and -1234.000001 with 2 gives "-1,234". Counts are held between 0 and 8,
  // so 12 acts as 8 and -1 as 0, which rounds 1234.5 to 1,235.
  struct Case {
    const char* quantity;
    std::optional<int> digits;
    std::array<QString, 9> expected;
  } cases[] = {
{"1234567.123456789", std::nullopt, {u"1,234,567.12345679"_s, u"1.234.567,12345679"_s, u"1\u202F234\u202F567,12345679"_s, u"1,234,567.12345679"_s, u"1,234,567.12345679"_s, u"1\u00A0234\u00A0567,12345679"_s, u"1.234.567,12345679"_s, u"1.234.567,12345679"_s, u"1.234.567,12345679"_s}},
{"-0.5", std::nullopt, {u"-0.5"_s, u"-0,5"_s, u"-0,5"_s, u"-0.5"_s, u"-0.5"_s, u"-0,5"_s, u"-0,5"_s, u"-0,5"_s, u"-0,5"_s}},
{"10", 2, {u"10"_s, u"10"_s, u"10"_s, u"10"_s, u"10"_s, u"10"_s, u"10"_s, u"10"_s, u"10"_s}},
{"10.5", 2, {u"10.50"_s, u"10,50"_s, u"10,50"_s, u"10.50"_s, u"10.50"_s, u"10,50"_s, u"10,50"_s, u"10,50"_s, u"10,50"_s}},
{"-1234.000001", 2, {u"-1,234"_s, u"-1.234"_s, u"-1\u202F234"_s, u"-1,234"_s, u"-1,234"_s, u"-1\u00A0234"_s, u"-1.234"_s, u"-1.234"_s, u"-1.234"_s}},
{"0.123456789", 12, {u"0.12345679"_s, u"0,12345679"_s, u"0,12345679"_s, u"0.12345679"_s, u"0.12345679"_s, u"0,12345679"_s, u"0,12345679"_s, u"0,12345679"_s, u"0,12345679"_s}},
{"1234.5", -1, {u"1,235"_s, u"1.235"_s, u"1\u202F235"_s, u"1,235"_s, u"1,235"_s, u"1\u00A0235"_s, u"1.235"_s, u"1.235"_s, u"1.235"_s}},
{"0", std::nullopt, {u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s}},
{"99999999999999999999.99999999", std::nullopt, {u"99,999,999,999,999,999,999.99999999"_s, u"99.999.999.999.999.999.999,99999999"_s, u"99\u202F999\u202F999\u202F999\u202F999\u202F999\u202F999,99999999"_s, u"99,999,999,999,999,999,999.99999999"_s, u"99,999,999,999,999,999,999.99999999"_s, u"99\u00A0999\u00A0999\u00A0999\u00A0999\u00A0999\u00A0999,99999999"_s, u"99.999.999.999.999.999.999,99999999"_s, u"99.999.999.999.999.999.999,99999999"_s, u"99.999.999.999.999.999.999,99999999"_s}},
  };
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < kLocales.size(); ++i) {
      QLocale locale(QString::fromLatin1(kLocales[i]));
      EXPECT_EQ(formatQuantity(locale, Decimal::parse(c.quantity), c.digits), c.expected[i])
          << c.quantity << " in " << kLocales[i];
    }
  }
}

TEST(PlainDecimal, CanonicalText) {
  // The text has no exponent, no grouping and no trailing zeros after the point, while zeros of a
  // whole number such as 100 stay. Thirty integer digits come through unchanged.
  struct Case {
    const char* value;
    QString expected;
  } cases[] = {
      {"1.500", u"1.5"_s}, {"2.000", u"2"_s}, {"100", u"100"_s}, {"0.0", u"0"_s}, {"-0.00100", u"-0.001"_s},
      {"1.5e3", u"1500"_s}, {"123456789012345678901234567890.5000", u"123456789012345678901234567890.5"_s},
  };
  for (const auto& c : cases) EXPECT_EQ(plainDecimal(Decimal::parse(c.value)), c.expected) << c.value;
}

TEST(TryParseDecimal, TrimsDropsCommasAndRefusesTheRest) {
  // Outer white space, the no-break space included, is trimmed and commas are removed before
  // parsing. A lone comma therefore leaves an empty text and gives none, while a space inside the
  // number is not removed and makes it fail.
  struct Case {
    QString text;
    const char* expected;  // nullptr: none
  } cases[] = {
      {u" 1,234.50 "_s, "1234.5"},
      {u"\u00A01.5\u00A0"_s, "1.5"},
      {u"1,2,3"_s, "123"},  // every comma goes, by design (imports write thousands so)
      {u"-0.25"_s, "-0.25"},
      {u"1.5e3"_s, "1500"},
      {u""_s, nullptr},
      {u"   "_s, nullptr},
      {u","_s, nullptr},
      {u"12a"_s, nullptr},
      {u"1 234"_s, nullptr},
      {u"１２"_s, nullptr},  // full-width digits
      {u"NaN"_s, nullptr},
  };
  for (const auto& c : cases) {
    auto d = tryParseDecimal(QStringView(c.text));
    if (c.expected == nullptr) {
      EXPECT_FALSE(d.has_value()) << c.text.toStdString();
    } else {
      // ASSERT ends the test here, since the next line dereferences the result.
      ASSERT_TRUE(d.has_value()) << c.text.toStdString();
      // Compares the text, so " 1,234.50 " must also have lost its trailing zero.
      EXPECT_EQ(d->toString(), c.expected);
    }
  }
  // The overload for narrow strings follows the same rules: trim, drop the comma, and refuse an
  // empty text.
  EXPECT_EQ(tryParseDecimal(std::string_view(" 2,000.10 ")), Decimal::parse("2000.1"));
  EXPECT_FALSE(tryParseDecimal(std::string_view("")).has_value());
}

}  // namespace
}  // namespace cindral
