#pragma once

#include "core/config/app_environment.h"
#include "core/config/app_info.h"
#include "core/providers/providers.h"

namespace cindral {

// The build's environment; start-up overrides it with the value it built.
inline const Provider<AppEnv> appEnvProvider{
    "appEnvProvider", [](Ref) { return AppEnv::fromBuildSettings(); }, Lifetime::KeepAlive};

// The running program's version, for the settings page and export files.
inline const FutureProvider<AppInfo> appInfoProvider{
    "appInfoProvider", [](Ref) -> QCoro::Task<AppInfo> { co_return AppInfo::current(); }, Lifetime::KeepAlive};

}  // namespace cindral
