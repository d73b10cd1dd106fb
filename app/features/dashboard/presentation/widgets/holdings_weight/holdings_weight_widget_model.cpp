/*
 * Turns weight metrics and target fractions into what QML binds to: a state, texts, a pie model
 * and its hit testing. On a live dashboard a binding object listens to the providers and pushes
 * their values in through the setters; a preview is filled in the constructor and gets no binding.
 * A change that affects the slices ends in rebuild(), which picks the state and the slices on
 * screen, then lets rebuildPie() lay them out for the last known pixel size. Taps and hovers are
 * resolved against that same pie, so a slice index refers to onScreen_.
 */
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_widget_model.h"

#include <nlohmann/json.hpp>

#include <QtQml>

#include "core/theme/theme_model.h"
#include "core/finance_settings/finance_settings.h"
#include "core/providers/providers.h"
#include "features/dashboard/data/holdings_targets_provider.h"
#include "features/dashboard/data/holdings_weight_provider.h"
#include "features/dashboard/data/widget_target_repository.h"
#include "features/dashboard/domain/widget_account_filter.h"
#include "features/dashboard/presentation/charts/chart_canvas.h"
#include "features/dashboard/presentation/dashboard_accent.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/holdings_preview_data.h"
#include "features/dashboard/presentation/widgets/holdings/holding_detail_dialog.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_qml.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_detail_dialog.h"
#include "features/portfolio/data/portfolio_service.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {
namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

// Keeps "no accent set" apart from a text, so the constructor can hand the theme's primary colour
// along as the alternative.
std::optional<QString> accentText(const DashboardWidgetInstance& instance) {
  if (!instance.accentColor) return std::nullopt;
  return QString::fromStdString(*instance.accentColor);
}

// Feeds one live model from the providers. It is a QObject child of that model and is deleted with
// it, so nobody else has to hold it. The container is kept by reference and must outlive both,
// since refresh() and the retry callback use it later.
class HoldingsWeightLiveBinding : public QObject {
 public:
  HoldingsWeightLiveBinding(ProviderContainer& scope, HoldingsWeightWidgetModel* model,
                            const DashboardWidgetInstance& instance)
      : QObject(model), scope_(scope), model_(model) {
    // Without a data source the widget covers all accounts. The request and the logical id are
    // filled in before the first listen, because the subscriptions and each later refresh() must
    // name the same provider entries.
    const WidgetAccountFilter filter =
        instance.dataSource ? readWidgetAccountFilter(*instance.dataSource) : WidgetAccountFilter::allAccounts();
    const HoldingsWeightConfig config = HoldingsWeightConfig::fromProps(instance.props);
    request_.accountIds = filter.filterIds();
    request_.displayCurrency = config.displayCurrency;
    request_.grouping = config.grouping;
    request_.cashMode = config.cashModeOfGrouping();
    request_.riskThresholds = config.riskThresholds;
    logicalId_ = instance.effectiveLogicalId();
    // Generic because the three providers deliver different types. The delivered value is ignored:
    // refresh() reads all the sources again, so metrics and targets reach the model together
    // whichever of them changed.
    auto again = [this](const auto&) { refresh(); };
    subscriptions_.push_back(scope_.listen(holdingsWeightMetricsProvider(request_), again));
    subscriptions_.push_back(scope_.listen(holdingsWeightTargetsProvider(logicalId_), again));
    subscriptions_.push_back(scope_.listen(baseCurrencyProvider, again));
    model_->setTargetStore(repositoryTargetStore(scope_.read(widgetTargetRepositoryProvider)));
    // Invalidates the kernel result as well as the metrics, so a retry does not just recompute
    // from the kernel result that was already held. The metrics provider is named without a
    // request here, so this is not tied to request_.
    model_->setRetry([this] {
      scope_.invalidate(portfolio::kernelResultProvider);
      scope_.invalidate(holdingsWeightMetricsProvider);
    });
    // Pushes what the providers hold now, so the model does not have to wait for the first change.
    refresh();
  }

 private:
  // The base currency goes in first, even when the metrics are loading or failed, because the
  // title may fall back to it.
  void refresh() {
    const auto base = scope_.read(baseCurrencyProvider);
    if (base.hasValue()) model_->setBaseCurrency(base.value());
    const auto metrics = scope_.read(holdingsWeightMetricsProvider(request_));
    // An error counts only when no value is held. A failed reload that still carries earlier
    // metrics passes on to setData() below, and the pie stays on screen.
    if (metrics.hasError() && !metrics.hasValue()) {
      model_->setError();
      return;
    }
    if (!metrics.hasValue()) {
      model_->setLoading();
      return;
    }
    model_->setData(metrics.value(), scope_.read(holdingsWeightTargetsProvider(logicalId_)));
  }

  ProviderContainer& scope_;
  HoldingsWeightWidgetModel* model_;
  HoldingsWeightRequest request_;
  std::string logicalId_;
  // Declared last and therefore destroyed first, while the fields that refresh() reads still
  // exist.
  std::vector<ProviderSubscription> subscriptions_;
};

}  // namespace

HoldingsWeightWidgetModel::HoldingsWeightWidgetModel(DashboardWidgetBuildContext context,
                                                     const DashboardWidgetPreviewData* previewData, QObject* parent)
    : QObject(parent),
      context_(std::move(context)),
      theme_(AppTheme::fallback(Brightness::light)),
      tooltip_(new charts::DashboardChartTooltipOverlay(this)) {
  // Without a ThemeModel the light fallback theme stays. The theme has to be settled before
  // accent_ is computed below, since its primary colour is the default accent.
  if (ThemeModel* tm = ThemeModel::instance()) {
    theme_ = tm->theme();
    connect(tm, &ThemeModel::changed, this, [this, tm] { setTheme(tm->theme()); });
  }
  config_ = HoldingsWeightConfig::fromProps(context_.instance.props);
  accent_ = dashboardAccentColor(accentText(context_.instance), QColor::fromRgba(theme_.colors.primary));
  baseCurrency_ = QString::fromStdString(context_.baseCurrency.empty() ? std::string("USD") : context_.baseCurrency);
  if (context_.preview) {
    // Previews read nothing: the preview data handed in, else the sample.
    if (previewData && previewData->holdingsWeight) {
      setData(previewData->holdingsWeight->metrics, previewData->holdingsWeight->targetWeights);
    } else {
      const std::string base = baseCurrency_.toStdString();
      setData(holdingsWeightPreviewMetrics(base, config_.cashModeOfGrouping(), config_.displayCurrency.value_or(base),
                                           config_.grouping, config_.riskThresholds),
              holdingsWeightPreviewTargets(config_.grouping));
    }
  }
}

// The tooltip is a child object and is deleted only later, by the QObject destructor, so the
// pointer is still valid here.
HoldingsWeightWidgetModel::~HoldingsWeightWidgetModel() { tooltip_->hide(); }

// The currency the metrics were computed in wins, so the title matches the amounts shown. Before
// any metrics arrive, the configured currency is used, then the base currency.
std::string HoldingsWeightWidgetModel::displayCurrency() const {
  if (metrics_ && !metrics_->displayCurrency.empty()) return metrics_->displayCurrency;
  return config_.displayCurrency.value_or(baseCurrency_.toStdString());
}

QString HoldingsWeightWidgetModel::title() const {
  return holdingsWeightGroupingLabel(texts(), config_.grouping) + QStringLiteral(" · ") +
         QString::fromStdString(displayCurrency());
}

void HoldingsWeightWidgetModel::setLoading() {
  if (metrics_) return;  // a reload keeps the last data on screen
  state_ = QStringLiteral("loading");
  message_.clear();
  rebuild();
}

// Drops the metrics, so no old slices stay behind the message, and the next setLoading() is not
// skipped. An empty argument selects the standard error text.
void HoldingsWeightWidgetModel::setError(QString message) {
  metrics_.reset();
  state_ = QStringLiteral("error");
  message_ = message.isEmpty() ? texts().dashboardHoldingsWeightError() : std::move(message);
  rebuild();
}

void HoldingsWeightWidgetModel::setData(HoldingsWeightMetrics metrics, HoldingsWeightTargets targets) {
  metrics_ = std::move(metrics);
  targets_ = std::move(targets);
  rebuild();
}

// Emits only changed(): the slices and the pie do not depend on the base currency, but the title
// may.
void HoldingsWeightWidgetModel::setBaseCurrency(QString code) {
  if (code.isEmpty() || code == baseCurrency_) return;
  baseCurrency_ = std::move(code);
  emit changed();
}

void HoldingsWeightWidgetModel::setConfiguration(const nlohmann::ordered_json& props, DashboardWidgetSize size) {
  const HoldingsWeightConfig next = HoldingsWeightConfig::fromProps(props);
  // Has to compare with the old config_ and size, so it comes before both are overwritten. Other
  // changes, such as showTitle, leave an expanded pie expanded.
  if (next.grouping != config_.grouping || size != context_.size) allShown_ = false;
  config_ = next;
  context_.size = size;
  context_.instance.props = props;
  rebuild();
}

void HoldingsWeightWidgetModel::setTheme(const AppThemeData& theme) {
  // Asked before theme_ is replaced: an accent equal to the old primary colour moves to the new
  // one, while a different accent survives the theme change. A custom accent that happens to equal
  // the old primary moves along too.
  const bool primaryAccent = accent_ == QColor::fromRgba(theme_.colors.primary);
  theme_ = theme;
  if (primaryAccent) accent_ = QColor::fromRgba(theme_.colors.primary);
  rebuild();
}

void HoldingsWeightWidgetModel::setLocale(const QLocale& locale) {
  locale_ = locale;
  rebuild();
}

void HoldingsWeightWidgetModel::setHoverPlatform(bool hover) {
  hoverPlatform_ = hover;
  emit changed();
}

// Derives the state, the slices on screen and their targets from the stored inputs. Both lists are
// cleared first, so each path that does not fill them leaves an empty pie.
void HoldingsWeightWidgetModel::rebuild() {
  onScreen_.clear();
  visibleTargets_.clear();
  // While loading without metrics, or after an error, this block is skipped and the state and
  // message written by the setter remain.
  if (state_ != QLatin1String("error") && metrics_) {
    const auto& all = metrics_->slices;
    // The first matching case wins: a missing exchange rate is reported even when the account
    // count is zero as well.
    if (metrics_->fxMissing) {
      state_ = QStringLiteral("empty");
      message_ = texts().dashboardHoldingsFxMissing(QString::fromStdString(displayCurrency()));
    } else if (metrics_->accountCount == 0) {
      state_ = QStringLiteral("empty");
      message_ = texts().dashboardDataOverviewNoAccountsSelected();
    } else {
      const bool small = context_.size == DashboardWidgetSize::small;
      onScreen_ = !small || allShown_ ? all : collapseHoldingsWeightSlices(all);
      // Matched after the merge and with the full list at hand, because a combined slice stands
      // for slices that are no longer in onScreen_.
      visibleTargets_ = holdingsWeightVisibleTargets(all, targets_, onScreen_);
      if (onScreen_.empty()) {
        state_ = QStringLiteral("empty");
        message_ = texts().dashboardHoldingsWeightEmpty();
      } else {
        state_ = QStringLiteral("data");
        message_.clear();
      }
    }
  }
  if (onScreen_.empty()) tooltip_->hide();
  rebuildPie();
  emit changed();
}

// Also called alone by setChartSize(), since a new pixel size alters only the geometry. A fresh
// immutable model is allocated each time, so a canvas still holding the previous pointer never
// sees it change.
void HoldingsWeightWidgetModel::rebuildPie() {
  HoldingsWeightPieInput in;
  in.slices = onScreen_;
  in.size = context_.size;
  in.visibleTargets = visibleTargets_;
  in.theme = HoldingsWeightChartTheme::of(theme_, accent_.rgba());
  in.locale = locale_;
  pie_ = buildHoldingsWeightPie(texts(), in, width_, height_);
  model_ = std::make_shared<const charts::ChartRenderModel>(pie_.model);
  emit chartChanged();
}

// Holds a null pointer until the first rebuildPie(), as on a live model before its binding has
// run.
QVariant HoldingsWeightWidgetModel::pieModel() const { return QVariant::fromValue(model_); }

// Offered only after the user has expanded the merged slices, and only if collapsing would merge
// something again.
bool HoldingsWeightWidgetModel::showCollapse() const {
  return state_ == QLatin1String("data") && context_.size == DashboardWidgetSize::small && allShown_ && metrics_ &&
         shouldCollapseHoldingsWeightSlices(metrics_->slices);
}

QString HoldingsWeightWidgetModel::semanticsLabel() const {
  const QString label = holdingsWeightSemanticsLabel(texts(), locale_, config_.grouping, onScreen_);
  const QString note = footnote();
  return note.isEmpty() ? label : label + QStringLiteral(", ") + note;
}

QString HoldingsWeightWidgetModel::footnote() const {
  // Only beside the slices (or their absence): an FX or account message
  // says nothing of prices.
  const bool shown = state_ == QLatin1String("data") ||
                     (state_ == QLatin1String("empty") && metrics_ && !metrics_->fxMissing && metrics_->accountCount > 0);
  if (!shown || !metrics_ || metrics_->unpriced.empty()) return {};
  QStringList names;
  for (const auto& n : metrics_->unpriced) names << QString::fromStdString(n);
  return texts().dashboardHoldingsWeightPricedOnly(locale_.createSeparatedList(names));
}

QString HoldingsWeightWidgetModel::hint() const {
  return context_.size == DashboardWidgetSize::small ? texts().dashboardHoldingsWeightChartHintSmall()
                                                     : texts().dashboardHoldingsWeightChartHintMedium();
}

// Editing and preview both count as not interactive; the platform's hover ability then decides
// whether a tooltip behaviour exists.
bool HoldingsWeightWidgetModel::tooltipsEnabled() const {
  return charts::dashboardChartTooltipBehavior(!context_.editing && !context_.preview, hoverPlatform_).has_value();
}

void HoldingsWeightWidgetModel::setEditing(bool editing) {
  if (editing == context_.editing) return;
  context_.editing = editing;
  if (editing) tooltip_->hide();
  emit changed();
}

// The host is told first. If its callback already cleared the flag through setEditing(), the
// second call returns early and changed() is not emitted twice.
void HoldingsWeightWidgetModel::exitEditing() {
  if (context_.onExitEditing) context_.onExitEditing();
  setEditing(false);
}

// An unchanged size returns early, so repeated layout calls do not rebuild the pie.
void HoldingsWeightWidgetModel::setChartSize(double width, double height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  rebuildPie();
}

void HoldingsWeightWidgetModel::collapse() {
  exitEditing();
  allShown_ = false;
  rebuild();
}

void HoldingsWeightWidgetModel::retry() {
  if (retry_) retry_();
}

// An index outside onScreen_ gives an empty card. The target row appears only for a slice that has
// a target; a target of 0.25 reads as 25 percent.
charts::DashboardChartTooltipCard HoldingsWeightWidgetModel::tooltipCard(int index) const {
  charts::DashboardChartTooltipCard card;
  if (index < 0 || index >= static_cast<int>(onScreen_.size())) return card;
  const auto& s = onScreen_[index];
  card.title = holdingsWeightSliceLabel(texts(), s);
  card.rows.push_back({texts().holdingsAmount(), formatCompactAmount(locale_, s.amount)});
  // The pie may hold fewer shares than there are slices, for example none when it could not be
  // laid out; the share then reads as zero.
  const double share = index < static_cast<int>(pie_.shares.size()) ? pie_.shares[index] : 0;
  card.rows.push_back({texts().dashboardHoldingsWeightDetailShare(), formatHoldingsWeightPercent(locale_, share)});
  if (const auto it = visibleTargets_.find(s.id); it != visibleTargets_.end()) {
    card.rows.push_back({texts().dashboardHoldingsWeightTarget(), formatHoldingsWeightPercent(locale_, it->second.toDouble())});
  }
  return card;
}

// The first pair of coordinates is in the pie's own space and serves the hit test; the second is
// in window space and places the card. Disabled tooltips take the same path as a miss, so a card
// that is still open gets hidden.
void HoldingsWeightWidgetModel::hover(double x, double y, double windowX, double windowY) {
  const int index = tooltipsEnabled() ? holdingsWeightSliceAt(pie_, {x, y}) : -1;
  if (index < 0) {
    tooltip_->hide();
    return;
  }
  tooltip_->show(tooltipCard(index), QPointF(windowX, windowY));
}

// QML has to forward the pointer events before calling this, because guard_ judges from them
// whether the gesture counts as a tap. A miss returns before exitEditing(), so tapping beside the
// pie does not end editing.
int HoldingsWeightWidgetModel::tap(double x, double y) {
  if (guard_.shouldSuppress() || !metrics_) return -1;
  const int index = holdingsWeightSliceAt(pie_, {x, y});
  if (index < 0 || index >= static_cast<int>(onScreen_.size())) return -1;
  exitEditing();
  tooltip_->hide();
  const HoldingsWeightSlice slice = onScreen_[index];
  // The combined slice opens no dialog but expands in place. The index returned is its position
  // before the rebuild and no longer identifies it in the new onScreen_.
  if (slice.kind == HoldingsWeightSliceKind::other) {
    allShown_ = true;
    rebuild();
    return index;
  }
  HoldingsWeightSliceDialogArgs args;
  args.slice = slice;
  args.slicesOnScreen = onScreen_;
  args.metrics = *metrics_;
  args.grouping = config_.grouping;
  args.accentColor = accent_.rgba();
  args.logicalId = context_.instance.effectiveLogicalId();
  // The dialog gets the full target map, not visibleTargets_, which is matched to the slices on
  // screen.
  args.targets = targets_;
  // Without a store there is nowhere to save targets, so the dialog is read-only just as in a
  // preview.
  args.readOnly = context_.preview || !store_;
  emit dialogRequested(new HoldingsWeightSliceDialogModel(std::move(args), store_, locale_));
  return index;
}

QObject* makeHoldingsWeightWidgetViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                           const DashboardWidgetPreviewData* previewData, QObject* parent) {
  auto* model = new HoldingsWeightWidgetModel(context, previewData, parent);
  // The result is not stored: the constructor makes the binding a child of the model.
  if (!context.preview) new HoldingsWeightLiveBinding(scope, model, context.instance);
  return model;
}

// Later calls return at once, so neither the QML types nor the view are registered twice. The
// types come before the view, whose QML relies on them, and are uncreatable because instances come
// from C++.
void registerHoldingsWeightDashboardWidget() {
  static bool done = false;
  if (done) return;
  done = true;
  registerHoldingsWidgetQmlTypes();
  const char* uri = "Cindral.Dashboard.HoldingsWeight";
  qmlRegisterUncreatableType<HoldingsWeightWidgetModel>(uri, 1, 0, "HoldingsWeightWidgetModel", QStringLiteral("From C++"));
  qmlRegisterUncreatableType<HoldingsWeightSliceDialogModel>(uri, 1, 0, "HoldingsWeightSliceDialogModel",
                                                             QStringLiteral("From C++"));
  registerDashboardWidgetView({"holdings_weight", kHoldingsWeightWidgetUrl, makeHoldingsWeightWidgetViewModel});
}

}  // namespace cindral::dashboard
