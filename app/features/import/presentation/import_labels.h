#pragma once
// The words of the import model on screen: issue messages, field labels and
// the labels of the format settings and commit phases. Pure functions of the
// value and the text table; a value without a text of its own falls back.

#include <QDateTime>
#include <QString>

#include "features/import/domain/activity_field.h"
#include "features/import/domain/csv_import_config.h"
#include "features/import/domain/import_models.h"

namespace cindral {
class AppLocalizations;
}  // namespace cindral

namespace cindral::csvimport {

QString importIssueMessage(const AppLocalizations& l, const ImportIssue& issue);
QString importFieldLabel(const AppLocalizations& l, ActivityField field);
QString importDateFormatLabel(const AppLocalizations& l, CsvDateFormat format);
QString importFormatPresetLabel(const AppLocalizations& l, CsvFormatPreset preset);
QString importDelimiterLabel(const AppLocalizations& l, CsvDelimiter delimiter);
QString importDecimalSeparatorLabel(const AppLocalizations& l, CsvDecimalSeparator separator);
QString importPhaseLabel(const AppLocalizations& l, ImportCommitPhase phase);
// Year as its digits, "-", two-digit month, "-", two-digit day, in the
// value's own zone.
QString importDayText(const QDateTime& t);

}  // namespace cindral::csvimport
