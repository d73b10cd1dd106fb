/*
 * Computes what the monthly flow widget and its editor show: ring colours, layout, texts and the
 * draft being edited. Free functions turn a config and metrics into view data and keep no state.
 * MonthlyFlowWidgetModel holds the latest metrics and derives its view again when the instance,
 * theme, privacy or metrics change. The dialog models hold a candidate value until save accepts
 * it. MonthlyFlowEditorModel owns the draft, hands it to the shared editor frame through
 * callbacks, and shows the frame's preview instance in a widget model of its own that runs in
 * preview mode.
 */
#include "features/dashboard/presentation/widgets/monthly_flow/monthly_flow_ui.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/theme/theme_model.h"
#include "core/formatting/dashboard_formatter.h"
#include "core/formatting/number_format.h"
#include "features/dashboard/presentation/editor/editor_dialogs.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

// Passes the length along, since a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Scales the alpha the colour already has instead of replacing it: at opacity 0.62, alpha 255
// becomes 158 and alpha 128 becomes 79.
QRgb withAlpha(QRgb c, double opacity) {
  return qRgba(qRed(c), qGreen(c), qBlue(c), static_cast<int>(std::lround(qAlpha(c) * opacity)));
}

// False for NaN, infinity, zero and negative values, so a caller can divide by v or draw with it.
bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

// Adds no currency code; the widget's title line carries it for both charts.
QString compactAmount(const DashboardFormatter& f, const Decimal& amount) {
  return f.maskedDecimal(amount, 0, 0);
}

// Used for the accessible label. The privacy check comes first, so a screen reader does not speak
// an amount that is masked on screen.
QString money(const DashboardFormatter& f, const QLocale& locale, const Decimal& amount, const std::string& code) {
  if (f.privacy()) return kPrivacyMask.toString();
  return formatMoney(locale, amount, qs(code));
}

// Without a theme model the light fallback theme is used, so a widget model can be built before or
// without one.
AppThemeData currentTheme() {
  if (ThemeModel* tm = ThemeModel::instance()) return tm->theme();
  return AppTheme::fallback(Brightness::light);
}

}  // namespace

// ---------------------------------------------------------------- colours

QRgb monthlyFlowTierColor(const AppThemeData& theme, double ratio) {
  switch (monthlyFlowTier(ratio)) {
    case MonthlyFlowTier::safe:
      // The convention is named outright, so "safe" does not change colour with a different market
      // colour convention.
      return MarketColors::forConvention(MarketColorConvention::greenUpRedDown, theme.brightness).up;
    case MonthlyFlowTier::warning: return theme.colors.tertiary;
    case MonthlyFlowTier::danger: return theme.colors.error;
  }
  // Reached only for a value outside the enum; it errs towards the error colour.
  return theme.colors.error;
}

QRgb monthlyFlowMutedColor(const AppThemeData& theme) { return withAlpha(theme.derived.onSurfaceVariant, 0.62); }

QRgb monthlyFlowTrackColor(const AppThemeData& theme) { return withAlpha(theme.colors.outlineVariant, 0.85); }

// --------------------------------------------------------------- geometry

MonthlyFlowSectionGeometry monthlyFlowSectionGeometry(double width, double height, bool singleChart) {
  // Lays out one chart: a flow column, the ring and a target column. When the size is unusable, it
  // returns before visible is set, so check that field before using the others.
  MonthlyFlowSectionGeometry g;
  const double k = singleChart ? 0.66 : 0.52;
  // std::min would pass a NaN width through as the height.
  if (!std::isfinite(width) || !std::isfinite(height)) return g;
  // The ring is limited by the height or by a share of the width. At 200 by 100, a single chart
  // compares 100 with 132 and a paired one 100 with 104, so both get a diameter of 100.
  const double d = std::min(height, k * width);
  if (!finitePositive(d)) return g;
  g.visible = true;
  g.diameter = d;
  // Follows the ring between the limits: a diameter of 100 gives 14, while the bounds take over
  // below about 64 and above about 114.
  g.mainTextSize = std::clamp(0.14 * d, 9.0, 16.0);
  // Derived from the clamped main size, then clamped again: 16 would give 11.52 and becomes 11, 9
  // would give 6.48 and becomes 7.
  g.labelTextSize = std::clamp(0.72 * g.mainTextSize, 7.0, 11.0);
  g.blockHeight = d;
  if (singleChart) {
    // Each column reaches 12 % of the diameter into the ring's square.
    g.blockWidth = width;
    g.ringX = (width - d) / 2;
    // At 200 by 100 this is 50 + 12 = 62, so the columns span 0 to 62 and 138 to 200 while the
    // ring spans 50 to 150. The overlap lies in the corners of the ring's square.
    g.columnWidth = std::max(0.0, (width - d) / 2 + 0.12 * d);
    g.flowColumnX = 0;
    g.targetColumnX = width - g.columnWidth;
  } else {
    g.blockWidth = width;
    // The 8 is the two gaps of 4 beside the ring. At 200 by 100 the columns are 46 wide, the ring
    // starts at 50 and the target column at 154, which ends exactly at 200. Very narrow widths
    // would go negative, hence the floor of 0.
    g.columnWidth = std::max(0.0, (width - d - 8) / 2);
    g.flowColumnX = 0;
    g.ringX = g.columnWidth + 4;
    g.targetColumnX = g.ringX + d + 4;
  }
  // The block takes the full width in both layouts, so this comes out as 0; only the vertical
  // position really centres.
  g.blockX = (width - g.blockWidth) / 2;
  g.blockY = (height - g.blockHeight) / 2;
  return g;
}

// Fits a stroked ring into the largest square of the given area. As with the section geometry,
// visible is set only for a usable size.
MonthlyFlowRingGeometry monthlyFlowRingGeometry(double width, double height, int startAngle, int endAngle) {
  MonthlyFlowRingGeometry g;
  if (!std::isfinite(width) || !std::isfinite(height)) return g;
  const double a = std::min(width, height);
  if (!finitePositive(a)) return g;
  g.visible = true;
  g.side = a;
  const double outer = a / 2;
  g.thickness = 0.22 * outer;
  // The radius runs along the middle of the stroke. For a side of 100 the thickness is 11 and the
  // radius 44.5, so the outer edge lies at 44.5 + 5.5 = 50 and touches the square without being
  // cut off.
  g.radius = outer - g.thickness / 2;
  // Turns the angle back by a quarter: a start of 0 is painted from -90, and 234 from 144.
  g.paintStartAngle = startAngle - 90.0;
  g.sweep = endAngle - startAngle;
  // The angle a round end covers beyond the arc's end point: half the thickness over the radius,
  // in degrees. Both scale with the side, so it is about 7.08 at every size.
  g.roundInset = (g.thickness / 2) / g.radius * 180.0 / std::numbers::pi;
  g.centreTextSize = std::clamp(0.2 * a, 12.0, 28.0);
  return g;
}

MonthlyFlowArc monthlyFlowValueArc(const MonthlyFlowRingGeometry& ring, double clampedRatio) {
  // Clamped here as well, so a ratio above 1 fills the ring and cannot run past its end.
  const double r = std::clamp(clampedRatio, 0.0, 1.0);
  const double sweep = r * ring.sweep;
  // A round end would otherwise stick out past the value's own angle; a
  // value shorter than its two ends shrinks to a dot in its middle.
  const double inner = std::max(0.0, sweep - 2 * ring.roundInset);
  // For a sweep of 252 starting at 144, ratio 0.5 covers 126 degrees: the arc starts near 151.08
  // and runs 111.84, and its round ends fill the rest. Ratio 0.02 covers only 5.04, so the length
  // is 0 and the dot sits at 146.52.
  return MonthlyFlowArc{ring.paintStartAngle + (sweep - inner) / 2, inner};
}

// ------------------------------------------------------------------- view

MonthlyFlowRequest monthlyFlowRequest(const MonthlyFlowConfig& config, const MonthlyFlowDataSource& source) {
  // Holds only what the numbers depend on. The title switch and the choice of charts are left out,
  // as they matter to the view alone.
  return MonthlyFlowRequest{source.filterIds(), config.limitAmount, config.displayCurrency};
}

MonthlyFlowMetrics previewMonthlyFlowMetrics(const MonthlyFlowConfig& config, const MonthlyFlowDataSource& source,
                                             const std::string& baseCurrency) {
  MonthlyFlowMetrics m;
  m.flowAmount = Decimal(3500);
  m.netWorth = Decimal(9000);
  // The widget's own currency wins, then the base currency, then USD when the base is empty.
  m.displayCurrency = config.displayCurrency.value_or(baseCurrency.empty() ? std::string("USD") : baseCurrency);
  m.limitAmount = config.limitAmount;
  // An explicit but empty account selection counts as 0, so the preview shows the same "no
  // accounts" text as a live widget would.
  m.accountCount = source.all || !source.accountIds.empty() ? 1 : 0;
  return m;
}

// Builds all texts, colours and sections in one pass from its arguments and the current
// localisation. Nothing is cached here, so a change of theme, locale or privacy needs a new call.
MonthlyFlowViewData monthlyFlowView(const MonthlyFlowConfig& config, const MonthlyFlowMetrics& metrics, bool preview,
                                    const DashboardFormatter& format, const QLocale& locale,
                                    const AppThemeData& theme, bool allAccounts) {
  const AppLocalizations& t = AppLocalizations::of();
  MonthlyFlowViewData v;
  const Decimal& flow = metrics.flowAmount;
  // In a preview the limit chart gets a sample flow of its own, while the net worth chart and the
  // accessible label keep metrics.flowAmount.
  const Decimal limitFlow = preview ? Decimal(150000) : flow;
  const std::optional<Decimal> worthTarget =
      metrics.netWorthUnavailable ? std::nullopt : std::optional<Decimal>(metrics.netWorth);
  const std::optional<double> a = monthlyFlowRatio(flow, worthTarget);
  const std::optional<double> b = monthlyFlowRatio(limitFlow, metrics.limitAmount);
  const QRgb muted = monthlyFlowMutedColor(theme);
  const QString labelA = qs(monthlyFlowPercentLabel(a));
  const QString labelB = qs(monthlyFlowPercentLabel(b));

  // Metrics of a ledger without a kernel result carry no currency yet.
  v.titleLine = metrics.displayCurrency.empty()
                    ? t.dashboardMonthlyFlowWidgetTitle()
                    : t.dashboardMonthlyFlowWidgetTitle() + QStringLiteral(" · ") + qs(metrics.displayCurrency);
  if (!metrics.unconvertedCurrencies.empty()) v.note = t.dashboardMonthlyFlowUnconverted();
  // True unless both charts are on; sectionGeometry later uses it to pick the layout.
  v.singleChart = !(config.showNetWorthChart() && config.showLimitChart());

  // Returns with the title, note and layout flag already set but no sections. The text tells a
  // user without any account from one who has deselected them all.
  if (metrics.accountCount == 0) {
    v.emptyText = allAccounts ? t.dashboardMonthlyFlowNoAccounts() : t.dashboardDataOverviewNoAccountsSelected();
    v.accessibleLabel = t.dashboardMonthlyFlowWidgetTitle() + QStringLiteral(", ") + v.emptyText;
    return v;
  }

  MonthlyFlowSection worth;
  worth.chart = MonthlyFlowChart::netWorth;
  worth.ratio = a;
  worth.percentLabel = labelA;
  // Without a ratio there is no tier to colour by, so the ring takes the muted tone.
  worth.ringColor = a ? monthlyFlowTierColor(theme, *a) : muted;
  worth.startAngle = 0;
  worth.endAngle = 360;
  worth.roundEnds = false;
  worth.flowAmount = compactAmount(format, flow);
  worth.targetAmount = worthTarget ? compactAmount(format, *worthTarget) : QStringLiteral("--");
  worth.flowLabel = t.dashboardMonthlyFlowFlowLabel();
  worth.targetLabel = t.dashboardMonthlyFlowNetWorthLabel();
  // The note qualifies an amount, so it is left out when there is no net worth to qualify.
  if (worthTarget && metrics.netWorthIncomplete) worth.targetNote = t.dashboardDailyPnlIncompleteDay();
  worth.key = QStringLiteral("monthly_flow_net_worth_section");

  MonthlyFlowSection limit;
  limit.chart = MonthlyFlowChart::limit;
  limit.ratio = b;
  limit.percentLabel = labelB;
  limit.ringColor = b ? monthlyFlowTierColor(theme, *b) : muted;
  limit.startAngle = 234;
  // Runs past 360 so that end minus start stays the positive sweep of 252 degrees. 486 is the same
  // direction as 126, which leaves a gap of 108 degrees centred on 180.
  limit.endAngle = 486;
  limit.roundEnds = true;
  limit.flowAmount = compactAmount(format, limitFlow);
  limit.targetAmount = compactAmount(format, metrics.limitAmount);
  limit.flowLabel = t.dashboardMonthlyFlowFlowLabel();
  limit.targetLabel = t.dashboardMonthlyFlowLimit();
  limit.key = QStringLiteral("monthly_flow_limit_section");

  if (!v.singleChart) {
    v.sections = {worth, limit};
  } else if (config.showNetWorthChart()) {
    v.sections = {worth};
  } else {
    // Also the outcome when the config shows neither chart, so the view has at least one section
    // once there are accounts.
    v.sections = {limit};
  }

  // The spoken summary uses full money amounts where the sections use compact ones, and names only
  // the charts that are shown.
  QStringList parts{v.titleLine, t.dashboardMonthlyFlowCurrent() + QLatin1Char(' ') +
                                     money(format, locale, flow, metrics.displayCurrency)};
  if (config.showNetWorthChart()) {
    parts.append(t.dashboardMonthlyFlowChartNetWorth() + QLatin1Char(' ') + labelA);
    // An unavailable net worth is dropped from the sentence instead of being read out as "--".
    if (!metrics.netWorthUnavailable)
      parts.append(t.dashboardMonthlyFlowNetWorthLabel() + QLatin1Char(' ') +
                   money(format, locale, metrics.netWorth, metrics.displayCurrency));
    if (!worth.targetNote.isEmpty()) parts.append(worth.targetNote);
  }
  if (config.showLimitChart()) {
    parts.append(t.dashboardMonthlyFlowChartLimit() + QLatin1Char(' ') + labelB);
    parts.append(t.dashboardMonthlyFlowLimit() + QLatin1Char(' ') +
                 money(format, locale, metrics.limitAmount, metrics.displayCurrency));
  }
  v.accessibleLabel = parts.join(QStringLiteral(", "));
  return v;
}

// ------------------------------------------------------------ widget model

MonthlyFlowWidgetModel::MonthlyFlowWidgetModel(QObject* parent)
    : QObject(parent), privacy_(privacyMaskEnabled()), theme_(currentTheme()) {
  if (ThemeModel* tm = ThemeModel::instance())
    connect(tm, &ThemeModel::changed, this, [this, tm] { setTheme(tm->theme()); });
}

// Replaces the config, source and flags together, then redraws once. An instance without a data
// source covers all accounts.
void MonthlyFlowWidgetModel::setInstance(const DashboardWidgetInstance& instance, bool editing, bool preview) {
  config_ = MonthlyFlowConfig::fromProps(instance.props);
  source_ = instance.dataSource ? resolveMonthlyFlowDataSource(*instance.dataSource)
                                : MonthlyFlowDataSource::allAccounts();
  accent_ = instance.accentColor ? qs(*instance.accentColor) : QString();
  editing_ = editing;
  preview_ = preview;
  // A preview derives new sample metrics, since limit, currency and account count come from the
  // config. A live widget redraws the metrics it already holds until a binding delivers others.
  if (preview_)
    showPreview();
  else
    rebuild();
}

// An empty code counts as USD. Only a preview recomputes, because its metrics may be in the base
// currency; live metrics bring their own display currency.
void MonthlyFlowWidgetModel::setBaseCurrency(const QString& code) {
  const QString next = code.isEmpty() ? QStringLiteral("USD") : code;
  if (next == base_) return;
  base_ = next;
  if (preview_)
    showPreview();
  else
    emit changed();
}

// Ring colours are stored inside the view's sections, so a new theme has no effect on them until
// the view is rebuilt.
void MonthlyFlowWidgetModel::setTheme(const AppThemeData& theme) {
  theme_ = theme;
  rebuild();
}

void MonthlyFlowWidgetModel::setLoading() {
  if (metrics_) return;  // a recompute keeps the previous numbers on screen
  state_ = QStringLiteral("loading");
  emit changed();
}

// Keeps the metrics and the view; the readers below look at state_ first, so the error text
// replaces them on screen.
void MonthlyFlowWidgetModel::setFailed(std::function<void()> retry) {
  state_ = QStringLiteral("error");
  retry_ = std::move(retry);
  emit changed();
}

void MonthlyFlowWidgetModel::setMetrics(const MonthlyFlowMetrics& metrics) {
  metrics_ = metrics;
  // Set before rebuild, which emits changed: a reader woken by the signal must find the new state
  // and the new view together.
  state_ = QStringLiteral("data");
  rebuild();
}

// Sends the sample metrics through setMetrics, so a preview takes the same path as live data.
void MonthlyFlowWidgetModel::showPreview() {
  preview_ = true;
  setMetrics(previewMonthlyFlowMetrics(config_, source_, base_.toStdString()));
}

void MonthlyFlowWidgetModel::setPrivacy(bool on) {
  if (privacy_ == on) return;
  privacy_ = on;
  rebuild();
}

// Without metrics the view stays as it was, but changed is still emitted, because the instance's
// accent or editing flag may be new. The formatter is made afresh to pick up the current locale
// and privacy flag.
void MonthlyFlowWidgetModel::rebuild() {
  if (metrics_)
    view_ = monthlyFlowView(config_, *metrics_, preview_, DashboardFormatter(QLocale().name(), privacy_), QLocale(),
                            theme_, source_.all);
  emit changed();
}

// The currency belongs to the metrics, so it appears in the title only in the data state.
QString MonthlyFlowWidgetModel::title() const {
  if (state_ == QLatin1String("data")) return view_.titleLine;
  return AppLocalizations::of().dashboardMonthlyFlowWidgetTitle();
}

QString MonthlyFlowWidgetModel::accessibleLabel() const {
  if (state_ == QLatin1String("data")) return view_.accessibleLabel;
  if (state_ == QLatin1String("error")) return title() + QStringLiteral(", ") + errorText();
  return title();
}

// Empty while loading, after an error and when the view has an empty text, so the page needs no
// check of its own before drawing rings.
QVariantList MonthlyFlowWidgetModel::sectionRows() const {
  QVariantList out;
  if (state_ != QLatin1String("data") || !view_.emptyText.isEmpty()) return out;
  for (const MonthlyFlowSection& s : view_.sections) {
    out.append(QVariantMap{{"key", s.key},
                           {"hasRatio", s.ratio.has_value()},
                           {"ratio", s.ratio ? std::clamp(*s.ratio, 0.0, 1.0) : 0.0},
                           {"percentLabel", s.percentLabel},
                           {"ringColor", QColor::fromRgba(s.ringColor)},
                           {"startAngle", s.startAngle},
                           {"endAngle", s.endAngle},
                           {"roundEnds", s.roundEnds},
                           {"flowAmount", s.flowAmount},
                           {"targetAmount", s.targetAmount},
                           {"targetNote", s.targetNote},
                           {"flowLabel", s.flowLabel},
                           {"targetLabel", s.targetLabel}});
  }
  return out;
}

QString MonthlyFlowWidgetModel::errorText() const { return AppLocalizations::of().dashboardMonthlyFlowError(); }

void MonthlyFlowWidgetModel::retry() {
  if (canRetry()) retry_();
}

// Uses the layout flag of the last built view, so the result has to be asked for again after
// changed.
QVariantMap MonthlyFlowWidgetModel::sectionGeometry(double width, double height) const {
  const MonthlyFlowSectionGeometry g = monthlyFlowSectionGeometry(width, height, view_.singleChart);
  return QVariantMap{{"visible", g.visible},         {"diameter", g.diameter},
                     {"mainTextSize", g.mainTextSize}, {"labelTextSize", g.labelTextSize},
                     {"blockX", g.blockX},           {"blockY", g.blockY},
                     {"blockWidth", g.blockWidth},   {"blockHeight", g.blockHeight},
                     {"ringX", g.ringX},             {"columnWidth", g.columnWidth},
                     {"flowColumnX", g.flowColumnX}, {"targetColumnX", g.targetColumnX}};
}

QVariantMap MonthlyFlowWidgetModel::ringGeometry(double width, double height, int startAngle, int endAngle) const {
  const MonthlyFlowRingGeometry g = monthlyFlowRingGeometry(width, height, startAngle, endAngle);
  return QVariantMap{{"visible", g.visible},
                     {"side", g.side},
                     {"radius", g.radius},
                     {"thickness", g.thickness},
                     {"paintStartAngle", g.paintStartAngle},
                     {"sweep", g.sweep},
                     {"roundInset", g.roundInset},
                     {"centreTextSize", g.centreTextSize}};
}

// ----------------------------------------------------------------- dialogs

MonthlyFlowChartDialogModel::MonthlyFlowChartDialogModel(const std::vector<MonthlyFlowChart>& charts, QObject* parent)
    : QObject(parent),
      netWorth_(std::find(charts.begin(), charts.end(), MonthlyFlowChart::netWorth) != charts.end()),
      limit_(std::find(charts.begin(), charts.end(), MonthlyFlowChart::limit) != charts.end()) {}

// Clears the message of the last save, as the choice it complained about has changed. Both
// switches may be off in between; save is what insists on one.
void MonthlyFlowChartDialogModel::setNetWorth(bool on) {
  netWorth_ = on;
  error_.clear();
  emit changed();
}

void MonthlyFlowChartDialogModel::setLimit(bool on) {
  limit_ = on;
  error_.clear();
  emit changed();
}

// Returns the charts with net worth first, whatever the order of clicking. With none chosen it
// sets the error and returns nothing, so the caller keeps its old choice.
std::optional<std::vector<MonthlyFlowChart>> MonthlyFlowChartDialogModel::save() {
  std::vector<MonthlyFlowChart> out;
  if (netWorth_) out.push_back(MonthlyFlowChart::netWorth);
  if (limit_) out.push_back(MonthlyFlowChart::limit);
  if (out.empty()) {
    error_ = AppLocalizations::of().dashboardMonthlyFlowChartRequired();
    emit changed();
    return std::nullopt;
  }
  return out;
}

// Accepts only text that reads as a number above zero; "0", "-5" and an empty field all give
// nullopt.
std::optional<Decimal> parseMonthlyFlowLimit(const QString& text) {
  const std::optional<Decimal> d = tryParseDecimal(QStringView(text));
  if (!d || !d->isPositive()) return std::nullopt;
  return d;
}

MonthlyFlowLimitDialogModel::MonthlyFlowLimitDialogModel(const Decimal& limit, QString currency, QObject* parent)
    : QObject(parent), text_(plainDecimal(limit)), currency_(std::move(currency)) {}

void MonthlyFlowLimitDialogModel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  emit changed();
}

// Works out the error anew each time, so a good value after a bad one clears the message. changed
// is emitted only when the message differs.
std::optional<Decimal> MonthlyFlowLimitDialogModel::save() {
  const std::optional<Decimal> limit = parseMonthlyFlowLimit(text_);
  const QString error = limit ? QString() : AppLocalizations::of().dashboardMonthlyFlowInvalidLimit();
  if (error != error_) {
    error_ = error;
    emit changed();
  }
  return limit;
}

// ------------------------------------------------------------------ editor

MonthlyFlowEditorModel::MonthlyFlowEditorModel(WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                                               const DashboardWorkspace& workspace, WidgetEditorServices services,
                                               QObject* parent)
    : QObject(parent) {
  // The frame is shared by the widget editors, and these callbacks are how it reads and checks
  // this one's draft. They capture this, which works because the frame is a child of the editor.
  WidgetEditorKind kind;
  kind.kindId = "monthly_flow";
  kind.previewCell = 100;
  kind.showSizeSection = false;
  // Writes the fields directly instead of through the setters, whose changed signal feeds the
  // frame that is calling.
  kind.readProps = [this](const Json& props) {
    const MonthlyFlowConfig c = MonthlyFlowConfig::fromProps(props);
    showTitle_ = c.showTitle;
    mode_ = monthlyFlowChartModeFromCharts(c.charts);
    displayCurrency_ = c.displayCurrency;
    limitText_ = plainDecimal(c.limitAmount);
  };
  // The stored props with the draft's four keys laid over them (the frame's
  // default), so keys this editor does not know survive.
  kind.draftProps = [this] { return draftConfig().toProps(); };
  // The check looks at the raw text, because draftConfig replaces an unusable limit with the
  // default and so always yields a valid one.
  kind.check = [this]() -> std::optional<QString> {
    if (!parseMonthlyFlowLimit(limitText_)) return AppLocalizations::of().dashboardMonthlyFlowInvalidLimit();
    return std::nullopt;
  };
  frame_ = new WidgetEditorFrame(std::move(kind), std::move(args), registry, workspace, std::move(services), this);
  // First half of the loop: a setter emits changed, which tells the frame the draft has moved. The
  // frame's own changed signal then refreshes the preview below.
  connect(this, &MonthlyFlowEditorModel::changed, frame_, &WidgetEditorFrame::draftChanged);
  preview_ = new MonthlyFlowWidgetModel(this);
  auto refreshPreview = [this] {
    preview_->setBaseCurrency(frame_->baseCurrency());
    preview_->setInstance(frame_->previewInstance(), true, true);
  };
  // Called once by hand, so that the preview is filled before the frame emits its first signal.
  refreshPreview();
  // Not `changed`: that feeds the frame, which would call back here.
  connect(frame_, &WidgetEditorFrame::changed, this, [this, refreshPreview] {
    refreshPreview();
    emit draftShown();
  });
}

QObject* MonthlyFlowEditorModel::frameObject() const { return frame_; }
QObject* MonthlyFlowEditorModel::previewObject() const { return preview_; }

void MonthlyFlowEditorModel::setShowTitle(bool on) {
  if (showTitle_ == on) return;
  showTitle_ = on;
  emit changed();
}

void MonthlyFlowEditorModel::setChartMode(MonthlyFlowChartMode mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  emit changed();
}

// An empty code is stored as no value, which means that the widget follows the base currency.
void MonthlyFlowEditorModel::setDisplayCurrency(std::optional<std::string> code) {
  if (code && code->empty()) code.reset();
  displayCurrency_ = std::move(code);
  emit changed();
}

// Goes through the text, so limitText_ stays the single source of the limit for typed and dialog
// values alike.
void MonthlyFlowEditorModel::setLimit(const Decimal& limit) { setLimitText(plainDecimal(limit)); }

// Keeps the text as typed, even when it is no valid limit yet; only the frame's check reports
// that.
void MonthlyFlowEditorModel::setLimitText(const QString& text) {
  if (limitText_ == text) return;
  limitText_ = text;
  emit changed();
}

QString MonthlyFlowEditorModel::showTitleSubtitle() const {
  const AppLocalizations& t = AppLocalizations::of();
  return showTitle_ ? t.dashboardMonthlyFlowShown() : t.dashboardMonthlyFlowHidden();
}

QString MonthlyFlowEditorModel::chartSummary() const {
  const AppLocalizations& t = AppLocalizations::of();
  QStringList names;
  for (MonthlyFlowChart c : chartsOf(mode_))
    names.append(c == MonthlyFlowChart::netWorth ? t.dashboardMonthlyFlowChartNetWorth()
                                                 : t.dashboardMonthlyFlowChartLimit());
  return names.join(QStringLiteral(" · "));
}

QString MonthlyFlowEditorModel::currencySubtitle() const {
  if (displayCurrency_) return qs(*displayCurrency_);
  return AppLocalizations::of().dashboardHoldingsFollowBaseCurrency() + QStringLiteral(" (") +
         frame_->baseCurrency() + QLatin1Char(')');
}

QString MonthlyFlowEditorModel::currencyOrBase() const {
  return displayCurrency_ ? qs(*displayCurrency_) : frame_->baseCurrency();
}

// Shows the amount the draft would use, so while the typed text is unusable this reads as the
// default limit.
QString MonthlyFlowEditorModel::limitSubtitle() const {
  return currencyOrBase() + QLatin1Char(' ') + plainDecimal(draftConfig().limitAmount);
}

MonthlyFlowConfig MonthlyFlowEditorModel::draftConfig() const {
  MonthlyFlowConfig c;
  c.showTitle = showTitle_;
  c.charts = chartsOf(mode_);
  // Text such as "abc" or "0" falls back to the default here, which keeps the preview drawable
  // while the user is typing.
  c.limitAmount = parseMonthlyFlowLimit(limitText_).value_or(defaultMonthlyFlowLimit());
  c.displayCurrency = displayCurrency_;
  return c;
}

// The dialog works on a copy of the draft's charts and is parented to the editor; nothing changes
// until applyChartDialog.
QObject* MonthlyFlowEditorModel::openChartDialog() { return new MonthlyFlowChartDialogModel(chartsOf(mode_), this); }

// A null pointer or another kind of dialog is ignored by the cast. When save refuses, the draft
// stays and the dialog holds the error.
void MonthlyFlowEditorModel::applyChartDialog(QObject* dialog) {
  if (auto* d = qobject_cast<MonthlyFlowChartDialogModel*>(dialog)) {
    if (const auto charts = d->save()) setChartMode(monthlyFlowChartModeFromCharts(*charts));
  }
}

QObject* MonthlyFlowEditorModel::openCurrencyDialog() {
  const AppLocalizations& t = AppLocalizations::of();
  return new DisplayCurrencyDialogModel(
      frame_->baseCurrency(), displayCurrency_ ? std::optional<QString>(qs(*displayCurrency_)) : std::nullopt,
      t.commonCurrency(), t.dashboardHoldingsFollowBaseCurrency(), this);
}

void MonthlyFlowEditorModel::applyCurrencyDialog(QObject* dialog) {
  if (auto* d = qobject_cast<DisplayCurrencyDialogModel*>(dialog)) {
    const QString code = d->save();
    // An empty code from the dialog stands for following the base currency.
    setDisplayCurrency(code.isEmpty() ? std::nullopt : std::optional<std::string>(code.toStdString()));
  }
}

// Starts from the parsed limit, so unusable text in the editor is not carried into the dialog; the
// default appears instead.
QObject* MonthlyFlowEditorModel::openLimitDialog() {
  return new MonthlyFlowLimitDialogModel(draftConfig().limitAmount, currencyOrBase(), this);
}

void MonthlyFlowEditorModel::applyLimitDialog(QObject* dialog) {
  if (auto* d = qobject_cast<MonthlyFlowLimitDialogModel*>(dialog)) {
    // The accepted number is turned back into plain text by setLimit, and the draft changes only
    // if that text differs.
    if (const auto limit = d->save()) setLimit(*limit);
  }
}

}  // namespace cindral::dashboard
