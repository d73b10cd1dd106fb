/*
 * Picks the largest priced holdings, divides a rectangle among them by market value and attaches
 * the texts that fit. Selection and sorting come first because the layout takes its values in
 * drawing order and expects their exact sum. Rectangles come back in that same order, which lets
 * the tile step pair them with holdings by index.
 */
#include "features/portfolio/presentation/widgets/holdings_treemap.h"

#include <QVariantMap>

#include <algorithm>

#include "core/formatting/number_format.h"
#include "features/portfolio/domain/portfolio_summary.h"

namespace cindral::portfolio {

// Each step cuts one value's share off the free rectangle, then turns the cut direction. Values
// 50, 30, 20 in 400 by 200: the first takes 200 of the width, the second 30/50 of the height
// (120), the last the remaining 200 by 80.
std::vector<TreemapRect> treemapLayout(const std::vector<Decimal>& values, const Decimal& total, double width,
                                       double height) {
  std::vector<TreemapRect> out;
  out.reserve(values.size());
  TreemapRect free{0, 0, width, height};
  Decimal remaining = total;
  bool acrossWidth = width >= height;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The last value takes whatever is left, so rounding in the earlier fractions leaves no gap at
    // the edge.
    if (i + 1 == values.size()) {
      out.push_back(free);
      break;
    }
    // The share is of what remains, not of the total, because the free rectangle has shrunk as
    // well. A remainder of zero or less gives a zero-size tile instead of a division.
    double fraction = remaining.isPositive() ? Decimal::divide(values[i], remaining, 18).toDouble() : 0.0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (acrossWidth) {
      const double w = free.width() * fraction;
      out.push_back({free.left, free.top, free.left + w, free.bottom});
      free.left += w;
    } else {
      const double h = free.height() * fraction;
      out.push_back({free.left, free.top, free.right, free.top + h});
      free.top += h;
    }
    remaining -= values[i];
    acrossWidth = !acrossWidth;
  }
  return out;
}

std::vector<TreemapTile> buildTreemap(const QLocale& locale, const std::vector<const kernel::HoldingResult*>& holdings,
                                      const QString& currency, double width) {
  std::vector<const kernel::HoldingResult*> priced;
  for (const auto* h : holdings) {
    // Keeping positive values here is what makes the unchecked dereferences in the sort and the
    // sum below valid.
    if (h->marketValue && h->marketValue->isPositive()) priced.push_back(h);
  }
  // Largest first; equal values keep their incoming order, so tiles do not swap places between
  // builds of the same list.
  std::stable_sort(priced.begin(), priced.end(),
                   [](const auto* a, const auto* b) { return *b->marketValue < *a->marketValue; });
  if (priced.size() > static_cast<std::size_t>(kTreemapMaxTiles)) priced.resize(kTreemapMaxTiles);
  std::vector<Decimal> values;
  // Summed after the cut to the tile limit, so the kept holdings fill the whole area and dropped
  // ones leave no hole.
  Decimal total;
  for (const auto* h : priced) {
    values.push_back(*h->marketValue);
    total += *h->marketValue;
  }
  std::vector<TreemapTile> tiles;
  if (priced.empty() || !total.isPositive() || width <= 0) return tiles;
  const std::vector<TreemapRect> rects = treemapLayout(values, total, width, kTreemapHeight);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    TreemapTile t;
    t.rect = rects[i];
    t.colorIndex = static_cast<int>(i);
    t.symbol = QString::fromStdString(priced[i]->symbol);
    t.value = formatMoney(locale, priced[i]->marketValue, currency);
    // Both limits are strict. A tile 80 wide and 40 high shows its symbol but not its value, which
    // needs more than 46 of height.
    t.showSymbol = t.rect.width() > 54 && t.rect.height() > 28;
    t.showValue = t.showSymbol && t.rect.height() > 46;
    tiles.push_back(std::move(t));
  }
  return tiles;
}

QVariantList toVariant(const std::vector<TreemapTile>& tiles) {
  QVariantList out;
  for (const auto& t : tiles) {
    out.push_back(QVariantMap{{"x", t.rect.left},
                              {"y", t.rect.top},
                              {"w", t.rect.width()},
                              {"h", t.rect.height()},
                              {"colorIndex", t.colorIndex},
                              {"symbol", t.symbol},
                              {"value", t.value},
                              {"showSymbol", t.showSymbol},
                              {"showValue", t.showValue}});
  }
  return out;
}

}  // namespace cindral::portfolio
