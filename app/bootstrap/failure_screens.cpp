/*
 * Both named screens go through createFailureScreen and differ only in the text constant they
 * pass, so a caller must be ready for null from either.
 */
#include "bootstrap/failure_screens.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

#include <cstdio>

#include "bootstrap/startup_sequence.h"

namespace cindral {

QQuickItem* createFailureScreen(QQmlEngine& engine, const QString& message) {
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/cindral/bootstrap/FailureScreen.qml")));
  QObject* object = component.createWithInitialProperties({{QStringLiteral("message"), message}});
  // Null here means either that creation failed or that the QML root is not a QQuickItem; the
  // delete below frees the object in the second case and does nothing in the first.
  auto* item = qobject_cast<QQuickItem*>(object);
  if (!item) {
    std::fprintf(stderr, "app: the failure screen could not be built: %s\n", qPrintable(component.errorString()));
    delete object;
    return nullptr;
  }
  return item;
}

QQuickItem* createDatabaseKeyMissingScreen(QQmlEngine& engine) {
  return createFailureScreen(engine, QString::fromUtf8(kDatabaseKeyMissingText));
}

QQuickItem* createDatabaseStartupErrorScreen(QQmlEngine& engine) {
  return createFailureScreen(engine, QString::fromUtf8(kDatabaseStartupErrorText));
}

}  // namespace cindral
