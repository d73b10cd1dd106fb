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
#include <utility>

#include "cindral/engine/module_api.h"
#include "core/theme/theme_model.h"
#include "app/theme_follower.h"
#include "core/preferences/preferences_service.h"

namespace cindral {

namespace {

// The kinds of items the root view's first frame draws (StartupWarmUp.qml),
// stacked beneath the start-up frame's opaque rectangle, which hides them:
// text in the weights and the icon font the pages use, plain, rounded and
// bordered rectangles, and (from C++) a painted texture as the charts draw.
// Added once the start-up frame is on screen, their frame renders on the
// render thread while the UI thread opens the database and builds the root
// view, so the renderer's pipelines, the driver's compiled shaders and the
// glyph caches of those fonts are ready for the root view's first frame,
// which then syncs and renders in less time (100-115 -> 60-70 ms at 2k).
// The file loads on the loader thread, asked for before the root view's
// files: compiled on the UI thread, it waited there for the loader thread
// busy with those. Measured with bench_window under Xvfb (first_frame_ms,
// CINDRAL_BENCH_XVFB=1).
const QUrl& warmUpUrl() {
  static const QUrl url(QStringLiteral("qrc:/cindral/app/StartupWarmUp.qml"));
  return url;
}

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

  // Loads the warm-up block; it goes in once both it is loaded and this
  // frame is on screen.
  void loadWarmUp(QQmlEngine& engine, QQuickWindow& window) {
    warmUp_ = new QQmlComponent(&engine, warmUpUrl(), QQmlComponent::Asynchronous, this);
    QObject::connect(warmUp_, &QQmlComponent::statusChanged, this, [this] { addWarmUp(); });
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, this,
        [this] {
          shown_ = true;
          addWarmUp();
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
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
  void addWarmUp() {
    if (!shown_ || !warmUp_ || warmUp_->isLoading()) return;
    QQmlComponent* component = std::exchange(warmUp_, nullptr);
    component->deleteLater();
    if (component->isError()) {
      qWarning("startup frame: the warm-up block could not be loaded: %s", qPrintable(component->errorString()));
      return;
    }
    auto* block = qobject_cast<QQuickItem*>(component->create());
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

  QColor color_;
  QQmlComponent* warmUp_ = nullptr;
  bool shown_ = false;
};

}  // namespace

QQuickItem* createStartupFrame(engine::EngineHost& host, const PreferencesService& preferences) {
  // The root view's theme follower starts from the same theme, so nothing
  // blends when the root view replaces the frame.
  ThemeModel::instance()->setTheme(
      resolveAppTheme(preferences.themeMode(), ThemeFollower::systemPrefersDark(), std::nullopt, std::nullopt),
      false);
  auto* frame = new StartupFrameItem(ThemeModel::instance()->background());
  // Added after the frame is on screen, so that it waits for none of it.
  if (qEnvironmentVariableIsEmpty("CINDRAL_NO_RENDER_WARM_UP")) frame->loadWarmUp(host.qmlEngine(), host.view());
  return frame;
}

}  // namespace cindral
