/*
 * Edits the settings of one cumulative profit-and-loss widget and keeps a live preview beside
 * them. The draft lives in config_, which the frame reads and writes through the callbacks given
 * to it in the constructor. A setter that really changes the draft emits changed, the frame picks
 * this up, and the frame's own changed signal then refreshes the preview. Currency and risk
 * thresholds go through dialogs: an open method creates the dialog model, and the matching apply
 * method takes its result back into the draft.
 */
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_editor.h"

#include <QVariantMap>

#include <nlohmann/json.hpp>

#include "features/dashboard/domain/threshold_text.h"
#include "features/dashboard/presentation/editor/editor_dialogs.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_ui.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

using G = CumulativePnlGrouping;
// The order in which groupings() lists the choices; a grouping left out here could not be picked
// in the editor.
constexpr G kGroupingOrder[] = {G::asset, G::account, G::risk};

// Passes the length along, because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QString cumulativePnlGroupingLabel(CumulativePnlGrouping grouping) {
  const AppLocalizations& t = AppLocalizations::of();
  switch (grouping) {
    case G::asset: return t.dashboardCumulativePnlGroupAsset();
    case G::account: return t.activityFilterAccount();
    case G::risk: return t.taxonomyKindRisk();
  }
  // Reached only by a value outside the enum, which gives an empty label.
  return {};
}

QString cumulativePnlRiskSummary(const HoldingRiskThresholds& th) {
  return AppLocalizations::of().dashboardHoldingsRiskThresholdSummary(
      formatThresholdPercent(th.lowMax), formatThresholdPercent(th.mediumMax), formatThresholdPercent(th.highMax));
}

// The order of steps matters: the frame must exist before the preview context can be filled from
// it, and the preview must exist before refreshPreview is connected, as that slot uses it at once.
// Both are children of this model and are deleted with it.
CumulativePnlEditorModel::CumulativePnlEditorModel(WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                                                   const DashboardWorkspace& workspace, WidgetEditorServices services,
                                                   QObject* parent)
    : QObject(parent) {
  WidgetEditorKind kind;
  kind.kindId = "cumulative_pnl";
  // The callbacks capture this and work on config_ directly, so the frame must not call them after
  // the editor is gone; its parent ensures that in normal use.
  kind.readProps = [this](const Json& props) { config_ = CumulativePnlConfig::fromProps(props); };
  kind.draftProps = [this] { return config_.toProps(); };
  kind.saveProps = [this](const Json& stored) {
    // Stored props that are not an object, such as null, are replaced by an empty object before
    // the merge.
    return config_.mergeInto(stored.is_object() ? stored : Json::object());
  };
  frame_ = new WidgetEditorFrame(std::move(kind), std::move(args), registry, workspace, std::move(services), this);
  connect(this, &CumulativePnlEditorModel::changed, frame_, &WidgetEditorFrame::draftChanged);
  DashboardWidgetBuildContext context;
  context.preview = true;
  context.editing = true;
  context.instance = frame_->previewInstance();
  context.size = frame_->size();
  context.baseCurrency = frame_->baseCurrency().toStdString();
  preview_ = new CumulativePnlWidgetModel(std::move(context), this);
  connect(frame_, &WidgetEditorFrame::changed, this, &CumulativePnlEditorModel::refreshPreview);
}

QObject* CumulativePnlEditorModel::frameObject() const { return frame_; }
QObject* CumulativePnlEditorModel::previewObject() const { return preview_; }

void CumulativePnlEditorModel::refreshPreview() {
  preview_->setBaseCurrency(frame_->baseCurrency());
  preview_->setInstance(frame_->previewInstance(), frame_->size());
}

void CumulativePnlEditorModel::setShowTitle(bool on) {
  // Returning on an equal value keeps the frame and preview from being updated for nothing; the
  // other setters do the same.
  if (config_.showTitle == on) return;
  config_.showTitle = on;
  emit changed();
}

QString CumulativePnlEditorModel::showTitleSubtitle() const {
  const AppLocalizations& t = AppLocalizations::of();
  return config_.showTitle ? t.dashboardHoldingsShown() : t.dashboardHoldingsHidden();
}

QString CumulativePnlEditorModel::groupingKey() const { return qs(storageKey(config_.grouping)); }

void CumulativePnlEditorModel::setGrouping(const QString& key) {
  // A key that does not parse leaves the current grouping as it is, with no signal.
  if (const auto g = tryParseCumulativePnlGrouping(Json(key.toStdString()))) setGrouping(*g);
}

void CumulativePnlEditorModel::setGrouping(CumulativePnlGrouping grouping) {
  if (config_.grouping == grouping) return;
  config_.grouping = grouping;
  emit changed();
}

QVariantList CumulativePnlEditorModel::groupings() const {
  QVariantList out;
  for (G g : kGroupingOrder) {
    const QString key = qs(storageKey(g));
    // The control key joins a fixed prefix and the storage key, so renaming a storage key also
    // renames the control.
    out.append(QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("label"), cumulativePnlGroupingLabel(g)},
                           {QStringLiteral("selected"), g == config_.grouping},
                           {QStringLiteral("controlKey"), QStringLiteral("cumulative_pnl_grouping_") + key}});
  }
  return out;
}

void CumulativePnlEditorModel::setRiskThresholds(const HoldingRiskThresholds& thresholds) {
  if (config_.riskThresholds == thresholds) return;
  config_.riskThresholds = thresholds;
  emit changed();
}

void CumulativePnlEditorModel::setDisplayCurrency(std::optional<std::string> code) {
  // An empty code means the same as none, so both are stored as nullopt and compare equal in the
  // next check.
  if (code && code->empty()) code.reset();
  if (config_.displayCurrency == code) return;
  config_.displayCurrency = std::move(code);
  emit changed();
}

QString CumulativePnlEditorModel::currencySubtitle() const {
  // A chosen currency is shown by its code alone; without one, the text names the base currency
  // being followed in brackets.
  if (config_.displayCurrency) return qs(*config_.displayCurrency);
  return AppLocalizations::of().dashboardHoldingsFollowBaseCurrency() + QStringLiteral(" (") + frame_->baseCurrency() +
         QLatin1Char(')');
}

void CumulativePnlEditorModel::setIncludeHistoricalPnl(bool on) {
  if (config_.includeHistoricalPnl == on) return;
  config_.includeHistoricalPnl = on;
  emit changed();
}

// Each call makes a new dialog model owned by the editor. The draft stays unchanged until
// applyCurrencyDialog is called with it.
QObject* CumulativePnlEditorModel::openCurrencyDialog() {
  const AppLocalizations& t = AppLocalizations::of();
  return new DisplayCurrencyDialogModel(
      frame_->baseCurrency(),
      config_.displayCurrency ? std::optional<QString>(qs(*config_.displayCurrency)) : std::nullopt,
      t.widgetTargetsCurrency(), t.dashboardHoldingsFollowBaseCurrency(), this);
}

void CumulativePnlEditorModel::applyCurrencyDialog(QObject* dialog) {
  // The cast gives null for a null pointer or another type of object, and the call then does
  // nothing.
  if (auto* d = qobject_cast<DisplayCurrencyDialogModel*>(dialog)) {
    const QString code = d->save();
    // An empty code from the dialog stands for following the base currency.
    setDisplayCurrency(code.isEmpty() ? std::nullopt : std::optional<std::string>(code.toStdString()));
  }
}

QObject* CumulativePnlEditorModel::openRiskDialog() { return new RiskThresholdDialogModel(config_.riskThresholds, this); }

void CumulativePnlEditorModel::applyRiskDialog(QObject* dialog) {
  // Reads the thresholds the dialog last saved and does not trigger a save itself, unlike the
  // currency dialog above.
  if (auto* d = qobject_cast<RiskThresholdDialogModel*>(dialog)) setRiskThresholds(d->lastSaved());
}

}  // namespace cindral::dashboard
