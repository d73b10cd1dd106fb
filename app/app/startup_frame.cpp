#include "app/startup_frame.h"

#include <QColor>
#include <QPainter>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QSGRectangleNode>

#include <optional>

#include "cindral/engine/module_api.h"
#include "core/theme/theme_model.h"
#include "app/theme_follower.h"
#include "core/preferences/preferences_service.h"

namespace cindral {

namespace {

// The kinds of items the root view's first frame draws, stacked beneath
// the start-up frame's opaque rectangle, which hides them: text in the
// weights and the icon font the pages use, plain, rounded and bordered
// rectangles, and (beside them, from C++) a painted texture as the charts
// draw. Added once the start-up frame is on screen, their frame renders on
// the render thread while the UI thread opens the database and builds the
// root view, so the renderer's pipelines, the driver's compiled shaders
// and the glyph caches of those fonts are ready for the root view's first
// frame, which then syncs and renders in less time. Measured with
// bench_window under Xvfb (first_frame_ms, CINDRAL_BENCH_XVFB=1).
constexpr const char* kWarmUpQml = R"(import QtQuick
Item {
    width: 240; height: 200
    Column {
        Text { text: "0.5%"; font.pixelSize: 12; Accessible.ignored: true }
        Text { text: "0.5%"; font.pixelSize: 14; font.weight: Font.Medium; Accessible.ignored: true }
        Text { text: "0.5%"; font.pixelSize: 16; font.weight: Font.DemiBold; Accessible.ignored: true }
        Text { text: "0.5%"; font.pixelSize: 18; font.bold: true; Accessible.ignored: true }
        Text { text: "add"; font.family: "Material Icons"; font.pixelSize: 24; Accessible.ignored: true }
        Rectangle { width: 40; height: 20; color: "#808080" }
        Rectangle { width: 40; height: 20; radius: 8; color: "#808080"; border.width: 1; border.color: "#404040" }
        Rectangle { width: 40; height: 20; radius: 8; antialiasing: true; color: "#808080" }
    }
}
)";

// A texture painted on the UI thread, as the charts are.
class PaintedWarmUp final : public QQuickPaintedItem {
 public:
  void paint(QPainter* painter) override { painter->fillRect(boundingRect(), Qt::gray); }
};

// One rectangle of the theme's page background over the whole item.
class StartupFrameItem final : public QQuickItem {
 public:
  explicit StartupFrameItem(QColor color) : color_(color) {
    setObjectName(QStringLiteral("startupFrame"));
    setFlag(ItemHasContents);
  }
  QColor color() const { return color_; }

  void warmUp(QQmlEngine& engine) {
    QQmlComponent component(&engine);
    component.setData(kWarmUpQml, QUrl(QStringLiteral("qrc:/cindral/app/startup-warm-up.qml")));
    auto* block = qobject_cast<QQuickItem*>(component.create());
    if (!block) return;
    block->setParent(this);
    block->setParentItem(this);
    // Beneath this item's own rectangle.
    block->setZ(-1);
    auto* painted = new PaintedWarmUp();
    painted->setParent(block);
    painted->setParentItem(block);
    painted->setSize(QSizeF(32, 32));
    painted->setPosition(QPointF(200, 0));
  }

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
    auto* node = static_cast<QSGRectangleNode*>(old);
    if (!node) node = window()->createRectangleNode();
    node->setRect(boundingRect());
    node->setColor(color());
    return node;
  }
  void geometryChange(const QRectF& now, const QRectF& before) override {
    QQuickItem::geometryChange(now, before);
    update();
  }

 private:
  QColor color_;
};

}  // namespace

QQuickItem* createStartupFrame(engine::EngineHost& host, const PreferencesService& preferences) {
  // The root view's theme follower starts from the same theme, so nothing
  // blends when the root view replaces the frame.
  ThemeModel::instance()->setTheme(
      resolveAppTheme(preferences.themeMode(), ThemeFollower::systemPrefersDark(), std::nullopt, std::nullopt),
      false);
  auto* frame = new StartupFrameItem(ThemeModel::instance()->background());
  // After the frame is on screen, so that it waits for none of it.
  if (qEnvironmentVariableIsEmpty("CINDRAL_NO_RENDER_WARM_UP")) {
    QPointer<QQmlEngine> engine(&host.qmlEngine());
    QObject::connect(
        &host.view(), &QQuickWindow::frameSwapped, frame,
        [frame, engine] {
          if (engine) frame->warmUp(*engine);
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
  }
  return frame;
}

}  // namespace cindral
