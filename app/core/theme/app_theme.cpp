/*
 * Builds the light and dark themes from a fixed palette, a market colour convention and a
 * brightness. The market colours are chosen first, then the remaining roles are derived by
 * blending palette colours and shifting them until they reach a contrast minimum. lerpColor and
 * readableOn carry that work, and contrastRatio does the measuring. The theme mode is separate:
 * its controller takes it from the preferences and writes changes back.
 */
#include "core/theme/app_theme.h"

#include <algorithm>
#include <cmath>

#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "l10n/generated/app_localizations.h"

namespace cindral {

namespace {

// The values go by position, in the field order of AppPaletteColors. All fields have the same
// type, so reordering them there would shift colours between roles without a compile error.
constexpr AppPaletteColors kIosLight{
    0xFF1C1C1E, 0xFFFFFFFF, 0xFFE5E5EA, 0xFF1C1C1E, 0xFF8E8E93, 0xFFFFFFFF, 0xFFE5E5EA, 0xFF1C1C1E, 0xFFFF9500,
    0xFFFFFFFF, 0xFFF2F2F7, 0xFFFFFFFF, 0xFF000000, 0xFFC6C6C8, 0xFFD1D1D6, 0xFFFF3B30, 0xFFFFFFFF,
};
constexpr AppPaletteColors kIosDark{
    0xFFF2F2F7, 0xFF000000, 0xFF2C2C2E, 0xFFFFFFFF, 0xFF8E8E93, 0xFF000000, 0xFF2C2C2E, 0xFFFFFFFF, 0xFFFF9F0A,
    0xFF1C1C1E, 0xFF000000, 0xFF1C1C1E, 0xFFFFFFFF, 0xFF38383A, 0xFF2C2C2E, 0xFFFF453A, 0xFFFFFFFF,
};

const AppPalette kIosSystem{AppPaletteId::iosSystem, kIosLight, kIosDark};

// The container shades come first because they belong to the grounds that the text colours are
// then measured against.
DerivedColors derive(Brightness brightness, const AppPaletteColors& c, const MarketColors& market) {
  const bool dark = brightness == Brightness::dark;
  DerivedColors d{};
  d.surfaceContainer = lerpColor(c.surface, c.pageBackground, 0.5);
  // Dark containers are lifted from the surface, light ones are darkened from the page: red 242 of
  // the light page mixed 6% towards black gives 227.
  d.surfaceContainerHighest = dark ? lerpColor(c.surface, c.onSurface, 0.14) : lerpColor(c.pageBackground, c.onSurface, 0.06);
  // Secondary text (field labels, subtitles) lies on all of these.
  const auto grounds = {c.pageBackground, c.surface, d.surfaceContainer, d.surfaceContainerHighest};
  // Starts as a muted tone and moves back towards the full text colour only as far as legibility
  // on every ground needs.
  d.onSurfaceVariant = readableOn(lerpColor(c.onSurface, c.surface, dark ? 0.38 : 0.45), c.onSurface, grounds);
  d.errorText = readableOn(c.error, c.onSurface, grounds);
  d.tertiaryText = readableOn(c.tertiary, c.onSurface, grounds);
  d.upText = readableOn(market.up, c.onSurface, grounds);
  d.downText = readableOn(market.down, c.onSurface, grounds);
  d.neutralText = readableOn(market.neutral, c.onSurface, grounds);
  // Here the text colour is fixed and the fill moves, so the text stands in the place of the
  // background. This works because the ratio is the same either way round.
  d.errorFill = readableOn(c.error, 0xFF000000, {c.onError});
  // The fill moves away from its text: towards white in dark, where onTertiary is nearly black,
  // and towards black in light, where it is white.
  d.tertiaryFill = readableOn(c.tertiary, dark ? 0xFFFFFFFF : 0xFF000000, {c.onTertiary});
  // The light primary is dark enough to stay as it is; the nearly white dark one is mixed towards
  // black until the check mark stands out.
  d.controlAccent = readableOn(c.primary, 0xFF000000, {kControlCheckMark}, kGraphicContrastMinimum);
  d.inverseSurface = dark ? lerpColor(c.onSurface, c.surface, 0.1) : lerpColor(c.onSurface, c.surface, 0.18);
  d.inverseOnSurface = dark ? c.surface : c.surface;
  // The factor is the share of surface, so 0.84 leaves a 16% tint of the error colour.
  d.errorContainer = dark ? lerpColor(c.error, c.surface, 0.7) : lerpColor(c.error, c.surface, 0.84);
  d.onErrorContainer = readableOn(dark ? lerpColor(c.error, c.onSurface, 0.7) : lerpColor(c.error, c.onSurface, 0.55),
                                  c.onSurface, {d.errorContainer});
  return d;
}

AppThemeData build(Brightness brightness, MarketColorConvention convention, const AppPaletteColors& colors) {
  // Needed before derive, which turns these tones into readable text colours.
  const MarketColors market = MarketColors::forConvention(convention, brightness);
  return AppThemeData{brightness, colors, derive(brightness, colors, market), market,
                      ChartColors::forBrightness(brightness)};
}

}  // namespace

QString appPaletteIdStorageKey(AppPaletteId) { return QStringLiteral("ios_system"); }

AppPaletteId appPaletteIdFromStorage(const std::optional<QString>&) { return AppPaletteId::iosSystem; }

const AppPalette& AppPaletteRegistry::byId(AppPaletteId) { return kIosSystem; }

QString marketColorConventionStorageKey(MarketColorConvention convention) {
  return convention == MarketColorConvention::redUpGreenDown ? QStringLiteral("red_up_green_down")
                                                             : QStringLiteral("green_up_red_down");
}

MarketColorConvention marketColorConventionFromStorage(const std::optional<QString>& stored) {
  if (stored && *stored == QLatin1String("red_up_green_down")) return MarketColorConvention::redUpGreenDown;
  return MarketColorConvention::greenUpRedDown;
}

// Blends the stored channel values, alpha included. The factor is clamped, so 0 gives exactly the
// first colour and 1 the second; halfway from 0 to 255 is 127.5, rounded to 128.
QRgb lerpColor(QRgb a, QRgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return qRgba(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)), mix(qAlpha(a), qAlpha(b)));
}

double contrastRatio(QRgb a, QRgb b) {
  auto luminance = [](QRgb c) {
    auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QRgb readableOn(QRgb colour, QRgb towards, std::initializer_list<QRgb> backgrounds, double minimum) {
  auto reads = [&](QRgb c) {
    for (QRgb b : backgrounds) {
      if (contrastRatio(c, b) < minimum) return false;
    }
    return true;
  };
  // Tries mixes in steps of 2%, beginning with the colour itself, so the result can lie up to one
  // step past the exact threshold.
  for (int step = 0; step <= 50; ++step) {
    const QRgb c = lerpColor(colour, towards, step / 50.0);
    if (reads(c)) return c;
  }
  // Reached when even the full target colour misses the minimum on some background, so callers
  // need a target that contrasts with all of them.
  return towards;
}

MarketColors MarketColors::forConvention(MarketColorConvention convention, Brightness brightness) {
  const bool dark = brightness == Brightness::dark;
  const QRgb green = dark ? 0xFF30D158 : 0xFF34C759;
  const QRgb red = dark ? 0xFFFF453A : 0xFFFF3B30;
  const QRgb grey = 0xFF8E8E93;
  // The convention swaps only which of the two tones means up; the tones themselves depend on
  // brightness.
  if (convention == MarketColorConvention::redUpGreenDown) return MarketColors{red, green, grey};
  return MarketColors{green, red, grey};
}

MarketColors MarketColors::lerp(const MarketColors* other, double t) const {
  if (!other) return *this;
  return MarketColors{lerpColor(up, other->up, t), lerpColor(down, other->down, t),
                      lerpColor(neutral, other->neutral, t)};
}

ChartColors ChartColors::forBrightness(Brightness brightness) {
  if (brightness == Brightness::dark) {
    return ChartColors{{0xFFF2F2F7, 0xFF0A84FF, 0xFF5E5CE6, 0xFFFF9F0A, 0xFF64D2FF, 0xFF8E8E93}};
  }
  return ChartColors{{0xFF1C1C1E, 0xFF007AFF, 0xFF5856D6, 0xFFFF9500, 0xFF30B0C7, 0xFF8E8E93}};
}

QRgb ChartColors::at(int index) const {
  // Also keeps the modulo below from dividing by zero.
  if (palette.empty()) return 0xFF8E8E93;
  const int n = static_cast<int>(palette.size());
  // The second modulo handles negative indexes: with 6 colours, -1 gives -1, then 5, the last
  // colour.
  return palette[static_cast<size_t>(((index % n) + n) % n)];
}

ChartColors ChartColors::lerp(const ChartColors* other, double t) const {
  // The loop indexes both lists with one counter, so unequal lengths would read past the shorter
  // one.
  if (!other || other->palette.size() != palette.size()) return *this;
  ChartColors out;
  out.palette.reserve(palette.size());
  for (size_t i = 0; i < palette.size(); ++i) out.palette.push_back(lerpColor(palette[i], other->palette[i], t));
  return out;
}

AppThemeData AppTheme::light(MarketColorConvention convention, const AppPalette& palette) {
  return build(Brightness::light, convention, palette.light);
}

AppThemeData AppTheme::dark(MarketColorConvention convention, const AppPalette& palette) {
  return build(Brightness::dark, convention, palette.dark);
}

AppThemeData AppTheme::fallback(Brightness brightness) {
  const AppPalette& palette = AppPaletteRegistry::byId(AppPaletteId::iosSystem);
  return brightness == Brightness::dark ? dark(MarketColorConvention::greenUpRedDown, palette)
                                        : light(MarketColorConvention::greenUpRedDown, palette);
}

ThemeMode ThemeModeController::build() { return ref().watch(preferencesServiceProvider)->themeMode(); }

// If the write fails, the mode already published stays, since nothing here sets it back.
QCoro::Task<void> ThemeModeController::setMode(ThemeMode mode) {
  setState(mode);
  auto prefs = ref().read(preferencesServiceProvider);
  co_await prefs->setThemeMode(mode);
}

QString themeModeLabel(const AppLocalizations& texts, ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light:
      return texts.settingsThemeLight();
    case ThemeMode::dark:
      return texts.settingsThemeDark();
    case ThemeMode::system:
      // Leaves the switch for the final return, which also covers a value outside the enum.
      break;
  }
  return texts.settingsThemeSystem();
}

}  // namespace cindral
