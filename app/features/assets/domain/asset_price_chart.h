#pragma once
// The daily price chart of an asset as plain values: completed candles of
// the last 180 merged quotes, the initial window, trade badges on their
// candle days, the fitted value axis, and the visible time range with its
// pan and zoom steps. The chart view only draws what this gives.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/database/tables/activity_records.h"
#include "core/database/unix_time.h"
#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"
#include "features/assets/domain/asset_quote_series.h"

namespace cindral::assets {

inline constexpr std::size_t kChartMaxQuotes = 180;
inline constexpr double kChartMaxZoom = 0.01;  // the narrowest window, as a share of the full range
inline constexpr double kValueAxisPadding = 0.06;

struct CandlePoint {
  int index = 0;
  db::UnixTime day;  // midnight UTC of the quote's date
  Decimal open, high, low, close;
  friend bool operator==(const CandlePoint&, const CandlePoint&) = default;
};

struct TradeMarker {
  ActivityType type = ActivityType::buy;  // buy or sell
  int pointIndex = 0;                     // the candle it belongs to
  int count = 0;
  friend bool operator==(const TradeMarker&, const TradeMarker&) = default;
};

struct AxisRange {
  double min = 0;
  double max = 0;
  friend bool operator==(const AxisRange&, const AxisRange&) = default;
};

// The last `kChartMaxQuotes` points of a series.
std::span<const AssetDailyQuote> shownQuotes(const AssetQuoteSeries& series);
// At least one shown quote has open, high and low.
bool hasCandleData(std::span<const AssetDailyQuote> quotes);
// At least one shown quote lacks one of them.
bool hasPartialData(std::span<const AssetDailyQuote> quotes);

// A missing open takes the previous close (or its own for the first); a
// missing high or low the larger or smaller of open and close; high and low
// then widen to cover both.
std::vector<CandlePoint> buildCandlePoints(std::span<const AssetDailyQuote> quotes);

// The first candle of the last 30 days before the last candle (0 when all are).
int initialVisibleStartIndex(const std::vector<CandlePoint>& points);

// The candle day a trade on `day` (midnight UTC of its local date) is drawn
// on: the first candle day not before it, else the last; nothing more than
// 7 days outside the candles. `days` ascending.
std::optional<db::UnixTime> nearestDay(db::UnixTime day, std::span<const db::UnixTime> days);

// Midnight UTC of the local calendar date of a stored instant.
db::UnixTime localDayKey(db::UnixTime instant);

// Buys and sells grouped per candle day and type, in the order first seen.
std::vector<TradeMarker> buildTradeMarkers(const std::vector<CandlePoint>& points,
                                           const std::vector<db::ActivityRecord>& trades);

// Lowest low and highest high of the candles with index in [min, max],
// padded by 6% (one either side when flat); nothing when none qualifies.
std::optional<AxisRange> fitValueAxis(std::span<const double> lows, std::span<const double> highs, AxisRange visible);

// The value axis shows three labels (its label density).
inline constexpr int kValueAxisTicks = 3;
// Decimals the value axis labels need so that neighbouring labels of a range
// differ: a flat series around 134400 spans only 2.24 and would otherwise
// print the same rounded number on every line.
int valueAxisDecimals(AxisRange range, int ticks = kValueAxisTicks);

// The candle under x, from the pixel positions of the first and last
// candle; nothing for one candle or an empty or reversed span.
std::optional<int> pointerIndex(double x, double firstX, double lastX, int count);

// The latest quote's day lies more than 7 whole days before now.
bool isStaleQuote(db::UnixTime latestDay, db::UnixTime now);

// The time axis window: the full range is -0.5 .. n-0.5; pans and zooms keep
// the window inside it and at least a hundredth of it wide.
class ChartWindow {
 public:
  ChartWindow() = default;
  explicit ChartWindow(int count);

  AxisRange full() const { return full_; }
  AxisRange visible() const { return visible_; }
  void setVisible(AxisRange range);
  // Moves by `delta` index units.
  void pan(double delta);
  // factor > 1 narrows; `anchor` (index units) stays where it is.
  void zoom(double factor, double anchor);

 private:
  AxisRange full_;
  AxisRange visible_;
};

}  // namespace cindral::assets
