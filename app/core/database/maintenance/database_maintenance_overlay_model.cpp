/*
 * Mirrors the maintenance flag of its provider into a Qt property: read once at construction, then
 * followed through the subscription.
 */
#include "core/database/maintenance/database_maintenance_overlay_model.h"

#include "core/database/maintenance/database_maintenance_controller.h"

namespace cindral::db {

DatabaseMaintenanceOverlayModel::DatabaseMaintenanceOverlayModel(ProviderContainer& container, QObject* parent)
    : QObject(parent) {
  active_ = container.read(databaseMaintenanceInProgressProvider);
  subscription_ = container.listen(databaseMaintenanceInProgressProvider, [this](const bool& next) {
    // Set before the signal, so that a binding re-reading active() sees the new value.
    if (next == active_) return;
    active_ = next;
    emit activeChanged();
  });
}

QUrl DatabaseMaintenanceOverlayModel::componentUrl() {
  return QUrl(QStringLiteral("qrc:/cindral/core/database/maintenance/DatabaseMaintenanceOverlay.qml"));
}

}  // namespace cindral::db
