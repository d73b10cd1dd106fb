/*
 * Keeps the state of one profit-and-loss widget and turns it into messages, legend entries, a
 * spoken summary and chart inputs. A setter that changes something goes through refresh(), which
 * derives all of these again, hands the inputs to the chart model and signals the view. A preview
 * fills itself with sample data, while a live body is fed by a provider subscription set up in
 * makePnlStatisticsWidgetModel(). When the request changes, requestChanged first stores the range
 * on screen per widget id and then replaces the subscription, so the choice outlasts this model.
 */
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_widget.h"

#include <QColor>
#include <QVariantMap>

#include <string>
#include <unordered_map>
#include <utility>

#include "core/theme/theme_model.h"
#include "core/finance_settings/finance_settings.h"
#include "core/formatting/dashboard_formatter.h"
#include "core/providers/providers.h"
#include "features/dashboard/data/pnl_providers.h"
#include "features/dashboard/presentation/charts/chart_canvas.h"
#include "features/dashboard/presentation/dashboard_accent.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/provider_bindings.h"
#include "features/portfolio/data/portfolio_service.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Both arrays need exactly three entries, since rangesOf() returns either one as the same array
// type.
constexpr std::array kDailyRanges{PnlStatisticsRange::month1, PnlStatisticsRange::month6, PnlStatisticsRange::month12};
constexpr std::array kMonthlyRanges{PnlStatisticsRange::year1, PnlStatisticsRange::year3, PnlStatisticsRange::year5};

const std::array<PnlStatisticsRange, 3>& rangesOf(PnlStatisticsPeriod period) {
  return period == PnlStatisticsPeriod::daily ? kDailyRanges : kMonthlyRanges;
}

// An instance without a data source is read as JSON null, so the reader decides what no filter
// means.
WidgetAccountFilter filterOf(const DashboardWidgetInstance& instance) {
  return readWidgetAccountFilter(instance.dataSource.value_or(nlohmann::ordered_json()));
}

}  // namespace

PnlStatisticsTheme currentPnlStatisticsTheme(QRgb* primary) {
  const AppThemeData theme = ThemeModel::instance() ? ThemeModel::instance()->theme() : AppTheme::fallback(Brightness::light);
  if (primary) *primary = theme.colors.primary;
  // Filled by position, so the order must follow the fields of PnlStatisticsTheme; two swapped
  // colours would still compile.
  return PnlStatisticsTheme{theme.colors.secondary, theme.colors.tertiary, theme.derived.onSurfaceVariant,
                            theme.colors.outlineVariant, theme.brightness == Brightness::dark,
                            theme.colors.surface};
}

// The chip's choice survives only while the stored period and range are both unchanged. With daily
// and month1 stored and month6 on screen, a new title setting keeps month6, but storing month12
// switches the screen to month12. A stored range that does not fit the period gives way to the
// period's first range.
PnlStatisticsRange pnlRangeAfterUpdate(const PnlStatisticsConfig& before, const PnlStatisticsConfig& after,
                                       PnlStatisticsRange shown) {
  if (before.period == after.period && before.range == after.range && rangeSupports(shown, after.period)) return shown;
  return rangeSupports(after.range, after.period) ? after.range : firstRangeOf(after.period);
}

PnlStatisticsWidgetModel::PnlStatisticsWidgetModel(const DashboardWidgetBuildContext& context, QObject* parent)
    : QObject(parent), instance_(context.instance), preview_(context.preview), editing_(context.editing) {
  // Created before anything else because refresh(), which the constructor reaches on both paths
  // below, passes its inputs to the chart.
  chart_ = new PnlStatisticsChartModel(this);
  size_ = context.size;
  if (!context.baseCurrency.empty()) base_ = qs(context.baseCurrency);
  theme_ = currentPnlStatisticsTheme(&primary_);
  // With this model as the context object, the connection ends when the model is destroyed.
  if (ThemeModel* tm = ThemeModel::instance()) {
    connect(tm, &ThemeModel::changed, this, [this] {
      QRgb primary = 0;
      const PnlStatisticsTheme theme = currentPnlStatisticsTheme(&primary);
      setTheme(theme, primary);
    });
  }
  config_ = PnlStatisticsConfig::fromProps(instance_.props);
  filter_ = filterOf(instance_);
  range_ = rangeSupports(config_.range, config_.period) ? config_.range : firstRangeOf(config_.period);
  if (preview_) showPreviewData();
  else refresh();
}

// The old request and range are taken before any field changes, and the new range is worked out
// while config_ still holds the old props. Assigning config_ earlier would compare the new props
// with themselves and keep a range that the user has just replaced in the editor.
void PnlStatisticsWidgetModel::updateInstance(const DashboardWidgetInstance& instance, bool editing) {
  const PnlStatisticsConfig next = PnlStatisticsConfig::fromProps(instance.props);
  const PnlStatisticsRange before = range_;
  const PnlStatisticsRequest oldRequest = request();
  range_ = pnlRangeAfterUpdate(config_, next, range_);
  config_ = next;
  instance_ = instance;
  filter_ = filterOf(instance_);
  editing_ = editing;
  if (preview_) {
    showPreviewData();
  } else {
    refresh();
    // Props that touch only the looks, such as the title switch, leave the request equal and keep
    // the running subscription.
    if (request() != oldRequest || before != range_) emit requestChanged();
  }
}

// Here config_ already holds the new props and `before` the ones the range was chosen under, the
// reverse of updateInstance(). Nothing is signalled when the carried range is already on screen.
void PnlStatisticsWidgetModel::carryChosenRange(const PnlStatisticsConfig& before, PnlStatisticsRange chosen) {
  const PnlStatisticsRange next = pnlRangeAfterUpdate(before, config_, chosen);
  if (next == range_ || !rangeSupports(next, config_.period)) return;
  range_ = next;
  if (preview_) {
    showPreviewData();
  } else {
    refresh();
    emit requestChanged();
  }
}

void PnlStatisticsWidgetModel::setSize(DashboardWidgetSize size) {
  if (size_ == size) return;
  size_ = size;
  refresh();
}

// A blank code falls back to USD and others are trimmed and upper-cased, so " eur " becomes "EUR".
// The sample is built in the base currency and has to be made again; a live request does not
// contain it, so a refresh is enough there.
void PnlStatisticsWidgetModel::setBaseCurrency(const QString& code) {
  const QString next = code.trimmed().isEmpty() ? QStringLiteral("USD") : code.trimmed().toUpper();
  if (next == base_) return;
  base_ = next;
  if (preview_) showPreviewData();
  else refresh();
}

void PnlStatisticsWidgetModel::setTheme(const PnlStatisticsTheme& theme, QRgb primary) {
  theme_ = theme;
  primary_ = primary;
  refresh();
}

// Data and retry callback are dropped together with the state change, so no message, legend or
// chart of an earlier result stays behind.
void PnlStatisticsWidgetModel::setLoading() {
  state_ = QStringLiteral("loading");
  data_.reset();
  retry_ = nullptr;
  refresh();
}

void PnlStatisticsWidgetModel::setFailed(std::function<void()> retry) {
  state_ = QStringLiteral("error");
  data_.reset();
  retry_ = std::move(retry);
  refresh();
}

// The data becomes immutable and shared: the chart inputs point to the same object, and a later
// result replaces the pointer, not the contents.
void PnlStatisticsWidgetModel::setData(PnlStatisticsData data) {
  state_ = QStringLiteral("data");
  data_ = std::make_shared<const PnlStatisticsData>(std::move(data));
  retry_ = nullptr;
  refresh();
}

void PnlStatisticsWidgetModel::showPreviewData() {
  state_ = QStringLiteral("data");
  data_ = std::make_shared<const PnlStatisticsData>(previewPnlStatisticsData(config_, base_.toStdString(), range_));
  refresh();
}

// Built from the current fields at each call, which lets updateInstance() compare the request
// before and after. The range is the one on screen, not the stored one.
PnlStatisticsRequest PnlStatisticsWidgetModel::request() const {
  PnlStatisticsRequest r;
  if (filter_) r.accountIds = filter_->filterIds();
  r.displayCurrency = config_.displayCurrency;
  r.period = config_.period;
  r.range = range_;
  r.benchmarkAssetId = config_.benchmarkAssetId;
  return r;
}

// The currency of the loaded data comes first, then the configured one, then the base currency.
// While loading, a widget set to EUR over a USD base already reads EUR.
QString PnlStatisticsWidgetModel::title() const {
  const AppLocalizations& t = AppLocalizations::of();
  QString currency;
  if (data_) currency = qs(data_->displayCurrency);
  else currency = config_.displayCurrency ? qs(*config_.displayCurrency) : base_;
  return t.dashboardPnlStatisticsWidgetTitle() + QStringLiteral(" · ") + currency;
}

QString PnlStatisticsWidgetModel::sizeKey() const { return qs(std::string(storageKey(size_))); }

QColor PnlStatisticsWidgetModel::accent() const {
  return dashboardAccentColor(instance_.accentColor ? std::optional<QString>(qs(*instance_.accentColor)) : std::nullopt,
                              QColor::fromRgba(primary_));
}

QVariantList PnlStatisticsWidgetModel::ranges() const {
  const AppLocalizations& t = AppLocalizations::of();
  QVariantList out;
  for (PnlStatisticsRange r : rangesOf(config_.period)) {
    const QString id = qs(std::string(storageKey(r)));
    out.push_back(QVariantMap{{QStringLiteral("id"), id},
                              {QStringLiteral("key"), QStringLiteral("pnl_statistics_range_") + id},
                              {QStringLiteral("label"), pnlRangeLabel(t, r)},
                              {QStringLiteral("selected"), r == range_}});
  }
  return out;
}

QString PnlStatisticsWidgetModel::rangeKey() const { return qs(std::string(storageKey(range_))); }

QVariantList PnlStatisticsWidgetModel::legend() const {
  QVariantList groups;
  if (!large()) return groups;
  std::vector<PnlStatisticsLine> order;
  for (const auto& item : legend_)
    if (std::find(order.begin(), order.end(), item.line) == order.end()) order.push_back(item.line);
  for (PnlStatisticsLine line : order) {
    QVariantList items;
    for (const auto& item : legend_) {
      if (item.line != line) continue;
      items.push_back(QVariantMap{{QStringLiteral("color"), QColor::fromRgba(item.color)},
                                  {QStringLiteral("label"), item.label},
                                  {QStringLiteral("percent"), item.percent},
                                  {QStringLiteral("soft"), item.soft}});
    }
    groups.push_back(QVariantMap{{QStringLiteral("line"), qs(std::string(storageKey(line)))},
                                 {QStringLiteral("items"), items}});
  }
  return groups;
}

// Only ids of the current period's chips match; another id, even one of the other period, changes
// nothing.
void PnlStatisticsWidgetModel::selectRange(const QString& storageId) {
  for (PnlStatisticsRange r : rangesOf(config_.period)) {
    if (storageId == qs(std::string(storageKey(r)))) {
      selectRange(r);
      return;
    }
  }
}

void PnlStatisticsWidgetModel::selectRange(PnlStatisticsRange range) {
  if (!rangeSupports(range, config_.period)) return;
  const bool changedRange = range != range_;
  range_ = range;
  // The sample is rebuilt even for the same range, and no request is signalled because a preview
  // has no subscription.
  if (preview_) {
    showPreviewData();
    return;
  }
  if (changedRange) {
    // Another request: its loading state until its own data comes.
    state_ = QStringLiteral("loading");
    data_.reset();
    refresh();
    // Must come last: the new subscription may deliver a value at once, and a loading state set
    // afterwards would cover it.
    emit requestChanged();
  }
}

void PnlStatisticsWidgetModel::retry() {
  if (canRetry()) retry_();
}

// Texts translated on reading, such as the title and range labels, are fetched again through the
// changed signal that refresh() emits.
void PnlStatisticsWidgetModel::retranslate() {
  // The chart formats its axis with the locale it was made in.
  chart_->setFormatter(DashboardFormatter::current());
  refresh();
}

// Derives messages, legend and summary from the data, or clears them without data, where the title
// serves as the summary. Every property with a notifier shares the one changed signal, so the view
// reads them all again.
void PnlStatisticsWidgetModel::refresh() {
  const AppLocalizations& t = AppLocalizations::of();
  const QColor accentColor = accent();
  const QRgb accentRgb = accentColor.rgba();
  if (data_) {
    messages_ = pnlStatisticsMessages(t, config_, *data_);
    legend_ = buildPnlLegendItems(t, theme_, accentRgb, config_, *data_, size_);
    semantics_ = pnlSemanticsLabel(DashboardFormatter::current(), t, config_, *data_, range_);
  } else {
    messages_ = {};
    legend_.clear();
    semantics_ = title();
  }
  PnlStatisticsChartModel::Inputs inputs;
  // A message replaces the chart, so the chart gets no data while there is one.
  inputs.data = messages_.body.isEmpty() ? data_ : nullptr;
  inputs.config = config_;
  inputs.range = range_;
  inputs.size = size_;
  inputs.accent = accentRgb;
  inputs.theme = theme_;
  inputs.editing = editing_ || preview_;
  inputs.semanticsLabel = semantics_;
  chart_->setInputs(std::move(inputs));
  emit changed();
}

// ------------------------------------------------------------ live body

namespace {

// The subscriptions of one live body; they end with the model.
// Per widget id: the props' config when a range was chosen, and that range.
using ChosenPnlRanges = std::unordered_map<std::string, std::pair<PnlStatisticsConfig, PnlStatisticsRange>>;
// The map is shared by pointer, so the handlers of each model write into the same one that the
// next model reads.
const Provider<std::shared_ptr<ChosenPnlRanges>> chosenPnlRangesProvider{
    "chosenPnlRangesProvider", [](Ref) { return std::make_shared<ChosenPnlRanges>(); }, Lifetime::KeepAlive};

struct PnlStatisticsLiveBinding {
  ProviderSubscription data;
};

// Closes the old subscription before opening the next, so a late result of the former request
// cannot reach the model. The immediate first call sets the state without waiting for a change.
void watchRequest(ProviderContainer* scope, PnlStatisticsWidgetModel* model, PnlStatisticsLiveBinding& binding) {
  auto retry = [scope] {
    scope->invalidate(portfolio::kernelResultProvider);
    scope->invalidate(pnlStatisticsDataProvider);
  };
  binding.data.close();
  binding.data = scope->listen(
      pnlStatisticsDataProvider(model->request()),
      [model, retry](const AsyncValue<PnlStatisticsData>& v) {
        // An error that still carries an earlier value counts as data: a failed reload keeps the
        // figures on screen, and the error state appears only when there is nothing to show.
        if (v.hasError() && !v.hasValue())
          model->setFailed(retry);
        else if (v.hasValue())
          model->setData(v.value());
        else
          model->setLoading();
      },
      ListenOptions{.fireImmediately = true});
}

}  // namespace

PnlStatisticsWidgetModel* makePnlStatisticsWidgetModel(ProviderContainer* scope,
                                                       const DashboardWidgetBuildContext& context, QObject* parent) {
  auto* model = new PnlStatisticsWidgetModel(context, parent);
  if (context.preview || !scope) return model;
  // The host builds a new model when the widget's props change; the range
  // chosen on the chips lives on in the scope, per widget.
  const std::shared_ptr<ChosenPnlRanges> chosen = scope->read(chosenPnlRangesProvider);
  const std::string id = context.instance.id;
  if (auto it = chosen->find(id); it != chosen->end()) {
    // Runs before the connections below, so its requestChanged signal reaches no handler. The
    // entry is therefore rewritten by hand, and the first subscription already asks for the
    // carried range.
    model->carryChosenRange(it->second.first, it->second.second);
    (*chosen)[id] = {model->config(), model->shownRange()};
  }
  QObject::connect(model, &PnlStatisticsWidgetModel::requestChanged, model, [chosen, id, model] {
    (*chosen)[id] = {model->config(), model->shownRange()};
  });
  auto binding = std::make_shared<PnlStatisticsLiveBinding>();
  // This handler keeps the only lasting strong reference, which ties the subscription to the
  // model's life. The handler below holds a weak one for that reason.
  QObject::connect(model, &QObject::destroyed, [binding]() mutable { binding.reset(); });
  followBaseCurrency(*scope, model);
  watchRequest(scope, model, *binding);
  std::weak_ptr<PnlStatisticsLiveBinding> weak = binding;
  QObject::connect(model, &PnlStatisticsWidgetModel::requestChanged, model, [scope, model, weak] {
    if (auto b = weak.lock()) watchRequest(scope, model, *b);
  });
  return model;
}

QObject* makePnlStatisticsWidgetViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                          const DashboardWidgetPreviewData* /*previewData*/, QObject* parent) {
  return makePnlStatisticsWidgetModel(&scope, context, parent);
}

// The flag makes repeated calls harmless, so the view is registered a single time per process.
void registerPnlStatisticsDashboardWidget() {
  static bool done = false;
  if (done) return;
  done = true;
  registerDashboardWidgetView({"pnl_statistics", kPnlStatisticsWidgetUrl, makePnlStatisticsWidgetViewModel});
  charts::registerChartKitQmlTypes();
}

}  // namespace cindral::dashboard
