/*
 * Gives the mail feature its texts by forwarding each request to the localisation table the object
 * points at. Two lookups choose an entry by comparing a stored id or key, and return the caller's
 * own text when nothing matches. The other text methods are one-line forwards to an entry whose
 * name starts with "mail", so wording is changed in the table and not here. Arguments are passed
 * on unchanged and in the same order, and no result is cached.
 */
#include "features/mail/domain/mail_strings.h"

#include "l10n/generated/app_localizations.h"

namespace cindral {

// The object keeps the address of the table that is current at this call and goes on reading from
// that one.
MailStrings MailStrings::of() { return MailStrings(AppLocalizations::of()); }

// The comparison is exact and case-sensitive. For a known id the stored name is ignored, even when
// it is not empty, so a built-in template follows the language of the table. Any other id gives
// the stored name as it is, which may be empty.
QString MailStrings::systemModelName(const QString& id, const QString& storedName) const {
  if (id == u"system_hsbc") return t_->mailSystemModelHsbc();
  if (id == u"system_chief") return t_->mailSystemModelChief();
  if (id == u"system_generic_zh") return t_->mailSystemModelGenericZh();
  if (id == u"system_generic_zh_tw") return t_->mailSystemModelGenericZhTw();
  if (id == u"system_generic_en") return t_->mailSystemModelGenericEn();
  return storedName;
}

// The keys are matched exactly: "orderId" finds its label, while "orderid" comes back as
// "orderid". A new template field needs a line here, or its raw key is what the user sees.
QString MailStrings::fieldLabel(const QString& key) const {
  if (key == u"action") return t_->mailFieldAction();
  if (key == u"symbol") return t_->mailFieldSymbol();
  if (key == u"name") return t_->mailFieldName();
  if (key == u"quantity") return t_->mailFieldQuantity();
  if (key == u"price") return t_->mailFieldPrice();
  if (key == u"amount") return t_->mailFieldAmount();
  if (key == u"fee") return t_->mailFieldFee();
  if (key == u"tax") return t_->mailFieldTax();
  if (key == u"currency") return t_->mailFieldCurrency();
  if (key == u"time") return t_->mailFieldTime();
  if (key == u"account") return t_->mailFieldAccount();
  if (key == u"orderId") return t_->mailFieldOrderId();
  if (key == u"status") return t_->mailFieldStatus();
  // Returning the key keeps an unknown field recognisable where an empty label would hide it.
  return key;
}

// One line per text, in the order of the header.
QString MailStrings::accountMapping() const { return t_->mailAccountMapping(); }
QString MailStrings::accountMappingEmpty() const { return t_->mailAccountMappingEmpty(); }
QString MailStrings::accountMappingHint() const { return t_->mailAccountMappingHint(); }
QString MailStrings::accountMappingKeyword() const { return t_->mailAccountMappingKeyword(); }
// The account is handed over without a check, so a caller that wants no note for an empty account
// has to decide that before calling.
QString MailStrings::accountNote(const QString& account) const { return t_->mailAccountNote(account); }
QString MailStrings::actionMapping() const { return t_->mailActionMapping(); }
QString MailStrings::actionMappingEmpty() const { return t_->mailActionMappingEmpty(); }
QString MailStrings::actionMappingHintText() const { return t_->mailActionMappingHintText(); }
QString MailStrings::active() const { return t_->mailActive(); }
// This entry is separate from the one fieldLabel("action") reads, so rewording one leaves the
// other as it was.
QString MailStrings::activityType() const { return t_->mailActivityType(); }
QString MailStrings::addAccountMapping() const { return t_->mailAddAccountMapping(); }
QString MailStrings::addActionMapping() const { return t_->mailAddActionMapping(); }
QString MailStrings::addValue() const { return t_->mailAddValue(); }
QString MailStrings::advancedJson() const { return t_->mailAdvancedJson(); }
// amount(), fee(), tax() and status() have entries of their own beside those that fieldLabel uses
// for the same keys: mailAmount here, mailFieldAmount there. A change of wording meant for both
// places has to be made in both entries.
QString MailStrings::amount() const { return t_->mailAmount(); }
QString MailStrings::applyJson() const { return t_->mailApplyJson(); }
QString MailStrings::applyMailbox() const { return t_->mailApplyMailbox(); }
QString MailStrings::applyMailboxBody() const { return t_->mailApplyMailboxBody(); }
QString MailStrings::asset() const { return t_->mailAsset(); }
// Both arguments are strings, so swapping symbol and currency would still compile and only show up
// in the finished text. Keep the order the same here, in the header and in the table.
QString MailStrings::autoCreateAsset(const QString& symbol, const QString& currency) const { return t_->mailAutoCreateAsset(symbol, currency); }
QString MailStrings::basicInfo() const { return t_->mailBasicInfo(); }
QString MailStrings::cancel() const { return t_->mailCancel(); }
// The index comes first and the total second, and the compiler cannot tell them apart. No 1 is
// added to the index: a caller counting from 0 must pass 1 for the first candidate if the text is
// to start at 1.
QString MailStrings::candidate(qint64 index, qint64 total) const { return t_->mailCandidate(index, total); }
QString MailStrings::copied() const { return t_->mailCopied(); }
// copy(), copied() and copyModel() read three different entries, so each can be worded alone.
QString MailStrings::copy() const { return t_->mailCopy(); }
QString MailStrings::copyModel() const { return t_->mailCopyModel(); }
QString MailStrings::currentModelLabel() const { return t_->mailCurrentModelLabel(); }
QString MailStrings::defaultCurrency() const { return t_->mailDefaultCurrency(); }
QString MailStrings::defaultModelName() const { return t_->mailDefaultModelName(); }
// "delete" is a C++ keyword and cannot name a method, which is why this name differs from its
// entry, mailDelete.
QString MailStrings::deleteText() const { return t_->mailDelete(); }
// The name goes into the text as given. For a built-in template, pass the result of
// systemModelName if the translated name should appear, since nothing is translated here.
QString MailStrings::deleteModelBody(const QString& name) const { return t_->mailDeleteModelBody(name); }
QString MailStrings::deleteModelTitle() const { return t_->mailDeleteModelTitle(); }
// The symbol is inserted as received, with no trimming or change of case.
QString MailStrings::detectedSymbol(const QString& symbol) const { return t_->mailDetectedSymbol(symbol); }
QString MailStrings::disabled() const { return t_->mailDisabled(); }
QString MailStrings::draft() const { return t_->mailDraft(); }
QString MailStrings::edit() const { return t_->mailEdit(); }
QString MailStrings::editModelTitle() const { return t_->mailEditModelTitle(); }
QString MailStrings::emptyModelsBody() const { return t_->mailEmptyModelsBody(); }
QString MailStrings::emptyModelsTitle() const { return t_->mailEmptyModelsTitle(); }
QString MailStrings::enable() const { return t_->mailEnable(); }
QString MailStrings::excludeLabels() const { return t_->mailExcludeLabels(); }
QString MailStrings::fee() const { return t_->mailFee(); }
QString MailStrings::fieldMapping() const { return t_->mailFieldMapping(); }
QString MailStrings::fieldMappingHintText() const { return t_->mailFieldMappingHintText(); }
QString MailStrings::filterAll() const { return t_->mailFilterAll(); }
QString MailStrings::forwardGuide() const { return t_->mailForwardGuide(); }
QString MailStrings::forwardGuideGmail() const { return t_->mailForwardGuideGmail(); }
QString MailStrings::forwardGuideICloud() const { return t_->mailForwardGuideICloud(); }
QString MailStrings::forwardGuideOutlook() const { return t_->mailForwardGuideOutlook(); }
QString MailStrings::forwardHint() const { return t_->mailForwardHint(); }
QString MailStrings::invalidJson() const { return t_->mailInvalidJson(); }
QString MailStrings::invalidPattern() const { return t_->mailInvalidPattern(); }
// Takes one finished string, so joining several keywords, and choosing the separator, is up to the
// caller. Inside the body the parameter hides the method of the same name.
QString MailStrings::keywords(const QString& keywords) const { return t_->mailKeywords(keywords); }
QString MailStrings::labels() const { return t_->mailLabels(); }
// The doubled "Mail" in the entry name is right: the common prefix "mail" is followed by a method
// name that itself starts with "mail". The same holds for mailDetailTitle and the mailLimits
// group.
QString MailStrings::mailActionText() const { return t_->mailMailActionText(); }
QString MailStrings::mailDetailTitle() const { return t_->mailMailDetailTitle(); }
QString MailStrings::mailLimits() const { return t_->mailMailLimits(); }
QString MailStrings::mailLimitsDaily() const { return t_->mailMailLimitsDaily(); }
QString MailStrings::mailLimitsPerMail() const { return t_->mailMailLimitsPerMail(); }
// The count is passed as a number and not as text, which leaves any digit grouping or plural form
// to the table.
QString MailStrings::mailLimitsRead(qint64 count) const { return t_->mailMailLimitsRead(count); }
// Unlike the counts, the size arrives as text: the caller has already chosen the unit and the
// rounding, and the string is inserted unchanged.
QString MailStrings::mailLimitsStorage(const QString& size) const { return t_->mailMailLimitsStorage(size); }
QString MailStrings::mailLimitsTooLargeNote() const { return t_->mailMailLimitsTooLargeNote(); }
QString MailStrings::mailLimitsUnread(qint64 count) const { return t_->mailMailLimitsUnread(count); }
QString MailStrings::manualContent() const { return t_->mailManualContent(); }
QString MailStrings::manualInputHint() const { return t_->mailManualInputHint(); }
QString MailStrings::manualInputTitle() const { return t_->mailManualInputTitle(); }
QString MailStrings::manualParseTitle() const { return t_->mailManualParseTitle(); }
QString MailStrings::manualPreviewTitle() const { return t_->mailManualPreviewTitle(); }
// Takes a count, unlike markRead(), markReadDone() and markReadTooltip() below, which are fixed
// texts. The names are close, so check which one a call needs.
QString MailStrings::markedRead(qint64 count) const { return t_->mailMarkedRead(count); }
QString MailStrings::markRead() const { return t_->mailMarkRead(); }
QString MailStrings::markReadDone() const { return t_->mailMarkReadDone(); }
QString MailStrings::markReadTooltip() const { return t_->mailMarkReadTooltip(); }
QString MailStrings::matchKeywords() const { return t_->mailMatchKeywords(); }
QString MailStrings::matchKeywordsHint() const { return t_->mailMatchKeywordsHint(); }
QString MailStrings::missingRawMessage() const { return t_->mailMissingRawMessage(); }
QString MailStrings::modelName() const { return t_->mailModelName(); }
QString MailStrings::modelNameRequired() const { return t_->mailModelNameRequired(); }
QString MailStrings::modelsIntro() const { return t_->mailModelsIntro(); }
QString MailStrings::modelsTitle() const { return t_->mailModelsTitle(); }
QString MailStrings::modelsTooltip() const { return t_->mailModelsTooltip(); }
QString MailStrings::myModels() const { return t_->mailMyModels(); }
QString MailStrings::newAsset() const { return t_->mailNewAsset(); }
QString MailStrings::newModel() const { return t_->mailNewModel(); }
QString MailStrings::newModelTitle() const { return t_->mailNewModelTitle(); }
QString MailStrings::noBodyShort() const { return t_->mailNoBodyShort(); }
QString MailStrings::noKeywords() const { return t_->mailNoKeywords(); }
QString MailStrings::noMail() const { return t_->mailNoMail(); }
QString MailStrings::noMailHint() const { return t_->mailNoMailHint(); }
QString MailStrings::noMore() const { return t_->mailNoMore(); }
QString MailStrings::none() const { return t_->mailNone(); }
QString MailStrings::noSubject() const { return t_->mailNoSubject(); }
QString MailStrings::notes() const { return t_->mailNotes(); }
QString MailStrings::notFoundBody() const { return t_->mailNotFoundBody(); }
QString MailStrings::ocrProcessing() const { return t_->mailOcrProcessing(); }
QString MailStrings::ocrUnsupported() const { return t_->mailOcrUnsupported(); }
// The order number is text, so leading zeros survive: "0012" is shown as "0012".
QString MailStrings::orderNote(const QString& orderId) const { return t_->mailOrderNote(orderId); }
QString MailStrings::parseContent() const { return t_->mailParseContent(); }
QString MailStrings::parseContentRequired() const { return t_->mailParseContentRequired(); }
QString MailStrings::pasteClipboard() const { return t_->mailPasteClipboard(); }
QString MailStrings::patterns() const { return t_->mailPatterns(); }
QString MailStrings::pause() const { return t_->mailPause(); }
QString MailStrings::pending() const { return t_->mailPending(); }
QString MailStrings::pleaseAddAccount() const { return t_->mailPleaseAddAccount(); }
QString MailStrings::posted() const { return t_->mailPosted(); }
// readCount, markedRead, mailLimitsRead and trimmedRead each take a count but read different
// entries, so one cannot stand in for another.
QString MailStrings::readCount(qint64 count) const { return t_->mailReadCount(count); }
QString MailStrings::recognizeImage() const { return t_->mailRecognizeImage(); }
QString MailStrings::refresh() const { return t_->mailRefresh(); }
QString MailStrings::replace() const { return t_->mailReplace(); }
QString MailStrings::resetInput() const { return t_->mailResetInput(); }
QString MailStrings::retry() const { return t_->mailRetry(); }
QString MailStrings::rotate() const { return t_->mailRotate(); }
QString MailStrings::rotateBody() const { return t_->mailRotateBody(); }
QString MailStrings::rotateTitle() const { return t_->mailRotateTitle(); }
QString MailStrings::save() const { return t_->mailSave(); }
QString MailStrings::saveAndRead() const { return t_->mailSaveAndRead(); }
// The error is placed in the text as received, so the caller should pass a message fit to be shown
// and not an internal code.
QString MailStrings::saveReadFailed(const QString& error) const { return t_->mailSaveReadFailed(error); }
QString MailStrings::selectAccountError() const { return t_->mailSelectAccountError(); }
QString MailStrings::selectAssetError() const { return t_->mailSelectAssetError(); }
// A count of 0 is forwarded like any other; hiding the text when nothing is selected is the
// caller's job.
QString MailStrings::selected(qint64 count) const { return t_->mailSelected(count); }
QString MailStrings::senders() const { return t_->mailSenders(); }
QString MailStrings::standardAction() const { return t_->mailStandardAction(); }
QString MailStrings::status() const { return t_->mailStatus(); }
QString MailStrings::subtitle() const { return t_->mailSubtitle(); }
QString MailStrings::systemMailbox() const { return t_->mailSystemMailbox(); }
QString MailStrings::systemModels() const { return t_->mailSystemModels(); }
QString MailStrings::tax() const { return t_->mailTax(); }
QString MailStrings::title() const { return t_->mailTitle(); }
// As with mailLimitsStorage, the size must already be formatted, unit included.
QString MailStrings::tooLargeMessage(const QString& size) const { return t_->mailTooLargeMessage(size); }
QString MailStrings::tooLargeShort() const { return t_->mailTooLargeShort(); }
QString MailStrings::tradeTime() const { return t_->mailTradeTime(); }
QString MailStrings::trimmedRead(qint64 count) const { return t_->mailTrimmedRead(count); }
// MailPoll's 64-bit unreadCount fits this parameter without loss, so even a value clamped to the
// 64-bit limit arrives whole.
QString MailStrings::unreadCount(qint64 count) const { return t_->mailUnreadCount(count); }

}  // namespace cindral
