// The value stage's inline normal forms give exactly what the general
// functions give: the same number at the same scale, on the edges where
// the inline paths hand over (dust, half-way digits, words, 128 bits).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/portfolio/domain/valuation/normal_form.h"

namespace cindral::kernel {
namespace {

std::string exact(const Decimal& d) { return d.toString() + "/" + std::to_string(d.scale()); }

const std::vector<Decimal>& samples() {
  static const std::vector<Decimal> all = [] {
    std::vector<Decimal> v;
    for (const char* text : {
             "0", "0.000", "1", "-1", "0.5", "12.34",
             // dust and its edge at every scale from 8 to 12 and beyond
             "0.00000001", "-0.00000001", "0.000000010", "0.000000010001", "0.00000001000000000001",
             "0.000000009999", "0.0000000100005", "-0.0000000100005", "0.00000000000001",
             // half-way digits at the 13th place
             "1.0000000000005", "-1.0000000000005", "1.0000000000004999", "2.5000000000015",
             "0.0000000100000000005",
             // word and 128-bit edges
             "9223372036854775807", "-9223372036854775808", "9223372036.854775808",
             "18446744073709551616", "12345678901234567890.123456789012", "-98765432109876543210.98765432101234",
             "170141183460469231731687303715884105727", "-170141183460469231731687303715884105727",
             "1701411834604692317316873037158841057.27", "0.170141183460469231731687303715884105727",
             // wide figures whose products leave 128 bits
             "227821522796795129.512584302531", "-198929432624409175040.167932299575",
             "99999999999999999999999999.999999999999", "0.000000000001",
             // beyond 128 bits
             "340282366920938463463374607431768211457", "1234567890123456789012345678901234567890.5",
             // many places: more than 19 to drop
             "1.123456789012345678901234567890123", "0.000000000000000000000000000001"}) {
      v.push_back(Decimal::parse(text));
    }
    v.push_back(Decimal::fromScaled(123, 40));
    v.push_back(Decimal::fromScaled(-7, 3));
    return v;
  }();
  return all;
}

TEST(NormalForm, NormalKernelEqualsTheGeneralRule) {
  for (const Decimal& x : samples()) {
    EXPECT_EQ(exact(normalKernel(x)), exact(normalizeKernelDecimal(x))) << exact(x);
  }
}

TEST(NormalForm, ProductsSumsAndDifferencesEqualTheOperators) {
  const std::vector<Decimal> rates = {Decimal::parse("1"), Decimal::parse("0"), Decimal::parse("1.25"),
                                      Decimal::parse("0.006673342343"), Decimal::parse("1.085328281579"),
                                      Decimal::parse("0.000000000000000000000000000005"),
                                      Decimal::parse("0.000123456789"), Decimal::parse("149.873216540019"),
                                      Decimal::parse("-0.5"), Decimal::parse("0.00000000000001")};
  std::vector<Decimal> right = samples();
  right.insert(right.end(), rates.begin(), rates.end());
  for (const Decimal& a : samples()) {
    for (const Decimal& b : right) {
      SCOPED_TRACE(exact(a) + " and " + exact(b));
      EXPECT_EQ(exact(normalProduct(a, b)), exact(normalizeKernelDecimal(a * b)));
      EXPECT_EQ(exact(sumOf(a, b)), exact(a + b));
      EXPECT_EQ(exact(differenceOf(a, b)), exact(a - b));
    }
  }
}

}  // namespace
}  // namespace cindral::kernel
