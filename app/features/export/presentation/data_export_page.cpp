/*
 * Connects the export page to the rest of the program: a backend that forwards calls to services
 * read from the container, a bridge that turns dialog requests into signals and awaits the
 * answers, and a factory that joins both in a view model. A request enters a bridge coroutine,
 * which emits a signal for QML and suspends until an invokable emits the matching answer signal.
 * Answers carry no request id, so two coroutines waiting on the same answer signal would both wake
 * on one answer. The container is held by reference and must outlive the backend.
 */
#include "features/export/presentation/data_export_page.h"

#include <QCoroSignal>

#include "core/database/database_providers.h"
#include "core/database/maintenance/database_maintenance_controller.h"
#include "core/providers/providers.h"
#include "core/security/security_providers.h"
#include "features/export/data/export_providers.h"
#include "features/portfolio/data/portfolio_service.h"

namespace cindral::exporting {

namespace {

// Used in both directions: dayText writes days for the dialog and pickRange parses the answer, so
// the page has to send back the same format.
constexpr const char* kDayFormat = "yyyy-MM-dd";

QString dayText(const QDate& d) { return d.toString(QString::fromLatin1(kDayFormat)); }

// Every call reads its service from the container: a database swapped by
// maintenance gives new services, and none is kept across actions.
class ProviderDataExportBackend final : public DataExportBackend {
 public:
  explicit ProviderDataExportBackend(ProviderContainer& scope) : scope_(scope) {}

  QCoro::Task<ExportedFile> exportJson() override {
    auto service = scope_.read(jsonExportServiceProvider);
    co_return co_await service->exportFile();
  }
  QCoro::Task<ExportedFile> exportSqlite() override {
    auto service = scope_.read(databaseBackupServiceProvider);
    auto database = scope_.read(db::appDatabaseProvider);
    co_return co_await service->createBackup(database);
  }
  QCoro::Task<QByteArray> exportPortableImage() override {
    auto controller = scope_.read(db::databaseMaintenanceControllerProvider);
    co_return co_await controller->exportPortableImage();
  }
  QCoro::Task<QByteArray> encrypt(QByteArray plaintext, QString password) override {
    // The cipher is a shared constant and not a container service, so a swapped database does not
    // affect it.
    co_return co_await kPasswordBackupCipher.encrypt(std::move(plaintext), std::move(password));
  }
  QCoro::Task<QByteArray> decrypt(QByteArray file, QString password) override {
    co_return co_await kPasswordBackupCipher.decrypt(std::move(file), std::move(password));
  }

  QCoro::Task<SharedKernelResultRef> kernelResult() override {
    // The provider yields a callable. It is kept in a named local so that it lives in this frame
    // until the task it returned has finished.
    KernelResultSource source = scope_.read(csvKernelResultSourceProvider);
    co_return co_await source();
  }
  QCoro::Task<std::int64_t> countRows(CsvExportDataset dataset, CsvExportOptions options,
                                      SharedKernelResultRef kernel) override {
    auto service = scope_.read(csvExportServiceProvider);
    // The byte-order mark option is left out because it does not change the number of rows.
    co_return co_await service->countRows(dataset, options.start, options.end, options.includeArchived, kernel);
  }
  QCoro::Task<ExportedFile> exportCsv(CsvExportDataset dataset, CsvExportOptions options,
                                      SharedKernelResultRef kernel) override {
    auto service = scope_.read(csvExportServiceProvider);
    co_return co_await service->exportFile(dataset, options.start, options.end, options.includeArchived,
                                           options.includeBom, kernel);
  }
  ExportChunkSource activityCsvStream(std::optional<db::UnixTime> start, std::optional<db::UnixTime> end,
                                      bool includeBom) override {
    // An ordinary call without a task: the chunk source it returns is handed to saveFileStreamIn,
    // which does the waiting. There is no parameter for includeArchived on this path.
    return scope_.read(csvExportServiceProvider)->activityCsvStream(start, end, includeBom);
  }

  QCoro::Task<std::optional<SavedExport>> saveFile(QByteArray bytes, QString suggestedName) override {
    auto saver = scope_.read(exportFileSaverProvider);
    // An empty result is passed through; the view model then ends without a saved message.
    co_return co_await saver->saveFile(std::move(bytes), std::move(suggestedName));
  }
  QCoro::Task<std::optional<SavedExport>> saveFileStream(ExportChunkSource chunks, QString suggestedName) override {
    auto saver = scope_.read(exportFileSaverProvider);
    co_return co_await saver->saveFileStream(std::move(chunks), std::move(suggestedName));
  }
  QCoro::Task<SavedExport> saveFileAutomatically(QByteArray bytes, QString fileName) override {
    auto saver = scope_.read(exportFileSaverProvider);
    co_return co_await saver->saveFileAutomatically(std::move(bytes), std::move(fileName));
  }
  QCoro::Task<std::optional<QString>> chooseFolder(QString title) override {
    auto saver = scope_.read(exportFileSaverProvider);
    co_return co_await saver->chooseFolder(std::move(title));
  }
  QCoro::Task<SavedExport> saveFileIn(QString folder, QByteArray bytes, QString fileName) override {
    auto saver = scope_.read(exportFileSaverProvider);
    co_return co_await saver->saveFileIn(std::move(folder), std::move(bytes), std::move(fileName));
  }
  QCoro::Task<SavedExport> saveFileStreamIn(QString folder, ExportChunkSource chunks, QString fileName) override {
    auto saver = scope_.read(exportFileSaverProvider);
    co_return co_await saver->saveFileStreamIn(std::move(folder), std::move(chunks), std::move(fileName));
  }

  QCoro::Task<std::optional<PickedRestoreFile>> pick(RestoreFileKind kind) override {
    auto picker = scope_.read(restoreFilePickerProvider);
    co_return co_await picker->pick(kind);
  }
  QCoro::Task<RestorePreview> previewRestore(std::shared_ptr<const ExportBundle> bundle) override {
    auto service = scope_.read(jsonRestoreServiceProvider);
    co_return co_await service->preview(std::move(bundle));
  }
  QCoro::Task<RestoreResult> restore(SaveBackup saveBackup, std::shared_ptr<const ExportBundle> bundle,
                                     RestoreMode mode) override {
    auto service = scope_.read(jsonRestoreServiceProvider);
    co_return co_await service->restore(std::move(saveBackup), std::move(bundle), mode);
  }
  void invalidateRestoredData() override {
    // The three portfolio providers are dropped so that their next read computes from the restored
    // rows. Call it after a restore has succeeded, even when the page has been closed meanwhile.
    scope_.invalidate(portfolio::kernelResultProvider);
    scope_.invalidate(portfolio::holdingsDataProvider);
    scope_.invalidate(portfolio::projectionStateProvider);
  }

  QCoro::Task<db::SqliteBackupPreview> inspectSqlite(QByteArray bytes) override {
    auto controller = scope_.read(db::databaseMaintenanceControllerProvider);
    co_return co_await controller->inspectSqlite(std::move(bytes));
  }
  QCoro::Task<db::DatabaseOperationResult> restoreSqlite(QByteArray bytes) override {
    auto controller = scope_.read(db::databaseMaintenanceControllerProvider);
    co_return co_await controller->restoreSqlite(std::move(bytes));
  }
  QCoro::Task<bool> isEncryptionEnabled() override {
    // The controller answers synchronously here. As this is a coroutine, an exception is kept in
    // the task and reaches the caller at its co_await.
    co_return scope_.read(db::databaseMaintenanceControllerProvider)->isEncryptionEnabled();
  }
  QCoro::Task<std::vector<db::DatabaseBackupInfo>> localBackups() override {
    co_return scope_.read(db::databaseMaintenanceControllerProvider)->localBackups();
  }
  QCoro::Task<db::DatabaseOperationResult> setEncryptionEnabled(bool enabled) override {
    auto controller = scope_.read(db::databaseMaintenanceControllerProvider);
    co_return co_await controller->setEncryptionEnabled(enabled);
  }
  QCoro::Task<void> deleteLocalBackup(QString path) override {
    scope_.read(db::databaseMaintenanceControllerProvider)->deleteLocalBackup(path);
    co_return;
  }

 private:
  ProviderContainer& scope_;
};

}  // namespace

QCoro::Task<bool> DataExportDialogBridge::confirm(Confirm request) {
  // The request goes out before the wait is connected, so the answer must come after this emit has
  // returned. An answer given inside the slot handling the request would find nobody waiting.
  emit confirmRequested(request.title, request.message, request.destructive, request.confirmLabel);
  const bool yes = co_await qCoro(this, &DataExportDialogBridge::confirmAnswered);
  co_return yes;
}

QCoro::Task<std::optional<QString>> DataExportDialogBridge::askPassword(QString title) {
  // With keepOpen false the dialog is finished after one answer; rejectPassword belongs to the
  // kept-open form below.
  emit passwordRequested(title, false);
  auto [ok, password] = co_await qCoro(this, &DataExportDialogBridge::passwordAnswered);
  if (!ok) co_return std::nullopt;
  co_return password;
}

QCoro::Task<std::optional<QString>> DataExportDialogBridge::askPasswordKeptOpen(QString title) {
  // The caller must end this dialog itself, by closePassword or by another round through
  // rejectPassword, unless the user cancelled.
  emit passwordRequested(title, true);
  auto [ok, password] = co_await qCoro(this, &DataExportDialogBridge::passwordAnswered);
  if (!ok) co_return std::nullopt;
  co_return password;
}

QCoro::Task<std::optional<QString>> DataExportDialogBridge::rejectPassword(QString message) {
  // Waits on the same answer signal as the first request, so the next submitPassword or
  // cancelPassword in the open dialog resumes this coroutine.
  emit passwordRejected(message);
  auto [ok, password] = co_await qCoro(this, &DataExportDialogBridge::passwordAnswered);
  if (!ok) co_return std::nullopt;
  co_return password;
}

// A text that is too short emits nothing: the waiting coroutine stays suspended and the user can
// submit again.
bool DataExportDialogBridge::submitPassword(const QString& password) {
  // Counted as entered, nothing trimmed.
  if (password.size() < PasswordBackupCipher::kMinPasswordLength) return false;
  emit passwordAnswered(true, password);
  return true;
}

QCoro::Task<std::optional<DayRange>> DataExportDialogBridge::pickRange(QDate firstSelectable, QDate lastSelectable,
                                                                      DayRange initial) {
  emit rangeRequested(dayText(firstSelectable), dayText(lastSelectable), dayText(initial.first),
                      dayText(initial.last));
  const auto [ok, first, last] = co_await qCoro(this, &DataExportDialogBridge::rangeAnswered);
  if (!ok) co_return std::nullopt;
  // The days travel as text, and a text that is not a date in this format becomes an invalid
  // QDate.
  DayRange range{QDate::fromString(first, QString::fromLatin1(kDayFormat)),
                 QDate::fromString(last, QString::fromLatin1(kDayFormat))};
  // Unreadable days count as a dismissed dialog, so the caller keeps its present range.
  if (!range.first.isValid() || !range.last.isValid()) co_return std::nullopt;
  // Days picked backwards are put in order: "2024-05-09" and "2024-05-01" give 1 to 9 May. Callers
  // thus receive first <= last.
  if (range.last < range.first) std::swap(range.first, range.last);
  co_return range;
}

void DataExportDialogBridge::answerRange(const QString& first, const QString& last) {
  // One empty text is enough to dismiss; a half-filled range is not completed.
  emit rangeAnswered(!first.isEmpty() && !last.isEmpty(), first, last);
}

QCoro::Task<bool> DataExportDialogBridge::confirmEncryptionEnable() {
  emit encryptionRiskRequested();
  const bool yes = co_await qCoro(this, &DataExportDialogBridge::encryptionRiskAnswered);
  co_return yes;
}

bool DataExportDialogBridge::answerEncryptionRisk(bool confirmed, bool acknowledged) {
  // Only a yes needs the acknowledgement. A no passes whatever the acknowledgement says, so the
  // user can leave the dialog at any time.
  if (confirmed && !acknowledged) return false;
  emit encryptionRiskAnswered(confirmed);
  return true;
}

QCoro::Task<void> DataExportDialogBridge::showResult(QString title, QStringList lines, QString note) {
  emit resultRequested(title, lines, note);
  // Returns once the dialog is closed, so a caller running inside a busy action stays busy until
  // then.
  co_await qCoro(this, &DataExportDialogBridge::resultDialogClosed);
}

std::shared_ptr<DataExportBackend> providerDataExportBackend(ProviderContainer& scope) {
  return std::make_shared<ProviderDataExportBackend>(scope);
}

QObject* makeDataExportViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  auto bridge = std::make_shared<DataExportDialogBridge>();
  auto* vm = new DataExportViewModel(providerDataExportBackend(scope), bridge);
  // QML gets a plain pointer to the bridge; the shared pointer held by the view model keeps it
  // alive.
  vm->setDialogsObject(bridge.get());
  // Started last, when the dialogs object is in place. The view model has no parent here, so its
  // lifetime is up to the caller.
  vm->start();
  return vm;
}

}  // namespace cindral::exporting
