/*
 * Connects the report view models to the running application: the bridge's page services, Qt's
 * clipboard and clock, and a failure log.
 */
#include "features/reports/presentation/report_services.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>

#include "core/error/failure.h"
#include "core/logging/logging_providers.h"
#include "core/providers/providers.h"

namespace cindral::reports {

void logReportFailure(ProviderContainer& scope, const QString& tag, const QString& message,
                      std::exception_ptr error) {
  // Looking up the logger may itself throw, so lookup and write share one guard.
  try {
    scope.read(taggedLoggerProvider(tag)).warning(message, error ? std::optional(failureText(error)) : std::nullopt);
  } catch (...) {
  }
}

ReportServices bridgedReportServices(QmlPageBridge* bridge) {
  return {bridgedServices(bridge),
          [](const QString& text) {
            // A null clipboard drops the text silently.
            if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
          },
          [] { return QDateTime::currentMSecsSinceEpoch(); }};
}

}  // namespace cindral::reports
