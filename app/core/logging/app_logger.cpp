/*
 * Turns logger names into handles and hands their records to the process-wide RootLogger. The four
 * severity methods only choose a level and go through log, which checks the root threshold before
 * it publishes. A handle holds nothing but its name, so copies act alike.
 */
#include "core/logging/app_logger.h"

#include "core/config/app_environment.h"
#include "core/logging/root_logger.h"

namespace cindral {

AppLogger AppLogger::create(const AppEnv& env) { return AppLogger(kPrefix.toString() + env.key()); }

AppLogger AppLogger::named(QString fullName) { return AppLogger(std::move(fullName)); }

AppLogger AppLogger::child(QStringView tag) const { return AppLogger(kPrefix.toString() + tag.toString()); }

bool AppLogger::isEnabledFor(LogLevel level) const { return RootLogger::isLoggable(level.value); }

// Published as FINE (500), so a root level of INFO (800) drops it.
void AppLogger::debug(const QString& message) const { log(LogLevel::fine, message); }

void AppLogger::info(const QString& message) const { log(LogLevel::info, message); }

void AppLogger::warning(const QString& message, std::optional<QString> error,
                        std::optional<QString> stackTrace) const {
  log(LogLevel::warning, message, std::move(error), std::move(stackTrace));
}

void AppLogger::error(const QString& message, std::optional<QString> error,
                      std::optional<QString> stackTrace) const {
  log(LogLevel::severe, message, std::move(error), std::move(stackTrace));
}

void AppLogger::log(LogLevel level, const QString& message, std::optional<QString> error,
                    std::optional<QString> stackTrace) const {
  // Rejected records stop here, but the caller has already built the message. Ask isEnabledFor
  // first when the text is costly.
  if (!RootLogger::isLoggable(level.value)) return;
  RootLogger::publish(name_, level, message, std::move(error), std::move(stackTrace));
}

}  // namespace cindral
