// The compact optional decimal of compiled events must give back exactly
// the decimal it was given (coefficient and scale), inline or on the heap,
// and compare like std::optional<Decimal>.

#include <gtest/gtest.h>

#include "features/portfolio/domain/kernel/optional_decimal.h"
#include "kernel_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;

TEST(OptionalDecimal, GivesBackTheSameCoefficientAndScale) {
  const Decimal cases[] = {
      Decimal(),
      D("1.50"),
      D("-0.000000000001"),
      D("123456789012345678"),           // fits 64 bits
      D("-9223372036854775808"),         // the smallest 64-bit coefficient
      D("9223372036854775808"),          // one past the largest: on the heap
      D("123456789012345678901234567890.123456789"),
      Decimal::fromScaled(7, 127),       // the largest inline scale
      Decimal::fromScaled(7, 128),       // past it: on the heap
      D("1e40") * D("1e40"),             // beyond 128 bits
  };
  for (const Decimal& d : cases) {
    SCOPED_TRACE(d.toString());
    const OptionalDecimal o(d);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ((*o).scale(), d.scale());
    EXPECT_EQ((*o).toString(), d.toString());
    EXPECT_EQ(*o, d);
    const OptionalDecimal copy = o;
    OptionalDecimal assigned;
    assigned = copy;
    OptionalDecimal moved(std::move(assigned));
    EXPECT_EQ(moved, o);
    EXPECT_EQ(moved->scale(), d.scale());
    const std::optional<Decimal> back = moved;
    ASSERT_TRUE(back);
    EXPECT_EQ(back->scale(), d.scale());
    EXPECT_EQ(moved.value_or(Decimal(5)), d);
    moved = std::nullopt;
    EXPECT_FALSE(moved);
    EXPECT_EQ(moved.value_or(Decimal(5)), Decimal(5));
  }
}

TEST(OptionalDecimal, ComparesLikeStdOptional) {
  const OptionalDecimal none;
  const OptionalDecimal a(D("1.5"));
  EXPECT_EQ(none, std::nullopt);
  EXPECT_EQ(none, OptionalDecimal(std::optional<Decimal>()));
  EXPECT_FALSE(none == D("0"));
  EXPECT_EQ(a, OptionalDecimal(D("1.50")));  // by value, as decimals compare
  EXPECT_EQ(a, D("1.50"));
  EXPECT_EQ(a, std::optional<Decimal>(D("1.5")));
  EXPECT_FALSE(a == std::optional<Decimal>());
  EXPECT_FALSE(a == OptionalDecimal(D("9223372036854775808")));
  EXPECT_EQ(OptionalDecimal(D("9223372036854775808")), OptionalDecimal(D("9223372036854775808.0")));
  EXPECT_THROW((void)none.value(), std::bad_optional_access);
}

}  // namespace
}  // namespace cindral::kernel
