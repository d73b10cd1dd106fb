/*
 * Prepares a net-worth history for drawing: it thins the series, computes net worth and a tooltip
 * per kept point, then derives the vertical range, grid and date labels from those points.
 * Horizontal positions are indices into the kept points, not dates, so the points and the parallel
 * list of dates must grow together. A history of fewer than two points stays a placeholder.
 */
#include "features/portfolio/presentation/widgets/net_worth_chart.h"

#include <QDate>
#include <QVariantList>

#include <algorithm>
#include <cmath>

#include "core/formatting/number_format.h"
#include "features/portfolio/domain/net_worth.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::portfolio {

std::vector<std::size_t> thinnedIndices(std::size_t count) {
  std::vector<std::size_t> out;
  if (count == 0) return out;
  // Rounded-up division: 365 points give step 3, so 0, 3, up to 363 are kept and 364 is added
  // below, 123 in all. The result never exceeds 181 points.
  const std::size_t step = (count + 179) / 180;
  if (step <= 1) {
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = i;
    return out;
  }
  for (std::size_t i = 0; i < count; i += step) out.push_back(i);
  if (out.back() != count - 1) out.push_back(count - 1);
  return out;
}

NetWorthChartView buildNetWorthChart(const AppLocalizations& texts, const QLocale& locale,
                                     const kernel::NetWorthHistory& history) {
  NetWorthChartView v;
  if (history.points.size() < 2) return v;
  v.placeholder = false;
  const QString currency = QString::fromStdString(history.baseCurrency);
  const std::vector<std::size_t> kept = thinnedIndices(history.points.size());
  std::vector<QDate> dates;
  v.points.reserve(kept.size());
  dates.reserve(kept.size());
  std::size_t from = 0;  // the first day a kept point stands for
  for (std::size_t i : kept) {
    const kernel::NetWorthHistoryPoint& p = history.points[i];
    // A thinned point stands for the days since the one before it: one of
    // them incomplete marks it, so a short gap is not thinned away.
    bool incomplete = false;
    // With step 3 the point at index 3 covers days 1 to 3, while the first covers day 0 alone. As
    // the last index is always kept, every day is checked exactly once.
    for (std::size_t d = from; d <= i; ++d) {
      incomplete = incomplete || history.points[d].valueStatus != kernel::ValueStatus::complete;
    }
    from = i + 1;
    const Decimal netWorth = p.totalAssets() - p.liabilities;
    const QDate day = p.date.toQDate();
    NetWorthChartPoint point;
    point.x = static_cast<double>(v.points.size());
    point.y = netWorth.toDouble();
    point.tooltip = day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\n') + formatMoney(locale, netWorth, currency);
    point.incomplete = incomplete;
    if (incomplete) point.tooltip += QLatin1Char('\n') + texts.dashboardDailyPnlIncompleteDay();
    v.points.push_back(std::move(point));
    dates.push_back(day);
  }
  // Dereferencing both results is valid because a history of two or more points keeps at least
  // two.
  auto [lo, hi] = std::minmax_element(v.points.begin(), v.points.end(),
                                      [](const auto& a, const auto& b) { return a.y < b.y; });
  double minY = lo->y;
  double maxY = hi->y;
  // A flat series would otherwise have a range of zero height. At a constant 100 it becomes 99 to
  // 101, then 98.84 to 101.16 with the padding.
  if (minY == maxY) {
    minY -= 1;
    maxY += 1;
  }
  const double pad = (maxY - minY) * 0.08;
  v.minY = minY - pad;
  v.maxY = maxY + pad;
  v.maxX = static_cast<double>(v.points.size() - 1);
  for (int q = 0; q <= 4; ++q) v.gridY.push_back(v.minY + (v.maxY - v.minY) * q / 4.0);
  // Three equal steps aim at four labels. With 123 points maxX is 122 and the labels use the dates
  // at indices 0, 41, 81 and 122.
  double interval = v.maxX / 3.0;
  // A zero step would never get past maxX, and the loop below would not end.
  if (interval <= 0) interval = 1;
  for (int k = 0;; ++k) {
    const double x = interval * k;
    // The small tolerance keeps the final label when three times the interval lands a hair above
    // maxX.
    if (x > v.maxX + 1e-9) break;
    const auto at = static_cast<std::size_t>(std::llround(x));
    if (at >= dates.size()) break;
    // The label stays at the exact fraction of the axis; its text comes from the nearest kept
    // point.
    v.labels.push_back({x, dates[at].toString(QStringLiteral("MM/dd"))});
  }
  return v;
}

// A placeholder view converts too, with empty lists and zero ranges, so the keys are the same in
// both cases.
QVariantMap toVariant(const NetWorthChartView& view) {
  QVariantList points;
  for (const auto& p : view.points) points.push_back(QVariantMap{{"x", p.x}, {"y", p.y}, {"tooltip", p.tooltip}, {"incomplete", p.incomplete}});
  QVariantList grid;
  for (double y : view.gridY) grid.push_back(y);
  QVariantList labels;
  for (const auto& l : view.labels) labels.push_back(QVariantMap{{"x", l.x}, {"text", l.text}});
  return {{"placeholder", view.placeholder}, {"points", points}, {"minY", view.minY}, {"maxY", view.maxY},
          {"maxX", view.maxX}, {"gridY", grid}, {"labels", labels}};
}

}  // namespace cindral::portfolio
