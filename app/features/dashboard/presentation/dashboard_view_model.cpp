/*
 * Keeps an editable grid and the stored layout of one dashboard tab in step, in both directions. A
 * workspace change updates shown_ at once and the grid a moment later through scheduleSync() and
 * runSync(); a change in the grid is turned into positions and written back by onGridChanged().
 * fingerprint_ records the layout the grid holds and tells whether an import is due, and
 * importing_ keeps an import from being taken for a user's edit. No grid exists until
 * setWindowSize() has given an orientation. Dialogs, navigation and the widget picker are reached
 * through optional service callbacks.
 */
#include "features/dashboard/presentation/dashboard_view_model.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

#include "features/accounts/data/account_repository.h"
#include "features/dashboard/data/dashboard_sync_service.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/presentation/dashboard_grid_controller.h"
#include "features/dashboard/presentation/dashboard_widget_source.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

using S = DashboardWidgetSize;

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The layout's own time stamp is not part of the fingerprint, so two empty layouts made at
// different moments still compare equal.
DashboardLayout emptyLayout() {
  DashboardLayout layout;
  layout.updatedAt = dashboardNow();
  return layout;
}

// Runs a task to its end on its own; the view does not wait for writes.
void detach(QCoro::Task<void> task) {
  // The task is a parameter and not a capture: parameters move into the coroutine's frame, while
  // captures would die with this temporary lambda at the end of the statement. The returned task
  // can be dropped because QCoro coroutines start at once and run on without it.
  [](QCoro::Task<void> t) -> QCoro::Task<void> {
    try {
      co_await std::move(t);
    } catch (...) {
      // A failed write leaves the workspace as it was; the grid re-imports it.
    }
  }(std::move(task));
}

}  // namespace

// Supported kinds only; a kind with a single size shows no handle either,
// since the policy would refuse every resize of it.
bool DashboardViewModel::resizable(const DashboardWidgetInstance& w) const {
  if (!registry_.isSupported(w)) return false;
  const DashboardWidgetDefinition* d = registry_.find(w.type);
  return d && d->allowedSizes.size() > 1;
}

// Sorted by id, so the same widgets in another order give the same text and cause no import. A
// widget's updatedAt is included, so even a change that alters nothing but the time counts.
std::string dashboardLayoutFingerprint(const DashboardLayout& layout) {
  std::vector<const DashboardWidgetInstance*> widgets;
  for (const auto& w : layout.widgets) widgets.push_back(&w);
  std::sort(widgets.begin(), widgets.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
  Json out = Json::array({layout.configured, layout.invalid});
  for (const auto* w : widgets) {
    // A missing accent or data source is written as null, which keeps the fields at fixed places
    // in the array.
    out.push_back(Json::array({w->id, w->type, w->schemaVersion, w->size, w->x, w->y,
                               w->accentColor ? Json(*w->accentColor) : Json(), w->dataSource.value_or(Json()),
                               w->props, formatDashboardTime(w->updatedAt)}));
  }
  return out.dump();
}

// A square window counts as portrait: 800 by 800 is not wider than high.
DashboardOrientation dashboardOrientationOf(double width, double height) {
  return width > height ? DashboardOrientation::landscape : DashboardOrientation::portrait;
}

DashboardViewModel::DashboardViewModel(ProviderContainer& scope, const DashboardWidgetRegistry& registry,
                                       QString tabId, QString title, DashboardViewServices services, QObject* parent)
    : QObject(parent),
      scope_(scope),
      registry_(registry),
      tabId_(std::move(tabId)),
      title_(std::move(title)),
      services_(std::move(services)),
      source_(new DashboardWidgetSource(&scope, registry, this)) {
  // No call is asked for at once here, unlike with the accounts below, so the current notice and
  // load error are read by hand further down.
  workspaceSub_ = scope_.listen(dashboardWorkspaceProvider, [this](const DashboardWorkspaceState&) { onWorkspace(); });
  noticeSub_ = scope_.listen(dashboardSyncNoticeProvider, [this](const std::optional<DashboardSyncNotice>& n) {
    notice_ = n ? std::make_unique<DashboardSyncNotice>(*n) : nullptr;
    emit noticeChanged();
  });
  if (const auto n = scope_.read(dashboardSyncNoticeProvider)) notice_ = std::make_unique<DashboardSyncNotice>(*n);
  accountsSub_ = scope_.listen(
      accounts::accountsProvider,
      [this](const AsyncValue<std::vector<db::AccountRecord>>& v) {
        // True only once a list has loaded without error and is empty. While accounts load, or
        // after a failure, the page does not claim that there are none.
        const bool none = v.hasValue() && !v.hasError() && v.value().empty();
        if (none == noAccounts_) return;
        noAccounts_ = none;
        emit layoutChanged();
      },
      {.fireImmediately = true});
  loadError_ = scope_.read(dashboardWorkspaceProvider).loadError.has_value();
}

DashboardViewModel::~DashboardViewModel() = default;

std::shared_ptr<DashboardWorkspaceController> DashboardViewModel::controller() const {
  return scope_.notifier(dashboardWorkspaceProvider);
}

QString DashboardViewModel::title() const {
  // A tab's name can differ by orientation, which is why setWindowSize() also emits titleChanged.
  // Until the first size arrives, portrait is assumed, as it is in the other getters.
  if (services_.tabTitle && tabId_ != QLatin1String("home")) {
    return services_.tabTitle(tabId_, orientation_.value_or(DashboardOrientation::portrait));
  }
  // Without a title of its own the home tab reads its name in the language
  // shown now.
  return title_.isEmpty() && tabId_ == QLatin1String("home") ? AppLocalizations::of().navDashboard() : title_;
}

QString DashboardViewModel::orientationText() const {
  return q(storageKey(orientation_.value_or(DashboardOrientation::portrait)));
}

QObject* DashboardViewModel::grid() const { return grid_.get(); }
QObject* DashboardViewModel::widgetSource() const { return source_; }

qreal DashboardViewModel::gridPadding() const {
  return DashboardGridSpec::forOrientation(orientation_.value_or(DashboardOrientation::portrait)).inset;
}

// Returns a copy. A tab the workspace does not have reads as an empty layout instead of an error.
DashboardLayout DashboardViewModel::readLayout() const {
  const DashboardWorkspace& ws = controller()->workspace();
  const DashboardTab* tab = ws.findTab(tabId_.toStdString());
  if (!tab) return emptyLayout();
  return tab->layout(orientation_.value_or(DashboardOrientation::portrait));
}

// Covers both a workspace that failed to load and a single layout marked invalid; addWidget()
// refuses in either state.
bool DashboardViewModel::invalid() const { return loadError_ || shown_.invalid; }

// The order of the checks matters. An invalid layout wins over everything, and the account hint
// appears only without widgets, so a layout that has some still shows its grid. "missing" means
// never configured, "empty" means configured but without widgets.
QString DashboardViewModel::bodyState() const {
  if (invalid()) return QStringLiteral("invalid");
  // Before any account exists, widgets have nothing to show: the first step is an account.
  if (noAccounts_ && shown_.widgets.empty()) return QStringLiteral("noAccounts");
  if (!shown_.configured) return QStringLiteral("missing");
  return shown_.widgets.empty() ? QStringLiteral("empty") : QStringLiteral("grid");
}

// An empty map means there is no notice. The dismissible flag has to agree with the kinds
// dismissNotice() accepts.
QVariantMap DashboardViewModel::notice() const {
  if (!notice_) return {};
  const AppLocalizations& t = AppLocalizations::of();
  struct Row {
    QString text, icon, tone;
    bool dismissible;
  };
  Row r;
  switch (notice_->kind) {
    case DashboardSyncNoticeKind::merged:
      r = {t.dashboardSyncMergedNotice(), QStringLiteral("cloud_done"), QStringLiteral("secondary"), true};
      break;
    case DashboardSyncNoticeKind::conflict:
      r = {t.dashboardSyncConflictNotice(), QStringLiteral("sync_problem"), QStringLiteral("tertiary"), false};
      break;
    case DashboardSyncNoticeKind::newerBackup:
      r = {t.dashboardSyncNewerBackup(), QStringLiteral("warning"), QStringLiteral("error"), false};
      break;
    case DashboardSyncNoticeKind::invalidBackup:
      r = {t.dashboardSyncInvalidBackup(), QStringLiteral("warning"), QStringLiteral("error"), false};
      break;
    case DashboardSyncNoticeKind::restored:
      r = {t.dashboardSyncRestoredNotice(), QStringLiteral("cloud_done"), QStringLiteral("secondary"), true};
      break;
  }
  // Looked up by the enum's numeric value, so the names must stay in the enum's declared order and
  // a new kind needs an entry here as well as a case above.
  static const char* kinds[] = {"merged", "conflict", "newerBackup", "invalidBackup", "restored"};
  return {{QStringLiteral("kind"), QString::fromLatin1(kinds[static_cast<int>(notice_->kind)])},
          {QStringLiteral("text"), r.text},
          {QStringLiteral("icon"), r.icon},
          {QStringLiteral("tone"), r.tone},
          {QStringLiteral("dismissible"), r.dismissible}};
}

// The width is stored before the early return because pickerWidth() needs it current. Going from
// 1200 by 800 to 1300 by 800 stays landscape and keeps the grid. The first call always builds one,
// since an unset orientation equals neither value.
void DashboardViewModel::setWindowSize(qreal width, qreal height) {
  windowWidth_ = width;
  const DashboardOrientation next = dashboardOrientationOf(width, height);
  if (orientation_ == next) return;
  orientation_ = next;
  rebuildController();
  emit titleChanged();
}

// Another tab is another layout, so the grid is rebuilt instead of imported into. The editing
// state carries over to the new grid.
void DashboardViewModel::setTabId(QString tabId, QString title) {
  if (tabId == tabId_) return;
  tabId_ = std::move(tabId);
  title_ = std::move(title);
  emit tabChanged();
  emit titleChanged();
  rebuildController();
}

// Makes a new grid controller from the stored layout, for a change of tab or orientation. A change
// within the same layout goes through runSync(), which keeps the controller. Nothing is written to
// the workspace here.
void DashboardViewModel::rebuildController() {
  if (!orientation_) return;
  const DashboardOrientation o = *orientation_;
  shown_ = readLayout();
  const DashboardGridSpec spec = DashboardGridSpec::forOrientation(o);
  std::vector<DashboardGridItem> items;
  for (const auto& w : shown_.widgets) {
    // A widget whose size is not recognised is laid out as medium.
    const GridCells cells = spec.dimensionsFor(w.sizeOrMedium());
    items.push_back(DashboardGridItem{.id = w.id,
                                      .x = static_cast<int>(w.x),
                                      .y = static_cast<int>(w.y),
                                      .w = cells.columns,
                                      .h = cells.rows,
                                      .resizable = resizable(w)});
  }
  // The callback may capture this because the view model owns the grid.
  auto next = std::make_unique<DashboardGridController>(
      std::move(items), spec.columns, [this](const std::vector<DashboardGridItem>& all) { onGridChanged(all); });
  // The policy sees the layout shown when it was made.
  next->setSizePolicy([this, o, layout = shown_](const DashboardGridItem& item, int w, int h) {
    const DashboardWidgetInstance* instance = layout.find(item.id);
    // An item the layout does not know may take any size, while a widget of an unregistered kind
    // may not be resized at all.
    if (!instance) return true;
    const DashboardWidgetDefinition* d = registry_.find(instance->type);
    if (!d) return false;
    const DashboardGridSpec spec = DashboardGridSpec::forOrientation(o);
    // The cells must match an allowed size exactly; anything in between is refused.
    return std::any_of(d->allowedSizes.begin(), d->allowedSizes.end(),
                       [&](S s) { return spec.dimensionsFor(s) == GridCells{w, h}; });
  });
  next->setEditing(editing_);
  grid_ = std::move(next);
  // Marks this layout as the one on the grid, so a workspace change that leaves it alone schedules
  // no import.
  fingerprint_ = dashboardLayoutFingerprint(shown_);
  emit gridChanged();
  emit layoutChanged();
}

// The load error is taken in even before an orientation is known. shown_ and the body state follow
// at once, while the grid waits for the scheduled import.
void DashboardViewModel::onWorkspace() {
  loadError_ = scope_.read(dashboardWorkspaceProvider).loadError.has_value();
  if (!orientation_) return;
  shown_ = readLayout();
  emit layoutChanged();
  scheduleSync();
}

// Several changes before the event loop turns lead to one import. Waiting also keeps the import
// out of the grid's own callback, since a write started there may notify the workspace straight
// away.
void DashboardViewModel::scheduleSync() {
  if (syncScheduled_) return;
  if (dashboardLayoutFingerprint(shown_) == fingerprint_) return;
  syncScheduled_ = true;
  // With this as the context, the call is dropped if the view model is destroyed first.
  QTimer::singleShot(0, this, [this] { runSync(); });
}

// The flag is cleared before the early returns, as otherwise one of them would block all later
// imports. The layout is read and compared again because the workspace may have changed back, or
// the grid been rebuilt, since scheduling.
void DashboardViewModel::runSync() {
  syncScheduled_ = false;
  if (!orientation_ || !grid_) return;
  const DashboardOrientation o = *orientation_;
  const DashboardTab* tab = controller()->workspace().findTab(tabId_.toStdString());
  if (!tab) return;
  const DashboardLayout read = tab->layout(o);
  if (dashboardLayoutFingerprint(read) == fingerprint_) return;
  const DashboardGridSpec spec = DashboardGridSpec::forOrientation(o);
  // Mutes onGridChanged(), which would otherwise write the imported items back as if the user had
  // moved them. The catch below resets it as well, or a failed import would leave later edits
  // unsaved.
  importing_ = true;
  try {
    shown_ = read;
    std::vector<DashboardGridItem> items;
    for (const auto& w : read.widgets) {
      const GridCells cells = spec.dimensionsFor(w.sizeOrMedium());
      items.push_back(DashboardGridItem{.id = w.id,
                                        .x = static_cast<int>(w.x),
                                        .y = static_cast<int>(w.y),
                                        .w = cells.columns,
                                        .h = cells.rows,
                                        .resizable = resizable(w)});
    }
    // Policy and slot count are set before the items, so the import is not judged by the sizes or
    // columns of the layout it replaces. The policy keeps its own copy of the layout.
    grid_->setSizePolicy([this, o, layout = read](const DashboardGridItem& item, int w, int h) {
      const DashboardWidgetInstance* instance = layout.find(item.id);
      if (!instance) return true;
      const DashboardWidgetDefinition* d = registry_.find(instance->type);
      if (!d) return false;
      const DashboardGridSpec spec = DashboardGridSpec::forOrientation(o);
      return std::any_of(d->allowedSizes.begin(), d->allowedSizes.end(),
                         [&](S s) { return spec.dimensionsFor(s) == GridCells{w, h}; });
    });
    grid_->setSlotCount(spec.columns);
    grid_->importItems(std::move(items));
  } catch (...) {
    importing_ = false;
    throw;
  }
  importing_ = false;
  // Moves the grid made while resolving collisions go back to the workspace.
  const auto positions = positionsFrom(grid_->items());
  // Starts from the stored layout and takes over just position and size. A position without a size
  // leaves the stored size text as it is, even one this code does not recognise.
  DashboardLayout rewritten = read;
  for (auto& w : rewritten.widgets) {
    for (const auto& p : positions) {
      if (p.id != w.id) continue;
      w.x = p.x;
      w.y = p.y;
      if (p.size) w.size = std::string(storageKey(*p.size));
    }
  }
  shown_ = rewritten;
  fingerprint_ = dashboardLayoutFingerprint(rewritten);
  emit layoutChanged();
  // The two differ when the grid had to change something, such as moving one of two widgets stored
  // in the same cell. An import that fits as it stands writes nothing.
  if (fingerprint_ != dashboardLayoutFingerprint(read)) {
    detach(controller()->updateLayoutFromGrid(o, positions, tabId_.toStdString()));
  }
}

std::vector<DashboardGridPosition> DashboardViewModel::positionsFrom(const std::vector<DashboardGridItem>& items) const {
  const DashboardGridSpec spec = DashboardGridSpec::forOrientation(orientation_.value_or(DashboardOrientation::portrait));
  std::vector<DashboardGridPosition> out;
  for (const auto& item : items) {
    DashboardGridPosition p{item.id, std::nullopt, item.x, item.y};
    const DashboardWidgetInstance* instance = shown_.find(item.id);
    if (instance && instance->knownSize()) {
      for (S s : {S::small, S::medium, S::large}) {
        if (spec.dimensionsFor(s) == GridCells{item.w, item.h}) {
          p.size = s;
          break;
        }
      }
      // Cells that match no named size keep the stored one.
      if (!p.size) p.size = instance->knownSize();
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Handles changes from the grid outside an import. The write runs on its own, and its result
// returns through onWorkspace().
void DashboardViewModel::onGridChanged(const std::vector<DashboardGridItem>& items) {
  if (importing_ || !orientation_) return;
  const auto positions = positionsFrom(items);
  detach(controller()->updateLayoutFromGrid(*orientation_, positions, tabId_.toStdString()));
}

// Editing cannot start on a layout without widgets, but it can always be left, even after the last
// widget was removed.
void DashboardViewModel::toggleEditing() {
  if (!editing_ && !hasWidgets()) return;
  editing_ = !editing_;
  if (grid_) grid_->setEditing(editing_);
  emit editingChanged();
}

void DashboardViewModel::exitEditing() {
  if (!editing_) return;
  editing_ = false;
  if (grid_) grid_->setEditing(false);
  emit editingChanged();
}

// Looks in shown_, so a widget that was just removed gives an empty map even if the grid still
// holds its item until the next import.
QVariantMap DashboardViewModel::widgetFor(const QString& widgetId, QObject* owner) {
  const DashboardWidgetInstance* instance = shown_.find(widgetId.toStdString());
  if (!instance) return {};
  return source_->build(*instance, false, editing_, owner);
}

// Offers the supported sizes from small to large, or nothing when there are fewer than two, since
// there would be no choice to make.
QVariantList DashboardViewModel::sizesFor(const QString& widgetId) const {
  const DashboardWidgetInstance* instance = shown_.find(widgetId.toStdString());
  if (!instance || !orientation_) return {};
  const DashboardWidgetDefinition* d = registry_.find(instance->type);
  if (!d) return {};
  std::vector<S> sizes;
  for (S s : {S::small, S::medium, S::large}) {
    if (d->supports(s)) sizes.push_back(s);
  }
  if (sizes.size() < 2) return {};
  const AppLocalizations& t = AppLocalizations::of();
  const DashboardGridSpec spec = DashboardGridSpec::forOrientation(*orientation_);
  QVariantList out;
  for (S s : sizes) {
    const GridCells c = spec.dimensionsFor(s);
    const QString label = s == S::small ? t.dashboardSizeSmall() : s == S::medium ? t.dashboardSizeMedium()
                                                                                  : t.dashboardSizeLarge();
    // The miniature uses 5 units per cell, so a size of 4 by 2 cells becomes 20 by 10.
    out.push_back(QVariantMap{{QStringLiteral("size"), q(storageKey(s))},
                              {QStringLiteral("miniWidth"), c.columns * 5},
                              {QStringLiteral("miniHeight"), c.rows * 5},
                              {QStringLiteral("current"), instance->sizeOrMedium() == s},
                              {QStringLiteral("label"), label}});
  }
  return out;
}

void DashboardViewModel::changeWidgetSize(const QString& widgetId, const QString& size) {
  if (!orientation_ || !grid_) return;
  const DashboardWidgetInstance* instance = shown_.find(widgetId.toStdString());
  if (!instance) return;
  const DashboardWidgetDefinition* d = registry_.find(instance->type);
  const auto s = tryParseDashboardWidgetSize(size.toStdString());
  // Rejects text that is no size, a size the kind does not support and the size the widget already
  // has.
  if (!d || !s || !d->supports(*s) || instance->knownSize() == s) return;
  const GridCells c = DashboardGridSpec::forOrientation(*orientation_).dimensionsFor(*s);
  // Changes the grid and not the workspace, so neighbours can make room first; the write then goes
  // through onGridChanged() together with any moves.
  grid_->updateItem(instance->id, [c](DashboardGridItem item) {
    item.w = c.columns;
    item.h = c.rows;
    return item;
  });
}

// Widgets with a schemaVersion of 2 or more are not opened. Editing ends before the navigation, so
// the user does not come back to a page still in edit mode.
void DashboardViewModel::openEditor(const QString& widgetId) {
  if (!orientation_) return;
  const DashboardWidgetInstance* instance = shown_.find(widgetId.toStdString());
  if (!instance || instance->schemaVersion >= 2) return;
  const DashboardWidgetDefinition* d = registry_.find(instance->type);
  if (!d) return;
  exitEditing();
  if (services_.logEditorOpen) services_.logEditorOpen(instance->id, *orientation_, tabId_.toStdString());
  if (d->editorRoute && services_.push) services_.push(d->editorRoute(widgetId, tabId_, *orientation_));
}

void DashboardViewModel::confirmDeleteWidget(const QString& widgetId) {
  if (!services_.confirmDelete) return;
  QPointer<DashboardViewModel> self(this);
  // The answer may come after the page has gone, hence the guarded pointer. The id is copied
  // because the argument is a reference that ends with this call.
  services_.confirmDelete([self, id = widgetId.toStdString()](bool yes) {
    if (!yes || !self || !self->orientation_) return;
    detach(self->controller()->removeWidget(*self->orientation_, self->tabId_.toStdString(), id));
  });
}

// Takes the grid's own width when it is known and the window's otherwise. The cap applies to
// landscape alone: 1920 becomes 1600 there and stays 1920 in portrait.
double DashboardViewModel::pickerWidth() const {
  const double width = gridWidth_.value_or(windowWidth_);
  return orientation_ == DashboardOrientation::landscape ? std::min(width, 1600.0) : width;
}

// Not offered while the layout is invalid. The picker may answer late or without a draft, and then
// nothing is added.
void DashboardViewModel::addWidget() {
  if (!orientation_ || !services_.pickWidget || invalid()) return;
  QPointer<DashboardViewModel> self(this);
  services_.pickWidget(tabId_, *orientation_, pickerWidth(), [self](std::optional<DashboardWidgetDraft> draft) {
    if (draft && self) self->addDraft(std::move(*draft));
  });
}

void DashboardViewModel::addDraft(DashboardWidgetDraft draft) {
  const DashboardWidgetDefinition* d = registry_.find(draft.type);
  if (!d || !orientation_) return;
  QPointer<DashboardViewModel> self(this);
  // Captures nothing and takes everything by value, so the coroutine's frame owns the draft, the
  // definition and the controller until the write ends. Unlike detach(), it reports the outcome to
  // the user.
  auto run = [](QPointer<DashboardViewModel> self, std::shared_ptr<DashboardWorkspaceController> c,
                DashboardWidgetDraft draft, DashboardWidgetDefinition d, DashboardOrientation o,
                std::string tab) -> QCoro::Task<void> {
    try {
      co_await c->addWidget(draft.accentColor, draft.dataSource, std::move(d), draft.logicalId, o, draft.props,
                            draft.size, std::move(tab));
    } catch (const std::exception& e) {
      // The view model may have been destroyed during the write, so the pointer is checked before
      // either message.
      if (self) emit self->message(QString::fromUtf8(e.what()));
      co_return;
    }
    if (self) emit self->message(AppLocalizations::of().dashboardWidgetAdded());
  };
  run(self, controller(), std::move(draft), *d, *orientation_, tabId_.toStdString());
}

// Affects the orientation now shown; the tab's other layout is not named in the call.
void DashboardViewModel::resetOrientation() {
  if (!orientation_) return;
  detach(controller()->resetOrientation(*orientation_, tabId_.toStdString()));
}

void DashboardViewModel::openBackup() {
  if (services_.push) services_.push(QStringLiteral("/settings/dashboard-sync"));
}

void DashboardViewModel::dismissNotice() {
  if (!notice_) return;
  // Conflicts and backup warnings cannot be dismissed. Clearing goes through the provider, whose
  // listener then resets notice_ and emits noticeChanged, so nothing is changed here directly.
  if (notice_->kind != DashboardSyncNoticeKind::merged && notice_->kind != DashboardSyncNoticeKind::restored) return;
  scope_.notifier(dashboardSyncNoticeProvider)->clear();
}

}  // namespace cindral::dashboard
