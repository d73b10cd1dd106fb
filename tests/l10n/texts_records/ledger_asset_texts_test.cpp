/*
 * Checks wording in the language tables, either as a rule over what allTables() returns or as
 * exact strings for single languages. Exact cases sit in small arrays of language code, getter and
 * wanted text, so one loop can look up the table and call the getter.
 */
#include <gtest/gtest.h>

#include "l10n/texts_records/tables.h"

namespace cindral::records_texts {
namespace {

TEST(LedgerAssetsTexts, JoinedLabelsCarryNoSeparator) {
  // The screens add " · ", ": " or a blank after these.
  for (const auto& l : allTables()) {
    const auto& t = *l.table;
    for (const QString& s : {t.taxonomySystem(), t.accountsHistoricalPnlTotal(), t.commonPrevious(),
                             t.taxonomyDeleteBlocked(), t.taxonomyCategoryDeleteBlocked()}) {
      // Rejects the ASCII colon, the full-width colon (0xFF1A), a plain blank and the middle dot
      // (0xB7). A label that ended in one of these would show the separator twice once a screen
      // adds its own.
      EXPECT_FALSE(s.endsWith(u':') || s.endsWith(QChar(0xFF1A)) || s.endsWith(u' ') || s.endsWith(QChar(0xB7)))
          << l.code << ": " << u8(s);
    }
  }
}

TEST(LedgerAssetsTexts, EnglishAndChineseOfTheForms) {
  const struct {
    std::string code;
    // A pointer to member holds the getter unbound, so the same one can be called on different
    // tables. It fits only getters without arguments.
    QString (AppLocalizations::*text)() const;
    std::string want;
  } cases[] = {
      {"en", &AppLocalizations::assetsOccSymbol, "OCC option symbol"},
      {"zh", &AppLocalizations::assetsOccSymbol, "OCC 期权代码"},
      {"zh", &AppLocalizations::assetsSearchLabel, "搜索标的"},
      {"zh", &AppLocalizations::portfoliosColor, "颜色（十六进制）"},
      {"en", &AppLocalizations::portfoliosColor, "Color (hex)"},
      {"zh", &AppLocalizations::commonOptional, "选填"},
      {"zh", &AppLocalizations::supportMessage, "遇到任何问题或有任何改进建议可联系我们，我们将在24小时内回复您。"},
      {"zh", &AppLocalizations::accountSignInInvalid, "账号或密码错误，请重试。"},
  };
  for (const auto& c : cases) EXPECT_EQ(u8((table(c.code).*c.text)()), c.want) << c.code;
  for (const auto& l : allTables()) {
    EXPECT_TRUE(l.table->supportMessage().contains(QStringLiteral("24"))) << l.code;
  }
}

}  // namespace
}  // namespace cindral::records_texts
