/*
 * Gives QML the dashboard's C++ helpers for accents, preview sizes and gesture tests, and
 * registers the dashboard's components as one module. DashboardUi keeps no state of its own: a
 * call turns QML values into domain types, hands them to a shared function and turns the answer
 * back. registerDashboardQmlTypes has to run before an engine loads QML that imports the module.
 */
#include "features/dashboard/presentation/dashboard_qml.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

#include <cmath>

#include "core/widgets/widgets_qml.h"
#include "features/dashboard/presentation/dashboard_accent.h"
#include "features/dashboard/presentation/dashboard_widget_preview.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

QStringList DashboardUi::accentPalette() const {
  QStringList out;
  for (const char* v : kDashboardAccentPalette) out << QString::fromLatin1(v);
  return out;
}

QColor DashboardUi::accentColor(const QVariant& text, const QColor& primary) const {
  // JavaScript undefined arrives as an invalid variant and null as a null one; both become
  // nullopt, while an empty string goes on as text.
  if (!text.isValid() || text.isNull()) return dashboardAccentColor(std::nullopt, primary);
  return dashboardAccentColor(text.toString(), primary);
}

QString DashboardUi::accentLabel(const QString& value) const {
  return dashboardAccentLabel(AppLocalizations::of(), value);
}

bool DashboardUi::accentSelected(const QString& selected, const QString& value) const {
  return dashboardAccentSelected(selected.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(selected), value);
}

QVariantMap DashboardUi::previewGeometry(const QString& size, const QString& defaultSize, const QString& orientation,
                                         qreal maxWidth, qreal cell, qreal available) const {
  const auto fallback = tryParseDashboardWidgetSize(defaultSize.toStdString()).value_or(DashboardWidgetSize::medium);
  const auto o = dashboardOrientationFromStorage(orientation.toStdString());
  // NaN already fails the first comparison and infinity the second, while 0 stays a real bound.
  const std::optional<double> bound =
      available >= 0 && std::isfinite(available) ? std::optional<double>(available) : std::nullopt;
  const auto g = dashboardPreviewGeometry(size.toStdString(), fallback, o, maxWidth, cell, bound);
  const auto key = storageKey(g.size);
  return {{QStringLiteral("width"), g.width},
          {QStringLiteral("height"), g.height},
          {QStringLiteral("naturalWidth"), g.naturalWidth},
          {QStringLiteral("naturalHeight"), g.naturalHeight},
          {QStringLiteral("scale"), g.scale},
          {QStringLiteral("size"), QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()))}};
}

bool dashboardGestureExcluded(QQuickItem* root, QPointF point) {
  // An invisible item ends the search for its whole subtree.
  if (!root || !root->isVisible()) return false;
  if (root->property("dashboardGestureExclusion").toBool() && root->contains(point)) return true;
  for (QQuickItem* child : root->childItems()) {
    // The point is mapped into the child's own coordinates at each level. Children are searched
    // even when the parent does not contain the point, since an item may reach outside its parent.
    if (dashboardGestureExcluded(child, root->mapToItem(child, point))) return true;
  }
  return false;
}

bool DashboardUi::gestureExcluded(QQuickItem* root, qreal x, qreal y) const {
  return dashboardGestureExcluded(root, QPointF(x, y));
}

void registerDashboardQmlTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  registerWidgetQmlTypes();
  const char* uri = "Cindral.Dashboard";
  qmlRegisterSingletonType<DashboardUi>(uri, 1, 0, "DashboardUi",
                                        [](QQmlEngine*, QJSEngine*) -> QObject* { return new DashboardUi(); });
  const QString base = QStringLiteral("qrc:/cindral/features/dashboard/presentation/");
  // Each name serves twice: "DashboardGrid" loads DashboardGrid.qml and is also the type name in
  // QML.
  for (const char* name : {"DashboardGrid", "DashboardGestureExclusion", "DashboardWidgetCard", "DashboardAccentChoice",
                           "DashboardAccentPicker", "DashboardWidgetHost", "DashboardWidgetPreview"}) {
    qmlRegisterType(QUrl(base + QLatin1String(name) + QStringLiteral(".qml")), uri, 1, 0, name);
  }
}

}  // namespace cindral::dashboard
