/*
 * Backs the editor pages of three holdings widgets with one model that holds a config for each
 * kind and saves only the one its kind selects. Stored props fill all three configs; a setter for
 * a draft value changes each config that has it, then edited() tells the bindings and the shared
 * frame. The frame calls back through hooks for props and logical id, and its changed signal
 * rebuilds the preview. Dialogs are child models whose result counts only once it is handed to the
 * matching apply method. The factories at the end connect the model to the providers.
 */
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_widget_editors.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include "core/routing/route_matcher.h"
#include "core/providers/providers.h"
#include "features/dashboard/data/widget_target_group_provider.h"
#include "features/dashboard/presentation/widgets/holdings_weight/widget_target_groups_page.h"
#include "features/dashboard/domain/widget_target_group.h"
#include "features/dashboard/domain/threshold_text.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/editor/editor_route_args.h"
#include "features/dashboard/presentation/editor/editor_bindings.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_toolkit.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_widget_model.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_ui.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_widget_model.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {
namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// These ids serve as the frame's kind id, the prefix of keyPrefix() (for example "holdings_pnl_")
// and the kind in the target group filter. setWeightGrouping compares against the literal
// "holdings_weight", so a renamed id must change there too.
const char* kindIdOf(HoldingsEditorKind k) {
  switch (k) {
    case HoldingsEditorKind::pnl: return "holdings_pnl";
    case HoldingsEditorKind::weight: return "holdings_weight";
    case HoldingsEditorKind::detail: break;
  }
  return "holdings_detail";
}

// Blank input gives an empty string, which callers treat as no id. Inner spaces stay: in "  a b
// \n" the first kept index is 2 and the last is 4, so three characters, "a b", are returned.
std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

HoldingsWidgetEditorModel::HoldingsWidgetEditorModel(HoldingsEditorKind kind, WidgetEditorArgs args,
                                                     const DashboardWidgetRegistry& registry,
                                                     const DashboardWorkspace& workspace,
                                                     WidgetEditorServices services, QObject* parent)
    : QObject(parent), kind_(kind) {
  // The hooks capture this and read the model's fields at the time of the call, so the frame gets
  // the current draft and not a copy from construction. The frame is a child of the model and does
  // not outlive it.
  WidgetEditorKind hooks;
  hooks.kindId = kindIdOf(kind);
  hooks.readProps = [this](const Json& props) { readProps(props); };
  hooks.draftProps = [this] { return draftProps(); };
  // Saving the group the widget already has passes none, so a stored
  // empty logical id stays empty.
  hooks.logicalId = [this]() -> std::optional<std::string> {
    if (!logicalId_) return std::nullopt;
    if (storedLogicalId_ && *storedLogicalId_ == *logicalId_) return std::nullopt;
    return logicalId_;
  };
  frame_ = new WidgetEditorFrame(std::move(hooks), std::move(args), registry, workspace, std::move(services), this);
  // Only an existing widget has a stored group. While creating, both ids stay empty, so the hook
  // above passes on whatever group is chosen later.
  if (!frame_->creating() && frame_->instance()) {
    storedLogicalId_ = frame_->instance()->effectiveLogicalId();
    logicalId_ = storedLogicalId_;
  }
  // The frame has to exist first, because it supplies the initial props. The configs are then
  // filled before the first rebuildPreview(), which asks the frame for a preview instance of the
  // draft.
  readProps(frame_->initialProps());
  connect(frame_, &WidgetEditorFrame::changed, this, [this] { rebuildPreview(); });
  rebuildPreview();
}

QObject* HoldingsWidgetEditorModel::frameObject() const { return frame_; }

QString HoldingsWidgetEditorModel::keyPrefix() const { return QString::fromLatin1(kindIdOf(kind_)) + u'_'; }

// All three configs are parsed from the same props, whatever the kind. The setters can then write
// to each of them without asking which one is in use.
void HoldingsWidgetEditorModel::readProps(const Json& props) {
  detail_ = HoldingsDetailConfig::fromProps(props);
  pnl_ = HoldingsPnlConfig::fromProps(props);
  weight_ = HoldingsWeightConfig::fromProps(props);
}

// Works on a copy, so the forced target line settings reach the saved props and the preview but
// not the member configs. A widget stored with these lines turned off gets them turned on with its
// next save.
Json HoldingsWidgetEditorModel::draftProps() const {
  switch (kind_) {
    case HoldingsEditorKind::detail: {
      HoldingsDetailConfig c = detail_;
      c.showBuildTargetLine = true;
      return c.toProps();
    }
    case HoldingsEditorKind::pnl: {
      HoldingsPnlConfig c = pnl_;
      c.showTargetLines = true;
      c.targetLines = {HoldingTargetKind::takeProfit, HoldingTargetKind::stopLoss};
      return c.toProps();
    }
    case HoldingsEditorKind::weight: break;
  }
  return weight_.toProps();
}

// Each change to the draft has to end here. The bindings are told first, then the frame; the
// preview is not touched directly but follows the frame's own changed signal.
void HoldingsWidgetEditorModel::edited() {
  emit changed();
  frame_->draftChanged();
}

bool HoldingsWidgetEditorModel::showTitle() const {
  switch (kind_) {
    case HoldingsEditorKind::detail: return detail_.showTitle;
    case HoldingsEditorKind::pnl: return pnl_.showTitle;
    case HoldingsEditorKind::weight: break;
  }
  return weight_.showTitle;
}

void HoldingsWidgetEditorModel::setShowTitle(bool on) {
  detail_.showTitle = pnl_.showTitle = weight_.showTitle = on;
  edited();
}

QString HoldingsWidgetEditorModel::showTitleSubtitle() const {
  return showTitle() ? texts().dashboardHoldingsShown() : texts().dashboardHoldingsHidden();
}

QString HoldingsWidgetEditorModel::groupingSubtitle() const {
  return holdingGroupingLabel(texts(), kind_ == HoldingsEditorKind::pnl ? pnl_.defaultGrouping : detail_.defaultGrouping);
}

// Weight has no default view mode or default grouping of this type, so for a weight editor this
// and groupingSubtitle() would merely show the detail config's value.
QString HoldingsWidgetEditorModel::viewModeSubtitle() const {
  return holdingViewModeLabel(texts(), kind_ == HoldingsEditorKind::pnl ? pnl_.defaultViewMode : detail_.defaultViewMode);
}

QString HoldingsWidgetEditorModel::currencySubtitle() const {
  const auto& code = kind_ == HoldingsEditorKind::detail ? detail_.displayCurrency
                     : kind_ == HoldingsEditorKind::pnl  ? pnl_.displayCurrency
                                                         : weight_.displayCurrency;
  // An unset currency means the widget follows the base currency, and the row names it: with base
  // "USD" the text is the label followed by " (USD)". A chosen code is shown alone.
  if (code) return qs(*code);
  return texts().dashboardHoldingsFollowBaseCurrency() + QStringLiteral(" (") + frame_->baseCurrency() + u')';
}

QString HoldingsWidgetEditorModel::riskSubtitle() const {
  const auto& t = kind_ == HoldingsEditorKind::detail ? detail_.riskThresholds
                  : kind_ == HoldingsEditorKind::pnl  ? pnl_.riskThresholds
                                                      : weight_.riskThresholds;
  return texts().dashboardHoldingsRiskThresholdSummary(formatThresholdPercent(t.lowMax),
                                                       formatThresholdPercent(t.mediumMax),
                                                       formatThresholdPercent(t.highMax));
}

QString HoldingsWidgetEditorModel::cashModeSubtitle() const {
  return holdingsWeightCashModeLabel(texts(), weight_.grouping, weight_.cashModeOfGrouping());
}

QString HoldingsWidgetEditorModel::weightGroupingKey() const { return qs(std::string(storageKey(weight_.grouping))); }

// Does nothing for an existing widget, an unknown key or the grouping already set, so none of
// these marks the draft as changed.
void HoldingsWidgetEditorModel::setWeightGrouping(const QString& key) {
  if (!frame_->creating()) return;
  const auto g = tryParseHoldingsWeightGrouping(key.toStdString());
  if (!g || *g == weight_.grouping) return;
  weight_.grouping = *g;
  if (logicalId_) {
    // The chosen group survives only if its id parses to a weight group of the new grouping. With
    // an asset group chosen, switching to risk clears the id, and the frame's hook then passes
    // none.
    const auto spec = parseWidgetTargetGroupId(*logicalId_);
    if (!spec || spec->kind != "holdings_weight" || spec->grouping != *g) logicalId_.reset();
  }
  edited();
}

// A blank id is ignored, so this can replace the chosen group but not clear it. Only
// setWeightGrouping() clears it.
void HoldingsWidgetEditorModel::setLogicalId(const QString& id) {
  const std::string t = trimmed(id.toStdString());
  if (t.empty()) return;
  logicalId_ = t;
  edited();
}

void HoldingsWidgetEditorModel::setDisplayCurrency(std::optional<std::string> code) {
  detail_.displayCurrency = pnl_.displayCurrency = weight_.displayCurrency = std::move(code);
  edited();
}

// The copies have to change together: in a profit and loss editor the subtitle reads pnl_, while
// the dialog opens with the thresholds of detail_.
void HoldingsWidgetEditorModel::setRiskThresholds(const HoldingRiskThresholds& thresholds) {
  detail_.riskThresholds = pnl_.riskThresholds = weight_.riskThresholds = thresholds;
  edited();
}

void HoldingsWidgetEditorModel::setDefaultGrouping(HoldingsWidgetGrouping grouping) {
  detail_.defaultGrouping = pnl_.defaultGrouping = grouping;
  edited();
}

void HoldingsWidgetEditorModel::setDefaultViewMode(HoldingsViewMode mode) {
  detail_.defaultViewMode = pnl_.defaultViewMode = mode;
  edited();
}

// The modes of the other two groupings are kept, so switching the grouping back while creating
// brings the earlier choice back.
void HoldingsWidgetEditorModel::setCashMode(HoldingsWeightCashMode mode) {
  switch (weight_.grouping) {
    case HoldingsWeightGrouping::asset: weight_.assetCashMode = mode; break;
    case HoldingsWeightGrouping::account: weight_.accountCashMode = mode; break;
    case HoldingsWeightGrouping::risk: weight_.riskCashMode = mode; break;
  }
  edited();
}

// Each open method creates a new dialog model as a child of the editor, so one that is never
// applied is freed with the editor at the latest.
QObject* HoldingsWidgetEditorModel::openCurrencyDialog() {
  const auto& code = kind_ == HoldingsEditorKind::detail ? detail_.displayCurrency
                     : kind_ == HoldingsEditorKind::pnl  ? pnl_.displayCurrency
                                                         : weight_.displayCurrency;
  return new DisplayCurrencyDialogModel(frame_->baseCurrency(), code ? std::optional<QString>(qs(*code)) : std::nullopt,
                                        texts().widgetTargetsCurrency(), texts().dashboardHoldingsFollowBaseCurrency(),
                                        this);
}

void HoldingsWidgetEditorModel::applyCurrencyDialog(QObject* dialog) {
  if (auto* d = qobject_cast<DisplayCurrencyDialogModel*>(dialog)) {
    const QString code = d->save();
    // An empty code from the dialog stands for following the base currency and is stored as no
    // value, not as an empty string, which currencySubtitle() would show as a blank.
    setDisplayCurrency(code.isEmpty() ? std::nullopt : std::optional<std::string>(code.toStdString()));
  }
}

QObject* HoldingsWidgetEditorModel::openRiskDialog() {
  return new RiskThresholdDialogModel(kind_ == HoldingsEditorKind::weight ? weight_.riskThresholds
                                                                           : detail_.riskThresholds,
                                      this);
}

// False means that nothing was applied, either because the object is not a risk dialog or because
// save() returned no thresholds. The caller can use it to keep the dialog open.
bool HoldingsWidgetEditorModel::applyRiskDialog(QObject* dialog) {
  auto* d = qobject_cast<RiskThresholdDialogModel*>(dialog);
  if (!d) return false;
  const auto t = d->save();
  if (!t) return false;
  setRiskThresholds(*t);
  return true;
}

QObject* HoldingsWidgetEditorModel::openGroupingDialog() {
  const bool pnl = kind_ == HoldingsEditorKind::pnl;
  return ChoiceDialogModel::grouping(pnl ? texts().dashboardHoldingsGroupingHintPnl()
                                         : texts().dashboardHoldingsGroupingHintDetail(),
                                     pnl ? pnl_.defaultGrouping : detail_.defaultGrouping, this);
}

void HoldingsWidgetEditorModel::applyGroupingDialog(QObject* dialog) {
  if (auto* d = qobject_cast<ChoiceDialogModel*>(dialog)) {
    // The dialog hands back a storage key. A key that does not parse leaves the draft as it was,
    // without a change signal; the view mode and cash mode dialogs work the same way.
    if (const auto g = tryParseHoldingsWidgetGrouping(d->save().toStdString())) setDefaultGrouping(*g);
  }
}

QObject* HoldingsWidgetEditorModel::openViewModeDialog() {
  const bool pnl = kind_ == HoldingsEditorKind::pnl;
  return ChoiceDialogModel::viewMode(pnl ? texts().dashboardHoldingsViewModeHintPnl()
                                         : texts().dashboardHoldingsViewModeHintDetail(),
                                     pnl ? pnl_.defaultViewMode : detail_.defaultViewMode, this);
}

void HoldingsWidgetEditorModel::applyViewModeDialog(QObject* dialog) {
  if (auto* d = qobject_cast<ChoiceDialogModel*>(dialog)) {
    if (const auto m = tryParseHoldingsViewMode(d->save().toStdString())) setDefaultViewMode(*m);
  }
}

QObject* HoldingsWidgetEditorModel::openCashModeDialog() {
  return ChoiceDialogModel::cashMode(weight_.grouping, weight_.cashModeOfGrouping(), this);
}

// The mode goes to the grouping that is current now, not to the one the dialog was opened with.
void HoldingsWidgetEditorModel::applyCashModeDialog(QObject* dialog) {
  if (auto* d = qobject_cast<ChoiceDialogModel*>(dialog)) {
    if (const auto m = tryParseHoldingsWeightCashMode(d->save().toStdString())) setCashMode(*m);
  }
}

// Builds a new widget model on each change instead of updating the old one, since the model
// receives its instance, size and currency in its constructor.
void HoldingsWidgetEditorModel::rebuildPreview() {
  DashboardWidgetBuildContext context;
  context.instance = frame_->previewInstance();
  context.size = frame_->size();
  context.preview = true;
  context.baseCurrency = frame_->baseCurrency().toStdString();
  QObject* next = nullptr;
  if (kind_ == HoldingsEditorKind::weight) {
    next = new HoldingsWeightWidgetModel(context, nullptr, this);
  } else {
    next = new HoldingsWidgetModel(kind_ == HoldingsEditorKind::pnl ? HoldingsWidgetKind::pnl : HoldingsWidgetKind::detail,
                                   context, this);
  }
  // The order matters: the new model is in place before the signal, so a binding that reads
  // preview() gets the new one. The old model goes through deleteLater() because the page may
  // still be using it while the signal is handled.
  QObject* old = preview_;
  preview_ = next;
  emit previewChanged();
  if (old) old->deleteLater();
}

// Counts 0 when no group is chosen or when the chosen id is not in the list, for example before
// the groups have been supplied.
QString HoldingsWidgetEditorModel::targetGroupSubtitle() const {
  int count = 0;
  const std::string id = logicalId_ ? trimmed(*logicalId_) : std::string();
  if (!id.empty()) {
    for (const auto& g : groups_) {
      if (g.id == id) count = static_cast<int>(g.targets.size());
    }
  }
  return texts().widgetTargetGroupCurrentTargetCount(count) + QStringLiteral(" · ") + texts().widgetTargetGroupHint();
}

// Emits changed() directly and not through edited(): new group data alters the subtitle but not
// the draft, so the frame must not be told of an edit.
void HoldingsWidgetEditorModel::setTargetGroups(std::vector<DashboardTargetGroup> groups) {
  groups_ = std::move(groups);
  emit changed();
}

WidgetTargetGroupFilter HoldingsWidgetEditorModel::targetGroupFilter() const {
  WidgetTargetGroupFilter f;
  f.kind = kindIdOf(kind_);
  if (kind_ == HoldingsEditorKind::weight) f.grouping = weight_.grouping;
  f.logicalId = logicalId_;
  return f;
}

// Returns null when no factory is set or the factory makes nothing, so the caller has to check. A
// chooser of another type is returned too, but its answer is not connected.
QObject* HoldingsWidgetEditorModel::openTargetGroupChooser() {
  if (!chooserFactory_) return nullptr;
  QObject* chooser = chooserFactory_(targetGroupFilter(), this);
  if (!chooser) return nullptr;
  // The connection ends with the editor, so an answer that arrives after
  // the editor page closed changes nothing.
  if (auto* page = qobject_cast<WidgetTargetGroupsPageModel*>(chooser)) {
    connect(page, &WidgetTargetGroupsPageModel::finished, this, [this](const QString& id) { setLogicalId(id); });
  }
  return chooser;
}

namespace {

QObject* makeEditor(HoldingsEditorKind kind, ProviderContainer& scope, const router::RouteMatch& match) {
  // The editor is created without a parent, so its lifetime is up to whoever receives it.
  auto* editor = new HoldingsWidgetEditorModel(
      kind,
      widgetEditorArgs(match),
      dashboardWidgetRegistry(), currentWorkspace(scope), liveEditorServices(scope));
  bindEditorFrame(editor->frame(), scope);
  editor->setTargetGroups(scope.read(dashboardTargetGroupsProvider));
  // The callback holds a bare editor pointer, so the subscription must end with the editor. The
  // handler on destroyed keeps it alive until then and releases it.
  auto held = std::make_shared<ProviderSubscription>(scope.listen(
      dashboardTargetGroupsProvider, [editor](const std::vector<DashboardTargetGroup>& g) { editor->setTargetGroups(g); }));
  QObject::connect(editor, &QObject::destroyed, [held]() mutable { held.reset(); });
  // The factory keeps a pointer to the scope and uses it each time the chooser opens, so the scope
  // has to outlive the editor.
  ProviderContainer* container = &scope;
  editor->setChooserFactory([container](WidgetTargetGroupFilter filter, QObject* parent) -> QObject* {
    return makeWidgetTargetGroupsPageModel(*container, std::move(filter), parent);
  });
  return editor;
}

}  // namespace

QObject* makeHoldingsDetailEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  return makeEditor(HoldingsEditorKind::detail, scope, match);
}
QObject* makeHoldingsPnlEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  return makeEditor(HoldingsEditorKind::pnl, scope, match);
}
QObject* makeHoldingsWeightEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  return makeEditor(HoldingsEditorKind::weight, scope, match);
}

}  // namespace cindral::dashboard
