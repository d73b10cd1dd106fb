#pragma once
// How the application looks: the palette (light and dark colours of the
// seventeen roles the theme takes from it), the market colours that follow
// the red/green convention, the chart series palette, and the theme mode.
// Values only; ThemeModel (app/app) turns them into what QML binds to.

#include <QColor>
#include <QString>

#include <initializer_list>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/preferences/preference_key.h"
#include "core/providers/providers.h"

namespace cindral {

enum class AppPaletteId { iosSystem };

// "ios_system".
QString appPaletteIdStorageKey(AppPaletteId id);
// Every text, known or not ("graphite_blue" was an earlier palette), and
// nothing give iosSystem: the registry has no other palette.
AppPaletteId appPaletteIdFromStorage(const std::optional<QString>& stored);

struct AppPaletteColors {
  QRgb primary;  // also the seed of the derived roles
  QRgb onPrimary;
  QRgb primaryContainer;
  QRgb onPrimaryContainer;
  QRgb secondary;
  QRgb onSecondary;
  QRgb secondaryContainer;
  QRgb onSecondaryContainer;
  QRgb tertiary;
  QRgb onTertiary;
  QRgb pageBackground;  // scaffold and app bar
  QRgb surface;
  QRgb onSurface;
  QRgb outline;
  QRgb outlineVariant;
  QRgb error;
  QRgb onError;
  friend bool operator==(const AppPaletteColors&, const AppPaletteColors&) = default;
};

struct AppPalette {
  AppPaletteId id;
  AppPaletteColors light;
  AppPaletteColors dark;
};

namespace AppPaletteRegistry {
const AppPalette& byId(AppPaletteId id);
}

enum class MarketColorConvention { greenUpRedDown, redUpGreenDown };

// "green_up_red_down", "red_up_green_down".
QString marketColorConventionStorageKey(MarketColorConvention convention);
// The value whose key equals the text; greenUpRedDown otherwise.
MarketColorConvention marketColorConventionFromStorage(const std::optional<QString>& stored);

enum class Brightness { light, dark };

QRgb lerpColor(QRgb a, QRgb b, double t);

struct MarketColors {
  QRgb up;
  QRgb down;
  QRgb neutral;
  static MarketColors forConvention(MarketColorConvention convention, Brightness brightness);
  // Linear blend of each colour; without the other side, this side.
  MarketColors lerp(const MarketColors* other, double t) const;
  friend bool operator==(const MarketColors&, const MarketColors&) = default;
};

struct ChartColors {
  std::vector<QRgb> palette;
  static ChartColors forBrightness(Brightness brightness);
  // Charts start again from the first colour after the last.
  QRgb at(int index) const;
  // Pairwise blend; lists of different lengths, or no other side: this side.
  ChartColors lerp(const ChartColors* other, double t) const;
  friend bool operator==(const ChartColors&, const ChartColors&) = default;
};

// Roles the palette does not set, derived from it (tonal mixes of the
// palette's own colours).
struct DerivedColors {
  QRgb onSurfaceVariant;
  QRgb surfaceContainer;
  QRgb surfaceContainerHighest;
  QRgb inverseSurface;
  QRgb inverseOnSurface;
  QRgb errorContainer;
  QRgb onErrorContainer;
  // The error, tertiary and market colours as text: the palette's own tones
  // are for fills and icons; as text they are darkened (lightened in dark)
  // towards the on-surface colour until they read at 4.5:1 on the page,
  // on cards and on the container shades.
  QRgb errorText;
  QRgb tertiaryText;
  QRgb upText;
  QRgb downText;
  QRgb neutralText;
  // Fills behind on-error and on-tertiary text (badges, destructive buttons),
  // deepened until that text reads at 4.5:1.
  QRgb errorFill;
  QRgb tertiaryFill;
  // The fill of checked indicators (check boxes, radio buttons, switches):
  // their white check mark and the ground around them must both tell it
  // apart at 3:1 (non-text contrast), which the light primary of a dark
  // theme does not.
  QRgb controlAccent;
  friend bool operator==(const DerivedColors&, const DerivedColors&) = default;
};

// The WCAG 2 contrast ratio of two opaque colours (1 to 21).
double contrastRatio(QRgb a, QRgb b);
// The least mix of `colour` towards `towards` that reaches `minimum` against
// every one of `backgrounds`; `colour` itself when it already does.
QRgb readableOn(QRgb colour, QRgb towards, std::initializer_list<QRgb> backgrounds, double minimum = 4.5);
// Text and labels of the theme must reach 4.5:1 (WCAG AA).
inline constexpr double kTextContrastMinimum = 4.5;
// Control indicators and other graphics must reach 3:1 (WCAG non-text).
inline constexpr double kGraphicContrastMinimum = 3.0;
// The check mark the controls draw on their accent.
inline constexpr QRgb kControlCheckMark = 0xFFFFFFFF;

struct AppThemeData {
  Brightness brightness;
  AppPaletteColors colors;
  DerivedColors derived;
  MarketColors market;
  ChartColors chart;
  // Cards 16, text inputs and snack bars 12.
  static constexpr int cardRadius = 16;
  static constexpr int inputRadius = 12;
  static constexpr int snackBarRadius = 12;
  friend bool operator==(const AppThemeData&, const AppThemeData&) = default;
};

namespace AppTheme {
AppThemeData light(MarketColorConvention convention, const AppPalette& palette);
AppThemeData dark(MarketColorConvention convention, const AppPalette& palette);
// What a view outside any theme gets: the default convention and palette.
AppThemeData fallback(Brightness brightness);
}  // namespace AppTheme

// The user's theme mode, kept in the preferences ("theme_mode"). The new
// mode is published at once, then written; a failed write reaches the caller.
class ThemeModeController : public Notifier<ThemeMode> {
 public:
  QCoro::Task<void> setMode(ThemeMode mode);

 protected:
  ThemeMode build() override;
};

inline const NotifierProvider<ThemeModeController> themeModeControllerProvider{"themeModeControllerProvider",
                                                                               Lifetime::KeepAlive};

class AppLocalizations;
// "Follow system", "Light", "Dark" in the current language.
QString themeModeLabel(const AppLocalizations& texts, ThemeMode mode);

}  // namespace cindral
