#include "features/dashboard/domain/threshold_text.h"

#include <cmath>

namespace cindral::dashboard {

QString thresholdPercentText(double fraction) {
  const double percent = fraction * 100;
  // Products like 0.15 * 100 miss the whole number by a rounding error.
  if (std::abs(percent - std::round(percent)) < 1e-9) return QString::number(std::llround(percent));
  return QString::number(percent, 'f', 1);
}

QString formatThresholdPercent(double fraction) { return thresholdPercentText(fraction) + QLatin1Char('%'); }

}  // namespace cindral::dashboard
