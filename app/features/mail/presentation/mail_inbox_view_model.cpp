/*
 * Runs the inbox page: it shows the cached mailbox first, then replaces it with the server's
 * answer and fills the row model page by page. The page calls invokables that start coroutines,
 * and reads the results back through properties that share the one changed() signal. Refresh,
 * reload and load-more draw tickets from the same generation_, so a late reply cannot overwrite
 * the rows of a newer request. Coroutines that call the server hold their own copies of alive_ and
 * the api, because the view model may be destroyed while they wait. Mailbox actions and mark-read
 * end in a refresh instead of patching local state.
 */
#include "features/mail/presentation/mail_inbox_view_model.h"

#include <QGuiApplication>
#include <QClipboard>

#include <utility>

#include <nlohmann/json.hpp>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/database_providers.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/providers/providers.h"
#include "features/mail/data/mail_api.h"
#include "features/mail/data/mail_providers.h"
#include "features/mail/data/mail_unread.h"
#include "features/mail/domain/mail_strings.h"
#include "features/mail/domain/raw_email.h"

namespace cindral::mail {

namespace {

MailStrings strings() { return MailStrings::of(); }

QString rowTitle(const MailItem& item) {
  const QString subject = item.subject.value_or(QString());
  if (subject.trimmed().isEmpty()) return strings().noSubject();
  return decodeRfc2047(subject);
}

}  // namespace

// ---- rows ----

int MailItemsModel::rowCount(const QModelIndex& parent) const {
  // A flat list: Qt asks for children with a valid parent, and rows have none.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant MailItemsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= items_.size()) return {};
  const MailItem& item = items_[index.row()];
  switch (role) {
    case MailIdRole:
      return item.id;
    case TitleRole:
      return rowTitle(item);
    case UnreadRole:
      return !item.readAt.has_value();
    case SubtitleRole:
      // A stored mail needs no remark; otherwise the subtitle says why there is no body.
      if (item.rawStored) return QString();
      return item.isTooLarge() ? strings().tooLargeShort() : strings().noBodyShort();
    case DayRole:
      return item.receivedAt.toLocalTime().toString(QStringLiteral("MM-dd"));
    case TimeRole:
      return item.receivedAt.toLocalTime().toString(QStringLiteral("HH:mm"));
    case SelectedRole:
      // Reads the view model's own list through a pointer, so a changed selection shows only after
      // selectionChanged() is called.
      return selected_ && selected_->contains(item.id);
    default:
      return {};
  }
}

// Delegates reach the roles by these names, so a rename here must be matched in the QML.
QHash<int, QByteArray> MailItemsModel::roleNames() const {
  return {{MailIdRole, "mailId"}, {TitleRole, "title"},   {UnreadRole, "unread"},     {SubtitleRole, "subtitle"},
          {DayRole, "day"},       {TimeRole, "time"},     {SelectedRole, "selected"}};
}

void MailItemsModel::reset(QList<MailItem> items) {
  beginResetModel();
  items_ = std::move(items);
  endResetModel();
}

void MailItemsModel::append(const QList<MailItem>& items) {
  // An empty page would announce a range whose last row lies before its first.
  if (items.isEmpty()) return;
  const int first = static_cast<int>(items_.size());
  // The last row is inclusive: 20 mails added to 50 rows announce 50 to 69.
  beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
  items_ += items;
  endInsertRows();
}

void MailItemsModel::selectionChanged() {
  if (items_.isEmpty()) return;
  emit dataChanged(index(0), index(static_cast<int>(items_.size()) - 1), {SelectedRole});
}

// ---- page ----

MailInboxViewModel::MailInboxViewModel(MailInboxDeps deps, QObject* bridge, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), bridge_(bridge), items_(new MailItemsModel(this)) {
  // A bridge without a parent is adopted and dies with the view model; one that has a parent stays
  // with its owner.
  if (bridge_ && !bridge_->parent()) bridge_->setParent(this);
  items_->setSelectedIds(&selected_);
}

// Coroutines and callbacks hold copies of this shared flag, so they can still read it after the
// object is gone.
MailInboxViewModel::~MailInboxViewModel() { *alive_ = false; }

QAbstractItemModel* MailInboxViewModel::items() const { return items_; }

// The order of the checks matters: with a cached mailbox and a running request the card stays
// visible as "mailboxLoading", while "loading" is left for when there is nothing to show yet.
QString MailInboxViewModel::bodyState() const {
  if (loading_ && !mailbox_) return QStringLiteral("loading");
  if (!mailbox_) return QStringLiteral("noMailbox");
  if (loading_) return QStringLiteral("mailboxLoading");
  if (items_->items().isEmpty()) return QStringLiteral("empty");
  return QStringLiteral("items");
}

QString MailInboxViewModel::statusText() const {
  if (!mailbox_) return {};
  if (mailbox_->status == u"active") return strings().active();
  if (mailbox_->status == u"disabled") return strings().disabled();
  // A status unknown here is shown as the server sent it.
  return mailbox_->status;
}

QString MailInboxViewModel::toggleLabel() const { return statusActive() ? strings().pause() : strings().enable(); }

void MailInboxViewModel::setCanRotate(bool visible) {
  if (canRotate_ == visible) return;
  canRotate_ = visible;
  emit changed();
}

QStringList MailInboxViewModel::filterLabels() const {
  const MailStrings s = strings();
  return {s.unreadCount(mailbox_ ? mailbox_->unreadCount : 0), s.readCount(mailbox_ ? mailbox_->readCount : 0),
          s.filterAll()};
}

QString MailInboxViewModel::footer() const {
  if (loadingMore_) return QStringLiteral("loadingMore");
  if (hasMore_) return QStringLiteral("gap");
  return QStringLiteral("text");
}

QString MailInboxViewModel::footerText() const {
  // The note about trimmed read mails is left out under the "unread" filter, where read mails are
  // not listed.
  if (filter_ != u"unread" && mailbox_ && mailbox_->retention.trimmedReadTotal > 0) {
    return strings().trimmedRead(mailbox_->retention.readLimit);
  }
  return strings().noMore();
}

QString MailInboxViewModel::selectedText() const { return strings().selected(selected_.size()); }

QStringList MailInboxViewModel::limitLines() const {
  const MailStrings s = strings();
  // Without a mailbox the lines show the limits of a default-constructed MailRetention.
  const MailRetention r = mailbox_ ? mailbox_->retention : MailRetention{};
  return {s.mailLimitsRead(r.readLimit), s.mailLimitsUnread(r.unreadLimit),
          s.mailLimitsStorage(formatMailSize(r.maxStorageBytes)), s.mailLimitsPerMail(), s.mailLimitsTooLargeNote(),
          s.mailLimitsDaily()};
}

void MailInboxViewModel::showError(const QString& message) {
  if (deps_.services.notifier) deps_.services.notifier->showMessage(message, true);
}

void MailInboxViewModel::handToUnread() {
  if (deps_.updateUnread) deps_.updateUnread(mailbox_);
}

// Does not emit changed(); callers do so once their other state is set.
void MailInboxViewModel::leaveSelection() {
  selectionMode_ = false;
  selected_.clear();
  items_->selectionChanged();
}

// An id is added only when absent, so the list has no repeats and keeps the order of selection,
// which is also the order of the mark-read batches.
void MailInboxViewModel::toggleSelected(const QString& id) {
  if (selected_.contains(id)) {
    selected_.removeAll(id);
  } else {
    selected_ << id;
  }
  items_->selectionChanged();
  emit changed();
}

QCoro::Task<void> MailInboxViewModel::restoreCachedMailbox() {
  if (!deps_.database) co_return;
  auto alive = alive_;
  try {
    const db::AppKvDao dao = db::appKvDao(deps_.database);
    QString key = QString::fromLatin1(kCachedMailboxKey);
    const std::optional<QString> text = co_await dao.read(std::move(key));
    // The flag is tested first: after the await, this object may no longer exist.
    if (!*alive || !text || text->isEmpty()) co_return;
    // With exceptions switched off, bad JSON gives a discarded value, which fails the is_object()
    // test below.
    const auto json = nlohmann::ordered_json::parse(text->toStdString(), nullptr, false);
    if (!json.is_object()) co_return;
    // loading_ stays true here, so the body goes from "loading" to "mailboxLoading" until the
    // refresh ends.
    mailbox_ = MailboxInfo::fromJson(json);
    handToUnread();
    emit changed();
  } catch (...) {
    // A cache that cannot be read is no cache.
  }
}

// The mailbox is taken by value so the coroutine owns it across its awaits. None deletes the key;
// otherwise the next visit would show a mailbox that is gone.
QCoro::Task<void> MailInboxViewModel::cacheMailbox(std::optional<MailboxInfo> mailbox) {
  if (!deps_.database) co_return;
  try {
    const db::AppKvDao dao = db::appKvDao(deps_.database);
    QString key = QString::fromLatin1(kCachedMailboxKey);
    if (!mailbox) {
      co_await dao.deleteByKey(std::move(key));
    } else {
      QString value = QString::fromStdString(mailbox->toJson().dump());
      co_await dao.write(std::move(key), std::move(value));
    }
  } catch (...) {
    // The cache only saves a wait on the next visit.
  }
}

// The cache is restored to its end before the refresh starts, so old cached data cannot overwrite
// a fresh answer.
QCoro::Task<void> MailInboxViewModel::start() {
  auto alive = alive_;
  co_await restoreCachedMailbox();
  if (!*alive) co_return;
  co_await runRefresh();
}

// These wrappers drop the returned task: a QCoro task starts at once and runs on without its
// handle.
void MailInboxViewModel::open() { start(); }
void MailInboxViewModel::refresh() { runRefresh(); }
void MailInboxViewModel::reloadList() { runReloadList(); }
void MailInboxViewModel::loadMore() { runLoadMore(); }
void MailInboxViewModel::markSelected() { runMarkSelected(); }
void MailInboxViewModel::applyMailbox() { runApplyMailbox(); }

QCoro::Task<void> MailInboxViewModel::runRefresh() {
  auto alive = alive_;
  auto api = deps_.api;
  // Taken before the first await, so from here on replies to earlier list requests are stale.
  const std::uint64_t ticket = generation_.next();
  loading_ = true;
  // A load-more made stale by the new ticket returns without clearing this flag, so it is cleared
  // here.
  loadingMore_ = false;
  error_.reset();
  emit changed();
  // A copy, so a filter change during the mailbox fetch does not alter this request.
  const QString filter = filter_;
  try {
    std::optional<MailboxInfo> mailbox = co_await api->fetchMailbox();
    co_await cacheMailbox(mailbox);
    std::optional<MailPage> page;
    // Without a mailbox no list is requested, and the rows below are reset to empty.
    if (mailbox) page = co_await api->list(filter);
    if (!*alive) co_return;
    mailbox_ = std::move(mailbox);
    // loading_ is left alone on this path: the newer request set it and will clear it.
    if (!generation_.isCurrent(ticket)) {
      // A newer list request owns the rows; the mailbox is still news.
      handToUnread();
      emit changed();
      co_return;
    }
    items_->reset(page ? page->items : QList<MailItem>{});
    nextCursor_ = page ? page->nextCursor : std::nullopt;
    hasMore_ = page && page->hasMore;
    loading_ = false;
    leaveSelection();
    handToUnread();
    emit changed();
  } catch (const MailApiException& e) {
    // A stale failure is dropped, since error_ and loading_ now belong to the newer request.
    if (!*alive || !generation_.isCurrent(ticket)) co_return;
    error_ = e.message();
    loading_ = false;
    emit changed();
  }
}

// Fetches only the list; the mailbox and its counts stay as they are. Unlike runRefresh, it
// empties the rows before asking, so old rows do not stand under a new filter.
QCoro::Task<void> MailInboxViewModel::runReloadList() {
  auto alive = alive_;
  auto api = deps_.api;
  const std::uint64_t ticket = generation_.next();
  loading_ = true;
  loadingMore_ = false;
  items_->reset({});
  nextCursor_.reset();
  hasMore_ = false;
  emit changed();
  try {
    MailPage page = co_await api->list(filter_);
    if (!*alive || !generation_.isCurrent(ticket)) co_return;
    items_->reset(std::move(page.items));
    nextCursor_ = page.nextCursor;
    hasMore_ = page.hasMore;
    loading_ = false;
    emit changed();
  } catch (const MailApiException& e) {
    if (!*alive || !generation_.isCurrent(ticket)) co_return;
    error_ = e.message();
    loading_ = false;
    emit changed();
  }
}

void MailInboxViewModel::setFilter(const QString& filter) {
  // An unknown filter is ignored; choosing the current one again still reloads.
  if (filter != u"unread" && filter != u"read" && filter != u"all") return;
  filter_ = filter;
  // Selected ids may not be among the rows of the new filter, so the selection is dropped before
  // the reload.
  leaveSelection();
  emit changed();
  runReloadList();
}

void MailInboxViewModel::scrolled(double offset, double maxExtent) {
  // With an extent of 1000 this fires from offset 760 on. Repeated scroll events are harmless,
  // because runLoadMore returns while a page is under way.
  if (offset >= maxExtent - 240.0) runLoadMore();
}

QCoro::Task<void> MailInboxViewModel::runLoadMore() {
  // The loading_ test also protects the ticket: taking a new one during a refresh or reload would
  // make that reply stale, and loading_ would never be cleared.
  if (loadingMore_ || !hasMore_ || loading_) co_return;
  auto alive = alive_;
  auto api = deps_.api;
  // A reload or refresh meanwhile makes this page stale.
  const std::uint64_t ticket = generation_.next();
  loadingMore_ = true;
  emit changed();
  try {
    MailPage page = co_await api->list(filter_, nextCursor_);
    if (!*alive || !generation_.isCurrent(ticket)) co_return;
    items_->append(page.items);
    nextCursor_ = page.nextCursor;
    hasMore_ = page.hasMore;
    loadingMore_ = false;
    emit changed();
  } catch (const MailApiException& e) {
    if (!*alive || !generation_.isCurrent(ticket)) co_return;
    // Cursor and hasMore_ are unchanged, so the next scroll asks for the same page again.
    loadingMore_ = false;
    emit changed();
    showError(e.message());
  }
}

// In selection mode a tap toggles an unread mail, but a read one still opens, as there is nothing
// to mark.
void MailInboxViewModel::tap(int row) {
  if (row < 0 || row >= items_->items().size()) return;
  const MailItem& item = items_->items()[row];
  if (selectionMode_ && !item.readAt) {
    toggleSelected(item.id);
    return;
  }
  // Remembered for pageActivated(), which refreshes once the user comes back.
  mailOpened_ = true;
  if (deps_.services.navigator && deps_.mailLocation) deps_.services.navigator->push(deps_.mailLocation(item.id));
}

void MailInboxViewModel::longPress(int row) {
  if (row < 0 || row >= items_->items().size()) return;
  const MailItem item = items_->items()[row];
  if (!selectionMode_) {
    // A long press on a read mail also enters selection mode, but selects nothing.
    selectionMode_ = true;
    emit changed();
  }
  if (!item.readAt) toggleSelected(item.id);
}

void MailInboxViewModel::toggleSelection() {
  selectionMode_ = !selectionMode_;
  if (!selectionMode_) selected_.clear();
  items_->selectionChanged();
  emit changed();
}

QCoro::Task<void> MailInboxViewModel::runMarkSelected() {
  if (selected_.isEmpty()) co_return;
  auto alive = alive_;
  auto api = deps_.api;
  try {
    // Named, not temporaries of the awaited call: the compiler in use
    // destroys such temporaries twice.
    MarkReadBatch send = [api](QStringList ids) -> QCoro::Task<void> { co_await api->markRead(std::move(ids)); };
    // A copy goes out, so taps during the sending do not change what is sent.
    QStringList ids = selected_;
    const int sent = co_await markMailsReadInBatches(std::move(ids), std::move(send));
    if (!*alive) co_return;
    if (deps_.services.notifier) deps_.services.notifier->showMessage(strings().markedRead(sent), false);
    // The refresh also leaves selection mode. After a failure it does not run, and the selection
    // stays for another try.
    co_await runRefresh();
  } catch (const MailApiException& e) {
    if (*alive) showError(e.message());
  }
}

QCoro::Task<void> MailInboxViewModel::runApplyMailbox() {
  auto alive = alive_;
  auto api = deps_.api;
  try {
    co_await api->createMailbox();
    if (!*alive) co_return;
    // The new mailbox reaches the page through this refresh, not through the result of the call
    // above.
    co_await runRefresh();
  } catch (const MailApiException& e) {
    if (*alive) showError(e.message());
  }
}

QCoro::Task<void> MailInboxViewModel::runToggleEnabled() {
  if (!mailbox_) co_return;
  auto alive = alive_;
  auto api = deps_.api;
  try {
    // Asks for the opposite of the state last fetched or restored from the cache.
    co_await api->setEnabled(!mailbox_->isActive());
    if (!*alive) co_return;
    co_await runRefresh();
  } catch (const MailApiException& e) {
    if (*alive) showError(e.message());
  }
}

QCoro::Task<void> MailInboxViewModel::runRotate() {
  auto alive = alive_;
  auto api = deps_.api;
  try {
    co_await api->rotate();
    if (!*alive) co_return;
    co_await runRefresh();
  } catch (const MailApiException& e) {
    if (*alive) showError(e.message());
  }
}

void MailInboxViewModel::menuAction(const QString& value) {
  if (value == u"toggle") {
    runToggleEnabled();
  } else if (value == u"rotate" && deps_.services.confirmer) {
    const MailStrings s = strings();
    auto alive = alive_;
    // The answer may come after the page has closed, so the callback checks the flag before it
    // touches the view model.
    deps_.services.confirmer->confirm({s.rotateTitle(), s.rotateBody(), s.replace(), false}, [this, alive](bool yes) {
      if (yes && *alive) runRotate();
    });
  }
}

void MailInboxViewModel::copyAddress() {
  if (!mailbox_ || mailbox_->address.isEmpty()) return;
  if (deps_.copyText) deps_.copyText(mailbox_->address);
  if (deps_.services.notifier) deps_.services.notifier->showMessage(strings().copied(), false);
}

void MailInboxViewModel::pageActivated() {
  // Works once per opened mail; showing the page for another reason does not reload it.
  if (!mailOpened_) return;
  mailOpened_ = false;
  runRefresh();
}

// ---- route ----

namespace {

// As a child of the view model it keeps the policy subscription for as long as the page lives and
// releases it with the page.
struct InboxFeeds : QObject {
  using QObject::QObject;
  std::vector<ProviderSubscription> subscriptions;
};

}  // namespace

// The container is held by pointer in updateUnread, so it must outlive the view model. The result
// has no parent; its owner is up to the caller.
QObject* makeMailInboxViewModel(ProviderContainer& scope, const router::RouteMatch&,
                                QString (*mailLocation)(const QString& mailId)) {
  auto* bridge = new QmlPageBridge();
  MailInboxDeps deps;
  deps.api = scope.read(mailApiProvider);
  deps.database = scope.read(db::appDatabaseProvider);
  ProviderContainer* container = &scope;
  deps.updateUnread = [container](const std::optional<MailboxInfo>& mailbox) {
    container->notifier(mailUnreadProvider)->updateFromMailbox(mailbox);
  };
  deps.copyText = [](const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  };
  deps.mailLocation = mailLocation;
  deps.services = bridgedServices(bridge);
  auto* vm = new MailInboxViewModel(std::move(deps), bridge);
  auto* feeds = new InboxFeeds(vm);
  feeds->subscriptions.push_back(scope.listen(
      accessPolicyProvider,
      [vm](const AccessPolicy& policy) { vm->setCanRotate(policy.canSeeFeature(QStringLiteral("experimental.mailRotateAddress"))); },
      {.fireImmediately = true}));
  // Comes last, once the dependencies and the policy listener are in place.
  vm->open();
  return vm;
}

}  // namespace cindral::mail
