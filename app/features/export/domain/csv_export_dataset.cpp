/*
 * Maps each dataset to its file key, page group and kernel need, and turns rows of text into CSV.
 * Both encoders send a field through the formula guard first and then decide on quoting. They
 * differ in that the file form also protects outer spaces and joins whole rows, while the line
 * form appends to a buffer the caller owns and leaves row breaks to it.
 */
#include "features/export/domain/csv_export_dataset.h"

#include "core/domain/csv_formula_guard.h"
#include "features/export/domain/export_bundle.h"

namespace cindral::exporting {

QString csvFileKey(CsvExportDataset dataset) {
  switch (dataset) {
    case CsvExportDataset::accounts: return QStringLiteral("accounts");
    case CsvExportDataset::activities: return QStringLiteral("activities");
    case CsvExportDataset::holdings: return QStringLiteral("holdings");
    case CsvExportDataset::lots: return QStringLiteral("lots");
    case CsvExportDataset::realizedGains: return QStringLiteral("realized-gains");
    case CsvExportDataset::income: return QStringLiteral("income");
    case CsvExportDataset::incomeBySource: return QStringLiteral("income-by-source");
    case CsvExportDataset::netWorthHistory: return QStringLiteral("net-worth-history");
    case CsvExportDataset::portfolioHistory: return QStringLiteral("portfolio-history");
    case CsvExportDataset::assetValuations: return QStringLiteral("asset-valuations");
    case CsvExportDataset::quotes: return QStringLiteral("quotes");
    case CsvExportDataset::manualPrices: return QStringLiteral("manual-prices");
    case CsvExportDataset::classifications: return QStringLiteral("classifications");
    case CsvExportDataset::fxRates: return QStringLiteral("fx-rates");
  }
  return {};
}

// Group numbers don't follow the enum order: the history datasets are group 2 although the income
// ones, group 3, are declared before them.
int csvGroupIndex(CsvExportDataset dataset) {
  switch (dataset) {
    case CsvExportDataset::accounts: return 0;
    case CsvExportDataset::activities:
    case CsvExportDataset::holdings:
    case CsvExportDataset::lots:
    case CsvExportDataset::realizedGains: return 1;
    case CsvExportDataset::netWorthHistory:
    case CsvExportDataset::portfolioHistory:
    case CsvExportDataset::assetValuations: return 2;
    case CsvExportDataset::income:
    case CsvExportDataset::incomeBySource: return 3;
    case CsvExportDataset::classifications: return 4;
    case CsvExportDataset::quotes:
    case CsvExportDataset::manualPrices:
    case CsvExportDataset::fxRates: return 5;
  }
  return 0;
}

// The default branch means a newly added dataset compiles and counts as not needing the kernel
// until it is listed here.
bool csvNeedsKernel(CsvExportDataset dataset) {
  switch (dataset) {
    case CsvExportDataset::lots:
    case CsvExportDataset::realizedGains:
    case CsvExportDataset::income:
    case CsvExportDataset::incomeBySource:
    case CsvExportDataset::netWorthHistory:
    case CsvExportDataset::portfolioHistory: return true;
    default: return false;
  }
}

QString csvFileName(CsvExportDataset dataset, const QDateTime& now) {
  return QStringLiteral("cindral-") + csvFileKey(dataset) + QLatin1Char('-') + exportStamp(now) +
         QStringLiteral(".csv");
}

namespace {

// One pass over the field (find_first_of searches the set once per character).
bool needsQuotes(std::string_view f) {
  for (const char c : f) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

// Quotes inside are doubled so that a reader can tell them from the closing one: a"b becomes
// "a""b".
void appendQuoted(std::string& out, std::string_view f) {
  out += '"';
  for (char c : f) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendFileField(std::string& out, std::string_view f) {
  // The emptiness test must come before front() and back(), which need at least one character. A
  // field of one space followed by x is quoted here but stays bare in appendLineField.
  if (needsQuotes(f) || (!f.empty() && (f.front() == ' ' || f.back() == ' '))) {
    appendQuoted(out, f);
  } else {
    out += f;
  }
}

void appendLineField(std::string& out, std::string_view f) {
  if (needsQuotes(f)) {
    appendQuoted(out, f);
  } else {
    out += f;
  }
}

}  // namespace

std::string encodeCsvFile(const CsvRows& rows) {
  // One buffer of about the final size: growing by doubling would touch
  // twice the memory of a large file.
  std::size_t size = 0;
  // Counts two bytes a row for the line break, one a field for the comma and two a field for
  // quotes. Doubled quotes and added apostrophes aren't counted; they can only make the string
  // grow once more. The row a, bc reserves 2 + 2 + 3 + 4 = 11 bytes.
  for (const CsvRow& row : rows) {
    size += 2 + row.size();
    for (const std::string& f : row) size += f.size() + 2;
  }
  std::string out;
  out.reserve(size);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Writing the break before every row but the first leaves none at the end, and no rows at all
    // give an empty text.
    if (r) out += "\r\n";
    const CsvRow& row = rows[r];
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) out += ',';
      const std::string& f = row[i];
      // The guard must run before the quoting: its apostrophe then lands inside the quotes as part
      // of the field. Added afterwards it would stand before the opening quote and break the
      // field's form.
      if (csvFieldNeedsFormulaGuard(f)) {
        appendFileField(out, guardedCsvField(f));
      } else {
        appendFileField(out, f);
      }
    }
  }
  return out;
}

// Adds no comma, so a caller that appends fields one at a time must write the separators itself,
// as encodeCsvRow does.
void appendCsvField(std::string& out, std::string_view field) {
  if (csvFieldNeedsFormulaGuard(field)) {
    appendLineField(out, guardedCsvField(field));
  } else {
    appendLineField(out, field);
  }
}

std::string encodeCsvRow(const CsvRow& row) {
  std::string out;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i) out += ',';
    appendCsvField(out, row[i]);
  }
  return out;
}

}  // namespace cindral::exporting
