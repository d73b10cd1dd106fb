/*
 * Checks how decimal values travel to and from their SQL text. Writing gives one plain spelling
 * per value, while reading takes wider spellings, and the two are tied together by a round trip.
 * The compact read is held against the full read wherever it accepts a text. The tests loop over
 * small tables and name the failing input in the message or trace.
 */
#include "core/database/converters/decimal_text_converter.h"

#include <gtest/gtest.h>

#include <string>

namespace cindral::db {
namespace {

TEST(DecimalTextConverter, WritesCanonicalPlainText) {
  // Trailing zeros go (1.50 gives 1.5), exponents are spelled out (2.5e3 gives 2500) and a
  // negative zero loses its sign. The 30-digit integer part would lose digits if the value passed
  // through a double.
  const struct {
    const char* in;
    const char* sql;
  } cases[] = {
      {"1.50", "1.5"},          {"100", "100"},   {"0.005", "0.005"}, {"0", "0"},
      {"-0.000100", "-0.0001"}, {"-0.25", "-0.25"}, {"0.00", "0"},    {"-0", "0"},
      {"2.5e3", "2500"},        {"1E-2", "0.01"},  {"123456789012345678901234567890.10", "123456789012345678901234567890.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecimalTextConverter::toSql(Decimal::parse(c.in)), c.sql) << c.in;
  }
}

TEST(DecimalTextConverter, ReadsExactValuesAndRoundTrips) {
  const struct {
    const char* sql;
    const char* value;
  } cases[] = {
      {"1e3", "1000"}, {"1.25E-1", "0.125"}, {"+5", "5"}, {"-7.000", "-7"}, {"1.50", "1.5"}, {"2.5e+3", "2500"},
      {"0", "0"},      {"007", "7"},
  };
  for (const auto& c : cases) {
    const Decimal d = DecimalTextConverter::fromSql(c.sql);
    EXPECT_EQ(d, Decimal::parse(c.value)) << c.sql;
    // Writing back gives the canonical text, which reads as the same value.
    EXPECT_EQ(DecimalTextConverter::fromSql(DecimalTextConverter::toSql(d)), d) << c.sql;
  }
}

TEST(DecimalTextConverter, RefusesMalformedTextWithFormatError) {
  for (const char* bad : {" 1", "1 ", "1,000", "1.", ".5", "1e", "1e+", "1.2.3", "--1", "abc1", "0x10", "1_000",
                          "1e3.5"}) {
    try {
      DecimalTextConverter::fromSql(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const DecimalFormatError& e) {
      // The message quotes the refused text unchanged, spaces included.
      EXPECT_EQ(std::string(e.what()), std::string(bad) + " is not a valid format");
    }
  }
}

TEST(DecimalTextConverter, TextWithoutDigitsFailsWithTheDecimalParseError) {
  // The last entry is a full-width digit, which does not count as a digit here.
  for (const char* bad : {"", "-", ".", "e", "abc", "+.", "１"}) {
    EXPECT_THROW(DecimalTextConverter::fromSql(bad), DecimalError) << "'" << bad << "'";
    // EXPECT_THROW also accepts classes derived from DecimalError, so a second call rules out the
    // format error by name.
    try {
      DecimalTextConverter::fromSql(bad);
    } catch (const DecimalFormatError&) {
      ADD_FAILURE() << "format error for a digitless text '" << bad << "'";
    } catch (...) {
    }
  }
}

// The compact read gives the coefficient and scale of fromSql's value for
// plain texts of up to 18 digits and refuses every other text, which
// fromSql reads (or refuses) instead.
TEST(DecimalTextConverter, CompactReadIsFromSqlsValueOrNothing) {
  // The limit counts digits, not size: a leading zero counts too, and 9223372036854775807 is
  // refused for its 19 digits although it fits an int64.
  const struct {
    const char* sql;
    bool compact;
  } cases[] = {
      {"157.61", true},   {"1.50", true},   {"-0.25", true},   {"0", true},      {"-0", true},     {"007.10", true},
      {"0.00000000000000001", true},        {"999999999999999999", true},        {"-99999999999999999.9", true},
      {"0.000000000000000001", false},
      {"1000000000000000000", false},       {"9223372036854775807", false},      {"12345678901234567890.5", false},
      {"+5", false},      {"1e3", false},   {"1.", false},     {".5", false},    {"", false},      {"-", false},
      {" 1", false},      {"1,5", false},   {"abc", false},    {"1.2.3", false}, {"--1", false},   {"1.5 ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    std::int64_t coefficient = 0;
    int scale = 0;
    ASSERT_EQ(DecimalTextConverter::fromSqlScaled64(c.sql, coefficient, scale), c.compact);
    if (!c.compact) continue;
    const Decimal d = DecimalTextConverter::fromSql(c.sql);
    EXPECT_EQ(Decimal::fromScaled64(coefficient, scale), d);
    // Comparing scale and coefficient as well makes both readers agree on the representation of
    // texts such as 1.50, not just on the value.
    EXPECT_EQ(scale, d.scale());
    EXPECT_EQ(coefficient, d.coefficient64());
  }
}

}  // namespace
}  // namespace cindral::db
