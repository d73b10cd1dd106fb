/*
 * Turns the daily or longer-period profit and benchmark points into chart lines, axis labels and a
 * crosshair with its tooltip. The data becomes one series per enabled amount or percent, and the
 * sorted union of their dates gives the x axis shared by drawing and pointer lookup. The model
 * object reruns this whole chain in rebuild() whenever its inputs, formatter or size change, and
 * publishes a fresh render model. Pointer moves don't rebuild anything: they read the stored
 * layout, so the layout must match the last drawn model. Series keep a gap as an entry without a
 * value, which keeps their parallel lists aligned by index.
 */
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_chart.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/formatting/number_format.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;

// Multiplies the alpha the colour already has instead of replacing it, so a colour at 50 % drawn
// with 0.5 ends at 25 %.
QRgb withOpacity(QRgb color, double opacity) {
  QColor c = QColor::fromRgba(color);
  c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
  return c.rgba();
}

// At least 1, because the pointer lookup divides by it and a very narrow chart would otherwise
// give zero or a negative width.
double plotWidth(double width) { return std::max(width - kPnlPlotRightMargin, 1.0); }

// Where the axis of a set of series maps a value: its present values with
// a twentieth of their span added above and below.
struct ValueScale {
  double lo = 0;
  double hi = 1;
  // Until a first value arrives the range stays 0 to 1, so padding and mapping still work for a
  // scale no series uses.
  bool any = false;
  void add(double v) {
    if (!any) {
      lo = hi = v;
      any = true;
    } else {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  // Must run after the last add() and before y(), which divides by hi − lo. A flat range gets a
  // made-up span of a tenth of its value, at least 1: a constant 200 gives a span of 20 and an
  // axis from 199 to 201, with the line in the middle.
  void pad() {
    double span = hi - lo;
    if (span <= 0) span = std::max(std::abs(hi) * 0.1, 1.0);
    lo -= span * 0.05;
    hi += span * 0.05;
  }
  // Painter coordinates grow downwards, so lo lands on the bottom and hi on the top.
  double y(double v, double top, double bottom) const { return bottom - (v - lo) / (hi - lo) * (bottom - top); }
};

// Glyph widths of the axis font, close enough to hide overlapping labels.
double estimatedTextWidth(const QString& text, double fontSize) {
  // UTF-16 units from U+2E80 up, where the CJK blocks begin, count as a full font size and the
  // rest as 0.58 of it. Five Latin characters at 8.5 come to about 24.7.
  double w = 0;
  for (QChar c : text) w += (c.unicode() >= 0x2E80 ? 1.0 : 0.58) * fontSize;
  return w;
}

}  // namespace

// Returns the series in the fixed line order, amount before percent within a line. A series
// without a single value is dropped, even when its option is on.
std::vector<PnlChartSeries> buildPnlChartSeries(const AppLocalizations& t, const PnlStatisticsTheme& theme, QRgb accent,
                                                const PnlStatisticsConfig& config, const PnlStatisticsData& data) {
  std::vector<PnlChartSeries> out;
  for (PnlStatisticsLine line : kPnlStatisticsLines) {
    const PnlLineOptions o = config.optionsFor(line);
    if (!o.enabled) continue;
    const auto& points = pnlSeriesOf(data, line);
    const QRgb color = pnlLineColor(theme, line, accent);
    const QString lineLabel = pnlLineLabel(t, line, config.period);
    PnlChartSeries amount;
    PnlChartSeries percent;
    bool hasAmount = false;
    bool hasPercent = false;
    // The infinite start values let the first real value set both bounds. They remain infinite
    // when no value comes, which the render model tests for before scaling.
    auto start = [&](PnlChartSeries& s, bool isPercent) {
      s.line = line;
      s.lineLabel = lineLabel;
      s.seriesLabel = pnlSeriesLabel(t, data.benchmarkName, line, isPercent, config.period);
      s.color = color;
      s.percent = isPercent;
      s.dates.reserve(points.size());
      s.values.reserve(points.size());
      s.incomplete.reserve(points.size());
      s.minValue = std::numeric_limits<double>::infinity();
      s.maxValue = -std::numeric_limits<double>::infinity();
    };
    // Points without a value are added too, so index i means the same point in dates, values,
    // incomplete flags and the source list. A gap is not flagged incomplete, as there is nothing
    // to mark.
    auto add = [](PnlChartSeries& s, QDate date, std::optional<double> v, bool incomplete) {
      s.dates.push_back(date);
      s.values.push_back(v);
      s.incomplete.push_back(incomplete && v.has_value());
      if (v) {
        s.minValue = std::min(s.minValue, *v);
        s.maxValue = std::max(s.maxValue, *v);
      }
    };
    if (o.amount) {
      start(amount, false);
      // Borrowed, not copied: the tooltip reads exact decimals through it, so the points must
      // outlive the series.
      amount.source = &points;
      for (const auto& p : points) {
        std::optional<double> v;
        if (p.amount) v = p.amount->toDouble();
        hasAmount = hasAmount || v.has_value();
        add(amount, p.date, v, p.incomplete);
      }
    }
    if (o.percent) {
      start(percent, true);
      for (const auto& p : points) {
        std::optional<double> v;
        // The source holds a fraction while the axis and tooltip work in percent: 0.125 becomes
        // 12.5.
        if (p.percent) v = p.percent->toDouble() * 100;
        hasPercent = hasPercent || v.has_value();
        add(percent, p.date, v, p.incomplete);
      }
    }
    // Depends on values found, not on the options: if the amounts turn out empty, the percent line
    // keeps the full colour and a solid stroke. Only when both are drawn does percent take the
    // softer look that tells them apart.
    const bool both = hasAmount && hasPercent;
    if (hasAmount) out.push_back(std::move(amount));
    if (hasPercent) {
      if (both) percent.color = pnlSoftLineColor(color, theme.dark);
      percent.soft = both;
      out.push_back(std::move(percent));
    }
  }
  return out;
}

// Lines may cover different days, so their dates are merged, sorted and stripped of duplicates.
// The axis, the x mapping and the nearest-date search all rely on this ascending order.
std::vector<QDate> collectPnlChartDates(const std::vector<PnlChartSeries>& series) {
  std::vector<qint64> days;
  std::size_t total = 0;
  for (const auto& s : series) total += s.dates.size();
  days.reserve(total);
  for (const auto& s : series)
    for (const QDate& d : s.dates) days.push_back(d.toJulianDay());
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  std::vector<QDate> out;
  out.reserve(days.size());
  for (qint64 d : days) out.push_back(QDate::fromJulianDay(d));
  return out;
}

// The result holds the date pattern, a step in days and a step in months, of which one is 0. Below
// a width of 280 several ranges use a larger step. Pairs of period and range not matched here fall
// through to a label every two months.
PnlXAxisSpec pnlXAxisSpec(PnlStatisticsPeriod period, PnlStatisticsRange range, double width) {
  const bool narrow = width < 280;
  const bool daily = period == PnlStatisticsPeriod::daily;
  if (daily && range == PnlStatisticsRange::month1) return {DateSkeleton::MMMd, narrow ? 7 : 5, 0};
  if (daily && range == PnlStatisticsRange::month6) return {DateSkeleton::MMM, 0, narrow ? 2 : 1};
  if (daily && range == PnlStatisticsRange::month12) return {DateSkeleton::MMM, 0, narrow ? 3 : 2};
  if (!daily && range == PnlStatisticsRange::year1) return {DateSkeleton::MMM, 0, narrow ? 3 : 2};
  if (!daily && range == PnlStatisticsRange::year3) return {DateSkeleton::yyMMM, 0, 6};
  if (!daily && range == PnlStatisticsRange::year5) return {DateSkeleton::y, 0, narrow ? 24 : 12};
  return {DateSkeleton::MMM, 0, 2};
}

bool pnlAxisVisible(double height) { return height >= 70; }

// Without the axis the top margin is repeated at the bottom. The outer maximum keeps the bottom
// from rising above the top, so a tiny chart collapses to a flat line instead of drawing upside
// down.
double pnlPlotBottom(double height) {
  return std::max(pnlAxisVisible(height) ? height - kPnlAxisHeight : height - kPnlPlotTop, kPnlPlotTop);
}

std::vector<QDate> pnlAxisLabelDates(const std::vector<QDate>& dates, const PnlXAxisSpec& spec) {
  std::vector<QDate> out;
  if (dates.empty()) return out;
  const QDate first = dates.front();
  const QDate last = dates.back();
  // Steps are counted from the first date, not from the previous label, because adding months
  // clamps to the month's length. From 31 January, monthly steps give 28 February and then 31
  // March; chained steps would stay on the 28th. A spec without a positive step yields the first
  // date alone, which also keeps the loop from running forever.
  for (int k = 0;; ++k) {
    const QDate d = spec.days > 0 ? first.addDays(static_cast<qint64>(k) * spec.days) : first.addMonths(k * spec.months);
    if (d > last || (spec.days <= 0 && spec.months <= 0 && k > 0)) break;
    out.push_back(d);
    if (spec.days <= 0 && spec.months <= 0) break;
  }
  return out;
}

// Empty input or an unusable size returns a model without shapes. Otherwise the axis and its
// labels are added first, then each line followed by its hollow markers, so the markers lie over
// their line.
charts::ChartRenderModel buildPnlChartRenderModel(const std::vector<PnlChartSeries>& series,
                                                  const std::vector<QDate>& dates, double width, double height,
                                                  const PnlChartStyle& style, const DashboardFormatter& f) {
  charts::ChartRenderModel model;
  if (series.empty() || dates.empty() || !std::isfinite(width) || !std::isfinite(height) || width <= 0 ||
      height <= 0)
    return model;
  model.width = width;
  model.height = height;
  const double top = kPnlPlotTop;
  const double bottom = pnlPlotBottom(height);
  const double w = plotWidth(width);
  const qint64 first = dates.front().toJulianDay();
  const qint64 span = dates.back().toJulianDay() - first;
  // Spaces points by calendar days, not by index: with dates on days 0, 10 and 40, the second sits
  // at a quarter of the width. A single date is centred. pnlXForDate uses the same mapping, and
  // the two must stay in step or the crosshair misses the points.
  auto xOf = [&](const QDate& d) {
    if (span == 0) return (width - kPnlPlotRightMargin) / 2;
    return std::clamp(static_cast<double>(d.toJulianDay() - first) / static_cast<double>(span), 0.0, 1.0) * w;
  };

  // Amounts and percents get separate scales, since on a shared one the smaller numbers would be
  // squeezed flat. All series of one kind share theirs, so they can be compared by height.
  ValueScale amounts;
  ValueScale percents;
  for (const auto& s : series) {
    if (!std::isfinite(s.minValue)) continue;
    ValueScale& scale = s.percent ? percents : amounts;
    scale.add(s.minValue);
    scale.add(s.maxValue);
  }
  amounts.pad();
  percents.pad();

  if (pnlAxisVisible(height)) {
    charts::ChartPolyline axis;
    axis.points = {QPointF(0, bottom), QPointF(w, bottom)};
    axis.color = withOpacity(style.theme.outlineVariant, 0.55);
    axis.width = 0.5;
    model.shapes.emplace_back(std::move(axis));

    const PnlXAxisSpec spec = pnlXAxisSpec(style.period, style.range, width);
    const double fontSize = style.size == DashboardWidgetSize::medium ? 6.5 : 8.5;
    // Minus infinity lets the first label pass the overlap test.
    double lastRight = -std::numeric_limits<double>::infinity();
    double lastWidth = 0;
    for (const QDate& d : pnlAxisLabelDates(dates, spec)) {
      // A label as wide as the last one would overlap: skip it unformatted.
      if (lastWidth > 0 && xOf(d) - lastWidth / 2 < lastRight + 2) continue;
      const QString text = f.date(d, spec.pattern);
      const double textWidth = estimatedTextWidth(text, fontSize) + 2;
      const double x = xOf(d);
      // Centred on its date, but kept inside the plot so the first and last
      // labels are not cut by the card's edge.
      const double left = std::clamp(x - textWidth / 2, 0.0, std::max(0.0, w - textWidth));
      if (left < lastRight + 2) continue;  // overlapping labels are hidden
      lastRight = left + textWidth;
      lastWidth = textWidth;
      charts::ChartLabel label;
      // With the bottom at the height less the axis height, the box starts 3 below the axis line
      // and ends 2 above the chart's lower edge.
      label.box = QRectF(left, bottom + 3, textWidth, kPnlAxisHeight - 5);
      label.text = text;
      label.fontSize = fontSize;
      label.color = style.theme.onSurfaceVariant;
      label.shrinkToFit = false;
      model.shapes.emplace_back(std::move(label));
    }
  }

  for (const auto& s : series) {
    const ValueScale& scale = s.percent ? percents : amounts;
    charts::ChartPolyline line;
    // Reads the value without a check, so callers must rule out gaps first.
    auto pointAt = [&](std::size_t i) { return QPointF(xOf(s.dates[i]), scale.y(*s.values[i], top, bottom)); };
    const std::size_t n = s.values.size();
    // Up to two entries per pixel are drawn one by one, gaps included in the count: a plot 300
    // wide takes 600 directly.
    if (n <= static_cast<std::size_t>(2 * std::max(w, 1.0))) {
      line.points.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        if (s.values[i])
          line.points.emplace_back(pointAt(i));
        else
          line.points.emplace_back(std::nullopt);
      }
    } else {
      // More points than pixel columns (twenty years of days): each column
      // keeps its first, lowest, highest and last point, which draws the
      // same line with a few points per column. Gaps stay where they are.
      line.points.reserve(static_cast<std::size_t>(4 * w) + 8);
      // Takes the half-open run from..to, which must be non-empty and free of gaps. For values 5,
      // 9, 2, 4, 4 at indexes 10 to 14 it keeps 10, 11, 12 and 14.
      auto flush = [&](std::size_t from, std::size_t to) {
        std::size_t low = from;
        std::size_t high = from;
        for (std::size_t i = from + 1; i < to; ++i) {
          if (*s.values[i] < *s.values[low]) low = i;
          if (*s.values[i] > *s.values[high]) high = i;
        }
        std::array<std::size_t, 4> keep{from, low, high, to - 1};
        // Back into date order, otherwise the line would run backwards when the highest point
        // comes before the lowest.
        std::sort(keep.begin(), keep.end());
        for (std::size_t k = 0; k < keep.size(); ++k) {
          // One point can fill several roles; in a run of one it fills all four and is still added
          // once.
          if (k > 0 && keep[k] == keep[k - 1]) continue;
          line.points.emplace_back(pointAt(keep[k]));
        }
      };
      constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
      std::size_t runStart = kNone;
      double runColumn = 0;
      for (std::size_t i = 0; i < n; ++i) {
        // A gap closes the open run before its break is added, so that no line is drawn across it.
        if (!s.values[i]) {
          if (runStart != kNone) flush(runStart, i);
          runStart = kNone;
          line.points.emplace_back(std::nullopt);
          continue;
        }
        const double column = std::floor(xOf(s.dates[i]));
        if (runStart == kNone) {
          runStart = i;
          runColumn = column;
        } else if (column != runColumn) {
          flush(runStart, i);
          runStart = i;
          runColumn = column;
        }
      }
      // The last run has no following column or gap to close it.
      if (runStart != kNone) flush(runStart, n);
    }
    line.color = s.color;
    line.width = s.percent ? 1.4 : 2;
    if (s.soft) line.dashes = {4, 3};
    line.cap = charts::ChartCap::round;
    // Dots are left out of long series, where they would merge. The count includes gaps.
    if (s.values.size() < static_cast<std::size_t>(kPnlMarkerLimit)) {
      line.markerRadius = 1.5;
      line.markerFill = s.color;
    }
    model.shapes.emplace_back(std::move(line));
    // Hollow points over the line, at most one per pixel column.
    double lastColumn = -1;
    // The first incomplete point of a pixel column stands for the rest of that column. The
    // surface-coloured fill hides the line beneath, which makes the point look hollow.
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= s.incomplete.size() || !s.incomplete[i] || !s.values[i]) continue;
      const QPointF at = pointAt(i);
      const double column = std::floor(at.x());
      if (column == lastColumn) continue;
      lastColumn = column;
      model.shapes.emplace_back(
          charts::ChartCircle{at, kPnlIncompleteRadius, style.theme.surface, charts::ChartStroke{s.color, 1.2}});
    }
  }
  return model;
}

// Finds the date closest to a pointer position by searching the sorted dates for the first one at
// or after it and comparing that with its predecessor. A tie goes to the earlier date: with days
// 0, 4 and 10 and the pointer at a fifth of the plot, the target is day 2 and day 0 wins.
std::optional<QDate> pnlNearestDateForX(const std::vector<QDate>& dates, double x, double width) {
  if (dates.empty()) return std::nullopt;
  if (dates.front() == dates.back()) return dates.front();
  const double w = plotWidth(width);
  const double t = std::clamp(x / w, 0.0, 1.0);
  const qint64 first = dates.front().toJulianDay();
  const std::int64_t span = (dates.back().toJulianDay() - first) * kMicrosPerDay;
  // Measured in microseconds rather than whole days, so a pointer between two days isn't rounded
  // to one of them before the distances are compared.
  const auto target = static_cast<std::int64_t>(std::llround(static_cast<double>(span) * t));
  auto micros = [first](const QDate& d) { return (d.toJulianDay() - first) * kMicrosPerDay; };
  auto it = std::lower_bound(dates.begin(), dates.end(), target,
                             [&](const QDate& d, std::int64_t v) { return micros(d) < v; });
  // Falls back to the last date should the search run off the end, which keeps the indexing below
  // in range.
  std::size_t lo = it == dates.end() ? dates.size() - 1 : static_cast<std::size_t>(it - dates.begin());
  if (lo == 0) return dates[0];
  const std::int64_t after = std::llabs(micros(dates[lo]) - target);
  const std::int64_t before = std::llabs(target - micros(dates[lo - 1]));
  return after < before ? dates[lo] : dates[lo - 1];
}

// Dates outside the range are clamped to the plot's edges, and a single date is centred as in the
// drawing.
double pnlXForDate(const std::vector<QDate>& dates, const QDate& date, double width) {
  if (dates.empty()) return 0;
  if (dates.front() == dates.back()) return (width - kPnlPlotRightMargin) / 2;
  const qint64 first = dates.front().toJulianDay();
  const double span = static_cast<double>(dates.back().toJulianDay() - first);
  return std::clamp(static_cast<double>(date.toJulianDay() - first) / span, 0.0, 1.0) * plotWidth(width);
}

namespace {

// The value of a series' first point at `date` (its points run in date
// order), none when it has no such point or the point has no value.
std::optional<std::size_t> indexAt(const PnlChartSeries& s, const QDate& date) {
  // The index is returned rather than the value, so callers can also read the incomplete flag and
  // the exact source amount of the same point. The binary search needs ascending dates.
  auto it = std::lower_bound(s.dates.begin(), s.dates.end(), date);
  if (it == s.dates.end() || *it != date) return std::nullopt;
  const auto i = static_cast<std::size_t>(it - s.dates.begin());
  if (!s.values[i]) return std::nullopt;
  return i;
}

}  // namespace

// Gives the tooltip the height of the highest candidate at the date, the smallest y being the
// topmost. Each series is measured over its own minimum to maximum: a value of 40 in a range of 10
// to 50 sits three quarters of the way up.
double pnlAnchorYForDate(const std::vector<PnlChartSeries>& series, const QDate& date, double height) {
  const double bottom = pnlPlotBottom(height);
  std::optional<double> best;
  for (const auto& s : series) {
    const auto i = indexAt(s, date);
    if (!i) continue;
    // A flat series has no span to divide by and is passed over. If no series is left, the fixed
    // height of 20 applies.
    if (!(s.maxValue > s.minValue)) continue;
    const double f = std::clamp((*s.values[*i] - s.minValue) / (s.maxValue - s.minValue), 0.0, 1.0);
    const double y = bottom - f * (bottom - kPnlPlotTop);
    best = best ? std::min(*best, y) : y;
  }
  return best.value_or(20);
}

// Rows follow the fixed line order whatever the order of the series, and a series with a gap at
// the date gets no row.
std::vector<charts::DashboardChartTooltipRow> pnlRowsForDate(const std::vector<PnlChartSeries>& series,
                                                             const QDate& date,
                                                             const std::optional<std::string>& benchmarkName,
                                                             const QString& cumulativeLabel,
                                                             const DashboardFormatter& f) {
  std::vector<charts::DashboardChartTooltipRow> rows;
  // Amounts are formatted from the exact decimal when the series has its source, which shares the
  // index with the values. Otherwise the double is rounded to two decimals: 12.346 becomes 1235
  // hundredths, so 12.35.
  auto valueText = [&f](const PnlChartSeries& s, std::size_t i) {
    if (s.percent) return pnlAxisPercent(f, *s.values[i]);
    if (s.source && i < s.source->size() && (*s.source)[i].amount) return pnlCompactAmount(f, *(*s.source)[i].amount);
    return pnlCompactAmount(f, Decimal::fromScaled(static_cast<__int128>(std::llround(*s.values[i] * 100)), 2));
  };
  for (PnlStatisticsLine line : kPnlStatisticsLines) {
    std::vector<std::pair<const PnlChartSeries*, std::size_t>> entries;
    const PnlChartSeries* firstOfLine = nullptr;
    for (const auto& s : series) {
      if (s.line != line) continue;
      // Set before the date is checked, so it is never null once there are entries, and its label
      // can stand in for a missing benchmark name.
      if (!firstOfLine) firstOfLine = &s;
      if (auto i = indexAt(s, date)) entries.emplace_back(&s, *i);
    }
    if (entries.empty()) continue;
    if (line != PnlStatisticsLine::benchmark) {
      for (const auto& [s, i] : entries)
        rows.push_back({s->lineLabel, valueText(*s, i), QColor::fromRgba(s->color), s->soft, true});
      continue;
    }
    const QString name = benchmarkName ? QString::fromStdString(*benchmarkName).trimmed() : QString();
    const QString title = name.isEmpty() ? firstOfLine->lineLabel : name;
    // A name that fits shares the row of the first value. A longer one, or the line label used
    // without a name, gets a heading row of its own, and the value rows below it stay unlabelled.
    const bool inlineName = !name.isEmpty() && pnlBenchmarkNameFitsInline(name, cumulativeLabel);
    if (!inlineName) rows.push_back({title, QString(), std::nullopt, false, false});
    bool firstRow = true;
    for (const auto& [s, i] : entries) {
      rows.push_back({firstRow && inlineName ? title : QString(), valueText(*s, i), QColor::fromRgba(s->color), s->soft,
                      true});
      firstRow = false;
    }
  }
  return rows;
}

// Snaps the pointer to a real date and builds everything shown for it. There is no crosshair when
// the layout is empty, the width isn't positive, or every series has a gap at that date.
std::optional<PnlCrosshair> pnlCrosshairAt(const PnlChartLayout& layout, double x, const DashboardFormatter& f) {
  if (layout.series.empty() || layout.dates.empty() || !(layout.width > 0)) return std::nullopt;
  x = std::clamp(x, 0.0, layout.width);
  const std::optional<QDate> date = pnlNearestDateForX(layout.dates, x, layout.width);
  if (!date) return std::nullopt;
  PnlCrosshair c;
  c.date = *date;
  c.x = pnlXForDate(layout.dates, *date, layout.width);
  c.card.rows = pnlRowsForDate(layout.series, *date, layout.benchmarkName, layout.cumulativeLabel, f);
  if (c.card.rows.empty()) return std::nullopt;
  // One incomplete series is enough for the note, which is added once, after the values.
  const bool incomplete = std::any_of(layout.series.begin(), layout.series.end(), [&](const PnlChartSeries& s) {
    const auto i = indexAt(s, *date);
    return i && *i < s.incomplete.size() && s.incomplete[*i];
  });
  if (incomplete) c.card.rows.push_back({layout.incompleteLabel, QString(), std::nullopt, false, false});
  c.anchorY = pnlAnchorYForDate(layout.series, *date, layout.height);
  c.card.title = f.date(*date, DateSkeleton::yMMMd);
  return c;
}

// ----------------------------------------------------------- chart model

PnlStatisticsChartModel::PnlStatisticsChartModel(QObject* parent)
    : QObject(parent), formatter_(DashboardFormatter::current()), tooltip_(new charts::DashboardChartTooltipOverlay(this)) {
  // An empty model stands in until the first rebuild, so readers never meet a null pointer.
  model_ = std::make_shared<const charts::ChartRenderModel>();
}

// The comparisons must come before the move, which overwrites the old inputs. Starting to edit, or
// new data, settings or range, drops the crosshair, since its rows would describe the former
// chart; a change of theme or accent alone keeps it. The rebuild then renews the series, whose
// source pointers may still refer to the former data.
void PnlStatisticsChartModel::setInputs(Inputs inputs) {
  const bool editingStarted = inputs.editing && !inputs_.editing;
  const bool same = inputs.data == inputs_.data && inputs.config == inputs_.config && inputs.range == inputs_.range;
  inputs_ = std::move(inputs);
  if (editingStarted || !same) deactivate();
  rebuild();
}

void PnlStatisticsChartModel::setFormatter(DashboardFormatter f) {
  formatter_ = std::move(f);
  rebuild();
}

void PnlStatisticsChartModel::setChartSize(double width, double height) {
  // Repeated reports of the same size stop here, sparing a rebuild and its signal.
  if (width == layout_.width && height == layout_.height) return;
  layout_.width = width;
  layout_.height = height;
  rebuild();
}

void PnlStatisticsChartModel::rebuild() {
  const AppLocalizations& t = AppLocalizations::of();
  // Saved first because the layout is reset as a whole below, and the size comes from the view
  // rather than from the inputs.
  const double w = layout_.width;
  const double h = layout_.height;
  layout_ = PnlChartLayout{};
  layout_.width = w;
  layout_.height = h;
  // Without data the layout keeps no series, so the render model comes out empty and clears the
  // previous drawing.
  if (inputs_.data) {
    layout_.series = buildPnlChartSeries(t, inputs_.theme, inputs_.accent, inputs_.config, *inputs_.data);
    layout_.dates = collectPnlChartDates(layout_.series);
    layout_.benchmarkName = inputs_.data->benchmarkName;
  }
  layout_.cumulativeLabel = pnlLineLabel(t, PnlStatisticsLine::cumulative, inputs_.config.period);
  layout_.incompleteLabel = t.dashboardDailyPnlIncompleteDay();
  const PnlChartStyle style{inputs_.theme, inputs_.size, inputs_.config.period, inputs_.range};
  // A new object replaces the old one instead of changing it, so whoever still holds the former
  // model can go on reading it.
  model_ = std::make_shared<const charts::ChartRenderModel>(
      buildPnlChartRenderModel(layout_.series, layout_.dates, w, h, style, formatter_));
  emit modelChanged();
}

// Ignored while the chart isn't interactive. A position that gives no crosshair leaves the
// previous one showing. The origin shifts chart coordinates into those of the tooltip overlay.
void PnlStatisticsChartModel::pointerAt(double x, double /*y*/, double originX, double originY) {
  if (!interactive()) return;
  std::optional<PnlCrosshair> c = pnlCrosshairAt(layout_, x, formatter_);
  if (!c) return;
  crosshair_ = std::move(c);
  emit crosshairChanged();
  tooltip_->show(crosshair_->card, QPointF(originX + crosshair_->x, originY + crosshair_->anchorY), true);
}

void PnlStatisticsChartModel::deactivate() {
  // Hidden even without a crosshair, while the signal below is sent only when one was really
  // removed.
  tooltip_->hide();
  if (!crosshair_) return;
  crosshair_.reset();
  emit crosshairChanged();
}

double PnlStatisticsChartModel::badgeX() const {
  if (!crosshair_) return 0;
  // Centres a badge 84 wide on the crosshair and keeps it inside the chart: at a width of 300, x =
  // 290 gives 248, limited to 216. A chart narrower than the badge puts it at 0.
  return std::clamp(crosshair_->x - 42, 0.0, std::max(layout_.width - 84, 0.0));
}

QString PnlStatisticsChartModel::crosshairDate() const {
  return crosshair_ ? formatter_.date(crosshair_->date, DateSkeleton::MMMd) : QString();
}

}  // namespace cindral::dashboard
