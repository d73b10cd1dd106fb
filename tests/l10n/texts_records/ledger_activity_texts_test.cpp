/*
 * Checks texts for ledger activities, import errors, quote health and audits. Letter case
 * separates type names from status words, and arguments with odd spacing show whether a message
 * passes on exactly what it was given. Samples in English and Chinese pin the wording, while loops
 * over the tables check where the inserted values stand.
 */
#include <gtest/gtest.h>

#include "l10n/texts_records/tables.h"

namespace cindral::records_texts {
namespace {

TEST(LedgerActivitiesTexts, TypeLabelsAreCapitalisedQuoteStatusesAreNot) {
  const auto& en = table("en");
  for (const QString& s : {en.typeBuy(), en.typeSell(), en.typeDividend(), en.typeInterest(), en.typeDeposit(),
                           en.typeWithdrawal(), en.typeTransferIn(), en.typeTransferOut(), en.typeFee(), en.typeTax(),
                           en.typeSplit(), en.typeCredit(), en.typeAdjustment(), en.typeUnknown()}) {
    // Looks at the first character, so the label must not be empty. A new activity type is covered
    // only once it is added to the list above.
    EXPECT_TRUE(s.front().isUpper()) << u8(s);
  }
  EXPECT_EQ(u8(en.quoteImportStatusUpdate()), "update");
  EXPECT_EQ(u8(en.quoteImportStatusSkip()), "skip");
  EXPECT_EQ(u8(en.quoteImportStatusConflict()), "conflict");
  EXPECT_EQ(u8(en.quoteImportStatusInvalid()), "invalid");
  // The form's label of the type dropdown is a key of its own, not a type name.
  EXPECT_EQ(u8(en.activityTypeLabel()), "Activity type");
  EXPECT_EQ(u8(table("zh").activityTypeLabel()), "交易类型");
}

TEST(ImportIssuesTexts, ArgumentsAreInsertedUnchanged) {
  const QString field = QStringLiteral("Trade date");
  // The blanks at both ends and the month 13 are deliberate input: the message has to show the
  // value as received, neither trimmed nor read as a date.
  const QString odd = QStringLiteral(" 2024/13/01 ");
  // An empty value leaves the sentence open after the colon and its blank; no substitute text
  // appears.
  EXPECT_EQ(u8(table("en").importErrorInvalidValue(field, QString())), "Invalid Trade date: ");
  EXPECT_EQ(u8(table("zh").importErrorInvalidValue(QStringLiteral("日期"), QString())), "日期无效：");
  EXPECT_EQ(u8(table("en").importErrorMissingField(field)), "Trade date is required.");
  EXPECT_EQ(u8(table("zh").importErrorMissingField(QStringLiteral("日期"))), "日期不能为空。");
  EXPECT_EQ(u8(table("en").importErrorInvalidType(QStringLiteral("\"BUYY\""))), "Unknown type: \"BUYY\"");
  EXPECT_EQ(u8(table("zh").importErrorInvalidCurrency(QStringLiteral("usd "))), "无效币种：usd ");
  for (const auto& l : allTables()) {
    const auto& t = *l.table;
    const QString invalid = t.importErrorInvalidValue(field, odd);
    EXPECT_TRUE(invalid.contains(field) && invalid.endsWith(odd)) << l.code << ": " << u8(invalid);
    EXPECT_TRUE(t.importErrorInvalidType(odd).endsWith(odd)) << l.code;
    EXPECT_TRUE(t.importErrorInvalidCurrency(odd).endsWith(odd)) << l.code;
    // The field name may stand anywhere in this sentence, so it is only searched for. In the
    // messages above, the rejected value has to come last, trailing blank included.
    EXPECT_TRUE(t.importErrorMissingField(odd).contains(odd)) << l.code;
  }
}

TEST(DiagnosticsAuditsTexts, QuoteHealthCountsKeepTheirWording) {
  EXPECT_EQ(u8(table("en").settingsQuoteHealthSubtitle(1, 2)), "1 stale accounts · 2 stale assets");
  EXPECT_EQ(u8(table("zh").settingsQuoteHealthSubtitle(1, 2)), "1 个过期账户 · 2 个过期资产");
  // Zero counts are printed like other numbers, so both halves and the separator remain. The
  // wording doesn't change with the number either: 1 and 0 are both followed by "stale accounts".
  EXPECT_EQ(u8(table("en").settingsQuoteHealthSubtitle(0, 0)), "0 stale accounts · 0 stale assets");
  for (const auto& l : allTables()) {
    const QString s = l.table->settingsQuoteHealthSubtitle(71, 72);
    // The separator is part of the sequence, so it has to stand between the account count and the
    // asset count and not merely somewhere in the text.
    EXPECT_TRUE(inOrder(offsets(u8(s), {"71", " · ", "72"}))) << l.code << ": " << u8(s);
  }
  EXPECT_EQ(u8(table("zh").lotsEmpty()), "暂无 lot");
  EXPECT_EQ(u8(table("en").cashAuditPreviousPositive()), "last positive");
}

}  // namespace
}  // namespace cindral::records_texts
