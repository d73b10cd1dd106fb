// The mail texts over the English and Chinese tables.
#include <gtest/gtest.h>

#include <QLocale>

#include <memory>

#include "features/mail/domain/mail_strings.h"
#include "l10n/generated/app_localizations.h"

namespace cindral {
namespace {

// Looks up the text table for a language name and hands ownership to the caller. Each test keeps
// the result in a local declared before the MailStrings built on it; locals are destroyed in
// reverse order, so the table outlives its user.
std::unique_ptr<const AppLocalizations> table(const char* name) {
  // The wrapper takes over the pointer from the lookup, so the table is deleted when the test's
  // local goes out of scope.
  return std::unique_ptr<const AppLocalizations>(lookupAppLocalizations(QLocale(QString::fromLatin1(name))));
}

// Pins the exact English wording. The plain texts go through a table of rows and the texts with
// arguments are checked one by one below it, so a change of wording in the English table has to be
// repeated here.
TEST(MailStrings, EnglishTexts) {
  const auto en = table("en");
  const MailStrings s(*en);
  // One row per text without arguments. The getter has already run when the row is built, so the
  // loop that follows only compares strings.
  struct Row {
    // Used only in the failure message. It is the getter's name except for "delete", whose getter
    // is deleteText() because delete is a reserved word in C++.
    const char* member;
    QString actual;
    // Held as UTF-8 bytes, since some texts contain arrows, an ellipsis or other characters
    // outside ASCII.
    const char* expected;
  };
  // Several getters share one wording: none and noKeywords both give "None", and the three
  // mark-read getters all give "Mark read". The expected text alone would therefore not tell which
  // row failed, which is why each row carries a name. Such getters stay separate rows so that each
  // can be reworded without hiding a change in another.
  const Row rows[] = {
      {"accountMapping", s.accountMapping(), "Account mapping"},
      {"accountMappingEmpty", s.accountMappingEmpty(), "No account mappings configured"},
      {"accountMappingHint", s.accountMappingHint(), "Select an account by keyword. Keywords can match the account hint, currency or raw text, e.g. USD → HSBC USD account."},
      {"accountMappingKeyword", s.accountMappingKeyword(), "Matching keyword"},
      {"actionMapping", s.actionMapping(), "Action mapping"},
      {"actionMappingEmpty", s.actionMappingEmpty(), "No trade side mappings configured"},
      {"actionMappingHintText", s.actionMappingHintText(), "Map action text from mail to a canonical transaction type."},
      {"active", s.active(), "Receiving"},
      {"activityType", s.activityType(), "Activity type"},
      {"addAccountMapping", s.addAccountMapping(), "Add account mapping"},
      {"addActionMapping", s.addActionMapping(), "Add mapping"},
      {"addValue", s.addValue(), "Add"},
      {"advancedJson", s.advancedJson(), "Advanced JSON"},
      {"amount", s.amount(), "Amount"},
      {"applyJson", s.applyJson(), "Apply JSON"},
      {"applyMailbox", s.applyMailbox(), "Request a mailbox"},
      {"applyMailboxBody", s.applyMailboxBody(), "A random mailbox address will be assigned. Forward broker trade notifications to it, then review, parse and record trades in Cindral."},
      {"asset", s.asset(), "Asset"},
      {"basicInfo", s.basicInfo(), "Basic info"},
      {"cancel", s.cancel(), "Cancel"},
      {"copied", s.copied(), "Mailbox address copied"},
      {"copy", s.copy(), "Copy"},
      {"copyModel", s.copyModel(), "Copy"},
      {"currentModelLabel", s.currentModelLabel(), "Parsing model"},
      {"defaultCurrency", s.defaultCurrency(), "Default currency"},
      {"defaultModelName", s.defaultModelName(), "My model"},
      {"delete", s.deleteText(), "Delete"},
      {"deleteModelTitle", s.deleteModelTitle(), "Delete model"},
      {"disabled", s.disabled(), "Disabled"},
      {"draft", s.draft(), "Draft"},
      {"edit", s.edit(), "Edit"},
      {"editModelTitle", s.editModelTitle(), "Edit parsing model"},
      {"emptyModelsBody", s.emptyModelsBody(), "Copy a system model and edit it, or create a new one."},
      {"emptyModelsTitle", s.emptyModelsTitle(), "No custom models yet"},
      {"enable", s.enable(), "Enable receiving"},
      {"excludeLabels", s.excludeLabels(), "Exclude labels"},
      {"fee", s.fee(), "Fee"},
      {"fieldMapping", s.fieldMapping(), "Field mapping"},
      {"fieldMappingHintText", s.fieldMappingHintText(), "Configure labels, exclusions and regex patterns for each canonical field."},
      {"filterAll", s.filterAll(), "All"},
      {"forwardGuide", s.forwardGuide(), "Forwarding guide"},
      {"forwardGuideGmail", s.forwardGuideGmail(), "Gmail: web Settings → Filters and blocked addresses → Create a new filter, set sender/subject conditions, enable forwarding (verify the destination address first)."},
      {"forwardGuideICloud", s.forwardGuideICloud(), "iCloud Mail: web → Settings → Rules → Add a rule, configure matching conditions and a forwarding action."},
      {"forwardGuideOutlook", s.forwardGuideOutlook(), "Outlook web: Mail settings → Rules → New rule, match sender + subject, and prefer Redirect."},
      {"forwardHint", s.forwardHint(), "Create a mailbox filter to forward broker trade confirmations to the system-assigned address automatically."},
      {"invalidJson", s.invalidJson(), "Invalid model JSON"},
      {"invalidPattern", s.invalidPattern(), "Invalid regular expression"},
      {"labels", s.labels(), "Labels"},
      {"mailActionText", s.mailActionText(), "Text in mail"},
      {"mailDetailTitle", s.mailDetailTitle(), "Parse mail"},
      {"mailLimits", s.mailLimits(), "Mail limits"},
      {"mailLimitsDaily", s.mailLimitsDaily(), "Daily mail limit: 100"},
      {"mailLimitsPerMail", s.mailLimitsPerMail(), "Single mail limit 256 KB"},
      {"mailLimitsTooLargeNote", s.mailLimitsTooLargeNote(), "(Oversized mails will lose their body)"},
      {"manualContent", s.manualContent(), "Paste trade details, mail text or OCR text"},
      {"manualInputHint", s.manualInputHint(), "Supports broker trade emails, SMS, or text extracted from images."},
      {"manualInputTitle", s.manualInputTitle(), "Paste trade confirmation"},
      {"manualParseTitle", s.manualParseTitle(), "Parse mail or text"},
      {"manualPreviewTitle", s.manualPreviewTitle(), "Original text"},
      {"markRead", s.markRead(), "Mark read"},
      {"markReadDone", s.markReadDone(), "Mark read"},
      {"markReadTooltip", s.markReadTooltip(), "Mark read"},
      {"matchKeywords", s.matchKeywords(), "Match keywords"},
      {"matchKeywordsHint", s.matchKeywordsHint(), "Comma or space separated, e.g. HSBC"},
      {"missingRawMessage", s.missingRawMessage(), "The body failed to save. You can mark this mail read."},
      {"modelName", s.modelName(), "Model name"},
      {"modelNameRequired", s.modelNameRequired(), "Enter a model name"},
      {"modelsIntro", s.modelsIntro(), "Parsing models decide how fields and trade sides are extracted from mail or text."},
      {"modelsTitle", s.modelsTitle(), "Parsing models"},
      {"modelsTooltip", s.modelsTooltip(), "Parsing models"},
      {"myModels", s.myModels(), "My models"},
      {"newAsset", s.newAsset(), "New asset"},
      {"newModel", s.newModel(), "New model"},
      {"newModelTitle", s.newModelTitle(), "New parsing model"},
      {"noBodyShort", s.noBodyShort(), "No body"},
      {"noKeywords", s.noKeywords(), "None"},
      {"noMail", s.noMail(), "No mail"},
      {"noMailHint", s.noMailHint(), "New trade confirmation mails will appear here."},
      {"noMore", s.noMore(), "No more mail"},
      {"none", s.none(), "None"},
      {"noSubject", s.noSubject(), "(No subject)"},
      {"notes", s.notes(), "Notes"},
      {"notFoundBody", s.notFoundBody(), "No body found"},
      {"ocrProcessing", s.ocrProcessing(), "Recognizing…"},
      {"ocrUnsupported", s.ocrUnsupported(), "OCR is not supported on this platform"},
      {"parseContent", s.parseContent(), "Parse"},
      {"parseContentRequired", s.parseContentRequired(), "Paste or recognize mail content first"},
      {"pasteClipboard", s.pasteClipboard(), "Paste"},
      {"patterns", s.patterns(), "Regex patterns"},
      {"pause", s.pause(), "Pause receiving"},
      {"pending", s.pending(), "Pending"},
      {"pleaseAddAccount", s.pleaseAddAccount(), "Add an account first"},
      {"posted", s.posted(), "Posted"},
      {"recognizeImage", s.recognizeImage(), "Recognize image"},
      {"refresh", s.refresh(), "Refresh"},
      {"replace", s.replace(), "Change"},
      {"resetInput", s.resetInput(), "Edit input"},
      {"retry", s.retry(), "Retry"},
      {"rotate", s.rotate(), "Change address"},
      {"rotateBody", s.rotateBody(), "The old address stops receiving immediately. Update the forwarding address in your broker. The old address will not be assigned to anyone else."},
      {"rotateTitle", s.rotateTitle(), "Change mailbox address"},
      {"save", s.save(), "Save"},
      {"saveAndRead", s.saveAndRead(), "Save and mark read"},
      {"selectAccountError", s.selectAccountError(), "Select an account"},
      {"selectAssetError", s.selectAssetError(), "Select an asset"},
      {"senders", s.senders(), "Sender patterns"},
      {"standardAction", s.standardAction(), "Standard action"},
      {"status", s.status(), "Status"},
      {"subtitle", s.subtitle(), "Request a mailbox to receive and parse broker trade notifications"},
      {"systemMailbox", s.systemMailbox(), "System mailbox"},
      {"systemModels", s.systemModels(), "System models"},
      {"tax", s.tax(), "Tax"},
      {"title", s.title(), "Mail transactions"},
      {"tooLargeShort", s.tooLargeShort(), "Too large"},
      {"tradeTime", s.tradeTime(), "Trade time"},
  };
  // EXPECT_EQ does not stop the test, so a single run lists every row that differs, each with its
  // member name.
  for (const Row& r : rows) EXPECT_EQ(r.actual, QString::fromUtf8(r.expected)) << r.member;

  // From here on the texts take arguments. Each check passes a sample value and compares the whole
  // sentence, which fixes both the wording and the place where the value lands.
  EXPECT_EQ(s.accountNote("HK-1"), "Account HK-1");
  // The symbol comes first and the currency second, in the same order as in the finished text.
  EXPECT_EQ(s.autoCreateAsset("AAPL", "USD"), QString::fromUtf8("Create asset AAPL · USD automatically"));
  // The two numbers differ on purpose of the check: with swapped arguments the result would be "5
  // of 2".
  EXPECT_EQ(s.candidate(2, 5), "2 of 5");
  // The quotation marks belong to the text, so the caller passes the bare model name.
  EXPECT_EQ(s.deleteModelBody("Mine"), "Delete \"Mine\"?");
  // The symbol is passed as a string, which keeps its leading zeros; as a number 00700 would come
  // out as 700.
  EXPECT_EQ(s.detectedSymbol("00700"), "Detected symbol: 00700");
  EXPECT_EQ(s.keywords("hsbc"), "Keywords: hsbc");
  // The size arrives already formatted with its unit, unlike the counts further down, which are
  // passed as numbers.
  EXPECT_EQ(s.mailLimitsStorage("20 MB"), "Mailbox storage limit 20 MB");
  EXPECT_EQ(s.orderNote("O-1"), "Order O-1");
  // The error detail is appended unchanged after the colon. The sentence first says that the
  // activity was saved, so the user can tell this case from a failed save.
  EXPECT_EQ(s.saveReadFailed("boom"), "Activity saved, but marking the mail read failed: boom");
  // Only the size of the mail is filled in. The 256KB limit is part of the fixed wording here and
  // in mailLimitsPerMail, so a different limit would need both texts changed.
  EXPECT_EQ(s.tooLargeMessage("300 KB"),
            "This mail is 300 KB, above the 256KB limit. The raw message was not stored, so it cannot be parsed "
            "automatically. You can mark it read.");
  // Counts go in as plain decimal numbers.
  EXPECT_EQ(s.selected(12345), "12345 selected");
  // Counts of 1000 and more are used because they would reveal digit grouping: a locale-formatted
  // number would give "Marked 1,000 as read" and fail.
  EXPECT_EQ(s.markedRead(1000), "Marked 1000 as read");
  EXPECT_EQ(s.readCount(2000), "2000 read");
  EXPECT_EQ(s.unreadCount(3), "3 unread");
  // Here the count sits in the middle of the second clause, so the text on both sides of it is
  // checked as well.
  EXPECT_EQ(s.trimmedRead(50), "Older read mail was cleaned up; only the latest 50 are kept.");
  // The read and unread limits use different numbers, 1500 and 300, and each sentence names its
  // own kind of mail, so a mix-up of the two getters would show.
  EXPECT_EQ(s.mailLimitsRead(1500), "Keep the latest 1500 read mails");
  EXPECT_EQ(s.mailLimitsUnread(300), "Keep the latest 300 unread mails");
}

// Covers the two lookups that choose a text by key. Both have a fallback: an unknown model id
// gives the stored name passed in, and an unknown field key gives the key itself. The last part
// repeats a few lookups with the Chinese table to show that the texts follow the table given to
// MailStrings.
TEST(MailStrings, SystemModelNamesAndFieldLabels) {
  const auto en = table("en");
  const MailStrings s(*en);
  // The second argument is the stored name. Since "x" does not appear in the result, a built-in id
  // takes precedence over whatever name was stored with it.
  EXPECT_EQ(s.systemModelName("system_hsbc", "x"), QString::fromUtf8("System · HSBC"));
  EXPECT_EQ(s.systemModelName("system_chief", "x"), QString::fromUtf8("System · Chief"));
  EXPECT_EQ(s.systemModelName("system_generic_zh", "x"), QString::fromUtf8("System · Generic Chinese"));
  // The id system_generic_zh is a prefix of this one, so ids have to be compared whole. A prefix
  // match could return the label "Generic Chinese" for the Traditional Chinese model.
  EXPECT_EQ(s.systemModelName("system_generic_zh_tw", "x"), QString::fromUtf8("System · Generic Traditional Chinese"));
  EXPECT_EQ(s.systemModelName("system_generic_en", "x"), QString::fromUtf8("System · Generic English"));
  // Another id keeps its stored name, even one that reads like a built-in label.
  EXPECT_EQ(s.systemModelName("mdl_1", QString::fromUtf8("System · HSBC")), QString::fromUtf8("System · HSBC"));
  // Keys are case-sensitive identifiers such as orderId, and the labels are what the user reads.
  // The last pair has no label of its own: "broker" comes back unchanged, in lower case, where a
  // known key such as "symbol" becomes "Symbol".
  const std::pair<const char*, const char*> labels[] = {
      {"action", "Action"}, {"symbol", "Symbol"},     {"name", "Name"},         {"quantity", "Quantity"},
      {"price", "Price"},   {"amount", "Amount"},     {"fee", "Fee"},           {"tax", "Tax"},
      {"currency", "Currency"}, {"time", "Time"},     {"account", "Account"},   {"orderId", "Order ID"},
      {"status", "Status"}, {"broker", "broker"},
  };
  // The key is printed on failure, as the label alone would not show which lookup went wrong.
  for (const auto& [key, label] : labels) EXPECT_EQ(s.fieldLabel(key), label) << key;

  // The Chinese checks compare with the table's own getters instead of literals, so rewording the
  // Chinese texts does not break them. What they fix is the wiring: which table entry each call
  // reads.
  const auto zh = table("zh");
  const MailStrings z(*zh);
  EXPECT_EQ(z.title(), zh->mailTitle());
  // If both names led to the same table, the check above would still pass; this one makes sure
  // that the two languages really differ.
  EXPECT_NE(z.title(), s.title());
  // Field labels are also taken from the table in use, not from fixed English words.
  EXPECT_EQ(z.fieldLabel("orderId"), zh->mailFieldOrderId());
}

}  // namespace
}  // namespace cindral
