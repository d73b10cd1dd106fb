#pragma once
// What the offscreen view tests of QML pages and widgets share: a window made
// from QML text in the app's theme, a log of the warnings our own QML files
// print, the four looks (light and dark, English and Chinese), and
// screenshots into CINDRAL_SCREENSHOT_DIR when it is set.

#include <QByteArray>
#include <QQmlEngine>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

#include <string>
#include <vector>

class QQuickItem;
class QQuickWindow;
class QObject;

namespace cindral {
enum class MarketColorConvention;
}

namespace cindral::testing {

// Runs the event loop a little: bindings, layouts, a frame or two.
void settleView(int rounds = 10);

// The item called `name` at or below `root` (depth first), or null.
QQuickItem* findNamedItem(QQuickItem* root, const QString& name);
// The same from an object that may be an item (what a component made).
QQuickItem* findNamedItem(QObject* root, const QString& name);

// An ApplicationWindow of `size` in the app's theme colours (Material
// following Theme.dark) with `imports` after the standard ones and `body`
// as its content.
QString themedWindowQml(const QString& imports, const QString& body, QSize size = {420, 300});

struct ViewLook {
  bool chinese = false;
  bool dark = false;
  QString language() const { return chinese ? QStringLiteral("zh") : QStringLiteral("en"); }
  QString brightness() const { return dark ? QStringLiteral("dark") : QStringLiteral("light"); }
  QString suffix() const { return language() + QLatin1Char('-') + brightness(); }  // "en-light"
};
// Locale, texts and the fallback theme of the look.
void applyViewLook(const ViewLook& look);
// The same on the system palette with the given market colours.
void applyViewLook(const ViewLook& look, MarketColorConvention market);
// English light, then English dark, Chinese light, Chinese dark.
std::vector<ViewLook> allViewLooks();

// Shows `window` at `size` and loads the QML file at `url` into it with the
// initial properties, the object parented to the window and an item sized to
// fill it; null (and the test failing) when it does not load.
QObject* loadIntoWindow(QQmlEngine& engine, QQuickWindow& window, const QString& url, const QVariantMap& props,
                        QSize size);

// Whether CINDRAL_SCREENSHOT_DIR is set.
bool screenshotsWanted();
// Saves a grab of `window` as <dir>/<fileName>.png when screenshots are wanted.
void saveViewShot(QQuickWindow* window, const QString& fileName);

// While it lives, collects the warnings and errors that mention our own QML
// files (qrc:/cindral); the handler before it comes back after.
class QmlWarningLog {
 public:
  QmlWarningLog();
  ~QmlWarningLog();
  QmlWarningLog(const QmlWarningLog&) = delete;
  QmlWarningLog& operator=(const QmlWarningLog&) = delete;

  QStringList& messages() { return messages_; }
  std::string text() const { return messages_.join(QLatin1Char('\n')).toStdString(); }

 private:
  QStringList messages_;
  QtMessageHandler previous_ = nullptr;
  QmlWarningLog* outer_ = nullptr;
};

// The state of a view test, mixed into its fixture: an engine, the window of
// the latest showWindow() (deleted with the fixture), the warning log; the
// look goes back to English light at the end.
class OffscreenViewFixture {
 public:
  OffscreenViewFixture();
  virtual ~OffscreenViewFixture();
  OffscreenViewFixture(const OffscreenViewFixture&) = delete;
  OffscreenViewFixture& operator=(const OffscreenViewFixture&) = delete;

 protected:
  // Replaces the window with the one `qml` makes (an ApplicationWindow),
  // sized and settled; on a load error the window is null and the test
  // fails.
  void showWindow(const QByteArray& qml, QSize size);
  QQuickItem* find(const QString& name) const;
  // A screenshot of the window, settled first, when screenshots are wanted.
  void shoot(const QString& fileName, int settleRounds = 0);

  QQmlEngine engine;
  QQuickWindow* window = nullptr;
  QmlWarningLog log;
  QStringList& warnings = log.messages();
};

}  // namespace cindral::testing
