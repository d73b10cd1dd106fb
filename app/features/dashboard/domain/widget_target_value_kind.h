#pragma once
// What a widget target's value means; stored by a key equal to its name.

#include <optional>
#include <string_view>

namespace cindral::dashboard {

enum class WidgetTargetValueKind { price, amount, ratio, count, number };

std::string_view storageKey(WidgetTargetValueKind kind) noexcept;
// Trimmed, matched case-sensitively; none for empty or unknown text.
std::optional<WidgetTargetValueKind> tryParseWidgetTargetValueKind(std::string_view text) noexcept;

}  // namespace cindral::dashboard
