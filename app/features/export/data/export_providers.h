#pragma once
// The providers of the export services. Each service watches the database
// provider, so a database swapped by maintenance (restore, encryption
// change) yields a new service on the new database.

#include <memory>

#include "core/config/config_providers.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/preferences/preferences_providers.h"
#include "core/providers/providers.h"
#include "features/export/data/csv_export_service.h"
#include "features/export/data/json_export_service.h"
#include "features/export/data/json_restore_service.h"
#include "features/export/data/restore_file_picker.h"
#include "features/reports/domain/realized_gains.h"

namespace cindral::exporting {

// The open-file dialog; bootstrap overrides it with channelOpenFileDialog.
inline const Provider<std::shared_ptr<OpenFileDialog>> openFileDialogProvider{"openFileDialogProvider",
                                                                            mustOverride(), Lifetime::KeepAlive};

// The current kernel result for the CSV datasets that need one: the
// portfolio's, awaited only when such a dataset is exported.
QCoro::Task<SharedKernelResultRef> currentKernelResult(Ref ref);
inline const Provider<KernelResultSource> csvKernelResultSourceProvider{
    "csvKernelResultSourceProvider", [](Ref ref) { return KernelResultSource([ref] { return currentKernelResult(ref); }); },
    Lifetime::KeepAlive};

// The realised-gains rows: the report's own CSV rows.
inline const Provider<RealizedGainsCsvRows> realizedGainsCsvRowsProvider{
    "realizedGainsCsvRowsProvider", [](Ref) { return RealizedGainsCsvRows(reports::realizedGainsCsvRowsFor); },
    Lifetime::KeepAlive};

inline const Provider<std::shared_ptr<JsonExportService>> jsonExportServiceProvider{
    "jsonExportServiceProvider", [](Ref ref) {
      const auto& info = ref.watch(appInfoProvider);
      const QString version =
          info.hasValue() && !info.hasError() ? info.value().displayVersion() : QString();
      return std::make_shared<JsonExportService>(ref.watch(db::appDatabaseProvider), ref.watch(preferencesServiceProvider),
                                                 ref.watch(taggedLoggerProvider(QStringLiteral("导出"))), version);
    }};

inline const Provider<std::shared_ptr<JsonRestoreService>> jsonRestoreServiceProvider{
    "jsonRestoreServiceProvider", [](Ref ref) {
      return std::make_shared<JsonRestoreService>(ref.watch(db::appDatabaseProvider), ref.watch(preferencesServiceProvider),
                                                  ref.watch(taggedLoggerProvider(QStringLiteral("恢复"))));
    }};

inline const Provider<std::shared_ptr<CsvExportService>> csvExportServiceProvider{
    "csvExportServiceProvider", [](Ref ref) {
      return std::make_shared<CsvExportService>(ref.watch(db::appDatabaseProvider),
                                                ref.watch(taggedLoggerProvider(QStringLiteral("导出"))),
                                                ref.watch(csvKernelResultSourceProvider),
                                                ref.watch(realizedGainsCsvRowsProvider));
    }};

inline const Provider<std::shared_ptr<const DatabaseBackupService>> databaseBackupServiceProvider{
    "databaseBackupServiceProvider", [](Ref) { return std::make_shared<const DatabaseBackupService>(); },
    Lifetime::KeepAlive};

inline const Provider<std::shared_ptr<RestoreFilePicker>> restoreFilePickerProvider{
    "restoreFilePickerProvider", [](Ref ref) -> std::shared_ptr<RestoreFilePicker> {
      return std::make_shared<FileSelectorRestoreFilePicker>(ref.watch(openFileDialogProvider));
    }};

}  // namespace cindral::exporting
