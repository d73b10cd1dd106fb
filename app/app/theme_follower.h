#pragma once
// Keeps ThemeModel on the theme the user chose: the mode (system follows the
// desktop's palette), the palette and the market-colour convention, with
// the defaults (iosSystem, green up) until the stored values arrive.

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

#include "core/theme/app_theme.h"

namespace cindral {

class ProviderContainer;
class ProviderSubscription;
class ThemeModel;

// What a build uses: the mode, and the palette and convention when loaded.
AppThemeData resolveAppTheme(ThemeMode mode, bool systemDark, std::optional<AppPaletteId> palette,
                             std::optional<MarketColorConvention> convention);

class ThemeFollower : public QObject {
 public:
  ThemeFollower(ProviderContainer& scope, ThemeModel& model, QObject* parent = nullptr);
  ~ThemeFollower() override;

  // Whether the desktop's palette is dark (the system mode's brightness).
  static bool systemPrefersDark();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply();

  ProviderContainer& scope_;
  ThemeModel& model_;
  std::vector<std::unique_ptr<ProviderSubscription>> subscriptions_;
  bool first_ = true;
};

}  // namespace cindral
