// The ECMAScript regex layer.
#include <gtest/gtest.h>

#include "features/mail/domain/mail_regex.h"

namespace cindral {
namespace {

// The classes are mixed: \s also takes Unicode spaces such as U+3000, while \d, \w and \b know
// ASCII only. So a Chinese character next to USD counts as a word boundary, and the dollar sign
// does not match before a final line feed.
TEST(MailRegex, EcmaScriptClasses) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"^a\\sb$", "a\u3000b", true},   {"^a\\sb$", "a\u00A0b", true},  {"^a\\Sb$", "a\u3000b", false},
      {"^\\d+$", "123", true},         {"^\\d+$", "１２３", false},    {"^[\\d,]+$", "1,000", true},
      {"\\bUSD\\b", "价格USD", true},  {"\\bUSD\\b", "XUSD", false},   {"\\bUSD\\b", "USD_", false},
      {"^\\w+$", "abc_1", true},       {"^\\w+$", "é", false},         {"^[\\s]+$", "\u3000 \t", true},
      {"^a.b$", "a\nb", false},        {"^ab$", "ab\n", false},       {"^a[$]$", "a$", true},
      {"^\\u4F60$", "你", true},      {"^(?:[-_=]\\s*){3,}$", "- - -", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mailRegex(QString::fromUtf8(c.pattern)).match(QString::fromUtf8(c.text)).hasMatch(), c.match)
        << c.pattern << " on " << c.text;
  }
  // The second argument turns on case-insensitive matching; without it case counts.
  EXPECT_TRUE(mailRegex("^buy$", true).match("BUY").hasMatch());
  EXPECT_FALSE(mailRegex("^buy$").match("BUY").hasMatch());
}

TEST(MailRegex, ValidatesPatternsAndBoundsBacktracking) {
  EXPECT_FALSE(mailRegexError("\\(([A-Z0-9.\\-]{1,20})\\)"));
  EXPECT_TRUE(mailRegexError("([A-Z"));
  // A catastrophic pattern gives up instead of running for ever.
  const QString hostile = QString(40, u'a') + u'!';
  // A run of 40 letters can be split among the nested repeats in 2^39 ways, and none reaches the
  // end because of the exclamation mark.
  EXPECT_FALSE(mailRegex("^(a+)+$").match(hostile).hasMatch());
}

}  // namespace
}  // namespace cindral
