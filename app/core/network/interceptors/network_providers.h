#pragma once

#include <memory>

#include "core/config/config_providers.h"
#include "core/logging/logging_providers.h"
#include "core/network/http_client.h"
#include "core/network/interceptors/create_http_client.h"
#include "core/network/network_info.h"
#include "core/providers/providers.h"
#include "core/security_storage/secure_storage_providers.h"

namespace cindral {

// Whether the device is online. Start-up supplies a ChannelNetworkInfo over
// the engine host's connectivity channels (tests a fake).
inline const Provider<std::shared_ptr<NetworkInfo>> networkInfoProvider{
    "networkInfoProvider", mustOverride(), Lifetime::KeepAlive};

// The one client for the maker's API server.
inline const Provider<std::shared_ptr<HttpClient>> httpClientProvider{
    "httpClientProvider",
    [](Ref ref) {
      return createHttpClient(ref.watch(appEnvProvider), ref.watch(taggedLoggerProvider(QStringLiteral("网络"))),
                              ref.watch(networkInfoProvider), ref.watch(secureStorageServiceProvider));
    },
    Lifetime::KeepAlive};

}  // namespace cindral
