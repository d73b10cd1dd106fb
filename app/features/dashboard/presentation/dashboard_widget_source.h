#pragma once
// Turns a widget instance into what DashboardWidgetHost.qml draws: the
// kind's component and view model (see dashboard_widget_views.h), or the
// "update required" card for what this version cannot show.

#include <QObject>
#include <QVariantMap>

#include <optional>
#include <utility>

#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/dashboard_widget.h"

namespace cindral {
class ProviderContainer;
}

namespace cindral::dashboard {

struct DashboardWidgetPreviewData;

enum class DashboardUnsupportedReason { unknownType, newerSchema, unknownSize };

// None when the registry can show the instance.
std::optional<DashboardUnsupportedReason> dashboardUnsupportedReason(const DashboardWidgetRegistry& registry,
                                                                     const DashboardWidgetInstance& instance);

// An instance as the QML side sees it: {id, kind, schemaVersion, size, x, y,
// accentColor (null when none), dataSource, props, updatedAt}.
QVariantMap dashboardInstanceMap(const DashboardWidgetInstance& instance);

class DashboardWidgetSource : public QObject {
  Q_OBJECT

 public:
  // `scope` may be null (galleries, tests): view models are then not made.
  DashboardWidgetSource(ProviderContainer* scope, const DashboardWidgetRegistry& registry, QObject* parent = nullptr);

  // {component, viewModel, context, unsupported (reason text or ""),
  // kindTitle}. The view model, if any, is parented to `owner`.
  QVariantMap build(const DashboardWidgetInstance& instance, bool preview, bool editing, QObject* owner,
                    const DashboardWidgetPreviewData* previewData = nullptr, const std::string& baseCurrency = "USD");

  // The same for an instance map (previews of the picker and the template page).
  Q_INVOKABLE QVariantMap buildMap(const QVariantMap& instance, bool preview, bool editing, QObject* owner);

  // The clock previews read "today" from; the system clock when unset.
  void setClock(DashboardClock clock) { clock_ = std::move(clock); }

 private:
  DashboardClock clock_;
  ProviderContainer* scope_;
  const DashboardWidgetRegistry& registry_;
};

}  // namespace cindral::dashboard
