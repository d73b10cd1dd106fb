#pragma once
// The holdings treemap: one rectangle per priced holding (the 20 largest),
// its area proportional to the market value, laid out by alternating
// slice-and-dice; the tiles and their texts as HoldingsTreemap.qml draws
// them.

#include <QLocale>
#include <QString>
#include <QVariantList>

#include <vector>

#include "core/money/decimal.h"

namespace cindral::kernel {
struct HoldingResult;
}

namespace cindral::portfolio {

struct TreemapRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
  friend bool operator==(const TreemapRect&, const TreemapRect&) = default;
};

struct TreemapTile {
  TreemapRect rect;
  int colorIndex = 0;
  QString symbol;
  QString value;
  bool showSymbol = false;
  bool showValue = false;
};

inline constexpr double kTreemapHeight = 200;
inline constexpr int kTreemapMaxTiles = 20;

// One rectangle per value, in order; `values` already ordered, `total`
// their sum.
std::vector<TreemapRect> treemapLayout(const std::vector<Decimal>& values, const Decimal& total, double width,
                                       double height);
// The holdings as drawn in an area `width` wide and kTreemapHeight high;
// none without a priced holding.
std::vector<TreemapTile> buildTreemap(const QLocale& locale, const std::vector<const kernel::HoldingResult*>& holdings,
                                      const QString& currency, double width);
QVariantList toVariant(const std::vector<TreemapTile>& tiles);

}  // namespace cindral::portfolio
