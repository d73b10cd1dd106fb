/*
 * Chooses the localized text shown for the import's fields, issues, options and commit phases.
 * Each function maps a value to a call on the localization object passed in, so the language
 * follows that object and nothing is cached. Issue messages build on the field labels, filling in
 * the column's name and the offending text where the message takes them. The functions with a
 * switch end in a fallback, so a value outside its enum still gets a text.
 */
#include "features/import/presentation/import_labels.h"

#include "l10n/generated/app_localizations.h"

namespace cindral::csvimport {

namespace {

// An absent value becomes an empty string, so a message with a placeholder is still built.
QString qs(const std::optional<std::string>& v) { return v ? QString::fromStdString(*v) : QString(); }

}  // namespace

QString importFieldLabel(const AppLocalizations& l, ActivityField field) {
  // The switch has no default, so a compiler that checks enum switches can point out a field added
  // without a label.
  switch (field) {
    case ActivityField::date: return l.commonDate();
    case ActivityField::type: return l.importLabelType();
    case ActivityField::status: return l.importLabelStatus();
    case ActivityField::subtype: return l.importLabelSubtype();
    case ActivityField::symbol: return l.importFieldSymbol();
    case ActivityField::name: return l.commonName();
    case ActivityField::quantity: return l.importLabelQuantity();
    case ActivityField::unitPrice: return l.importLabelPrice();
    case ActivityField::amount: return l.importLabelAmount();
    case ActivityField::fee: return l.importLabelFee();
    case ActivityField::tax: return l.importLabelTax();
    case ActivityField::splitRatio: return l.importFieldSplitRatio();
    case ActivityField::currency: return l.importLabelCurrency();
    case ActivityField::exchangeMic: return l.importFieldExchange();
    case ActivityField::instrumentType: return l.importLabelInstrumentType();
    case ActivityField::notes: return l.importLabelNotes();
    case ActivityField::providerSymbol: return l.importFieldProviderSymbol();
    case ActivityField::charges: return l.importFieldCharges();
    case ActivityField::account: return l.importLabelAccount();
    case ActivityField::sourceGroupId: return l.activityPair();
    case ActivityField::activityTypeOverride: return l.activityOverride();
    case ActivityField::fxRate: return l.activityFxRate();
    case ActivityField::settlementDate: return l.activitySettlementDate();
    case ActivityField::time: return l.activityTime();
  }
  // Reached just for a value that matches no enumerator, such as one made by a cast.
  return l.importLabelNotes();
}

// Turns one issue into the text for the user. Which optional parts of the issue matter depends on
// its code, and a part that is absent is replaced by an empty text, a 0 or the notes label, so no
// code needs a check by the caller.
QString importIssueMessage(const AppLocalizations& l, const ImportIssue& issue) {
  // Worked out before the switch because several codes use it. An issue without a field takes the
  // notes label here, which shows just in the messages that include a label.
  const QString label = importFieldLabel(l, issue.field.value_or(ActivityField::notes));
  const QString value = qs(issue.value);
  switch (issue.code) {
    case ImportIssueCode::missingField: return l.importErrorMissingField(label);
    case ImportIssueCode::invalidDate:
    // Dates and numbers share one message; the label tells the user which column is meant and the
    // value repeats what the issue recorded.
    case ImportIssueCode::invalidNumber: return l.importErrorInvalidValue(label, value);
    case ImportIssueCode::invalidType: return l.importErrorInvalidType(value);
    case ImportIssueCode::invalidCurrency: return l.importErrorInvalidCurrency(value);
    case ImportIssueCode::currencyMismatch:
      // Reads the two currencies that are recorded for this code alone, not the issue's general
      // value.
      return l.importErrorCurrencyMismatch(qs(issue.rowCurrency), qs(issue.accountCurrency));
    case ImportIssueCode::assetRequired: return l.importErrorAssetRequired();
    case ImportIssueCode::quantityRequired: return l.importErrorQuantityRequired();
    case ImportIssueCode::priceRequired: return l.importErrorPriceRequired();
    case ImportIssueCode::amountRequired: return l.importErrorAmountRequired();
    case ImportIssueCode::invalidSplitRatio: return l.importErrorSplitRatio();
    case ImportIssueCode::oversell: return l.importErrorOversell();
    case ImportIssueCode::duplicate: return l.importErrorDuplicate();
    case ImportIssueCode::emptyFile: return l.importEmptyFile();
    case ImportIssueCode::noRows: return l.importNoRows();
    case ImportIssueCode::malformedCsv: return l.importMalformed();
    case ImportIssueCode::fileTooLarge: return l.importFileTooLarge();
    // The limit travels with the issue, so this function needs no knowledge of the parser's own
    // constant.
    case ImportIssueCode::tooManyRows: return l.importTooManyRows(issue.limit.value_or(0));
    case ImportIssueCode::unsupportedEncoding: return l.importUnsupportedEncoding();
    case ImportIssueCode::noMapping: return l.importNoMapping(label);
    case ImportIssueCode::unknownAccount: return l.importSelectAccountFirst();
    case ImportIssueCode::unknown: return l.commonUnexpectedError();
  }
  // Gives a value outside the enum the same message as the unknown code.
  return l.commonUnexpectedError();
}

QString importDateFormatLabel(const AppLocalizations& l, CsvDateFormat format) {
  switch (format) {
    case CsvDateFormat::autoDetect: return l.importDateFormatAuto();
    case CsvDateFormat::iso8601: return l.importDateFormatIso();
    case CsvDateFormat::yearMonthDay: return l.importDateFormatYmd();
    case CsvDateFormat::yearMonthDayTime: return l.importDateFormatYmdTime();
    case CsvDateFormat::monthDayYear: return l.importDateFormatMdy();
    case CsvDateFormat::dayMonthYear: return l.importDateFormatDmy();
    case CsvDateFormat::yearSlashMonthDay: return l.importDateFormatYmdSlash();
    case CsvDateFormat::compact: return l.importDateFormatCompact();
  }
  // A value that matches no format is labelled as automatic detection, as the preset and delimiter
  // functions do too.
  return l.importDateFormatAuto();
}

QString importFormatPresetLabel(const AppLocalizations& l, CsvFormatPreset preset) {
  switch (preset) {
    case CsvFormatPreset::autoDetect: return l.importFormatAuto();
    case CsvFormatPreset::cindral: return l.importFormatCindral();
    case CsvFormatPreset::interactiveBrokers: return l.importFormatInteractiveBrokers();
    case CsvFormatPreset::futu: return l.importFormatFutu();
    case CsvFormatPreset::tiger: return l.importFormatTiger();
    case CsvFormatPreset::custom: return l.importFormatCustom();
  }
  return l.importFormatAuto();
}

QString importDelimiterLabel(const AppLocalizations& l, CsvDelimiter delimiter) {
  switch (delimiter) {
    case CsvDelimiter::autoDetect: return l.importDelimiterAuto();
    case CsvDelimiter::comma: return l.importDelimiterComma();
    case CsvDelimiter::semicolon: return l.importDelimiterSemicolon();
    case CsvDelimiter::tab: return l.importDelimiterTab();
    case CsvDelimiter::pipe: return l.importDelimiterPipe();
  }
  return l.importDelimiterAuto();
}

QString importDecimalSeparatorLabel(const AppLocalizations& l, CsvDecimalSeparator separator) {
  // With a plain two-way choice, anything other than the comma gets the dot's label; a third
  // separator would need its own branch here.
  return separator == CsvDecimalSeparator::comma ? l.importDecimalComma() : l.importDecimalDot();
}

QString importPhaseLabel(const AppLocalizations& l, ImportCommitPhase phase) {
  switch (phase) {
    case ImportCommitPhase::resolvingAssets: return l.importPhaseAssets();
    case ImportCommitPhase::validating: return l.importPhaseValidating();
    case ImportCommitPhase::writing: return l.importPhaseWriting();
    case ImportCommitPhase::linking: return l.importPhaseLinking();
    case ImportCommitPhase::done: return l.importPhaseDone();
  }
  // The fallback is the label of the finished phase, so a phase added to the enum needs its own
  // case above or it would show as done.
  return l.importPhaseDone();
}

// Takes the calendar day in the time's own zone, without converting to local time, so a UTC value
// shows its UTC day. Month and day are padded to two digits in base 10 and the year is written as
// it is: 5 March 2024 gives "2024-03-05". The form is the same in every language, which is why no
// localization object is passed.
QString importDayText(const QDateTime& t) {
  const QDate d = t.date();
  return QString::number(d.year()) + QLatin1Char('-') + QStringLiteral("%1").arg(d.month(), 2, 10, QLatin1Char('0')) +
         QLatin1Char('-') + QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0'));
}

}  // namespace cindral::csvimport
