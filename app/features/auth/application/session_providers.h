/*
 * Wires the two session controllers into the provider graph, both kept alive. Reading the user id
 * provider also creates the session controller, which starts restoring the session.
 */
#pragma once

#include <memory>

#include "core/logging/logging_providers.h"
#include "core/providers/providers.h"
#include "features/auth/application/auth_providers.h"
#include "features/auth/application/session_controller.h"

namespace cindral {

// Restores the session when first read.
inline const Provider<std::shared_ptr<SessionController>> sessionControllerProvider{
    "sessionControllerProvider",
    [](Ref ref) {
      // bootstrapSnapshot and onLocalDataDeleted stay empty, so with these options the bootstrap
      // ends after the trust check and an account deletion runs no reload.
      SessionController::Options options;
      options.keyStore = ref.watch(syncKeyStoreProvider);
      options.authLogger = ref.watch(taggedLoggerProvider(QStringLiteral("认证")));
      options.syncLogger = ref.watch(taggedLoggerProvider(QStringLiteral("同步")));
      auto controller = std::make_shared<SessionController>(ref.watch(authRepositoryProvider), std::move(options));
      controller->start();  // not awaited: the controller shows loading meanwhile
      return controller;
    },
    Lifetime::KeepAlive};

// The controller gets a plain pointer and does not own the session controller behind it.
inline const Provider<std::shared_ptr<SessionUserIdController>> sessionUserIdProvider{
    "sessionUserIdProvider",
    [](Ref ref) { return std::make_shared<SessionUserIdController>(ref.watch(sessionControllerProvider).get()); },
    Lifetime::KeepAlive};

}  // namespace cindral
