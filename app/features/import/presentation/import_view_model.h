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

#include <array>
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

// The fields the row editor offers, in its order. A row is repaired by
// its texts, so rows whose date, type or currency could not be read can be
// repaired too.
inline constexpr std::array<ActivityField, 9> kRowEditFields{
    ActivityField::date,      ActivityField::type,   ActivityField::symbol, ActivityField::quantity,
    ActivityField::unitPrice, ActivityField::amount, ActivityField::fee,    ActivityField::tax,
    ActivityField::currency};

// Repaired texts of one row by field; the row is read again from them.
using ImportRowRepair = std::map<ActivityField, std::string>;

// The page's dialogs; each answers when it closes (none: cancelled).
class ImportPageDialogs {
 public:
  // One text per field of kRowEditFields, in that order.
  struct RowFields {
    std::array<QString, kRowEditFields.size()> texts;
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

// The first 20 rows of the parse as the table shows them: row number, the
// draft's date, type, symbol, quantity, price, amount and currency ("—"
// when absent), and whether the row has issues.
class ImportPreviewRowsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    RowNumberRole = Qt::UserRole + 1,
    CellsRole,
    ValidRole,
    DateRole,
    TypeRole,
    SymbolRole,
    QuantityRole,
    PriceRole,
    AmountRole,
    CurrencyRole,
    HasIssuesRole
  };
  static constexpr int kLimit = 20;
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void reset(const ImportParseResult* result);

 private:
  std::vector<ImportRow> rows_;
};

// Issue lines, "Row n: message" (or the message alone): the first 8 for
// the issue list, or all of them for the issues dialog.
class ImportIssuesModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { RowNumberRole = Qt::UserRole + 1, TextRole, EditableRole };
  static constexpr int kLimit = 8;
  explicit ImportIssuesModel(int limit, QObject* parent = nullptr) : QAbstractListModel(parent), limit_(limit) {}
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
  int limit_;
  std::vector<Line> lines_;
};

// The mapping card: each visible field, its label and mapped column (-1 none).
class ImportMappingModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // The label carries " *" for the required fields (date, type, currency).
  enum Role { FieldRole = Qt::UserRole + 1, LabelRole, ColumnRole, RequiredRole };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void reset(const ActivityFieldSet& hidden, const ColumnMapping& mapping);
  // "3/11": visible fields with a column, of all visible fields.
  QString countText() const;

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
  Q_PROPERTY(QString bottomSummaryText READ bottomSummaryText NOTIFY changed)
  Q_PROPERTY(QString accountsState READ accountsState NOTIFY changed)
  Q_PROPERTY(QString accountsError READ accountsError NOTIFY changed)
  Q_PROPERTY(QString fileInfoText READ fileInfoText NOTIFY changed)
  Q_PROPERTY(QString mappingCountText READ mappingCountText NOTIFY changed)
  Q_PROPERTY(QString previewCountsText READ previewCountsText NOTIFY changed)
  Q_PROPERTY(bool noRowsShown READ noRowsShown NOTIFY changed)
  Q_PROPERTY(bool footerHintVisible READ footerHintVisible NOTIFY changed)
  Q_PROPERTY(bool canReviewAssets READ canReviewAssets NOTIFY changed)
  Q_PROPERTY(QString progressPercentText READ progressPercentText NOTIFY changed)
  Q_PROPERTY(QString blockingText READ blockingText NOTIFY changed)
  Q_PROPERTY(QString showAllIssuesText READ showAllIssuesText NOTIFY changed)
  Q_PROPERTY(QString decimalSeparatorHint READ decimalSeparatorHint NOTIFY changed)
  Q_PROPERTY(QVariantList templateOptions READ templateOptions NOTIFY changed)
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
  Q_PROPERTY(QStringList presetLabels READ presetLabels NOTIFY changed)
  Q_PROPERTY(QStringList delimiterLabels READ delimiterLabels NOTIFY changed)
  Q_PROPERTY(QStringList dateFormatLabels READ dateFormatLabels NOTIFY changed)
  Q_PROPERTY(QStringList decimalSeparatorLabels READ decimalSeparatorLabels NOTIFY changed)
  Q_PROPERTY(QStringList headers READ headerTexts NOTIFY changed)
  Q_PROPERTY(QVariantList accountOptions READ accountOptions NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* previewRows READ previewRowsModel CONSTANT)
  Q_PROPERTY(QAbstractItemModel* issues READ issuesModel CONSTANT)
  Q_PROPERTY(QAbstractItemModel* allIssues READ allIssuesModel CONSTANT)
  Q_PROPERTY(QAbstractItemModel* mappingFields READ mappingModel CONSTANT)
  // The QML side of the dialogs, when the page answers them.
  Q_PROPERTY(QObject* dialogs READ dialogsObject CONSTANT)
  // The projection's progress banner (a calculation running or failed).
  Q_PROPERTY(QObject* status READ statusObject CONSTANT)

 public:
  ImportViewModel(std::shared_ptr<ImportPageBackend> backend, std::shared_ptr<ImportPageDialogs> dialogs,
                  std::shared_ptr<CsvFilePicker> picker, QObject* parent = nullptr);
  ~ImportViewModel() override;

  // Inputs the page feeds from its providers (empty while loading).
  void setAccounts(std::vector<db::AccountRecord> accounts);
  // The account list could not be read: the page shows only the error.
  void setAccountsFailed(QString error);
  // What "Retry" on that error runs (reads the account list again).
  void setAccountsRetry(std::function<void()> retry) { retryAccounts_ = std::move(retry); }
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
  const std::map<int, ImportRowRepair>& rowEdits() const { return rowEdits_; }
  const std::vector<ImportIssueEntry>& collectIssues() const { return facts_.issues; }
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
  // The summary only once the parse counted a data row (the bottom bar).
  QString bottomSummaryText() const;
  // "loading", "error", "empty" (no active account) or "ready".
  QString accountsState() const;
  QString accountsError() const { return accountsError_; }
  QString fileInfoText() const;
  QString mappingCountText() const { return mappingModel_->countText(); }
  QString previewCountsText() const;
  bool noRowsShown() const;
  bool footerHintVisible() const;
  // Valid rows with a symbol: there is something to map to existing assets.
  bool canReviewAssets() const;
  QString progressPercentText() const;
  // Which rows stop the import and how to repair or leave them out.
  QString blockingText() const;
  QString showAllIssuesText() const;
  // A number cell that reads only with the other decimal separator, and
  // where to choose it; empty when there is none.
  QString decimalSeparatorHint() const;
  // {id, name} of each saved template, by name.
  QVariantList templateOptions() const;
  QString mismatchCurrencyText() const;
  QString skipTopText() const { return skipTopText_; }
  QString skipBottomText() const { return skipBottomText_; }
  double progressFraction() const { return progress_ ? progress_->fraction() : 0.0; }

  int issueCount() const { return static_cast<int>(facts_.issues.size()); }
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
  // {id, name, currency, label "name · currency"} of each account, in list order.
  QVariantList accountOptions() const;
  QAbstractItemModel* previewRowsModel() const { return previewModel_; }
  QAbstractItemModel* issuesModel() const { return issuesModel_; }
  QAbstractItemModel* allIssuesModel() const { return allIssuesModel_; }
  QAbstractItemModel* mappingModel() const { return mappingModel_; }
  QObject* dialogsObject() const { return dialogsObject_; }
  void setDialogsObject(QObject* dialogs) { dialogsObject_ = dialogs; }
  QObject* statusObject() const { return statusObject_; }
  void setStatusObject(QObject* status) { statusObject_ = status; }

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
  // The template picker's choice; an id no saved template has does nothing.
  Q_INVOKABLE void applyTemplateById(const QString& id);
  Q_INVOKABLE void retryAccounts();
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
  // A new parse result (or none): its facts are counted once here, so the
  // page's many bindings read them without walking a large file's rows.
  void takeResult(std::shared_ptr<const ImportParseResult> result);
  void autoSelectAccount();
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
  // What the bindings read of result_, counted when it was set.
  struct ResultFacts {
    int validRows = 0;
    int errorCount = 0;
    bool blocking = false;
    bool anySymbol = false;
    std::vector<std::string> currencies;  // of the valid drafts, first seen first
    std::vector<int> invalidRowNumbers;
    std::vector<ImportIssueEntry> issues;
    // The first number cell that reads only with the other separator.
    std::optional<std::pair<QString, CsvDecimalSeparator>> otherSeparatorCell;
  };
  ResultFacts facts_;
  std::optional<ImportPreviewStats> previewStats_;
  bool previewLoading_ = false;
  std::map<int, ImportRowRepair> rowEdits_;
  std::optional<ColumnMapping> mapping_;
  std::optional<std::string> accountId_;
  bool importing_ = false;
  std::optional<ImportCommitProgress> progress_;
  static constexpr int kProgressEveryMs = 100;
  bool progressPending_ = false;
  bool dragging_ = false;
  bool forceDuplicates_ = false;
  std::map<std::string, std::string> assetOverrides_;
  std::optional<bool> advancedFieldsVisible_;
  ImportPreviewRowsModel* previewModel_;
  ImportIssuesModel* issuesModel_;
  ImportIssuesModel* allIssuesModel_;
  ImportMappingModel* mappingModel_;
  QObject* dialogsObject_ = nullptr;
  QObject* statusObject_ = nullptr;
  std::function<void()> invalidate_;
  std::function<void()> retryAccounts_;
  bool accountsLoaded_ = false;
  QString accountsError_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::csvimport
