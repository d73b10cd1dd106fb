#pragma once
// The dashboard's QML module "Cindral.Dashboard": the grid, the widget
// card, host and preview, the accent picker, the gesture-exclusion area,
// and the DashboardUi singleton of helpers they share.
//
// Gesture exclusion: a widget wraps its chips, retry buttons and scrollable
// charts in DashboardGestureExclusion { ... }. A press that starts inside one
// never starts a drag of the widget, also in edit mode.

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class QQuickItem;

namespace cindral::dashboard {

void registerDashboardQmlTypes();

class DashboardUi : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList accentPalette READ accentPalette CONSTANT)

 public:
  using QObject::QObject;

  QStringList accentPalette() const;
  // `text` undefined, null or a string.
  Q_INVOKABLE QColor accentColor(const QVariant& text, const QColor& primary) const;
  Q_INVOKABLE QString accentLabel(const QString& value) const;
  Q_INVOKABLE bool accentSelected(const QString& selected, const QString& value) const;
  // {width, height, naturalWidth, naturalHeight, scale, size}; `available`
  // below 0 or not finite counts as unbounded.
  Q_INVOKABLE QVariantMap previewGeometry(const QString& size, const QString& defaultSize, const QString& orientation,
                                          qreal maxWidth, qreal cell, qreal available) const;
  // Whether a point of `root` (in its coordinates) lies inside a visible
  // DashboardGestureExclusion among its descendants.
  Q_INVOKABLE bool gestureExcluded(QQuickItem* root, qreal x, qreal y) const;
};

// The same test for C++ callers.
bool dashboardGestureExcluded(QQuickItem* root, QPointF point);

}  // namespace cindral::dashboard
