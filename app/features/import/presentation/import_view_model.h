#pragma once
// View model of the CSV activity import page: the file's bytes parsed again
// after every change of file, settings, mapping or row edit; the preview
// following the parse and the account; templates offered, applied and
// saved; the import with its progress and result. Dialogs and the service
// are seams, so the whole workflow runs without a window.

#include <QAbstractListModel>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/csv/csv_file_picker.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/import_template_records.h"
#include "features/import/data/activity_import_service.h"
#include "features/import/domain/csv_import_config.h"
#include "features/import/domain/import_models.h"

namespace cindral::csvimport {

class ImportTemplateRepository;

// What the page asks of the data layer.
class ImportPageBackend {
 public:
  virtual ~ImportPageBackend() = default;
  // The page keeps its parse result shared; a large file's rows are never copied.
  virtual QCoro::Task<ImportPreviewStats> preview(db::AccountRecord target, std::vector<db::AccountRecord> accounts,
                                                  std::shared_ptr<const ImportParseResult> result) = 0;
  virtual QCoro::Task<ImportCommitResult> commit(db::AccountRecord account,
                                                 std::shared_ptr<const ImportParseResult> result,
                                                 ImportCommitOptions options) = 0;
  virtual QCoro::Task<void> saveTemplate(std::optional<std::string> accountId, std::string name,
                                         ImportTemplateConfig config) = 0;
};

std::shared_ptr<ImportPageBackend> serviceImportPageBackend(std::shared_ptr<ActivityImportService> service,
                                                            std::shared_ptr<ImportTemplateRepository> templates);

// The page's dialogs; each answers when it closes (none: cancelled).
class ImportPageDialogs {
 public:
  struct RowFields {
    QString date, quantity, unitPrice, amount, fee, tax;
    friend bool operator==(const RowFields&, const RowFields&) = default;
  };
  virtual ~ImportPageDialogs() = default;
  virtual QCoro::Task<bool> confirm(QString title, QString message) = 0;
  virtual QCoro::Task<std::optional<RowFields>> editRow(RowFields initial) = 0;
  // The name as typed; the page trims it.
  virtual QCoro::Task<std::optional<QString>> templateName(QString initial) = 0;
  // Keys ascending; the working copy in and the chosen one out.
  virtual QCoro::Task<std::optional<std::map<std::string, std::string>>> reviewAssets(
      std::vector<std::string> keys, std::map<std::string, std::string> working) = 0;
  virtual QCoro::Task<void> showResult(ImportCommitResult result) = 0;
};

// An issue line: no row number for an issue of the whole file.
struct ImportIssueEntry {
  std::optional<int> rowNumber;
  ImportIssue issue;
};

// The default configuration the page sets when the preset is chosen.
CsvImportConfig importPresetDefaults(CsvFormatPreset preset);
// The fields the parser must leave alone unless the advanced fields are on.
ActivityFieldSet importHiddenMappingFields(bool advancedFieldsVisible);

// The first 20 rows of the parse: row number, cells, validity.
class ImportPreviewRowsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { RowNumberRole = Qt::UserRole + 1, CellsRole, ValidRole };
  static constexpr int kLimit = 20;
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void reset(const ImportParseResult* result);

 private:
  std::vector<ImportRow> rows_;
};

// The first 8 issue lines: "Row n: message" (or the message alone).
class ImportIssuesModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { RowNumberRole = Qt::UserRole + 1, TextRole, EditableRole };
  static constexpr int kLimit = 8;
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void reset(const std::vector<ImportIssueEntry>& entries, const ImportParseResult* result);

 private:
  struct Line {
    int rowNumber = -1;
    QString text;
    bool editable = false;
  };
  std::vector<Line> lines_;
};

// The mapping card: each visible field, its label and mapped column (-1 none).
class ImportMappingModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { FieldRole = Qt::UserRole + 1, LabelRole, ColumnRole };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void reset(const ActivityFieldSet& hidden, const ColumnMapping& mapping);

 private:
  std::vector<std::pair<ActivityField, int>> fields_;
};

class ImportViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
  Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
  Q_PROPERTY(bool previewLoading READ previewLoading NOTIFY changed)
  Q_PROPERTY(bool importing READ importing NOTIFY changed)
  Q_PROPERTY(bool canImport READ canImport NOTIFY changed)
  Q_PROPERTY(bool dragging READ dragging WRITE setDragging NOTIFY changed)
  Q_PROPERTY(bool forceDuplicates READ forceDuplicates WRITE setForceDuplicates NOTIFY changed)
  Q_PROPERTY(QString accountId READ accountIdText NOTIFY changed)
  Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
  Q_PROPERTY(QString mismatchCurrency READ mismatchCurrencyText NOTIFY changed)
  Q_PROPERTY(QString skipTopText READ skipTopText NOTIFY changed)
  Q_PROPERTY(QString skipBottomText READ skipBottomText NOTIFY changed)
  Q_PROPERTY(double progressFraction READ progressFraction NOTIFY changed)
  Q_PROPERTY(int issueCount READ issueCount NOTIFY changed)
  Q_PROPERTY(QString importButtonText READ importButtonText NOTIFY changed)
  Q_PROPERTY(QString mismatchText READ mismatchText NOTIFY changed)
  Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
  Q_PROPERTY(int presetIndex READ presetIndex NOTIFY changed)
  Q_PROPERTY(int delimiterIndex READ delimiterIndex NOTIFY changed)
  Q_PROPERTY(int dateFormatIndex READ dateFormatIndex NOTIFY changed)
  Q_PROPERTY(int decimalSeparatorIndex READ decimalSeparatorIndex NOTIFY changed)
  Q_PROPERTY(bool hasHeader READ hasHeader NOTIFY changed)
  Q_PROPERTY(QStringList presetLabels READ presetLabels CONSTANT)
  Q_PROPERTY(QStringList delimiterLabels READ delimiterLabels CONSTANT)
  Q_PROPERTY(QStringList dateFormatLabels READ dateFormatLabels CONSTANT)
  Q_PROPERTY(QStringList decimalSeparatorLabels READ decimalSeparatorLabels CONSTANT)
  Q_PROPERTY(QStringList headers READ headerTexts NOTIFY changed)
  Q_PROPERTY(QVariantList accountOptions READ accountOptions NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* previewRows READ previewRowsModel CONSTANT)
  Q_PROPERTY(QAbstractItemModel* issues READ issuesModel CONSTANT)
  Q_PROPERTY(QAbstractItemModel* mappingFields READ mappingModel CONSTANT)
  // The QML side of the dialogs, when the page answers them.
  Q_PROPERTY(QObject* dialogs READ dialogsObject CONSTANT)

 public:
  ImportViewModel(std::shared_ptr<ImportPageBackend> backend, std::shared_ptr<ImportPageDialogs> dialogs,
                  std::shared_ptr<CsvFilePicker> picker, QObject* parent = nullptr);
  ~ImportViewModel() override;

  // Inputs the page feeds from its providers (empty while loading).
  void setAccounts(std::vector<db::AccountRecord> accounts);
  void setTemplates(std::vector<db::ImportTemplateRecord> templates);
  void setAssets(std::vector<db::AssetRecord> assets);
  // Runs after every commit that returned, also when the page is gone
  // (activities, assets and the activity view read again).
  void setDataInvalidator(std::function<void()> invalidate) { invalidate_ = std::move(invalidate); }
  // The feature's visibility as the page sees it; a change parses again.
  Q_INVOKABLE void setAdvancedFieldsVisible(bool visible);

  // State.
  const std::optional<PickedCsvFile>& file() const { return file_; }
  const std::shared_ptr<const ImportParseResult>& result() const { return result_; }
  const std::optional<ImportPreviewStats>& previewStats() const { return previewStats_; }
  const CsvImportConfig& config() const { return config_; }
  const std::optional<ColumnMapping>& mapping() const { return mapping_; }
  const std::optional<std::string>& selectedAccountId() const { return accountId_; }
  const std::map<std::string, std::string>& assetOverrides() const { return assetOverrides_; }
  const std::optional<ImportCommitProgress>& progress() const { return progress_; }
  const std::map<int, ActivityDraft>& rowEdits() const { return rowEdits_; }
  std::vector<ImportIssueEntry> collectIssues() const;
  std::optional<db::AccountRecord> selectedAccount() const;
  bool canImport() const;
  std::optional<std::string> mismatchCurrency() const;

  QString fileName() const { return file_ ? file_->name : QString(); }
  bool hasResult() const { return result_ != nullptr; }
  bool previewLoading() const { return previewLoading_; }
  bool importing() const { return importing_; }
  bool dragging() const { return dragging_; }
  void setDragging(bool dragging);
  bool forceDuplicates() const { return forceDuplicates_; }
  void setForceDuplicates(bool force);
  QString accountIdText() const { return accountId_ ? QString::fromStdString(*accountId_) : QString(); }
  QString summaryText() const;
  QString mismatchCurrencyText() const;
  QString skipTopText() const { return skipTopText_; }
  QString skipBottomText() const { return skipBottomText_; }
  double progressFraction() const { return progress_ ? progress_->fraction() : 0.0; }

  int issueCount() const { return static_cast<int>(collectIssues().size()); }
  QStringList headerTexts() const;
  QString importButtonText() const;
  QString mismatchText() const;
  QString progressText() const;
  int presetIndex() const { return static_cast<int>(config_.preset); }
  int delimiterIndex() const { return static_cast<int>(config_.delimiter); }
  int dateFormatIndex() const { return static_cast<int>(config_.dateFormat); }
  int decimalSeparatorIndex() const { return static_cast<int>(config_.decimalSeparator); }
  bool hasHeader() const { return config_.hasHeader; }
  QStringList presetLabels() const;
  QStringList delimiterLabels() const;
  QStringList dateFormatLabels() const;
  QStringList decimalSeparatorLabels() const;
  // {id, name, currency} of each account, in list order.
  QVariantList accountOptions() const;
  QAbstractItemModel* previewRowsModel() const { return previewModel_; }
  QAbstractItemModel* issuesModel() const { return issuesModel_; }
  QAbstractItemModel* mappingModel() const { return mappingModel_; }
  QObject* dialogsObject() const { return dialogsObject_; }
  void setDialogsObject(QObject* dialogs) { dialogsObject_ = dialogs; }

  // Actions.
  Q_INVOKABLE void setMappedColumn(int field, int column);
  Q_INVOKABLE void choosePreset(int index);
  Q_INVOKABLE void pickFile();
  Q_INVOKABLE void dropFiles(const QList<QUrl>& urls);
  void loadFile(PickedCsvFile file);
  // Empty text: no account.
  Q_INVOKABLE void selectAccount(const QString& accountId);
  void changePreset(CsvFormatPreset preset);
  void updateConfig(const CsvImportConfig& config, bool resetMapping = false);
  Q_INVOKABLE void setDelimiter(int index);
  Q_INVOKABLE void setHasHeader(bool hasHeader);
  Q_INVOKABLE void setDateFormat(int index);
  Q_INVOKABLE void setDecimalSeparator(int index);
  Q_INVOKABLE void setSkipTopText(const QString& text);
  Q_INVOKABLE void setSkipBottomText(const QString& text);
  void changeMapping(ActivityField field, std::optional<int> column);
  void applyTemplate(db::ImportTemplateRecord record);
  Q_INVOKABLE void saveTemplate();
  Q_INVOKABLE void editRow(int rowNumber);
  Q_INVOKABLE void reviewAssets();
  Q_INVOKABLE void startImport();

 signals:
  void changed();
  void errorShown(const QString& message);
  void messageShown(const QString& message);
  // Other pages' data must be read again (activities, assets, activity view).
  void dataInvalidated();
  void templatesInvalidated();
  // The import ended and its result dialog closed: leave the page.
  void leaveRequested();

 private:
  void parse();
  void autoSelectAccount(const ImportParseResult& parsed);
  void syncSkipTexts();
  void refreshModels();
  QCoro::Task<void> refreshPreview(std::shared_ptr<const ImportParseResult> result);
  QCoro::Task<void> runPick();
  QCoro::Task<void> runAccountChanged(std::optional<std::string> accountId);
  QCoro::Task<void> runApplyTemplate(db::ImportTemplateRecord record);
  QCoro::Task<void> runSaveTemplate();
  QCoro::Task<void> runEditRow(int rowNumber);
  QCoro::Task<void> runReviewAssets();
  QCoro::Task<void> runImport();

  std::shared_ptr<ImportPageBackend> backend_;
  std::shared_ptr<ImportPageDialogs> dialogs_;
  std::shared_ptr<CsvFilePicker> picker_;
  std::vector<db::AccountRecord> accounts_;
  std::vector<db::ImportTemplateRecord> templates_;
  std::vector<db::AssetRecord> assets_;

  CsvImportConfig config_;
  QString skipTopText_;
  QString skipBottomText_;
  std::optional<PickedCsvFile> file_;
  std::shared_ptr<const ImportParseResult> result_;
  std::optional<ImportPreviewStats> previewStats_;
  bool previewLoading_ = false;
  std::map<int, ActivityDraft> rowEdits_;
  std::optional<ColumnMapping> mapping_;
  std::optional<std::string> accountId_;
  bool importing_ = false;
  std::optional<ImportCommitProgress> progress_;
  bool dragging_ = false;
  bool forceDuplicates_ = false;
  std::map<std::string, std::string> assetOverrides_;
  std::optional<bool> advancedFieldsVisible_;
  ImportPreviewRowsModel* previewModel_;
  ImportIssuesModel* issuesModel_;
  ImportMappingModel* mappingModel_;
  QObject* dialogsObject_ = nullptr;
  std::function<void()> invalidate_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::csvimport
