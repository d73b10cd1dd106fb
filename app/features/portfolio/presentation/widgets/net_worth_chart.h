#pragma once
// What the net-worth line chart draws: the kept points (long series thinned
// to about 180), the padded vertical range, the horizontal grid, the bottom
// date labels and each point's tooltip. NetWorthChart.qml only paints it.

#include <QLocale>
#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <vector>

namespace cindral {
class AppLocalizations;
}
namespace cindral::kernel {
struct NetWorthHistory;
}

namespace cindral::portfolio {

struct NetWorthChartPoint {
  double x = 0;  // the kept index
  double y = 0;  // net worth
  QString tooltip;  // "yyyy-MM-dd", a line break, the money
  // Some day it stands for is not a complete valuation: drawn hollow, and
  // the tooltip says why on a third line.
  bool incomplete = false;
};

struct NetWorthAxisLabel {
  double x = 0;
  QString text;  // "MM/dd"
};

struct NetWorthChartView {
  bool placeholder = true;  // fewer than two points: "—" instead of a chart
  std::vector<NetWorthChartPoint> points;
  double minY = 0;
  double maxY = 0;
  double maxX = 0;
  std::vector<double> gridY;  // every quarter of the padded range
  std::vector<NetWorthAxisLabel> labels;
};

inline constexpr int kNetWorthChartHeight = 220;

// Indices of the points drawn from a series of `count`: every step-th from
// the first (step = count / 180 rounded up), with the last added.
std::vector<std::size_t> thinnedIndices(std::size_t count);
NetWorthChartView buildNetWorthChart(const AppLocalizations& texts, const QLocale& locale,
                                     const kernel::NetWorthHistory& history);
QVariantMap toVariant(const NetWorthChartView& view);

}  // namespace cindral::portfolio
