/*
 * Checks mail texts that take arguments: positions, names, sizes, symbols and error details. Each
 * test pairs exact strings for a few languages with looser rules, such as "the argument appears
 * somewhere", which the loops over allTables() apply to the rest. Getters without arguments are
 * tested through pointers to members, while texts with arguments are formatted first and stored as
 * finished strings.
 */
#include <gtest/gtest.h>

#include "l10n/texts_records/tables.h"

namespace cindral::records_texts {
namespace {

TEST(MailTemplatesTexts, CandidatePositionAndCount) {
  EXPECT_EQ(u8(table("en").mailCandidate(2, 5)), "2 of 5");
  EXPECT_EQ(u8(table("zh").mailCandidate(2, 5)), "第 2/5 笔");
  // Japanese puts the total before the position, so mailCandidate(2, 5) shows 5 first. This is why
  // the loop below asks only that both numbers appear and says nothing about their order.
  EXPECT_EQ(u8(table("ja").mailCandidate(2, 5)), "5 件中 2 件目");
  EXPECT_EQ(u8(table("zh").mailCandidateShort(3)), "第 3 笔");
  for (const auto& l : allTables()) {
    // 71 and 72 differ in their last digit, so finding one cannot stand in for the other. A table
    // that printed the position twice would fail on 72.
    const std::string s = u8(l.table->mailCandidate(71, 72));
    EXPECT_NE(s.find("71"), std::string::npos) << l.code;
    EXPECT_NE(s.find("72"), std::string::npos) << l.code;
    EXPECT_NE(u8(l.table->mailCandidateShort(73)).find("73"), std::string::npos) << l.code;
  }
}

TEST(MailTemplatesTexts, DeleteConfirmationQuotesTheName) {
  const QString name = QStringLiteral("HSBC HK");
  // The quotation marks belong to the translation, not to the name, and differ by language. German
  // opens low and closes high, and French puts blanks inside its marks.
  const std::pair<std::string, std::string> cases[] = {
      {"en", "\"HSBC HK\""}, {"zh", "「HSBC HK」"},  {"zh-TW", "「HSBC HK」"},
      {"ja", "「HSBC HK」"}, {"de", "„HSBC HK“"}, {"fr", "« HSBC HK »"},
  };
  for (const auto& [code, quoted] : cases) {
    // Only the quoted name is searched for, so the sentence around it may change freely. The exact
    // sentences are fixed below for English and Chinese alone.
    EXPECT_NE(u8(table(code).mailDeleteModelBody(name)).find(quoted), std::string::npos)
        << code << ": " << u8(table(code).mailDeleteModelBody(name));
  }
  EXPECT_EQ(u8(table("en").mailDeleteModelBody(name)), "Delete \"HSBC HK\"?");
  EXPECT_EQ(u8(table("zh").mailDeleteModelBody(name)), "确定删除「HSBC HK」吗？");
}

TEST(MailTemplatesTexts, OversizedMailStatesTheLimitAndItsOwnSize) {
  // The sample size does not contain 256, so finding 256 in the message proves that the limit
  // itself is written there.
  const QString size = QStringLiteral("300.5 KB");
  for (const auto& l : allTables()) {
    const QString s = l.table->mailTooLargeMessage(size);
    EXPECT_TRUE(s.contains(size)) << l.code;
    EXPECT_TRUE(s.contains(QStringLiteral("256"))) << l.code;
  }
  // These five tables write the limit without a blank, as 256KB. The loop above asks the others
  // only for the digits, which leaves their spacing and unit open.
  for (const char* code : {"en", "zh", "zh-TW", "ja", "ko"}) {
    EXPECT_TRUE(table(code).mailTooLargeMessage(size).contains(QStringLiteral("256KB"))) << code;
  }
  EXPECT_EQ(u8(table("zh").mailTooLargeMessage(size)),
            "这封邮件大小 300.5 KB，超过 256KB 上限，未保存原始邮件；无法自动解析交易。可以直接标记为已读。");
}

TEST(MailTemplatesTexts, FormLinesAndNotes) {
  const struct {
    std::string code;
    // Holds the formatted text rather than a getter, because the functions take different numbers
    // of arguments and could not share one pointer type. The calls run while the array is being
    // built.
    QString got;
    std::string want;
  } cases[] = {
      {"en", table("en").mailAutoCreateAsset(QStringLiteral("0700"), QStringLiteral("HKD")),
       "Create asset 0700 · HKD automatically"},
      {"zh", table("zh").mailAutoCreateAsset(QStringLiteral("0700"), QStringLiteral("HKD")), "自动创建资产 0700 · HKD"},
      {"en", table("en").mailDetectedSymbol(QString()), "Detected symbol: "},
      {"zh", table("zh").mailDetectedSymbol(QStringLiteral("AAPL")), "识别代码：AAPL"},
      {"zh", table("zh").mailOrderNote(QStringLiteral("A1")), "交易编号 A1"},
      {"en", table("en").mailAccountNote(QStringLiteral("X")), "Account X"},
      {"en", table("en").mailKeywords(QStringLiteral("HSBC、汇丰")), "Keywords: HSBC、汇丰"},
      {"zh", table("zh").mailSaveReadFailed(QStringLiteral("E")), "活动已保存，但邮件标记已读失败：E"},
  };
  for (const auto& c : cases) EXPECT_EQ(u8(c.got), c.want) << c.code;
}

TEST(MailTemplatesTexts, GivenCellsInOtherLanguages) {
  const struct {
    std::string code;
    QString (AppLocalizations::*text)() const;
    std::string want;
  } cases[] = {
      {"zh", &AppLocalizations::mailMarkReadTooltip, "标记为已读"}, {"de", &AppLocalizations::mailPasteClipboard, "Einfügen"},
      {"zh", &AppLocalizations::mailActivityType, "活动类型"},      {"zh", &AppLocalizations::mailNewAsset, "新建资产"},
      {"zh", &AppLocalizations::mailNotes, "备注"},                 {"zh", &AppLocalizations::mailTax, "税"},
      {"zh", &AppLocalizations::mailStatus, "状态"},                {"it", &AppLocalizations::mailNoKeywords, "Nessuna"},
      {"zh", &AppLocalizations::mailFieldAction, "交易方向"},       {"en", &AppLocalizations::mailNoKeywords, "None"},
      {"en", &AppLocalizations::mailPasteClipboard, "Paste"},
  };
  for (const auto& c : cases) EXPECT_EQ(u8((table(c.code).*c.text)()), c.want) << c.code;
}

}  // namespace
}  // namespace cindral::records_texts
