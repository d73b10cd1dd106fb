/*
 * Lists the holdings snapshots, shows the positions and balances of one, and lets the user add,
 * edit, delete or import entries. The page opens a detail dialog or an entry form, and the dialog
 * opens the same form for its own snapshot. The form checks its input, saves through a writer and
 * reports with finished(saved); whoever opened it then deletes it and refreshes the holdings. Rows
 * are addressed by their index, so each list of rows has to keep the order of the records behind
 * it. Deletes, imports and saves are coroutines that may outlive their view model, which is what
 * the shared alive flag is for.
 */
#include "features/settings/diagnostics/presentation/holdings_snapshots_view_models.h"

#include <QDateTime>

#include <algorithm>

#include "core/csv/csv_file_picker_provider.h"
#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "core/error/failure.h"
#include "core/formatting/number_format.h"
#include "core/logging/logging_providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/assets/data/asset_repository.h"
#include "features/portfolio/data/holdings_snapshot_repository.h"
#include "features/settings/diagnostics/data/diagnostics_providers.h"
#include "features/settings/diagnostics/data/holdings_csv_importer.h"
#include "features/settings/diagnostics/data/holdings_entries.h"
#include "features/settings/diagnostics/presentation/import_runs_view_models.h"
#include "features/settings/diagnostics/presentation/variant_rows_model.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::diagnostics {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString q(const std::string& s) { return QString::fromStdString(s); }
// The day is taken in the system's time zone, so one stored time can show as different days:
// 1740787200 is 2025-03-01 at UTC+8 but 2025-02-28 at UTC-5.
QDate localDay(db::UnixTime t) { return QDateTime::fromSecsSinceEpoch(t.seconds()).date(); }
QString dayText(QDate d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }
const QString kDot = QStringLiteral(" · ");

// The entry form's currencies; an entry's own one outside them comes last.
const std::vector<std::string> kCurrencies{"USD", "HKD", "CNY", "EUR", "GBP", "JPY",
                                           "TWD", "KRW", "SGD", "AUD", "CAD"};
// The form uses the position in this list as its kind index, so kindLabels() must name the kinds
// in the same order.
const std::vector<std::string> kKinds{"position", "cash", "liability"};

std::shared_ptr<const HoldingsEntryWriter> entryWriter(ProviderContainer& scope) {
  // Handed out as a shared pointer so that a coroutine can keep the writer alive after the form or
  // dialog that asked for it is gone.
  return std::make_shared<HoldingsEntryWriter>(scope.read(db::appDatabaseProvider),
                                               scope.read(sync::syncOutboxServiceProvider),
                                               scope.read(portfolio::holdingsSnapshotRepositoryProvider));
}

AppLogger holdingsLogger(ProviderContainer& scope) { return scope.read(appLoggerProvider).child(u"持仓快照"); }

const db::AccountRecord* findAccount(const std::vector<db::AccountRecord>& accounts, const std::string& id) {
  const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return a.id == id; });
  // The pointer leads into the caller's vector and is good only until that vector changes; null
  // means the id is not in it.
  return it == accounts.end() ? nullptr : &*it;
}

const db::AssetRecord* findAsset(const std::vector<db::AssetRecord>& assets, const std::string& id) {
  const auto it = std::find_if(assets.begin(), assets.end(), [&](const auto& a) { return a.id == id; });
  return it == assets.end() ? nullptr : &*it;
}

template <class T>
std::vector<T> currentList(ProviderContainer& scope, const StreamProvider<std::vector<T>>& provider) {
  const auto v = scope.read(provider);
  const auto* list = v.valueOrNull();
  // Gives a copy of what the provider holds right now, without waiting. No value yet, or an error,
  // gives an empty list.
  return list && !v.hasError() ? *list : std::vector<T>{};
}

}  // namespace

// ---------------------------------------------------------------- entry form

HoldingEntryViewModel::HoldingEntryViewModel(std::shared_ptr<const HoldingsEntryWriter> writer, const AppLogger& logger,
                                             Inputs inputs, QDate today, QObject* parent)
    : QObject(parent),
      writer_(std::move(writer)),
      logger_(logger),
      in_(std::move(inputs)),
      editing_(in_.position.has_value() || in_.balance.has_value()) {
  // An entry for an existing snapshot takes that snapshot's account and day. Otherwise the form
  // starts with the first account and today, and with no accounts the id stays empty, which
  // runSave() refuses.
  if (in_.snapshot) {
    accountId_ = in_.snapshot->accountId;
    date_ = localDay(in_.snapshot->snapshotDate);
  } else {
    if (!in_.accounts.empty()) accountId_ = in_.accounts.front().id;
    date_ = today;
  }
  if (in_.position) {
    kind_ = "position";
    assetId_ = in_.position->assetId;
    currency_ = in_.position->currency;
    // The number goes into the field as text, because runSave() reads the value back from the
    // text.
    quantityText_ = plainDecimal(in_.position->quantity);
    if (in_.position->costBasis) costBasisText_ = plainDecimal(*in_.position->costBasis);
    // Returns before the defaults below, which would replace the position's asset with the first
    // one in the list.
    return;
  }
  if (!in_.assets.empty()) assetId_ = in_.assets.front().id;
  if (in_.balance) {
    kind_ = in_.balance->kind;
    currency_ = in_.balance->currency;
    amountText_ = plainDecimal(in_.balance->amount);
    labelText_ = q(in_.balance->label.value_or(std::string()));
    return;
  }
  // A new entry starts as a position if there is an asset to hold, else as cash. Its currency
  // comes from the first asset, or from the first account when there are no assets.
  kind_ = in_.assets.empty() ? "cash" : "position";
  if (!in_.assets.empty()) {
    currency_ = in_.assets.front().quoteCurrency;
  } else if (!in_.accounts.empty()) {
    currency_ = in_.accounts.front().currency;
  }
}

HoldingEntryViewModel::~HoldingEntryViewModel() { *alive_ = false; }

QString HoldingEntryViewModel::title() const {
  return editing_ ? texts().holdingsEditEntry() : texts().holdingsAddEntry();
}

QStringList HoldingEntryViewModel::accountLabels() const {
  QStringList labels;
  for (const auto& a : in_.accounts) labels << q(a.name);
  return labels;
}

int HoldingEntryViewModel::accountIndex() const {
  for (std::size_t i = 0; i < in_.accounts.size(); ++i)
    if (in_.accounts[i].id == accountId_) return static_cast<int>(i);
  // -1 stands for no selection, as when the list is empty or lacks the id.
  return -1;
}

void HoldingEntryViewModel::setAccountIndex(int index) {
  if (index < 0 || index >= static_cast<int>(in_.accounts.size())) return;
  accountId_ = in_.accounts[static_cast<std::size_t>(index)].id;
  emit changed();
}

QString HoldingEntryViewModel::dateText() const { return dayText(date_); }

void HoldingEntryViewModel::setDate(QDate day) {
  // Both limits are themselves allowed: 1990-01-01 is taken and 1989-12-31 is not. A refused day
  // leaves the old one in place and sends no signal.
  if (!day.isValid() || day < QDate(1990, 1, 1) || day > QDate(2100, 1, 1)) return;
  date_ = day;
  emit changed();
}

QStringList HoldingEntryViewModel::kindLabels() const {
  const auto& t = texts();
  return {t.holdingsEntryPosition(), t.typeCash(), t.instrumentsLiability()};
}

int HoldingEntryViewModel::kindIndex() const {
  const auto it = std::find(kKinds.begin(), kKinds.end(), kind_);
  // A stored balance may have a kind outside the list; it then shows as no selection, while kind_
  // keeps the stored word.
  return it == kKinds.end() ? -1 : static_cast<int>(it - kKinds.begin());
}

void HoldingEntryViewModel::setKindIndex(int index) {
  // The kind of an existing entry is fixed. runSave() takes the edited id from the position or the
  // balance according to the kind, so a switch would lose the id and save a new entry.
  if (editing_ || index < 0 || index >= static_cast<int>(kKinds.size())) return;
  kind_ = kKinds[static_cast<std::size_t>(index)];
  // A position's currency is its asset's, also after a detour via a balance.
  if (isPosition())
    if (const auto* asset = findAsset(in_.assets, assetId_)) currency_ = asset->quoteCurrency;
  emit changed();
}

QStringList HoldingEntryViewModel::assetLabels() const {
  QStringList labels;
  // One label per asset in the order of in_.assets, since setAssetIndex() uses the label's index
  // on that list.
  for (const auto& a : in_.assets) labels << q(a.symbol) + kDot + q(a.name);
  return labels;
}

int HoldingEntryViewModel::assetIndex() const {
  for (std::size_t i = 0; i < in_.assets.size(); ++i)
    if (in_.assets[i].id == assetId_) return static_cast<int>(i);
  return -1;
}

void HoldingEntryViewModel::setAssetIndex(int index) {
  if (index < 0 || index >= static_cast<int>(in_.assets.size())) return;
  const auto& asset = in_.assets[static_cast<std::size_t>(index)];
  assetId_ = asset.id;
  // A position is always held in its asset's quote currency, so the two change together;
  // setCurrencyIndex() refuses positions for the same reason.
  currency_ = asset.quoteCurrency;
  emit changed();
}

QStringList HoldingEntryViewModel::currencies() const {
  QStringList list;
  for (const auto& c : kCurrencies) list << q(c);
  // With 11 fixed currencies, an entry in "CHF" gets index 11. That extra line exists only while
  // "CHF" is selected and goes away once another currency is picked.
  if (!currency_.empty() && std::find(kCurrencies.begin(), kCurrencies.end(), currency_) == kCurrencies.end())
    list << q(currency_);
  return list;
}

// An empty currency is not in the list and gives -1.
int HoldingEntryViewModel::currencyIndex() const { return static_cast<int>(currencies().indexOf(q(currency_))); }

void HoldingEntryViewModel::setCurrencyIndex(int index) {
  const QStringList list = currencies();
  // The index is checked against the list as it is now, including the possible extra currency at
  // its end.
  if (isPosition() || index < 0 || index >= list.size()) return;
  currency_ = list[index].toStdString();
  emit changed();
}

void HoldingEntryViewModel::cancel() {
  // A running save cannot be cancelled, as its entry may already be written. done_ turns away a
  // further cancel or save once the form has finished.
  if (busy_ || done_) return;
  done_ = true;
  emit finished(false);
}

QCoro::Task<bool> HoldingEntryViewModel::runSave() {
  if (busy_ || done_) co_return false;
  const bool position = isPosition();
  const auto value = decimalOrNull(position ? quantityText_ : amountText_);
  // Text that is not a number and negative values are refused for all kinds. Zero is refused only
  // for a position: a cash balance of 0 can be saved, a quantity of 0 cannot. Refusal is a plain
  // false with no message and no change to the form.
  if (!value || value->isNegative() || (position && value->isZero()) || (position && assetId_.empty()))
    co_return false;
  HoldingEntry entry;
  entry.accountId = accountId_;
  if (in_.snapshot) entry.snapshotId = in_.snapshot->id;
  entry.day = date_;
  entry.kind = kind_;
  entry.value = *value;
  entry.currency = currency_;
  if (position) {
    if (!findAsset(in_.assets, assetId_)) co_return false;
    entry.assetId = assetId_;
    // The cost basis is optional: text that gives no decimal is saved as no cost basis.
    entry.costBasis = decimalOrNull(costBasisText_);
    // The edited id names the stored row; it stays unset for a new entry.
    if (in_.position) entry.editedId = in_.position->id;
  } else {
    // A label of blanks only counts as none, so the entry is saved without one.
    const QString label = labelText_.trimmed();
    if (!label.isEmpty()) entry.label = label.toStdString();
    if (in_.balance) entry.editedId = in_.balance->id;
  }
  if (accountId_.empty()) co_return false;
  const std::shared_ptr<bool> alive = alive_;
  // Set before the first suspension, so a second tap on save returns false at the top instead of
  // writing the entry twice.
  busy_ = true;
  emit changed();
  bool saved = false;
  try {
    // The local copy keeps the writer alive if the form is destroyed during the save.
    const auto writer = writer_;
    co_await writer->save(std::move(entry));
    saved = true;
  } catch (...) {
    // Nothing was written; the form stays open as it was.
    logger_.error(QStringLiteral("保存持仓条目失败"), failureText(std::current_exception()));
  }
  // The form may have been destroyed during the save; the result still goes to the caller, but
  // busy_ and the signals are left alone.
  if (!*alive) co_return saved;
  busy_ = false;
  emit changed();
  // Only a successful save finishes the form. After a failure done_ stays false, so the user can
  // correct the entry and save again.
  if (saved) {
    done_ = true;
    emit finished(true);
  }
  co_return saved;
}

// ---------------------------------------------------------------- detail dialog

SnapshotDetailViewModel::SnapshotDetailViewModel(ProviderContainer& scope, db::HoldingsSnapshotRecord snapshot,
                                                 std::optional<db::AccountRecord> account,
                                                 std::vector<db::AssetRecord> assets, QObject* parent)
    : QObject(parent),
      scope_(scope),
      snapshot_(std::move(snapshot)),
      account_(std::move(account)),
      assets_(std::move(assets)),
      rows_(new VariantRowsModel({"entryKind", "iconName", "title", "subtitle", "trailing"}, this)) {
  // The read starts here and is not waited for. Until it ends, loading_ makes adding, editing and
  // deleting do nothing.
  std::ignore = load();
}

SnapshotDetailViewModel::~SnapshotDetailViewModel() { *alive_ = false; }

QString SnapshotDetailViewModel::title() const {
  // Shows the account's id when its record was not found.
  return (account_ ? q(account_->name) : q(snapshot_.accountId)) + kDot + dayText(localDay(snapshot_.snapshotDate));
}

QAbstractItemModel* SnapshotDetailViewModel::entries() const { return rows_; }

QCoro::Task<void> SnapshotDetailViewModel::load() {
  const std::shared_ptr<bool> alive = alive_;
  const auto database = scope_.read(db::appDatabaseProvider);
  using Rows = std::pair<std::vector<db::SnapshotPositionRecord>, std::vector<db::SnapshotBalanceRecord>>;
  // The id is captured by value, so the closure does not depend on the dialog while the database
  // works. Both selects run in the same session call, and their results come back as a pair.
  auto read = [id = snapshot_.id](db::DatabaseSession& s) {
    const std::vector<db::SqlValue> args{db::SqlValue(id)};
    return Rows{s.select(db::SnapshotPositionRecordsTable(), "WHERE snapshot_id = ?", args),
                s.select(db::SnapshotBalanceRecordsTable(), "WHERE snapshot_id = ?", args)};
  };
  Rows rows = co_await database->run(std::move(read));
  if (!*alive) co_return;
  // Both lists and the rows are replaced with no suspension in between, so a row index cannot meet
  // half-updated lists.
  positions_ = std::move(rows.first);
  balances_ = std::move(rows.second);
  loading_ = false;
  showRows();
}

void SnapshotDetailViewModel::showRows() {
  std::vector<QVariantMap> rows;
  // Positions come first and balances after them. editEntry() and runDelete() turn a row index
  // back into a record by this order, so change all three together.
  for (const auto& p : positions_) {
    const auto* asset = findAsset(assets_, p.assetId);
    rows.push_back({{"entryKind", QStringLiteral("position")},
                    {"iconName", QStringLiteral("show_chart")},
                    {"title", asset ? q(asset->symbol) : q(p.assetId)},
                    {"subtitle", formatQuantity(QLocale(), p.quantity) + kDot + q(p.currency) + kDot +
                                     (p.costBasis ? formatMoney(QLocale(), *p.costBasis, q(p.currency))
                                                  : QStringLiteral("-"))},
                    {"trailing", QString()}});
  }
  for (const auto& b : balances_) {
    rows.push_back({{"entryKind", QStringLiteral("balance")},
                    {"iconName", b.kind == "liability" ? QStringLiteral("trending_down")
                                                   : QStringLiteral("account_balance_wallet")},
                    {"title", q(b.label.value_or(b.kind))},
                    {"subtitle", q(b.kind) + kDot + q(b.currency)},
                    {"trailing", formatMoney(QLocale(), b.amount, q(b.currency))}});
  }
  rows_->reset(std::move(rows));
  emit changed();
}

HoldingEntryViewModel* SnapshotDetailViewModel::openEntry(std::vector<db::AssetRecord> assets,
                                                          std::optional<db::SnapshotPositionRecord> p,
                                                          std::optional<db::SnapshotBalanceRecord> b) {
  // The form needs the account's record, so a snapshot whose account was not found cannot be
  // edited. The record is passed as the form's only account, which keeps the entry in this
  // snapshot's account.
  if (!account_) return nullptr;
  HoldingEntryViewModel::Inputs in{{*account_}, std::move(assets), snapshot_, std::move(p), std::move(b), false};
  auto* entry = new HoldingEntryViewModel(entryWriter(scope_), holdingsLogger(scope_), std::move(in),
                                          QDate::currentDate(), this);
  connect(entry, &HoldingEntryViewModel::finished, this, [this, entry](bool saved) {
    // Deleted later and not at once, because the form is still sending this very signal. If
    // finished() never comes, the dialog deletes the form as its parent.
    entry->deleteLater();
    if (!saved) return;
    std::ignore = load();
    refreshHoldings(scope_);
  });
  return entry;
}

HoldingEntryViewModel* SnapshotDetailViewModel::addEntry() {
  if (loading_) return nullptr;
  // Reads the assets as they are now, while assets_ is the copy made when the dialog was opened.
  return openEntry(currentList(scope_, assets::assetsProvider), std::nullopt, std::nullopt);
}

HoldingEntryViewModel* SnapshotDetailViewModel::editEntry(int row) {
  if (loading_ || row < 0) return nullptr;
  const auto index = static_cast<std::size_t>(row);
  // With 2 positions and 3 balances, row 1 is positions_[1], row 3 is balances_[1], and row 5
  // gives null.
  if (index < positions_.size())
    return openEntry(currentList(scope_, assets::assetsProvider), positions_[index], std::nullopt);
  if (index - positions_.size() < balances_.size())
    return openEntry({}, std::nullopt, balances_[index - positions_.size()]);
  return nullptr;
}

QCoro::Task<void> SnapshotDetailViewModel::runDelete(int row) {
  if (loading_ || row < 0) co_return;
  const auto index = static_cast<std::size_t>(row);
  // Scope, writer and flag are held locally because the code after the await runs even if the
  // dialog has been closed.
  ProviderContainer& scope = scope_;
  const auto writer = entryWriter(scope);
  const std::shared_ptr<bool> alive = alive_;
  if (index < positions_.size()) {
    // The id is copied out first, as a reload may replace the list while the delete is running.
    std::string id = positions_[index].id;
    co_await writer->removePosition(snapshot_.id, std::move(id));
  } else if (index - positions_.size() < balances_.size()) {
    std::string id = balances_[index - positions_.size()].id;
    co_await writer->removeBalance(snapshot_.id, std::move(id));
  } else {
    co_return;
  }
  // Comes before the alive check: the row is deleted either way, and other pages need the change
  // even when this dialog is gone.
  refreshHoldings(scope);
  if (!*alive) co_return;
  co_await load();
}

// ---------------------------------------------------------------- page

HoldingsSnapshotsViewModel::HoldingsSnapshotsViewModel(ProviderContainer& scope, QObject* parent)
    : QObject(parent), scope_(scope), rows_(new VariantRowsModel({"snapshotId", "title", "subtitle"}, this)) {
  // Accounts and assets are subscribed before the snapshots, so names that are already loaded are
  // there when the first rows are built.
  subscriptions_.push_back(scope_.listen(
      accounts::accountsProvider,
      [this](const AsyncValue<std::vector<db::AccountRecord>>& v) {
        if (!v.hasValue() || v.hasError()) return;
        accounts_ = v.value();
        // Account names appear in the row titles, so a change rebuilds them, but only once the
        // snapshots are loaded.
        if (status_ == QLatin1String("data")) showRows();
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      assets::assetsProvider,
      [this](const AsyncValue<std::vector<db::AssetRecord>>& v) {
        // Assets do not appear in these rows; they are only kept for the dialog and the form, so
        // nothing is rebuilt.
        if (v.hasValue() && !v.hasError()) assets_ = v.value();
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      holdingsSnapshotsProvider,
      [this](const AsyncValue<std::vector<db::HoldingsSnapshotRecord>>& v) {
        if (v.isLoading()) {
          // A reload keeps the shown list; only a first load or a retry after an error shows as
          // loading.
          if (status_ != QLatin1String("data")) status_ = QStringLiteral("loading");
          emit changed();
        } else if (v.hasError()) {
          status_ = QStringLiteral("error");
          error_ = failureText(v.error());
          emit changed();
        } else {
          list_ = v.value();
          status_ = QStringLiteral("data");
          error_.clear();
          // showRows() sends changed() itself, after status_ and list_ are both set.
          showRows();
        }
      },
      {.fireImmediately = true}));
}

HoldingsSnapshotsViewModel::~HoldingsSnapshotsViewModel() { *alive_ = false; }

// Asks for loaded data first, so that a list still loading or failed is not presented as empty.
bool HoldingsSnapshotsViewModel::empty() const { return status_ == QLatin1String("data") && list_.empty(); }
QAbstractItemModel* HoldingsSnapshotsViewModel::snapshots() const { return rows_; }
void HoldingsSnapshotsViewModel::retry() { scope_.invalidate(holdingsSnapshotsProvider); }

namespace {

// Where a snapshot came from, in the user's words; a source written by
// another program shows as it was stored.
QString snapshotSourceLabel(const AppLocalizations& t, const std::string& source) {
  // Blanks around the code and its case do not matter: " Manual " gets the same label as "manual".
  const QString code = q(source).trimmed();
  if (code.compare(u"manual", Qt::CaseInsensitive) == 0) return t.holdingsSourceManual();
  if (code.compare(QLatin1String(kSnapshotSourceCsv), Qt::CaseInsensitive) == 0) return t.holdingsSourceCsv();
  return code;
}

}  // namespace

void HoldingsSnapshotsViewModel::showRows() {
  std::vector<QVariantMap> rows;
  rows.reserve(list_.size());
  // One row per snapshot in the order of list_, because openSnapshot() and runDelete() use the row
  // as an index into it.
  for (const auto& s : list_) {
    const auto* account = findAccount(accounts_, s.accountId);
    rows.push_back({{"snapshotId", q(s.id)},
                    {"title", account ? q(account->name) : q(s.accountId)},
                    {"subtitle", dayText(localDay(s.snapshotDate)) + kDot + snapshotSourceLabel(texts(), s.source)}});
  }
  rows_->reset(std::move(rows));
  emit changed();
}

SnapshotDetailViewModel* HoldingsSnapshotsViewModel::openSnapshot(int row) {
  if (row < 0 || row >= static_cast<int>(list_.size())) return nullptr;
  const auto& snapshot = list_[static_cast<std::size_t>(row)];
  std::optional<db::AccountRecord> account;
  // The dialog gets copies, so later changes to accounts_ or list_ do not reach it. Without an
  // account it still opens, but offers no entry form.
  if (const auto* a = findAccount(accounts_, snapshot.accountId)) account = *a;
  auto* detail = new SnapshotDetailViewModel(scope_, snapshot, std::move(account), assets_, this);
  connect(detail, &SnapshotDetailViewModel::finished, this, [this, detail] {
    detail->deleteLater();
    refreshHoldings(scope_);
  });
  return detail;
}

HoldingEntryViewModel* HoldingsSnapshotsViewModel::addEntry() {
  // An entry must belong to an account, so without one the user gets a message instead of a form
  // that could not be saved.
  if (accounts_.empty()) {
    emit snackbarRequested(texts().holdingsEmpty(), false);
    return nullptr;
  }
  // No snapshot is given, so the form starts with the first account and today's date.
  HoldingEntryViewModel::Inputs in{accounts_, assets_, std::nullopt, std::nullopt, std::nullopt, true};
  auto* entry = new HoldingEntryViewModel(entryWriter(scope_), holdingsLogger(scope_), std::move(in),
                                          QDate::currentDate(), this);
  connect(entry, &HoldingEntryViewModel::finished, this, [this, entry](bool saved) {
    entry->deleteLater();
    if (!saved) return;
    refreshHoldings(scope_);
    emit snackbarRequested(texts().holdingsSaved(), false);
  });
  return entry;
}

QCoro::Task<void> HoldingsSnapshotsViewModel::runDelete(int row) {
  if (row < 0 || row >= static_cast<int>(list_.size())) co_return;
  const std::shared_ptr<bool> alive = alive_;
  ProviderContainer& scope = scope_;
  const auto repository = scope.read(portfolio::holdingsSnapshotRepositoryProvider);
  // Copied before the await, since a refresh may replace list_ in the meantime.
  std::string id = list_[static_cast<std::size_t>(row)].id;
  co_await repository->remove(std::move(id));
  // The other pages have to learn of the delete even if this page was closed; only the message
  // below depends on it.
  refreshHoldings(scope);
  if (!*alive) co_return;
  emit snackbarRequested(texts().commonDeleteSuccess(), false);
}

QCoro::Task<void> HoldingsSnapshotsViewModel::runImport() {
  const std::shared_ptr<bool> alive = alive_;
  ProviderContainer& scope = scope_;
  try {
    const auto picker = scope.read(csvFilePickerProvider);
    const std::optional<PickedCsvFile> file = co_await picker->pick();
    // Picking no file ends the import without a message. The flag is checked here as well, because
    // accounts_ and assets_ are read next.
    if (!file || !*alive) co_return;
    const HoldingsCsvImporter importer(scope.read(db::appDatabaseProvider),
                                       scope.read(sync::syncOutboxServiceProvider));
    QByteArray bytes = file->bytes;
    // The importer works on its own copies, as the listeners may replace both lists while it runs.
    std::vector<db::AccountRecord> accounts = accounts_;
    std::vector<db::AssetRecord> assets = assets_;
    const HoldingsImportOutcome outcome = co_await importer.import(std::move(bytes), std::move(accounts), std::move(assets));
    refreshHoldings(scope);
    if (!*alive) co_return;
    // The message is marked as an error as soon as the outcome lists any issue.
    emit snackbarRequested(holdingsImportMessage(outcome), !outcome.issues.isEmpty());
  } catch (...) {
    // The exception may come after a suspension, so the flag is tested again before the signal is
    // sent.
    if (*alive) emit snackbarRequested(failureText(std::current_exception()), true);
  }
}

}  // namespace cindral::diagnostics
