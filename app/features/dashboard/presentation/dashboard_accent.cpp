/*
 * Reads a stored accent text into a colour and matches accent texts against names and selections.
 * The functions share no state; the colour falls back to the caller's `primary`, the label to the
 * text itself.
 */
#include "features/dashboard/presentation/dashboard_accent.h"

#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

QColor dashboardAccentColor(const std::optional<QString>& text, const QColor& primary) {
  if (!text) return primary;
  QString digits = text->trimmed();
  if (digits.isEmpty()) return primary;
  if (digits.startsWith(u'#')) digits.remove(0, 1);
  // Six digits gain an opaque alpha: "#2F80ED" becomes FF2F80ED and reads as alpha 255, red 47,
  // green 128, blue 237.
  if (digits.size() == 6) digits.prepend(QStringLiteral("FF"));
  bool ok = false;
  const qulonglong value = digits.toULongLong(&ok, 16);
  // A lone "#" leaves nothing to parse and ends here too.
  if (!ok) return primary;
  const auto channel = [value](int shift) { return static_cast<int>((value >> shift) & 0xFF); };
  return QColor::fromRgb(channel(16), channel(8), channel(0), channel(24));
}

QString dashboardAccentLabel(const AppLocalizations& t, const QString& value) {
  using Getter = QString (AppLocalizations::*)() const;
  static const std::array<std::pair<const char*, Getter>, 9> labels = {{
      {"#2F80ED", &AppLocalizations::dashboardAccentBlue},
      {"#F2994A", &AppLocalizations::dashboardAccentOrange},
      {"#9B51E0", &AppLocalizations::dashboardAccentPurple},
      {"#00A6D6", &AppLocalizations::dashboardAccentCyan},
      {"#E0568C", &AppLocalizations::dashboardAccentRose},
      {"#6366F1", &AppLocalizations::dashboardAccentIndigo},
      {"#14B8A6", &AppLocalizations::dashboardAccentTeal},
      {kDashboardAccentGreen, &AppLocalizations::dashboardAccentGreen},
      {kDashboardAccentRed, &AppLocalizations::dashboardAccentRed},
  }};
  // The getter runs on the `t` passed in, so the table can be static while the label follows the
  // caller's texts. "#2f80ed" finds no match and comes back unchanged.
  for (const auto& [v, getter] : labels) {
    if (value == QLatin1String(v)) return (t.*getter)();
  }
  return value;
}

bool dashboardAccentSelected(const std::optional<QString>& selected, const QString& value) {
  return selected && selected->toLower() == value.toLower();
}

}  // namespace cindral::dashboard
