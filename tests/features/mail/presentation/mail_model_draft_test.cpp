// The template editor's state: building a template, pattern validation and
// Apply JSON.
#include <gtest/gtest.h>

#include "features/mail/presentation/mail_model_draft.h"

namespace cindral::mail {
namespace {

// A blank name takes the fallback passed in, and an empty currency becomes USD. The id stays empty
// because this draft has none.
TEST(MailModelDraft, BuildsFromTheTypedState) {
  MailModelDraft d;
  d.name = QStringLiteral("   ");
  d.keywords = QStringLiteral("HSBC,匯豐 hang seng");
  d.senders = QStringLiteral("a@b.c， d@e.f");
  d.currency = QStringLiteral(" hkd ");
  const MailModel m = buildMailModel(d, QStringLiteral("My model"));
  EXPECT_EQ(m.id, "");
  EXPECT_EQ(m.name, "My model");
  EXPECT_EQ(m.keywords, (QStringList{"HSBC", "匯豐", "hang", "seng"}));
  EXPECT_EQ(m.senderPatterns, (QStringList{"a@b.c", "d@e.f"}));
  EXPECT_EQ(m.defaultCurrency, "HKD");
  EXPECT_FALSE(m.isSystem);
  d.currency.clear();
  EXPECT_EQ(buildMailModel(d, "x").defaultCurrency, "USD");
}

TEST(MailModelDraft, FirstInvalidPatternOfAnyField) {
  MailModelDraft d;
  MailFieldRule ok;
  ok.patterns = {QStringLiteral("\\d+")};
  MailFieldRule bad;
  bad.labels = {QStringLiteral("(")};  // labels are not patterns
  bad.patterns = {QStringLiteral("ok"), QStringLiteral("("), QStringLiteral("[")};
  // The bad rule sits under a name the editor need not show, since its patterns must be checked
  // all the same. "(" is reported because it comes before "[".
  d.fields = {{"price", ok}, {"hiddenField", bad}};
  EXPECT_EQ(firstInvalidMailPattern(d), std::optional<QString>("("));
  d.fields.removeLast();
  EXPECT_EQ(firstInvalidMailPattern(d), std::nullopt);
}

TEST(MailModelDraft, ApplyJsonKeepsTheOwnId) {
  MailModelDraft d;
  d.id = QStringLiteral("mdl_own");
  // A built-in template serves as a complete sample, so the fields compared below are real ones.
  MailModel pasted = systemMailModels().front();
  pasted.id = QStringLiteral("other");
  pasted.timezone = QStringLiteral("Asia/Hong_Kong");
  ASSERT_TRUE(applyMailModelJson(d, pasted.encode()));
  EXPECT_EQ(d.id, "mdl_own");
  EXPECT_EQ(d.name, pasted.name);
  const MailModel built = buildMailModel(d, "x");
  // The pasted time zone is not carried through the draft into the built template.
  EXPECT_EQ(built.timezone, std::nullopt);
  EXPECT_EQ(built.fields, pasted.fields);

  // The copy is taken after a successful paste, so a failed one that cleared or half filled the
  // draft would show.
  const MailModelDraft before = d;
  EXPECT_FALSE(applyMailModelJson(d, QStringLiteral("{not json")));
  EXPECT_EQ(d.name, before.name);
  EXPECT_EQ(d.keywords, before.keywords);
}

}  // namespace
}  // namespace cindral::mail
