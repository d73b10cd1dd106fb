/*
 * Turns holdings data into header text, chart render models and dialogs for one placed widget.
 * Data enters through setData, setError or setLoading, which settle the state string;
 * rebuildEntries then derives the entries, and rebuildChart derives layout and render models from
 * entries, size and scroll offset. Theme, accent and configuration changes join that chain at the
 * entries, size and locale changes at the chart. Entries exist only in the "data" state, so the
 * other states give the layout a count of zero. Taps and hovers hit-test the content model and use
 * the index found to look into the entries, so the two have to stay in step.
 */
#include "features/dashboard/presentation/widgets/holdings/holdings_widget_model.h"

#include <nlohmann/json.hpp>

#include "core/theme/theme_model.h"
#include "core/window/frame_marks.h"
#include "features/dashboard/presentation/widgets/holdings/holding_detail_dialog.h"
#include "features/dashboard/presentation/holdings_preview_data.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {
namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

}  // namespace

// The order of the body matters: the accent is taken from the theme, and the preview at the end
// reads the currency, configuration, grouping and theme settled before it.
HoldingsWidgetModel::HoldingsWidgetModel(HoldingsWidgetKind kind, DashboardWidgetBuildContext context, QObject* parent)
    : QObject(parent),
      kind_(kind),
      context_(std::move(context)),
      theme_(AppTheme::fallback(Brightness::light)),
      tooltip_(new charts::DashboardChartTooltipOverlay(this)) {
  // Without a theme model the light fallback from the initializer list stays.
  if (ThemeModel* tm = ThemeModel::instance()) {
    theme_ = tm->theme();
    // With `this` as the context object, Qt drops the connection when the widget model is
    // destroyed.
    connect(tm, &ThemeModel::changed, this, [this, tm] { setTheme(tm->theme()); });
  }
  // Starting equal to the theme's primary colour marks the accent as following the theme; setTheme
  // tests for this equality.
  accent_ = QColor::fromRgba(theme_.colors.primary);
  baseCurrency_ = QString::fromStdString(context_.baseCurrency.empty() ? std::string("USD") : context_.baseCurrency);
  detailConfig_ = HoldingsDetailConfig::fromProps(context_.instance.props);
  pnlConfig_ = HoldingsPnlConfig::fromProps(context_.instance.props);
  // Both configurations are parsed whatever the kind, but only the one matching kind_ supplies the
  // starting grouping and view mode.
  grouping_ = kind_ == HoldingsWidgetKind::detail ? detailConfig_.defaultGrouping : pnlConfig_.defaultGrouping;
  viewMode_ = kind_ == HoldingsWidgetKind::detail ? detailConfig_.defaultViewMode : pnlConfig_.defaultViewMode;
  if (context_.preview) showPreview(holdingsPreviewData());
}

void HoldingsWidgetModel::showPreview(const HoldingsPreviewData& sample) {
  // Previews read nothing: the sample, shown in the configured currency as
  // it stands.
  HoldingsWidgetData d;
  d.metrics.displayCurrency = displayCurrency();
  d.metrics.baseCurrency = baseCurrency_.toStdString();
  d.metrics.items = sample.items;
  // A count above zero makes setData pick the "no holdings" message rather than "no accounts
  // selected" if a sample has no items.
  d.metrics.accountCount = 3;
  d.targets = sample.targets;
  d.volatilities = HoldingVolatilities(sample.volatilities.begin(), sample.volatilities.end());
  // tap() reads this copy to find out which target kinds the sample contains.
  previewTargets_ = sample.targets;
  setData(std::move(d));
}

// The tooltip is a child object, deleted by the QObject base destructor after this body, so it can
// still be called here.
HoldingsWidgetModel::~HoldingsWidgetModel() { tooltip_->hide(); }

// The currency of the loaded metrics wins, then the configured one, then the base currency. With
// no data, nothing configured and a base of USD the result is "USD".
std::string HoldingsWidgetModel::displayCurrency() const {
  if (data_ && !data_->metrics.displayCurrency.empty()) return data_->metrics.displayCurrency;
  const auto& configured = kind_ == HoldingsWidgetKind::detail ? detailConfig_.displayCurrency : pnlConfig_.displayCurrency;
  return configured.value_or(baseCurrency_.toStdString());
}

// An empty set means no target lines: this holds for the detail kind in general and for the
// profit-and-loss kind while its lines are switched off.
std::set<HoldingTargetKind> HoldingsWidgetModel::targetLines() const {
  if (kind_ == HoldingsWidgetKind::pnl) {
    return pnlConfig_.showTargetLines ? pnlConfig_.targetLines : std::set<HoldingTargetKind>{};
  }
  return {};
}

// Visible only while no data is held. setError drops the data, so a retry after an error does show
// loading, whereas a reload over an empty or fxMissing result returns early because data_ is still
// set.
void HoldingsWidgetModel::setLoading() {
  if (data_) return;  // a reload keeps the last data on screen
  state_ = QStringLiteral("loading");
  message_.clear();
  rebuildEntries();
}

void HoldingsWidgetModel::setError(QString message) {
  // Dropping the data also makes displayCurrency() fall back to the configuration and lets a later
  // setLoading() take effect.
  data_.reset();
  state_ = QStringLiteral("error");
  message_ = message.isEmpty() ? texts().dashboardHoldingsError() : std::move(message);
  rebuildEntries();
}

// Stores the data first, because displayCurrency() reads it for the message, and settles the state
// before rebuildEntries(), which builds entries only for "data".
void HoldingsWidgetModel::setData(HoldingsWidgetData data) {
  data_ = std::move(data);
  // A missing rate outranks the empty check: even with items present no chart is built, since
  // entries stay empty in this state.
  if (data_->metrics.fxMissing) {
    state_ = QStringLiteral("fxMissing");
    message_ = texts().dashboardHoldingsFxMissing(QString::fromStdString(displayCurrency()));
  } else if (data_->metrics.items.empty()) {
    state_ = QStringLiteral("empty");
    message_ = data_->metrics.accountCount > 0 ? texts().dashboardHoldingsEmpty()
                                               : texts().dashboardDataOverviewNoAccountsSelected();
  } else {
    state_ = QStringLiteral("data");
    message_.clear();
  }
  rebuildEntries();
  // The dashboard's numbers, for the window benchmark: the first ones, and
  // those after an import (told apart by the holdings' quantities and cost).
  if (!preview() && frameMarksWanted()) {
    // Only id, quantity and cost basis go into the text, so a price change alone leaves the hash
    // as it was, while a changed position or a different item order changes the text.
    std::string shown;
    for (const HoldingDetailItem& item : data_->metrics.items) {
      shown += item.id + ' ';
      item.quantity.appendTo(shown);
      shown += ' ';
      item.costBasis.appendTo(shown);
      shown += '\n';
    }
    markNumbersShown(QString::fromStdString(context_.instance.effectiveLogicalId()), std::hash<std::string>{}(shown));
  }
}

// Entries are built from data_ and never read the base currency, so a signal is enough for the
// header text. An empty code is ignored and keeps the current one.
void HoldingsWidgetModel::setBaseCurrency(QString code) {
  if (code.isEmpty() || code == baseCurrency_) return;
  baseCurrency_ = std::move(code);
  emit changed();
}

void HoldingsWidgetModel::setProps(const nlohmann::ordered_json& props) {
  if (kind_ == HoldingsWidgetKind::detail) {
    const auto next = HoldingsDetailConfig::fromProps(props);
    // Old and new defaults are compared before the configuration is replaced. If the default is
    // risk and the user switched to pnl, props that still say risk leave pnl in place; only a
    // changed default overrides the choice.
    if (next.defaultGrouping != detailConfig_.defaultGrouping) grouping_ = next.defaultGrouping;
    if (next.defaultViewMode != detailConfig_.defaultViewMode) viewMode_ = next.defaultViewMode;
    detailConfig_ = next;
  } else {
    const auto next = HoldingsPnlConfig::fromProps(props);
    if (next.defaultGrouping != pnlConfig_.defaultGrouping) grouping_ = next.defaultGrouping;
    if (next.defaultViewMode != pnlConfig_.defaultViewMode) viewMode_ = next.defaultViewMode;
    pnlConfig_ = next;
  }
  context_.instance.props = props;
  rebuildEntries();
}

void HoldingsWidgetModel::setTheme(const AppThemeData& theme) {
  // Has to be tested before theme_ is overwritten. An accent equal to the old primary moves to the
  // new primary, a differing one set by the host survives the theme change.
  const bool primaryAccent = accent_ == QColor::fromRgba(theme_.colors.primary);
  theme_ = theme;
  if (primaryAccent) accent_ = QColor::fromRgba(theme_.colors.primary);
  rebuildEntries();
}

// Entries are built without a locale, so only the chart is rebuilt; changed() follows because the
// semantics label is formatted with the locale too.
void HoldingsWidgetModel::setLocale(const QLocale& locale) {
  locale_ = locale;
  rebuildChart();
  emit changed();
}

// The accent is part of the chart theme that goes into the entries, so they are rebuilt along with
// the chart. Invalid colours are dropped.
void HoldingsWidgetModel::setAccentColor(const QColor& c) {
  if (!c.isValid() || c == accent_) return;
  accent_ = c;
  rebuildEntries();
}

QString HoldingsWidgetModel::title() const {
  const QString name = kind_ == HoldingsWidgetKind::detail ? texts().dashboardHoldingsDetailWidgetTitle()
                                                           : texts().dashboardHoldingsPnlWidgetTitle();
  // Until data arrives the suffix is the base currency, even when another display currency is
  // configured.
  const bool fromMetrics = data_.has_value();
  return name + QStringLiteral(" · ") + (fromMetrics ? QString::fromStdString(displayCurrency()) : baseCurrency_);
}

bool HoldingsWidgetModel::showTitle() const {
  return kind_ == HoldingsWidgetKind::detail ? detailConfig_.showTitle : pnlConfig_.showTitle;
}

// Uses the same theme, accent and grouping as rebuildEntries(), so the legend follows the entries'
// colours; outside the "data" state it is empty.
QVariantList HoldingsWidgetModel::legend() const {
  if (state_ != QLatin1String("data")) return {};
  QVariantList out;
  for (const auto& item : holdingsGroupingLegend(texts(), HoldingsChartTheme::of(theme_, accent_.rgba()), grouping_)) {
    out.push_back(QVariantMap{{QStringLiteral("color"), QColor::fromRgba(item.color)},
                              {QStringLiteral("label"), item.label}});
  }
  return out;
}

QString HoldingsWidgetModel::semanticsLabel() const {
  const QString cur = QString::fromStdString(displayCurrency());
  if (kind_ == HoldingsWidgetKind::detail) return holdingsDetailSemanticsLabel(texts(), locale_, entries_, cur);
  return holdingsPnlSemanticsLabel(texts(), entries_, cur);
}

QString HoldingsWidgetModel::incompleteNote() const {
  return anyHoldingUnpriced(entries_) ? texts().dashboardDailyPnlIncompleteDay() : QString();
}

bool HoldingsWidgetModel::tooltipsEnabled() const {
  return charts::dashboardChartTooltipBehavior(!context_.editing && !context_.preview, hoverPlatform_).has_value();
}

// The early return keeps a repeated value from emitting changed() again, which also covers a host
// that answers exitEditingRequested by calling back here.
void HoldingsWidgetModel::setEditing(bool editing) {
  if (editing == context_.editing) return;
  context_.editing = editing;
  if (editing) tooltip_->hide();
  emit changed();
}

QString HoldingsWidgetModel::groupingLabel(bool shortForm) const {
  return holdingGroupingLabel(texts(), grouping_, shortForm);
}

QString HoldingsWidgetModel::viewModeLabel(bool shortForm) const {
  return holdingViewModeLabel(texts(), viewMode_, shortForm);
}

// The signal is sent only while editing, but the context's callback runs on each call. The flag is
// cleared last, so listeners of the signal still find editing() true when it arrives.
void HoldingsWidgetModel::exitEditing() {
  if (context_.editing) emit exitEditingRequested();
  if (context_.onExitEditing) context_.onExitEditing();
  setEditing(false);
}

void HoldingsWidgetModel::toggleGrouping() {
  exitEditing();
  grouping_ = grouping_ == HoldingsWidgetGrouping::risk ? HoldingsWidgetGrouping::pnl : HoldingsWidgetGrouping::risk;
  rebuildEntries();
}

// The view mode affects the layout and the drawing, not the entries, so this skips
// rebuildEntries() and emits changed() itself, unlike toggleGrouping().
void HoldingsWidgetModel::toggleViewMode() {
  exitEditing();
  viewMode_ = viewMode_ == HoldingsViewMode::detail ? HoldingsViewMode::global : HoldingsViewMode::detail;
  // A new view mode starts again at the left.
  offset_ = 0;
  tooltip_->hide();
  rebuildChart();
  emit changed();
}

void HoldingsWidgetModel::retry() {
  if (retry_) retry_();
}

// Rebuilds everything that depends on the data. The state is checked as well as data_, because
// fxMissing and empty keep their data without charting it. The chart is rebuilt before changed()
// is emitted, so listeners see entries and models that belong together.
void HoldingsWidgetModel::rebuildEntries() {
  entries_.clear();
  if (data_ && state_ == QLatin1String("data")) {
    const auto& thresholds =
        kind_ == HoldingsWidgetKind::detail ? detailConfig_.riskThresholds : pnlConfig_.riskThresholds;
    entries_ = buildHoldingEntries(HoldingsChartTheme::of(theme_, accent_.rgba()), grouping_, data_->metrics.items,
                                   data_->targets, thresholds, data_->volatilities);
  }
  if (entries_.empty()) tooltip_->hide();
  rebuildChart();
  emit changed();
}

// An unchanged size is ignored, so repeated layout passes cost no rebuild.
void HoldingsWidgetModel::setChartSize(double width, double height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  rebuildChart();
}

void HoldingsWidgetModel::rebuildChart() {
  const int n = static_cast<int>(entries_.size());
  layout_ = kind_ == HoldingsWidgetKind::detail ? layoutHoldingsDetailChart(n, width_, height_, viewMode_, offset_)
                                                : layoutHoldingsPnlChart(n, width_, height_, viewMode_, offset_);
  // Dropping both models makes tap() and hover() find nothing to hit. The offset is left alone and
  // the rebuild is not counted.
  if (!layout_.valid) {
    axis_.reset();
    content_.reset();
    emit chartChanged();
    return;
  }
  // The content width is known only after the layout. With content 900 and viewport 300 an offset
  // of 700 becomes 600; with content narrower than the viewport the inner max keeps the upper
  // bound at 0, as std::clamp needs it not below the lower one.
  offset_ = std::clamp(offset_, 0.0, std::max(0.0, layout_.geometry.content - layout_.geometry.viewport));
  const HoldingsChartTheme theme = HoldingsChartTheme::of(theme_, accent_.rgba());
  if (kind_ == HoldingsWidgetKind::detail) {
    HoldingsDetailChartInput in;
    in.entries = &entries_;
    in.viewMode = viewMode_;
    in.showTitle = detailConfig_.showTitle;
    in.showBuildTargetLine = detailConfig_.showBuildTargetLine;
    in.width = width_;
    in.height = height_;
    in.theme = theme;
    in.locale = locale_;
    in.valueCaption = texts().dashboardHoldingsMarketValueLabel();
    in.pnlCaption = texts().dashboardHoldingsGroupPnlShort();
    in.costCaption = texts().portfolioCost();
    in.noPriceText = texts().portfolioNoPrice();
    // Each rebuild publishes a new const model, so a view still holding the previous pointer sees
    // no change under its hands.
    content_ = std::make_shared<const charts::ChartRenderModel>(buildHoldingsDetailChart(in, layout_));
    // The detail kind has no separate value column, which matches its axisWidth() of 0.
    axis_.reset();
  } else {
    HoldingsPnlChartInput in;
    in.entries = &entries_;
    in.viewMode = viewMode_;
    in.targetLines = targetLines();
    in.width = width_;
    in.height = height_;
    in.theme = theme;
    in.locale = locale_;
    in.noPriceText = texts().portfolioNoPrice();
    auto models = buildHoldingsPnlChart(in, layout_);
    // Axis and content are separate models built from one layout, so the two agree on the range of
    // entries in view.
    axis_ = std::make_shared<const charts::ChartRenderModel>(std::move(models.axis));
    content_ = std::make_shared<const charts::ChartRenderModel>(std::move(models.content));
  }
  ++rebuilds_;
  emit chartChanged();
}

void HoldingsWidgetModel::setScrollOffset(double offset) {
  // Stored even when no rebuild follows, so a later rebuild for another reason starts from the
  // latest position; clamping is left to rebuildChart().
  offset_ = offset;
  if (!layout_.valid || viewMode_ == HoldingsViewMode::global) return;
  // The value axis follows the entries in view: rebuild only when the
  // first or last index in view changes.
  const auto [start, end] = visibleEntryRange(static_cast<int>(entries_.size()), offset, layout_.geometry.extent,
                                              layout_.geometry.viewport);
  if (start == layout_.start && end == layout_.end) return;
  rebuildChart();
}

void HoldingsWidgetModel::pointerDown(double x, double y) { guard_.onPointerDown({x, y}); }
void HoldingsWidgetModel::pointerMove(double x, double y) { guard_.onPointerMove({x, y}); }
void HoldingsWidgetModel::pointerUp() { guard_.onPointerUp(); }
void HoldingsWidgetModel::pointerCancel() { guard_.onPointerCancel(); }

// Each scroll phase tells the guard to suppress, and tap() asks the guard first, so a drag need
// not open a dialog. The tooltip goes because its anchor moves with the content.
void HoldingsWidgetModel::scrollStarted() {
  guard_.suppress();
  tooltip_->hide();
}
void HoldingsWidgetModel::scrollMoved() { guard_.suppress(); }
void HoldingsWidgetModel::scrollEnded() {
  guard_.suppress();
  // Runs the range check once more for the resting position and rebuilds only if the entries in
  // view changed.
  setScrollOffset(offset_);
}

// Opens the detail dialog for the entry under the point and returns its index. A suppressed
// gesture, a missing chart, a miss or an index outside the entries gives -1 and leaves editing
// mode untouched.
int HoldingsWidgetModel::tap(double contentX, double contentY) {
  if (guard_.shouldSuppress() || !content_) return -1;
  const auto hit = content_->hitTest({contentX, contentY});
  if (!hit || hit->index < 0 || hit->index >= static_cast<int>(entries_.size())) return -1;
  exitEditing();
  tooltip_->hide();
  HoldingDetailDialogArgs args;
  args.entry = entries_[hit->index];
  args.entries = entries_;
  args.logicalId = context_.instance.effectiveLogicalId();
  args.displayCurrency = displayCurrency();
  args.accentColor = accent_.rgba();
  args.theme = HoldingsChartTheme::of(theme_, accent_.rgba());
  args.readOnly = context_.preview;
  // A preview offers the kinds found in its sample targets, in this fixed order and whatever the
  // widget kind: a sample with stop-loss and build targets gives build, then stop-loss. A live
  // widget offers the kinds that belong to its own chart.
  if (context_.preview) {
    for (HoldingTargetKind kind : {HoldingTargetKind::build, HoldingTargetKind::takeProfit, HoldingTargetKind::stopLoss}) {
      const bool occurs = std::any_of(previewTargets_.begin(), previewTargets_.end(),
                                      [&](const auto& t) { return t.second.contains(kind); });
      if (occurs) args.targetKinds.push_back(kind);
    }
  } else if (kind_ == HoldingsWidgetKind::detail) {
    args.targetKinds = {HoldingTargetKind::build};
  } else {
    args.targetKinds = {HoldingTargetKind::takeProfit, HoldingTargetKind::stopLoss};
  }
  auto* dialog = new HoldingDetailDialogModel(std::move(args), store_, locale_, this);
  connect(dialog, &HoldingDetailDialogModel::assetRequested, this, [this](const QString& assetId) {
    // The route function is looked up when the request arrives, so one set after the dialog opened
    // is still used; without one the request is dropped.
    if (assetRoute_) emit routeRequested(assetRoute_(assetId));
  });
  emit dialogRequested(dialog);
  return hit->index;
}

void HoldingsWidgetModel::hover(double contentX, double contentY, double windowX, double windowY) {
  // Hiding here also removes a tooltip that was shown before tooltips were turned off or the chart
  // went away.
  if (!tooltipsEnabled() || !content_) {
    tooltip_->hide();
    return;
  }
  const auto hit = content_->hitTest({contentX, contentY});
  if (!hit || hit->index < 0 || hit->index >= static_cast<int>(entries_.size())) {
    tooltip_->hide();
    return;
  }
  const auto& entry = entries_[hit->index];
  const auto card = kind_ == HoldingsWidgetKind::detail
                        ? holdingsDetailTooltipCard(texts(), locale_, theme_.market, entry)
                        : holdingsPnlTooltipCard(texts(), locale_, theme_.market, entry, targetLines());
  // Window minus content coordinates give the content's origin in the window, scrolling included;
  // adding the anchor places the card at the mark, not at the pointer. Content (250, 80), window
  // (300, 200) and anchor (240, 60) give (290, 180).
  tooltip_->show(card, QPointF(windowX - contentX + hit->anchor.x(), windowY - contentY + hit->anchor.y()));
}

void HoldingsWidgetModel::hoverExit() { tooltip_->hide(); }

}  // namespace cindral::dashboard
