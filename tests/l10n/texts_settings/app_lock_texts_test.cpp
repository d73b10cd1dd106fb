/*
 * Checks the app lock texts: the timeout choice, the message after too many wrong PINs, and the
 * product name. The loops test where the number stands in each sentence, and exact strings cover a
 * few languages.
 */
#include <gtest/gtest.h>

#include "l10n/texts_settings/text_tables.h"

namespace cindral::texts_test {
namespace {

TEST(AppLockTexts, LockTimeoutPrintsSecondsUnchanged) {
  // The longest choice stays 300 seconds; nothing converts it to minutes.
  EXPECT_EQ(u8(table("en").settingsLockTimeoutSeconds(300)), "300 seconds");
  EXPECT_EQ(u8(table("zh").settingsLockTimeoutSeconds(300)), "300 秒");
  EXPECT_EQ(u8(table("ko").settingsLockTimeoutSeconds(300)), "300초");
  for (const auto& t : allTables()) {
    // rfind from position 0 matches only at the start, so each text must open with the number
    // itself.
    EXPECT_EQ(u8(t.table->settingsLockTimeoutSeconds(300)).rfind("300", 0), 0u) << t.code;
  }
}

TEST(AppLockTexts, LockedOutKeepsCountInsideTheSentence) {
  EXPECT_EQ(u8(table("en").pinLockedOut(42)), "Too many attempts. Try again in 42s.");
  EXPECT_EQ(u8(table("zh").pinLockedOut(42)), "尝试次数过多，请 42 秒后重试。");
  EXPECT_EQ(u8(table("ja").pinLockedOut(42)), "試行回数が多すぎます。42 秒後にもう一度お試しください。");
  for (const auto& t : allTables()) {
    const std::string s = u8(t.table->pinLockedOut(42));
    const auto at = s.find("42");
    // This has to stop the test, because npos would pass the next check and npos + 2 would wrap
    // round to 1 and pass the one after.
    ASSERT_NE(at, std::string::npos) << t.code;
    EXPECT_GT(at, 0u) << t.code;
    // The marker is two characters long, so at + 2 is where the rest begins. It must lie before
    // the end, which leaves at least a unit or a full stop after the number.
    EXPECT_LT(at + 2, s.size()) << t.code;
  }
  // Turkish, like Japanese, states the lock-out first and the wait second.
  const std::string tr = u8(table("tr").pinLockedOut(42));
  EXPECT_LT(tr.find(". "), tr.find("42")) << tr;
}

TEST(AppLockTexts, ProductNameInLockTexts) {
  for (const auto& t : allTables()) {
    EXPECT_TRUE(t.table->settingsAppLockSubtitle().contains(QStringLiteral("Cindral"))) << t.code;
    EXPECT_TRUE(t.table->lockBiometricPrompt().contains(QStringLiteral("Cindral"))) << t.code;
  }
  EXPECT_EQ(u8(table("en").lockBiometricPrompt()), "Unlock Cindral");
}

}  // namespace
}  // namespace cindral::texts_test
