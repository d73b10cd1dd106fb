/*
 * Sorts a gain into up, down or neutral by its sign. The colour lookup goes through the same
 * sorting, so tone and colour cannot disagree.
 */
#include "features/portfolio/presentation/widgets/portfolio_colors.h"

#include "core/theme/app_theme.h"

namespace cindral::portfolio {

GainTone gainTone(const std::optional<Decimal>& gain) {
  if (!gain || gain->isZero()) return GainTone::neutral;
  return gain->isPositive() ? GainTone::up : GainTone::down;
}

QRgb gainColor(const MarketColors& colors, const std::optional<Decimal>& gain) {
  switch (gainTone(gain)) {
    case GainTone::up:
      return colors.up;
    case GainTone::down:
      return colors.down;
    case GainTone::neutral:
      break;
  }
  return colors.neutral;
}

}  // namespace cindral::portfolio
