#pragma once
// A widget's accent colour: the stored hex text read into a colour, its
// label, and the palette the editors offer.

#include <QColor>
#include <QString>

#include <array>
#include <optional>

namespace cindral {
class AppLocalizations;
}

namespace cindral::dashboard {

// The seven colours the accent picker offers, in order.
inline constexpr std::array<const char*, 7> kDashboardAccentPalette = {
    "#2F80ED", "#F2994A", "#9B51E0", "#00A6D6", "#E0568C", "#6366F1", "#14B8A6"};
// Named but not offered.
inline constexpr const char* kDashboardAccentGreen = "#27AE60";
inline constexpr const char* kDashboardAccentRed = "#EB5757";

// "#" optional and blanks around ignored; six digits are opaque, eight are
// alpha first (any other count reads the same way). None, blank or non-hex
// text gives `primary`.
QColor dashboardAccentColor(const std::optional<QString>& text, const QColor& primary);
// The label of one of the nine named values (exact match), else the value.
QString dashboardAccentLabel(const AppLocalizations& texts, const QString& value);
// Whether a palette choice is the selected one (case does not matter).
bool dashboardAccentSelected(const std::optional<QString>& selected, const QString& value);

}  // namespace cindral::dashboard
