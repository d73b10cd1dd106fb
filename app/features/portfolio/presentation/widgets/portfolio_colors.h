#pragma once
// The market colour of a gain or loss. Views carry a GainTone and QML picks
// Theme.marketUp, marketDown or marketNeutral from it, so a theme change
// needs no rebuild of the view data.

#include <QRgb>

#include <optional>

#include "core/money/decimal.h"

namespace cindral {
struct MarketColors;
}

namespace cindral::portfolio {

enum class GainTone : int { down = -1, neutral = 0, up = 1 };

// None or zero at any scale is neutral.
GainTone gainTone(const std::optional<Decimal>& gain);
QRgb gainColor(const MarketColors& colors, const std::optional<Decimal>& gain);

}  // namespace cindral::portfolio
