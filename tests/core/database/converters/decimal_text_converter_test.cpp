#include "core/database/converters/decimal_text_converter.h"

#include <gtest/gtest.h>

#include <string>

namespace cindral::db {
namespace {

TEST(DecimalTextConverter, WritesCanonicalPlainText) {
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
      EXPECT_EQ(std::string(e.what()), std::string(bad) + " is not a valid format");
    }
  }
}

TEST(DecimalTextConverter, TextWithoutDigitsFailsWithTheDecimalParseError) {
  for (const char* bad : {"", "-", ".", "e", "abc", "+.", "１"}) {
    EXPECT_THROW(DecimalTextConverter::fromSql(bad), DecimalError) << "'" << bad << "'";
    try {
      DecimalTextConverter::fromSql(bad);
    } catch (const DecimalFormatError&) {
      ADD_FAILURE() << "format error for a digitless text '" << bad << "'";
    } catch (...) {
    }
  }
}

}  // namespace
}  // namespace cindral::db
