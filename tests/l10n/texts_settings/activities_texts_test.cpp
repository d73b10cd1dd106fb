/*
 * Checks activity labels and the notice that lists currencies which could not be converted. The
 * list is passed in ready-made, and each language supplies only the words and the separator before
 * it.
 */
#include <gtest/gtest.h>

#include "l10n/texts_settings/text_tables.h"

namespace cindral::texts_test {
namespace {

TEST(ActivitiesTexts, OpenPositionJoinsBothMeaningsWithSlash) {
  EXPECT_EQ(u8(table("en").activitySubtypePositionOpen()), "Open position / short");
  EXPECT_EQ(u8(table("zh").activitySubtypePositionOpen()), "开仓 / 做空");
  for (const auto& t : allTables()) {
    EXPECT_TRUE(t.table->activitySubtypePositionOpen().contains(QStringLiteral(" / "))) << t.code;
  }
}

TEST(ActivitiesTexts, DividendReinvestmentLabels) {
  EXPECT_EQ(u8(table("tr").activitySubtypeDrip()), "DRIP");
  EXPECT_EQ(u8(table("zh").activitySubtypeDrip()), "股息再投资");
}

TEST(ActivitiesTexts, UnconvertedCurrenciesFollowTheSeparator) {
  const QString list = QStringLiteral("EUR, JPY");
  EXPECT_EQ(u8(table("en").limitsUnconverted(list)), "Unconverted currencies: EUR, JPY");
  EXPECT_EQ(u8(table("zh").limitsUnconverted(list)), "无法折算的币种：EUR, JPY");
  // French sets a blank before the colon as well as after it.
  EXPECT_TRUE(table("fr").limitsUnconverted(list).endsWith(QStringLiteral(" : EUR, JPY")));
  for (const auto& t : allTables()) {
    // Nothing may follow the list, not even a full stop, and its own commas must come through
    // unchanged.
    EXPECT_TRUE(t.table->limitsUnconverted(list).endsWith(list)) << t.code;
  }
}

}  // namespace
}  // namespace cindral::texts_test
