/*
 * Runs the data export page: it keeps the selections and the restore preview, and carries out
 * exports, restores, encryption changes and backup deletion as coroutines over a backend and a
 * dialogs interface. A public method checks busy_ and starts a task without waiting for it. The
 * task usually asks its dialogs first and then works inside runBusy, which sets the busy text,
 * reports a failure and clears the state. The object may be destroyed during a co_await, so
 * coroutines copy alive_, backend_ and dialogs_ into locals and test *alive before touching
 * members again.
 */
#include "features/export/presentation/data_export_view_model.h"

#include <QDateTime>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

#include "core/database/maintenance/database_maintenance_controller.h"
#include "core/security/password_backup_cipher.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::exporting {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

// The enumerator's value serves as index into the selection array, as the number in DatasetRole
// and as the argument of setDatasetSelected. The enumerators must therefore run from 0 to 13
// without gaps.
int datasetIndex(CsvExportDataset dataset) { return static_cast<int>(dataset); }

QString datasetIcon(CsvExportDataset dataset) {
  switch (dataset) {
    case CsvExportDataset::accounts: return QStringLiteral("account_balance_wallet");
    case CsvExportDataset::activities: return QStringLiteral("receipt_long");
    case CsvExportDataset::holdings: return QStringLiteral("pie_chart");
    case CsvExportDataset::lots: return QStringLiteral("layers");
    case CsvExportDataset::realizedGains: return QStringLiteral("trending_up");
    case CsvExportDataset::income: return QStringLiteral("savings");
    case CsvExportDataset::incomeBySource: return QStringLiteral("account_tree");
    case CsvExportDataset::netWorthHistory: return QStringLiteral("stacked_line_chart");
    case CsvExportDataset::portfolioHistory: return QStringLiteral("show_chart");
    case CsvExportDataset::assetValuations: return QStringLiteral("assessment");
    case CsvExportDataset::quotes: return QStringLiteral("price_change");
    case CsvExportDataset::manualPrices: return QStringLiteral("edit_note");
    case CsvExportDataset::classifications: return QStringLiteral("category");
    case CsvExportDataset::fxRates: return QStringLiteral("currency_exchange");
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new dataset lacks its case.
  return {};
}

// Strict UTF-8: a malformed sequence is the file's fault, not replaced.
std::string strictUtf8WithoutBom(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end of the file an error; otherwise the decoder
  // would hold it back for a following call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() is lazy: the conversion runs when its result becomes a QString, so hasError() means
  // something only after this line. The text serves the check alone; the original bytes are
  // returned.
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw BundleValidationException("文件不是有效的 UTF-8 文本。");
  QByteArrayView view(bytes);
  // The mark is three bytes long here: EF BB BF 7B 7D returns "{}".
  if (view.startsWith("\xEF\xBB\xBF")) view = view.sliced(3);
  return std::string(view.data(), static_cast<std::size_t>(view.size()));
}

// A decrypted backup: malformed sequences become U+FFFD.
std::string lenientUtf8WithoutBom(const QByteArray& bytes) {
  QString text = QString::fromUtf8(bytes);
  // In decoded text the mark is one QChar and not three bytes, hence the count of 1.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text.toStdString();
}

// For 5 March 2024, 14:07:09 local time, this gives "cindral-backup-20240305-140709.cdbackup".
QString encryptedBackupName() {
  return QStringLiteral("cindral-backup-") + exportStamp(QDateTime::currentDateTime()) + QStringLiteral(".cdbackup");
}

// A free coroutine that takes everything by value: backend, name and bytes live in its own frame,
// so a safety backup can still be written after the view model is gone.
QCoro::Task<std::optional<QString>> saveBackupAutomatically(std::shared_ptr<DataExportBackend> backend,
                                                            QString fileName, QByteArray bytes) {
  const SavedExport saved = co_await backend->saveFileAutomatically(std::move(bytes), std::move(fileName));
  co_return saved.path;
}

int clampToInt(std::int64_t v) {
  // The localized texts take an int. A count of 3000000000 is shown as 2147483647, and a negative
  // one as 0.
  return static_cast<int>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<int>::max()));
}

}  // namespace

// ------------------------------------------------------------------ helpers

QString formatBytes(std::int64_t bytes) {
  // Steps of 1024 with one decimal from KB upwards: 1023 gives "1023 B", 1536 gives "1.5 KB" and
  // 1572864 gives "1.5 MB". MB is the largest unit.
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < 1048576) return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
  return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

// Rethrows the stored exception to choose the text by its type. The handlers go from special to
// general: BundleValidationException is a std::runtime_error, so the std::exception handler would
// take it if it came first. The pointer must not be empty, because rethrowing an empty one is
// undefined.
QString describeError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const BundleValidationException& e) {
    return texts().exportRestoreInvalid(e.message());
  } catch (const BackupCipherException& e) {
    // Three reasons have a localized text of their own; the remaining one falls out of the switch
    // to the exception's own message.
    switch (e.reason()) {
      case BackupCipherException::Reason::authentication: return texts().exportRestoreWrongPassword();
      case BackupCipherException::Reason::notBackup: return texts().exportRestoreNotBackup();
      case BackupCipherException::Reason::incomplete: return texts().exportRestoreIncomplete();
      case BackupCipherException::Reason::other: break;
    }
    return e.message();
  } catch (const db::DatabaseMaintenanceException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

// Compares the first eight bytes of the standard SQLite file header. runRestoreEncrypted uses this
// to tell a decrypted database image from a JSON bundle, which cannot begin this way.
bool looksLikeSqlite(const QByteArray& bytes) { return bytes.startsWith(QByteArrayView("SQLite f")); }

// The days are joined by an en dash, as in "2024-03-01 – 2024-03-31".
QString dayRangeText(const DayRange& range) {
  return range.first.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" \u2013 ") +
         range.last.toString(QStringLiteral("yyyy-MM-dd"));
}

// Turns whole local days into inclusive bounds in seconds. The end is the second before the next
// day's start, not start plus 86399, so days of 23 or 25 hours around a clock change are covered
// too. In a UTC zone, 2024-03-05 alone gives 1709596800 to 1709683199.
std::pair<db::UnixTime, db::UnixTime> dayRangeBounds(const DayRange& range) {
  const QDateTime start = range.first.startOfDay();
  const QDateTime nextMidnight = range.last.addDays(1).startOfDay();
  return {db::UnixTime(start.toSecsSinceEpoch()), db::UnixTime(nextMidnight.toSecsSinceEpoch() - 1)};
}

QString datasetLabel(CsvExportDataset dataset) {
  const auto& t = texts();
  switch (dataset) {
    case CsvExportDataset::accounts: return t.exportDatasetAccounts();
    case CsvExportDataset::activities: return t.exportDatasetActivities();
    case CsvExportDataset::holdings: return t.exportDatasetHoldings();
    case CsvExportDataset::lots: return t.exportDatasetLots();
    case CsvExportDataset::realizedGains: return t.exportDatasetRealized();
    case CsvExportDataset::income: return t.exportDatasetIncome();
    case CsvExportDataset::incomeBySource: return t.exportDatasetIncomeBySource();
    case CsvExportDataset::netWorthHistory: return t.exportDatasetNetWorth();
    case CsvExportDataset::portfolioHistory: return t.exportDatasetPortfolioHistory();
    case CsvExportDataset::assetValuations: return t.exportDatasetAssetValuations();
    case CsvExportDataset::quotes: return t.exportDatasetQuotes();
    case CsvExportDataset::manualPrices: return t.exportDatasetManualPrices();
    case CsvExportDataset::classifications: return t.exportDatasetClassifications();
    case CsvExportDataset::fxRates: return t.exportDatasetFxRates();
  }
  return {};
}

QString datasetDescription(CsvExportDataset dataset) {
  const auto& t = texts();
  switch (dataset) {
    case CsvExportDataset::accounts: return t.exportDatasetAccountsSubtitle();
    case CsvExportDataset::activities: return t.exportDatasetActivitiesSubtitle();
    case CsvExportDataset::holdings: return t.exportDatasetHoldingsSubtitle();
    case CsvExportDataset::lots: return t.exportDatasetLotsSubtitle();
    case CsvExportDataset::realizedGains: return t.exportDatasetRealizedSubtitle();
    case CsvExportDataset::income: return t.exportDatasetIncomeSubtitle();
    case CsvExportDataset::incomeBySource: return t.exportDatasetIncomeBySourceSubtitle();
    case CsvExportDataset::netWorthHistory: return t.exportDatasetNetWorthSubtitle();
    case CsvExportDataset::portfolioHistory: return t.exportDatasetPortfolioHistorySubtitle();
    case CsvExportDataset::assetValuations: return t.exportDatasetAssetValuationsSubtitle();
    case CsvExportDataset::quotes: return t.exportDatasetQuotesSubtitle();
    case CsvExportDataset::manualPrices: return t.exportDatasetManualPricesSubtitle();
    case CsvExportDataset::classifications: return t.exportDatasetClassificationsSubtitle();
    case CsvExportDataset::fxRates: return t.exportDatasetFxRatesSubtitle();
  }
  return {};
}

QString datasetGroupLabel(int group) {
  const auto& t = texts();
  switch (group) {
    case 0: return t.exportGroupAccounts();
    case 1: return t.exportGroupInvestments();
    case 2: return t.exportGroupNetWorth();
    case 3: return t.exportGroupIncome();
    case 4: return t.exportGroupClassifications();
    // Takes group 5 and any number without a case of its own, so a new group from csvGroupIndex
    // needs a case here to get its own heading.
    default: return t.exportGroupQuotes();
  }
}

// ------------------------------------------------------------------ list models

int ExportDatasetListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant ExportDatasetListModel::data(const QModelIndex& index, int role) const {
  // isValid() already excludes negative rows, so only the upper end is compared here.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Item& item = items_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case HeadingRole: return item.heading;
    // A heading row also stores a dataset, the first of its group, but that is just filler. This
    // is why the roles test heading first, and why DatasetRole gives -1 for headings.
    case LabelRole: return item.heading ? datasetGroupLabel(item.group) : datasetLabel(item.dataset);
    case DescriptionRole: return item.heading ? QString() : datasetDescription(item.dataset);
    case IconRole: return item.heading ? QString() : datasetIcon(item.dataset);
    case CheckedRole: return item.checked;
    case DatasetRole: return item.heading ? -1 : datasetIndex(item.dataset);
    default: return {};
  }
}

QHash<int, QByteArray> ExportDatasetListModel::roleNames() const {
  // These names are what a QML delegate binds to, so a rename has to be made on both sides.
  return {{HeadingRole, "heading"}, {LabelRole, "label"},     {DescriptionRole, "description"},
          {IconRole, "icon"},       {CheckedRole, "checked"}, {DatasetRole, "dataset"}};
}

// Builds the rows from the fixed dataset order and puts a heading wherever the group differs from
// the previous dataset's. Groups 0, 0, 1 give five rows: heading, item, item, heading, item.
// Datasets of one group must be adjacent in kCsvExportDatasets, or their heading would appear
// twice.
void ExportDatasetListModel::reset(const std::array<bool, 14>& selected) {
  beginResetModel();
  items_.clear();
  // No group has this number, so the first dataset gets a heading as well.
  int previousGroup = -1;
  for (CsvExportDataset d : kCsvExportDatasets) {
    const int group = csvGroupIndex(d);
    if (group != previousGroup) items_.push_back(Item{true, group, d, false});
    items_.push_back(Item{false, group, d, selected[static_cast<std::size_t>(datasetIndex(d))]});
    previousGroup = group;
  }
  endResetModel();
}

// Updates the check marks in place and signals just the rows that changed. A model reset would
// make the view rebuild its delegates on each click.
void ExportDatasetListModel::setChecked(const std::array<bool, 14>& selected) {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    Item& item = items_[i];
    if (item.heading) continue;
    const bool on = selected[static_cast<std::size_t>(datasetIndex(item.dataset))];
    if (on == item.checked) continue;
    item.checked = on;
    const QModelIndex at = index(static_cast<int>(i));
    emit dataChanged(at, at, {CheckedRole});
  }
}

int LocalBackupListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(backups_.size());
}

QVariant LocalBackupListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const db::DatabaseBackupInfo& b = backups_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case FileNameRole: return b.fileName;
    case SubtitleRole: {
      // Any kind other than "pre-migration" is labelled as a backup made before a restore, so a
      // further kind needs its own branch.
      const QString kind = b.kind == QLatin1String("pre-migration") ? texts().exportLocalBackupPreMigration()
                                                                      : texts().exportLocalBackupPreRestore();
      return kind + QStringLiteral(" \u00B7 ") + formatBytes(b.sizeBytes);
    }
    case PathRole: return b.path;
    default: return {};
  }
}

QHash<int, QByteArray> LocalBackupListModel::roleNames() const {
  return {{FileNameRole, "fileName"}, {SubtitleRole, "subtitle"}, {PathRole, "path"}};
}

void LocalBackupListModel::reset(const std::vector<db::DatabaseBackupInfo>& backups) {
  beginResetModel();
  // The model keeps its own copy. The view model assigns localBackups_ right before it calls this,
  // so a row number here is also a valid index there.
  backups_ = backups;
  endResetModel();
}

// ------------------------------------------------------------------ view model

DataExportViewModel::DataExportViewModel(std::shared_ptr<DataExportBackend> backend,
                                         std::shared_ptr<DataExportDialogs> dialogs, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), dialogs_(std::move(dialogs)) {
  // The selection is filled before the model is built from it; all datasets start ticked.
  selected_.fill(true);
  // A function and not a stored date, so a page left open past midnight offers the new day.
  today_ = [] { return QDate::currentDate(); };
  datasetModel_.reset(selected_);
}

// Suspended coroutines share this flag through their own shared_ptr. It outlives the object and
// tells them on resumption that the members are gone.
DataExportViewModel::~DataExportViewModel() { *alive_ = false; }

void DataExportViewModel::start() {
  // The task runs at once up to its first suspension and carries on after its handle is dropped.
  // An exception left in a dropped task would reach nobody, so loadEncryptionState catches its
  // own.
  auto task = loadEncryptionState();
  (void)task;
}

void DataExportViewModel::setBusy(bool busy, std::optional<QString> message) {
  busy_ = busy;
  busyMessage_ = std::move(message);
  emit changed();
}

// Emits nothing itself: callers follow with setBusy or changed(). The restore mode is left alone.
void DataExportViewModel::clearPreview() {
  pickedFile_.reset();
  bundle_.reset();
  preview_.reset();
  restoreError_.reset();
}

// The common frame for long actions: sets the busy state, awaits the action, shows a failure and
// clears the state. The action is held by value, so what its closure captured lives in this frame
// until the work is done. Failures end here; a caller cannot tell from the return whether the
// action succeeded.
QCoro::Task<void> DataExportViewModel::runBusy(QString message, std::function<QCoro::Task<void>()> action) {
  // Checked again although the public methods have done so: another action may have started while
  // a dialog was open. The later one is then dropped without a message.
  if (busy_) co_return;
  std::shared_ptr<bool> alive = alive_;
  setBusy(true, std::move(message));
  std::exception_ptr failure;
  try {
    co_await action();
  } catch (...) {
    failure = std::current_exception();
  }
  // With the object gone there is no one to signal, so a failure is dropped here too.
  if (!*alive) co_return;
  if (failure) emit errorShown(describeError(failure));
  setBusy(false, std::nullopt);
}

bool DataExportViewModel::isSelected(CsvExportDataset dataset) const {
  return selected_[static_cast<std::size_t>(datasetIndex(dataset))];
}

// The result follows kCsvExportDatasets and not the order of ticking; the files are later written
// in this order.
std::vector<CsvExportDataset> DataExportViewModel::selectedDatasets() const {
  std::vector<CsvExportDataset> out;
  for (CsvExportDataset d : kCsvExportDatasets) {
    if (isSelected(d)) out.push_back(d);
  }
  return out;
}

CsvExportOptions DataExportViewModel::csvOptions() const {
  CsvExportOptions options;
  // Without a range both bounds stay unset, which stands for all dates.
  if (range_) std::tie(options.start, options.end) = dayRangeBounds(*range_);
  options.includeArchived = includeArchived_;
  options.includeBom = includeBom_;
  return options;
}

QStringList DataExportViewModel::pageItems() const {
  QStringList items;
  // This entry comes and goes and shifts the others by one place, so items are to be found by name
  // and not by position.
  if (busy_) items << QStringLiteral("busy");
  items << QStringLiteral("csvHeader") << QStringLiteral("datasets") << QStringLiteral("dateRange")
        << QStringLiteral("includeArchived") << QStringLiteral("bom") << QStringLiteral("csvButton")
        << QStringLiteral("json") << QStringLiteral("sqlite") << QStringLiteral("encryption")
        << QStringLiteral("sqliteRestore") << QStringLiteral("localBackups") << QStringLiteral("divider")
        << QStringLiteral("encrypted") << QStringLiteral("restore") << QStringLiteral("note");
  return items;
}

void DataExportViewModel::setIncludeBom(bool on) {
  // The comparison stops a two-way binding from signalling back and forth.
  if (busy_ || on == includeBom_) return;
  includeBom_ = on;
  emit changed();
}

void DataExportViewModel::setIncludeArchived(bool on) {
  if (busy_ || on == includeArchived_) return;
  includeArchived_ = on;
  emit changed();
}

QString DataExportViewModel::rangeText() const {
  return range_ ? dayRangeText(*range_) : texts().exportDateRangeAll();
}

bool DataExportViewModel::canExportCsv() const {
  // Also false when nothing is ticked, so an export has at least one dataset.
  return !busy_ && std::any_of(selected_.begin(), selected_.end(), [](bool b) { return b; });
}

QString DataExportViewModel::encryptionSubtitle() const {
  return encryptionOn() ? texts().exportEncryptionEnabled() : texts().exportEncryptionDisabled();
}

QString DataExportViewModel::localBackupsSubtitle() const {
  return localBackups_.empty() ? texts().exportLocalBackupsEmpty()
                               : texts().exportLocalBackupsCount(static_cast<int>(localBackups_.size()));
}

QString DataExportViewModel::pickedFileSize() const {
  return pickedFile_ ? texts().exportRestoreFileSize(static_cast<int>(pickedFile_->bytes.size())) : QString();
}

QString DataExportViewModel::previewCounts() const {
  if (!preview_) return {};
  const ExportRowCounts& c = preview_->counts;
  // Five of the thirteen counts are shown, while the confirmation question uses the total of all
  // of them.
  return texts().exportRestoreCounts(c.accounts, c.assets, c.activities, c.quotes, c.holdingsSnapshots);
}

QString DataExportViewModel::previewConflicts() const {
  if (!preview_) return {};
  const int n = preview_->totalConflicts();
  return n > 0 ? texts().exportRestoreConflicts(n) : texts().exportRestoreNoConflicts();
}

QString DataExportViewModel::previewWarningsTitle() const {
  if (!preview_ || preview_->warnings.empty()) return {};
  return texts().exportRestoreWarnings(static_cast<int>(preview_->warnings.size()));
}

QStringList DataExportViewModel::previewWarnings() const {
  QStringList lines;
  if (!preview_) return lines;
  // At most three lines, while previewWarningsTitle gives the full number: with five warnings the
  // title says 5 and three are listed.
  for (std::size_t i = 0; i < preview_->warnings.size() && i < 3; ++i) {
    lines << QStringLiteral("\u2022 ") + QString::fromStdString(preview_->warnings[i]);
  }
  return lines;
}

void DataExportViewModel::setReplaceMode(bool replace) {
  // Stays active while busy: a running restore took its mode at its start.
  const RestoreMode mode = replace ? RestoreMode::replace : RestoreMode::merge;
  if (mode == restoreMode_) return;
  restoreMode_ = mode;
  emit changed();
}

void DataExportViewModel::setDatasetSelected(int dataset, bool selected) {
  // The number arrives as a plain int and is used as an array index, so it is range-checked first.
  // This also refuses the -1 that heading rows carry.
  if (busy_ || dataset < 0 || dataset >= static_cast<int>(selected_.size())) return;
  selected_[static_cast<std::size_t>(dataset)] = selected;
  datasetModel_.setChecked(selected_);
  emit changed();
}

// ------------------------------------------------------------------ date range

void DataExportViewModel::pickRange() {
  if (busy_) return;
  auto task = runPickRange();
  (void)task;
}

QCoro::Task<void> DataExportViewModel::runPickRange() {
  std::shared_ptr<bool> alive = alive_;
  // The local copy keeps the dialogs object alive during the wait, even if the view model is
  // destroyed meanwhile.
  std::shared_ptr<DataExportDialogs> dialogs = dialogs_;
  const QDate today = today_();
  // Without a range the dialog opens on the past year: for today 2024-03-05 it proposes 2023-03-06
  // to 2024-03-05.
  const DayRange initial = range_.value_or(DayRange{today.addDays(-365), today});
  const std::optional<DayRange> picked = co_await dialogs->pickRange(QDate(1900, 1, 1), today, initial);
  if (!*alive || !picked) co_return;
  // Checked whatever dialogs implementation is in use: a reversed range would give a start after
  // its end in dayRangeBounds. A refused answer leaves the old range in place.
  if (!picked->first.isValid() || !picked->last.isValid() || picked->last < picked->first) co_return;
  range_ = *picked;
  emit changed();
}

void DataExportViewModel::clearRange() {
  if (busy_ || !range_) return;
  range_.reset();
  emit changed();
}

// ------------------------------------------------------------------ exports

void DataExportViewModel::exportCsv() {
  if (!canExportCsv()) return;
  auto task = runExportCsv();
  (void)task;
}

QCoro::Task<void> DataExportViewModel::runExportCsv() {
  // Arguments of a co_await are named first: the compiler destroys some
  // temporaries of a co_await expression twice.
  const QString message = texts().exportBusyCsv();
  // The closure takes the selection and options as they are now. It is not a coroutine itself: it
  // returns the task of doExportCsv, which copies its arguments into its own frame. Capturing this
  // is enough because runBusy calls the action before it first suspends.
  std::function<QCoro::Task<void>()> action = [this, chosen = selectedDatasets(), options = csvOptions()] {
    return doExportCsv(chosen, options);
  };
  co_await runBusy(message, action);
}

// Works in three passes: count the rows for the preview, ask for confirmation and a folder, then
// write one file per dataset. Cancelling either question ends it before anything is written. A
// failure during writing leaves the earlier files in the folder, and runBusy shows the error.
QCoro::Task<void> DataExportViewModel::doExportCsv(std::vector<CsvExportDataset> chosen, CsvExportOptions options) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportBackend> backend = backend_;
  std::shared_ptr<DataExportDialogs> dialogs = dialogs_;

  // The preview's counts; a kernel result is fetched once, only for the
  // datasets that need one.
  std::vector<SharedKernelResultRef> held(chosen.size());
  SharedKernelResultRef kernel;
  // A separate flag, so that a fetched but empty result is not fetched again for the next dataset.
  bool haveKernel = false;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (csvNeedsKernel(chosen[i])) {
      if (!haveKernel) {
        kernel = co_await backend->kernelResult();
        haveKernel = true;
      }
      held[i] = kernel;
    }
    total += co_await backend->countRows(chosen[i], options, held[i]);
  }
  // The loop above used only locals and parameters; from here on the page is needed for the
  // question.
  if (!*alive) co_return;
  const DataExportDialogs::Confirm preview{
      texts().exportPreviewTitle(), texts().exportPreviewMessage(clampToInt(total), static_cast<int>(chosen.size())),
      false, QString()};
  const bool yes = co_await dialogs->confirm(preview);
  if (!yes || !*alive) co_return;

  // One folder for all the files, asked for once; each file keeps its own name.
  const std::optional<QString> folder = co_await backend->chooseFolder(texts().exportCsvFolderTitle());
  if (!folder || !*alive) co_return;
  int written = 0;
  QString lastPath;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    SavedExport saved;
    // Activities are written chunk by chunk, while the other datasets are built in memory first. A
    // stream brings no ExportedFile and so no suggested name, hence the name is made here.
    if (chosen[i] == CsvExportDataset::activities) {
      const QString name = csvFileName(CsvExportDataset::activities, QDateTime::currentDateTime());
      ExportChunkSource stream = backend->activityCsvStream(options.start, options.end, options.includeBom);
      saved = co_await backend->saveFileStreamIn(*folder, stream, name);
    } else {
      ExportedFile file = co_await backend->exportCsv(chosen[i], options, held[i]);
      // The name is copied out before the bytes are moved from the same file.
      const QString name = file.fileName;
      saved = co_await backend->saveFileIn(*folder, std::move(file.bytes), name);
    }
    ++written;
    lastPath = saved.path;
  }
  // Once writing has begun the remaining files are finished even if the page is closed; only the
  // message is left out.
  if (written == 0 || !*alive) co_return;
  // A single file is reported by its path, several by their number: three files give the count 3.
  emit messageShown(written == 1 ? texts().exportSaved(lastPath) : texts().exportSavedCount(written));
}

void DataExportViewModel::exportJson() {
  if (busy_) return;
  // The closure returns the task of doExportFile; false chooses the JSON file and true the SQLite
  // file.
  auto task = runBusy(texts().exportBusyJson(), [this] { return doExportFile(false); });
  (void)task;
}

void DataExportViewModel::exportSqlite() {
  if (busy_) return;
  auto task = runBusy(texts().exportBusySqlite(), [this] { return doExportFile(true); });
  (void)task;
}

QCoro::Task<void> DataExportViewModel::doExportFile(bool sqlite) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportBackend> backend = backend_;
  ExportedFile file;
  if (sqlite) {
    file = co_await backend->exportSqlite();
  } else {
    file = co_await backend->exportJson();
  }
  const QString name = file.fileName;
  const std::optional<SavedExport> saved = co_await backend->saveFile(std::move(file.bytes), name);
  // An empty result means nothing was saved, and then no message appears.
  if (saved && *alive) emit messageShown(texts().exportSaved(saved->path));
}

void DataExportViewModel::exportEncryptedJson() {
  if (busy_) return;
  auto task = runExportEncrypted(false);
  (void)task;
}

void DataExportViewModel::exportEncryptedSqlite() {
  if (busy_) return;
  auto task = runExportEncrypted(true);
  (void)task;
}

// The password is asked for before the busy state begins, so the page is not marked busy behind an
// open dialog. Cancelling ends here with nothing exported.
QCoro::Task<void> DataExportViewModel::runExportEncrypted(bool sqlite) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportDialogs> dialogs = dialogs_;
  const QString title = sqlite ? texts().exportEncryptedSqlite() : texts().exportEncryptedJson();
  const std::optional<QString> password = co_await dialogs->askPassword(title);
  if (!password || !*alive) co_return;
  const QString message = texts().exportEncryptedExporting();
  std::function<QCoro::Task<void>()> action = [this, sqlite, password = *password] {
    return doExportEncrypted(sqlite, password);
  };
  co_await runBusy(message, action);
}

QCoro::Task<void> DataExportViewModel::doExportEncrypted(bool sqlite, QString password) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportBackend> backend = backend_;
  QByteArray plaintext;
  if (sqlite) {
    // Takes the portable image and not the file of exportSqlite. After decryption,
    // runRestoreEncrypted recognises a database by its header and passes it on for inspection.
    plaintext = co_await backend->exportPortableImage();
  } else {
    ExportedFile file = co_await backend->exportJson();
    plaintext = std::move(file.bytes);
  }
  QByteArray sealed = co_await backend->encrypt(std::move(plaintext), std::move(password));
  // The stamp is taken now, after the encryption, just before the dialog.
  const QString name = encryptedBackupName();
  const std::optional<SavedExport> saved = co_await backend->saveFile(std::move(sealed), name);
  if (saved && *alive) emit messageShown(texts().exportSaved(saved->path));
}

// ------------------------------------------------------------------ JSON restore

void DataExportViewModel::pickRestoreFile() {
  if (busy_) return;
  auto task = runPickRestoreFile();
  (void)task;
}

// Does not use runBusy: the busy state begins only after a file was picked, and a failure is also
// kept in restoreError_ for the page to show.
QCoro::Task<void> DataExportViewModel::runPickRestoreFile() {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportBackend> backend = backend_;
  std::exception_ptr failure;
  // Tells the end of the method whether this run set the busy state and so has to clear it. A
  // cancelled or failed pick leaves it false.
  bool started = false;
  try {
    std::optional<PickedRestoreFile> picked = co_await backend->pick(RestoreFileKind::json);
    if (!*alive) co_return;
    if (picked) {
      started = true;
      // The old preview goes before the new file is read. If reading fails, the page shows the new
      // file with its error, and with no bundle restore() does nothing.
      clearPreview();
      pickedFile_ = *picked;
      setBusy(true, texts().exportBusyPreview());
      // Malformed UTF-8 and an unusable bundle both throw BundleValidationException, which ends up
      // as the invalid-file text in restoreError_.
      auto bundle = std::make_shared<const ExportBundle>(ExportBundle::fromJsonString(strictUtf8WithoutBom(picked->bytes)));
      RestorePreview preview = co_await backend->previewRestore(bundle);
      if (!*alive) co_return;
      // Bundle and preview are set together, after the preview has succeeded, so a set bundle_ has
      // a matching preview_.
      bundle_ = std::move(bundle);
      preview_ = std::move(preview);
      // Each newly read file starts with merge; a replace chosen for an earlier file does not
      // carry over.
      restoreMode_ = RestoreMode::merge;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (failure) {
    restoreError_ = describeError(failure);
    emit errorShown(*restoreError_);
  }
  if (started) {
    setBusy(false, std::nullopt);
  } else {
    // Still signalled when no file was read, since a failing picker has set restoreError_.
    emit changed();
  }
}

void DataExportViewModel::restore() {
  if (busy_ || !bundle_) return;
  auto task = runRestore();
  (void)task;
}

QCoro::Task<void> DataExportViewModel::runRestore() {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportDialogs> dialogs = dialogs_;
  // The bundle is held from here on: the one that the question counts is the one that gets
  // restored, even if bundle_ changes while the dialog is open.
  std::shared_ptr<const ExportBundle> bundle = bundle_;
  if (!bundle) co_return;
  // Counts the rows in the bundle, not the rows that will be inserted; a merge may skip some of
  // them.
  const int total = bundle->counts().total();
  const bool replace = restoreMode_ == RestoreMode::replace;
  const DataExportDialogs::Confirm question{texts().exportRestoreConfirmTitle(),
                                            replace ? texts().exportRestoreReplaceConfirmMessage(total)
                                                    : texts().exportRestoreMergeConfirmMessage(total),
                                            replace, texts().exportRestoreAction()};
  const bool yes = co_await dialogs->confirm(question);
  if (!yes || !*alive) co_return;
  const QString message = texts().exportBusyRestore();
  std::function<QCoro::Task<void>()> action = [this, bundle] { return doRestore(bundle); };
  co_await runBusy(message, action);
}

QCoro::Task<void> DataExportViewModel::doRestore(std::shared_ptr<const ExportBundle> bundle) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportBackend> backend = backend_;
  std::shared_ptr<DataExportDialogs> dialogs = dialogs_;
  const RestoreMode mode = restoreMode_;
  // Captures the backend and not this, so the restore can save its backup after the page was
  // closed.
  SaveBackup save = [backend](QString fileName, QByteArray bytes) {
    return saveBackupAutomatically(backend, std::move(fileName), std::move(bytes));
  };
  // If this throws, the preview stays for another try and runBusy shows the error.
  const RestoreResult result = co_await backend->restore(save, bundle, mode);
  // The data changed whether or not the page is still shown.
  backend->invalidateRestoredData();
  if (!*alive) co_return;
  // With the bundle gone, a second press of the restore button does nothing until a file is read
  // again.
  clearPreview();
  emit changed();

  const auto& t = texts();
  const ExportRowCounts& in = result.inserted;
  QStringList lines{t.exportRestoreInserted(in.accounts, in.assets, in.activities, in.quotes, in.holdingsSnapshots)};
  if (result.skipped.total() > 0) lines << t.exportRestoreSkipped(result.skipped.total());
  // A saved path is preferred; without one the text says that the backup exists in memory. If
  // there is neither, no backup line is shown.
  if (result.backupPath) {
    lines << t.exportRestoreBackup(*result.backupPath);
  } else if (result.backupBytes) {
    lines << t.exportRestoreBackupMemory();
  }
  const QString title = t.exportRestoreDoneTitle();
  const QString note = t.exportRestoreProjectionNote();
  // Awaited inside runBusy, so the page stays busy until the user closes the result.
  co_await dialogs->showResult(title, lines, note);
}

// ------------------------------------------------------------------ encrypted backup and database image

void DataExportViewModel::restoreEncryptedBackup() {
  if (busy_) return;
  auto task = runRestoreEncrypted();
  (void)task;
}

// Picks an encrypted file, asks for its password until one fits, and then treats the content by
// its kind: a database image goes to confirmation and restore, a JSON bundle becomes the page's
// preview, which restore() takes up later.
QCoro::Task<void> DataExportViewModel::runRestoreEncrypted() {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportBackend> backend = backend_;
  std::shared_ptr<DataExportDialogs> dialogs = dialogs_;
  std::exception_ptr failure;
  // Carried out of the try block so that the database branch runs after the busy state is cleared.
  std::optional<PickedRestoreFile> image;  // a decrypted database image
  db::SqliteBackupPreview inspection;
  try {
    std::optional<PickedRestoreFile> picked = co_await backend->pick(RestoreFileKind::encrypted);
    if (!picked || !*alive) co_return;
    const QString title = texts().exportEncryptedRestore();
    // The dialog stays open on a wrong password: the user tries again or cancels.
    std::optional<QString> password = co_await dialogs->askPasswordKeptOpen(title);
    QByteArray plain;
    // One pass per password. Two wrong ones and then the right one make three decryptions and two
    // calls of rejectPassword.
    for (;;) {
      // Covers the first answer and the later ones. The busy state is off at this point, so
      // cancelling needs no cleanup.
      if (!password || !*alive) co_return;
      setBusy(true, texts().exportBusyPreview());
      bool wrongPassword = false;
      try {
        // The picked bytes are passed as a copy because the next try needs them again.
        plain = co_await backend->decrypt(picked->bytes, *password);
      } catch (const BackupCipherException& e) {
        // Another password would not help with these failures, so the dialog is closed before the
        // exception goes on to the outer handler.
        if (e.reason() != BackupCipherException::Reason::authentication) {
          dialogs->closePassword();
          throw;
        }
        // Only noted here: co_await is not allowed inside a catch handler, and asking again needs
        // one.
        wrongPassword = true;
      } catch (...) {
        dialogs->closePassword();
        throw;
      }
      if (!*alive) co_return;
      if (!wrongPassword) break;
      // The page is not busy while the dialog waits for the next password.
      setBusy(false, std::nullopt);
      password = co_await dialogs->rejectPassword(texts().exportRestoreWrongPassword());
    }
    // Closed as soon as the password is accepted; later failures concern the content and are shown
    // on the page.
    dialogs->closePassword();
    if (looksLikeSqlite(plain)) {
      inspection = co_await backend->inspectSqlite(plain);
      if (!*alive) co_return;
      image = PickedRestoreFile{picked->name, std::move(plain)};
    } else {
      auto bundle = std::make_shared<const ExportBundle>(ExportBundle::fromJsonString(lenientUtf8WithoutBom(plain)));
      RestorePreview preview = co_await backend->previewRestore(bundle);
      if (!*alive) co_return;
      // Published only now, after parsing and preview have succeeded. Unlike the plain JSON path,
      // a failure here leaves an earlier preview standing.
      pickedFile_ = PickedRestoreFile{picked->name, std::move(plain)};
      bundle_ = std::move(bundle);
      preview_ = std::move(preview);
      restoreMode_ = RestoreMode::merge;
      restoreError_.reset();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  // Must come before confirmAndRestoreSqlite, because its runBusy returns at once while busy_ is
  // set. The signal also makes the page show the new preview.
  setBusy(false, std::nullopt);
  if (failure) {
    emit errorShown(describeError(failure));
    co_return;
  }
  if (image) co_await confirmAndRestoreSqlite(std::move(*image), inspection);
}

void DataExportViewModel::pickSqliteRestore() {
  if (busy_) return;
  auto task = runPickSqliteRestore();
  (void)task;
}

// The same end as the database branch of the encrypted restore, without the password: pick,
// inspect, clear the busy state, then confirm.
QCoro::Task<void> DataExportViewModel::runPickSqliteRestore() {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportBackend> backend = backend_;
  std::exception_ptr failure;
  std::optional<PickedRestoreFile> picked;
  db::SqliteBackupPreview inspection;
  try {
    picked = co_await backend->pick(RestoreFileKind::sqlite);
    if (!picked || !*alive) co_return;
    setBusy(true, texts().exportBusyPreview());
    inspection = co_await backend->inspectSqlite(picked->bytes);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  // A picker that threw did so before the busy state was set, so there may be nothing to clear.
  if (busy_) setBusy(false, std::nullopt);
  if (failure) {
    emit errorShown(describeError(failure));
    co_return;
  }
  // A cancelled pick has returned above and a failed one too, so picked holds a file here.
  co_await confirmAndRestoreSqlite(std::move(*picked), inspection);
}

// Shared by the plain and the encrypted database restore. Both must have cleared busy_ before
// calling it, or runBusy would drop the action.
QCoro::Task<void> DataExportViewModel::confirmAndRestoreSqlite(PickedRestoreFile file,
                                                               db::SqliteBackupPreview inspection) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportDialogs> dialogs = dialogs_;
  bool yes = false;
  try {
    const DataExportDialogs::Confirm question{
        texts().exportSqliteRestoreConfirmTitle(),
        texts().exportSqliteRestoreConfirmMessage(inspection.schemaVersion, formatBytes(inspection.sizeBytes)), true,
        QString()};
    yes = co_await dialogs->confirm(question);
  } catch (...) {
    // A dialog that fails counts as a refusal, so the database is replaced only after an explicit
    // yes.
    yes = false;
  }
  if (!yes || !*alive) co_return;
  const QString message = texts().exportBusyRestore();
  // QByteArray shares its data, so handing the image through the closure does not duplicate it.
  std::function<QCoro::Task<void>()> action = [this, bytes = file.bytes] { return doRestoreSqlite(bytes); };
  co_await runBusy(message, action);
}

QCoro::Task<void> DataExportViewModel::doRestoreSqlite(QByteArray bytes) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportBackend> backend = backend_;
  std::shared_ptr<DataExportDialogs> dialogs = dialogs_;
  const db::DatabaseOperationResult result = co_await backend->restoreSqlite(std::move(bytes));
  if (!*alive) co_return;
  const auto& t = texts();
  QStringList lines{result.encrypted ? t.exportSqliteRestoreDoneEncrypted() : t.exportSqliteRestoreDonePlain()};
  // The backup line appears only when the operation reports a path.
  if (result.backupPath) lines << t.exportRestoreBackup(*result.backupPath);
  const QString title = t.exportSqliteRestoreDoneTitle();
  co_await dialogs->showResult(title, lines, QString());
}

// ------------------------------------------------------------------ encryption and local backups

QCoro::Task<void> DataExportViewModel::loadEncryptionState() {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportBackend> backend = backend_;
  std::optional<bool> enabled;
  std::vector<db::DatabaseBackupInfo> backups;
  bool ok = false;
  try {
    enabled = co_await backend->isEncryptionEnabled();
    backups = co_await backend->localBackups();
    ok = true;
  } catch (...) {
    ok = false;
  }
  if (!*alive) co_return;
  if (ok) {
    encryptionEnabled_ = enabled;
    localBackups_ = std::move(backups);
    // Set along with localBackups_, so that row numbers of the model stay valid as indexes for
    // deleteLocalBackup.
    backupModel_.reset(localBackups_);
  } else {
    encryptionEnabled_.reset();
  }
  emit changed();
}

// Lets a failure through to the caller: runBusy reports it after an encryption change, and
// runDeleteLocalBackup has its own handlers.
QCoro::Task<void> DataExportViewModel::reloadLocalBackups() {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportBackend> backend = backend_;
  std::vector<db::DatabaseBackupInfo> backups = co_await backend->localBackups();
  if (!*alive) co_return;
  localBackups_ = std::move(backups);
  backupModel_.reset(localBackups_);
  emit changed();
}

void DataExportViewModel::toggleEncryption(bool enabled) {
  if (!encryptionSwitchEnabled()) {
    emit changed();  // the switch goes back to the state
    return;
  }
  auto task = runToggleEncryption(enabled);
  (void)task;
}

QCoro::Task<void> DataExportViewModel::runToggleEncryption(bool enabled) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportDialogs> dialogs = dialogs_;
  bool yes = false;
  // Switching on goes through the risk dialog with its acknowledgement; switching off is an
  // ordinary question marked as destructive.
  if (enabled) {
    yes = co_await dialogs->confirmEncryptionEnable();
  } else {
    const DataExportDialogs::Confirm question{texts().exportEncryptionTitle(), texts().exportEncryptionDisableConfirm(),
                                              true, QString()};
    yes = co_await dialogs->confirm(question);
  }
  if (!*alive) co_return;
  if (!yes) {
    // Nothing changed in the data, but the switch has already moved on screen; the signal makes it
    // read the state again.
    emit changed();
    co_return;
  }
  const QString message = enabled ? texts().exportEncryptionEnabling() : texts().exportEncryptionDisabling();
  std::function<QCoro::Task<void>()> action = [this, enabled] { return doSetEncryption(enabled); };
  co_await runBusy(message, action);
  // Needed after a failure as well: encryptionEnabled_ then still has its old value, and the
  // switch has to return to it.
  if (*alive) emit changed();
}

QCoro::Task<void> DataExportViewModel::doSetEncryption(bool enabled) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportBackend> backend = backend_;
  co_await backend->setEncryptionEnabled(enabled);
  if (!*alive) co_return;
  // Set only after the operation has succeeded. If the reload below fails, this new state stays,
  // the error is shown and the success message is skipped.
  encryptionEnabled_ = enabled;
  emit changed();
  co_await reloadLocalBackups();
  if (!*alive) co_return;
  emit messageShown(enabled ? texts().exportEncryptionEnableDone() : texts().exportEncryptionDisableDone());
}

void DataExportViewModel::deleteLocalBackup(int index) {
  if (busy_ || index < 0 || index >= static_cast<int>(localBackups_.size())) return;
  // The entry is passed by value, not by index: a reload of the list while the question is open
  // cannot make it mean another file.
  auto task = runDeleteLocalBackup(localBackups_[static_cast<std::size_t>(index)]);
  (void)task;
}

QCoro::Task<void> DataExportViewModel::runDeleteLocalBackup(db::DatabaseBackupInfo backup) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<DataExportBackend> backend = backend_;
  std::shared_ptr<DataExportDialogs> dialogs = dialogs_;
  const DataExportDialogs::Confirm question{texts().exportLocalBackupDelete(), backup.fileName, true, QString()};
  const bool yes = co_await dialogs->confirm(question);
  if (!yes || !*alive) co_return;
  std::exception_ptr failure;
  try {
    co_await backend->deleteLocalBackup(backup.path);
    // Inside the same try, so the success message needs both the deletion and the fresh list.
    co_await reloadLocalBackups();
  } catch (...) {
    // Kept for later because the reload after a failure needs co_await, which a handler does not
    // allow.
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (!failure) {
    emit messageShown(texts().commonDeleteSuccess());
    co_return;
  }
  // A failed deletion is shown, and the list shows what is really there.
  emit errorShown(describeError(failure));
  // An error is already on screen, so a failure of this second reload is swallowed and the list
  // stays as it was.
  try {
    co_await reloadLocalBackups();
  } catch (...) {
  }
}

}  // namespace cindral::exporting
