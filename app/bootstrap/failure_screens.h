#pragma once
// The two screens that replace the application when start-up stops at the
// database gate: the key is missing for an encrypted file, or the
// pre-migration backup failed.

#include <QString>

class QQmlEngine;
class QQuickItem;

namespace cindral {

// The screen with a text; nothing when the component cannot be built (the
// reason goes to the console).
QQuickItem* createFailureScreen(QQmlEngine& engine, const QString& message);

QQuickItem* createDatabaseKeyMissingScreen(QQmlEngine& engine);
QQuickItem* createDatabaseStartupErrorScreen(QQmlEngine& engine);

}  // namespace cindral
