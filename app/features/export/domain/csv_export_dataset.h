#pragma once
// The fourteen CSV datasets of the export page, in the order it lists them,
// and the two CSV encodings: the file form of a whole dataset in memory and
// the line form of the streamed activities file.

#include <QDateTime>
#include <QString>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace cindral::exporting {

enum class CsvExportDataset {
  accounts,
  activities,
  holdings,
  lots,
  realizedGains,
  income,
  incomeBySource,
  netWorthHistory,
  portfolioHistory,
  assetValuations,
  quotes,
  manualPrices,
  classifications,
  fxRates,
};

inline constexpr std::array<CsvExportDataset, 14> kCsvExportDatasets{
    CsvExportDataset::accounts,        CsvExportDataset::activities,      CsvExportDataset::holdings,
    CsvExportDataset::lots,            CsvExportDataset::realizedGains,   CsvExportDataset::income,
    CsvExportDataset::incomeBySource,  CsvExportDataset::netWorthHistory, CsvExportDataset::portfolioHistory,
    CsvExportDataset::assetValuations, CsvExportDataset::quotes,          CsvExportDataset::manualPrices,
    CsvExportDataset::classifications, CsvExportDataset::fxRates};

// The name inside file names ("realized-gains").
QString csvFileKey(CsvExportDataset dataset);
// The heading group of the export page, 0 to 5.
int csvGroupIndex(CsvExportDataset dataset);
// The caller obtains the current kernel result before counting or exporting.
bool csvNeedsKernel(CsvExportDataset dataset);
// "cindral-" + file key + "-" + local yyyyMMdd-HHmmss + ".csv".
QString csvFileName(CsvExportDataset dataset, const QDateTime& now);

using CsvRow = std::vector<std::string>;
using CsvRows = std::vector<CsvRow>;

// Both forms first put an apostrophe before a field that a spreadsheet would
// run as a formula (core/domain/csv_formula_guard.h).
// File form: fields joined by ",", rows by CR LF with none after the last;
// a field is quoted when it holds a comma, a quote, CR or LF or begins or
// ends with a space, its quotes doubled.
std::string encodeCsvFile(const CsvRows& rows);
// Line form, appended: quoted for a comma, a quote, CR or LF only; no line
// break.
void appendCsvField(std::string& out, std::string_view field);
std::string encodeCsvRow(const CsvRow& row);

}  // namespace cindral::exporting
