#pragma once
// ThemeModel: the colours of the theme in force, as QML reads them through
// the Theme singleton ("Cindral.Theme"). A change of theme blends every
// colour linearly from the old to the new theme over 200 ms. It
// always holds a theme: until the root view sets one, the light theme of
// the default palette and convention, so a view outside the application
// still gets green-up market colours and the light chart palette.

#include <QColor>
#include <QObject>
#include <QVariantAnimation>
#include <QVariantList>

#include "core/theme/app_theme.h"

namespace cindral {

#define CINDRAL_THEME_COLOR(name, expr) \
  Q_PROPERTY(QColor name READ name NOTIFY changed)                                  \
 public:                                                                            \
  QColor name() const { return QColor::fromRgba(expr); }                            \
                                                                                    \
 private:

class ThemeModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark NOTIFY changed)
  Q_PROPERTY(QVariantList chartPalette READ chartPalette NOTIFY changed)
  Q_PROPERTY(int cardRadius READ cardRadius CONSTANT)
  Q_PROPERTY(int inputRadius READ inputRadius CONSTANT)
  Q_PROPERTY(int animationMs READ animationMs CONSTANT)
  CINDRAL_THEME_COLOR(primary, theme_.colors.primary)
  CINDRAL_THEME_COLOR(onPrimary, theme_.colors.onPrimary)
  CINDRAL_THEME_COLOR(primaryContainer, theme_.colors.primaryContainer)
  CINDRAL_THEME_COLOR(onPrimaryContainer, theme_.colors.onPrimaryContainer)
  CINDRAL_THEME_COLOR(secondary, theme_.colors.secondary)
  CINDRAL_THEME_COLOR(onSecondary, theme_.colors.onSecondary)
  CINDRAL_THEME_COLOR(secondaryContainer, theme_.colors.secondaryContainer)
  CINDRAL_THEME_COLOR(onSecondaryContainer, theme_.colors.onSecondaryContainer)
  CINDRAL_THEME_COLOR(tertiary, theme_.colors.tertiary)
  CINDRAL_THEME_COLOR(onTertiary, theme_.colors.onTertiary)
  CINDRAL_THEME_COLOR(background, theme_.colors.pageBackground)
  CINDRAL_THEME_COLOR(surface, theme_.colors.surface)
  CINDRAL_THEME_COLOR(onSurface, theme_.colors.onSurface)
  CINDRAL_THEME_COLOR(outline, theme_.colors.outline)
  CINDRAL_THEME_COLOR(outlineVariant, theme_.colors.outlineVariant)
  CINDRAL_THEME_COLOR(error, theme_.colors.error)
  CINDRAL_THEME_COLOR(onError, theme_.colors.onError)
  CINDRAL_THEME_COLOR(onSurfaceVariant, theme_.derived.onSurfaceVariant)
  CINDRAL_THEME_COLOR(surfaceContainer, theme_.derived.surfaceContainer)
  CINDRAL_THEME_COLOR(surfaceContainerHighest, theme_.derived.surfaceContainerHighest)
  CINDRAL_THEME_COLOR(inverseSurface, theme_.derived.inverseSurface)
  CINDRAL_THEME_COLOR(inverseOnSurface, theme_.derived.inverseOnSurface)
  CINDRAL_THEME_COLOR(errorContainer, theme_.derived.errorContainer)
  CINDRAL_THEME_COLOR(onErrorContainer, theme_.derived.onErrorContainer)
  CINDRAL_THEME_COLOR(errorText, theme_.derived.errorText)
  CINDRAL_THEME_COLOR(tertiaryText, theme_.derived.tertiaryText)
  CINDRAL_THEME_COLOR(marketUpText, theme_.derived.upText)
  CINDRAL_THEME_COLOR(marketDownText, theme_.derived.downText)
  CINDRAL_THEME_COLOR(marketNeutralText, theme_.derived.neutralText)
  CINDRAL_THEME_COLOR(errorFill, theme_.derived.errorFill)
  CINDRAL_THEME_COLOR(tertiaryFill, theme_.derived.tertiaryFill)
  CINDRAL_THEME_COLOR(controlAccent, theme_.derived.controlAccent)
  CINDRAL_THEME_COLOR(marketUp, theme_.market.up)
  CINDRAL_THEME_COLOR(marketDown, theme_.market.down)
  CINDRAL_THEME_COLOR(marketNeutral, theme_.market.neutral)

 public:
  explicit ThemeModel(QObject* parent = nullptr);

  // The one instance QML reads.
  static ThemeModel* instance();

  bool dark() const { return theme_.brightness == Brightness::dark; }
  QVariantList chartPalette() const;
  int cardRadius() const { return AppThemeData::cardRadius; }
  int inputRadius() const { return AppThemeData::inputRadius; }
  int animationMs() const { return 200; }
  // What is drawn now (between two themes while a change runs).
  const AppThemeData& theme() const { return theme_; }
  // The theme a change runs to.
  const AppThemeData& target() const { return target_; }
  // Animated unless `animate` is false (the first theme of a run).
  void setTheme(const AppThemeData& theme, bool animate = true);

  // A series colour, starting again from the first after the last.
  Q_INVOKABLE QColor chartColor(int index) const { return QColor::fromRgba(theme_.chart.at(index)); }

 signals:
  void changed();

 private:
  AppThemeData theme_;
  AppThemeData from_;
  AppThemeData target_;
  QVariantAnimation animation_;
};

// Each colour blended linearly; the brightness is the target's from the
// middle of the change.
AppThemeData lerpTheme(const AppThemeData& a, const AppThemeData& b, double t);

#undef CINDRAL_THEME_COLOR

// Registers the Theme singleton ("Cindral.Theme" 1.0) and ThemeModel; once.
void registerThemeQmlTypes();

}  // namespace cindral
