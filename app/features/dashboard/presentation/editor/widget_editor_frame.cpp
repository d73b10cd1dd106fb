/*
 * Keeps the unsaved draft behind a widget editor page and turns it into a preview, an update or a
 * new-widget draft. The constructor seeds size, accent, settings and account choice from the
 * stored instance, falling back on the registry definition. Setters then change that state and
 * emit changed(), which makes bound properties read it again. A save checks the draft and merges
 * its props; a new widget is left in result_ for the page's owner, while an existing one goes
 * through the updateWidget service. Because that write is awaited, the code after it first checks
 * that the frame still exists.
 */
#include "features/dashboard/presentation/editor/widget_editor_frame.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <stdexcept>

#include "features/dashboard/domain/widget_account_filter.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Goes through JSON text because the two libraries share no value type. Anything but an object at
// the top level comes back as an empty map.
QVariantMap jsonToMap(const Json& json) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(json.dump())).object().toVariantMap();
}

// The continuation of a save; `frame` is gone when the page closed meanwhile.
QCoro::Task<void> runSave(QPointer<WidgetEditorFrame> frame) {
  // The pointer is a by-value parameter, so the coroutine owns its copy and does not depend on the
  // caller's stack.
  if (frame) co_await frame->saveTask();
}

}  // namespace

WidgetEditorArgs widgetEditorArgs(const QString& instanceId, const QString& tab, const QString& orientation) {
  WidgetEditorArgs args;
  args.instanceId = instanceId.toStdString();
  args.tab = tab.isEmpty() ? std::string("home") : tab.toStdString();
  // The optional passed below only views these characters, so the string needs a name that
  // outlives the call.
  const std::string o = orientation.toStdString();
  // Null means the route gave no orientation and becomes nullopt; an empty but non-null string is
  // still passed on as a value.
  args.orientation = dashboardOrientationFromStorage(orientation.isNull() ? std::nullopt
                                                                          : std::optional<std::string_view>(o));
  return args;
}

WidgetEditorFrame::WidgetEditorFrame(WidgetEditorKind kind, WidgetEditorArgs args,
                                     const DashboardWidgetRegistry& registry, const DashboardWorkspace& workspace,
                                     WidgetEditorServices services, QObject* parent)
    : QObject(parent), kind_(std::move(kind)), args_(std::move(args)), services_(std::move(services)) {
  // The registry is needed only during construction, since the definition found is copied into the
  // frame.
  const DashboardWidgetDefinition* def = registry.find(kind_.kindId);
  if (!def) throw std::invalid_argument("unregistered widget kind: " + kind_.kindId);
  definition_ = *def;
  instance_ = lookUp(workspace);
  accent_ = instance_ ? instance_->accentColor : std::nullopt;
  size_ = definition_.defaultSize;
  if (instance_) {
    // A stored size counts only if it parses and the kind supports it. A stored large on a kind
    // limited to small and medium therefore opens at the default size.
    if (auto parsed = instance_->knownSize(); parsed && definition_.supports(*parsed)) size_ = *parsed;
  }
  // This has to follow the lookup and the definition copy, because initialProps() reads both.
  if (kind_.readProps) kind_.readProps(initialProps());
  // Without a stored data source all_ keeps its initial true, so the draft covers all accounts.
  if (instance_ && instance_->dataSource) {
    const WidgetAccountFilter filter = readWidgetAccountFilter(*instance_->dataSource);
    all_ = filter.all;
    if (!all_) ids_.insert(filter.accountIds.begin(), filter.accountIds.end());
  }
}

std::optional<DashboardWidgetInstance> WidgetEditorFrame::lookUp(const DashboardWorkspace& workspace) const {
  // Creating never looks an instance up, so it cannot reach the missing state.
  if (creating()) return std::nullopt;
  const DashboardTab* tab = workspace.findTab(args_.tab);
  if (!tab) return std::nullopt;
  const DashboardWidgetInstance* found = tab->layout(args_.orientation).find(args_.instanceId);
  if (!found) return std::nullopt;
  // Returned as a copy, so the frame holds no pointer into a workspace that may be replaced later.
  return *found;
}

// Unlike initialProps(), this never falls back on the definition's defaults: saves and previews
// start from what is really stored, or from an empty object.
Json WidgetEditorFrame::storedProps() const {
  return instance_ && instance_->props.is_object() ? instance_->props : Json::object();
}

Json WidgetEditorFrame::initialProps() const {
  // An empty object counts as never configured, so the definition's defaults apply to it as well.
  if (instance_ && instance_->props.is_object() && !instance_->props.empty()) return instance_->props;
  return definition_.defaultProps ? definition_.defaultProps() : Json::object();
}

QString WidgetEditorFrame::kindId() const { return qs(kind_.kindId); }
QString WidgetEditorFrame::kindTitle() const {
  return definition_.title ? definition_.title(AppLocalizations::of()) : kindId();
}
QString WidgetEditorFrame::kindDescription() const {
  return definition_.description ? definition_.description(AppLocalizations::of()) : QString();
}
QString WidgetEditorFrame::pageTitle() const { return AppLocalizations::of().dashboardWidgetEditorTitle(); }
QString WidgetEditorFrame::saveLabel() const {
  const AppLocalizations& t = AppLocalizations::of();
  return creating() ? t.dashboardWidgetPickerTitle() : t.commonSave();
}
QString WidgetEditorFrame::orientation() const { return qs(storageKey(args_.orientation)); }

QVariantList WidgetEditorFrame::sizes() const {
  const AppLocalizations& t = AppLocalizations::of();
  QVariantList out;
  // The list fixes the order of the choices; sizes the definition does not support are left out
  // rather than shown as disabled.
  for (DashboardWidgetSize s : {DashboardWidgetSize::small, DashboardWidgetSize::medium, DashboardWidgetSize::large}) {
    if (!definition_.supports(s)) continue;
    const QString label = s == DashboardWidgetSize::small    ? t.dashboardSizeSmall()
                          : s == DashboardWidgetSize::medium ? t.dashboardSizeMedium()
                                                             : t.dashboardSizeLarge();
    out.append(QVariantMap{{"key", qs(storageKey(s))},
                           {"label", label},
                           {"selected", s == size_},
                           {"controlKey", kindId() + QStringLiteral("_size_") + qs(storageKey(s))}});
  }
  return out;
}

QString WidgetEditorFrame::sizeKey() const { return qs(storageKey(size_)); }
QString WidgetEditorFrame::accent() const { return accent_ ? qs(*accent_) : QString(); }

QString WidgetEditorFrame::accountSubtitle() const {
  return accountSelectionSummary(all_, selectedKnownAccounts(), static_cast<int>(accounts_.size()));
}

// With all_ false and nothing selected, the filter carries an empty list and does not turn into
// all accounts. The ids come from a set, so they are unique and sorted.
Json WidgetEditorFrame::buildDataSource() const {
  return widgetAccountFilterToJson(all_ ? WidgetAccountFilter::allAccounts()
                                        : WidgetAccountFilter{false, {ids_.begin(), ids_.end()}});
}

// Builds a throwaway instance from the current draft. It also works while creating or when the
// widget is missing, as each read of instance_ has a fallback.
DashboardWidgetInstance WidgetEditorFrame::previewInstance() const {
  DashboardWidgetInstance p;
  p.id = instance_ ? instance_->id : std::string("preview");
  p.type = kind_.kindId;
  p.schemaVersion = 1;
  p.size = std::string(storageKey(size_));
  p.x = 0;
  p.y = 0;
  p.updatedAt = services_.clock ? services_.clock() : dashboardNow();
  p.accentColor = accent_;
  // Kinds that do not write a data source preview the stored one, or the definition's default if
  // there is none.
  if (kind_.writesDataSource)
    p.dataSource = buildDataSource();
  else
    p.dataSource = instance_ && instance_->dataSource ? instance_->dataSource : definition_.defaultDataSource;
  // A kind's own previewProps wins and receives the stored props; otherwise the draft props stand
  // alone, without the stored keys that a save would merge in.
  if (kind_.previewProps)
    p.props = kind_.previewProps(storedProps());
  else if (kind_.draftProps)
    p.props = kind_.draftProps();
  return p;
}

QVariantMap WidgetEditorFrame::previewInstanceMap() const {
  const DashboardWidgetInstance p = previewInstance();
  QVariantMap map = jsonToMap(p.toJson());
  // Set explicitly, so the map has the id whether or not toJson() wrote it.
  map.insert(QStringLiteral("id"), qs(p.id));
  return map;
}

void WidgetEditorFrame::setWorkspace(const DashboardWorkspace& workspace) {
  // Only the instance is refreshed. Size, accent and account choice stay as drafted, so a
  // workspace change does not discard unsaved edits.
  instance_ = lookUp(workspace);
  emit changed();
}

void WidgetEditorFrame::setAccounts(std::vector<EditorAccount> accounts, bool loading, bool failed) {
  accounts_ = std::move(accounts);
  accountsLoading_ = loading;
  accountsFailed_ = failed;
  // The QPointer is null once the dialog has been destroyed. If loading and failed are both set,
  // loading wins, as in openAccountDialog().
  if (accountDialog_) {
    if (loading)
      accountDialog_->setLoading();
    else if (failed)
      accountDialog_->setLoadFailed();
    else
      accountDialog_->setAccounts(accounts_);
  }
  emit changed();
}

void WidgetEditorFrame::setBaseCurrency(QString code) {
  base_ = code.isEmpty() ? QStringLiteral("USD") : std::move(code);
  emit changed();
}

void WidgetEditorFrame::setSize(const QString& key) {
  const auto parsed = tryParseDashboardWidgetSize(key.toStdString());
  // Unknown, unsupported and unchanged sizes all return without a signal, so bindings are not
  // evaluated for nothing.
  if (!parsed || !definition_.supports(*parsed) || *parsed == size_) return;
  size_ = *parsed;
  emit changed();
}

void WidgetEditorFrame::setAccent(const QString& hex) {
  // Surrounding spaces are dropped: " #ff8800 " is kept as "#ff8800", while a blank string clears
  // the accent.
  accent_ = hex.trimmed().isEmpty() ? std::nullopt : std::optional<std::string>(hex.trimmed().toStdString());
  emit changed();
}

void WidgetEditorFrame::setAccountSelection(const DashboardAccountSelection& selection) {
  all_ = selection.all;
  // Cleared in both cases, so ids_ is empty whenever all_ is true.
  ids_.clear();
  if (!all_) ids_.insert(selection.accountIds.begin(), selection.accountIds.end());
  emit changed();
}

QObject* WidgetEditorFrame::openAccountDialog() {
  // The frame is the parent and deletes the dialog at the latest when it is destroyed itself.
  auto* dialog = new AccountSelectionDialogModel(all_, ids_, this);
  if (accountsLoading_)
    dialog->setLoading();
  else if (accountsFailed_)
    dialog->setLoadFailed();
  else
    dialog->setAccounts(accounts_);
  connect(dialog, &AccountSelectionDialogModel::retryRequested, this, &WidgetEditorFrame::accountsRetryRequested);
  // Account list updates reach just the dialog opened last.
  accountDialog_ = dialog;
  return dialog;
}

void WidgetEditorFrame::applyAccountDialog(QObject* dialog) {
  // The cast yields null for a null pointer or another type, and the call then changes nothing.
  if (auto* d = qobject_cast<AccountSelectionDialogModel*>(dialog)) setAccountSelection(d->save());
}

void WidgetEditorFrame::showMessage(const QString& text, bool isError) {
  // Both routes are used: the optional callback first, then the signal.
  if (services_.showMessage) services_.showMessage(text, isError);
  emit messageRequested(text, isError);
}

// Starts the save without waiting for it; the coroutine keeps running after the returned task is
// dropped.
void WidgetEditorFrame::save() { runSave(QPointer<WidgetEditorFrame>(this)); }

QCoro::Task<void> WidgetEditorFrame::saveTask() {
  // One save at a time: a second press would write twice and close the
  // page underneath.
  if (saving_ || result_) co_return;
  // The check comes before any state changes, so a refused draft can be corrected and saved again.
  if (kind_.check) {
    if (std::optional<QString> problem = kind_.check()) {
      showMessage(*problem, true);
      co_return;
    }
  }
  const Json stored = storedProps();
  Json props;
  if (kind_.saveProps) {
    props = kind_.saveProps(stored);
  } else {
    props = stored;
    if (kind_.draftProps) {
      // The draft needs a name because items() refers to the object while the loop runs.
      const Json draft = kind_.draftProps();
      // Keys the editor does not know survive: stored {"a":1,"b":2} with draft {"b":3} gives
      // {"a":1,"b":3}. Only the top level is merged, so a nested object is replaced whole.
      for (const auto& [key, value] : draft.items()) props[key] = value;
    }
  }
  if (creating()) {
    DashboardWidgetDraft draft;
    draft.type = kind_.kindId;
    draft.size = size_;
    draft.props = std::move(props);
    draft.accentColor = accent_;
    if (kind_.writesDataSource) draft.dataSource = buildDataSource();
    if (kind_.logicalId) draft.logicalId = kind_.logicalId();
    // Set before the signal so that a handler can read result() at once. Nothing is written to the
    // workspace here, and a set result also blocks further saves.
    result_ = std::move(draft);
    emit closeRequested();
    co_return;
  }
  if (!instance_ || !services_.updateWidget) co_return;  // vanished meanwhile: nothing to write
  DashboardWorkspaceController::WidgetUpdate update;
  update.accentColor = accent_;
  update.orientation = args_.orientation;
  update.size = size_;
  // Tab, orientation and id come from the route arguments, the same three that lookUp() uses to
  // find the widget.
  update.tabId = args_.tab;
  update.widgetId = args_.instanceId;
  if (kind_.writesDataSource) update.dataSource = std::optional<Json>(buildDataSource());
  if (kind_.logicalId) update.logicalId = kind_.logicalId();
  update.props = std::move(props);

  // Members cannot be trusted to exist after the wait, so this local pointer is what gets tested.
  QPointer<WidgetEditorFrame> self(this);
  saving_ = true;
  emit changed();
  // A local flag carries the failure past the handler, so the check on self comes before any
  // member is touched.
  bool failed = false;
  try {
    co_await services_.updateWidget(std::move(update));
  } catch (...) {
    failed = true;  // the controller changed nothing; the page stays open
  }
  if (!self) co_return;  // the page closed while the write ran
  // Reset on success and failure alike, so that a failed save can be tried again.
  saving_ = false;
  emit changed();
  if (failed) {
    showMessage(AppLocalizations::of().commonUnexpectedError(), true);
    co_return;
  }
  showMessage(AppLocalizations::of().dashboardWidgetSaved());
  emit closeRequested();
}

QVariantMap WidgetEditorFrame::resultMap() const {
  if (!result_) return {};
  QVariantMap map{{"type", qs(result_->type)},
                  {"size", qs(storageKey(result_->size))},
                  {"props", jsonToMap(result_->props)}};
  // Unset optionals leave their key out of the map instead of storing a null value.
  if (result_->accentColor) map.insert("accentColor", qs(*result_->accentColor));
  if (result_->dataSource) map.insert("dataSource", jsonToMap(*result_->dataSource));
  if (result_->logicalId) map.insert("logicalId", qs(*result_->logicalId));
  return map;
}

}  // namespace cindral::dashboard
