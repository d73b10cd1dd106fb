// Palettes, market colours by convention, chart colours, the themes built
// from them, and the 200 ms blend of a theme change.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "core/theme/app_theme.h"
#include "core/theme/theme_model.h"

namespace cindral {
namespace {

TEST(ThemeTest, StoredKeysReadBack) {
  // A missing key, two named ones and an unknown one all lead to the one palette, so a stored
  // setting can never leave the program without a theme.
  for (const std::optional<QString> stored :
       {std::optional<QString>(), std::optional<QString>("graphite_blue"), std::optional<QString>("ios_system"),
        std::optional<QString>("other")}) {
    EXPECT_EQ(appPaletteIdFromStorage(stored), AppPaletteId::iosSystem);
  }
  EXPECT_EQ(appPaletteIdStorageKey(AppPaletteId::iosSystem), "ios_system");
  EXPECT_EQ(marketColorConventionFromStorage(QString("red_up_green_down")), MarketColorConvention::redUpGreenDown);
  // Matching is exact: the upper-case spelling counts as unknown and falls back to green for
  // rising, as a missing value does.
  for (const auto& s : {std::optional<QString>(), std::optional<QString>("RED_UP_GREEN_DOWN"),
                        std::optional<QString>("green_up_red_down")}) {
    EXPECT_EQ(marketColorConventionFromStorage(s), MarketColorConvention::greenUpRedDown);
  }
}

TEST(ThemeTest, ConventionSwapsUpAndDownInBothThemes) {
  const AppPalette& palette = AppPaletteRegistry::byId(AppPaletteId::iosSystem);
  const auto green = AppTheme::light(MarketColorConvention::greenUpRedDown, palette);
  const auto red = AppTheme::light(MarketColorConvention::redUpGreenDown, palette);
  EXPECT_EQ(green.market.up, 0xFF34C759u);
  EXPECT_EQ(green.market.down, 0xFFFF3B30u);
  // The convention only exchanges the two colours; it does not bring in shades of its own.
  EXPECT_EQ(red.market.up, green.market.down);
  EXPECT_EQ(red.market.down, green.market.up);
  const auto darkRed = AppTheme::dark(MarketColorConvention::redUpGreenDown, palette);
  // The dark theme has slightly different shades of red and green, so its values are checked
  // separately and not derived from the light ones.
  EXPECT_EQ(darkRed.market.up, 0xFFFF453Au);
  EXPECT_EQ(darkRed.market.down, 0xFF30D158u);
  // Neutral favours neither direction and stays the same in every combination.
  for (const auto& t : {green, red, darkRed}) EXPECT_EQ(t.market.neutral, 0xFF8E8E93u);
  EXPECT_EQ(green.colors.pageBackground, 0xFFF2F2F7u);
  EXPECT_EQ(darkRed.colors.pageBackground, 0xFF000000u);
  EXPECT_EQ(darkRed.colors.primary, 0xFFF2F2F7u);
}

TEST(ThemeTest, ChartColorsAndBlends) {
  const ChartColors light = ChartColors::forBrightness(Brightness::light);
  ASSERT_EQ(light.palette.size(), 6u);
  EXPECT_EQ(light.at(1), 0xFF007AFFu);
  // Six colours occupy the indices 0 to 5, so index 6 wraps round to the first and a chart may
  // have more series than colours.
  EXPECT_EQ(light.at(6), light.at(0));  // starts again after the last
  EXPECT_EQ(ChartColors::forBrightness(Brightness::dark).at(1), 0xFF0A84FFu);
  // Palettes of one and six colours cannot be blended pair by pair, so lerp() returns its own side
  // unchanged, as it also does for a null target.
  const ChartColors shorter{{0xFF000000}};
  EXPECT_EQ(light.lerp(&shorter, 0.5), light);
  EXPECT_EQ(light.lerp(nullptr, 0.5), light);
  const MarketColors a{0xFF000000, 0xFF000000, 0xFF000000};
  const MarketColors b{0xFFFFFFFF, 0xFF0000FF, 0xFF000000};
  const MarketColors mid = a.lerp(&b, 0.5);
  // Half-way between 0 and 255 is 127.5, which is rounded up to 128 and not cut off to 127.
  EXPECT_EQ(qRed(mid.up), 128);
  EXPECT_EQ(qBlue(mid.down), 128);
  EXPECT_EQ(a.lerp(nullptr, 0.5), a);
}

TEST(ThemeTest, ModelStartsOnTheLightDefaultsAndBlendsAChange) {
  ThemeModel model;
  EXPECT_FALSE(model.dark());
  EXPECT_EQ(model.marketUp(), QColor::fromRgba(0xFF34C759));
  EXPECT_EQ(model.chartColor(1), QColor::fromRgba(0xFF007AFF));
  const AppPalette& palette = AppPaletteRegistry::byId(AppPaletteId::iosSystem);
  const AppThemeData target = AppTheme::dark(MarketColorConvention::redUpGreenDown, palette);
  // Returns with the blend only begun; theme() moves towards the target while the event loop runs,
  // hence the nested loops below.
  model.setTheme(target);
  QEventLoop loop;
  // About half of the 200 ms blend. The checks only ask for a value strictly between the ends, as
  // timers are not exact.
  QTimer::singleShot(100, &loop, &QEventLoop::quit);
  loop.exec();
  // Half-way: between the two backgrounds.
  const int grey = qRed(model.theme().colors.pageBackground);
  // The red part of the page background falls from 0xF2 in the light theme to 0 in the dark one.
  // Either end value here would mean a jump instead of a blend.
  EXPECT_GT(grey, 0);
  EXPECT_LT(grey, 0xF2);
  // More than twice the time that remains, as a reserve for slow machines.
  QTimer::singleShot(250, &loop, &QEventLoop::quit);
  loop.exec();
  // Full equality: the blend must end on the target itself and not on a value that is off by
  // rounding.
  EXPECT_EQ(model.theme(), target);
  EXPECT_TRUE(model.dark());
  EXPECT_EQ(model.marketUp(), QColor::fromRgba(0xFFFF453A));
}

TEST(ThemeTest, ContrastRatioFollowsTheWcagFormula) {
  // The formula is (lighter + 0.05) / (darker + 0.05) on relative luminance. White on black gives
  // 1.05 / 0.05 = 21, the highest possible ratio; a colour on itself gives 1.
  EXPECT_NEAR(contrastRatio(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(0xFFFFFFFF, 0xFFFFFFFF), 1.0, 1e-9);
  // The palette's grey on white, a known 3.26:1.
  EXPECT_NEAR(contrastRatio(0xFF8E8E93, 0xFFFFFFFF), 3.26, 0.01);
  // The order of the arguments does not matter, as the lighter colour always goes on top of the
  // fraction.
  EXPECT_DOUBLE_EQ(contrastRatio(0xFF8E8E93, 0xFF1C1C1E), contrastRatio(0xFF1C1C1E, 0xFF8E8E93));
  // Already readable: unchanged; unreadable: moved only as far as needed.
  EXPECT_EQ(readableOn(0xFF000000, 0xFF000000, {0xFFFFFFFF}), 0xFF000000u);
  // The green is too light for white paper and is moved towards the second argument, black, until
  // it reaches 4.5. The upper limit of 5.0 catches a result that is darkened further than
  // necessary and loses its hue.
  const QRgb green = readableOn(0xFF34C759, 0xFF000000, {0xFFFFFFFF});
  EXPECT_GE(contrastRatio(green, 0xFFFFFFFF), 4.5);
  EXPECT_LT(contrastRatio(green, 0xFFFFFFFF), 5.0);
}

// Every text colour of the theme against every ground it is drawn on, in
// both themes and both market conventions.
TEST(ThemeTest, TextReachesAaContrastInBothThemes) {
  const AppPalette& palette = AppPaletteRegistry::byId(AppPaletteId::iosSystem);
  for (const MarketColorConvention convention :
       {MarketColorConvention::greenUpRedDown, MarketColorConvention::redUpGreenDown}) {
    // Two conventions and two themes give four rounds, each testing 7 text colours on 4 grounds
    // and then 7 fixed pairs.
    for (const AppThemeData& t : {AppTheme::light(convention, palette), AppTheme::dark(convention, palette)}) {
      const auto& c = t.colors;
      const auto& d = t.derived;
      const std::vector<std::pair<const char*, QRgb>> grounds{{"page", c.pageBackground},
                                                              {"surface", c.surface},
                                                              {"surfaceContainer", d.surfaceContainer},
                                                              {"surfaceContainerHighest", d.surfaceContainerHighest}};
      // The market colours enter as upText and downText, the variants meant for writing, and not
      // as the plain up and down colours, which carry no promise of text contrast.
      const std::vector<std::pair<const char*, QRgb>> texts{
          {"onSurface", c.onSurface},     {"onSurfaceVariant", d.onSurfaceVariant}, {"errorText", d.errorText},
          {"tertiaryText", d.tertiaryText}, {"upText", d.upText},                     {"downText", d.downText},
          {"neutralText", d.neutralText}};
      const char* theme = t.brightness == Brightness::dark ? "dark" : "light";
      for (const auto& [text, ink] : texts) {
        for (const auto& [ground, paper] : grounds) {
          EXPECT_GE(contrastRatio(ink, paper), kTextContrastMinimum) << theme << ": " << text << " on " << ground;
        }
      }
      // These inks belong to one fill each, so they are tested against that fill alone and not
      // against all the grounds.
      const std::vector<std::tuple<const char*, QRgb, QRgb>> pairs{
          {"onPrimary on primary", c.onPrimary, c.primary},
          {"onPrimaryContainer on primaryContainer", c.onPrimaryContainer, c.primaryContainer},
          {"onSecondaryContainer on secondaryContainer", c.onSecondaryContainer, c.secondaryContainer},
          {"onErrorContainer on errorContainer", d.onErrorContainer, d.errorContainer},
          {"inverseOnSurface on inverseSurface", d.inverseOnSurface, d.inverseSurface},
          {"onError on errorFill", c.onError, d.errorFill},
          {"onTertiary on tertiaryFill", c.onTertiary, d.tertiaryFill},
      };
      for (const auto& [what, ink, paper] : pairs) {
        EXPECT_GE(contrastRatio(ink, paper), kTextContrastMinimum) << theme << ": " << what;
      }
    }
  }
}

// Control indicators are graphics (3:1): a checked one is the control
// accent under a white check mark, an unchecked one the style's secondary
// text tone as a frame; both on every ground a control lies on.
TEST(ThemeTest, ControlIndicatorsReachNonTextContrastInBothThemes) {
  // A contrast ratio needs the colour that is finally seen, so a translucent ink is first mixed
  // with its paper. Black with alpha 0x89 on white: a = 137 / 255, and 255 * (1 - a) = 118 in each
  // channel, an opaque mid grey.
  const auto over = [](QRgb ink, QRgb paper) {
    const double a = qAlpha(ink) / 255.0;
    const auto mix = [&](int i, int p) { return static_cast<int>(std::lround(i * a + p * (1 - a))); };
    return qRgb(mix(qRed(ink), qRed(paper)), mix(qGreen(ink), qGreen(paper)), mix(qBlue(ink), qBlue(paper)));
  };
  const AppPalette& palette = AppPaletteRegistry::byId(AppPaletteId::iosSystem);
  for (const AppThemeData& t : {AppTheme::light(MarketColorConvention::greenUpRedDown, palette),
                                AppTheme::dark(MarketColorConvention::greenUpRedDown, palette)}) {
    const bool dark = t.brightness == Brightness::dark;
    const char* theme = dark ? "dark" : "light";
    const QRgb accent = t.derived.controlAccent;
    // The accent is held from two sides: far enough from the check mark drawn on it, and far
    // enough from the grounds around it.
    EXPECT_GE(contrastRatio(kControlCheckMark, accent), kGraphicContrastMinimum) << theme << ": the check mark";
    // The style's frame of an unchecked box: black at 54 % or white at 70 %.
    const QRgb frame = dark ? 0xB3FFFFFF : 0x89000000;
    for (const QRgb ground : {t.colors.pageBackground, t.colors.surface, t.derived.surfaceContainer,
                              t.derived.surfaceContainerHighest}) {
      EXPECT_GE(contrastRatio(accent, ground), kGraphicContrastMinimum) << theme << ": checked on " << std::hex << ground;
      // The frame is mixed with the same ground that it is then compared with, since its visible
      // tone changes with what lies beneath.
      EXPECT_GE(contrastRatio(over(frame, ground), ground), kGraphicContrastMinimum)
          << theme << ": unchecked on " << std::hex << ground;
    }
  }
  // A light primary is only deepened as far as the check mark needs.
  const AppThemeData dark = AppTheme::dark(MarketColorConvention::greenUpRedDown, palette);
  // The dark theme's primary is almost white and would swallow a white check mark, so the accent
  // has to differ from it.
  EXPECT_NE(dark.derived.controlAccent, dark.colors.primary);
  // Together with the minimum of 3 tested above, this keeps the accent in a narrow band: dark
  // enough for the mark, but no darker than that requires.
  EXPECT_LT(contrastRatio(kControlCheckMark, dark.derived.controlAccent), 3.5);
  const AppThemeData light = AppTheme::light(MarketColorConvention::greenUpRedDown, palette);
  // The light theme's primary already carries the mark and is used as it is.
  EXPECT_EQ(light.derived.controlAccent, light.colors.primary);
}

}  // namespace
}  // namespace cindral
