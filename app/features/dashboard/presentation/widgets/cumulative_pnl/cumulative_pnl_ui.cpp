/*
 * Keeps the widget's state and derives from it the texts and chart input that the view shows.
 * Metrics, settings, theme and locale are stored by their setters and pass through rebuild, which
 * makes the layout afresh, feeds the chart and then emits changed. A preview takes the same route,
 * with sample metrics handed to setMetrics. Taps travel the other way: the chart reports a group
 * index, and openGroup answers with a dialog model sent out by signal.
 */
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_ui.h"

#include <QStringList>

#include "core/theme/theme_model.h"
#include "features/dashboard/presentation/dashboard_accent.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_chart.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_detail_dialog.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_preview_data.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_toolkit.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Picks either a message or a total with its groups, never both. When a message is set, total and
// totalText stay empty, and the accessible label carries the message in their place.
CumulativePnlViewLayout cumulativePnlViewLayout(const AppLocalizations& t, const QLocale& locale,
                                                const CumulativePnlMetrics& metrics, const QString& emptyMessage) {
  CumulativePnlViewLayout out;
  const QString currency = qs(metrics.displayCurrency);
  out.title = t.dashboardCumulativePnlWidgetTitle() + QStringLiteral(" · ") + currency;
  // The first match wins, so the order is a priority: a missing rate hides the account message,
  // and an empty selection is reported as such and not as a lack of groups.
  if (metrics.missingFxRate)
    out.message = t.dashboardHoldingsFxMissing(currency);
  else if (metrics.accountCount == 0)
    out.message = t.dashboardDataOverviewNoAccountsSelected();
  else if (metrics.groups.empty())
    out.message = emptyMessage;

  // The parts are in reading order: title with currency, then the message or the total and one
  // entry per group, then the note on unpriced holdings.
  QStringList parts{t.dashboardCumulativePnlWidgetTitle() + QLatin1Char(' ') + currency};
  if (!out.message.isEmpty()) {
    parts.append(out.message);
  } else {
    out.total = metrics.totalNet();
    out.totalText = t.dashboardCumulativePnlTotal() + QLatin1Char(' ') + formatCompactSignedAmount(locale, out.total);
    parts.append(t.dashboardCumulativePnlTotal() + QLatin1Char(' ') +
                 formatCompactSignedAmount(locale, metrics.totalProfit() + metrics.totalLoss()));
    for (const CumulativePnlGroup& g : metrics.groups) parts.append(cumulativePnlRowSemantics(t, locale, g));
  }
  // A holding without a price has no unrealised gain to add: the total and
  // the groups are short of it (an FX or account message says nothing of it).
  if (metrics.unpricedHoldings && !metrics.missingFxRate && metrics.accountCount > 0) {
    out.incompleteNote = t.dashboardDailyPnlIncompleteDay();
    parts.append(out.incompleteNote);
  }
  out.accessibleLabel = parts.join(QStringLiteral(", "));
  return out;
}

// The order in the body matters: showPreview reads config_ and base_ and ends in rebuild, which
// needs the theme and the chart, so it runs last. The context parameter has been moved from, so
// the body reads context_ instead.
CumulativePnlWidgetModel::CumulativePnlWidgetModel(DashboardWidgetBuildContext context, QObject* parent)
    : QObject(parent),
      context_(std::move(context)),
      theme_(AppTheme::fallback(Brightness::light)),
      chart_(new CumulativePnlChartModel(this)) {
  // There may be no ThemeModel instance, in which case the light fallback stays. Passing this as
  // the connection's context ends the connection when the widget model is destroyed.
  if (ThemeModel* tm = ThemeModel::instance()) {
    theme_ = tm->theme();
    connect(tm, &ThemeModel::changed, this, [this, tm] { setTheme(tm->theme()); });
  }
  config_ = CumulativePnlConfig::fromProps(context_.instance.props);
  // An empty code leaves the member's default of "USD" in place.
  if (!context_.baseCurrency.empty()) base_ = qs(context_.baseCurrency);
  connect(chart_, &CumulativePnlChartModel::groupTapped, this, &CumulativePnlWidgetModel::openGroup);
  if (context_.preview) showPreview();
}

CumulativePnlWidgetModel::~CumulativePnlWidgetModel() = default;

QObject* CumulativePnlWidgetModel::chartObject() const { return chart_; }

// An instance without a data source counts as covering all accounts. The result is a value built
// from the current settings, so it does not follow later changes.
CumulativePnlRequest CumulativePnlWidgetModel::request() const {
  const WidgetAccountFilter filter = context_.instance.dataSource ? readWidgetAccountFilter(*context_.instance.dataSource)
                                                                  : WidgetAccountFilter::allAccounts();
  return CumulativePnlRequest{filter.filterIds(), config_.displayCurrency, config_.grouping, config_.riskThresholds,
                              config_.includeHistoricalPnl};
}

void CumulativePnlWidgetModel::setLoading() {
  if (metrics_) return;  // a reload keeps the last numbers on screen
  state_ = QStringLiteral("loading");
  rebuild();
}

// Dropping the metrics lets a following setLoading show the loading state; with metrics kept it
// would return early. An empty callback is accepted, and canRetry then stays false.
void CumulativePnlWidgetModel::setFailed(std::function<void()> retry) {
  metrics_.reset();
  state_ = QStringLiteral("error");
  retry_ = std::move(retry);
  rebuild();
}

// The stored retry callback is left alone here, since canRetry also requires the error state.
void CumulativePnlWidgetModel::setMetrics(CumulativePnlMetrics metrics) {
  metrics_ = std::move(metrics);
  state_ = QStringLiteral("data");
  rebuild();
}

// A live model needs no rebuild: with data, the layout uses the currency carried by the metrics,
// and base_ only feeds the title of the other states. A preview has to make its sample again
// because the base currency is an input to it.
void CumulativePnlWidgetModel::setBaseCurrency(const QString& code) {
  const QString next = code.isEmpty() ? QStringLiteral("USD") : code;
  if (next == base_) return;
  base_ = next;
  if (context_.preview) {
    showPreview();
    return;
  }
  emit changed();
}

void CumulativePnlWidgetModel::setTheme(const AppThemeData& theme) {
  if (theme == theme_) return;
  theme_ = theme;
  rebuild();
}

// There is deliberately no check for an equal locale: retranslate relies on the rebuild to fetch
// the texts again even when the locale itself is the same.
void CumulativePnlWidgetModel::setLocale(const QLocale& locale) {
  locale_ = locale;
  rebuild();
}

void CumulativePnlWidgetModel::retranslate() { setLocale(QLocale()); }

// The chart is told whether it is interactive as part of its input, so a change of mode has to go
// through rebuild.
void CumulativePnlWidgetModel::setEditing(bool editing) {
  if (editing == context_.editing) return;
  context_.editing = editing;
  rebuild();
}

// A live model keeps its present metrics and redraws them with the new size and accent; figures
// for a changed grouping or account filter must arrive through setMetrics. A preview regroups its
// sample at once.
void CumulativePnlWidgetModel::setInstance(const DashboardWidgetInstance& instance, DashboardWidgetSize size) {
  context_.instance = instance;
  context_.size = size;
  config_ = CumulativePnlConfig::fromProps(instance.props);
  if (context_.preview) {
    showPreview();
    return;
  }
  rebuild();
}

void CumulativePnlWidgetModel::showPreview() {
  const std::string base = base_.toStdString();
  // The include-historical setting has no part in the sample.
  setMetrics(cumulativePnlPreviewMetrics(base, config_.displayCurrency.value_or(base), config_.grouping,
                                         config_.riskThresholds));
}

// layout_ is cleared outside the data state, so the title is then put together from the base
// currency.
QString CumulativePnlWidgetModel::title() const {
  if (state_ == QLatin1String("data")) return layout_.title;
  return AppLocalizations::of().dashboardCumulativePnlWidgetTitle() + QStringLiteral(" · ") + base_;
}

QString CumulativePnlWidgetModel::accessibleLabel() const {
  if (state_ == QLatin1String("data")) return layout_.accessibleLabel;
  return title();
}

QString CumulativePnlWidgetModel::accessibleHint() const {
  return AppLocalizations::of().dashboardCumulativePnlChartHint();
}

QColor CumulativePnlWidgetModel::accent() const {
  const std::optional<QString> stored =
      context_.instance.accentColor ? std::optional<QString>(qs(*context_.instance.accentColor)) : std::nullopt;
  return dashboardAccentColor(stored, QColor::fromRgba(theme_.colors.primary));
}

QString CumulativePnlWidgetModel::errorText() const { return AppLocalizations::of().dashboardCumulativePnlError(); }

// The check also protects the call itself, as invoking an empty std::function throws.
void CumulativePnlWidgetModel::retry() {
  if (canRetry()) retry_();
}

void CumulativePnlWidgetModel::rebuild() {
  CumulativePnlChartModel::Input in;
  if (state_ == QLatin1String("data") && metrics_) {
    layout_ = cumulativePnlViewLayout(AppLocalizations::of(), locale_, *metrics_,
                                      AppLocalizations::of().dashboardCumulativePnlEmpty());
    // With a message set, the chart is given no groups, so nothing is drawn or tappable behind the
    // text.
    if (layout_.message.isEmpty()) in.groups = metrics_->groups;
    in.currency = qs(metrics_->displayCurrency);
  } else {
    // Clears the texts of earlier metrics, so a failed reload leaves no old total behind.
    layout_ = {};
  }
  in.size = context_.size;
  in.interactive = interactive();
  in.theme = HoldingsChartTheme::of(theme_, accent().rgba());
  in.locale = locale_;
  // The chart is updated before changed is emitted, so that handlers of the signal find it in step
  // with the layout.
  chart_->setInput(std::move(in));
  emit changed();
}

// The index refers to the chart's own list, so both the bounds check and the lookup use that list
// and not metrics_. Taps while editing or in a preview are dropped here as well.
void CumulativePnlWidgetModel::openGroup(int index) {
  if (!interactive() || index < 0 || index >= chart_->count()) return;
  CumulativePnlDetailArgs args;
  args.group = chart_->groups()[static_cast<std::size_t>(index)];
  args.groups = chart_->groups();
  args.currency = metrics_ ? qs(metrics_->displayCurrency) : base_;
  args.accent = accent();
  args.market = theme_.market;
  emit dialogRequested(new CumulativePnlDetailDialogModel(std::move(args), locale_, this));
}

}  // namespace cindral::dashboard
