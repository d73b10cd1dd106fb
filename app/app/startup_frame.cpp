#include "app/startup_frame.h"

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRectangleNode>

#include <optional>

#include "core/theme/theme_model.h"
#include "app/theme_follower.h"
#include "core/preferences/preferences_service.h"

namespace cindral {

namespace {

// One rectangle of the theme's page background over the whole item.
class StartupFrameItem final : public QQuickItem {
 public:
  explicit StartupFrameItem(QColor color) : color_(color) {
    setObjectName(QStringLiteral("startupFrame"));
    setFlag(ItemHasContents);
  }
  QColor color() const { return color_; }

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

QQuickItem* createStartupFrame(engine::EngineHost&, const PreferencesService& preferences) {
  // The root view's theme follower starts from the same theme, so nothing
  // blends when the root view replaces the frame.
  ThemeModel::instance()->setTheme(
      resolveAppTheme(preferences.themeMode(), ThemeFollower::systemPrefersDark(), std::nullopt, std::nullopt),
      false);
  return new StartupFrameItem(ThemeModel::instance()->background());
}

}  // namespace cindral
