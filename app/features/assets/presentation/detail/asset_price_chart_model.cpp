/*
 * Turns a quote series and trades into chart points, trade badges and a visible window, and tracks
 * the candle whose tooltip is shown. setData() rebuilds it all; after that pan and zoom move the
 * window and refit the value axis, while hover and long press choose a candle. Positions are
 * candle indices, which xOfIndex() maps to pixels once setPlotArea() has set a width. candles_,
 * lows_ and highs_ run in parallel and must keep the same length.
 */
#include "features/assets/presentation/detail/asset_price_chart_model.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <cmath>
#include <limits>

#include "core/formatting/number_format.h"
#include "features/assets/presentation/detail/asset_detail_format.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::assets {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

// Reads the day in UTC, so the machine's time zone cannot move a candle to a neighbouring date.
QDate utcDate(db::UnixTime day) { return QDateTime::fromSecsSinceEpoch(day.seconds(), QTimeZone::utc()).date(); }

QString dayKeyOf(db::UnixTime day) { return utcDate(day).toString(QStringLiteral("yyyy-MM-dd")); }

}  // namespace

AssetPriceChartModel::AssetPriceChartModel(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(kLongPressMs);
  // A press held for the whole interval becomes a long press: the tooltip opens where the press
  // began, and later moves drag it along.
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (!pressAt_) return;
    longPressActive_ = true;
    showDetailsAt(pressAt_->first);
  });
}

AssetPriceChartModel::~AssetPriceChartModel() = default;

void AssetPriceChartModel::setData(const AssetQuoteSeries& series, const std::vector<db::ActivityRecord>& trades) {
  const auto shown = shownQuotes(series);
  candleMode_ = hasCandleData(shown);
  partial_ = hasPartialData(shown);
  candles_ = buildCandlePoints(shown);
  // Markers refer to candles by index, so the candles have to be built first.
  markers_ = buildTradeMarkers(candles_, trades);
  lows_.clear();
  highs_.clear();
  lows_.reserve(candles_.size());
  highs_.reserve(candles_.size());
  points_.clear();
  for (const auto& c : candles_) {
    lows_.push_back(c.low.toDouble());
    highs_.push_back(c.high.toDouble());
    points_.push_back(QVariantMap{{QStringLiteral("index"), c.index},
                                  {QStringLiteral("open"), c.open.toDouble()},
                                  {QStringLiteral("high"), highs_.back()},
                                  {QStringLiteral("low"), lows_.back()},
                                  {QStringLiteral("close"), c.close.toDouble()}});
  }
  badges_.clear();
  for (const auto& m : markers_) {
    const auto& c = candles_[static_cast<std::size_t>(m.pointIndex)];
    const bool buy = m.type == ActivityType::buy;
    // With candles, a buy badge sits at the low and a sell badge at the high; otherwise both sit
    // on the close.
    const double y = candleMode_ ? (buy ? c.low : c.high).toDouble() : c.close.toDouble();
    QString text = buy ? texts().assetDetailBuyMarker() : texts().assetDetailSellMarker();
    // A single trade shows the bare text, three behind one marker add a "3".
    if (m.count > 1) text += QString::number(m.count);
    badges_.push_back(QVariantMap{
        {QStringLiteral("index"), m.pointIndex},
        {QStringLiteral("y"), y},
        {QStringLiteral("buy"), buy},
        {QStringLiteral("text"), text},
        {QStringLiteral("accessibleName"), l10n::activityTypeLabel(texts(), m.type) + QStringLiteral(" · ") +
                                               QString::number(m.count) + QStringLiteral(" · ") + dayKeyOf(c.day)}});
  }
  rangeText_ = candles_.empty() ? QString()
                                : dayKeyOf(candles_.front().day) + QStringLiteral(" ~ ") + dayKeyOf(candles_.back().day);
  const int n = count();
  window_ = ChartWindow(n);
  if (n >= 2) {
    // Half a slot on each side keeps the outer candles whole: with 60 candles and a start of 40
    // the range is 39.5 to 59.5, which holds 20 of them.
    const int start = initialVisibleStartIndex(candles_);
    window_.setVisible({start - 0.5, (n - 1) + 0.5});
  }
  // An old index may not exist in the new data, so it is cleared before the signals make QML read
  // the tooltip.
  selected_.reset();
  refit();
  emit dataChanged();
  emit rangeChanged();
  emit selectionChanged();
}

QString AssetPriceChartModel::note() const {
  if (candles_.empty()) return {};
  // Comes before the partial check: a chart without candles gets the close-only note even when its
  // data is partial too.
  if (!candleMode_) return texts().assetDetailCloseOnlyChart();
  if (partial_) return texts().assetDetailOhlcFallback();
  return {};
}

void AssetPriceChartModel::refit() {
  // Keeps the previous axis when the visible range yields no fit.
  if (const auto fit = fitValueAxis(lows_, highs_, window_.visible())) value_ = *fit;
}

void AssetPriceChartModel::setPlotArea(double x, double width) {
  if (plotX_ == x && plotWidth_ == width) return;
  plotX_ = x;
  plotWidth_ = width;
  // selectedX() depends on the plot area, so the tooltip has to move with it.
  emit selectionChanged();
}

double AssetPriceChartModel::xOfIndex(double index) const {
  const auto v = window_.visible();
  // The negated comparisons also catch NaN. For a plot at 40 that is 600 wide and shows -0.5 to
  // 9.5, index 2 lands at 40 + 2.5 / 10 * 600 = 190.
  if (!(plotWidth_ > 0) || !(v.max > v.min)) return std::numeric_limits<double>::quiet_NaN();
  return plotX_ + (index - v.min) / (v.max - v.min) * plotWidth_;
}

QString AssetPriceChartModel::tickLabel(double index) const {
  // Halves round away from zero, so the window edge -0.5 becomes -1 and gets no label.
  const long i = std::lround(index);
  if (i < 0 || i >= count()) return {};
  return utcDate(candles_[static_cast<std::size_t>(i)].day).toString(QStringLiteral("MM/dd"));
}

void AssetPriceChartModel::pan(double deltaIndex) {
  if (candles_.empty()) return;
  window_.pan(deltaIndex);
  refit();
  emit rangeChanged();
  // The selected candle keeps its index but moves on screen.
  if (selected_) emit selectionChanged();
}

void AssetPriceChartModel::panPixels(double dx) {
  const auto v = window_.visible();
  if (!(plotWidth_ > 0)) return;
  // Dragging right shows earlier days.
  pan(-dx / plotWidth_ * (v.max - v.min));
}

void AssetPriceChartModel::zoom(double factor, double anchorIndex) {
  if (candles_.empty()) return;
  window_.zoom(factor, anchorIndex);
  refit();
  emit rangeChanged();
  if (selected_) emit selectionChanged();
}

void AssetPriceChartModel::zoomAt(double factor, double x) {
  const auto v = window_.visible();
  // Inverse of xOfIndex(): in its example, pixel 190 gives index 2 again. Without a plot width the
  // middle of the window is the anchor.
  const double anchor = plotWidth_ > 0 ? v.min + (x - plotX_) / plotWidth_ * (v.max - v.min) : (v.min + v.max) / 2;
  zoom(factor, anchor);
}

void AssetPriceChartModel::showDetailsAt(double x) {
  const auto index = pointerIndex(x, xOfIndex(0), xOfIndex(count() - 1), count());
  // A pointer that matches no candle leaves the selection as it is, and the same candle again
  // emits nothing.
  if (!index) return;
  if (selected_ == index) return;
  selected_ = index;
  emit selectionChanged();
}

void AssetPriceChartModel::hideDetails() {
  if (!selected_) return;
  selected_.reset();
  emit selectionChanged();
}

void AssetPriceChartModel::hover(double x) { showDetailsAt(x); }

void AssetPriceChartModel::press(double x, double y) {
  timer_.stop();
  pressAt_ = std::make_pair(x, y);
  longPressActive_ = false;
  timer_.start();
}

void AssetPriceChartModel::move(double x, double y) {
  if (longPressActive_) {
    showDetailsAt(x);
    return;
  }
  // A move beyond the slop cancels the pending long press until the next press(), so holding still
  // later in a drag opens no tooltip.
  if (pressAt_ && std::hypot(x - pressAt_->first, y - pressAt_->second) > kMoveSlop) timer_.stop();
}

void AssetPriceChartModel::release() {
  timer_.stop();
  pressAt_.reset();
  longPressActive_ = false;
  // Ends the selection however it was made, by hover or by long press.
  hideDetails();
}

double AssetPriceChartModel::selectedX() const {
  return selected_ ? xOfIndex(*selected_) : std::numeric_limits<double>::quiet_NaN();
}

QString AssetPriceChartModel::tooltipDay() const {
  if (!selected_ || *selected_ >= count()) return {};
  const QLocale locale = L10n::instance()->locale();
  const bool cjk = locale.language() == QLocale::Chinese || locale.language() == QLocale::Japanese;
  // 5 March 2024 reads "2024年3月5日" in Chinese and Japanese, "Mar 5, 2024" in English.
  return locale.toString(utcDate(candles_[static_cast<std::size_t>(*selected_)].day),
                         cjk ? QStringLiteral("yyyy年M月d日") : QStringLiteral("MMM d, yyyy"));
}

QString AssetPriceChartModel::tooltipFirstLine() const {
  if (!selected_ || *selected_ >= count()) return {};
  const auto& c = candles_[static_cast<std::size_t>(*selected_)];
  return texts().assetDetailOpenPrice() + QLatin1Char(' ') + formatPriceOnly(c.open) + QStringLiteral("   ") +
         texts().assetDetailHighPrice() + QLatin1Char(' ') + formatPriceOnly(c.high);
}

QString AssetPriceChartModel::tooltipSecondLine() const {
  if (!selected_ || *selected_ >= count()) return {};
  const auto& c = candles_[static_cast<std::size_t>(*selected_)];
  return texts().assetDetailLowPrice() + QLatin1Char(' ') + formatPriceOnly(c.low) + QStringLiteral("   ") +
         texts().assetDetailClosePrice() + QLatin1Char(' ') + formatPriceOnly(c.close);
}

bool AssetPriceChartModel::tooltipRising() const {
  if (!selected_ || *selected_ >= count()) return true;
  const auto& c = candles_[static_cast<std::size_t>(*selected_)];
  // An unchanged price counts as rising, as does having no selection.
  return !(c.close < c.open);
}

QString AssetPriceChartModel::valueLabelFormat() const {
  // Builds a printf-style format: 2 decimals give "%.2f".
  return QStringLiteral("%.") + QString::number(valueAxisDecimals(value_)) + QStringLiteral("f");
}

int AssetPriceChartModel::valueTicks() const { return kValueAxisTicks; }

}  // namespace cindral::assets
