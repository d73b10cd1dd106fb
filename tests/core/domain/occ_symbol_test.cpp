#include "core/domain/occ_symbol.h"

#include <gtest/gtest.h>

namespace cindral {
namespace {

TEST(OccSymbol, ReadsRootExpiryRightAndStrike) {
  auto put = parseOccSymbol("  aapl 240119p00150500 ");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->underlying, "AAPL");
  EXPECT_EQ(put->expiry, QDate(2024, 1, 19));
  EXPECT_EQ(put->optionType, "put");
  EXPECT_EQ(put->strike.toString(), "150.5");
  EXPECT_EQ(put->strike.scale(), 3);

  auto call = parseOccSymbol("BRK.B260320C00000500");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->underlying, "BRK.B");
  EXPECT_EQ(call->optionType, "call");
  EXPECT_EQ(call->strike.toString(), "0.5");

  auto far = parseOccSymbol("SPX   991231C12345678");
  ASSERT_TRUE(far);
  EXPECT_EQ(far->expiry, QDate(2099, 12, 31));
  EXPECT_EQ(far->strike.toString(), "12345.678");

  auto leap = parseOccSymbol("X240229C00001000");
  ASSERT_TRUE(leap);
  EXPECT_EQ(leap->expiry, QDate(2024, 2, 29));
}

TEST(OccSymbol, RefusesMalformedSymbolsAndImpossibleDates) {
  for (const char* text : {
           "AAPL240230C00150000",   // 30 February
           "AAPL230229C00150000",   // 29 February outside a leap year
           "AAPL241301C00150000",   // month 13
           "AAPL240431C00150000",   // 31 April
           "AAPL240100C00150000",   // day 0
           "AAPL240119X00150000",   // right other than C or P
           "AAPL240119C0015000",    // strike of seven digits
           "AAPL24011C00150000",    // expiry of five digits
           "240119C00150000",       // no root
           "AA PL240119C00150000",  // blank inside the root
           "AAPL_240119C00150000",  // character outside the root set
           "AAPL240119C00150000X",
           "",
       }) {
    EXPECT_FALSE(parseOccSymbol(text)) << text;
  }
}

}  // namespace
}  // namespace cindral
