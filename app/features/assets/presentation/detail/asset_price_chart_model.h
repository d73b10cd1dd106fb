#pragma once
// The price chart card's state: candles (or closes) of the shown quotes,
// trade badges, the visible time range with its pan and zoom (the chart
// view has no one-axis gesture zoom, so the range lives here), the fitted
// value axis, and the long-press or hover details.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <optional>
#include <vector>

#include "core/database/tables/activity_records.h"
#include "features/assets/domain/asset_price_chart.h"
#include "features/assets/domain/asset_quote_series.h"

namespace cindral::assets {

class AssetPriceChartModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY dataChanged)
  Q_PROPERTY(bool candleMode READ candleMode NOTIFY dataChanged)
  Q_PROPERTY(QString note READ note NOTIFY dataChanged)        // empty: no note
  Q_PROPERTY(QString rangeText READ rangeText NOTIFY dataChanged)
  // {index, open, high, low, close} as numbers, one per candle.
  Q_PROPERTY(QVariantList points READ points NOTIFY dataChanged)
  // {index, y, buy, text, accessibleName} per badge.
  Q_PROPERTY(QVariantList badges READ badges NOTIFY dataChanged)
  Q_PROPERTY(double fullMin READ fullMin NOTIFY dataChanged)
  Q_PROPERTY(double fullMax READ fullMax NOTIFY dataChanged)
  Q_PROPERTY(double visibleMin READ visibleMin NOTIFY rangeChanged)
  Q_PROPERTY(double visibleMax READ visibleMax NOTIFY rangeChanged)
  Q_PROPERTY(double valueMin READ valueMin NOTIFY rangeChanged)
  Q_PROPERTY(double valueMax READ valueMax NOTIFY rangeChanged)
  // printf format of the value axis labels, precise enough to tell them apart.
  Q_PROPERTY(QString valueLabelFormat READ valueLabelFormat NOTIFY rangeChanged)
  Q_PROPERTY(int valueTicks READ valueTicks CONSTANT)
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)  // -1: none
  Q_PROPERTY(double selectedX READ selectedX NOTIFY selectionChanged)
  // The tooltip's lines; empty without a selection.
  Q_PROPERTY(QString tooltipDay READ tooltipDay NOTIFY selectionChanged)
  Q_PROPERTY(QString tooltipFirstLine READ tooltipFirstLine NOTIFY selectionChanged)
  Q_PROPERTY(QString tooltipSecondLine READ tooltipSecondLine NOTIFY selectionChanged)
  Q_PROPERTY(bool tooltipRising READ tooltipRising NOTIFY selectionChanged)

 public:
  static constexpr int kLongPressMs = 450;
  static constexpr double kMoveSlop = 12.0;

  explicit AssetPriceChartModel(QObject* parent = nullptr);
  ~AssetPriceChartModel() override;

  void setData(const AssetQuoteSeries& series, const std::vector<db::ActivityRecord>& trades);

  int count() const { return static_cast<int>(candles_.size()); }
  bool candleMode() const { return candleMode_; }
  QString note() const;
  QString rangeText() const { return rangeText_; }
  QVariantList points() const { return points_; }
  QVariantList badges() const { return badges_; }
  double fullMin() const { return window_.full().min; }
  double fullMax() const { return window_.full().max; }
  double visibleMin() const { return window_.visible().min; }
  double visibleMax() const { return window_.visible().max; }
  double valueMin() const { return value_.min; }
  double valueMax() const { return value_.max; }
  QString valueLabelFormat() const;
  int valueTicks() const;
  int selectedIndex() const { return selected_.value_or(-1); }
  double selectedX() const;
  QString tooltipDay() const;
  QString tooltipFirstLine() const;
  QString tooltipSecondLine() const;
  bool tooltipRising() const;
  const std::vector<CandlePoint>& candles() const { return candles_; }
  const std::vector<TradeMarker>& markers() const { return markers_; }
  bool partialData() const { return partial_; }

  // The plot area's left edge and width in pixels.
  Q_INVOKABLE void setPlotArea(double x, double width);
  // The pixel position of an index under the visible range; NaN without a plot area.
  Q_INVOKABLE double xOfIndex(double index) const;
  // "MM/dd" of the candle at the rounded index; empty outside the list.
  Q_INVOKABLE QString tickLabel(double index) const;
  Q_INVOKABLE void panPixels(double dx);
  Q_INVOKABLE void pan(double deltaIndex);
  // factor > 1 narrows around the pixel position x.
  Q_INVOKABLE void zoomAt(double factor, double x);
  Q_INVOKABLE void zoom(double factor, double anchorIndex);
  // Mouse hover.
  Q_INVOKABLE void hover(double x);
  Q_INVOKABLE void hoverExit() { hideDetails(); }
  Q_INVOKABLE void press(double x, double y);
  Q_INVOKABLE void move(double x, double y);
  Q_INVOKABLE void release();
  bool longPressActive() const { return longPressActive_; }
  bool longPressPending() const { return timer_.isActive(); }

 signals:
  void dataChanged();
  void rangeChanged();
  void selectionChanged();

 private:
  void refit();
  void showDetailsAt(double x);
  void hideDetails();

  std::vector<CandlePoint> candles_;
  std::vector<double> lows_, highs_;
  std::vector<TradeMarker> markers_;
  bool candleMode_ = false;
  bool partial_ = false;
  QString rangeText_;
  QVariantList points_;
  QVariantList badges_;
  ChartWindow window_;
  AxisRange value_{0, 1};
  double plotX_ = 0;
  double plotWidth_ = 0;
  std::optional<int> selected_;
  QTimer timer_;
  std::optional<std::pair<double, double>> pressAt_;
  bool longPressActive_ = false;
};

}  // namespace cindral::assets
