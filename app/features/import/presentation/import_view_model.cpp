/*
 * Holds the state of the CSV import page and turns it into texts and list models. A change of
 * file, format settings, mapping or row repairs ends in parse(), which reads the file's bytes
 * again, applies the repairs, derives the facts the getters use, picks an account where it can,
 * refills the models and asks the backend for preview counts. Picker, dialogs and backend calls
 * run in coroutines that the public methods start and let go; each keeps a copy of the alive flag
 * and tests it after a wait before touching the object. An import starts only after a confirmation
 * and one at a time.
 */
#include "features/import/presentation/import_view_model.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/error/failure.h"
#include "core/formatting/number_format.h"
#include "features/import/data/import_template_repository.h"
#include "features/import/domain/csv_parser.h"
#include "features/import/presentation/import_labels.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::csvimport {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Stands in for a value the draft lacks, and for all draft columns of a row that has no draft.
const QString kDash = QStringLiteral("\u2014");

// The fields starred in the mapping list. This decides the marking only; the checks on the rows
// come from the parser.
bool isRequired(ActivityField f) {
  return f == ActivityField::date || f == ActivityField::type || f == ActivityField::currency;
}

QString decimalCell(const std::optional<Decimal>& v) { return v ? plainDecimal(*v) : kDash; }

// The text a field of the row reads now: the repair, else the file's cell.
QString fieldText(const ImportRow& row, const ColumnMapping& mapping, const ImportRowRepair* repair,
                  ActivityField field) {
  // A repair wins even when its text is empty, so a cell the user cleared reads as empty and not
  // as the file's text again.
  if (repair) {
    if (auto it = repair->find(field); it != repair->end()) return qs(it->second);
  }
  const auto index = mapping[field];
  // An unmapped field reads as empty, and so does one whose column lies past the end of a short
  // row: column 5 in a row with the five values 0 to 4.
  if (!index || *index < 0 || static_cast<std::size_t>(*index) >= row.values.size()) return {};
  return qs(row.values[static_cast<std::size_t>(*index)]).trimmed();
}

// Forwards the page's calls to the import service and the template repository, so that the view
// model depends only on the backend interface.
class ServiceBackend final : public ImportPageBackend {
 public:
  ServiceBackend(std::shared_ptr<ActivityImportService> service, std::shared_ptr<ImportTemplateRepository> templates)
      : service_(std::move(service)), templates_(std::move(templates)) {}
  QCoro::Task<ImportPreviewStats> preview(db::AccountRecord target, std::vector<db::AccountRecord> accounts,
                                          std::shared_ptr<const ImportParseResult> result) override {
    // The local copy lives in the coroutine frame and keeps the service alive if this backend is
    // released while the call is suspended. The two methods below do the same.
    auto service = service_;
    co_return co_await service->preview(std::move(target), std::move(accounts), std::move(result));
  }
  QCoro::Task<ImportCommitResult> commit(db::AccountRecord account, std::shared_ptr<const ImportParseResult> result,
                                         ImportCommitOptions options) override {
    auto service = service_;
    co_return co_await service->commit(std::move(account), std::move(result), std::move(options));
  }
  QCoro::Task<void> saveTemplate(std::optional<std::string> accountId, std::string name,
                                 ImportTemplateConfig config) override {
    auto templates = templates_;
    co_await templates->save(std::move(accountId), std::move(name), std::move(config));
  }

 private:
  std::shared_ptr<ActivityImportService> service_;
  std::shared_ptr<ImportTemplateRepository> templates_;
};

}  // namespace

std::shared_ptr<ImportPageBackend> serviceImportPageBackend(std::shared_ptr<ActivityImportService> service,
                                                            std::shared_ptr<ImportTemplateRepository> templates) {
  return std::make_shared<ServiceBackend>(std::move(service), std::move(templates));
}

// Starts from a fresh config, so choosing a preset drops every earlier setting. The broker presets
// differ from cindral only in the date format, and from one another only in the preset value
// itself.
CsvImportConfig importPresetDefaults(CsvFormatPreset preset) {
  CsvImportConfig c;
  c.preset = preset;
  c.hasHeader = true;
  c.skipTopRows = 0;
  c.skipBottomRows = 0;
  c.ignoreCommentRows = true;
  c.decimalSeparator = CsvDecimalSeparator::dot;
  switch (preset) {
    case CsvFormatPreset::autoDetect:
    case CsvFormatPreset::custom:
      c.delimiter = CsvDelimiter::autoDetect;
      c.dateFormat = CsvDateFormat::autoDetect;
      break;
    case CsvFormatPreset::cindral:
      c.delimiter = CsvDelimiter::comma;
      c.dateFormat = CsvDateFormat::iso8601;
      break;
    case CsvFormatPreset::interactiveBrokers:
    case CsvFormatPreset::futu:
    case CsvFormatPreset::tiger:
      c.delimiter = CsvDelimiter::comma;
      c.dateFormat = CsvDateFormat::yearMonthDay;
      break;
  }
  return c;
}

// The same set goes to the parser, the row repair, the mapping list and a saved template, so all
// of them agree on which fields are in play. It is empty when the advanced fields are visible.
ActivityFieldSet importHiddenMappingFields(bool advancedFieldsVisible) {
  if (advancedFieldsVisible) return {};
  return {ActivityField::status,         ActivityField::subtype,        ActivityField::tax,
          ActivityField::exchangeMic,    ActivityField::instrumentType, ActivityField::providerSymbol,
          ActivityField::charges,        ActivityField::account,        ActivityField::sourceGroupId,
          ActivityField::activityTypeOverride, ActivityField::fxRate,   ActivityField::settlementDate,
          ActivityField::time};
}

// The list models are children of this object. The short issue list stops at kLimit entries, while
// -1 lifts the limit for the full list.
ImportViewModel::ImportViewModel(std::shared_ptr<ImportPageBackend> backend, std::shared_ptr<ImportPageDialogs> dialogs,
                                 std::shared_ptr<CsvFilePicker> picker, QObject* parent)
    : QObject(parent),
      backend_(std::move(backend)),
      dialogs_(std::move(dialogs)),
      picker_(std::move(picker)),
      config_(importPresetDefaults(CsvFormatPreset::autoDetect)),
      previewModel_(new ImportPreviewRowsModel(this)),
      issuesModel_(new ImportIssuesModel(ImportIssuesModel::kLimit, this)),
      allIssuesModel_(new ImportIssuesModel(-1, this)),
      mappingModel_(new ImportMappingModel(this)) {
  syncSkipTexts();
}

// Coroutines and progress callbacks can outlive this object. They share the flag by pointer, and
// clearing it here is how they learn that they must not use the object any more.
ImportViewModel::~ImportViewModel() { *alive_ = false; }

// Clears an earlier failure, so a successful retry leaves the error state. The selection is held
// as an id: if the new list lacks that account, selectedAccount() finds nothing.
void ImportViewModel::setAccounts(std::vector<db::AccountRecord> accounts) {
  accounts_ = std::move(accounts);
  accountsLoaded_ = true;
  accountsError_.clear();
  emit changed();
}

void ImportViewModel::setAccountsFailed(QString error) {
  accounts_.clear();
  accountsLoaded_ = true;
  // The text doubles as the error flag in accountsState(). An empty one would let the failure read
  // as "empty", since the list is cleared and marked as loaded, so a general message takes its
  // place.
  accountsError_ = error.isEmpty() ? texts().commonUnexpectedError() : std::move(error);
  emit changed();
}

void ImportViewModel::retryAccounts() {
  if (retryAccounts_) retryAccounts_();
}

QString ImportViewModel::accountsState() const {
  if (!accountsError_.isEmpty()) return QStringLiteral("error");
  if (!accountsLoaded_) return QStringLiteral("loading");
  return accounts_.empty() ? QStringLiteral("empty") : QStringLiteral("ready");
}

void ImportViewModel::setTemplates(std::vector<db::ImportTemplateRecord> templates) {
  templates_ = std::move(templates);
  emit changed();
}

void ImportViewModel::setAssets(std::vector<db::AssetRecord> assets) { assets_ = std::move(assets); }

void ImportViewModel::setAdvancedFieldsVisible(bool visible) {
  // The stored value is unset until the first call, so a first false also gets past this test and
  // fills the mapping list. Readers take unset as false.
  if (advancedFieldsVisible_ == visible) return;
  advancedFieldsVisible_ = visible;
  // With a file open the hidden fields are an input of the parse, so the rows are read again;
  // without one only the mapping list changes.
  if (file_) {
    parse();
  } else {
    refreshModels();
    emit changed();
  }
}

// Brings the two text fields in line with a config that was replaced as a whole. The setters of
// these texts do not call it, so what the user types is not rewritten: an emptied field stays
// empty while the config holds 0.
void ImportViewModel::syncSkipTexts() {
  skipTopText_ = QString::number(config_.skipTopRows);
  skipBottomText_ = QString::number(config_.skipBottomRows);
}

// Looks the id up in the current list on each call and returns a copy, which a coroutine can hold
// across a wait while the list is replaced.
std::optional<db::AccountRecord> ImportViewModel::selectedAccount() const {
  if (!accountId_) return std::nullopt;
  for (const auto& a : accounts_) {
    if (a.id == *accountId_) return a;
  }
  return std::nullopt;
}

// Does nothing without a file. The order of the steps counts: takeResult() derives the facts
// first, autoSelectAccount() reads their currencies, refreshModels() their issues, and the preview
// comes last because it needs the account chosen before it.
void ImportViewModel::parse() {
  if (!file_) return;
  const ActivityFieldSet hidden = importHiddenMappingFields(advancedFieldsVisible_.value_or(false));
  ImportParseResult parsed = CsvParser().parse(file_->bytes, config_, hidden, mapping_);
  // Repaired rows in place, each stored as a fresh parse of the repaired
  // texts would store it: the trade amount and the checks follow the repair.
  // The others stay where the parse put them (a large file's rows are never copied).
  if (!rowEdits_.empty()) {
    // Repairs are kept by row number and outlive a parse, so they are applied anew after each one
    // until another file is loaded. A repair whose row number no longer occurs is passed over.
    for (ImportRow& row : parsed.rows) {
      auto edit = rowEdits_.find(row.rowNumber);
      if (edit != rowEdits_.end()) row = CsvParser().repairRow(config_, hidden, parsed.mapping, row, edit->second);
    }
  }
  // From here on the result is read-only. A preview or commit under way keeps its own pointer to
  // it while a later parse puts a new result in its place.
  takeResult(std::make_shared<const ImportParseResult>(std::move(parsed)));
  // The old counts belong to the old rows and are dropped before the new preview has answered.
  previewStats_.reset();
  autoSelectAccount();
  refreshModels();
  emit changed();
  // A QCoro task starts at once and runs on after its task object is gone, so the caller can let
  // it go.
  auto task = refreshPreview(result_);
  (void)task;
}

// Gathers in one pass what the getters and canImport() need, which spares them a walk over all
// rows on each read. errorCount adds file-level issues and invalid rows, not single row issues:
// two file issues and three invalid rows with two issues each give 5, while the issue list gets 8
// entries.
void ImportViewModel::takeResult(std::shared_ptr<const ImportParseResult> result) {
  result_ = std::move(result);
  facts_ = {};
  if (!result_) return;
  ResultFacts& f = facts_;
  f.errorCount = static_cast<int>(result_->issues.size());
  const CsvDecimalSeparator other = config_.decimalSeparator == CsvDecimalSeparator::dot ? CsvDecimalSeparator::comma
                                                                                          : CsvDecimalSeparator::dot;
  for (const ImportIssue& issue : result_->issues) f.issues.push_back({std::nullopt, issue});
  // Only filters repeats; the views point into the rows of result_, which stay put during the
  // loop. currencies keeps the order of first appearance: EUR, USD, EUR gives EUR, USD.
  std::set<std::string_view> seen;
  for (const ImportRow& row : result_->rows) {
    if (row.isValid()) {
      ++f.validRows;
      // Relies on a valid row having a draft.
      const ActivityDraft& d = *row.draft;
      if (seen.insert(d.currency).second) f.currencies.push_back(d.currency);
      if (!f.anySymbol && d.symbol && !qs(*d.symbol).trimmed().isEmpty()) f.anySymbol = true;
      continue;
    }
    ++f.errorCount;
    f.invalidRowNumbers.push_back(row.rowNumber);
    for (const ImportIssue& issue : row.issues) {
      f.issues.push_back({row.rowNumber, issue});
      // The first cell that fits is enough for the hint, so later ones are not parsed twice more.
      if (f.otherSeparatorCell || issue.code != ImportIssueCode::invalidNumber || !issue.value) continue;
      const QString cell = qs(*issue.value);
      // Both halves are needed: the cell fails with the chosen separator and reads with the other
      // one. Text such as "abc" fails with both and gives no hint about the setting.
      if (!CsvParser::parseDecimal(cell, config_.decimalSeparator) && CsvParser::parseDecimal(cell, other)) {
        f.otherSeparatorCell.emplace(cell, other);
      }
    }
    // Without this entry the row would block the import while the issue list gave no reason for
    // it.
    if (!row.draft && row.issues.empty()) {
      ImportIssue unknown;
      unknown.code = ImportIssueCode::unknown;
      unknown.rowNumber = row.rowNumber;
      f.issues.push_back({row.rowNumber, unknown});
    }
  }
  // One file-level issue or one invalid row is enough to make canImport() false, however many rows
  // are valid.
  f.blocking = !result_->issues.empty() || !f.invalidRowNumbers.empty();
}

// Acts only when the valid rows share a single currency. A chosen account in that currency is
// kept; otherwise the first account in the list that has it is taken, also in place of a choice in
// another currency. If no account fits, the choice stays as it was.
void ImportViewModel::autoSelectAccount() {
  const std::vector<std::string>& currencies = facts_.currencies;
  if (currencies.size() != 1) return;
  const std::string& currency = currencies.front();
  if (auto selected = selectedAccount(); selected && selected->currency == currency) return;
  for (const auto& a : accounts_) {
    if (a.currency == currency) {
      accountId_ = a.id;
      return;
    }
  }
}

// Asks the backend for the counts of the given result with the current account. The result is a
// parameter so that, after the wait, it can be compared with the one then shown.
QCoro::Task<void> ImportViewModel::refreshPreview(std::shared_ptr<const ImportParseResult> result) {
  std::optional<db::AccountRecord> account = selectedAccount();
  if (!account || !result) co_return;
  previewLoading_ = true;
  emit changed();
  // Copied before the wait, because afterwards the members may no longer exist: the flag has to be
  // read through the frame's own pointer, and the backend has to stay alive during its call.
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ImportPageBackend> backend = backend_;
  std::optional<ImportPreviewStats> stats;
  try {
    stats = co_await backend->preview(*account, accounts_, result);
  } catch (...) {
    // A failed preview just leaves out the counts. No message is shown, and canImport() does not
    // depend on them.
    stats.reset();
  }
  if (!*alive) co_return;
  if (result_ != result) co_return;  // a newer parse replaced it; its own preview answers
  if (stats) previewStats_ = *stats;
  previewLoading_ = false;
  emit changed();
}

void ImportViewModel::pickFile() {
  if (!picker_) return;
  auto task = runPick();
  (void)task;
}

QCoro::Task<void> ImportViewModel::runPick() {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<CsvFilePicker> picker = picker_;
  std::optional<PickedCsvFile> picked;
  std::exception_ptr failure;
  try {
    picked = co_await picker->pick();
  } catch (...) {
    // Only stored here: the message is a signal of this object, so it has to wait for the alive
    // check below.
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (failure) {
    emit errorShown(failureText(failure));
    co_return;
  }
  // No file means the picker was cancelled, and the current file stays open.
  if (picked) loadFile(std::move(*picked));
}

void ImportViewModel::dropFiles(const QList<QUrl>& urls) {
  dragging_ = false;
  emit changed();
  if (urls.isEmpty()) return;
  // Of several dropped files only the first is read.
  const QUrl& first = urls.front();
  const QString path = first.isLocalFile() ? first.toLocalFile() : first.toString();
  const QString name = QFileInfo(path).fileName();
  // Compared in lower case, so "DATA.CSV" passes as well.
  const QString lower = name.toLower();
  if (!lower.endsWith(QStringLiteral(".csv")) && !lower.endsWith(QStringLiteral(".txt"))) {
    emit errorShown(texts().importOnlyCsv());
    return;
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    emit errorShown(name + QStringLiteral(": ") + f.errorString());
    return;
  }
  loadFile(PickedCsvFile{name, f.readAll()});
}

// The mapping and the repairs refer to columns and row numbers of the previous file, so both are
// dropped. The format settings, the account and the asset overrides carry over. The bytes are kept
// whole, since each change of a setting parses them again.
void ImportViewModel::loadFile(PickedCsvFile file) {
  file_ = std::move(file);
  mapping_.reset();
  rowEdits_.clear();
  parse();
  if (!result_) emit changed();
}

void ImportViewModel::setDragging(bool dragging) {
  if (dragging_ == dragging) return;
  dragging_ = dragging;
  emit changed();
}

void ImportViewModel::setForceDuplicates(bool force) {
  if (forceDuplicates_ == force) return;
  forceDuplicates_ = force;
  emit changed();
}

void ImportViewModel::selectAccount(const QString& accountId) {
  std::optional<std::string> id;
  // An empty id clears the choice, which also skips the preview and the template offer.
  if (!accountId.isEmpty()) id = accountId.toStdString();
  auto task = runAccountChanged(std::move(id));
  (void)task;
}

// Updates the preview for the new account first and then offers the first template saved for it.
// An account picked by autoSelectAccount() does not pass through here, so it brings up no
// question.
QCoro::Task<void> ImportViewModel::runAccountChanged(std::optional<std::string> accountId) {
  std::shared_ptr<bool> alive = alive_;
  accountId_ = accountId;
  emit changed();
  if (result_) co_await refreshPreview(result_);
  if (!*alive || !accountId) co_return;
  std::optional<db::ImportTemplateRecord> offered;
  for (const auto& t : templates_) {
    // accountId holds a value at this point, so a template saved without an account does not
    // match.
    if (t.accountId == accountId) {
      offered = t;
      break;
    }
  }
  if (!offered) co_return;
  std::shared_ptr<ImportPageDialogs> dialogs = dialogs_;
  // Named arguments: GCC 12 destroys temporaries of a co_await expression twice.
  QString title = texts().importTemplateRecommended();
  QString message = texts().importTemplateApplyWarning(qs(offered->name));
  const bool yes = co_await dialogs->confirm(std::move(title), std::move(message));
  if (!*alive || !yes) co_return;
  co_await runApplyTemplate(*offered);
}

void ImportViewModel::applyTemplate(db::ImportTemplateRecord record) {
  auto task = runApplyTemplate(std::move(record));
  (void)task;
}

// Replaces the config and the mapping as a whole. The record is held by value, so the template
// list may change while the question is open.
QCoro::Task<void> ImportViewModel::runApplyTemplate(db::ImportTemplateRecord record) {
  std::shared_ptr<bool> alive = alive_;
  // With exceptions turned off, unreadable text gives a discarded value, which the is_object()
  // test turns away along with arrays and plain values.
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(record.configJson, nullptr, false);
  if (!json.is_object()) co_return;
  const ImportTemplateConfig stored = ImportTemplateConfig::fromJson(json);
  const std::string current =
      ImportTemplateConfig::fingerprintColumns(result_ ? result_->headers : std::vector<std::string>{});
  // Asks only when both fingerprints exist and differ. An empty one on either side cannot be
  // compared, and the template is then applied without a question.
  if (!stored.columnsFingerprint.empty() && !current.empty() && stored.columnsFingerprint != current) {
    std::shared_ptr<ImportPageDialogs> dialogs = dialogs_;
    QString title = texts().importTemplate();  // named: see runAccountChanged
    QString message = texts().importTemplateColumnsChanged();
    const bool yes = co_await dialogs->confirm(std::move(title), std::move(message));
    if (!*alive || !yes) co_return;
  }
  config_ = stored.config;
  mapping_ = stored.mapping;
  // A template without an account keeps the current choice. This is set before parse(), which may
  // still switch to another account when the file's currency calls for it.
  if (record.accountId) accountId_ = record.accountId;
  syncSkipTexts();
  parse();
  emit changed();
}

void ImportViewModel::saveTemplate() {
  if (!result_) return;
  auto task = runSaveTemplate();
  (void)task;
}

QCoro::Task<void> ImportViewModel::runSaveTemplate() {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ImportPageDialogs> dialogs = dialogs_;
  std::shared_ptr<ImportPageBackend> backend = backend_;
  // Named: a temporary of this co_await (the file's name) would be destroyed
  // twice by GCC 12, freeing the name the page still shows.
  QString initial = file_ ? file_->name : QStringLiteral("template");
  const std::optional<QString> answer = co_await dialogs->templateName(std::move(initial));
  // A blank name counts as a cancel. The result is tested again because it is read below, after
  // the wait.
  if (!*alive || !answer || answer->trimmed().isEmpty() || !result_) co_return;
  const ActivityFieldSet hidden = importHiddenMappingFields(advancedFieldsVisible_.value_or(false));
  // A mapping the user has set wins; otherwise the one found by the parser is saved. Hidden fields
  // are taken out, and the fingerprint of the headers lets runApplyTemplate() notice a file with
  // other columns.
  ImportTemplateConfig config{config_, mapping_.value_or(result_->mapping).withoutFields(hidden),
                              ImportTemplateConfig::fingerprintColumns(result_->headers)};
  try {
    std::optional<std::string> accountId = accountId_;
    std::string name = answer->trimmed().toStdString();
    co_await backend->saveTemplate(std::move(accountId), std::move(name), std::move(config));
  } catch (...) {
    co_return;  // ends without a message; the picker is not refreshed
  }
  if (!*alive) co_return;
  emit templatesInvalidated();
  emit messageShown(texts().importTemplateSaved());
}

void ImportViewModel::changePreset(CsvFormatPreset preset) {
  config_ = importPresetDefaults(preset);
  // Another preset can split the lines into other columns, so a mapping made for the old ones is
  // dropped.
  mapping_.reset();
  syncSkipTexts();
  parse();
  emit changed();
}

// The delimiter and the header switch pass resetMapping, because they decide what the columns are
// and a kept mapping could point at the wrong ones. The date format and the decimal separator
// change only how a cell is read.
void ImportViewModel::updateConfig(const CsvImportConfig& config, bool resetMapping) {
  config_ = config;
  if (resetMapping) mapping_.reset();
  parse();
  emit changed();
}

void ImportViewModel::setDelimiter(int index) {
  // The index is a position in the list delimiterLabels() is built from. One out of range, such as
  // -1 for no selection, is ignored; the setters below follow the same rule.
  if (index < 0 || index >= static_cast<int>(kCsvDelimiterValues.size())) return;
  CsvImportConfig c = config_;
  c.delimiter = kCsvDelimiterValues[static_cast<std::size_t>(index)];
  updateConfig(c, true);
}

void ImportViewModel::setHasHeader(bool hasHeader) {
  CsvImportConfig c = config_;
  c.hasHeader = hasHeader;
  updateConfig(c, true);
}

void ImportViewModel::setDateFormat(int index) {
  if (index < 0 || index >= static_cast<int>(kCsvDateFormatValues.size())) return;
  CsvImportConfig c = config_;
  c.dateFormat = kCsvDateFormatValues[static_cast<std::size_t>(index)];
  updateConfig(c);
}

void ImportViewModel::setDecimalSeparator(int index) {
  if (index < 0 || index >= static_cast<int>(kCsvDecimalSeparatorValues.size())) return;
  CsvImportConfig c = config_;
  c.decimalSeparator = kCsvDecimalSeparatorValues[static_cast<std::size_t>(index)];
  updateConfig(c);
}

// Keeps the text as typed and gives the config a number: " 12 " counts as 12, while an empty text
// or "2x" counts as 0.
void ImportViewModel::setSkipTopText(const QString& text) {
  skipTopText_ = text;
  bool ok = false;
  const int n = text.trimmed().toInt(&ok);
  CsvImportConfig c = config_;
  c.skipTopRows = ok ? n : 0;
  updateConfig(c);
}

void ImportViewModel::setSkipBottomText(const QString& text) {
  skipBottomText_ = text;
  bool ok = false;
  const int n = text.trimmed().toInt(&ok);
  CsvImportConfig c = config_;
  c.skipBottomRows = ok ? n : 0;
  updateConfig(c);
}

// The first manual change starts from the mapping the parser found, so the other fields keep their
// columns; from then on mapping_ is what the parser is given. An empty column unmaps the field.
void ImportViewModel::changeMapping(ActivityField field, std::optional<int> column) {
  ColumnMapping base = mapping_ ? *mapping_ : (result_ ? result_->mapping : ColumnMapping());
  mapping_ = base.withField(field, column);
  parse();
  emit changed();
}

void ImportViewModel::editRow(int rowNumber) {
  auto task = runEditRow(rowNumber);
  (void)task;
}

// Opens the dialog with the texts the row reads now, stores the changed ones as a repair under the
// row number and leaves it to parse() to apply them.
QCoro::Task<void> ImportViewModel::runEditRow(int rowNumber) {
  if (!result_) co_return;
  // Points into result_ and is read only before the dialog opens, since a parse during the wait
  // can free these rows.
  const ImportRow* found = nullptr;
  for (const ImportRow& row : result_->rows) {
    if (row.rowNumber == rowNumber) {
      found = &row;
      break;
    }
  }
  if (!found) co_return;
  const auto earlier = rowEdits_.find(rowNumber);
  const ImportRowRepair* repair = earlier == rowEdits_.end() ? nullptr : &earlier->second;
  ImportPageDialogs::RowFields initial;
  for (std::size_t i = 0; i < kRowEditFields.size(); ++i) {
    initial.texts[i] = fieldText(*found, result_->mapping, repair, kRowEditFields[i]);
  }
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ImportPageDialogs> dialogs = dialogs_;
  const std::optional<ImportPageDialogs::RowFields> answer = co_await dialogs->editRow(initial);
  if (!*alive || !answer) co_return;
  // Only the texts the user changed replace the file's cells.
  ImportRowRepair next = repair ? *repair : ImportRowRepair{};
  for (std::size_t i = 0; i < kRowEditFields.size(); ++i) {
    const QString text = answer->texts[i].trimmed();
    // Compared with the text that was shown. A field left alone gets no entry and so still follows
    // the file and a later change of mapping; correcting only the quantity from "1O" to "10"
    // stores one entry.
    if (text == initial.texts[i].trimmed()) continue;
    next[kRowEditFields[i]] = text.toStdString();
  }
  // Empty only when there was no earlier repair and nothing was changed now, so there is nothing
  // to parse again.
  if (next.empty()) co_return;
  rowEdits_.insert_or_assign(rowNumber, std::move(next));
  parse();
}

void ImportViewModel::reviewAssets() {
  auto task = runReviewAssets();
  (void)task;
}

// Collects the assets named by the valid rows and lets the user tie each to an existing asset. The
// answer replaces the overrides that the next commit is given.
QCoro::Task<void> ImportViewModel::runReviewAssets() {
  if (!result_) co_return;
  // The set leaves one key per symbol and currency, in sorted order. Trimming and upper case join
  // spellings: " abc" and "ABC" in USD both become "ABC|USD".
  std::set<std::string> keys;
  for (const ImportRow* row : result_->validRows()) {
    if (!row->draft->symbol) continue;
    const QString symbol = qs(*row->draft->symbol).trimmed().toUpper();
    if (symbol.isEmpty()) continue;
    keys.insert(symbol.toStdString() + "|" + row->draft->currency);
  }
  if (keys.empty()) co_return;
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ImportPageDialogs> dialogs = dialogs_;
  std::vector<std::string> keyList(keys.begin(), keys.end());  // named: see runAccountChanged
  // The dialog works on a copy, so a cancel leaves the overrides untouched.
  std::map<std::string, std::string> working = assetOverrides_;
  auto answer = co_await dialogs->reviewAssets(std::move(keyList), std::move(working));
  if (!*alive || !answer) co_return;
  assetOverrides_ = std::move(*answer);
  emit changed();
}

void ImportViewModel::startImport() {
  if (importing_) return;
  auto task = runImport();
  (void)task;
}

// Result and account are taken before the question, so the commit writes the rows and the account
// the user confirmed even if the page has changed since. The options are read after the answer.
QCoro::Task<void> ImportViewModel::runImport() {
  std::shared_ptr<const ImportParseResult> result = result_;
  std::optional<db::AccountRecord> account = selectedAccount();
  if (!result) {
    emit errorShown(texts().importSelectFileFirst());
    co_return;
  }
  if (!account) {
    emit errorShown(texts().importSelectAccountFirst());
    co_return;
  }
  const int valid = facts_.validRows;
  if (valid == 0) {
    emit errorShown(texts().importNoValidRows());
    co_return;
  }
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ImportPageDialogs> dialogs = dialogs_;
  std::shared_ptr<ImportPageBackend> backend = backend_;
  QString title = texts().importConfirmTitle();  // named: see runAccountChanged
  QString message = texts().importConfirmMessage(valid, qs(account->name));
  const bool yes = co_await dialogs->confirm(std::move(title), std::move(message));
  // importing_ is still false while the question is open, so a second start could get this far
  // too; the repeated test lets only the first one go on.
  if (!yes || !*alive || importing_) co_return;
  importing_ = true;
  // Gives the page a phase to show until the commit sends its first report.
  progress_ = ImportCommitProgress{ImportCommitPhase::resolvingAssets, 0, 0, std::nullopt};
  emit changed();
  ImportCommitOptions options;
  options.accounts = accounts_;
  options.forceDuplicates = forceDuplicates_;
  options.assetOverrides = assetOverrides_;
  options.onProgress = [this, alive](const ImportCommitProgress& p) {
    // The commit may go on reporting after the page has closed, so the flag is tested before any
    // member is touched.
    if (!*alive) return;
    // A new phase or stage shows at once; counts within one at most once a
    // kProgressEveryMs: each change re-reads every binding of the page.
    const bool step = !progress_ || progress_->phase != p.phase || progress_->message != p.message;
    // Stored on every report, also when no signal follows, so that the delayed signal shows the
    // newest count.
    progress_ = p;
    if (step) {
      emit changed();
    } else if (!progressPending_) {
      // One timer serves a whole burst: counts of 10, 11 and 12 that arrive before it fires cause
      // one signal, which shows 12.
      progressPending_ = true;
      // With this as the context object Qt drops the call once the view model is destroyed, so the
      // lambda needs no alive test.
      QTimer::singleShot(kProgressEveryMs, this, [this] {
        progressPending_ = false;
        // The import may have ended in the meantime, and its end has already sent a signal.
        if (importing_) emit changed();
      });
    }
  };
  std::exception_ptr failure;
  try {
    // Copied out before the commit and called ahead of the alive check: the rows are written by
    // then, and the other pages have to reload even if this one has closed.
    std::function<void()> invalidate = invalidate_;
    ImportCommitResult outcome = co_await backend->commit(*account, result, std::move(options));
    if (invalidate) invalidate();
    if (!*alive) co_return;
    emit dataInvalidated();
    // Cleared before the result dialog opens, so the page no longer shows a running import while
    // the user reads the outcome.
    importing_ = false;
    progress_.reset();
    emit changed();
    co_await dialogs->showResult(std::move(outcome));
    if (*alive) emit leaveRequested();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (failure) emit errorShown(failureText(failure));
  // After a failed commit the flag is still set. Left that way, startImport() would refuse every
  // further attempt.
  if (importing_) {
    importing_ = false;
    progress_.reset();
    emit changed();
  }
}

// The models copy or word what they show, so the raw result pointer is needed only during these
// calls. A mapping set by the user takes precedence over the parsed one.
void ImportViewModel::refreshModels() {
  previewModel_->reset(result_.get());
  const std::vector<ImportIssueEntry>& entries = facts_.issues;
  issuesModel_->reset(entries, result_.get());
  allIssuesModel_->reset(entries, result_.get());
  mappingModel_->reset(importHiddenMappingFields(advancedFieldsVisible_.value_or(false)),
                       mapping_.value_or(result_ ? result_->mapping : ColumnMapping()));
}

// field is the number FieldRole hands out, so kActivityFieldValues has to list the fields in enum
// order. A negative column means unmapped, as in ColumnRole.
void ImportViewModel::setMappedColumn(int field, int column) {
  if (field < 0 || field >= static_cast<int>(kActivityFieldCount)) return;
  changeMapping(kActivityFieldValues[static_cast<std::size_t>(field)],
                column < 0 ? std::nullopt : std::optional<int>(column));
}

QString ImportViewModel::importButtonText() const {
  return texts().importImportButton(facts_.validRows);
}

QString ImportViewModel::mismatchText() const {
  const auto c = mismatchCurrency();
  const auto account = selectedAccount();
  return c && account ? texts().importErrorCurrencyMismatch(qs(*c), qs(account->currency)) : QString();
}

QString ImportViewModel::progressText() const {
  if (!progress_) return {};
  // A message sent with the progress is more specific than the label of its phase, so it comes
  // first.
  if (progress_->message && !progress_->message->empty()) return qs(*progress_->message);
  return importPhaseLabel(texts(), progress_->phase);
}

QString ImportViewModel::progressPercentText() const {
  if (!progress_) return {};
  // Rounded to the nearest whole number: a fraction of 0.426 shows as 43%.
  return QString::number(static_cast<int>(std::lround(progress_->fraction() * 100.0))) + QStringLiteral("%");
}

QString ImportViewModel::bottomSummaryText() const {
  if (!result_ || result_->totalRows < 1) return {};
  return summaryText();
}

QString ImportViewModel::fileInfoText() const {
  if (!file_) return {};
  if (!result_) return file_->name;
  return texts().importFileInfo(file_->name, result_->totalRows);
}

QString ImportViewModel::previewCountsText() const {
  // Hidden while a preview runs: after a change of account the stored counts are still those of
  // the previous one.
  if (!previewStats_ || previewLoading_) return {};
  return texts().importPreviewCounts(previewStats_->newAssets, previewStats_->reusedAssets, previewStats_->duplicates,
                                     previewStats_->errors);
}

// A parse that gave issues but no rows does not count, since the issue list already explains the
// empty table.
bool ImportViewModel::noRowsShown() const { return result_ && result_->rows.empty() && facts_.issues.empty(); }

bool ImportViewModel::footerHintVisible() const {
  return config_.preset == CsvFormatPreset::autoDetect || config_.preset == CsvFormatPreset::cindral;
}

bool ImportViewModel::canReviewAssets() const { return facts_.anySymbol; }

QString ImportViewModel::blockingText() const {
  const std::vector<int>& rows = facts_.invalidRowNumbers;
  if (rows.empty()) return {};
  // A long list names the first rows; the issue list holds the rest.
  constexpr std::size_t kNamed = 6;
  QStringList numbers;
  for (std::size_t i = 0; i < rows.size() && i < kNamed; ++i) numbers << QString::number(rows[i]);
  QString list = numbers.join(QStringLiteral(", "));
  // Eight invalid rows give the first six numbers and the ellipsis, along with the full count of
  // 8. Exactly six are all named, without it.
  if (rows.size() > kNamed) list += QStringLiteral(", …");
  return texts().importRowsBlocking(static_cast<int>(rows.size()), list);
}

QString ImportViewModel::decimalSeparatorHint() const {
  if (!facts_.otherSeparatorCell) return {};
  const auto& [cell, other] = *facts_.otherSeparatorCell;
  return texts().importDecimalSeparatorHint(cell, importDecimalSeparatorLabel(texts(), other));
}

QString ImportViewModel::showAllIssuesText() const { return texts().importShowAllIssues(issueCount()); }

QVariantList ImportViewModel::templateOptions() const {
  QVariantList out;
  for (const auto& t : templates_) {
    out << QVariantMap{{QStringLiteral("id"), qs(t.id)}, {QStringLiteral("name"), qs(t.name)}};
  }
  return out;
}

// An id that is no longer in the list does nothing. The record is passed by value, because the
// coroutine may outlast this list.
void ImportViewModel::applyTemplateById(const QString& id) {
  for (const auto& t : templates_) {
    if (qs(t.id) == id) {
      applyTemplate(t);
      return;
    }
  }
}

// The order is that of kCsvFormatPresetValues, into which choosePreset() indexes. The other label
// lists pair with their setters in the same way, so both sides have to use the same array.
QStringList ImportViewModel::presetLabels() const {
  QStringList out;
  for (auto v : kCsvFormatPresetValues) out << importFormatPresetLabel(texts(), v);
  return out;
}

QStringList ImportViewModel::delimiterLabels() const {
  QStringList out;
  for (auto v : kCsvDelimiterValues) out << importDelimiterLabel(texts(), v);
  return out;
}

QStringList ImportViewModel::dateFormatLabels() const {
  QStringList out;
  for (auto v : kCsvDateFormatValues) out << importDateFormatLabel(texts(), v);
  return out;
}

QStringList ImportViewModel::decimalSeparatorLabels() const {
  QStringList out;
  for (auto v : kCsvDecimalSeparatorValues) out << importDecimalSeparatorLabel(texts(), v);
  return out;
}

void ImportViewModel::choosePreset(int index) {
  if (index < 0 || index >= static_cast<int>(kCsvFormatPresetValues.size())) return;
  changePreset(kCsvFormatPresetValues[static_cast<std::size_t>(index)]);
}

QStringList ImportViewModel::headerTexts() const {
  QStringList out;
  if (result_) {
    for (const auto& h : result_->headers) out << qs(h);
  }
  return out;
}

QVariantList ImportViewModel::accountOptions() const {
  QVariantList out;
  for (const auto& a : accounts_) {
    out << QVariantMap{{QStringLiteral("id"), qs(a.id)},
                       {QStringLiteral("name"), qs(a.name)},
                       {QStringLiteral("currency"), qs(a.currency)},
                       {QStringLiteral("label"), qs(a.name) + QStringLiteral(" · ") + qs(a.currency)}};
  }
  return out;
}

int ImportPreviewRowsModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is one of its rows, and those have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ImportPreviewRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ImportRow& r = rows_[static_cast<std::size_t>(index.row())];
  const std::optional<ActivityDraft>& d = r.draft;
  switch (role) {
    case RowNumberRole: return r.rowNumber;
    // The cells are the row's own texts, while the columns below come from the draft. A row that
    // gave no draft can therefore still show its cells beside the dashes.
    case CellsRole: {
      QStringList cells;
      for (const auto& v : r.values) cells << qs(v);
      return cells;
    }
    case ValidRole: return r.isValid();
    case DateRole: return d ? d->date.toString(QStringLiteral("yyyy-MM-dd")) : kDash;
    case TypeRole: return d ? l10n::activityTypeLabel(texts(), d->type) : kDash;
    case SymbolRole: return d && d->symbol && !d->symbol->empty() ? qs(*d->symbol) : kDash;
    case QuantityRole: return d ? decimalCell(d->quantity) : kDash;
    case PriceRole: return d ? decimalCell(d->unitPrice) : kDash;
    case AmountRole: return d ? decimalCell(d->amount) : kDash;
    case CurrencyRole: return d ? qs(d->currency) : kDash;
    // Also true for a row with neither draft nor issues, which takeResult() lists as an unknown
    // issue.
    case HasIssuesRole: return !r.issues.empty() || !d;
    default: return {};
  }
}

QHash<int, QByteArray> ImportPreviewRowsModel::roleNames() const {
  return {{RowNumberRole, "rowNumber"}, {CellsRole, "cells"},       {ValidRole, "valid"},
          {DateRole, "date"},           {TypeRole, "typeLabel"},    {SymbolRole, "symbol"},
          {QuantityRole, "quantity"},   {PriceRole, "price"},       {AmountRole, "amount"},
          {CurrencyRole, "currency"},   {HasIssuesRole, "hasIssues"}};
}

void ImportPreviewRowsModel::reset(const ImportParseResult* result) {
  // Rows may be replaced only between the begin and end calls, which tell the views to let go of
  // their old indexes.
  beginResetModel();
  rows_.clear();
  if (result) {
    // At most kLimit rows are copied. The copy keeps the model independent of the result's
    // lifetime, and the limit keeps it cheap for a large file.
    const std::size_t n = std::min<std::size_t>(result->rows.size(), kLimit);
    rows_.assign(result->rows.begin(), result->rows.begin() + static_cast<std::ptrdiff_t>(n));
  }
  endResetModel();
}

int ImportIssuesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant ImportIssuesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Line& l = lines_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case RowNumberRole: return l.rowNumber;
    case TextRole: return l.text;
    case EditableRole: return l.editable;
    default: return {};
  }
}

QHash<int, QByteArray> ImportIssuesModel::roleNames() const {
  return {{RowNumberRole, "rowNumber"}, {TextRole, "text"}, {EditableRole, "editable"}};
}

// Words each issue once and stores the line, so data() only hands out finished text.
void ImportIssuesModel::reset(const std::vector<ImportIssueEntry>& entries, const ImportParseResult* result) {
  beginResetModel();
  lines_.clear();
  for (const ImportIssueEntry& e : entries) {
    // A negative limit means none. The test stands before the wording, so the short list builds no
    // text it will not show.
    if (limit_ >= 0 && lines_.size() >= static_cast<std::size_t>(limit_)) break;
    const QString message = importIssueMessage(texts(), e.issue);
    Line line;
    if (e.rowNumber) {
      // Every row can be repaired, also one whose date or type is unreadable.
      line.rowNumber = *e.rowNumber;
      line.text = texts().importIssueRow(*e.rowNumber, message);
      line.editable = result != nullptr;
    } else {
      // An entry without a row number concerns the file as a whole, so there is no row to name or
      // to edit.
      line.text = message;
    }
    lines_.push_back(std::move(line));
  }
  endResetModel();
}

int ImportMappingModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

QVariant ImportMappingModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& [field, column] = fields_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case FieldRole: return static_cast<int>(field);
    case LabelRole: return importFieldLabel(texts(), field) + (isRequired(field) ? QStringLiteral(" *") : QString());
    case ColumnRole: return column;
    case RequiredRole: return isRequired(field);
    default: return {};
  }
}

QHash<int, QByteArray> ImportMappingModel::roleNames() const {
  return {{FieldRole, "field"}, {LabelRole, "label"}, {ColumnRole, "column"}, {RequiredRole, "required"}};
}

// Counts the listed fields only, so hidden ones appear in neither number: 12 visible fields of
// which 5 have a column give "5/12".
QString ImportMappingModel::countText() const {
  const auto mapped = std::count_if(fields_.begin(), fields_.end(), [](const auto& f) { return f.second >= 0; });
  return QString::number(mapped) + QStringLiteral("/") + QString::number(fields_.size());
}

void ImportMappingModel::reset(const ActivityFieldSet& hidden, const ColumnMapping& mapping) {
  beginResetModel();
  fields_.clear();
  for (ActivityField f : kActivityFieldValues) {
    if (hidden.contains(f)) continue;
    // The value is a plain int in the model, so -1 stands for no column; setMappedColumn() reads
    // it back the same way.
    fields_.emplace_back(f, mapping[f].value_or(-1));
  }
  endResetModel();
}

// Needs a file, a result, an account found in the current list and no blocking issue. Rows in both
// EUR and USD leave two currencies and are refused, even if one of them is the account's.
bool ImportViewModel::canImport() const {
  if (importing_ || !file_ || !result_) return false;
  const std::optional<db::AccountRecord> account = selectedAccount();
  if (!account) return false;
  if (facts_.blocking || facts_.validRows == 0) return false;
  // Every valid row in the account's currency.
  return facts_.currencies.size() == 1 && facts_.currencies.front() == account->currency;
}

std::optional<std::string> ImportViewModel::mismatchCurrency() const {
  const std::optional<db::AccountRecord> account = selectedAccount();
  if (!account || !result_) return std::nullopt;
  // Gives the first currency in file order that differs: for an EUR account and rows in EUR, USD
  // and GBP it is USD.
  for (const std::string& c : facts_.currencies) {
    if (c != account->currency) return c;
  }
  return std::nullopt;
}

QString ImportViewModel::mismatchCurrencyText() const {
  const auto c = mismatchCurrency();
  return c ? qs(*c) : QString();
}

QString ImportViewModel::summaryText() const {
  if (!result_) return {};
  // errorCount includes file-level issues, so the first two numbers can add up to more than the
  // row total: 8 valid rows, 2 invalid ones and one file issue give 8, 3 and 10.
  return texts().importPreviewSummary(facts_.validRows, facts_.errorCount, static_cast<int>(result_->rows.size()));
}

}  // namespace cindral::csvimport
