/*
 * Turns ledger data into the rows and states the QML pages bind to, and runs the writes users
 * start there. Setters take fresh lists, rebuild the rows as string-keyed hashes in a
 * LedgerListModel and emit changed. Writes go to the repository and leave the rows alone; the rows
 * follow when the setters are called with new data. Coroutines copy the shared alive_ flag before
 * they suspend and test it before touching the object again. The transactions page may show a head
 * of newest activities first and then extends it in place when the whole list arrives.
 */
#include "features/activities/presentation/ledger_view_models.h"

#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "core/routing/app_routes.h"
#include "core/formatting/number_format.h"
#include "core/logging/app_logger.h"
#include "core/window/frame_marks.h"
#include "features/activities/domain/duplicate_activities.h"
#include "features/activities/presentation/activity_form_logic.h"
#include "features/activities/presentation/same_account_fx_view_model.h"
#include "features/portfolio/domain/kernel/account_state.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::activities {

namespace {

const AppLocalizations& ltx() { return AppLocalizations::of(); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Must get a real exception: rethrowing a null pointer is not allowed. The callers here pass
// current_exception from a handler or test the pointer first.
QString failureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return ltx().commonUnexpectedError();
  }
}

QString roleName(ThemeColorRole role) { return QString::fromLatin1(themeColorRoleName(role)); }

template <typename Record>
const Record* findById(const std::vector<Record>& list, const std::string& id) {
  for (const auto& r : list) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// Index by id of small lists (accounts, assets) for one rebuild.
template <typename Record>
std::unordered_map<std::string, const Record*> byId(const std::vector<Record>& list) {
  // The map points into the given list, so it must not outlive the list or a change to it; the
  // rebuilds use it as a local. With a repeated id, the first record wins.
  std::unordered_map<std::string, const Record*> map;
  map.reserve(list.size());
  for (const auto& r : list) map.emplace(r.id, &r);
  return map;
}

// Takes an optional id so that a missing asset id needs no check at the call. Callers wrap the
// account id, which is always present, to fit.
template <typename Record>
const Record* lookup(const std::unordered_map<std::string, const Record*>& map, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  auto it = map.find(*id);
  return it == map.end() ? nullptr : it->second;
}

AppLogger transferLog() { return AppLogger::named(AppLogger::kPrefix.toString() + QStringLiteral("转账复核")); }

}  // namespace

// ------------------------------------------------------------ LedgerListModel

LedgerListModel::LedgerListModel(QStringList roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

int LedgerListModel::rowCount(const QModelIndex& parent) const {
  // A flat list has children only under the invalid root index; a real row has none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LedgerListModel::data(const QModelIndex& index, int role) const {
  // Undoes the numbering of roleNames: the first name is Qt::UserRole + 1 and gives 0 here.
  // Built-in roles such as Qt::DisplayRole come out negative and get an empty value.
  const int r = role - Qt::UserRole - 1;
  if (!index.isValid() || index.row() >= count() || r < 0 || r >= roles_.size()) return {};
  // A role a row leaves out reads as an empty text, so delegates can bind
  // every role as a string.
  const auto& values = rows_[static_cast<std::size_t>(index.row())];
  auto it = values.find(roles_[r]);
  return it == values.end() ? QVariant(QString()) : it.value();
}

QHash<int, QByteArray> LedgerListModel::roleNames() const {
  QHash<int, QByteArray> names;
  // Must stay in step with the subtraction in data, or delegates would read a neighbouring role.
  for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + 1 + i, roles_[i].toUtf8());
  return names;
}

// Views drop their delegates on a reset, so this suits replaced content; append keeps the existing
// ones.
void LedgerListModel::reset(std::vector<QVariantHash> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  emit countChanged();
}

void LedgerListModel::append(std::vector<QVariantHash> rows) {
  // An empty batch has to leave here, as the range announced below would end before it starts.
  if (rows.empty()) return;
  // The announced range includes its last row: appending 2 rows to 3 announces 3 to 4. It has to
  // come before rows_ changes, since count() is still the old size here.
  beginInsertRows({}, count(), count() + static_cast<int>(rows.size()) - 1);
  for (auto& r : rows) rows_.push_back(std::move(r));
  endInsertRows();
  emit countChanged();
}

// A bad row or a role the row leaves out gives an invalid QVariant, whose toString is empty. That
// lets callers compare the "kind" of a row without checking the range first.
QVariant LedgerListModel::value(int row, const QString& role) const {
  if (row < 0 || row >= count()) return {};
  return rows_[static_cast<std::size_t>(row)].value(role);
}

// -------------------------------------------------------- LedgerPageViewModel

LedgerPageViewModel::LedgerPageViewModel(std::shared_ptr<ActivityRepository> repository, QObject* parent)
    : QObject(parent), repository_(std::move(repository)) {}

// Coroutines still waiting hold their own reference to this flag, so they can read it after the
// object is gone.
LedgerPageViewModel::~LedgerPageViewModel() { *alive_ = false; }

// Awaits a write and reports its outcome as a message. Several callers drop the returned task, so
// a failure is turned into a message here and not thrown on.
QCoro::Task<void> LedgerPageViewModel::runWrite(QCoro::Task<void> write, QString done) {
  const auto alive = alive_;
  std::exception_ptr failure;
  try {
    co_await std::move(write);
  } catch (...) {
    // The exception is kept, not reported at once, so that success and failure pass the same alive
    // check before a signal is emitted.
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (failure) {
    emit message(failureText(failure), true);
  } else if (!done.isEmpty()) {
    emit message(done, false);
  }
}

// ------------------------------------------------------ TransactionsViewModel

namespace {
// Day headers and activities share these roles. A header fills the first two, and LedgerListModel
// gives empty texts for the rest.
const QStringList kTransactionRoles{
    QStringLiteral("isHeader"),    QStringLiteral("headerText"),  QStringLiteral("activityId"),
    QStringLiteral("icon"),        QStringLiteral("typeColor"),   QStringLiteral("title"),
    QStringLiteral("subtitle"),    QStringLiteral("amountText"),  QStringLiteral("amountColor"),
    QStringLiteral("problem")};
}  // namespace

TransactionsViewModel::TransactionsViewModel(std::shared_ptr<ActivityRepository> repository, QObject* parent)
    : LedgerPageViewModel(std::move(repository), parent), rows_(new LedgerListModel(kTransactionRoles, this)) {}

TransactionsViewModel::~TransactionsViewModel() = default;

namespace {
// Whether `whole` starts with the activities of `head`, in the same order.
bool startsWith(const ActivityViewData& whole, const ActivityViewData& head) {
  const auto& all = *whole.activities;
  const auto& first = *head.activities;
  // A head longer than the whole list cannot be its start; the check also keeps the loop inside
  // the list. An empty head passes.
  if (first.size() > all.size()) return false;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (all.id(i) != first.id(i)) return false;
  }
  return true;
}
}  // namespace

void TransactionsViewModel::setViewData(ActivityViewData data) {
  data.complete = true;
  // After a head the tiles shown stay where they are (no reset, no jump of
  // the list) and the rows beyond them are appended.
  const bool extends = headOnly_ && !currentFilter().inForce() && startsWith(data, data_);
  // The test above needs the old data_ and headOnly_, so both are overwritten only after it.
  data_ = std::move(data);
  hasData_ = true;
  headOnly_ = false;
  loading_ = false;
  error_.clear();
  if (extends) {
    matches_ = filterActivities(data_, currentFilter());
    // Growing leaves the rows on screen untouched. If scrolling had already raised shown_ past the
    // head, the rows that were still missing are appended now.
    rebuildRows(true);
    emit changed();
  } else {
    // With a filter in force the head gave no matches, or its start no longer fits, so the rows
    // are built afresh.
    refilter();
  }
  // The list on screen, for the window benchmark's page switch.
  markNextFrame("transactions");
}

void TransactionsViewModel::setViewHead(ActivityViewData head) {
  // A head that arrives after the whole list would shorten it, so it is dropped. A newer head may
  // still replace an older one.
  if (hasData_ && !headOnly_) return;
  data_ = std::move(head);
  hasData_ = true;
  headOnly_ = true;
  loading_ = false;
  error_.clear();
  refilter();
  markNextFrame("transactions");
}

// Checks the stored type key against the types offered now, so a key that is not offered does not
// count as a filter.
TransactionFilter TransactionsViewModel::currentFilter() const {
  return TransactionFilter{accountId_, effectiveTypeFilter(typeKey_, offeredActivityTypes(extraTypes_)), search_};
}

// Filtering only the newest activities could wrongly report no matches. While this is true the
// matches stay empty and showEmpty is false, so the page claims neither a result nor its absence.
bool TransactionsViewModel::waitingForAll() const { return hasData_ && !data_.complete && currentFilter().inForce(); }

void TransactionsViewModel::setViewDataFailed(const QString& error) {
  if (hasData_ && !headOnly_) return;  // a failed refresh keeps what is shown
  // Reached with no data or just a head. A head is given up for the error, because the rest of the
  // ledger could not be read.
  hasData_ = false;
  headOnly_ = false;
  loading_ = false;
  error_ = error.isEmpty() ? ltx().commonUnexpectedError() : error;
  emit changed();
}

void TransactionsViewModel::setExtraTypes(bool extraTypes) {
  if (extraTypes_ == extraTypes) return;
  extraTypes_ = extraTypes;
  // Switching the extra types can bring a type filter into force or drop it, so the matches are
  // computed again.
  refilter();
}

void TransactionsViewModel::setProjectionIssues(std::optional<std::vector<kernel::ActivityIssue>> issues) {
  problems_.clear();
  issueCount_ = 0;
  if (issues) {
    issueCount_ = static_cast<int>(issues->size());
    // Several issues on one activity leave the last message on its tile, while the count includes
    // them all: three issues on two activities give a count of 3 and two marked tiles.
    for (const auto& issue : *issues) problems_[issue.activityId] = qs(issue.message);
  }
  // The problem text is part of the row values, so rows already built have to be made again.
  rebuildRows(false);
  emit changed();
}

void TransactionsViewModel::setActiveAccounts(std::vector<db::AccountRecord> accounts) {
  // No signal is needed: the list is read only when makeFxDialog opens the dialog.
  activeAccounts_ = std::move(accounts);
}

// Looks at the accounts of the view data, which include archived ones, so a ledger with nothing
// but archived accounts still shows its activities.
bool TransactionsViewModel::noAccounts() const { return hasData_ && data_.accounts.empty(); }
bool TransactionsViewModel::showList() const { return hasData_ && !noAccounts() && !matches_.empty(); }
bool TransactionsViewModel::showEmpty() const {
  return hasData_ && !noAccounts() && !waitingForAll() && matches_.empty();
}

namespace {
bool filterInForce(const std::string& accountId, const std::string& typeKey, bool extraTypes, const QString& search) {
  TransactionFilter f{accountId, effectiveTypeFilter(typeKey, offeredActivityTypes(extraTypes)), search};
  return f.inForce();
}
}  // namespace

QString TransactionsViewModel::emptyTitle() const {
  return filterInForce(accountId_, typeKey_, extraTypes_, search_) ? ltx().activityNoMatches() : ltx().activityEmptyTitle();
}
QString TransactionsViewModel::emptyMessage() const {
  return filterInForce(accountId_, typeKey_, extraTypes_, search_) ? QString() : ltx().activityEmptyMessage();
}
// Adding is offered when the ledger itself is empty, not when a filter hides its activities.
bool TransactionsViewModel::emptyOffersAdd() const { return !filterInForce(accountId_, typeKey_, extraTypes_, search_); }

QStringList TransactionsViewModel::accountOptions() const {
  // The first entry stands for all accounts, so the account at position i is option i + 1.
  // accountIndex and selectAccount count the same way.
  QStringList out{ltx().portfolioAllAccounts()};
  for (const auto& a : data_.accounts) out << qs(a.name);
  return out;
}

int TransactionsViewModel::accountIndex() const {
  if (accountId_.empty()) return 0;
  for (std::size_t i = 0; i < data_.accounts.size(); ++i) {
    if (data_.accounts[i].id == accountId_) return static_cast<int>(i) + 1;
  }
  return 0;
}

QStringList TransactionsViewModel::typeOptions() const {
  QStringList out{ltx().commonAll()};
  for (ActivityType t : offeredActivityTypes(extraTypes_)) out << activityTypeLabel(ltx(), t);
  return out;
}

int TransactionsViewModel::typeIndex() const {
  const auto offered = offeredActivityTypes(extraTypes_);
  const auto type = effectiveTypeFilter(typeKey_, offered);
  if (!type) return 0;
  // The search always hits, because effectiveTypeFilter returns only offered types. Sell is second
  // in the list, at position 1, and so gives option 2.
  return static_cast<int>(std::find(offered.begin(), offered.end(), *type) - offered.begin()) + 1;
}

void TransactionsViewModel::setSearchText(const QString& text) {
  if (text == search_) return;
  search_ = text;
  // A new search starts again with one step of rows, so earlier scrolling does not make the first
  // build of the new result larger.
  shown_ = kStep;
  refilter();
}

QString TransactionsViewModel::issuesTitle() const { return ltx().projectionHealthIssues() + QStringLiteral(": "); }

QVariantMap TransactionsViewModel::texts() const {
  const auto& t = ltx();
  return {{QStringLiteral("title"), t.navTransactions()},
          {QStringLiteral("search"), t.commonSearch()},
          {QStringLiteral("fx"), t.fxWizardTitle()},
          {QStringLiteral("import"), t.importTitle()},
          {QStringLiteral("add"), t.activityFormAdd()},
          {QStringLiteral("accountFilter"), t.activityFilterAccount()},
          {QStringLiteral("typeFilter"), t.activityFilterType()},
          {QStringLiteral("searchHint"), t.activitySearchHint()},
          {QStringLiteral("edit"), t.commonEdit()},
          {QStringLiteral("delete"), t.commonDelete()},
          {QStringLiteral("deleteTitle"), t.activityDeleteTitle()},
          {QStringLiteral("deleteMessage"), t.activityDeleteMessage()},
          {QStringLiteral("noAccountsTitle"), t.activityNoAccountsTitle()},
          {QStringLiteral("noAccountsMessage"), t.activityNoAccountsMessage()},
          {QStringLiteral("addAccount"), t.accountsAdd()}};
}

void TransactionsViewModel::toggleFilterBar() {
  filterBarShown_ = !filterBarShown_;
  emit changed();
}

void TransactionsViewModel::selectAccount(int index) {
  // Option 0 and positions out of range clear the filter; option 2 picks the account at position
  // 1. The id is stored, so the choice does not depend on the order of a later list.
  accountId_ = index >= 1 && index <= static_cast<int>(data_.accounts.size())
                   ? data_.accounts[static_cast<std::size_t>(index - 1)].id
                   : std::string();
  shown_ = kStep;
  refilter();
}

void TransactionsViewModel::selectType(int index) {
  const auto offered = offeredActivityTypes(extraTypes_);
  // Keeps the type's storage key instead of its position, since positions shift when the extra
  // types are switched.
  typeKey_ = index >= 1 && index <= static_cast<int>(offered.size())
                 ? std::string(storageKey(offered[static_cast<std::size_t>(index - 1)]))
                 : std::string();
  shown_ = kStep;
  refilter();
}

void TransactionsViewModel::nearEnd() {
  // Beyond a head by one step: the whole list then shows that many.
  const std::size_t most = data_.complete ? matches_.size() : matches_.size() + kStep;
  // Stops when nothing more can be shown or when a growth is already scheduled, so many calls in
  // one frame add one step.
  if (shown_ >= most || pending_) return;
  pending_ = true;
  // After the current frame, as a scroll notification may come many times
  // in one.
  QTimer::singleShot(0, this, [this, most] {
    // The limit dates from when the timer was set. If the matches shrink before it fires,
    // buildTransactionRows still caps the count at their number. With a step of 50 and 120
    // matches, shown_ would go 50, 100, 120.
    shown_ = std::min(shown_ + kStep, most);
    pending_ = false;
    rebuildRows(true);
    emit changed();
  });
}

QString TransactionsViewModel::editPath(const QString& activityId) const {
  // An empty id leads to the form for a new activity, so the add button and the edit action can
  // share this method.
  return activityId.isEmpty() ? QStringLiteral("/transactions/new") : router::AppRoutes::transactionEdit(activityId);
}

void TransactionsViewModel::deleteActivity(const QString& activityId) {
  runWrite(repository()->remove(activityId.toStdString()), ltx().activityDeleted());
}

QObject* TransactionsViewModel::makeFxDialog() { return makeSameAccountFxDialog(repository(), activeAccounts_, this); }

void TransactionsViewModel::refilter() {
  // Leaves no matches while the data is missing or a filter waits for the whole list, which
  // empties the rows below.
  matches_ = hasData_ && !waitingForAll() ? filterActivities(data_, currentFilter()) : std::vector<std::size_t>{};
  rebuildRows(false);
  emit changed();
}

// Builds the row list for the current prefix and converts only what is new when growing. With 12
// rows built and 20 now, the last 8 are converted and appended. Growing from no rows, or to fewer
// than before, falls back to a reset. The caller must make sure the earlier rows are still the
// same when it passes grow.
void TransactionsViewModel::rebuildRows(bool grow) {
  std::vector<TransactionRow> rows = buildTransactionRows(data_, matches_, shown_);
  std::vector<QVariantHash> values;
  // The rows of a longer prefix start with those of the shorter one.
  const std::size_t from = grow && rows.size() >= builtRows_.size() ? builtRows_.size() : 0;
  values.reserve(rows.size() - from);
  for (std::size_t i = from; i < rows.size(); ++i) values.push_back(rowValues(rows[i]));
  // Replaced only after the loop, since the old size decided where the conversion starts.
  builtRows_ = std::move(rows);
  if (from > 0) {
    rows_->append(std::move(values));
  } else {
    rows_->reset(std::move(values));
  }
}

QVariantHash TransactionsViewModel::rowValues(const TransactionRow& row) const {
  const QLocale locale;
  if (row.header) {
    return {{QStringLiteral("isHeader"), true}, {QStringLiteral("headerText"), mediumDateText(row.day, locale)}};
  }
  // Made of its entry for the rows shown only.
  const db::ActivityRecord activity = data_.activities->record(row.activity);
  const auto tile = activityTile(ltx(), locale, activity, data_.accountOf(row.activity), data_.assetOf(row.activity));
  // Problems are looked up by activity id, not by row, so they stay with their activity when
  // filters change.
  auto problem = problems_.find(activity.id);
  return {{QStringLiteral("isHeader"), false},
          {QStringLiteral("activityId"), qs(activity.id)},
          {QStringLiteral("icon"), tile.icon},
          {QStringLiteral("typeColor"), roleName(tile.typeColor)},
          {QStringLiteral("title"), tile.title},
          {QStringLiteral("subtitle"), tile.subtitle},
          {QStringLiteral("amountText"), tile.amountText},
          {QStringLiteral("amountColor"), roleName(tile.amountColor)},
          {QStringLiteral("problem"), problem == problems_.end() ? QString() : problem->second}};
}

// ----------------------------------------------- DuplicateActivitiesViewModel

DuplicateActivitiesViewModel::DuplicateActivitiesViewModel(std::shared_ptr<ActivityRepository> repository,
                                                           QObject* parent)
    : LedgerPageViewModel(std::move(repository), parent),
      groups_(new LedgerListModel({QStringLiteral("title"), QStringLiteral("subtitle"), QStringLiteral("members")},
                                  this)) {}

DuplicateActivitiesViewModel::~DuplicateActivitiesViewModel() = default;

void DuplicateActivitiesViewModel::setActivities(ActivityList activities) {
  activities_ = std::move(activities);
  loading_ = false;
  error_.clear();
  rebuild();
}

void DuplicateActivitiesViewModel::setActivitiesFailed(const QString& error) {
  // A failed refresh keeps the groups already shown; the error is for a page that has no list yet.
  if (activities_) return;
  loading_ = false;
  error_ = error.isEmpty() ? ltx().commonUnexpectedError() : error;
  emit changed();
}

void DuplicateActivitiesViewModel::setAccounts(std::vector<db::AccountRecord> accounts) {
  accounts_ = std::move(accounts);
  // Accounts that come before the activities are just stored. Rebuilding now would announce an
  // empty result while the list is still loading.
  if (activities_) rebuild();
}

void DuplicateActivitiesViewModel::setAssets(std::vector<db::AssetRecord> assets) {
  assets_ = std::move(assets);
  if (activities_) rebuild();
}

QVariantMap DuplicateActivitiesViewModel::texts() const {
  const auto& t = ltx();
  return {{QStringLiteral("title"), t.duplicatesTitle()},     {QStringLiteral("empty"), t.duplicatesEmpty()},
          {QStringLiteral("keepOldest"), t.duplicatesKeepOldest()}, {QStringLiteral("merge"), t.duplicatesMerge()},
          {QStringLiteral("delete"), t.commonDelete()}};
}

void DuplicateActivitiesViewModel::rebuild() {
  const auto groups = activities_ ? findDuplicateActivityGroups(*activities_) : std::vector<DuplicateActivityGroup>{};
  const auto accounts = byId(accounts_);
  const auto assets = byId(assets_);
  const QLocale locale;
  std::vector<QVariantHash> rows;
  // Cleared and refilled along with the rows, so a row number from QML finds the ids of the group
  // it shows.
  groupMemberIds_.clear();
  for (const auto& group : groups) {
    // A group must have at least one member. The first one speaks for the whole group: type,
    // asset, date, account and amount in the heading are taken from it.
    const auto& first = *group.activities.front();
    QStringList title{activityTypeLabel(ltx(), activityTypeFromStorage(first.type))};
    if (const auto* asset = lookup(assets, first.assetId)) title << qs(asset->symbol);
    title << QStringLiteral("×") + QString::number(group.activities.size());
    QStringList subtitle{dayKey(first.activityDate)};
    if (const auto* account = lookup(accounts, std::optional(first.accountId))) subtitle << qs(account->name);
    if (first.amount) subtitle << formatMoney(locale, first.amount, qs(first.currency));
    QVariantList members;
    std::vector<std::string> ids;
    for (const auto* member : group.activities) {
      const auto& a = *member;
      const QString id = qs(a.id);
      // Members of a group look much alike, so the first eight characters of the id help to tell
      // them apart. The full id goes along separately.
      members << QVariantMap{{QStringLiteral("text"), QStringList{dayKey(a.activityDate), qs(a.status), id.left(8)}.join(
                                                          QStringLiteral(" · "))},
                             {QStringLiteral("id"), id}};
      ids.push_back(a.id);
    }
    groupMemberIds_.push_back(std::move(ids));
    rows.push_back({{QStringLiteral("title"), title.join(QStringLiteral(" · "))},
                    {QStringLiteral("subtitle"), subtitle.join(QStringLiteral(" · "))},
                    {QStringLiteral("members"), members}});
  }
  groups_->reset(std::move(rows));
  emit changed();
}

// Returns a copy the caller may change or move from. An invalid group gives an empty list, which
// the callers below treat as nothing to do.
std::vector<std::string> DuplicateActivitiesViewModel::groupIds(int group) const {
  if (group < 0 || group >= static_cast<int>(groupMemberIds_.size())) return {};
  return groupMemberIds_[static_cast<std::size_t>(group)];
}

void DuplicateActivitiesViewModel::deleteMember(int group, int member) {
  const auto ids = groupIds(group);
  if (member < 0 || member >= static_cast<int>(ids.size())) return;
  runWrite(repository()->remove(ids[static_cast<std::size_t>(member)]), {});
}

void DuplicateActivitiesViewModel::keepOldest(int group) {
  auto ids = groupIds(group);
  // A group with fewer than two members has nothing to remove, and this also guarantees the first
  // element that runKeepOldest skips.
  if (ids.size() < 2) return;
  runKeepOldest(std::move(ids));
}

QCoro::Task<void> DuplicateActivitiesViewModel::runKeepOldest(std::vector<std::string> ids) {
  // One delete after another: the ones done before a failure stay done.
  auto repository = this->repository();
  // The lambda captures nothing and takes its arguments by value, so the repository and ids live
  // in the coroutine's own frame while it is suspended.
  auto deleteAll = [](std::shared_ptr<ActivityRepository> repo, std::vector<std::string> rest) -> QCoro::Task<void> {
    // A failed delete throws out of the loop, so later ids are not tried and runWrite reports the
    // error.
    for (auto& id : rest) co_await repo->remove(std::move(id));
  };
  // The first id is the one kept: for ids a, b, c it deletes b and then c. Which activity counts
  // as oldest therefore rests on the order findDuplicateActivityGroups gives.
  co_await runWrite(deleteAll(repository, std::vector<std::string>(ids.begin() + 1, ids.end())),
                    ltx().duplicatesRemoved());
}

void DuplicateActivitiesViewModel::merge(int group) {
  auto ids = groupIds(group);
  if (ids.size() < 2) return;
  // Copied before the erase, which shifts the next id to the front. The repository gets the others
  // and the kept id in one call.
  std::string keep = ids.front();
  ids.erase(ids.begin());
  runWrite(repository()->mergeDuplicates(std::move(ids), std::move(keep)), ltx().duplicatesMerged());
}

// ------------------------------------------------------- NeedsReviewViewModel

NeedsReviewViewModel::NeedsReviewViewModel(std::shared_ptr<ActivityRepository> repository, QObject* parent)
    : LedgerPageViewModel(std::move(repository), parent),
      rows_(new LedgerListModel({QStringLiteral("icon"), QStringLiteral("title"), QStringLiteral("subtitle"),
                                 QStringLiteral("activityId")},
                                this)) {}

NeedsReviewViewModel::~NeedsReviewViewModel() = default;

void NeedsReviewViewModel::setActivities(ActivityList activities) {
  activities_ = std::move(activities);
  loading_ = false;
  error_.clear();
  rebuild();
}

void NeedsReviewViewModel::setActivitiesFailed(const QString& error) {
  if (activities_) return;
  loading_ = false;
  error_ = error.isEmpty() ? ltx().commonUnexpectedError() : error;
  emit changed();
}

void NeedsReviewViewModel::setAccounts(std::vector<db::AccountRecord> accounts) {
  accounts_ = std::move(accounts);
  if (activities_) rebuild();
}

void NeedsReviewViewModel::setAssets(std::vector<db::AssetRecord> assets) {
  assets_ = std::move(assets);
  if (activities_) rebuild();
}

QVariantMap NeedsReviewViewModel::texts() const {
  const auto& t = ltx();
  return {{QStringLiteral("title"), t.needsReviewTitle()},
          {QStringLiteral("empty"), t.needsReviewEmpty()},
          {QStringLiteral("confirmAll"), t.needsReviewConfirmAll()},
          {QStringLiteral("delete"), t.needsReviewDelete()}};
}

void NeedsReviewViewModel::rebuild() {
  // Row numbers from QML are positions in this list, so it must change only together with the
  // rows; deleteAt and editPath depend on that.
  flagged_ = activities_ ? flaggedActivities(*activities_) : std::vector<db::ActivityRecord>{};
  const auto accounts = byId(accounts_);
  const auto assets = byId(assets_);
  const QLocale locale;
  std::vector<QVariantHash> rows;
  rows.reserve(flagged_.size());
  for (const auto& a : flagged_) {
    const ActivityType type = activityTypeFromStorage(a.type);
    QStringList title{activityTypeLabel(ltx(), type)};
    if (const auto* asset = lookup(assets, a.assetId)) title << qs(asset->symbol);
    QStringList subtitle{dayKey(a.activityDate)};
    if (const auto* account = lookup(accounts, std::optional(a.accountId))) subtitle << qs(account->name);
    if (a.subtype && !a.subtype->empty()) subtitle << qs(*a.subtype);
    if (a.amount) subtitle << formatMoney(locale, a.amount, qs(a.currency));
    rows.push_back({{QStringLiteral("icon"), QString::fromLatin1(activityTypeIcon(type))},
                    {QStringLiteral("title"), title.join(QStringLiteral(" · "))},
                    {QStringLiteral("subtitle"), subtitle.join(QStringLiteral(" · "))},
                    {QStringLiteral("activityId"), qs(a.id)}});
  }
  rows_->reset(std::move(rows));
  emit changed();
}

// Confirms exactly the activities in the present list. Their ids are copied, so a rebuild during
// the write does not affect it, and an empty list ends without a message.
void NeedsReviewViewModel::confirmAll() {
  std::vector<std::string> ids;
  ids.reserve(flagged_.size());
  for (const auto& a : flagged_) ids.push_back(a.id);
  if (ids.empty()) return;
  runWrite(repository()->markReviewed(std::move(ids)), ltx().needsReviewConfirmed());
}

void NeedsReviewViewModel::deleteAt(int row) {
  if (row < 0 || row >= static_cast<int>(flagged_.size())) return;
  runWrite(repository()->remove(flagged_[static_cast<std::size_t>(row)].id), {});
}

QString NeedsReviewViewModel::editPath(int row) const {
  if (row < 0 || row >= static_cast<int>(flagged_.size())) return {};
  return router::AppRoutes::transactionEdit(qs(flagged_[static_cast<std::size_t>(row)].id));
}

// ---------------------------------------------------- TransferReviewViewModel

TransferReviewViewModel::TransferReviewViewModel(std::shared_ptr<ActivityRepository> repository,
                                                 std::shared_ptr<TransferSuggestionSource> suggestions,
                                                 QObject* parent)
    : LedgerPageViewModel(std::move(repository), parent),
      source_(std::move(suggestions)),
      rows_(new LedgerListModel({QStringLiteral("kind"), QStringLiteral("icon"), QStringLiteral("title"),
                                 QStringLiteral("subtitle"), QStringLiteral("activityId")},
                                this)) {
  // Runs ahead of the activities. If suggestions arrive first, their legs show as "—" until
  // setActivities rebuilds the rows.
  loadSuggestions();
}

TransferReviewViewModel::~TransferReviewViewModel() = default;

void TransferReviewViewModel::setActivities(ActivityList activities) {
  activities_ = std::move(activities);
  loading_ = false;
  error_.clear();
  rebuild();
}

void TransferReviewViewModel::setActivitiesFailed(const QString& error) {
  if (activities_) return;
  loading_ = false;
  error_ = error.isEmpty() ? ltx().commonUnexpectedError() : error;
  emit changed();
}

void TransferReviewViewModel::setAccounts(std::vector<db::AccountRecord> accounts) {
  accounts_ = std::move(accounts);
  if (activities_) rebuild();
}

void TransferReviewViewModel::setAssets(std::vector<db::AssetRecord> assets) {
  assets_ = std::move(assets);
  if (activities_) rebuild();
}

QVariantMap TransferReviewViewModel::texts() const {
  const auto& t = ltx();
  return {{QStringLiteral("title"), t.transfersReviewTitle()},
          {QStringLiteral("empty"), t.transfersReviewEmpty()},
          {QStringLiteral("suggested"), t.transfersSuggested()},
          {QStringLiteral("link"), t.transfersLink()},
          {QStringLiteral("edit"), t.commonEdit()},
          {QStringLiteral("markExternal"), t.transfersMarkExternal()}};
}

QCoro::Task<void> TransferReviewViewModel::loadSuggestions() {
  if (!source_) co_return;
  const auto alive = alive_;
  // Keeps the source alive while suggest runs, independent of this view model.
  const auto source = source_;
  std::vector<TransferLink> links;
  try {
    links = co_await source->suggest();
  } catch (...) {
    // The list stays as it was; before the first one the progress bar stays.
    transferLog().warning(QStringLiteral("suggest failed"), failureText(std::current_exception()));
    // No alive check is needed on this path, because nothing after the failed await touches the
    // object.
    co_return;
  }
  // The view model may have been deleted while waiting, so members are written only after this
  // check.
  if (!*alive) co_return;
  links_ = std::move(links);
  suggestionsLoading_ = false;
  rebuild();
}

void TransferReviewViewModel::rebuild() {
  // Holds the list for the whole rebuild, as the map below points into it. Before the first load
  // an empty list stands in, so suggestions can be shown without activities.
  const auto list = activities_ ? activities_ : std::make_shared<const std::vector<db::ActivityRecord>>();
  legs_ = unpairedTransferLegs(*list);
  const auto accounts = byId(accounts_);
  const auto assets = byId(assets_);
  std::unordered_map<std::string, const db::ActivityRecord*> activities;
  activities.reserve(list->size());
  // Indexes the whole list and not just the unpaired legs, because a suggestion names its
  // activities by id.
  for (const auto& a : *list) activities.emplace(a.id, &a);
  auto describe = [&](const std::string& id) {
    auto it = activities.find(id);
    if (it == activities.end()) return QStringLiteral("—");
    const auto& a = *it->second;
    return describeTransferLeg(a, lookup(accounts, std::optional(a.accountId)), lookup(assets, a.assetId));
  };
  const auto& t = ltx();
  std::vector<QVariantHash> rows;
  // Rows come as a heading and the suggestions, then a heading and the legs. Two suggestions and
  // three legs give headings at rows 0 and 3, suggestions at 1 and 2, legs at 4 to 6. The
  // suggestions must stay first, since link computes their position from the row.
  if (!links_.empty()) {
    rows.push_back({{QStringLiteral("kind"), QStringLiteral("heading")}, {QStringLiteral("title"), t.transfersSuggested()}});
    for (const auto& link : links_) {
      rows.push_back({{QStringLiteral("kind"), QStringLiteral("suggestion")},
                      {QStringLiteral("icon"), QStringLiteral("link")},
                      {QStringLiteral("title"), describe(link.transferOutId)},
                      {QStringLiteral("subtitle"), describe(link.transferInId)},
                      {QStringLiteral("activityId"), qs(link.groupId)}});
    }
  }
  if (!legs_.empty()) {
    rows.push_back({{QStringLiteral("kind"), QStringLiteral("heading")}, {QStringLiteral("title"), t.transfersReviewTitle()}});
    for (const auto& leg : legs_) {
      rows.push_back({{QStringLiteral("kind"), QStringLiteral("leg")},
                      {QStringLiteral("icon"), leg.type == "transfer_in" ? QStringLiteral("call_received")
                                                                         : QStringLiteral("call_made")},
                      {QStringLiteral("title"), describe(leg.id)},
                      {QStringLiteral("subtitle"), qs(leg.subtype && !leg.subtype->empty() ? *leg.subtype : leg.type)},
                      {QStringLiteral("activityId"), qs(leg.id)}});
    }
  }
  rows_->reset(std::move(rows));
  emit changed();
}

void TransferReviewViewModel::link(int row) {
  if (rows_->value(row, QStringLiteral("kind")).toString() != QLatin1String("suggestion")) return;
  // Row 1 is the first suggestion and gives 0. Row 0 is a heading and was turned away above, so
  // the subtraction cannot wrap.
  const std::size_t index = static_cast<std::size_t>(row - 1);  // after the heading
  if (index >= links_.size()) return;
  runLink(links_[index]);
}

// Takes the link by value, because links_ may be replaced while the write is waiting.
QCoro::Task<void> TransferReviewViewModel::runLink(TransferLink link) {
  const auto alive = alive_;
  try {
    co_await repository()->linkPair(link.transferOutId, link.transferInId, link.groupId);
  } catch (...) {
    const QString error = failureText(std::current_exception());
    transferLog().warning(QStringLiteral("link failed"), error);
    // Logging works without the object, but the signal needs it, so only the signal is guarded.
    if (*alive) emit message(error, true);
    co_return;
  }
  if (!*alive) co_return;
  transferLog().info(QStringLiteral("linked ") + qs(link.groupId));
  emit message(ltx().transfersLinked(), false);
  // Asks for suggestions again, since links_ still holds the pair just linked. loadSuggestions
  // makes its own alive check, and nothing here touches the object afterwards.
  co_await loadSuggestions();
}

void TransferReviewViewModel::markExternal(int row) {
  if (rows_->value(row, QStringLiteral("kind")).toString() != QLatin1String("leg")) return;
  // The id comes from the row itself, so the headings and suggestions above need not be counted.
  // The kind check keeps a suggestion's group id from being used as an activity id.
  const std::string id = rows_->value(row, QStringLiteral("activityId")).toString().toStdString();
  runWrite(repository()->setExternal(id), ltx().transfersMarkedExternal());
}

QString TransferReviewViewModel::editPath(int row) const {
  // Headings and suggestions have no single activity to edit, so they give an empty path, as does
  // a row out of range.
  if (rows_->value(row, QStringLiteral("kind")).toString() != QLatin1String("leg")) return {};
  return router::AppRoutes::transactionEdit(rows_->value(row, QStringLiteral("activityId")).toString());
}

}  // namespace cindral::activities
