/*
 * Checks the texts of the holdings widgets: risk thresholds, target amounts, weight targets and
 * missing exchange rates. Templates are filled with marker arguments, and the result is searched
 * for where, how often and in which order the markers appear. English and Chinese samples pin the
 * full wording beside these structural rules. Sets of language codes describe where translations
 * differ, so a new language falls under the default case until it is added to a set.
 */
#include <gtest/gtest.h>

#include <functional>

#include "l10n/texts_dashboard/tables.h"

namespace cindral::dashboard_texts_test {
namespace {

// The angle brackets keep these values apart from the translated words around them, so a match can
// only come from the inserted argument. A marker that also occurred in a fixed piece would spoil
// the counts and positions below.
const QString kA = QStringLiteral("<A>");
const QString kB = QStringLiteral("<B>");
const QString kC = QStringLiteral("<C>");

TEST(HoldingsWidgetsTexts, RiskSummaryUsesEachBoundTwiceInTierOrder) {
  // Three bounds give four tiers, so a bound closes one tier and opens the next: 25% ends Medium
  // at 10%–25% and starts High at 25%–40%.
  EXPECT_EQ(u8(table("en").dashboardHoldingsRiskThresholdSummary("10%", "25%", "40%")),
            "Low < 10% · Medium 10%–25% · High 25%–40% · Extreme ≥ 40%");
  EXPECT_EQ(u8(table("zh").dashboardHoldingsRiskThresholdSummary("10%", "25%", "40%")),
            "低 < 10% · 中 10%–25% · 高 25%–40% · 极端 ≥ 40%");
  // Read in text order, the summary yields A for Low and Medium, B for Medium and High, C for High
  // and Extreme. A translation that swaps two tiers or drops a bound changes this sequence or its
  // length.
  const std::vector<QString> expected = {kA, kA, kB, kB, kC, kC};
  for (const auto& t : allTables()) {
    const QString s = t.table->dashboardHoldingsRiskThresholdSummary(kA, kB, kC);
    EXPECT_EQ(markersInOrder(s, {kA, kB, kC}), expected) << t.code << ": " << u8(s);
    // Four tiers need three separators. The blanks belong to the pattern, so a dot without them
    // isn't counted.
    EXPECT_EQ(s.count(QStringLiteral(" · ")), 3) << t.code;
  }
}

TEST(HoldingsWidgetsTexts, ThresholdRangeAndLowerBoundAreSymbolsOnly) {
  for (const auto& t : allTables()) {
    // The percent strings arrive already formatted and are inserted as they are. The template adds
    // just the dash or the sign, which is why one expected value fits the whole loop, Turkish
    // included.
    EXPECT_EQ(u8(t.table->dashboardHoldingsRiskThresholdRange("10%", "25%")), "10%–25%") << t.code;
    EXPECT_EQ(u8(t.table->dashboardHoldingsRiskThresholdAtLeast("40%")), "≥ 40%") << t.code;
  }
}

// Which languages put the single argument first (or last) is part of each
// translation; a reordered template would still pass the generator.
TEST(HoldingsWidgetsTexts, ArgumentPositions) {
  struct Case {
    const char* name;
    std::function<QString(const AppLocalizations&)> text;
    // The two sets are read differently. A language missing from first must not start with the
    // argument, while one missing from last is simply not checked for its ending.
    Languages first;
    Languages last;
  };
  // An empty last set, as for FxMissing, switches the ending check off for that text. The lambdas
  // take the table as a parameter, so one row can be run against table after table.
  const std::vector<Case> cases = {
      {"FxMissing", [](const auto& l) { return l.dashboardHoldingsFxMissing(kA); }, {"tr", "ja", "ko"}, {}},
      {"TargetAddAmount", [](const auto& l) { return l.dashboardHoldingsTargetAddAmount(kA); },
       {"de", "tr", "ja", "ko"}, {"en", "es", "it", "pt", "zh", "zh-TW"}},
      {"TargetReduceAmount", [](const auto& l) { return l.dashboardHoldingsTargetReduceAmount(kA); },
       {"de", "tr", "ja", "ko"}, {"en", "es", "it", "pt", "zh", "zh-TW"}},
      {"TargetDistanceFromPrice", [](const auto& l) { return l.dashboardHoldingsTargetDistanceFromPrice(kA); },
       {"en", "de", "es", "fr", "it", "pt", "ru"}, {"zh", "zh-TW", "tr", "ja", "ko"}},
  };
  for (const auto& c : cases) {
    for (const auto& t : allTables()) {
      const QString s = c.text(*t.table);
      EXPECT_EQ(s.count(kA), 1) << c.name << " " << t.code;
      // Both sides are booleans, so the check works in two directions: a listed language has to
      // start with the marker, and an unlisted one that starts with it fails too.
      EXPECT_EQ(s.startsWith(kA), c.first.count(t.code) == 1) << c.name << " " << t.code << ": " << u8(s);
      // Applied to listed languages only. French and Russian, for example, are in neither set of
      // TargetAddAmount: their amount may not come first, but whether it comes last is left open.
      if (c.last.count(t.code)) EXPECT_TRUE(s.endsWith(kA)) << c.name << " " << t.code << ": " << u8(s);
    }
  }
  EXPECT_EQ(u8(table("en").dashboardHoldingsFxMissing("EUR")), "No FX rate for EUR; cannot convert.");
  EXPECT_EQ(u8(table("zh").dashboardHoldingsFxMissing("EUR")), "缺少 EUR 汇率，无法换算。");
  EXPECT_EQ(u8(table("en").dashboardHoldingsTargetDistanceFromPrice("+5.0%")), "+5.0% from current price");
  EXPECT_EQ(u8(table("zh").dashboardHoldingsTargetDistanceFromPrice("+5.0%")), "距现价 +5.0%");
  EXPECT_EQ(u8(table("zh").dashboardHoldingsTargetSharesApprox("12")), "≈ 12股");
  EXPECT_EQ(u8(table("en").dashboardHoldingsTargetSharesApprox("12")), "≈ 12 shares");
}

TEST(HoldingsWidgetsTexts, FixedPercentBoundsFollowEachLanguagesNotation) {
  // Percent notation falls into three groups: sign first as in %100, a blank before the sign as in
  // "100 %", and the plain 100% for codes in neither set. A code belongs in one set at most, since
  // the Turkish branch is tested first.
  const Languages signFirst = {"tr"};
  const Languages blankBefore = {"de", "fr", "es"};
  for (const auto& t : allTables()) {
    const QString invalid = t.table->dashboardHoldingsWeightTargetInvalid();
    const QString exceeded = t.table->dashboardHoldingsWeightTargetExceeded(kA);
    QString zero = QStringLiteral("0%"), hundred = QStringLiteral("100%");
    if (signFirst.count(t.code)) {
      zero = QStringLiteral("%0");
      hundred = QStringLiteral("%100");
    } else if (blankBefore.count(t.code)) {
      zero = QStringLiteral("0 %");
      hundred = QStringLiteral("100 %");
    }
    EXPECT_TRUE(invalid.contains(zero) && invalid.contains(hundred)) << t.code << ": " << u8(invalid);
    // Just the fixed bound follows the language's notation here. The argument is a string
    // formatted by the caller, so the marker is checked separately and has to appear once.
    EXPECT_TRUE(exceeded.contains(hundred)) << t.code << ": " << u8(exceeded);
    EXPECT_EQ(exceeded.count(kA), 1) << t.code;
  }
  EXPECT_EQ(u8(table("en").dashboardHoldingsWeightTargetExceeded("35%")),
            "Target total cannot exceed 100%; up to 35% can be assigned.");
  EXPECT_EQ(u8(table("zh").dashboardHoldingsWeightTargetExceeded("35%")), "目标合计不能超过 100%，当前最多可设置 35%。");
  EXPECT_EQ(u8(table("en").dashboardHoldingsWeightTargetBudget("80%", "20%")), "Allocated 80% · Remaining 20%");
  EXPECT_EQ(u8(table("zh").dashboardHoldingsWeightTargetBudget("80%", "20%")), "已分配 80% · 剩余 20%");
}

TEST(HoldingsWidgetsTexts, CellsGivenInAnotherLanguageAreKept) {
  struct Case {
    std::string lang;
    QString text;
    // Expected values are QString here, so the comparison is made directly and u8() serves only to
    // make the failure message readable.
    QString expected;
  };
  const auto& it = table("it");
  const auto& ru = table("ru");
  const auto& zh = table("zh");
  const std::vector<Case> cases = {
      {"it", it.dashboardHoldingsViewGlobal(), QStringLiteral("Globale")},
      {"ru", ru.dashboardHoldingsViewDetail(), QStringLiteral("Детальный")},
      {"ru", ru.dashboardHoldingsRiskUnknown(), QStringLiteral("Неизвестный")},
      {"ru", ru.dashboardHoldingsShown(), QStringLiteral("Показано")},
      {"ru", ru.dashboardHoldingsHidden(), QStringLiteral("Скрыто")},
      {"ja", table("ja").dashboardHoldingsTargetSaved(), QStringLiteral("目標を保存しました。")},
      {"zh", zh.dashboardHoldingsWeightGroupAsset(), QStringLiteral("持仓占比")},
      {"fr", table("fr").dashboardHoldingsWeightOther(), QStringLiteral("Autres")},
      {"de", table("de").dashboardHoldingsWeightDetailShare(), QStringLiteral("Anteil")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.lang << ": " << u8(c.text);
}

TEST(HoldingsWidgetsTexts, SharedWordings) {
  for (const auto& t : allTables()) {
    // These texts are separate keys, so a translator can change one and leave the other behind.
    // Equality within the same table ties them together without fixing the wording itself.
    const auto& l = *t.table;
    // The asset grouping of the weight widget is named like the widget itself.
    EXPECT_EQ(l.dashboardHoldingsWeightGroupAsset(), l.dashboardHoldingsWeightWidgetTitle()) << t.code;
    // The amount field of the slice dialog is the same target amount as the holding dialog's.
    EXPECT_EQ(l.dashboardHoldingsWeightTargetAmount(), l.dashboardHoldingsTargetAmount()) << t.code;
  }
}

}  // namespace
}  // namespace cindral::dashboard_texts_test
