#pragma once
// What the report pages ask of the shell besides the page services: the
// clipboard (text only) and the wall clock in milliseconds. Tests put
// recording fakes in their place.

#include <QString>

#include <exception>
#include <functional>

#include "core/widgets/page_services.h"

namespace cindral {
class ProviderContainer;
}

namespace cindral::reports {

struct ReportServices {
  PageServices page;
  std::function<void(const QString&)> setClipboardText;
  std::function<qint64()> nowMs;  // none: the system clock
};

// Logs a failure under the tag; never throws (without a logger nothing is
// written).
void logReportFailure(ProviderContainer& scope, const QString& tag, const QString& message,
                      std::exception_ptr error);

// The bridge's page services, the system clipboard and clock.
ReportServices bridgedReportServices(QmlPageBridge* bridge);

}  // namespace cindral::reports
