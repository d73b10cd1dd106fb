#pragma once
// What the maintenance overlay shows: whether a serialised maintenance
// operation runs. Follows databaseMaintenanceInProgressProvider.

#include <QObject>
#include <QUrl>

#include "core/providers/providers.h"

namespace cindral::db {

class DatabaseMaintenanceOverlayModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool active READ active NOTIFY activeChanged)

 public:
  explicit DatabaseMaintenanceOverlayModel(ProviderContainer& container, QObject* parent = nullptr);

  bool active() const { return active_; }

  // The overlay's QML component.
  static QUrl componentUrl();

 signals:
  void activeChanged();

 private:
  ProviderSubscription subscription_;
  bool active_ = false;
};

}  // namespace cindral::db
