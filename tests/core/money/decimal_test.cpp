/*
 * Checks decimal arithmetic, parsing, rounding and hashing in three ways: a reference file of
 * operations with known results, tables of hand-picked edge cases, and a repeatable random run
 * that tests roundings against their defining bounds. Value and scale are checked separately
 * because the text form drops trailing zeros and equality ignores them, so neither would reveal a
 * wrong scale. Several cases sit around the limit of a signed 128-bit coefficient, where results
 * must stay equal, ordered and hashed alike on both sides.
 */
#include "core/money/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace cindral {
namespace {

// Throws on malformed text, so the refusal tests call tryParse instead.
Decimal D(std::string_view text) { return Decimal::parse(text); }

// Any letter other than H selects truncation, so a mistyped mode in the fixture shows up as a
// wrong result and not as an unknown mode.
DecimalRounding modeOf(const std::string& m) {
  return m == "H" ? DecimalRounding::HalfAwayFromZero : DecimalRounding::TowardZero;
}

// Every case of the fixture, whose results come from Python's decimal module.
TEST(DecimalReference, MatchesPythonDecimal) {
  const char* root = std::getenv("CINDRAL_TEST_DATA");
  // The fatal form is needed: the next statement builds a std::string from this pointer, which is
  // undefined for null.
  ASSERT_NE(root, nullptr) << "CINDRAL_TEST_DATA is not set";
  std::ifstream in(std::string(root) + "/decimal/reference.txt");
  ASSERT_TRUE(in) << "reference.txt missing";
  std::string line;
  int lineNo = 0, cases = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so the number in the trace matches the
    // file.
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    SCOPED_TRACE("line " + std::to_string(lineNo) + ": " + line);
    std::istringstream f(line);
    std::string op;
    f >> op;
    ++cases;
    if (op == "text") {
      std::string input, expected;
      f >> input >> expected;
      auto d = Decimal::tryParse(input);
      ASSERT_TRUE(d.has_value());
      EXPECT_EQ(d->toString(), expected);
      // The canonical text reads back as the same value.
      EXPECT_EQ(Decimal::parse(expected), *d);
    } else if (op == "add" || op == "sub" || op == "mul") {
      std::string a, b, expected;
      int scale;
      f >> a >> b >> expected >> scale;
      Decimal r = op == "add" ? D(a) + D(b) : op == "sub" ? D(a) - D(b) : D(a) * D(b);
      EXPECT_EQ(r.toString(), expected);
      // A sum or difference takes the larger scale of its operands and a product the sum of both,
      // and the text alone would not show it.
      EXPECT_EQ(r.scale(), scale);
    } else if (op == "mulr") {
      std::string a, b, mode, expected;
      int target, scale;
      f >> a >> b >> target >> mode >> expected >> scale;
      Decimal r = Decimal::multiplyRounded(D(a), D(b), target, modeOf(mode));
      EXPECT_EQ(r.toString(), expected);
      EXPECT_EQ(r.scale(), scale);
      // The combined operation must agree with multiplying exactly and rounding afterwards, so
      // that the rounding happens once.
      EXPECT_EQ((D(a) * D(b)).rounded(target, modeOf(mode)).toString(), expected);
    } else if (op == "round") {
      std::string a, mode, expected;
      int target, scale;
      f >> a >> target >> mode >> expected >> scale;
      Decimal r = D(a).rounded(target, modeOf(mode));
      EXPECT_EQ(r.toString(), expected);
      EXPECT_EQ(r.scale(), scale);
    } else if (op == "div") {
      std::string a, b, mode, expected;
      int target;
      f >> a >> b >> target >> mode >> expected;
      Decimal r = Decimal::divide(D(a), D(b), target, modeOf(mode));
      EXPECT_EQ(r.toString(), expected);
      // A quotient carries the full target scale even when it ends earlier, whereas rounded leaves
      // a shorter scale as it is.
      EXPECT_EQ(r.scale(), target);
    } else if (op == "exact") {
      std::string a, b, expected;
      f >> a >> b >> expected;
      auto r = Decimal::exactQuotient(D(a), D(b));
      // A "none" line has no scale column. Reading one here would set the fail bit and trip the
      // malformed-line check below.
      if (expected == "none") {
        EXPECT_FALSE(r.has_value());
      } else {
        int scale;
        f >> scale;
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->toString(), expected);
        EXPECT_EQ(r->scale(), scale);
      }
    } else if (op == "det") {
      std::string a, b, expected;
      int target, scale;
      f >> a >> b >> target >> expected >> scale;
      Decimal r = Decimal::divideExactOrTruncate(D(a), D(b), target);
      EXPECT_EQ(r.toString(), expected);
      EXPECT_EQ(r.scale(), scale);
    } else if (op == "cmp") {
      std::string a, b;
      int expected;
      f >> a >> b >> expected;
      Decimal x = D(a), y = D(b);
      auto c = x <=> y;
      int got = c < 0 ? -1 : c > 0 ? 1 : 0;
      EXPECT_EQ(got, expected);
      // Swapping the operands must reverse the order: if x is less, got is -1 and 0 <=> -1 is
      // greater.
      EXPECT_EQ(y <=> x, 0 <=> got);
      EXPECT_EQ(x == y, expected == 0);
      // Values that compare equal must hash alike even when their scales differ, or unordered
      // containers would hold duplicates.
      if (expected == 0) {
        EXPECT_EQ(x.hash(), y.hash());
      }
    } else {
      ADD_FAILURE() << "unknown operation " << op;
    }
    // Catches a column that was absent or not a number. Reaching the end of the line after the
    // last column sets only the end-of-file bit, so a complete line passes.
    ASSERT_FALSE(f.fail()) << "malformed line";
  }
  // Keeps a truncated or empty fixture from passing without having tested much.
  EXPECT_GT(cases, 400);
}

TEST(DecimalParse, RefusesAnythingButPlainOrExponentNotation) {
  const char* refused[] = {"", "-", "+", ".", "-.", "e5", "1e", "1e+", "1e-", "1.2.3", " 1", "1 ",
                           "1,000", "1_000", "inf", "-inf", "nan", "NaN", "Infinity", "0x10", "--1",
                           "+-1", "1-", "1e5.5", "1e 5", "\xd9\xa1" /* Arabic-Indic one */, "1\n"};
  for (const char* t : refused) {
    EXPECT_FALSE(Decimal::tryParse(t).has_value()) << '"' << t << '"';
  }
  // The length is given explicitly so that the zero byte is part of the text; built from the bare
  // literal, the view would stop before it and read a valid "1".
  EXPECT_FALSE(Decimal::tryParse(std::string_view("1\0", 2)).has_value());
}

// 1e9999 is a one with 9999 zeros, exactly 10,000 digits, and 1e10000 is one too many. Decimal
// places are bounded in the same way, so 0e-10001 is refused although its value is zero, while
// 0e999999999 needs no digits and passes. Leading zeros do not count. The longest negative
// exponent does not fit 64 bits, so it must be refused without wrapping into range.
TEST(DecimalParse, BoundsTheDigitsAnExponentCanMake) {
  // Up to 10,000 digits are accepted; anything that would make more is not.
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {"1e9999", true},        {"1e10000", false},     {"-1e999999999", false},
      {"1e-10000", true},      {"1e-10001", false},    {"1e-999999999999999999999", false},
      {"0e999999999", true},   {"0e-10001", false},    {"1" + std::string(9999, '0'), true},
      {"1" + std::string(10000, '0'), false},          {"0." + std::string(10000, '0'), true},
      {"000" + std::string(20000, '0') + "1", true},   {"1.5e9998", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decimal::tryParse(c.text).has_value(), c.accepted) << c.text.substr(0, 40);
  }
  EXPECT_EQ(D("1e9999").precision(), 10000);
  EXPECT_EQ(D("1e-10000").scale(), 10000);
}

TEST(DecimalParse, ParseThrowsNamingTheText) {
  try {
    Decimal::parse("12a");
    FAIL() << "no exception";
  } catch (const DecimalError& e) {
    EXPECT_NE(std::string(e.what()).find("\"12a\""), std::string::npos);
  }
  // A huge text is cut in the message.
  std::string huge(100000, 'x');
  // The message is bounded at under 200 characters, so unusable input of any size does not flood a
  // log.
  try {
    Decimal::parse(huge);
    FAIL() << "no exception";
  } catch (const DecimalError& e) {
    EXPECT_LT(std::string(e.what()).size(), 200u);
  }
}

TEST(DecimalText, ScaleAndSignRules) {
  struct Case {
    Decimal value;
    const char* text;
    int scale;
  } cases[] = {
      {D("-0"), "0", 0},
      {D("-0.000"), "0", 3},
      {-D("0.00"), "0", 2},
      {D("0") * D("-1.5"), "0", 1},
      {D("-0.4").rounded(0), "0", 0},
      {D("-0.5").rounded(0, DecimalRounding::TowardZero), "0", 0},
      {D("-0.5").rounded(0), "-1", 0},
      {D("1.50"), "1.5", 2},
      {D("1.5e3"), "1500", 0},
      {D("2E-4"), "0.0002", 4},
      {D("1.25").rounded(1), "1.3", 1},
      {D("-1.25").rounded(1), "-1.3", 1},
      {D("1.2499999").rounded(1), "1.2", 1},
      {D("-1.29").rounded(1, DecimalRounding::TowardZero), "-1.2", 1},
      {D("1.5").rounded(12), "1.5", 1},  // no zeros are added
      {D("0.0000000149").rounded(12), "0.0000000149", 10},
      {D("9.9999").rounded(2), "10", 2},
      {D("1.05") + D("2"), "3.05", 2},
      {D("1.05") * D("2.0"), "2.1", 3},
      {D("1.500").stripped(), "1.5", 1},
      {D("100").stripped(), "100", 0},
      {D("1.5").shifted(3), "1500", 0},
      {D("1500").shifted(-5), "0.015", 5},
      {D("1.2345").shifted(2), "123.45", 2},
      {Decimal::fromScaled(-12345, 2), "-123.45", 2},
      {Decimal::fromScaled(5, 30), "0.000000000000000000000000000005", 30},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.toString(), c.text);
    EXPECT_EQ(c.value.scale(), c.scale) << c.text;
  }
  // The buffer starts with text in it to show that appendTo adds to the end and leaves what was
  // there.
  std::string buffer = "x=";
  D("-12.340").appendTo(buffer);
  buffer += ";";
  D("-0.000012").appendTo(buffer);
  EXPECT_EQ(buffer, "x=-12.34;-0.000012");
  EXPECT_THROW(Decimal::fromScaled(1, -1), DecimalError);
  EXPECT_THROW(D("1.5").rounded(-1), DecimalError);
}

TEST(DecimalDivision, KernelCasesAndZeroDivisor) {
  EXPECT_EQ(Decimal::divideExactOrTruncate(1, 3, 12).toString(), "0.333333333333");
  EXPECT_EQ(Decimal::divideExactOrTruncate(2, 3, 12).toString(), "0.666666666666");
  // 1/8 terminates, so its exact value 0.125 is rounded half away from zero to 0.13. Truncation
  // would give 0.12 and is reserved for quotients that do not terminate, such as 2/3 above.
  EXPECT_EQ(Decimal::divideExactOrTruncate(1, 8, 2).toString(), "0.13");
  EXPECT_EQ(Decimal::divide(2, 3, 12).toString(), "0.666666666667");
  EXPECT_EQ(Decimal::divide(2, 3, 12, DecimalRounding::TowardZero).toString(), "0.666666666666");
  EXPECT_EQ(Decimal::exactQuotient(1, 8)->toString(), "0.125");
  EXPECT_FALSE(Decimal::exactQuotient(1, 3).has_value());
  // A zero divisor yields an empty result here, since the return type can express it, while the
  // divisions below throw. A zero with decimal places counts as zero too.
  EXPECT_FALSE(Decimal::exactQuotient(1, 0).has_value());
  EXPECT_THROW(Decimal::divide(1, 0, 12), DecimalError);
  EXPECT_THROW(Decimal::divide(1, D("0.000"), 12), DecimalError);
  EXPECT_THROW(Decimal::divideExactOrTruncate(1, 0, 12), DecimalError);
  // Kernel magnitudes whose scaled numerator passes 128 bits but whose
  // quotient fits.
  Decimal big = D("99999999999999999999.999999999999");
  // The dividend has a 32-digit coefficient. Keeping twelve places multiplies it by 10^12 to about
  // 10^44, beyond the 3.4 × 10^38 of 128 bits, yet the quotient is back to 32 digits.
  EXPECT_EQ(Decimal::divide(big, D("3.000000000000"), 12).toString(), "33333333333333333333.333333333333");
  EXPECT_EQ(Decimal::divideExactOrTruncate(big, big, 12).toString(), "1");
}

// Roundings of wide coefficients (a product of two scale-12 figures) by
// powers of ten that fit one machine word, checked against the defining
// bounds with subtraction and comparison only: truncation leaves a
// remainder in [0, 10^-s), half away from zero one of at most half a unit,
// a tie moving away from zero.
TEST(DecimalRounding, WideCoefficientsKeepTheirBounds) {
  // A xorshift generator with a fixed start, so a failure repeats on the next run. The state must
  // not be zero, because the shifts would then yield zero forever.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 4000; ++i) {
    const int bits = 64 + static_cast<int>(next() % 63);  // 64 to 126 bits
    unsigned __int128 m = (static_cast<unsigned __int128>(next()) << 64) | next();
    // Leaves at most the drawn number of bits, so the magnitude stays below 2^126 and both the
    // signed cast and the negation fit.
    m >>= 128 - bits;
    const bool negative = next() & 1;
    const auto c = negative ? -static_cast<__int128>(m) : static_cast<__int128>(m);
    const int scale = 20 + static_cast<int>(next() % 19);  // 20 to 38
    // The smallest result is 20 - 1 - 18 = 1, so the target is not negative, which rounded would
    // refuse.
    const int to = scale - 1 - static_cast<int>(next() % 19);  // drops 1 to 19 digits
    const Decimal v = Decimal::fromScaled(c, scale);
    const Decimal unit = Decimal::fromScaled(1, to);
    const Decimal t = v.rounded(to, DecimalRounding::TowardZero);
    ASSERT_EQ(t.scale(), to);
    const Decimal rest = (v - t).abs();
    ASSERT_TRUE(rest < unit) << v.toString() << " @" << to;
    // A small value can truncate to zero, which has no sign to compare.
    ASSERT_TRUE(t.isZero() || t.signum() == v.signum()) << v.toString();
    ASSERT_TRUE(t.abs() <= v.abs()) << v.toString();
    const Decimal h = v.rounded(to);
    const Decimal off = (v - h).abs();
    // Doubling the distance avoids a division, so the code under test is not used to judge itself.
    // For 0.25 to one place the unit is 0.1, the result 0.3 and the distance 0.05; doubled it
    // equals the unit, which marks a tie, and the result must be the larger magnitude.
    const Decimal twice = off + off;
    ASSERT_TRUE(twice <= unit) << v.toString() << " @" << to;
    if (twice == unit) ASSERT_TRUE(h.abs() > v.abs()) << v.toString() << " @" << to;
    // The quotient by 1 at the same scale rounds alike.
    ASSERT_EQ(Decimal::divide(v, 1, to).toString(), h.toString()) << v.toString() << " @" << to;
  }
  // The integer part is ten times 2^64, so the coefficient needs more than one machine word. The
  // next line is a tie just past 2^64 and must move away from zero.
  EXPECT_EQ(D("184467440737095516160.000000000001").rounded(11).toString(), "184467440737095516160");
  EXPECT_EQ(D("-18446744073709551616.5").rounded(0).toString(), "-18446744073709551617");
  EXPECT_EQ(D("1844674407370.9551616500000000005").rounded(12).toString(), "1844674407370.95516165");
}

TEST(DecimalBoundary, MovesToBigAndBack) {
  const Decimal max = D("170141183460469231731687303715884105727");  // 2^127 - 1
  Decimal over = max + 1;
  EXPECT_EQ(over.toString(), "170141183460469231731687303715884105728");
  EXPECT_EQ((over - 1), max);
  // A result that falls back into the 128-bit range must be indistinguishable from one that was
  // never outside it, in hash as well as in value.
  EXPECT_EQ((over - 1).hash(), max.hash());
  EXPECT_EQ((-over).toString(), "-170141183460469231731687303715884105728");
  EXPECT_EQ((-over).abs(), over);
  EXPECT_FALSE(max.toInt64().has_value());
  // Reached in two steps because 2^127 is not representable as a signed value and so cannot be
  // negated directly. Its magnitude has no positive counterpart either, so negating this Decimal
  // has to widen it.
  __int128 minI128 = -static_cast<__int128>((static_cast<unsigned __int128>(1) << 127) - 1) - 1;
  EXPECT_EQ(Decimal::fromScaled(minI128, 0).toString(), "-170141183460469231731687303715884105728");
  EXPECT_EQ(-Decimal::fromScaled(minI128, 0), over);
  // A product far past 128 bits, then rounded back into range.
  Decimal p = D("12345678901234567890.123456789012") * D("98765432109876543210.987654321098");
  EXPECT_EQ(p.scale(), 24);
  EXPECT_EQ(p.rounded(2).toString(), "1219326311370217952261850327338624295040.01");
  // 10^39 at scale 20 is 10^19: equal and hashed alike although one is big.
  Decimal bigTen = Decimal::parse("1" + std::string(39, '0')).shifted(-20);
  EXPECT_EQ(bigTen, D("10000000000000000000"));
  EXPECT_EQ(bigTen.hash(), D("10000000000000000000").hash());
  // The coefficient 10^39 at scale 20 can lose exactly twenty zeros before the scale reaches 0.
  EXPECT_EQ(bigTen.stripped().scale(), 0);
  // With negative values the larger magnitude is the smaller number, also when both are beyond 128
  // bits.
  EXPECT_LT(D("-1e50"), D("-1e49"));
  EXPECT_GT(D("1e50"), max);
  EXPECT_LT(max, D("1e-30") + D("1e50"));
}

TEST(DecimalHash, EqualValuesHashAlike) {
  std::unordered_set<Decimal> set;
  // The set collapses to one entry only if both the hash and the equality ignore scale and
  // notation.
  for (const char* t : {"1.5", "1.50", "1.500000000000", "15e-1", "0.15e1"}) set.insert(D(t));
  EXPECT_EQ(set.size(), 1u);
  set.clear();
  for (const char* t : {"0", "-0", "0.000", "0e-7"}) set.insert(D(t));
  EXPECT_EQ(set.size(), 1u);
  // Different values should not collide on the obvious cases.
  EXPECT_NE(D("1.5").hash(), D("15").hash());
  EXPECT_NE(D("1").hash(), D("-1").hash());
}

TEST(DecimalConversions, DoubleIntPrecisionInteger) {
  EXPECT_DOUBLE_EQ(D("0.1").toDouble(), 0.1);
  EXPECT_DOUBLE_EQ(D("-1234567.123456789012").toDouble(), -1234567.123456789012);
  EXPECT_DOUBLE_EQ(D("1e300").toDouble(), 1e300);
  EXPECT_EQ(D("-12.99").toInt64(), -12);
  // The fraction is cut before the range is checked, so a value above the largest 64-bit integer
  // by less than one still converts. Cutting goes toward zero, which turns -12.99 into -12.
  EXPECT_EQ(D("9223372036854775807.9").toInt64(), 9223372036854775807LL);
  EXPECT_FALSE(D("9223372036854775808").toInt64().has_value());
  EXPECT_FALSE(D("1e40").toInt64().has_value());
  EXPECT_EQ(D("1e-50").toInt64(), 0);
  EXPECT_EQ(D("0").precision(), 0);
  // Precision counts the digits of the coefficient, trailing zeros included, so 1.50 has three;
  // zero has none.
  EXPECT_EQ(D("-1.50").precision(), 3);
  EXPECT_EQ(D("1" + std::string(45, '0')).precision(), 46);
  EXPECT_EQ(D("9" + std::string(45, '9')).precision(), 46);
  // Decided by value and not by scale: 2.000 has three decimal places but no fractional part.
  EXPECT_TRUE(D("2.000").isInteger());
  EXPECT_FALSE(D("2.001").isInteger());
  EXPECT_TRUE(D("1e40").isInteger());
  EXPECT_FALSE((D("1e40") + D("0.5")).isInteger());
}

}  // namespace
}  // namespace cindral
