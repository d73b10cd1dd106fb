#pragma once

#include <memory>

#include "core/logging/logging_providers.h"
#include "core/providers/providers.h"
#include "core/security_storage/secure_storage_service.h"

namespace cindral {

// Start-up overrides it with its own instance (same tag).
inline const Provider<std::shared_ptr<SecureStorageService>> secureStorageServiceProvider{
    "secureStorageServiceProvider",
    [](Ref ref) { return SecureStorageService::createDefault(ref.watch(taggedLoggerProvider(QStringLiteral("安全存储")))); },
    Lifetime::KeepAlive};

}  // namespace cindral
