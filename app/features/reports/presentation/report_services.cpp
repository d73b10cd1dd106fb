#include "features/reports/presentation/report_services.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>

namespace cindral::reports {

ReportServices bridgedReportServices(accounts::QmlPageBridge* bridge) {
  return {accounts::bridgedServices(bridge),
          [](const QString& text) {
            if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
          },
          [] { return QDateTime::currentMSecsSinceEpoch(); }};
}

}  // namespace cindral::reports
