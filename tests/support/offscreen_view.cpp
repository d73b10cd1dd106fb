/*
 * Builds windows from QML for tests, sets the language and theme they show, and collects their
 * warnings and screenshots. Language and theme are held in process-wide singletons, so a look
 * stays until the next applyViewLook() call; the fixture's destructor applies the default one.
 * Warning logs nest like a stack through two file-level pointers. In a fixture, showWindow() comes
 * first; find() and shoot() then work on the window it left.
 */
#include "support/offscreen_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "core/theme/app_theme.h"
#include "core/theme/theme_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_zh.h"
#include "l10n/generated/l10n_object.h"
#include "support/pump_events.h"

namespace cindral::testing {

namespace {

QmlWarningLog* activeLog = nullptr;
// A message handler is a plain function with no state of its own, so it reaches the innermost
// log's list through this pointer; null means that no log is alive.
QStringList* activeMessages = nullptr;

// Nothing is forwarded to the handler installed before: while a log lives, messages that do not
// match are dropped.
void collectQmlWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && activeMessages && message.contains(QStringLiteral("qrc:/cindral")))
    activeMessages->append(message);
}

}  // namespace

void settleView(int rounds) { pumpEvents(rounds); }

QQuickItem* findNamedItem(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  // Follows visual children and tests a parent before what lies below it, so of two items with the
  // same name the outer or earlier one is returned.
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* hit = findNamedItem(child, name)) return hit;
  return nullptr;
}

QQuickItem* findNamedItem(QObject* root, const QString& name) {
  return findNamedItem(qobject_cast<QQuickItem*>(root), name);
}

QString themedWindowQml(const QString& imports, const QString& body, QSize size) {
  // The two-string arg() fills %1 and %2 in one pass; the next two each fill the lowest marker
  // left, so by default 420 goes to %3 and 300 to %4. A %1 inside body would take the width
  // instead.
  return QStringLiteral(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme
%1
ApplicationWindow {
    width: %3
    height: %4
    visible: true
    color: Theme.background
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    %2
}
)")
      .arg(imports, body)
      .arg(size.width())
      .arg(size.height());
}

namespace {

void applyLanguage(const ViewLook& look) {
  L10n::instance()->setLocale(QLocale(look.chinese ? QLocale::Chinese : QLocale::English));
  if (look.chinese)
    AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
  else
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
}

}  // namespace

void applyViewLook(const ViewLook& look) {
  applyLanguage(look);
  ThemeModel::instance()->setTheme(AppTheme::fallback(look.dark ? Brightness::dark : Brightness::light), false);
}

void applyViewLook(const ViewLook& look, MarketColorConvention market) {
  applyLanguage(look);
  const auto& palette = AppPaletteRegistry::byId(AppPaletteId::iosSystem);
  ThemeModel::instance()->setTheme(look.dark ? AppTheme::dark(market, palette) : AppTheme::light(market, palette), false);
}

QObject* loadIntoWindow(QQmlEngine& engine, QQuickWindow& window, const QString& url, const QVariantMap& props,
                        QSize size) {
  window.resize(size);
  window.show();
  auto* component = new QQmlComponent(&engine, QUrl(url), &window);
  // Qt 6.4 crashes creating a component that failed to load.
  EXPECT_TRUE(component->isReady()) << url.toStdString() << ": " << component->errorString().toStdString();
  if (!component->isReady()) return nullptr;
  QObject* object = component->createWithInitialProperties(props);
  EXPECT_TRUE(object) << url.toStdString() << ": " << component->errorString().toStdString();
  if (!object) return nullptr;
  // The created object belongs to the caller, so the window is made its owner here; being drawn
  // needs the separate visual parent set below.
  object->setParent(&window);
  if (auto* item = qobject_cast<QQuickItem*>(object)) {
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(size));
  }
  return object;
}

std::vector<ViewLook> allViewLooks() { return {{false, false}, {false, true}, {true, false}, {true, true}}; }

bool screenshotsWanted() { return !qEnvironmentVariableIsEmpty("CINDRAL_SCREENSHOT_DIR"); }

void saveViewShot(QQuickWindow* window, const QString& fileName) {
  const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
  if (dir.isEmpty() || !window) return;
  QDir().mkpath(dir);
  window->grabWindow().save(dir + QLatin1Char('/') + fileName + QStringLiteral(".png"));
}

// outer_ takes activeLog before the body overwrites it. Logs have to end in the reverse order of
// their creation, or the wrong handler and list would be put back.
QmlWarningLog::QmlWarningLog() : outer_(activeLog) {
  previous_ = qInstallMessageHandler(collectQmlWarnings);
  activeLog = this;
  activeMessages = &messages_;
}

QmlWarningLog::~QmlWarningLog() {
  qInstallMessageHandler(previous_);
  activeLog = outer_;
  activeMessages = outer_ ? &outer_->messages_ : nullptr;
}

OffscreenViewFixture::OffscreenViewFixture() = default;

OffscreenViewFixture::~OffscreenViewFixture() {
  // Deleted while the engine and log members are still alive, and before the look changes, so its
  // bindings do not run again for the default theme.
  delete window;
  applyViewLook({});
}

void OffscreenViewFixture::showWindow(const QByteArray& qml, QSize size) {
  delete window;
  window = nullptr;
  QQmlComponent c(&engine);
  c.setData(qml, QUrl());
  QObject* made = c.create();
  // A root object that is not a window fails this cast too; it is then deleted below, since
  // nothing else owns it.
  window = qobject_cast<QQuickWindow*>(made);
  if (!window) {
    delete made;
    ADD_FAILURE() << c.errorString().toStdString();
    return;
  }
  window->resize(size);
  settleView();
}

QQuickItem* OffscreenViewFixture::find(const QString& name) const {
  return window ? findNamedItem(window->contentItem(), name) : nullptr;
}

void OffscreenViewFixture::shoot(const QString& fileName, int settleRounds) {
  if (!screenshotsWanted() || !window) return;
  if (settleRounds > 0) settleView(settleRounds);
  saveViewShot(window, fileName);
}

}  // namespace cindral::testing
