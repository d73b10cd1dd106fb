#pragma once

#include <memory>

#include "core/config/config_providers.h"
#include "core/logging/app_logger.h"
#include "core/logging/log_history.h"
#include "core/providers/providers.h"

namespace cindral {

// The root logger; start-up overrides it with the one it created.
inline const Provider<AppLogger> appLoggerProvider{
    "appLoggerProvider", [](Ref ref) { return AppLogger::create(ref.watch(appEnvProvider)); }, Lifetime::KeepAlive};

// The child of the root logger for a tag: taggedLoggerProvider("网络").
inline const ProviderFamily<AppLogger, QString> taggedLoggerProvider{
    "taggedLoggerProvider", [](Ref ref, const QString& tag) { return ref.watch(appLoggerProvider).child(tag); }};

// The active pipeline's history, or a small history of its own when no
// pipeline runs; start-up overrides it with its pipeline's history.
std::shared_ptr<LogHistory> currentOrStandaloneLogHistory();

inline const Provider<std::shared_ptr<LogHistory>> logHistoryProvider{
    "logHistoryProvider", [](Ref) { return currentOrStandaloneLogHistory(); }};

}  // namespace cindral
