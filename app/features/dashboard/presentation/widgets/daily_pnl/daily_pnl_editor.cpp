/*
 * Keeps an editable draft of the widget's settings and ties it to the shared editor frame and a
 * live preview. The frame fills the draft from stored props through one callback and takes it back
 * through two others, for the draft and for saving. An edit changes a field and emits a signal
 * that is passed on to the frame; whenever the frame reports a change, the preview is redrawn from
 * the frame's instance, size and base currency.
 */
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_editor.h"

#include "core/routing/route_matcher.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/editor/editor_route_args.h"
#include "features/dashboard/presentation/editor/editor_bindings.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_widget.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

DailyPnlEditorModel::DailyPnlEditorModel(WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                                         const DashboardWorkspace& workspace, WidgetEditorServices services,
                                         QObject* parent)
    : QObject(parent) {
  WidgetEditorKind kind;
  kind.kindId = "daily_pnl";
  // Writes the fields directly and emits nothing, so reading stored props is not signalled as an
  // edit. The lambdas capture this model, which is the parent of the frame that holds them.
  kind.readProps = [this](const Json& props) {
    const DailyPnlCalendarConfig c = DailyPnlCalendarConfig::fromProps(props);
    showTitle_ = c.showTitle;
    showAmount_ = c.showAmount;
    showPercent_ = c.showPercent;
    displayCurrency_ = c.displayCurrency;
  };
  kind.draftProps = [this] { return draftConfig().toProps(); };
  // Keys this editor does not know stay as they are.
  kind.saveProps = [this](const Json& stored) { return draftConfig().mergeInto(stored); };
  frame_ = new WidgetEditorFrame(std::move(kind), std::move(args), registry, workspace, std::move(services), this);
  connect(this, &DailyPnlEditorModel::changed, frame_, &WidgetEditorFrame::draftChanged);
  preview_ = new DailyPnlWidgetModel(this);
  // Order matters: the sample data are built from the base currency and the context, so both have
  // to be set before the preview is shown.
  auto refreshPreview = [this] {
    preview_->setBaseCurrency(frame_->baseCurrency());
    preview_->setContext(frame_->previewInstance(), frame_->size(), true, true);
    preview_->showPreview();
  };
  // The first drawing is done by hand, because the frame's signal is connected only below.
  refreshPreview();
  connect(frame_, &WidgetEditorFrame::changed, this, [this, refreshPreview] {
    refreshPreview();
    emit currencyTextChanged();  // it names the base currency
  });
}

QObject* DailyPnlEditorModel::frameObject() const { return frame_; }
QObject* DailyPnlEditorModel::previewObject() const { return preview_; }

void DailyPnlEditorModel::setShowTitle(bool on) {
  if (showTitle_ == on) return;
  showTitle_ = on;
  emit changed();
}

void DailyPnlEditorModel::toggleAmount() {
  // Turning off the amount is refused while the percentage is off, so a toggle cannot leave the
  // cells without a value. From both on, toggling the amount leaves the percentage alone, and
  // toggling that then does nothing.
  if (showAmount_ && !showPercent_) return;
  showAmount_ = !showAmount_;
  emit changed();
}

void DailyPnlEditorModel::togglePercent() {
  if (showPercent_ && !showAmount_) return;
  showPercent_ = !showPercent_;
  emit changed();
}

void DailyPnlEditorModel::setDisplayCurrency(std::optional<std::string> code) {
  // An empty code means the same as none, so it is stored as none; otherwise the subtitle would
  // show an empty text instead of the base currency.
  if (code && code->empty()) code.reset();
  displayCurrency_ = std::move(code);
  emit changed();
  emit currencyTextChanged();
}

QString DailyPnlEditorModel::currencySubtitle() const {
  if (displayCurrency_) return QString::fromStdString(*displayCurrency_);
  return AppLocalizations::of().dashboardHoldingsFollowBaseCurrency() + QStringLiteral(" (") + frame_->baseCurrency() +
         QLatin1Char(')');
}

// Both the draft and the save callback go through here, so preview and saved props agree. A new
// setting has to be added here and in the reading callback.
DailyPnlCalendarConfig DailyPnlEditorModel::draftConfig() const {
  DailyPnlCalendarConfig c;
  c.showTitle = showTitle_;
  c.showAmount = showAmount_;
  c.showPercent = showPercent_;
  c.displayCurrency = displayCurrency_;
  return c;
}

QObject* DailyPnlEditorModel::openCurrencyDialog() {
  const AppLocalizations& t = AppLocalizations::of();
  return new DisplayCurrencyDialogModel(
      frame_->baseCurrency(),
      displayCurrency_ ? std::optional<QString>(QString::fromStdString(*displayCurrency_)) : std::nullopt,
      t.widgetTargetsCurrency(), t.dashboardHoldingsFollowBaseCurrency(), this);
}

void DailyPnlEditorModel::applyCurrencyDialog(QObject* dialog) {
  // A null pointer or an object of another type fails the cast and changes nothing.
  if (auto* d = qobject_cast<DisplayCurrencyDialogModel*>(dialog)) {
    const QString code = d->save();
    setDisplayCurrency(code.isEmpty() ? std::nullopt : std::optional<std::string>(code.toStdString()));
  }
}

// The editor is created without a parent, so its lifetime is up to the caller.
QObject* makeDailyPnlEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  auto* editor = new DailyPnlEditorModel(
      widgetEditorArgs(match),
      dashboardWidgetRegistry(), currentWorkspace(scope), liveEditorServices(scope));
  bindEditorFrame(editor->frame(), scope);
  return editor;
}

}  // namespace cindral::dashboard
