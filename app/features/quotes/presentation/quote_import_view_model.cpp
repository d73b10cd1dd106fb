/*
 * Drives the CSV import from file to stored quotes. A file arrives through the picker or as a URL,
 * runPreview has the service turn its bytes into planned rows, and commit hands those rows back to
 * the service to be written. rows_ is the state behind the counts and the commit, and model_ shows
 * a copy of it, so both are updated together. Each coroutine takes its own references to the alive
 * flag and the object it awaits before suspending, and reads the flag before touching a member
 * again.
 */
#include "features/quotes/presentation/quote_import_view_model.h"

#include <QFile>
#include <QFileInfo>

#include "core/error/failure.h"
#include "core/csv/csv_file_picker.h"
#include "core/formatting/number_format.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::quotes {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

QString statusLabel(QuoteImportStatus status) {
  switch (status) {
    case QuoteImportStatus::create: return texts().quoteImportStatusCreate();
    case QuoteImportStatus::update: return texts().quoteImportStatusUpdate();
    case QuoteImportStatus::skip: return texts().quoteImportStatusSkip();
    case QuoteImportStatus::conflict: return texts().quoteImportStatusConflict();
    case QuoteImportStatus::invalid: return texts().quoteImportStatusInvalid();
  }
  return {};
}

}  // namespace

// Untranslated counterpart of statusLabel, which gives the text shown to the user; QML compares
// against these keys, so they must not change with the language.
QString quoteImportStatusKey(QuoteImportStatus status) {
  switch (status) {
    case QuoteImportStatus::create: return QStringLiteral("create");
    case QuoteImportStatus::update: return QStringLiteral("update");
    case QuoteImportStatus::skip: return QStringLiteral("skip");
    case QuoteImportStatus::conflict: return QStringLiteral("conflict");
    case QuoteImportStatus::invalid: return QStringLiteral("invalid");
  }
  return {};
}

// A valid parent means a row is being asked for children, and a flat list has none.
int QuoteImportRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant QuoteImportRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const QuoteImportRow& r = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case TitleRole:
      return r.symbol + QStringLiteral(" · ") + r.day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" · ") +
             plainDecimal(r.close);
    case SubtitleRole: {
      QString s = QStringList{r.currency, r.source, statusLabel(r.status)}.join(QStringLiteral(" · "));
      if (r.message) s += QStringLiteral(" · ") + *r.message;
      return s;
    }
    case StatusRole: return quoteImportStatusKey(r.status);
    default: return {};
  }
}

QHash<int, QByteArray> QuoteImportRowsModel::roleNames() const {
  return {{TitleRole, "title"}, {SubtitleRole, "subtitle"}, {StatusRole, "status"}};
}

void QuoteImportRowsModel::reset(const std::vector<QuoteImportRow>& rows) {
  beginResetModel();
  rows_ = rows;
  endResetModel();
}

QuoteImportViewModel::QuoteImportViewModel(std::shared_ptr<QuoteImportService> service,
                                           std::shared_ptr<CsvFilePicker> picker, QObject* parent)
    : QObject(parent), service_(std::move(service)), picker_(std::move(picker)), model_(new QuoteImportRowsModel(this)) {}

// Suspended coroutines share this flag and end quietly once it is false.
QuoteImportViewModel::~QuoteImportViewModel() { *alive_ = false; }

QString QuoteImportViewModel::title() const { return texts().quoteImportTitle(); }
QString QuoteImportViewModel::pickLabel() const { return texts().quoteImportPickFile(); }
QString QuoteImportViewModel::emptyTitle() const { return texts().quoteImportEmptyTitle(); }
QString QuoteImportViewModel::emptyMessage() const { return texts().quoteImportEmptyMessage(); }
QString QuoteImportViewModel::commitLabel() const { return texts().quoteImportCommit(actionableCount()); }

// Conflicts count as actionable: two creates, one conflict and three skips give 3. The commit
// label and canCommit both rest on this number.
int QuoteImportViewModel::actionableCount() const {
  int n = 0;
  for (const auto& r : rows_) {
    n += r.status == QuoteImportStatus::create || r.status == QuoteImportStatus::update ||
                 r.status == QuoteImportStatus::conflict
             ? 1
             : 0;
  }
  return n;
}

// The coroutine runs at once up to its first suspension, so loading_ is already set when this
// returns and a second call is turned away. Dropping the task does not stop it.
void QuoteImportViewModel::pickFile() {
  if (loading_ || !picker_) return;
  auto task = runPick();
  (void)task;
}

void QuoteImportViewModel::openFile(const QUrl& url) {
  if (loading_) return;
  QFile file(url.isLocalFile() ? url.toLocalFile() : url.toString());
  if (!file.open(QIODevice::ReadOnly)) {
    emit errorShown(file.errorString());
    return;
  }
  // Only the name without its directory goes on, for display; the file is read in full before the
  // preview starts.
  auto task = runPreview(QFileInfo(file.fileName()).fileName(), file.readAll());
  (void)task;
}

void QuoteImportViewModel::commit() {
  if (!canCommit()) return;
  auto task = runCommit();
  (void)task;
}

QCoro::Task<void> QuoteImportViewModel::runPick() {
  loading_ = true;
  emit changed();
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<CsvFilePicker> picker = picker_;
  std::optional<PickedCsvFile> picked;
  // The exception is held back until the alive check has passed, since reporting it emits a signal
  // from this object.
  std::exception_ptr failure;
  try {
    picked = co_await picker->pick();
  } catch (...) {
    failure = std::current_exception();
  }
  // Has to come before any member is used: the view model may have been destroyed while the picker
  // was open.
  if (!*alive) co_return;
  loading_ = false;
  emit changed();
  if (failure) {
    emit errorShown(failureText(failure));
    co_return;
  }
  // With no file picked, the earlier preview stays as it was. Otherwise runPreview sets loading_
  // again for its own stage.
  if (picked) co_await runPreview(picked->name, picked->bytes);
}

QCoro::Task<void> QuoteImportViewModel::runPreview(QString name, QByteArray bytes) {
  loading_ = true;
  emit changed();
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<QuoteImportService> service = service_;
  std::vector<QuoteImportRow> rows;
  std::exception_ptr failure;
  try {
    rows = co_await service->preview(std::move(bytes));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  loading_ = false;
  // A failed preview returns before fileName_ and rows_ are assigned, so the previous file and its
  // rows remain.
  if (failure) {
    emit changed();
    emit errorShown(failureText(failure));
    co_return;
  }
  fileName_ = name;
  rows_ = std::move(rows);
  // The list model is refilled before changed() goes out, so a handler that reads hasRows finds
  // the model in step with it.
  model_->reset(rows_);
  emit changed();
}

QCoro::Task<void> QuoteImportViewModel::runCommit() {
  committing_ = true;
  emit changed();
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<QuoteImportService> service = service_;
  // A copy, because the service call consumes its argument and rows_ must survive a failure. Rows
  // of every status are passed, not just the actionable ones.
  std::vector<QuoteImportRow> rows = rows_;
  int written = 0;
  std::exception_ptr failure;
  try {
    written = co_await service->commit(std::move(rows));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  committing_ = false;
  if (failure) {
    emit changed();
    emit errorShown(failureText(failure));  // the rows stay for another attempt
    co_return;
  }
  // Emptying the rows also turns canCommit off, so the same preview cannot be committed twice.
  rows_.clear();
  model_->reset(rows_);
  emit changed();
  emit done(texts().quoteImportDone(written));
}

}  // namespace cindral::quotes
