#pragma once
// The data sync widget as the dashboard draws it, and its editor page (size
// and accent only; the kind offers small and medium).

#include <QObject>
#include <QPointer>

#include "features/dashboard/presentation/editor/widget_editor_frame.h"

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}
namespace cindral::data_sync {
class DataSyncWidgetViewModel;
}

namespace cindral::dashboard {

struct DashboardWidgetBuildContext;
struct DashboardWidgetPreviewData;

inline constexpr const char* kDataSyncWidgetUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/data_sync/DataSyncDashboardWidget.qml";
inline constexpr const char* kDataSyncEditorPageUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/data_sync/DataSyncWidgetEditorPage.qml";

// Fills the "data_sync" line of the dashboard's kind table and registers
// the rings' preview model for QML. Call once before the first dashboard.
void registerDataSyncDashboardWidget();

// The rings of one widget: the fixed preview rings in previews (no provider
// is read), otherwise the live rings and their taps.
QObject* makeDataSyncWidgetViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                     const DashboardWidgetPreviewData* previewData, QObject* parent);

// The editor: the shared frame and a preview whose layout follows the chosen size.
class DataSyncEditorModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* frame READ frameObject CONSTANT)
  Q_PROPERTY(QObject* preview READ previewObject CONSTANT)
 public:
  DataSyncEditorModel(WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                      const DashboardWorkspace& workspace, WidgetEditorServices services, QObject* parent = nullptr);

  WidgetEditorFrame* frame() const { return frame_; }
  data_sync::DataSyncWidgetViewModel* preview() const { return preview_; }
  QObject* frameObject() const;
  QObject* previewObject() const;

 private:
  WidgetEditorFrame* frame_ = nullptr;
  data_sync::DataSyncWidgetViewModel* preview_ = nullptr;
};

// The editor of the route "/dashboard/widgets/data_sync/:instanceId".
QObject* makeDataSyncEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::dashboard
