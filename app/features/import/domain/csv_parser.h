#pragma once
// CsvParser: one activity CSV file, held in memory, into an
// ImportParseResult. Pure and synchronous: problems of the file and of its
// rows come back as issues, never as exceptions. Also the readers of cells
// (numbers, dates, times, charge lines) and the value vocabularies.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTime>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"
#include "features/import/domain/activity_field.h"
#include "features/import/domain/csv_import_config.h"
#include "features/import/domain/import_models.h"

namespace cindral::csvimport {

class CsvParser {
 public:
  static constexpr qsizetype kMaxBytes = 20971520;
  static constexpr int kMaxRows = 50000;

  // `mapping`: the user's; none maps the columns from the headers. Hidden
  // fields are never read, even when the user's mapping names them.
  ImportParseResult parse(const QByteArray& bytes, const CsvImportConfig& config, const ActivityFieldSet& hidden = {},
                          const std::optional<ColumnMapping>& mapping = std::nullopt) const;

  // One data row (cells as the reader gave them) into its draft and issues.
  ImportRow parseRow(const CsvImportConfig& config, const ActivityFieldSet& hidden, const ColumnMapping& mapping,
                     int rowNumber, const std::vector<QString>& cells) const;
  // The same on UTF-8 cells, which become the row's values.
  ImportRow parseRowUtf8(const CsvImportConfig& config, const ActivityFieldSet& hidden, const ColumnMapping& mapping,
                         int rowNumber, std::vector<std::string> cells) const;

  // The row read again as a fresh parse reads it once the given fields hold
  // the given texts (a repair made on the page): every derived value (the
  // trade amount, the exchange, the checks) follows the new texts. The row
  // keeps its number and the file's cells.
  ImportRow repairRow(const CsvImportConfig& config, const ActivityFieldSet& hidden, const ColumnMapping& mapping,
                      const ImportRow& row, const std::map<ActivityField, std::string>& texts) const;

  // Grouping and currency signs allowed, no exponent; none when no number.
  static std::optional<Decimal> parseDecimal(QStringView text, CsvDecimalSeparator separator);
  // Local midnight of the date; years 1900 to 2200.
  static std::optional<QDateTime> parseDate(QStringView text, CsvDateFormat format);
  // "H:mm" or "HH:mm:ss" at the start; the rest is ignored.
  static std::optional<QTime> parseTime(QStringView text);

  struct ChargeReading {
    std::vector<ImportChargeLine> lines;
    std::optional<ImportIssue> issue;  // invalidNumber for charges
  };
  // "fee:Commission:1.5;tax:Stamp:0.5": the lines, which must sum to the
  // row's fee and tax.
  static ChargeReading parseChargeLines(const std::optional<QString>& cell, const Decimal& fee, const Decimal& tax,
                                        int rowNumber);

  // FNV-1a 32 over the bytes, eight lower-case hexadecimal digits.
  static std::string fingerprint(const QByteArray& bytes);
  // The candidate (",", ";", tab, "|") most frequent in the first lines.
  static QChar detectDelimiter(const QString& text);
  static char16_t detectDelimiterUtf8(std::string_view text);
  // Rows of cells; none for a quoted cell that never closes. Rows whose
  // cells are all empty are dropped.
  static std::optional<std::vector<std::vector<QString>>> readRows(const QString& text, QChar delimiter);
  // The same on UTF-8 text; `delimiter` is one of the ASCII candidates.
  static std::optional<std::vector<std::vector<std::string>>> readRowsUtf8(std::string_view text, char delimiter);
  static ColumnMapping autoMap(const std::vector<QString>& headers, const ActivityFieldSet& hidden, bool hasHeader);
};

std::optional<ActivityType> parseActivityType(const QString& text);
std::optional<InstrumentType> parseInstrumentType(const QString& text);
// An exchange name or a four-letter code into the code.
std::optional<std::string> normalizeExchangeMic(const QString& text);
// The exchange a currency and symbol imply (six-digit CNY codes, five-digit
// HKD codes, USD tickers).
std::optional<std::string> inferExchangeMic(std::string_view currency, std::string_view symbol);

}  // namespace cindral::csvimport
