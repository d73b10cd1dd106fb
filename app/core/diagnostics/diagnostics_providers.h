#pragma once

#include <memory>

#include "core/diagnostics/api_client.h"
#include "core/diagnostics/diagnostics_service.h"
#include "core/logging/logging_providers.h"
#include "core/network/interceptors/network_providers.h"
#include "core/providers/providers.h"

namespace cindral {

inline const Provider<std::shared_ptr<ApiClient>> apiClientProvider{
    "apiClientProvider", [](Ref ref) { return std::make_shared<ApiClient>(ref.watch(httpClientProvider)); }};

// The key-value settings of the current database for the database check.
// Until the data-access objects exist nothing supplies it by default; then
// its body becomes an adapter over appDatabaseProvider's appKvDao, so that
// the service is rebuilt when the database is replaced.
inline const Provider<std::shared_ptr<DiagnosticsKeyValueStore>> diagnosticsKeyValueStoreProvider{
    "diagnosticsKeyValueStoreProvider", mustOverride()};

inline const Provider<std::shared_ptr<DiagnosticsService>> diagnosticsServiceProvider{
    "diagnosticsServiceProvider", [](Ref ref) {
      return std::make_shared<DiagnosticsService>(ref.watch(diagnosticsKeyValueStoreProvider),
                                                  ref.watch(apiClientProvider),
                                                  ref.watch(taggedLoggerProvider(QStringLiteral("诊断"))));
    }};

}  // namespace cindral
