#pragma once
// What every activity list shows of an activity type: its localised name,
// the theme colour role of its cash direction and its one fixed icon. The
// colour is a role, so the QML side maps it onto the current scheme.

#include <QString>

#include <string_view>

#include "core/domain/domain_enums.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::activities {

using l10n::activitySubtypeLabel;
using l10n::activityTypeLabel;

// Roles of the theme's colour scheme.
enum class ThemeColorRole {
  primary,           // cash in
  error,             // cash out
  onSurfaceVariant,  // neither (on-surface where the scheme has none)
};

ThemeColorRole activityTypeColor(ActivityType type) noexcept;
// "primary", "error", "onSurfaceVariant": the names QML looks up.
std::string_view themeColorRoleName(ThemeColorRole role) noexcept;

// The Material icon name of the type, shared by every activity list.
std::string_view activityTypeIcon(ActivityType type) noexcept;

}  // namespace cindral::activities
