/*
 * Checks the text that DashboardFormatter makes of decimals, percentages, compact numbers and
 * dates for a locale fixed at construction. English results are compared exactly; for other
 * locales the tests look at separators, a unit character or a pattern that isn't empty. The masked
 * forms add a sign, a dash for a missing value and the privacy mask.
 */
#include "core/formatting/dashboard_formatter.h"

#include <gtest/gtest.h>

namespace cindral {
namespace {

Decimal dec(const char* text) { return Decimal::parse(text); }

TEST(DashboardFormatterTest, EnglishNumbers) {
  const DashboardFormatter f("en");
  EXPECT_EQ(f.decimal(dec("1280000"), 0, 0), "1,280,000");
  EXPECT_EQ(f.decimal(dec("999.5"), 0, 2), "999.5");
  EXPECT_EQ(f.decimal(dec("-1234.567"), 0, 2), "-1,234.57");
  EXPECT_EQ(f.decimal(dec("0.125"), 0, 2), "0.13");  // half away from zero, like the money formats
  // A plain double is accepted too; a minimum of two digits pads 12.5 to "12.50".
  EXPECT_EQ(f.decimal(12.5, 2, 2), "12.50");
  // The argument is a ratio: 0.065 times 100 gives 6.50.
  EXPECT_EQ(f.percent(dec("0.065"), 2), "6.50%");
  EXPECT_EQ(f.percent(dec("-0.0075"), 2), "-0.75%");
  EXPECT_EQ(f.percent(dec("0"), 0), "0%");
  // Compact numbers are rounded, 1.28 million to "1.3M", and drop an empty fraction: "12K", not
  // "12.0K". Below a thousand there is no suffix.
  EXPECT_EQ(f.compact(dec("1280000")), "1.3M");
  EXPECT_EQ(f.compact(dec("12000")), "12K");
  EXPECT_EQ(f.compact(dec("-950")), "-950");
}

TEST(DashboardFormatterTest, EnglishDateSkeletons) {
  const DashboardFormatter f("en");
  const QDate d(2024, 1, 5);  // a Friday
  EXPECT_EQ(f.date(d, DateSkeleton::yMMM), "Jan 2024");
  EXPECT_EQ(f.date(d, DateSkeleton::yMMMd), "Jan 5, 2024");
  EXPECT_EQ(f.date(d, DateSkeleton::MMMd), "Jan 5");
  EXPECT_EQ(f.date(d, DateSkeleton::yMMMEd), "Fri, Jan 5, 2024");
  EXPECT_EQ(f.date(d, DateSkeleton::Md), "1/5");
  EXPECT_EQ(f.date(d, DateSkeleton::E), "Fri");
  // An invalid date gives the dash used for missing values.
  EXPECT_EQ(f.date(QDate(), DateSkeleton::E), "—");
}

TEST(DashboardFormatterTest, OtherLocalesKeepTheirStructure) {
  const DashboardFormatter de("de");
  EXPECT_TRUE(de.decimal(dec("1234.5"), 2, 2).contains(QLatin1Char(',')));
  EXPECT_TRUE(de.decimal(dec("1234.5"), 2, 2).endsWith(QLatin1String(",50")));
  // Chinese counts in units of ten thousand, so 1,280,000 must carry that character and not an
  // "M".
  const QString zh = DashboardFormatter("zh_CN").compact(dec("1280000"));
  EXPECT_TRUE(zh.contains(QChar(0x4E07))) << zh.toStdString();  // 万
  EXPECT_FALSE(DashboardFormatter("ja").datePattern(DateSkeleton::yMMMd).isEmpty());
}

TEST(DashboardFormatterTest, MaskedFormsSignAndHide) {
  const DashboardFormatter f("en");
  EXPECT_EQ(f.maskedDecimal(dec("5"), 0, 2, true), "+5");
  EXPECT_EQ(f.maskedDecimal(dec("5"), 0, 2, false), "5");
  // Zero takes no plus sign even when signs are asked for.
  EXPECT_EQ(f.maskedDecimal(dec("0"), 0, 2, true), "0");
  EXPECT_EQ(f.maskedDecimal(dec("-5"), 0, 2, true), "-5");
  EXPECT_EQ(f.maskedPercent(dec("0.065"), 2, true), "+6.50%");
  EXPECT_EQ(f.maskedDecimal(std::nullopt, 0, 2), "—");
  // The second constructor argument turns the mask on for this formatter alone.
  const DashboardFormatter hidden("en", true);
  EXPECT_EQ(hidden.maskedDecimal(dec("5"), 0, 2), "••••");
  EXPECT_EQ(hidden.maskedPercent(dec("0.1"), 2), "••••");
  EXPECT_EQ(hidden.maskedCompact(dec("1000")), "••••");
  // A missing value stays a dash when hidden, so the mask stands for a value that exists.
  EXPECT_EQ(hidden.maskedPercent(std::nullopt, 2), "—");
}

}  // namespace
}  // namespace cindral
