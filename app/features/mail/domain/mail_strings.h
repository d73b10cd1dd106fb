/*
 * Declares a small value type that holds one pointer to a text table and turns method calls into
 * QStrings. Get one from of(), or build it over a given table, then ask for a text by method, or
 * by id or key through the two lookups. The methods are const and the object has no other state,
 * so copies behave alike for as long as the table lives.
 */
#pragma once
// The texts of the mail feature, read from the current language's text
// table. Cheap to make; make a new one after a change of language.

#include <QString>

namespace cindral {

// A forward declaration is enough because only a reference and a pointer to the table appear here.
// It keeps the generated header out of every file that includes this one.
class AppLocalizations;

class MailStrings {
 public:
  // Only the address of the table is kept, so the table must outlive this object and every copy of
  // it. A temporary would bind to the parameter and leave the pointer dangling.
  explicit MailStrings(const AppLocalizations& t) : t_(&t) {}
  // Over the current text table.
  static MailStrings of();

  // The fixed label of a built-in template, else the stored name.
  QString systemModelName(const QString& id, const QString& storedName) const;
  // The label of a template field, else the key itself.
  QString fieldLabel(const QString& key) const;

  // Adding a text takes three matching changes: a declaration here, a forward in the source file
  // and an entry in the table. A missing entry shows up as a compile error, not as an empty text
  // at run time.
  QString accountMapping() const;
  QString accountMappingEmpty() const;
  QString accountMappingHint() const;
  QString accountMappingKeyword() const;
  QString accountNote(const QString& account) const;
  QString actionMapping() const;
  QString actionMappingEmpty() const;
  QString actionMappingHintText() const;
  QString active() const;
  QString activityType() const;
  QString addAccountMapping() const;
  QString addActionMapping() const;
  QString addValue() const;
  QString advancedJson() const;
  QString amount() const;
  QString applyJson() const;
  QString applyMailbox() const;
  QString applyMailboxBody() const;
  QString asset() const;
  // Pass the symbol first, then the currency.
  QString autoCreateAsset(const QString& symbol, const QString& currency) const;
  QString basicInfo() const;
  QString cancel() const;
  // The index is shown as passed, so count from the number the user should see.
  QString candidate(qint64 index, qint64 total) const;
  QString copied() const;
  QString copy() const;
  QString copyModel() const;
  QString currentModelLabel() const;
  QString defaultCurrency() const;
  QString defaultModelName() const;
  QString deleteText() const;
  QString deleteModelBody(const QString& name) const;
  QString deleteModelTitle() const;
  QString detectedSymbol(const QString& symbol) const;
  QString disabled() const;
  QString draft() const;
  QString edit() const;
  QString editModelTitle() const;
  QString emptyModelsBody() const;
  QString emptyModelsTitle() const;
  QString enable() const;
  QString excludeLabels() const;
  QString fee() const;
  QString fieldMapping() const;
  QString fieldMappingHintText() const;
  QString filterAll() const;
  QString forwardGuide() const;
  QString forwardGuideGmail() const;
  QString forwardGuideICloud() const;
  QString forwardGuideOutlook() const;
  QString forwardHint() const;
  QString invalidJson() const;
  QString invalidPattern() const;
  // Expects the keywords already joined into one string.
  QString keywords(const QString& keywords) const;
  QString labels() const;
  QString mailActionText() const;
  QString mailDetailTitle() const;
  QString mailLimits() const;
  QString mailLimitsDaily() const;
  QString mailLimitsPerMail() const;
  QString mailLimitsRead(qint64 count) const;
  // Expects finished text such as "5 MB", not a number of bytes.
  QString mailLimitsStorage(const QString& size) const;
  QString mailLimitsTooLargeNote() const;
  QString mailLimitsUnread(qint64 count) const;
  QString manualContent() const;
  QString manualInputHint() const;
  QString manualInputTitle() const;
  QString manualParseTitle() const;
  QString manualPreviewTitle() const;
  QString markedRead(qint64 count) const;
  QString markRead() const;
  QString markReadDone() const;
  QString markReadTooltip() const;
  QString matchKeywords() const;
  QString matchKeywordsHint() const;
  QString missingRawMessage() const;
  QString modelName() const;
  QString modelNameRequired() const;
  QString modelsIntro() const;
  QString modelsTitle() const;
  QString modelsTooltip() const;
  QString myModels() const;
  QString newAsset() const;
  QString newModel() const;
  QString newModelTitle() const;
  QString noBodyShort() const;
  QString noKeywords() const;
  QString noMail() const;
  QString noMailHint() const;
  QString noMore() const;
  QString none() const;
  QString noSubject() const;
  QString notes() const;
  QString notFoundBody() const;
  QString ocrProcessing() const;
  QString ocrUnsupported() const;
  QString orderNote(const QString& orderId) const;
  QString parseContent() const;
  QString parseContentRequired() const;
  QString pasteClipboard() const;
  QString patterns() const;
  QString pause() const;
  QString pending() const;
  QString pleaseAddAccount() const;
  QString posted() const;
  QString readCount(qint64 count) const;
  QString recognizeImage() const;
  QString refresh() const;
  QString replace() const;
  QString resetInput() const;
  QString retry() const;
  QString rotate() const;
  QString rotateBody() const;
  QString rotateTitle() const;
  QString save() const;
  QString saveAndRead() const;
  // The error becomes part of a text shown to the user.
  QString saveReadFailed(const QString& error) const;
  QString selectAccountError() const;
  QString selectAssetError() const;
  QString selected(qint64 count) const;
  QString senders() const;
  QString standardAction() const;
  QString status() const;
  QString subtitle() const;
  QString systemMailbox() const;
  QString systemModels() const;
  QString tax() const;
  QString title() const;
  QString tooLargeMessage(const QString& size) const;
  QString tooLargeShort() const;
  QString tradeTime() const;
  QString trimmedRead(qint64 count) const;
  QString unreadCount(qint64 count) const;

 private:
  // Not owned. It is set from a reference, so it starts out non-null and the methods use it
  // without a check. A pointer, unlike a reference member, also keeps the class assignable.
  const AppLocalizations* t_;
};

}  // namespace cindral
