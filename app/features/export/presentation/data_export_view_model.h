#pragma once
// View model of the data export page: the CSV datasets with their options,
// the JSON, database and password-protected exports, the three restore
// flows (JSON bundle, encrypted backup, database image), the database
// encryption switch and the local backups. One long action runs at a time
// (runBusy); every action checks after each wait that the view model still
// lives before it touches its state. Services, saving and dialogs are seams,
// so every flow runs without a window.

#include <QAbstractListModel>
#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/database/maintenance/database_files.h"
#include "core/database/maintenance/database_images.h"
#include "features/export/data/csv_export_service.h"
#include "features/export/data/export_file_saver.h"
#include "features/export/data/json_restore_service.h"
#include "features/export/data/restore_file_picker.h"
#include "features/export/domain/csv_export_dataset.h"
#include "features/export/domain/export_bundle.h"

namespace cindral::db {
struct DatabaseOperationResult;
}

namespace cindral::exporting {

// What the page asks of the services; the real one reads each service from
// the provider container when it is called.
class DataExportBackend {
 public:
  virtual ~DataExportBackend() = default;

  virtual QCoro::Task<ExportedFile> exportJson() = 0;
  virtual QCoro::Task<ExportedFile> exportSqlite() = 0;
  virtual QCoro::Task<QByteArray> exportPortableImage() = 0;
  virtual QCoro::Task<QByteArray> encrypt(QByteArray plaintext, QString password) = 0;
  virtual QCoro::Task<QByteArray> decrypt(QByteArray file, QString password) = 0;

  virtual QCoro::Task<SharedKernelResultRef> kernelResult() = 0;
  virtual QCoro::Task<std::int64_t> countRows(CsvExportDataset dataset, CsvExportOptions options,
                                              SharedKernelResultRef kernel) = 0;
  virtual QCoro::Task<ExportedFile> exportCsv(CsvExportDataset dataset, CsvExportOptions options,
                                              SharedKernelResultRef kernel) = 0;
  virtual ExportChunkSource activityCsvStream(std::optional<db::UnixTime> start, std::optional<db::UnixTime> end,
                                              bool includeBom) = 0;

  // Nothing when the user cancels the save dialog.
  virtual QCoro::Task<std::optional<SavedExport>> saveFile(QByteArray bytes, QString suggestedName) = 0;
  virtual QCoro::Task<std::optional<SavedExport>> saveFileStream(ExportChunkSource chunks, QString suggestedName) = 0;
  virtual QCoro::Task<SavedExport> saveFileAutomatically(QByteArray bytes, QString fileName) = 0;
  // The CSV files go into one folder, asked for once; nothing when cancelled.
  virtual QCoro::Task<std::optional<QString>> chooseFolder(QString title) = 0;
  virtual QCoro::Task<SavedExport> saveFileIn(QString folder, QByteArray bytes, QString fileName) = 0;
  virtual QCoro::Task<SavedExport> saveFileStreamIn(QString folder, ExportChunkSource chunks, QString fileName) = 0;

  virtual QCoro::Task<std::optional<PickedRestoreFile>> pick(RestoreFileKind kind) = 0;
  virtual QCoro::Task<RestorePreview> previewRestore(std::shared_ptr<const ExportBundle> bundle) = 0;
  virtual QCoro::Task<RestoreResult> restore(SaveBackup saveBackup, std::shared_ptr<const ExportBundle> bundle,
                                             RestoreMode mode) = 0;
  // The kernel result, holdings and projection state read the restored data.
  virtual void invalidateRestoredData() = 0;

  virtual QCoro::Task<db::SqliteBackupPreview> inspectSqlite(QByteArray bytes) = 0;
  virtual QCoro::Task<db::DatabaseOperationResult> restoreSqlite(QByteArray bytes) = 0;
  virtual QCoro::Task<bool> isEncryptionEnabled() = 0;
  virtual QCoro::Task<std::vector<db::DatabaseBackupInfo>> localBackups() = 0;
  virtual QCoro::Task<db::DatabaseOperationResult> setEncryptionEnabled(bool enabled) = 0;
  virtual QCoro::Task<void> deleteLocalBackup(QString path) = 0;
};

// A range of whole local days, both ends included.
struct DayRange {
  QDate first;
  QDate last;
  friend bool operator==(const DayRange&, const DayRange&) = default;
};

// The page's dialogs; each answers when it closes.
class DataExportDialogs {
 public:
  struct Confirm {
    QString title;
    QString message;
    bool destructive = false;
    QString confirmLabel;  // empty: "Confirm"
  };
  virtual ~DataExportDialogs() = default;
  virtual QCoro::Task<bool> confirm(Confirm request) = 0;
  // The password (at least 8 characters), or nothing when cancelled.
  virtual QCoro::Task<std::optional<QString>> askPassword(QString title) = 0;
  // A password dialog that stays open after an answer while the caller tries
  // it: the first answer, then after each rejection (its message shown in the
  // dialog) the next; nothing once the user cancels. closePassword ends it.
  virtual QCoro::Task<std::optional<QString>> askPasswordKeptOpen(QString title) = 0;
  virtual QCoro::Task<std::optional<QString>> rejectPassword(QString message) = 0;
  virtual void closePassword() = 0;
  virtual QCoro::Task<std::optional<DayRange>> pickRange(QDate firstSelectable, QDate lastSelectable,
                                                         DayRange initial) = 0;
  // True only through the confirm button after the risk acknowledgement.
  virtual QCoro::Task<bool> confirmEncryptionEnable() = 0;
  // A result with its lines and an optional note in small type; one button.
  virtual QCoro::Task<void> showResult(QString title, QStringList lines, QString note) = 0;
};

// Shared helpers of the page.
QString formatBytes(std::int64_t bytes);
QString describeError(std::exception_ptr error);
bool looksLikeSqlite(const QByteArray& bytes);
// "2024-01-01 – 2024-03-31".
QString dayRangeText(const DayRange& range);
// Local midnight of the first day, and the last second before the local
// midnight after the last day: the service compares inclusively in whole
// seconds, so every instant of the last day is inside.
std::pair<db::UnixTime, db::UnixTime> dayRangeBounds(const DayRange& range);
// The label and description of a dataset, the heading of a group.
QString datasetLabel(CsvExportDataset dataset);
QString datasetDescription(CsvExportDataset dataset);
QString datasetGroupLabel(int group);

// The dataset list: a heading before every change of group, then each
// dataset with its check state.
class ExportDatasetListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { HeadingRole = Qt::UserRole + 1, LabelRole, DescriptionRole, IconRole, CheckedRole, DatasetRole };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void reset(const std::array<bool, 14>& selected);
  void setChecked(const std::array<bool, 14>& selected);

 private:
  struct Item {
    bool heading = false;
    int group = 0;
    CsvExportDataset dataset = CsvExportDataset::accounts;
    bool checked = false;
  };
  std::vector<Item> items_;
};

// The local backups: file name and "Before restore · 800 B".
class LocalBackupListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { FileNameRole = Qt::UserRole + 1, SubtitleRole, PathRole };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void reset(const std::vector<db::DatabaseBackupInfo>& backups);

 private:
  std::vector<db::DatabaseBackupInfo> backups_;
};

class DataExportViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList pageItems READ pageItems NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString busyMessage READ busyMessageText NOTIFY changed)
  Q_PROPERTY(bool includeBom READ includeBom WRITE setIncludeBom NOTIFY changed)
  Q_PROPERTY(bool includeArchived READ includeArchived WRITE setIncludeArchived NOTIFY changed)
  Q_PROPERTY(bool hasRange READ hasRange NOTIFY changed)
  Q_PROPERTY(QString rangeText READ rangeText NOTIFY changed)
  Q_PROPERTY(bool canExportCsv READ canExportCsv NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* datasets READ datasetModel CONSTANT)
  // Encryption and local backups.
  Q_PROPERTY(bool encryptionOn READ encryptionOn NOTIFY changed)
  Q_PROPERTY(bool encryptionSwitchEnabled READ encryptionSwitchEnabled NOTIFY changed)
  Q_PROPERTY(QString encryptionSubtitle READ encryptionSubtitle NOTIFY changed)
  Q_PROPERTY(QString localBackupsSubtitle READ localBackupsSubtitle NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* localBackups READ localBackupModel CONSTANT)
  // The JSON restore below its row.
  Q_PROPERTY(bool hasPickedFile READ hasPickedFile NOTIFY changed)
  Q_PROPERTY(QString pickedFileName READ pickedFileName NOTIFY changed)
  Q_PROPERTY(QString pickedFileSize READ pickedFileSize NOTIFY changed)
  Q_PROPERTY(QString restoreError READ restoreErrorText NOTIFY changed)
  Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
  Q_PROPERTY(QString previewCounts READ previewCounts NOTIFY changed)
  Q_PROPERTY(bool previewHasConflicts READ previewHasConflicts NOTIFY changed)
  Q_PROPERTY(QString previewConflicts READ previewConflicts NOTIFY changed)
  Q_PROPERTY(QString previewWarningsTitle READ previewWarningsTitle NOTIFY changed)
  Q_PROPERTY(QStringList previewWarnings READ previewWarnings NOTIFY changed)
  Q_PROPERTY(bool replaceMode READ replaceMode WRITE setReplaceMode NOTIFY changed)
  Q_PROPERTY(QObject* dialogs READ dialogsObject CONSTANT)

 public:
  DataExportViewModel(std::shared_ptr<DataExportBackend> backend, std::shared_ptr<DataExportDialogs> dialogs,
                      QObject* parent = nullptr);
  ~DataExportViewModel() override;

  // Reads the encryption state and the local backups; the factory calls it
  // once the page's view model exists.
  void start();
  void setDialogsObject(QObject* dialogs) { dialogsObject_ = dialogs; }
  // Today's date for the range dialog; tests fix it.
  void setToday(std::function<QDate()> today) { today_ = std::move(today); }

  // State.
  bool busy() const { return busy_; }
  const std::optional<QString>& busyMessage() const { return busyMessage_; }
  bool isSelected(CsvExportDataset dataset) const;
  std::vector<CsvExportDataset> selectedDatasets() const;
  const std::optional<DayRange>& range() const { return range_; }
  const std::optional<PickedRestoreFile>& pickedFile() const { return pickedFile_; }
  const std::shared_ptr<const ExportBundle>& bundle() const { return bundle_; }
  const std::optional<RestorePreview>& preview() const { return preview_; }
  RestoreMode restoreMode() const { return restoreMode_; }
  const std::optional<QString>& restoreError() const { return restoreError_; }
  const std::optional<bool>& encryptionEnabled() const { return encryptionEnabled_; }
  const std::vector<db::DatabaseBackupInfo>& localBackupList() const { return localBackups_; }
  CsvExportOptions csvOptions() const;

  // Properties.
  QStringList pageItems() const;
  QString busyMessageText() const { return busyMessage_.value_or(QString()); }
  bool includeBom() const { return includeBom_; }
  void setIncludeBom(bool on);
  bool includeArchived() const { return includeArchived_; }
  void setIncludeArchived(bool on);
  bool hasRange() const { return range_.has_value(); }
  QString rangeText() const;
  bool canExportCsv() const;
  QAbstractItemModel* datasetModel() { return &datasetModel_; }
  bool encryptionOn() const { return encryptionEnabled_.value_or(false); }
  bool encryptionSwitchEnabled() const { return !busy_ && encryptionEnabled_.has_value(); }
  QString encryptionSubtitle() const;
  QString localBackupsSubtitle() const;
  QAbstractItemModel* localBackupModel() { return &backupModel_; }
  bool hasPickedFile() const { return pickedFile_.has_value(); }
  QString pickedFileName() const { return pickedFile_ ? pickedFile_->name : QString(); }
  QString pickedFileSize() const;
  QString restoreErrorText() const { return restoreError_.value_or(QString()); }
  bool hasPreview() const { return bundle_ && preview_; }
  QString previewCounts() const;
  bool previewHasConflicts() const { return preview_ && preview_->totalConflicts() > 0; }
  QString previewConflicts() const;
  QString previewWarningsTitle() const;
  QStringList previewWarnings() const;
  bool replaceMode() const { return restoreMode_ == RestoreMode::replace; }
  void setReplaceMode(bool replace);
  QObject* dialogsObject() const { return dialogsObject_; }

  // Controls. Each action starts and returns; its end is seen in the state.
  Q_INVOKABLE void setDatasetSelected(int dataset, bool selected);
  Q_INVOKABLE void pickRange();
  Q_INVOKABLE void clearRange();
  Q_INVOKABLE void exportCsv();
  Q_INVOKABLE void exportJson();
  Q_INVOKABLE void exportSqlite();
  Q_INVOKABLE void exportEncryptedJson();
  Q_INVOKABLE void exportEncryptedSqlite();
  Q_INVOKABLE void pickRestoreFile();
  Q_INVOKABLE void restore();
  Q_INVOKABLE void restoreEncryptedBackup();
  Q_INVOKABLE void pickSqliteRestore();
  Q_INVOKABLE void toggleEncryption(bool enabled);
  Q_INVOKABLE void deleteLocalBackup(int index);

  // The one busy wrapper: refuses while an action runs; shows the action's
  // error in the error snack bar. Public so tests can hold the page busy.
  QCoro::Task<void> runBusy(QString message, std::function<QCoro::Task<void>()> action);

 signals:
  void changed();
  void messageShown(const QString& message);
  void errorShown(const QString& message);

 private:
  void setBusy(bool busy, std::optional<QString> message);
  void clearPreview();

  QCoro::Task<void> loadEncryptionState();
  QCoro::Task<void> reloadLocalBackups();
  QCoro::Task<void> runPickRange();
  QCoro::Task<void> runExportCsv();
  QCoro::Task<void> doExportCsv(std::vector<CsvExportDataset> chosen, CsvExportOptions options);
  QCoro::Task<void> doExportFile(bool sqlite);
  QCoro::Task<void> runExportEncrypted(bool sqlite);
  QCoro::Task<void> doExportEncrypted(bool sqlite, QString password);
  QCoro::Task<void> runPickRestoreFile();
  QCoro::Task<void> runRestore();
  QCoro::Task<void> doRestore(std::shared_ptr<const ExportBundle> bundle);
  QCoro::Task<void> runRestoreEncrypted();
  QCoro::Task<void> runPickSqliteRestore();
  QCoro::Task<void> confirmAndRestoreSqlite(PickedRestoreFile file, db::SqliteBackupPreview inspection);
  QCoro::Task<void> doRestoreSqlite(QByteArray bytes);
  QCoro::Task<void> runToggleEncryption(bool enabled);
  QCoro::Task<void> doSetEncryption(bool enabled);
  QCoro::Task<void> runDeleteLocalBackup(db::DatabaseBackupInfo backup);

  std::shared_ptr<DataExportBackend> backend_;
  std::shared_ptr<DataExportDialogs> dialogs_;
  QObject* dialogsObject_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::function<QDate()> today_;

  std::array<bool, 14> selected_{};
  bool includeBom_ = true;
  bool includeArchived_ = false;
  std::optional<DayRange> range_;
  bool busy_ = false;
  std::optional<QString> busyMessage_;
  std::optional<PickedRestoreFile> pickedFile_;
  std::shared_ptr<const ExportBundle> bundle_;
  std::optional<RestorePreview> preview_;
  RestoreMode restoreMode_ = RestoreMode::merge;
  std::optional<QString> restoreError_;
  std::optional<bool> encryptionEnabled_;
  std::vector<db::DatabaseBackupInfo> localBackups_;

  ExportDatasetListModel datasetModel_;
  LocalBackupListModel backupModel_;
};

}  // namespace cindral::exporting
