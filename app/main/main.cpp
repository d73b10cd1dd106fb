#include "main/main.h"

#include <cstdio>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

#include "cindral/engine/module_api.h"

namespace cindral {

namespace {

// Until the real start-up lands: one centred title on a Material page.
constexpr const char* kPlaceholderPage = R"(
import QtQuick
import QtQuick.Controls.Material

Page {
    Label {
        anchors.centerIn: parent
        text: "Cindral"
        font.pixelSize: 48
    }
}
)";

void showPlaceholder(engine::EngineHost& host) {
  QQmlComponent component(&host.qmlEngine());
  component.setData(kPlaceholderPage, QUrl(QStringLiteral("qrc:/cindral/main/placeholder.qml")));
  auto* item = qobject_cast<QQuickItem*>(component.create());
  if (!item) {
    std::fprintf(stderr, "app: the start page could not be built: %s\n", qPrintable(component.errorString()));
    return;
  }
  host.setRootItem(item);
}

}  // namespace

int appMain(engine::EngineHost* host, int argc, const char* const* argv) {
  (void)argc;
  (void)argv;
  if (!host) return 1;
  QMetaObject::invokeMethod(
      &host->qmlEngine(), [host] { showPlaceholder(*host); }, Qt::QueuedConnection);
  return 0;
}

}  // namespace cindral
