#include "features/settings/presentation/settings_route_pages.h"

#include "core/logging/logging_providers.h"
#include "core/preferences/preferences_providers.h"
#include "features/settings/presentation/logging_settings_view_model.h"
#include "features/settings/presentation/profiles_view_model.h"

namespace cindral::settings {

QObject* makeProfilesViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new ProfilesViewModel(scope.read(preferencesServiceProvider));
}

QObject* makeLogsViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new LogHistoryModel(scope.read(logHistoryProvider));
}

}  // namespace cindral::settings
