#pragma once

#include <memory>

#include "core/preferences/preferences_service.h"
#include "core/providers/providers.h"

namespace cindral {

// Supplied by start-up with the loaded service.
inline const Provider<std::shared_ptr<PreferencesService>> preferencesServiceProvider{
    "preferencesServiceProvider", mustOverride(), Lifetime::KeepAlive};

}  // namespace cindral
