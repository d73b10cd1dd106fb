#pragma once
// JsonExportService: the current database as an export bundle and as the
// bytes of a ".json" export file. Only reads: all fourteen reads run in one
// read transaction, so the bundle never names a row it does not hold.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "core/logging/app_logger.h"
#include "features/export/domain/export_bundle.h"

namespace cindral {
class PreferencesService;
namespace db {
class AppDatabase;
class DatabaseSession;
}  // namespace db
}  // namespace cindral

namespace cindral::exporting {

// What the summary line of an export counts.
struct ExportSummary {
  int accounts = 0, assets = 0, activities = 0, quotes = 0, snapshots = 0, fxRates = 0, taxonomies = 0,
      categories = 0, assignments = 0;
};

class JsonExportService {
 public:
  // The clock of the export instant and the file stamp; tests fix it.
  using Clock = std::function<QDateTime()>;

  JsonExportService(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<PreferencesService> preferences,
                    std::optional<AppLogger> logger, QString appVersion, Clock clock = {});

  QCoro::Task<ExportBundle> build() const;
  // The file's text is written while the rows are read, one record in
  // memory at a time; it equals build() written by ExportBundle::toJsonBytes.
  QCoro::Task<ExportedFile> exportFile() const;
  // The same without the summary line, which logSummary then writes: for a
  // caller that may still drop the file.
  QCoro::Task<std::pair<ExportedFile, ExportSummary>> exportFileUnlogged() const;
  void logSummary(const ExportSummary& summary) const;

  // The bundle's lists read on the worker, inside the caller's transaction.
  static ExportBundle readBundle(db::DatabaseSession& session);

 private:
  Json preferencesJson() const;
  void logSummary(int accounts, int assets, int activities, int quotes, int snapshots, int fxRates, int taxonomies,
                  int categories, int assignments) const;

  std::shared_ptr<db::AppDatabase> database_;
  std::shared_ptr<PreferencesService> preferences_;
  std::optional<AppLogger> logger_;
  QString appVersion_;
  Clock clock_;
};

}  // namespace cindral::exporting
