/*
 * Checks the mailbox texts: the product name, fixed limits, bracketed notes, message counts and
 * plain labels. Limits that are written into the translations are searched for in each table,
 * while numbers passed as arguments are compared in full sentences for English and Chinese. The
 * bracket test works at two levels, first naming the exact style for some cells and then accepting
 * either style elsewhere.
 */
#include <gtest/gtest.h>

#include "l10n/texts_records/tables.h"

namespace cindral::records_texts {
namespace {

TEST(MailboxTexts, ProductNameAndFixedLimitsInEveryLanguage) {
  for (const auto& l : allTables()) {
    const auto& t = *l.table;
    EXPECT_TRUE(t.mailApplyMailboxBody().contains(QStringLiteral("Cindral"))) << l.code;
    // The blank in 256 KB is part of the match, so 256KB would fail here. These getters take no
    // argument, which means that a changed limit has to be edited in each translation.
    EXPECT_TRUE(t.mailMailLimitsPerMail().contains(QStringLiteral("256 KB"))) << l.code;
    EXPECT_TRUE(t.mailMailLimitsDaily().contains(QStringLiteral("100"))) << l.code;
  }
  EXPECT_EQ(u8(table("en").mailMailLimitsPerMail()), "Single mail limit 256 KB");
  EXPECT_EQ(u8(table("en").mailMailLimitsDaily()), "Daily mail limit: 100");
}

// The brackets are stored inside the translated text, so code that shows these notes must not add
// its own pair.
TEST(MailboxTexts, ParenthesesBelongToTheText) {
  struct Case {
    std::string code;
    QString (AppLocalizations::*text)() const;
    // The brackets are kept as C strings because a full-width one takes several bytes in UTF-8 and
    // does not fit in a char. QString::fromUtf8 decodes them before the comparison.
    const char* open;
    const char* close;
  };
  const Case fullWidth[] = {
      {"ja", &AppLocalizations::mailNoSubject, "（", "）"},
      {"ja", &AppLocalizations::mailMailLimitsTooLargeNote, "（", "）"},
      {"zh", &AppLocalizations::mailMailLimitsTooLargeNote, "（", "）"},
  };
  for (const auto& c : fullWidth) {
    const QString s = (table(c.code).*c.text)();
    EXPECT_TRUE(s.startsWith(QString::fromUtf8(c.open)) && s.endsWith(QString::fromUtf8(c.close))) << c.code << ": "
                                                                                                    << u8(s);
  }
  for (const auto& l : allTables()) {
    for (const QString& s : {l.table->mailNoSubject(), l.table->mailMailLimitsTooLargeNote()}) {
      // Both ends must use the same style. A text that opens with an ASCII bracket and closes with
      // a full-width one makes both flags false and fails.
      const bool half = s.startsWith(u'(') && s.endsWith(u')');
      // 0xFF08 and 0xFF09 are the full-width left and right parentheses.
      const bool full = s.startsWith(QChar(0xFF08)) && s.endsWith(QChar(0xFF09));
      EXPECT_TRUE(half || full) << l.code << ": " << u8(s);
    }
  }
  EXPECT_EQ(u8(table("en").mailNoSubject()), "(No subject)");
  EXPECT_EQ(u8(table("en").mailMailLimitsTooLargeNote()), "(Oversized mails will lose their body)");
}

TEST(MailboxTexts, CountsAndSizes) {
  const struct {
    std::string code;
    // Stores the result of the call, since some of these functions take an int and
    // mailMailLimitsStorage takes a string.
    QString got;
    std::string want;
  } cases[] = {
      {"en", table("en").mailUnreadCount(3), "3 unread"},
      {"zh", table("zh").mailUnreadCount(3), "未读 3 封"},
      {"en", table("en").mailReadCount(4), "4 read"},
      {"zh", table("zh").mailSelected(2), "已选 2 封"},
      {"en", table("en").mailMarkedRead(2), "Marked 2 as read"},
      {"en", table("en").mailTrimmedRead(50), "Older read mail was cleaned up; only the latest 50 are kept."},
      {"zh", table("zh").mailTrimmedRead(50), "已读的过期邮件已清理，仅保留最近 50 封"},
      {"en", table("en").mailMailLimitsStorage(QStringLiteral("20 MB")), "Mailbox storage limit 20 MB"},
      {"zh", table("zh").mailMailLimitsRead(200), "已读保留最近 200 封"},
  };
  for (const auto& c : cases) EXPECT_EQ(u8(c.got), c.want) << c.code;
}

// Pairs translated cells with the English text of the same key. If a key were wired to the wrong
// cell, its English line would show which meaning was intended.
TEST(MailboxTexts, GivenCellsInOtherLanguagesAndTheirEnglish) {
  const struct {
    std::string code;
    QString (AppLocalizations::*text)() const;
    std::string want;
  } cases[] = {
      {"fr", &AppLocalizations::mailDisabled, "Désactivée"},
      {"fr", &AppLocalizations::mailRotateTitle, "Changer l'adresse de la boîte mail"},
      {"zh", &AppLocalizations::mailReplace, "更换"},
      {"ru", &AppLocalizations::mailRefresh, "Обновить"},
      {"zh", &AppLocalizations::mailFilterAll, "全部"},
      {"en", &AppLocalizations::mailDisabled, "Disabled"},
      {"en", &AppLocalizations::mailRotateTitle, "Change mailbox address"},
      {"en", &AppLocalizations::mailReplace, "Change"},
      {"en", &AppLocalizations::mailRefresh, "Refresh"},
      {"en", &AppLocalizations::mailFilterAll, "All"},
  };
  for (const auto& c : cases) EXPECT_EQ(u8((table(c.code).*c.text)()), c.want) << c.code;
}

}  // namespace
}  // namespace cindral::records_texts
