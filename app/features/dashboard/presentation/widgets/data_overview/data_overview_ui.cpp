/*
 * Turns portfolio metrics and a widget's stored config into at most two formatted tiles or a
 * single message, and edits that config. The widget model keeps the last metrics and the layout
 * made from them, and makes the layout again when either the metrics or the instance change. The
 * editor holds its draft as plain fields, which the shared frame reads and writes through
 * callbacks. Each edit emits changed, which is passed to the frame; when the frame reports a
 * change in turn, the preview, itself a widget model, is refreshed from the frame's preview
 * instance.
 */
#include "features/dashboard/presentation/widgets/data_overview/data_overview_ui.h"

#include <QVariantMap>

#include <algorithm>

#include "core/formatting/dashboard_formatter.h"
#include "core/formatting/number_format.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

using M = DataOverviewMetric;
using Mode = DataOverviewDisplayMode;

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// One block of the editor's metric list. The title is a pointer to a member function rather than a
// string, so the static table can be built once while the text is still fetched on every read.
struct MetricGroup {
  const char* name;
  const char* icon;
  QString (AppLocalizations::*title)() const;
  std::vector<M> metrics;
};

// The order of groups and of metrics within them is the order the editor lists them in. A metric
// left out of this table can't be switched on from that list.
const std::vector<MetricGroup>& metricGroups() {
  using L = AppLocalizations;
  static const std::vector<MetricGroup> groups{
      {"balance", "account_balance_wallet", &L::dashboardDataOverviewGroupBalance,
       {M::netWorth, M::totalAssets, M::totalLiabilities, M::cash, M::marketValue, M::netContributions,
        M::historicalPnl}},
      {"holdings", "pie_chart", &L::portfolioTitle, {M::unrealizedGain, M::holdingGainPct}},
      {"cumulative", "trending_up", &L::dashboardDataOverviewGroupCumulative,
       {M::realizedGain, M::realizedPlusUnrealized, M::income, M::totalGain, M::cumulativeTwr,
        M::contributedReturn}},
      {"monthly", "calendar_month", &L::dashboardDataOverviewGroupMonthly,
       {M::monthRealizedGain, M::monthIncome, M::monthPnl, M::monthTwr}},
  };
  return groups;
}

// The id is wrapped in a Json string because the parser works on stored JSON values; an id it
// doesn't accept gives nullopt.
std::optional<M> metricOf(const QString& id) {
  return tryParseDataOverviewMetric(Json(id.toStdString()));
}

// Joins metric and display mode, so one metric selected both as an amount and as a percentage
// still gets two different keys.
QString selectionSuffix(const DataOverviewMetricSelection& s) {
  return qs(storageKey(s.metric)) + QLatin1Char('_') + qs(storageKey(s.display));
}

}  // namespace

QString dataOverviewMetricLabel(DataOverviewMetric metric) {
  const AppLocalizations& t = AppLocalizations::of();
  switch (metric) {
    case M::netWorth: return t.dashboardMonthlyFlowNetWorthLabel();
    case M::totalAssets: return t.dashboardDataOverviewMetricTotalAssets();
    case M::totalLiabilities: return t.dashboardDataOverviewMetricTotalLiabilities();
    case M::cash: return t.dashboardDataOverviewMetricCash();
    case M::marketValue: return t.dashboardDataOverviewMetricMarketValue();
    case M::netContributions: return t.dashboardDataOverviewMetricNetContributions();
    case M::historicalPnl: return t.dashboardDataOverviewMetricHistoricalPnl();
    case M::unrealizedGain: return t.dashboardDataOverviewMetricUnrealizedGain();
    case M::holdingGainPct: return t.dashboardDataOverviewMetricHoldingGainPct();
    case M::realizedGain: return t.dashboardDataOverviewMetricRealizedGain();
    case M::realizedPlusUnrealized: return t.dashboardDataOverviewMetricRealizedPlusUnrealized();
    case M::income: return t.dashboardDataOverviewMetricIncome();
    case M::totalGain: return t.dashboardDataOverviewMetricTotalGain();
    case M::cumulativeTwr: return t.dashboardDataOverviewMetricCumulativeTwr();
    case M::contributedReturn: return t.dashboardDataOverviewMetricContributedReturn();
    case M::monthRealizedGain: return t.dashboardDataOverviewMetricMonthRealizedGain();
    case M::monthIncome: return t.dashboardDataOverviewMetricMonthIncome();
    case M::monthPnl: return t.dashboardDataOverviewMetricMonthPnl();
    case M::monthTwr: return t.dashboardDataOverviewMetricMonthTwr();
  }
  // Reached only for a value that matches no case above; a new metric needs its own case here and
  // in dataOverviewMetricDescription(), or its text is empty.
  return {};
}

// The historical flag changes the wording only for net contributions, realized gain, total gain
// and contributed return; other metrics read the same either way.
QString dataOverviewMetricDescription(DataOverviewMetric metric, bool historical) {
  const AppLocalizations& t = AppLocalizations::of();
  switch (metric) {
    case M::netWorth: return t.dashboardDataOverviewMetricNetWorthDescription();
    case M::totalAssets: return t.dashboardDataOverviewMetricTotalAssetsDescription();
    case M::totalLiabilities: return t.dashboardDataOverviewMetricTotalLiabilitiesDescription();
    case M::cash: return t.dashboardDataOverviewMetricCashDescription();
    case M::marketValue: return t.dashboardDataOverviewMetricMarketValueDescription();
    case M::netContributions:
      return historical ? t.dashboardDataOverviewMetricNetContributionsHistoricalDescription()
                        : t.dashboardDataOverviewMetricNetContributionsDescription();
    case M::historicalPnl: return t.dashboardDataOverviewMetricHistoricalPnlDescription();
    case M::unrealizedGain: return t.dashboardDataOverviewMetricUnrealizedGainDescription();
    case M::holdingGainPct: return t.dashboardDataOverviewMetricHoldingGainPctDescription();
    case M::realizedGain:
      return historical ? t.dashboardDataOverviewMetricRealizedGainHistoricalDescription()
                        : t.dashboardDataOverviewMetricRealizedGainDescription();
    case M::realizedPlusUnrealized: return t.dashboardDataOverviewMetricRealizedPlusUnrealizedDescription();
    case M::income: return t.dashboardDataOverviewMetricIncomeDescription();
    case M::totalGain:
      return historical ? t.dashboardDataOverviewMetricTotalGainHistoricalDescription()
                        : t.dashboardDataOverviewMetricTotalGainDescription();
    case M::cumulativeTwr: return t.dashboardDataOverviewMetricCumulativeTwrDescription();
    case M::contributedReturn:
      return historical ? t.dashboardDataOverviewMetricContributedReturnHistoricalDescription()
                        : t.dashboardDataOverviewMetricContributedReturnDescription();
    case M::monthRealizedGain: return t.dashboardDataOverviewMetricMonthRealizedGainDescription();
    case M::monthIncome: return t.dashboardDataOverviewMetricMonthIncomeDescription();
    case M::monthPnl: return t.dashboardDataOverviewMetricMonthPnlDescription();
    case M::monthTwr: return t.dashboardDataOverviewMetricMonthTwrDescription();
  }
  return {};
}

QString formatDataOverviewAmount(const DashboardFormatter& f, const std::optional<Decimal>& value, bool isSigned) {
  if (!value) return kMissingValue.toString();
  // The absolute value decides, so gains and losses of one size are formatted alike: 999.99 allows
  // two decimals, while 1000 and -7500 allow none.
  const int digits = value->abs() >= Decimal(1000) ? 0 : 2;
  return f.maskedDecimal(value, 0, digits, isSigned);
}

// Unlike the amount version, this one doesn't test for a missing value but hands the optional on
// to the formatter.
QString formatDataOverviewPercent(const DashboardFormatter& f, const std::optional<Decimal>& value, bool isSigned) {
  return f.maskedPercent(value, 2, isSigned);
}

// Fixed sample figures that agree with each other, so a preview showing two tiles doesn't
// contradict itself. The rate is 1, so the same numbers appear whichever display currency is
// chosen.
DataOverviewMetrics previewDataOverviewMetrics(const std::string& baseCurrency, const std::string& displayCurrency) {
  DataOverviewMetrics m;
  m.baseCurrency = baseCurrency;
  m.displayCurrency = displayCurrency;
  m.displayRate = Decimal(1);
  m.selectedAccountCount = 2;
  m.eligibleAccountCount = 2;
  m.netContributions = Decimal(1000000);
  // Net worth is assets less liabilities: 1450000 - 170000 = 1280000. The assets are in turn cash
  // plus market value: 250000 + 1200000 = 1450000.
  m.netWorth = Decimal(1280000);
  m.totalAssets = Decimal(1450000);
  m.totalLiabilities = Decimal(170000);
  m.cash = Decimal(250000);
  m.marketValue = Decimal(1200000);
  m.costBasis = Decimal(1300000);
  // Market value less cost basis: 1200000 - 1300000 = -100000.
  m.unrealizedGain = Decimal(-100000);
  m.realizedGain = Decimal(50000);
  m.historicalPnl = Decimal(30000);
  m.income = Decimal(8000);
  // Unrealized gain, realized gain and income added up: -100000 + 50000 + 8000 = -42000. The
  // historical figure of 30000 isn't part of it.
  m.totalGain = Decimal(-42000);
  m.cumulativeTwr = Decimal::parse("0.065");
  m.monthRealizedGain = Decimal(2000);
  m.monthIncome = Decimal(500);
  m.monthPnl = Decimal(-7500);
  m.monthTwr = Decimal::parse("-0.0075");
  return m;
}

// Works only from its arguments, the current language and the formatter, so the live widget and
// the preview share it. The result holds either a message or tiles, and the accessible label is
// filled in both cases.
DataOverviewLayout dataOverviewLayout(const DataOverviewConfig& config, const DataOverviewMetrics& metrics,
                                      const DashboardFormatter& f) {
  const AppLocalizations& t = AppLocalizations::of();
  // Stored props may list more than two selections; only the first two are shown. The min keeps
  // the end iterator inside the vector when there are fewer.
  std::vector<DataOverviewMetricSelection> shown(config.selections.begin(),
                                                 config.selections.begin() +
                                                     static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, config.selections.size())));
  // With nothing selected, the selections of a default config stand in, so the widget doesn't end
  // up blank.
  if (shown.empty()) shown = DataOverviewConfig().selections;

  bool anyAmount = false, anyPercent = false;
  for (const auto& s : shown) (s.display == Mode::percent ? anyPercent : anyAmount) = true;
  // A missing exchange rate replaces the whole body only when amounts alone are shown. With one
  // amount and one percentage the tiles stay, because the percentage can still be of use without a
  // rate.
  const bool fxGap = anyAmount && !anyPercent && !metrics.hasDisplayRate();

  DataOverviewLayout out;
  if (config.showTitle) out.title = qs(metrics.displayCurrency);
  // The account check comes before the currency check, so a widget without accounts reports that
  // rather than a missing rate. Having eligible accounts but none selected points to the filter;
  // having none at all gets a message of its own.
  if (metrics.selectedAccountCount == 0) {
    if (metrics.eligibleAccountCount > 0) {
      out.message = t.dashboardDataOverviewNoAccountsSelected();
      out.messageIcon = QStringLiteral("filter_alt_off");
    } else {
      out.message = t.dashboardMonthlyFlowNoAccounts();
      out.messageIcon = QStringLiteral("account_balance_wallet");
    }
  } else if (fxGap) {
    out.message = t.dashboardDataOverviewFxMissing();
    out.messageIcon = QStringLiteral("currency_exchange");
  }

  // Collects the accessible label: widget title and currency first, then either the message or one
  // entry for each tile.
  QStringList parts{t.dashboardDataOverviewWidgetTitle() + QStringLiteral(" · ") + qs(metrics.displayCurrency)};
  if (!out.message.isEmpty()) {
    parts.append(out.message);
  } else {
    for (const auto& s : shown) {
      const bool percent = s.display == Mode::percent;
      const std::optional<Decimal> value = metrics.valueFor(s.metric, percent);
      // Whether the metric can be a gain or a loss. It controls both the sign in the text and the
      // choice of tone below.
      const bool sign = isSigned(s.metric);
      DataOverviewTile tile;
      tile.selection = s;
      tile.value = percent ? formatDataOverviewPercent(f, value, sign) : formatDataOverviewAmount(f, value, sign);
      tile.label = dataOverviewMetricLabel(s.metric);
      // Unsigned metrics take the accent tone whatever their value. Signed ones go by the value:
      // the sample unrealized gain of -100000 is "down", 2000 is "up", and zero or missing is
      // "neutral".
      if (!sign)
        tile.tone = QStringLiteral("accent");
      else if (!value || value->isZero())
        tile.tone = QStringLiteral("neutral");
      else
        tile.tone = value->isPositive() ? QStringLiteral("up") : QStringLiteral("down");
      if (metrics.incompleteFor(s.metric)) tile.incompleteNote = t.dashboardDailyPnlIncompleteDay();
      // The incomplete note is spoken straight after its own value, so a listener can tell which
      // of two tiles it belongs to.
      parts.append(tile.label + QLatin1Char(' ') + tile.value +
                   (tile.incompleteNote.isEmpty() ? QString() : QStringLiteral(", ") + tile.incompleteNote));
      out.tiles.push_back(std::move(tile));
    }
  }
  out.accessibleLabel = parts.join(QStringLiteral(", "));
  return out;
}

// ------------------------------------------------------------ widget

void DataOverviewWidgetModel::setInstance(const DashboardWidgetInstance& instance, bool editing) {
  // Reads config, account filter and accent afresh from the instance. Without a data source the
  // filter covers all accounts, and without an accent the string is empty.
  config_ = DataOverviewConfig::fromProps(instance.props);
  filter_ = instance.dataSource ? readWidgetAccountFilter(*instance.dataSource) : WidgetAccountFilter::allAccounts();
  accent_ = instance.accentColor ? qs(*instance.accentColor) : QString();
  editing_ = editing;
  // The layout depends on the config, so metrics already held are laid out again; otherwise the
  // old selections and title would stay until new numbers arrived.
  if (metrics_) setMetrics(*metrics_);
  emit changed();
}

// Built from the filter and config of the last setInstance() call. Of the config, only the display
// currency and the historical flag enter the request; selections and title affect the layout
// alone.
DataOverviewRequest DataOverviewWidgetModel::request() const {
  return DataOverviewRequest{filter_.filterIds(), config_.displayCurrency, config_.includeHistoricalPnl};
}

void DataOverviewWidgetModel::setBaseCurrency(const QString& code) {
  // An empty code falls back to USD, so the title and the preview have a currency to show.
  base_ = code.isEmpty() ? QStringLiteral("USD") : code;
  emit changed();
}

void DataOverviewWidgetModel::setLoading() {
  if (metrics_) return;  // a reload keeps the previous numbers
  state_ = QStringLiteral("loading");
  emit changed();
}

void DataOverviewWidgetModel::setFailed(std::function<void()> retry) {
  state_ = QStringLiteral("error");
  retry_ = std::move(retry);
  emit changed();
}

void DataOverviewWidgetModel::setMetrics(const DataOverviewMetrics& metrics) {
  metrics_ = metrics;
  // Tile texts are formatted here and stored, so title() and tiles() later return the strings of
  // this moment. A change of formatter or language shows up only once the layout is made again.
  layout_ = dataOverviewLayout(config_, metrics, DashboardFormatter::current());
  state_ = QStringLiteral("data");
  emit changed();
}

void DataOverviewWidgetModel::showPreview() {
  const std::string base = base_.toStdString();
  // The sample goes through setMetrics() like live data and so ends in the "data" state. Without a
  // display currency of its own, the config takes the base currency.
  setMetrics(previewDataOverviewMetrics(base, config_.displayCurrency.value_or(base)));
}

QString DataOverviewWidgetModel::title() const {
  if (!config_.showTitle) return {};
  // Once there is data, the title is the currency the metrics were delivered in. Before that, the
  // configured currency or the base currency stands in, so the header isn't empty while loading or
  // after an error.
  if (state_ == QLatin1String("data")) return layout_.title;
  return config_.displayCurrency ? qs(*config_.displayCurrency) : base_;
}

QVariantList DataOverviewWidgetModel::tiles() const {
  QVariantList out;
  int i = 0;
  for (const DataOverviewTile& tile : layout_.tiles) {
    // The key counts positions, not metrics: the first tile is data_overview_metric_0 and the
    // second data_overview_metric_1, whatever they show.
    out.append(QVariantMap{{"key", QStringLiteral("data_overview_metric_%1").arg(i++)},
                           {"value", tile.value},
                           {"label", tile.label},
                           {"tone", tile.tone},
                           {"incompleteNote", tile.incompleteNote}});
  }
  return out;
}

QString DataOverviewWidgetModel::errorText() const { return AppLocalizations::of().dashboardDataOverviewError(); }

void DataOverviewWidgetModel::retry() {
  if (canRetry()) retry_();
}

// ------------------------------------------------------------ editor

DataOverviewEditorModel::DataOverviewEditorModel(WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                                                 const DashboardWorkspace& workspace, WidgetEditorServices services,
                                                 QObject* parent)
    : QObject(parent) {
  // The kind tells the shared frame how to read, write and check this widget's props. Its
  // callbacks capture this editor, which is also the frame's parent, and it must be complete
  // before it is moved into the frame.
  WidgetEditorKind kind;
  kind.kindId = "data_overview";
  kind.previewCell = 100;
  kind.showSizeSection = false;
  kind.readProps = [this](const Json& props) {
    const DataOverviewConfig c = DataOverviewConfig::fromProps(props);
    showTitle_ = c.showTitle;
    displayCurrency_ = c.displayCurrency;
    includeHistorical_ = c.includeHistoricalPnl;
    selections_ = c.selections;
  };
  kind.draftProps = [this] { return draftConfig().toProps(); };
  kind.saveProps = [this](const Json& stored) {
    // The draft is laid over the stored props rather than replacing them, so keys this editor
    // doesn't know survive a save. Stored props that aren't an object are replaced by an empty
    // one.
    Json props = stored.is_object() ? stored : Json::object();
    const Json draft = draftConfig().toProps();
    for (const auto& [key, value] : draft.items()) props[key] = value;
    // The older keys would be read back over the new selections.
    props.erase("metrics");
    props.erase("percentMetrics");
    return props;
  };
  // A returned text is the reason the draft can't be accepted, and nullopt means it passes. The
  // only rule here is that at least one metric is selected.
  kind.check = [this]() -> std::optional<QString> {
    if (selections_.empty()) return AppLocalizations::of().dashboardDataOverviewMetricRequired();
    return std::nullopt;
  };
  frame_ = new WidgetEditorFrame(std::move(kind), std::move(args), registry, workspace, std::move(services), this);
  // Every draft setter only has to emit changed; this connection passes it on to the frame.
  connect(this, &DataOverviewEditorModel::changed, frame_, &WidgetEditorFrame::draftChanged);
  preview_ = new DataOverviewWidgetModel(this);
  // The order matters: showPreview() builds its figures from the base currency and the config, so
  // both must be set first. The instance is passed as being edited.
  auto refreshPreview = [this] {
    preview_->setBaseCurrency(frame_->baseCurrency());
    preview_->setInstance(frame_->previewInstance(), true);
    preview_->showPreview();
  };
  // Called once by hand, as the connection that repeats it is made only afterwards.
  refreshPreview();
  connect(frame_, &WidgetEditorFrame::changed, this, [this, refreshPreview] {
    refreshPreview();
    // The currency row names the base currency.
    emit currencyTextChanged();
  });
}

QObject* DataOverviewEditorModel::previewObject() const { return preview_; }

QObject* DataOverviewEditorModel::frameObject() const { return frame_; }

void DataOverviewEditorModel::setShowTitle(bool on) {
  // Setting the same value again stops here, so a switch bound in both directions doesn't cause
  // another round of signals and preview refreshes.
  if (showTitle_ == on) return;
  showTitle_ = on;
  emit changed();
}

void DataOverviewEditorModel::setIncludeHistoricalPnl(bool on) {
  if (includeHistorical_ == on) return;
  includeHistorical_ = on;
  emit changed();
}

void DataOverviewEditorModel::setDisplayCurrency(std::optional<std::string> code) {
  // An empty code means the same as none, namely following the base currency, so the draft has
  // just one form for it.
  if (code && code->empty()) code.reset();
  displayCurrency_ = std::move(code);
  emit changed();
  emit currencyTextChanged();
}

// Affects only which metrics groups() offers. An experimental metric that is already selected
// stays in the draft and in selectedRows().
void DataOverviewEditorModel::setExperimentalVisible(bool visible) {
  if (experimentalVisible_ == visible) return;
  experimentalVisible_ = visible;
  emit changed();
}

QString DataOverviewEditorModel::showTitleSubtitle() const {
  const AppLocalizations& t = AppLocalizations::of();
  return showTitle_ ? t.dashboardDataOverviewShowCurrency() : t.dashboardDataOverviewHideCurrency();
}

// Shows the chosen code alone, or the text for following the base currency with that currency in
// brackets, such as "(USD)".
QString DataOverviewEditorModel::currencySubtitle() const {
  if (displayCurrency_) return qs(*displayCurrency_);
  return AppLocalizations::of().dashboardDataOverviewFollowBaseCurrency() + QStringLiteral(" (") +
         frame_->baseCurrency() + QLatin1Char(')');
}

namespace {

QString metricSubtitle(DataOverviewMetric m, bool historical) {
  QStringList parts;
  if (isExperimental(m)) parts.append(AppLocalizations::of().dashboardDataOverviewExperimentalBadge());
  parts.append(dataOverviewMetricDescription(m, historical));
  return parts.join(QStringLiteral(" · "));
}

}  // namespace

// Rows come in the order of the selections, which is also the order of the tiles. The three keys
// share a suffix of metric and mode, so each row's own parts stay distinct.
QVariantList DataOverviewEditorModel::selectedRows() const {
  QVariantList out;
  for (const auto& s : selections_) {
    const QString suffix = selectionSuffix(s);
    out.append(QVariantMap{{"metric", qs(storageKey(s.metric))},
                           {"mode", qs(storageKey(s.display))},
                           {"label", dataOverviewMetricLabel(s.metric)},
                           {"subtitle", metricSubtitle(s.metric, includeHistorical_)},
                           {"key", QStringLiteral("data_overview_selected_") + suffix},
                           {"switchKey", QStringLiteral("data_overview_selected_switch_") + suffix},
                           {"handleKey", QStringLiteral("data_overview_selected_handle_") + suffix}});
  }
  return out;
}

QString DataOverviewEditorModel::selectedNote() const {
  if (selections_.empty()) return {};
  // One selection gives "1/2". With two it reads "2/2" and the reorder hint is added, since there
  // is nothing to reorder before that.
  QString note = QStringLiteral("%1/2").arg(selections_.size());
  if (selections_.size() >= 2) note += QStringLiteral(" · ") + AppLocalizations::of().dashboardDataOverviewReorderHint();
  return note;
}

// Lists what can be switched on, built anew on each read from the table, the current selections
// and the experimental flag.
QVariantList DataOverviewEditorModel::groups() const {
  const AppLocalizations& t = AppLocalizations::of();
  const bool full = selections_.size() >= 2;
  QVariantList out;
  for (const MetricGroup& g : metricGroups()) {
    QVariantList metrics;
    for (DataOverviewMetric m : g.metrics) {
      if (isExperimental(m) && !experimentalVisible_) continue;
      // Each metric gets one row here: as an amount where it supports one, otherwise as a
      // percentage.
      const bool percent = !supportsAmount(m);
      const DataOverviewMetricSelection sel{m, percent ? Mode::percent : Mode::amount};
      const bool on = std::find(selections_.begin(), selections_.end(), sel) != selections_.end();
      // With two selections made, rows that are off become disabled, but those that are on stay
      // enabled so that one can be removed to make room.
      metrics.append(QVariantMap{
          {"id", qs(storageKey(m))},
          {"mode", qs(storageKey(sel.display))},
          {"label", dataOverviewMetricLabel(m)},
          {"subtitle", metricSubtitle(m, includeHistorical_)},
          {"key", QStringLiteral("data_overview_metric_") + qs(storageKey(m))},
          {"switchKey", QStringLiteral("data_overview_metric_") + qs(storageKey(m)) +
                            (percent ? QStringLiteral("_percent") : QStringLiteral("_amount"))},
          {"switchLabel", percent ? t.dashboardDataOverviewPercentMode() : t.holdingsAmount()},
          {"on", on},
          {"enabled", on || !full}});
    }
    // The option count is taken from the rows just built, so hidden experimental metrics aren't
    // counted.
    out.append(QVariantMap{{"name", QString::fromLatin1(g.name)},
                           {"key", QStringLiteral("data_overview_group_") + QString::fromLatin1(g.name)},
                           {"icon", QString::fromLatin1(g.icon)},
                           {"title", (t.*g.title)()},
                           {"subtitle", t.dashboardDataOverviewMetricOptionCount(static_cast<int>(metrics.size()))},
                           {"metrics", metrics}});
  }
  return out;
}

// Gathers the draft fields into a config; both the draft props and the saved props are made from
// it, so a new setting must be copied here to be previewed and stored.
DataOverviewConfig DataOverviewEditorModel::draftConfig() const {
  DataOverviewConfig c;
  c.showTitle = showTitle_;
  c.selections = selections_;
  c.displayCurrency = displayCurrency_;
  c.includeHistoricalPnl = includeHistorical_;
  return c;
}

// Removes the selection if present and otherwise appends it, so a new one becomes the last tile. A
// third is refused with a message, and changed isn't emitted because the draft is still the same.
void DataOverviewEditorModel::toggleMetric(const DataOverviewMetricSelection& selection) {
  auto it = std::find(selections_.begin(), selections_.end(), selection);
  if (it != selections_.end()) {
    selections_.erase(it);
  } else if (selections_.size() < 2) {
    selections_.push_back(selection);
  } else {
    frame_->showMessage(AppLocalizations::of().dashboardDataOverviewMetricLimit());
    return;
  }
  emit changed();
}

void DataOverviewEditorModel::toggleMetric(const QString& metricId, const QString& mode) {
  const auto m = metricOf(metricId);
  if (!m) return;
  const auto d = tryParseDataOverviewDisplayMode(Json(mode.toStdString()));
  // The mode may fail to parse; the optional goes to normalizeDisplay() along with the metric, so
  // the selection is built with a display settled for that metric.
  toggleMetric(DataOverviewMetricSelection{*m, DataOverviewMetricSelection::normalizeDisplay(*m, d)});
}

void DataOverviewEditorModel::reorderMetrics(int from, int to) {
  const int n = static_cast<int>(selections_.size());
  if (from < 0 || from >= n) return;
  const DataOverviewMetricSelection moved = selections_[static_cast<std::size_t>(from)];
  selections_.erase(selections_.begin() + from);
  // The target index counts in the list after removal. With two entries, moving 0 to 1 erases the
  // first and inserts it at the end of the one left; a target of 5 is clamped to 1, and a negative
  // one to 0.
  selections_.insert(selections_.begin() + std::clamp(to, 0, n - 1), moved);
  emit changed();
}

// Each call makes a new dialog with this editor as its parent, so it is destroyed with the editor
// at the latest. It starts from the draft's currency, or from none when following the base.
QObject* DataOverviewEditorModel::openCurrencyDialog() {
  const AppLocalizations& t = AppLocalizations::of();
  return new DisplayCurrencyDialogModel(
      frame_->baseCurrency(), displayCurrency_ ? std::optional<QString>(qs(*displayCurrency_)) : std::nullopt,
      t.dashboardDataOverviewCurrency(), t.dashboardDataOverviewFollowBaseCurrency(), this);
}

void DataOverviewEditorModel::applyCurrencyDialog(QObject* dialog) {
  // An object of another type, or null, makes the cast yield null and leaves the draft alone. An
  // empty code from the dialog means following the base currency.
  if (auto* d = qobject_cast<DisplayCurrencyDialogModel*>(dialog)) {
    const QString code = d->save();
    setDisplayCurrency(code.isEmpty() ? std::nullopt : std::optional<std::string>(code.toStdString()));
  }
}

}  // namespace cindral::dashboard
