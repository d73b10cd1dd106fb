/*
 * Computes what a daily price chart draws from quotes and trades, without drawing anything. Quotes
 * are cut to the newest ones and completed into candles; trades are then matched to those candles
 * by day, and axis ranges and pointer hits are worked out in candle index units. Day matching
 * relies on candle days ascending, since it uses binary search. ChartWindow is the one type here
 * with changing state: pan and zoom both end in setVisible, which enforces the limits.
 */
#include "features/assets/domain/asset_price_chart.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <map>

namespace cindral::assets {

namespace {

constexpr std::int64_t kDay = 86'400;

}  // namespace

std::span<const AssetDailyQuote> shownQuotes(const AssetQuoteSeries& series) {
  const auto& all = series.points();
  // The size test keeps the unsigned subtraction from wrapping; 200 points give a skip of 20, 150
  // give 0. The span returned points into the series, which must outlive it.
  const std::size_t skip = all.size() > kChartMaxQuotes ? all.size() - kChartMaxQuotes : 0;
  return std::span<const AssetDailyQuote>(all).subspan(skip);
}

bool hasCandleData(std::span<const AssetDailyQuote> quotes) {
  return std::any_of(quotes.begin(), quotes.end(), [](const auto& q) { return q.open && q.high && q.low; });
}

bool hasPartialData(std::span<const AssetDailyQuote> quotes) {
  return std::any_of(quotes.begin(), quotes.end(), [](const auto& q) { return !q.open || !q.high || !q.low; });
}

std::vector<CandlePoint> buildCandlePoints(std::span<const AssetDailyQuote> quotes) {
  std::vector<CandlePoint> out;
  out.reserve(quotes.size());
  const Decimal* previousClose = nullptr;
  int i = 0;
  for (const auto& q : quotes) {
    CandlePoint p;
    p.index = i++;
    p.day = q.day;
    p.close = q.close;
    // The fallback is the close of the quote just before in the span, so the first quote shown
    // uses its own close even if the series has older ones.
    p.open = q.open ? *q.open : previousClose ? *previousClose : q.close;
    p.high = q.high ? *q.high : std::max(p.open, p.close);
    p.low = q.low ? *q.low : std::min(p.open, p.close);
    // Stored highs and lows may not cover a filled-in open. With a previous close of 10, no open,
    // a high of 9 and a close of 8, the open becomes 10 and the high is raised to 10.
    if (p.high < p.open) p.high = p.open;
    if (p.high < p.close) p.high = p.close;
    if (p.low > p.open) p.low = p.open;
    if (p.low > p.close) p.low = p.close;
    out.push_back(std::move(p));
    previousClose = &q.close;
  }
  return out;
}

int initialVisibleStartIndex(const std::vector<CandlePoint>& points) {
  if (points.empty()) return 0;
  const std::int64_t cutoff = points.back().day.seconds() - 30 * kDay;
  const int n = static_cast<int>(points.size());
  for (int i = n - 1; i >= 0; --i) {
    // The comparison is strict, so a candle exactly 30 days before the last one is still in the
    // window.
    if (points[static_cast<std::size_t>(i)].day.seconds() < cutoff) return std::clamp(i + 1, 0, n - 1);
  }
  return 0;
}

std::optional<db::UnixTime> nearestDay(db::UnixTime day, std::span<const db::UnixTime> days) {
  if (days.empty()) return std::nullopt;
  if (day.seconds() < days.front().seconds() - 7 * kDay) return std::nullopt;
  if (day.seconds() > days.back().seconds() + 7 * kDay) return std::nullopt;
  // A trade on a Saturday between Friday and Monday candles lands on Monday. Past the last candle
  // there is no later day, so the last one is taken.
  const auto it = std::lower_bound(days.begin(), days.end(), day);
  return it == days.end() ? days.back() : *it;
}

db::UnixTime localDayKey(db::UnixTime instant) {
  // The date is read in local time and then stamped as UTC midnight, to match candle days. At
  // UTC+8, 17:00 UTC on 4 March is already 5 March, so the key is midnight UTC of the 5th.
  const QDate date = QDateTime::fromSecsSinceEpoch(instant.seconds()).date();
  return db::UnixTime(QDateTime(date, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
}

std::vector<TradeMarker> buildTradeMarkers(const std::vector<CandlePoint>& points,
                                           const std::vector<db::ActivityRecord>& trades) {
  std::vector<TradeMarker> out;
  if (points.empty() || trades.empty()) return out;
  std::vector<db::UnixTime> days;
  days.reserve(points.size());
  for (const auto& p : points) days.push_back(p.day);
  // Key: candle day and type, as the day key text and "|buy" would spell it.
  std::map<std::pair<std::int64_t, int>, std::size_t> byKey;
  for (const auto& t : trades) {
    const ActivityType type = activityTypeFromStorage(t.type);
    if (type != ActivityType::buy && type != ActivityType::sell) continue;
    const auto day = nearestDay(localDayKey(t.activityDate), days);
    if (!day) continue;
    const auto key = std::make_pair(day->seconds(), static_cast<int>(type));
    // The map holds positions in `out` rather than pointers, because push_back may move the
    // markers.
    const auto [it, inserted] = byKey.emplace(key, out.size());
    if (inserted) {
      const auto at = std::lower_bound(days.begin(), days.end(), *day) - days.begin();
      out.push_back(TradeMarker{type, static_cast<int>(at), 1});
    } else {
      ++out[it->second].count;
    }
  }
  return out;
}

std::optional<AxisRange> fitValueAxis(std::span<const double> lows, std::span<const double> highs, AxisRange visible) {
  const auto n = static_cast<std::int64_t>(std::min(lows.size(), highs.size()));
  if (n == 0) return std::nullopt;
  // Only whole indexes inside the window count: -0.5 to 9.5 covers 0 to 9, while 3.2 to 3.8 gives
  // first 4 and last 3, so nothing.
  const auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(visible.min)));
  const auto last = std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(std::floor(visible.max)));
  if (first > last) return std::nullopt;
  double lo = lows[static_cast<std::size_t>(first)];
  double hi = highs[static_cast<std::size_t>(first)];
  for (auto i = first + 1; i <= last; ++i) {
    lo = std::min(lo, lows[static_cast<std::size_t>(i)]);
    hi = std::max(hi, highs[static_cast<std::size_t>(i)]);
  }
  // A flat price of 100 becomes 99 to 101, and the 6% padding then makes it 98.88 to 101.12.
  if (lo == hi) {
    hi += 1;
    lo -= 1;
  }
  const double pad = (hi - lo) * kValueAxisPadding;
  return AxisRange{lo - pad, hi + pad};
}

int valueAxisDecimals(AxisRange range, int ticks) {
  // A range of 2.24 with three ticks has a step of 1.12, which yields one decimal. The max guards
  // against dividing by zero for a single tick.
  const double step = (range.max - range.min) / std::max(1, ticks - 1);
  if (!std::isfinite(step) || step <= 0) return 0;
  // One decimal beyond the step, so the middle label shows the price itself.
  return std::clamp(static_cast<int>(std::ceil(-std::log10(step))) + 1, 0, 8);
}

std::optional<int> pointerIndex(double x, double firstX, double lastX, int count) {
  if (count <= 1 || !std::isfinite(firstX) || !std::isfinite(lastX) || !(firstX < lastX)) return std::nullopt;
  // With candles from 100 to 300 and a count of 5, x = 160 gives 0.3 * 4 = 1.2 and so index 1;
  // positions beyond either end stick to the end candle.
  const double fraction = std::clamp((x - firstX) / (lastX - firstX), 0.0, 1.0);
  return std::clamp(static_cast<int>(std::lround(fraction * (count - 1))), 0, count - 1);
}

bool isStaleQuote(db::UnixTime latestDay, db::UnixTime now) {
  const std::int64_t seconds = now.seconds() - latestDay.seconds();
  if (seconds <= 0) return false;
  // Integer division drops the part day: 7 days and 23 hours is not stale, 8 days is.
  return seconds / kDay > 7;
}

ChartWindow::ChartWindow(int count) : full_{-0.5, count - 0.5}, visible_(full_) {}

void ChartWindow::setVisible(AxisRange range) {
  const double fullWidth = full_.max - full_.min;
  const double minWidth = fullWidth * kChartMaxZoom;
  double width = std::clamp(range.max - range.min, minWidth, fullWidth);
  // The width is settled first and the start is then shifted to fit, so a pan at the edge stops
  // instead of shrinking the window. With 10 candles, 5.5 to 9.5 moved by 3 stays 5.5 to 9.5.
  double start = std::clamp(range.min, full_.min, full_.max - width);
  visible_ = {start, start + width};
}

void ChartWindow::pan(double delta) {
  setVisible({visible_.min + delta, visible_.max + delta});
}

void ChartWindow::zoom(double factor, double anchor) {
  // Written as a negation so that NaN is rejected too.
  if (!(factor > 0) || !std::isfinite(factor)) return;
  anchor = std::clamp(anchor, visible_.min, visible_.max);
  const double fullWidth = full_.max - full_.min;
  const double width = std::clamp((visible_.max - visible_.min) / factor, fullWidth * kChartMaxZoom, fullWidth);
  // The anchor keeps its relative place: 0 to 8 zoomed by 2 around 2 has a share of 0.25 and
  // becomes 1 to 5. Near an edge setVisible may still shift the window, and the anchor with it.
  const double share = visible_.max > visible_.min ? (anchor - visible_.min) / (visible_.max - visible_.min) : 0.5;
  const double start = anchor - share * width;
  setVisible({start, start + width});
}

}  // namespace cindral::assets
