/*
 * Checks how raw currency codes are brought to a major currency and a factor, and how dated rates
 * answer a query for a pair on a day. The rate tests build a converter from a short list, ask it
 * for pairs, and compare the answer as text, with "none" for a pair that has no path. The expected
 * figures pin the search order too: a stored rate first, then a derived inverse, then a chain
 * through other currencies. Tests that call addRates between queries depend on that order, since
 * an earlier answer must give way to the new rates.
 */
#include "core/money/currency.h"
#include "core/money/currency_converter.h"

#include <gtest/gtest.h>

namespace cindral {
namespace {

using namespace std::chrono;

sys_days day(int y, unsigned m, unsigned d) { return sys_days(year(y) / month(m) / d); }

// One unit of base is worth value units of quote. The value is parsed from text, so a figure such
// as 0.0067 is exact and has not passed through a double.
ExchangeRate rate(std::string base, std::string quote, const char* value, sys_days on) {
  return {std::move(base), std::move(quote), Decimal::parse(value), on};
}

// Makes a missing rate comparable with a found one. The text form drops trailing zeros, so these
// checks say nothing about the scale of a rate.
std::string text(const std::optional<Decimal>& d) { return d ? d->toString() : "none"; }

// Case carries meaning here: "GBp" is pence with factor 100, while "gbp" and "GBP" are pounds with
// factor 1. The factor is the number of minor units in one major unit, 1000 for KWF, and it is 1
// for a major or empty code so that callers can divide by it without a special case.
TEST(CurrencyCode, NormalisesMinorUnitsByTheirTables) {
  struct Case {
    const char* code;
    const char* major;
    bool minor;
    int factor;
  } cases[] = {
      {"gbp", "GBP", false, 1},  // pounds in lower case
      {"GBP", "GBP", false, 1},  {"GBp", "GBP", true, 100}, {"GBx", "GBP", true, 100},
      {"gbx", "GBP", true, 100},  // through the upper-case table
      {"ZAc", "ZAR", true, 100}, {"Zac", "ZAR", true, 100}, {"zac", "ZAR", true, 100},
      {" ZAc ", "ZAR", true, 100}, {"ila", "ILS", true, 100}, {"USX", "USD", true, 100},
      {"KWF", "KWD", true, 1000}, {"usd", "USD", false, 1},  {" cny\t", "CNY", false, 1},
      {"", "", false, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeCurrencyCode(c.code), c.major) << '"' << c.code << '"';
    EXPECT_EQ(isMinorUnit(c.code), c.minor) << '"' << c.code << '"';
    EXPECT_EQ(minorUnitMultiplier(c.code), c.factor) << '"' << c.code << '"';
  }
}

// The nearest day is sought in both directions, and a tie goes to the earlier one. March 4 is
// three days after the first rate and one before the second, so it takes 7.3. Its inverse 1/7.3 is
// 0.13698630136986..., which is cut at twelve places; rounding would end in 370.
TEST(CurrencyConverter, TakesTheNearestDayBeforeOnTies) {
  CurrencyConverter c({rate("USD", "CNY", "7.1", day(2024, 3, 1)), rate("USD", "CNY", "7.3", day(2024, 3, 5))});
  EXPECT_EQ(text(c.getRate("USD", "CNY", day(2024, 3, 1))), "7.1");
  EXPECT_EQ(text(c.getRate("USD", "CNY", day(2024, 3, 3))), "7.1");   // two days from each
  EXPECT_EQ(text(c.getRate("USD", "CNY", day(2024, 3, 4))), "7.3");
  EXPECT_EQ(text(c.getRate("USD", "CNY", day(2024, 3, 10))), "7.3");
  EXPECT_EQ(text(c.getRate("USD", "CNY", day(2020, 1, 1))), "7.1");   // before the first rate
  // The derived inverse follows the same days.
  EXPECT_EQ(text(c.getRate("CNY", "USD", day(2024, 3, 4))), "0.136986301369");
}

TEST(CurrencyConverter, InverseIsExactOrTruncatedAtTwelvePlaces) {
  CurrencyConverter eight({rate("USD", "CNY", "8", day(2024, 1, 1))});
  EXPECT_EQ(text(eight.getRate("CNY", "USD", day(2024, 1, 1))), "0.125");
  CurrencyConverter three({rate("USD", "CNY", "3", day(2024, 1, 1))});
  EXPECT_EQ(text(three.getRate("CNY", "USD", day(2024, 1, 1))), "0.333333333333");
  // A terminating inverse is kept whole, even past 12 places.
  CurrencyConverter exact({rate("USD", "XXX", "1048576", day(2024, 1, 1))});
  // 1/1048576 is 2 to the power -20, which terminates after 20 decimal places, so the twelve-place
  // limit does not apply to it.
  EXPECT_EQ(text(exact.getRate("XXX", "USD", day(2024, 1, 1))), "0.00000095367431640625");
  // Two thirds truncates, it does not round up.
  CurrencyConverter onePointFive({rate("USD", "CNY", "1.5", day(2024, 1, 1))});
  EXPECT_EQ(text(onePointFive.getRate("CNY", "USD", day(2024, 1, 1))), "0.666666666666");
}

// The product of the steps is not rounded again. 8 × 0.142857142857 gives 1.142857142856, one unit
// below the true 8/7 at twelve places, because the inverse was cut before it was multiplied.
TEST(CurrencyConverter, CrossesThroughAThirdCurrencyExactly) {
  CurrencyConverter c({rate("USD", "CNY", "7", day(2024, 1, 1)), rate("EUR", "CNY", "8", day(2024, 1, 1))});
  // EUR → CNY, then CNY → USD through the derived inverse 0.142857142857.
  EXPECT_EQ(text(c.getRate("EUR", "USD", day(2024, 1, 1))), "1.142857142856");
  // 7 × 0.125, both exact, so nothing is lost in this direction.
  EXPECT_EQ(text(c.getRate("USD", "EUR", day(2024, 1, 1))), "0.875");
  // Three steps: JPY → USD → CNY → EUR.
  c.addRates({rate("JPY", "USD", "0.0067", day(2024, 1, 1))});
  // 0.0067 × 7 × 0.125. The new JPY rate has to join the graph built from the earlier rates, as it
  // has no direct link to CNY or EUR.
  EXPECT_EQ(text(c.getRate("JPY", "EUR", day(2024, 1, 1))), "0.0058625");
}

// HKD gives 7.8 × 19 = 148.2 and SGD would give 1.3 × 110 = 143, so the expected figure shows
// which path was taken.
TEST(CurrencyConverter, FewestStepsWinThenNeighbourOrder) {
  CurrencyConverter c({
      rate("USD", "HKD", "7.8", day(2024, 1, 1)),
      rate("USD", "SGD", "1.3", day(2024, 1, 1)),
      rate("HKD", "JPY", "19", day(2024, 1, 1)),
      rate("SGD", "JPY", "110", day(2024, 1, 1)),
      rate("SGD", "EUR", "0.7", day(2024, 1, 1)),
  });
  // Two paths of two steps: through HKD (added first) wins.
  EXPECT_EQ(text(c.getRate("USD", "JPY", day(2024, 1, 1))), "148.2");
  // The pair has already been answered through HKD, so this also checks that new rates displace an
  // earlier result.
  c.addRates({rate("USD", "JPY", "150", day(2024, 1, 1))});
  EXPECT_EQ(text(c.getRate("USD", "JPY", day(2024, 1, 1))), "150");  // one step beats two
}

// Both orders are tried because an inverse derived from one rate must not overwrite, or block, the
// stored rate of the opposite direction. 1/7.1 would be about 0.1408, clearly different from the
// stored 0.15.
TEST(CurrencyConverter, StoredRatesWinOverDerivedInverses) {
  for (bool reversed : {false, true}) {
    std::vector<ExchangeRate> rates{rate("USD", "CNY", "7.1", day(2024, 1, 1)),
                                    rate("CNY", "USD", "0.15", day(2024, 1, 1))};
    if (reversed) std::swap(rates[0], rates[1]);
    CurrencyConverter c(rates);
    EXPECT_EQ(text(c.getRate("USD", "CNY", day(2024, 1, 1))), "7.1") << reversed;
    EXPECT_EQ(text(c.getRate("CNY", "USD", day(2024, 1, 1))), "0.15") << reversed;
  }
}

// Zero, negative and same-currency rates are dropped without an error. Two rates for one pair on
// one day leave the later in the list, 1.25, and the inverse has to come from it: 1/1.25 is 0.8,
// where 1/1.2 would give 0.833333333333.
TEST(CurrencyConverter, IgnoresBadRatesAndLaterRatesWin) {
  CurrencyConverter c({
      rate("USD", "CNY", "0", day(2024, 1, 1)),
      rate("USD", "EUR", "-1", day(2024, 1, 1)),
      rate("USD", "USD", "2", day(2024, 1, 1)),
      rate("GBP", "USD", "1.2", day(2024, 1, 1)),
      rate("GBP", "USD", "1.25", day(2024, 1, 1)),
  });
  EXPECT_EQ(text(c.getRate("USD", "CNY", day(2024, 1, 1))), "none");
  EXPECT_EQ(text(c.getRate("USD", "EUR", day(2024, 1, 1))), "none");
  EXPECT_EQ(text(c.getRate("USD", "USD", day(2024, 1, 1))), "1");
  EXPECT_EQ(text(c.getRate("GBP", "USD", day(2024, 1, 1))), "1.25");
  EXPECT_EQ(text(c.getRate("USD", "GBP", day(2024, 1, 1))), "0.8");  // inverse of the later rate
  // Codes are compared exactly: the caller normalises.
  EXPECT_EQ(text(c.getRate("gbp", "USD", day(2024, 1, 1))), "none");
}

// A failed lookup must give the same answer when repeated, yet must not outlive the arrival of a
// rate that completes a path.
TEST(CurrencyConverter, MissingPairIsCachedUntilRatesArrive) {
  CurrencyConverter c({rate("USD", "CNY", "7", day(2024, 1, 1))});
  EXPECT_EQ(text(c.getRate("EUR", "CNY", day(2024, 1, 1))), "none");
  EXPECT_EQ(text(c.getRate("EUR", "CNY", day(2024, 1, 1))), "none");
  EXPECT_EQ(text(c.getRate("XXX", "XXX", day(2024, 1, 1))), "1");  // a code to itself, even unknown
  c.addRates({});  // nothing new, the cache stays
  EXPECT_EQ(text(c.getRate("EUR", "CNY", day(2024, 1, 1))), "none");
  // The new rate is dated five months after the queried day but is the nearest one for its pair,
  // so the chain uses it: 1.1 × 7 = 7.7.
  c.addRates({rate("EUR", "USD", "1.1", day(2024, 6, 1))});
  EXPECT_EQ(text(c.getRate("EUR", "CNY", day(2024, 1, 1))), "7.7");
}

// The result is the major rate times the factor of the target, divided by the factor of the
// source. GBp to USD is 1.25 / 100, USD to GBp is 0.8 × 100, and for ZAc to GBp the two factors
// cancel, leaving 0.053 × 0.8 = 0.0424. Unlike getRate, this function accepts lower-case codes.
TEST(CurrencyConverter, MinorUnitsGoThroughTheirFactor) {
  CurrencyConverter c({rate("GBP", "USD", "1.25", day(2024, 1, 1)), rate("ZAR", "USD", "0.053", day(2024, 1, 1)),
                       rate("KWD", "USD", "3.25", day(2024, 1, 1))});
  struct Case {
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {
      {"GBP", "USD", "1.25"},   {"USD", "GBP", "0.8"},   {"GBp", "USD", "0.0125"}, {"USD", "GBp", "80"},
      {"GBp", "GBP", "0.01"},   {"GBP", "GBp", "100"},   {"GBX", "GBp", "1"},      {"gbp", "usd", "1.25"},
      {"ZAc", "USD", "0.00053"}, {"KWF", "USD", "0.00325"}, {"ZAc", "GBp", "0.0424"},
      {"USD", "USD", "1"},      {"GBp", "CNY", "none"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(text(rateWithMinorUnits(c, k.from, k.to, day(2024, 1, 1))), k.expected) << k.from << "→" << k.to;
  }
  // Both codes normalise to USD, so the answer is 1 even with no rates loaded.
  CurrencyConverter empty;
  EXPECT_EQ(text(rateWithMinorUnits(empty, "usd", "USD", day(2024, 1, 1))), "1");
}

// System and local time points both keep the day they are written in, with no time zone shift,
// even a minute from midnight or half an hour before it.
TEST(CurrencyConverter, DateOnlyKeepsTheCalendarDay) {
  auto t = sys_days(year(2024) / 3 / 5) + hours(23) + minutes(30);
  EXPECT_EQ(CurrencyConverter::dateOnly(floor<seconds>(t)), day(2024, 3, 5));
  auto local = local_days(year(2024) / 3 / 5) + hours(0) + minutes(1);
  EXPECT_EQ(CurrencyConverter::dateOnly(floor<seconds>(local)), day(2024, 3, 5));
  // Noon on this day is a negative count of seconds. Rounding toward zero would land on
  // 1970-01-01, so the day must be found by rounding down.
  auto beforeEpoch = sys_days(year(1969) / 12 / 31) + hours(12);
  EXPECT_EQ(CurrencyConverter::dateOnly(floor<seconds>(beforeEpoch)), day(1969, 12, 31));
}

}  // namespace
}  // namespace cindral
