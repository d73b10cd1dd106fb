/*
 * Checks the settings and navigation texts that join a number or a label to fixed words. Exact
 * strings pin a few languages, then a loop over the tables checks where the number, separator or
 * label stands.
 */
#include <gtest/gtest.h>

#include "l10n/texts_settings/text_tables.h"

namespace cindral::texts_test {
namespace {

// With start position 0, rfind() can match at index 0 alone, so it does not scan the rest of the
// string.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
  // The size test must come first: for a shorter s the unsigned subtraction would wrap round and
  // compare() would throw.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(SettingsPagesTexts, RetainedFileCountLeadsExceptInRussianAndKorean) {
  const std::vector<std::pair<std::string, std::string>> exact = {
      {"en", "5 files"}, {"zh", "5 个"}, {"ru", "Файлов: 5"}, {"ko", "파일 5개"}};
  for (const auto& [lang, want] : exact) {
    EXPECT_EQ(u8(table(lang).settingsLogRetainedFilesValue(5)), want) << lang;
  }
  for (const auto& t : allTables()) {
    // These two put the number after a word and are covered by the exact list above.
    if (t.code == "ru" || t.code == "ko") continue;
    // The space is part of the prefix, so "50 files" or a unit joined to the digit fails.
    EXPECT_TRUE(startsWith(u8(t.table->settingsLogRetainedFilesValue(5)), "5 ")) << t.code;
  }
}

TEST(SettingsPagesTexts, FileSizeKeepsUnitAfterNumber) {
  const std::vector<std::pair<std::string, std::string>> exact = {
      {"en", "10 MB"}, {"zh", "10 MB"}, {"fr", "10 Mo"}, {"ru", "10 МБ"}};
  for (const auto& [lang, want] : exact) {
    EXPECT_EQ(u8(table(lang).settingsLogMaxFileSizeValue(10)), want) << lang;
  }
  for (const auto& t : allTables()) {
    EXPECT_TRUE(startsWith(u8(t.table->settingsLogMaxFileSizeValue(10)), "10 ")) << t.code;
  }
}

TEST(SettingsPagesTexts, MarketColourLabelsUseMiddleDot) {
  EXPECT_EQ(u8(table("en").settingsMarketColorGreenUpRedDown()), "Green up · red down");
  EXPECT_EQ(u8(table("en").settingsMarketColorRedUpGreenDown()), "Red up · green down");
  for (const auto& t : allTables()) {
    EXPECT_NE(u8(t.table->settingsMarketColorGreenUpRedDown()).find(" · "), std::string::npos) << t.code;
    EXPECT_NE(u8(t.table->settingsMarketColorRedUpGreenDown()).find(" · "), std::string::npos) << t.code;
    // Catches one label pasted over the other, which both separator checks would let through.
    EXPECT_NE(t.table->settingsMarketColorGreenUpRedDown(), t.table->settingsMarketColorRedUpGreenDown())
        << t.code;
  }
}

TEST(SettingsPagesTexts, EditingOrientationEndsWithTheLabel) {
  EXPECT_EQ(u8(table("en").navigationEditingOrientation(QStringLiteral("Portrait"))), "Editing: Portrait");
  EXPECT_EQ(u8(table("zh").navigationEditingOrientation(QStringLiteral("竖屏"))), "正在编辑：竖屏");
  for (const auto& t : allTables()) {
    // The label must come last with nothing after it, not even a closing full stop.
    EXPECT_TRUE(endsWith(u8(t.table->navigationEditingOrientation(QStringLiteral("X"))), "X")) << t.code;
  }
}

}  // namespace
}  // namespace cindral::texts_test
