/*
 * Answers the export page's backend and dialog calls from scripted fields and records what was
 * asked, so a test can run a whole export, restore or maintenance flow without files, databases or
 * windows. A test sets the answers first, lets the view model call in, then reads the counters and
 * vectors. Queued answers are taken from the front in call order; an empty queue means yes for
 * saves and confirmations, but cancel for password retries. Because the calls are coroutines and
 * some can sleep, a test waits with the pump or settle helper before it checks the records.
 */
#pragma once
// Fakes of the export page's services, saver and dialogs, shared by its
// view-model and screen tests.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <QTimeZone>

#include <QCoroTimer>

#include <chrono>
#include <deque>
#include <functional>

#include "core/database/maintenance/database_maintenance_controller.h"
#include "core/security/password_backup_cipher.h"
#include "features/export/presentation/data_export_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "support/pump_events.h"

namespace cindral::exporting::testing {

using namespace std::chrono_literals;

// The bool is pumpUntil's own result, passed on unchanged so that a caller can assert on it. Use
// this where there is a condition to wait for, and settle where nothing observable is expected to
// change.
inline bool pump(const std::function<bool()>& done, int timeoutMs = 2000) {
  return cindral::testing::pumpUntil(done, timeoutMs);
}

inline void settle() { cindral::testing::pumpEvents(20, 0); }

inline const AppLocalizations& t() { return AppLocalizations::of(); }

// With accounts = 2 the bundle holds acc-0 and acc-1, each with nothing but an id; with 0 the
// account list stays empty. The result is the bundle's own JSON text, so it can serve as the
// content of a picked backup file.
inline QByteArray bundleJson(int accounts, int warningsHint = 0) {
  ExportBundle bundle;
  // A fixed UTC instant instead of the clock keeps the bytes the same from run to run and in any
  // time zone.
  bundle.exportedAt = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
  for (int i = 0; i < accounts; ++i) bundle.accounts.push_back(Json{{"id", "acc-" + std::to_string(i)}});
  (void)warningsHint;
  return QByteArray::fromStdString(bundle.toJson().dump());
}

class FakeBackend : public DataExportBackend {
 public:
  // Exports.
  QCoro::Task<ExportedFile> exportJson() override {
    // Counted before the wait and before the failure, so a test sees the attempt while the export
    // is still running and also when it ends in an error.
    ++jsonExports;
    // A positive delay suspends the export here, which leaves it in flight long enough to test the
    // busy state or a second tap. With the default of zero this step does not suspend.
    if (exportDelay > 0ms) co_await QCoro::sleepFor(exportDelay);
    if (failExport) throw std::runtime_error("disk full");
    co_return ExportedFile{QStringLiteral("cindral-backup-20240501-100000.json"), QByteArray("{\"json\":1}"),
                           QStringLiteral("application/json")};
  }
  QCoro::Task<ExportedFile> exportSqlite() override {
    ++sqliteExports;
    // The length is spelled out because the 16 bytes end in a NUL, which the constructor without a
    // length would take as the end of the string.
    co_return ExportedFile{QStringLiteral("cindral-20240501-100000.sqlite"), QByteArray("SQLite format 3\0", 16),
                           QStringLiteral("application/x-sqlite3")};
  }
  QCoro::Task<QByteArray> exportPortableImage() override {
    ++portableExports;
    // 15 characters, the NUL and "image" make 21 bytes. The tail sets this image apart from the
    // one exportSqlite returns, so a test can tell which of the two was encrypted or saved.
    co_return QByteArray("SQLite format 3\0image", 21);
  }
  QCoro::Task<QByteArray> encrypt(QByteArray plaintext, QString password) override {
    encrypted.push_back({plaintext, password});
    // The prefix stands in for real encryption and leaves the plaintext readable: "abc" becomes
    // "SEALED:abc", which a test can look for in savedBytes.
    co_return QByteArray("SEALED:") + plaintext;
  }
  QCoro::Task<QByteArray> decrypt(QByteArray file, QString password) override {
    // Order matters here. The password is noted even if it is then refused, and wrongPasswords is
    // checked before decryptError, so a listed password fails as an authentication error while
    // another one gets the scripted error and reason.
    decryptPasswords.push_back(password);
    if (wrongPasswords.contains(password))
      throw BackupCipherException(QString::fromUtf8("密码错误或备份已损坏。"), BackupCipherException::Reason::authentication);
    if (!decryptError.isEmpty()) throw BackupCipherException(decryptError, decryptReason);
    QByteArray copy = decrypted;  // co_return of a member would move it
    co_return copy;
  }
  QCoro::Task<SharedKernelResultRef> kernelResult() override {
    ++kernelFetches;
    co_return SharedKernelResultRef{};
  }
  QCoro::Task<std::int64_t> countRows(CsvExportDataset dataset, CsvExportOptions options,
                                      SharedKernelResultRef) override {
    counted.push_back(dataset);
    // Overwritten by each call, so after several datasets have been counted it holds the options
    // of the last one, whereas counted keeps the whole sequence.
    countOptions = options;
    co_return rowsPerDataset;
  }
  QCoro::Task<ExportedFile> exportCsv(CsvExportDataset dataset, CsvExportOptions, SharedKernelResultRef) override {
    co_return ExportedFile{csvFileName(dataset, QDateTime::currentDateTime()), QByteArray("a,b"),
                           QStringLiteral("text/csv")};
  }
  ExportChunkSource activityCsvStream(std::optional<db::UnixTime>, std::optional<db::UnixTime>, bool) override {
    ++streams;
    // The source reports its end on the first pull, so a consumer that drains it receives no
    // chunk. The two stream savers here do not pull it at all.
    return [] () -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
  }

  // Saving: one answer per save dialog, in order (true: written).
  QCoro::Task<std::optional<SavedExport>> saveFile(QByteArray bytes, QString name) override {
    co_return answerSave(std::move(bytes), std::move(name));
  }
  QCoro::Task<std::optional<SavedExport>> saveFileStream(ExportChunkSource, QString name) override {
    // An empty byte array is recorded for a stream, which keeps savedNames and savedBytes the same
    // length and their indexes matching.
    co_return answerSave(QByteArray(), std::move(name));
  }
  QCoro::Task<SavedExport> saveFileAutomatically(QByteArray bytes, QString fileName) override {
    // No dialog is involved, so saveAnswers is left untouched and the name goes into its own list;
    // the bytes are not kept.
    autoSaved.push_back(fileName);
    co_return SavedExport{QStringLiteral("/exports/") + fileName};
  }
  // The CSV folder: one answer per question (nothing: cancelled).
  QCoro::Task<std::optional<QString>> chooseFolder(QString title) override {
    folderTitles.push_back(title);
    // Returning a local copy leaves folderAnswer in place, so a second question gets the same
    // answer as the first.
    std::optional<QString> copy = folderAnswer;
    co_return copy;
  }
  QCoro::Task<SavedExport> saveFileIn(QString folder, QByteArray bytes, QString fileName) override {
    // Folder saves share savedNames and savedBytes with the dialog saves but do not consume
    // saveAnswers. With the default folder a file x.csv is reported as /csv/x.csv.
    savedNames.push_back(fileName);
    savedBytes.push_back(bytes);
    co_return SavedExport{folder + u'/' + fileName};
  }
  QCoro::Task<SavedExport> saveFileStreamIn(QString folder, ExportChunkSource, QString fileName) override {
    savedNames.push_back(fileName);
    savedBytes.push_back(QByteArray());
    co_return SavedExport{folder + u'/' + fileName};
  }

  // Restore.
  QCoro::Task<std::optional<PickedRestoreFile>> pick(RestoreFileKind kind) override {
    pickedKinds.push_back(kind);
    std::optional<PickedRestoreFile> copy = picked;
    co_return copy;
  }
  QCoro::Task<RestorePreview> previewRestore(std::shared_ptr<const ExportBundle> bundle) override {
    ++previews;
    RestorePreview p;
    // Counts come from the bundle that was really passed in, while conflicts and warnings are
    // scripted, so a test also notices when the wrong bundle reaches the preview.
    p.counts = bundle->counts();
    p.conflicts = previewConflicts;
    p.warnings = previewWarnings;
    co_return p;
  }
  QCoro::Task<RestoreResult> restore(SaveBackup save, std::shared_ptr<const ExportBundle> bundle,
                                     RestoreMode mode) override {
    // The mode is recorded first, then a scripted failure is thrown before the backup is saved. A
    // failed replace therefore leaves an attempt in restoredModes but no call to save.
    restoredModes.push_back(mode);
    if (failRestore) throw BundleValidationException("accounts[0] 缺少 id。");
    RestoreResult r = restoreResult;
    // Replaces whatever inserted value the scripted restoreResult carried; its other fields pass
    // through, except backupPath in replace mode.
    r.inserted = bundle->counts();
    if (mode == RestoreMode::replace) {
      const QString name = QStringLiteral("before.json");
      const QByteArray bytes("{}");
      // Only a replace asks for a backup. The path is whatever the view model's save callback
      // returns, which ties this step to the saving fakes above.
      r.backupPath = co_await save(name, bytes);
    }
    co_return r;
  }
  void invalidateRestoredData() override { ++invalidations; }

  // Maintenance.
  QCoro::Task<db::SqliteBackupPreview> inspectSqlite(QByteArray bytes) override {
    inspected.push_back(bytes);
    if (!inspectError.isEmpty()) throw db::DatabaseMaintenanceException(inspectError);
    co_return db::SqliteBackupPreview{30, bytes.size()};
  }
  QCoro::Task<db::DatabaseOperationResult> restoreSqlite(QByteArray bytes) override {
    restoredImages.push_back(bytes);
    // A backup path is reported, yet encryptedDb and backups stay as they were; a test that reads
    // them after a restore sets them itself.
    co_return db::DatabaseOperationResult{false, QStringLiteral("/docs/cindral.sqlite.pre-restore-1")};
  }
  QCoro::Task<bool> isEncryptionEnabled() override {
    if (failEncryptionRead) throw db::DatabaseMaintenanceException("无法读取");
    co_return encryptedDb;
  }
  QCoro::Task<std::vector<db::DatabaseBackupInfo>> localBackups() override {
    ++backupReads;
    std::vector<db::DatabaseBackupInfo> copy = backups;
    co_return copy;
  }
  QCoro::Task<db::DatabaseOperationResult> setEncryptionEnabled(bool enabled) override {
    encryptionChanges.push_back(enabled);
    // The throw comes before the assignment, so a refused change is listed in encryptionChanges
    // while isEncryptionEnabled goes on reporting the old state.
    if (!encryptionError.isEmpty()) throw db::DatabaseMaintenanceException(encryptionError);
    encryptedDb = enabled;
    co_return db::DatabaseOperationResult{enabled, std::nullopt};
  }
  QCoro::Task<void> deleteLocalBackup(QString path) override {
    deletedPaths.push_back(path);
    if (failDelete) throw db::DatabaseMaintenanceException(db::maintenance_text::kRefuseDelete);
    // Removing the entry makes the next localBackups call reflect the deletion. A path that
    // matches nothing removes nothing and is no error, and a scripted failure has already left the
    // list intact.
    std::erase_if(backups, [&](const db::DatabaseBackupInfo& b) { return b.path == path; });
    co_return;
  }

  // Both save dialogs end here. The name and bytes are recorded even when the answer is no, so a
  // cancelled save still shows what was offered. With saveAnswers {false, true} the first save is
  // cancelled, the second is written, and a third is written too because the queue is then empty.
  std::optional<SavedExport> answerSave(QByteArray bytes, QString name) {
    savedNames.push_back(name);
    savedBytes.push_back(bytes);
    const bool yes = saveAnswers.empty() ? true : saveAnswers.front();
    if (!saveAnswers.empty()) saveAnswers.pop_front();
    if (!yes) return std::nullopt;
    return SavedExport{QStringLiteral("/out/") + name};
  }

  int jsonExports = 0, sqliteExports = 0, portableExports = 0, kernelFetches = 0, streams = 0, previews = 0,
      invalidations = 0, backupReads = 0;
  std::chrono::milliseconds exportDelay{0};
  bool failExport = false, failRestore = false, failEncryptionRead = false, failDelete = false, encryptedDb = false;
  std::int64_t rowsPerDataset = 0;
  std::vector<CsvExportDataset> counted;
  CsvExportOptions countOptions;
  std::vector<std::pair<QByteArray, QString>> encrypted;
  std::vector<QString> decryptPasswords;
  QString decryptError, inspectError, encryptionError;
  BackupCipherException::Reason decryptReason = BackupCipherException::Reason::other;
  QSet<QString> wrongPasswords;
  QByteArray decrypted;
  std::deque<bool> saveAnswers;
  // A folder is chosen unless a test resets this to nothing, which plays the user's cancel.
  std::optional<QString> folderAnswer = QStringLiteral("/csv");
  std::vector<QString> folderTitles;
  std::vector<QString> savedNames, autoSaved, deletedPaths;
  std::vector<QByteArray> savedBytes, inspected, restoredImages;
  std::optional<PickedRestoreFile> picked;
  std::vector<RestoreFileKind> pickedKinds;
  ExportRowCounts previewConflicts;
  std::vector<std::string> previewWarnings;
  RestoreResult restoreResult;
  std::vector<RestoreMode> restoredModes;
  std::vector<db::DatabaseBackupInfo> backups;
  std::vector<bool> encryptionChanges;
};

class FakeDialogs final : public DataExportDialogs {
 public:
  QCoro::Task<bool> confirm(Confirm request) override {
    confirms.push_back(request);
    // The request is already in confirms at this point, so a test can see the question as open
    // while the answer is still pending. Other dialogs ignore the delay.
    if (delay > 0ms) co_await QCoro::sleepFor(delay);
    const bool yes = confirmAnswers.empty() ? true : confirmAnswers.front();
    if (!confirmAnswers.empty()) confirmAnswers.pop_front();
    co_return yes;
  }
  QCoro::Task<std::optional<QString>> askPassword(QString title) override {
    passwordTitles.push_back(title);
    std::optional<QString> copy = password;
    co_return copy;
  }
  // The kept-open dialog answers `password` first, then one of `retryAnswers`
  // per rejection (nothing, the user's cancel, once they run out).
  QCoro::Task<std::optional<QString>> askPasswordKeptOpen(QString title) override {
    passwordTitles.push_back(title);
    passwordOpen = true;
    std::optional<QString> copy = password;
    // A cancel at the first question closes the dialog by itself. A given password leaves it open
    // until it is cancelled in a later round or closePassword is called.
    if (!copy) passwordOpen = false;
    co_return copy;
  }
  QCoro::Task<std::optional<QString>> rejectPassword(QString message) override {
    rejections.push_back(message);
    std::optional<QString> next;
    // A queued empty value and an exhausted queue both count as cancel and close the dialog; a
    // queued password keeps it open for another attempt.
    if (!retryAnswers.empty()) {
      next = retryAnswers.front();
      retryAnswers.pop_front();
    }
    if (!next) passwordOpen = false;
    co_return next;
  }
  void closePassword() override {
    passwordOpen = false;
    // Counts the closes asked for by the code under test. A cancel clears passwordOpen without
    // raising this number, so the two ways of closing can be told apart.
    ++passwordCloses;
  }
  QCoro::Task<std::optional<DayRange>> pickRange(QDate first, QDate last, DayRange initial) override {
    rangeRequests.push_back({first, last, initial});
    std::optional<DayRange> copy = rangeAnswer;
    co_return copy;
  }
  QCoro::Task<bool> confirmEncryptionEnable() override {
    ++riskDialogs;
    co_return riskAnswer;
  }
  QCoro::Task<void> showResult(QString title, QStringList lines, QString note) override {
    results.push_back({title, lines, note});
    co_return;
  }

  struct RangeRequest {
    QDate first, last;
    DayRange initial;
  };
  struct Result {
    QString title;
    QStringList lines;
    QString note;
  };
  std::chrono::milliseconds delay{0};
  std::deque<bool> confirmAnswers;
  std::vector<Confirm> confirms;
  std::optional<QString> password;
  std::vector<QString> passwordTitles;
  std::deque<std::optional<QString>> retryAnswers;
  std::vector<QString> rejections;
  bool passwordOpen = false;
  int passwordCloses = 0;
  std::optional<DayRange> rangeAnswer;
  std::vector<RangeRequest> rangeRequests;
  // Declines by default, unlike confirm, so a test has to opt in before encryption is switched on.
  bool riskAnswer = false;
  int riskDialogs = 0;
  std::vector<Result> results;
};

}  // namespace cindral::exporting::testing
