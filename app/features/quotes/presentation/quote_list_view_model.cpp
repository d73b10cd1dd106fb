/*
 * Backs a paged list of quotes and the dialog that adds, edits or deletes one of them. The list's
 * load() reads the assets and one page of quotes, matches them by asset id into display rows, and
 * keeps both vectors so that a row number can be turned back into a quote. A dialog works on its
 * own copies, writes through the ManualQuoteWriter and emits finished; on true the list reloads
 * its current page. Coroutines in both classes check a shared alive flag after waiting, and the
 * list also numbers its loads so that a late result cannot replace a newer one.
 */
#include "features/quotes/presentation/quote_list_view_model.h"

#include <QLocale>

#include <algorithm>

#include "core/error/failure.h"
#include "l10n/generated/app_localizations.h"
#include "core/database/daos/asset_dao.h"
#include "core/database/daos/quote_dao.h"
#include "core/formatting/dashboard_formatter.h"
#include "core/formatting/number_format.h"
#include "features/quotes/data/manual_quote_writer.h"

namespace cindral::quotes {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

QString utf8(const std::string& s) { return QString::fromStdString(s); }

// The pointer leads into the vector passed in, so it is good only until that vector changes; null
// means no such asset.
const db::AssetRecord* findAsset(const std::vector<db::AssetRecord>& assets, const std::string& id) {
  auto it = std::find_if(assets.begin(), assets.end(), [&](const db::AssetRecord& a) { return a.id == id; });
  return it == assets.end() ? nullptr : &*it;
}

}  // namespace

// --- rows

int QuoteRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant QuoteRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const Row& r = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case TitleRole: return r.title;
    case SubtitleRole: return r.subtitle;
    case AdjustedRole: return r.adjusted;
    case AssetKnownRole: return r.assetKnown;
    default: return {};
  }
}

QHash<int, QByteArray> QuoteRowsModel::roleNames() const {
  return {{TitleRole, "title"}, {SubtitleRole, "subtitle"}, {AdjustedRole, "adjusted"}, {AssetKnownRole, "assetKnown"}};
}

// The reset signals must enclose the swap, as attached views drop their old indexes on them.
void QuoteRowsModel::reset(std::vector<Row> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// --- edit dialog

QuoteEditViewModel::QuoteEditViewModel(std::shared_ptr<db::AppDatabase> database,
                                       std::shared_ptr<ManualQuoteWriter> writer, std::vector<db::AssetRecord> assets,
                                       std::optional<db::QuoteRecord> quote, std::optional<std::string> assetId,
                                       QObject* parent)
    : QObject(parent), db_(std::move(database)), writer_(std::move(writer)), assets_(std::move(assets)),
      quote_(std::move(quote)) {
  // An edited quote decides the asset; otherwise the requested id does, and failing that the first
  // asset. If no id matches, assetIndex_ keeps its initial value.
  const std::string wanted = quote_ ? quote_->assetId : assetId.value_or(assets_.empty() ? "" : assets_.front().id);
  for (std::size_t i = 0; i < assets_.size(); ++i) {
    if (assets_[i].id == wanted) assetIndex_ = static_cast<int>(i);
  }
  // Both branches give local time, so day_.date() is the user's calendar date.
  day_ = quote_ ? QDateTime::fromSecsSinceEpoch(quote_->day.seconds()) : QDateTime::currentDateTime();
  close_ = quote_ ? plainDecimal(quote_->close) : QString();
  if (quote_) {
    currency_ = utf8(quote_->currency);
  } else if (!assets_.empty()) {
    const db::AssetRecord* a = findAsset(assets_, wanted);
    // An id that is not in the list borrows the first asset's currency. With no assets at all the
    // currency stays empty, which runSave rejects until one is entered.
    currency_ = utf8((a ? *a : assets_.front()).quoteCurrency);
  }
  source_ = quote_ ? utf8(quote_->source) : QStringLiteral("manual");
}

QuoteEditViewModel::~QuoteEditViewModel() { *alive_ = false; }

QString QuoteEditViewModel::title() const { return quote_ ? texts().quoteEdit() : texts().quoteAdd(); }

QStringList QuoteEditViewModel::assetLabels() const {
  QStringList out;
  for (const auto& a : assets_) out << utf8(a.symbol) + QStringLiteral(" · ") + utf8(a.name);
  return out;
}

// The locale's own medium date ("Dec 28, 2026", "2026年12月28日").
QString QuoteEditViewModel::dayText() const { return DashboardFormatter::current().date(day_.date(), DateSkeleton::yMMMd); }
QString QuoteEditViewModel::assetLabel() const { return texts().commonAsset(); }
QString QuoteEditViewModel::closeLabel() const { return texts().quoteClose(); }
QString QuoteEditViewModel::currencyLabel() const { return texts().commonCurrency(); }
QString QuoteEditViewModel::sourceLabel() const { return texts().quoteSource(); }
QString QuoteEditViewModel::saveLabel() const { return texts().commonSave(); }
QString QuoteEditViewModel::cancelLabel() const { return texts().commonCancel(); }
QString QuoteEditViewModel::deleteLabel() const { return texts().commonDelete(); }

// Empty when the index points at no asset, as with an empty list.
std::string QuoteEditViewModel::assetId() const {
  if (assetIndex_ < 0 || assetIndex_ >= static_cast<int>(assets_.size())) return {};
  return assets_[static_cast<std::size_t>(assetIndex_)].id;
}

void QuoteEditViewModel::setCloseText(const QString& text) {
  // Returning on equal text stops a two-way binding from answering its own change signal.
  if (text == close_) return;
  close_ = text;
  emit changed();
}
void QuoteEditViewModel::setCurrency(const QString& text) {
  if (text == currency_) return;
  currency_ = text;
  emit changed();
}
void QuoteEditViewModel::setSource(const QString& text) {
  if (text == source_) return;
  source_ = text;
  emit changed();
}

void QuoteEditViewModel::selectAsset(int index) {
  // The asset of an existing quote is fixed; only a new one can switch.
  if (quote_ || index < 0 || index >= static_cast<int>(assets_.size())) return;
  assetIndex_ = index;
  // Replaces whatever currency was typed before, so the asset has to be chosen first.
  currency_ = utf8(assets_[static_cast<std::size_t>(index)].quoteCurrency);
  emit changed();
}

void QuoteEditViewModel::setDay(QDate day) {
  // Both limits are allowed; anything outside leaves the day as it was, without a signal.
  if (!day.isValid() || day < QDate(1900, 1, 1) || day > QDate(2100, 1, 1)) return;
  day_ = QDateTime(day, day_.time());
  emit changed();
}

void QuoteEditViewModel::cancel() { emit finished(false); }

void QuoteEditViewModel::save() {
  // runSave sets busy_ before it first suspends, so a double click saves once.
  if (busy_) return;
  auto task = runSave();
  (void)task;
}

void QuoteEditViewModel::remove() {
  // A quote still being added has nothing to delete.
  if (busy_ || !quote_) return;
  auto task = runRemove();
  (void)task;
}

QCoro::Task<void> QuoteEditViewModel::runSave() {
  // Input is normalised before it is checked: " usd " becomes "USD" and a blank source becomes
  // "manual". A close that does not parse, a close of zero or less and an empty currency all end
  // in the same message, with busy_ never set.
  const std::optional<Decimal> close = tryParseDecimal(QStringView(close_));
  const QString currency = currency_.trimmed().toUpper();
  QString source = source_.trimmed();
  if (source.isEmpty()) source = QStringLiteral("manual");
  if (!close || !(*close > Decimal()) || currency.isEmpty()) {
    error_ = texts().commonInvalidNumber();
    emit changed();
    co_return;
  }
  busy_ = true;
  error_.clear();
  emit changed();
  // From here to the alive check the coroutine works on locals only, because the dialog may be
  // destroyed during either wait below.
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ManualQuoteWriter> writer = writer_;
  std::shared_ptr<db::AppDatabase> database = db_;
  const std::string asset = assetId();
  // Local midnight of the chosen calendar date.
  const QDateTime day(day_.date(), QTime(0, 0));
  const std::optional<db::QuoteRecord> edited = quote_;
  std::exception_ptr failure;
  try {
    std::optional<std::string> id;
    // An edit keeps its id even if day or source changed. A new quote is first looked up by asset,
    // local midnight and source, and a match lends its id to the save.
    if (edited) {
      id = edited->id;
    } else {
      // Re-adding a quote deleted earlier revives its row.
      const std::optional<db::QuoteRecord> existing = co_await db::quoteDao(database).findByAssetDaySource(
          asset, db::UnixTime(day.toSecsSinceEpoch()), source.toStdString(), true);
      if (existing) id = existing->id;
    }
    // The creation time is handed over for edits only; a row found by the lookup is saved without
    // one.
    co_await writer->saveManualQuote(asset, *close, edited ? std::optional<db::UnixTime>(edited->createdAt) : std::nullopt,
                                     currency.toStdString(), day, id, source.toStdString());
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (failure) {
    error_ = failureText(failure);
    // Only a failure releases busy_, to allow another try; after a success the dialog is finished
    // and further saves are ignored.
    busy_ = false;
    emit changed();
    co_return;
  }
  emit finished(true);
}

// Ends with the same finished(true) as a save, which is what makes the list reload.
QCoro::Task<void> QuoteEditViewModel::runRemove() {
  busy_ = true;
  emit changed();
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ManualQuoteWriter> writer = writer_;
  co_await writer->deleteManualQuote(quote_->id);
  if (*alive) emit finished(true);
}

// --- list page

QuoteListViewModel::QuoteListViewModel(std::shared_ptr<db::AppDatabase> database,
                                       std::shared_ptr<ManualQuoteWriter> writer, QObject* parent)
    : QObject(parent), db_(std::move(database)), writer_(std::move(writer)), rows_(new QuoteRowsModel(this)) {
  // The first page is requested during construction, so loading_ is set before anyone can connect
  // to changed().
  refresh();
}

QuoteListViewModel::~QuoteListViewModel() { *alive_ = false; }

QString QuoteListViewModel::title() const { return texts().quoteListTitle(); }
QString QuoteListViewModel::refreshTooltip() const { return texts().healthRefresh(); }
QString QuoteListViewModel::addLabel() const { return texts().quoteAdd(); }
QString QuoteListViewModel::emptyText() const { return texts().quoteListEmpty(); }
QString QuoteListViewModel::emptyMessage() const { return texts().quoteListEmptyMessage(); }
QString QuoteListViewModel::adjustedLabel() const { return texts().quoteAdjusted(); }
// page_ counts from 0, the label from 1.
QString QuoteListViewModel::pageLabel() const { return texts().quotePageLabel(page_ + 1); }

void QuoteListViewModel::refresh() {
  auto task = load();
  (void)task;
}

void QuoteListViewModel::nextPage() {
  // The page must move before refresh(), since load() computes its offset from page_ right away.
  ++page_;
  refresh();
}

void QuoteListViewModel::previousPage() {
  // Stays on the first page, which keeps the offset from going negative.
  if (page_ == 0) return;
  --page_;
  refresh();
}

QCoro::Task<void> QuoteListViewModel::load() {
  // Paging quickly can leave two loads waiting. If this one is number 4 and the next sets
  // generation_ to 5, number 4 finds 4 != 5 on resuming and stops, leaving loading_ for number 5
  // to clear.
  const int generation = ++generation_;
  loading_ = true;
  error_.clear();
  emit changed();
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<db::AppDatabase> database = db_;
  // Widened before multiplying, so a high page number cannot overflow int.
  const std::int64_t offset = std::int64_t{page_} * db::QuoteDao::kPageSize;
  std::vector<db::AssetRecord> assets;
  std::vector<db::QuoteRecord> quotes;
  std::exception_ptr failure;
  try {
    // Both reads go into locals, so a failure in the second does not leave new assets_ beside old
    // quotes_.
    assets = co_await db::assetDao(database).getAll();
    quotes = co_await db::quoteDao(database).getPage(offset);
  } catch (...) {
    failure = std::current_exception();
  }
  // A newer load (another page, a refresh) wins.
  if (!*alive || generation != generation_) co_return;
  loading_ = false;
  if (failure) {
    error_ = failureText(failure);
    // A failed load empties the visible list, so the error is not shown over rows of another page.
    rows_->reset({});
    emit changed();
    co_return;
  }
  assets_ = std::move(assets);
  quotes_ = std::move(quotes);
  std::vector<QuoteRowsModel::Row> rows;
  rows.reserve(quotes_.size());
  // One row per quote in the same order as quotes_; editQuote relies on this to find the quote by
  // row number.
  for (const db::QuoteRecord& q : quotes_) {
    QuoteRowsModel::Row r;
    const db::AssetRecord* a = findAsset(assets_, q.assetId);
    r.assetKnown = a != nullptr;
    // A quote whose asset is not among the loaded ones shows the raw asset id as its title.
    r.title = a ? utf8(a->symbol) + QStringLiteral(" · ") + utf8(a->name) : utf8(q.assetId);
    // The day is shown in local time, matching the local midnight the dialog saves.
    r.subtitle = QDateTime::fromSecsSinceEpoch(q.day.seconds()).toString(QStringLiteral("yyyy-MM-dd")) +
                 QStringLiteral(" · ") + formatQuantity(QLocale(), q.close) + QLatin1Char(' ') + utf8(q.currency) +
                 QStringLiteral(" · ") + utf8(q.source);
    r.adjusted = q.isAdjusted;
    rows.push_back(std::move(r));
  }
  rows_->reset(std::move(rows));
  emit changed();
}

QuoteEditViewModel* QuoteListViewModel::editQuote(int row) {
  // Guards against a row number left over from a longer page.
  if (row < 0 || row >= static_cast<int>(quotes_.size())) return nullptr;
  const db::QuoteRecord& q = quotes_[static_cast<std::size_t>(row)];
  // Without its asset the dialog could not select the right entry, and a save would go to another
  // asset id.
  if (!findAsset(assets_, q.assetId)) return nullptr;
  // The dialog receives copies of the assets and the quote, so a reload while it is open does not
  // alter what is being edited.
  auto* dialog = new QuoteEditViewModel(db_, writer_, assets_, q, q.assetId, this);
  connect(dialog, &QuoteEditViewModel::finished, this, [this](bool saved) {
    if (saved) refresh();
  });
  return dialog;
}

QuoteEditViewModel* QuoteListViewModel::addQuote() {
  // Also the case before the first load has finished, as assets_ is still empty then.
  if (assets_.empty()) return nullptr;
  // With neither a quote nor an asset id, the dialog starts on the first asset and its currency.
  auto* dialog = new QuoteEditViewModel(db_, writer_, assets_, std::nullopt, std::nullopt, this);
  connect(dialog, &QuoteEditViewModel::finished, this, [this](bool saved) {
    if (saved) refresh();
  });
  return dialog;
}

}  // namespace cindral::quotes
