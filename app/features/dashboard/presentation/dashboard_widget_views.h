#pragma once
// What draws each widget kind on the dashboard: its QML component and the
// factory of its view model. The table knows every kind; each widget's own
// library fills its line at start-up through registerDashboardWidgetView
// (the widget libraries sit above this one, so the table cannot name them).
// A kind whose line has no component shows UnavailableWidgetView.qml.
//
// The host (DashboardWidgetHost.qml) creates the component with three
// properties, which every widget view declares:
//   property var widgetContext   // {id, kind, schemaVersion, size, x, y,
//                                //  accentColor, dataSource, props, updatedAt,
//                                //  editing, preview, baseCurrency, title}
//   property QtObject viewModel  // what the kind's factory made, or null
//   property Item widgetHost     // call widgetHost.exitEditing() before a
//                                // widget acts on a tap or opens a page
// A preview ignores pointer input unless the host is interactive; views
// check widgetContext.preview to read no providers and open dialogs read-only.

#include <string_view>
#include <vector>

class QObject;

namespace cindral {
class ProviderContainer;
}

namespace cindral::dashboard {

struct DashboardWidgetBuildContext;
struct DashboardWidgetPreviewData;

// `previewData` is null outside previews and when a preview has none.
using DashboardWidgetViewModelFactory = QObject* (*)(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                                     const DashboardWidgetPreviewData* previewData, QObject* parent);

struct DashboardWidgetView {
  const char* kind;
  const char* component;  // qrc URL; "" until the kind's view is built
  DashboardWidgetViewModelFactory viewModel = nullptr;
};

// None for a kind the table does not know.
const DashboardWidgetView* dashboardWidgetView(std::string_view kind);

// Fills the line of `view.kind` (call before the first dashboard is built).
// False for a kind the table does not know. `component` must outlive the
// program (a string literal).
bool registerDashboardWidgetView(const DashboardWidgetView& view);

// The components of the kinds whose view is built, in the table's order.
std::vector<const char*> dashboardWidgetComponents();

inline constexpr const char* kUnavailableWidgetViewUrl =
    "qrc:/cindral/features/dashboard/presentation/UnavailableWidgetView.qml";

}  // namespace cindral::dashboard
