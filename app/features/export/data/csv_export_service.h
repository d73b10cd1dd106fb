#pragma once
// CsvExportService: the rows of the fourteen CSV datasets, each as a whole
// file in memory, their row counts for the export preview, and the
// activities file as a stream of chunks for large ledgers.
//
// The reads of one build or count run inside one read transaction, as does
// each page of the stream. Datasets derived from the kernel take its
// result as an argument; the *Dataset forms fetch it through the service's
// kernel-result source, and only for datasets that need it.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/database/tables/account_records.h"
#include "core/database/tables/asset_records.h"
#include "core/logging/app_logger.h"
#include "features/export/data/export_file_saver.h"
#include "features/export/domain/csv_export_dataset.h"
#include "features/export/domain/export_bundle.h"

namespace cindral {
namespace db {
class AppDatabase;
}
namespace kernel {
class KernelResult;
}
}  // namespace cindral

namespace cindral::exporting {

using SharedKernelResultRef = std::shared_ptr<const kernel::KernelResult>;

// The current kernel result (the portfolio's kernel-result provider).
using KernelResultSource = std::function<QCoro::Task<SharedKernelResultRef>()>;

// The realised-gains CSV rows of a kernel result (header first): the
// report's own CSV rows, so the file and the report agree. Bounds are
// inclusive and compared with each disposal's local midnight.
using RealizedGainsCsvRows = std::function<CsvRows(
    const std::vector<db::AccountRecord>& accounts, const std::vector<db::AssetRecord>& assets,
    const kernel::KernelResult& result, std::optional<db::UnixTime> start, std::optional<db::UnixTime> end)>;

struct CsvExportOptions {
  std::optional<db::UnixTime> start;  // inclusive
  std::optional<db::UnixTime> end;    // inclusive
  bool includeArchived = false;       // accounts dataset only
  bool includeBom = false;
};

class CsvExportService {
 public:
  using Clock = std::function<QDateTime()>;
  static constexpr int kStreamPageSize = 1000;

  CsvExportService(std::shared_ptr<db::AppDatabase> database, std::optional<AppLogger> logger,
                   KernelResultSource kernelResults = {}, RealizedGainsCsvRows realizedRows = {}, Clock clock = {});

  QCoro::Task<CsvRows> buildRows(CsvExportDataset dataset, std::optional<db::UnixTime> start,
                                 std::optional<db::UnixTime> end, bool includeArchived,
                                 SharedKernelResultRef kernelResult) const;
  QCoro::Task<ExportedFile> exportFile(CsvExportDataset dataset, std::optional<db::UnixTime> start,
                                       std::optional<db::UnixTime> end, bool includeArchived, bool includeBom,
                                       SharedKernelResultRef kernelResult) const;
  QCoro::Task<std::int64_t> countRows(CsvExportDataset dataset, std::optional<db::UnixTime> start,
                                      std::optional<db::UnixTime> end, bool includeArchived,
                                      SharedKernelResultRef kernelResult) const;
  // The whole activities file: an optional byte-order mark, the header line,
  // then one chunk per page of at most 1000 rows, each line ended by CR LF.
  // The rows and their order are fixed when the stream starts.
  ExportChunkSource activityCsvStream(std::optional<db::UnixTime> start, std::optional<db::UnixTime> end,
                                      bool includeBom) const;

  // The same, with the kernel result fetched when the dataset needs it.
  QCoro::Task<ExportedFile> exportDataset(CsvExportDataset dataset, CsvExportOptions options) const;
  QCoro::Task<std::int64_t> countDataset(CsvExportDataset dataset, CsvExportOptions options) const;

 private:
  QCoro::Task<SharedKernelResultRef> kernelFor(CsvExportDataset dataset) const;

  std::shared_ptr<db::AppDatabase> database_;
  std::optional<AppLogger> logger_;
  KernelResultSource kernelResults_;
  RealizedGainsCsvRows realizedRows_;
  Clock clock_;
};

}  // namespace cindral::exporting
