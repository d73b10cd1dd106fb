#pragma once
// Widget kinds: what a dashboard can hold. A definition names the kind's
// sizes, how its props and data source start out, and the view and editor
// that show and change it; the registry holds the kinds and the picker order
// of each orientation. The tables never change at run time.

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/dashboard/domain/dashboard_models.h"

namespace cindral {
class AppLocalizations;
}

namespace cindral::dashboard {

using LocalizedText = std::function<QString(const AppLocalizations&)>;
// Instance id, tab id, orientation: the route of the kind's editor.
using WidgetEditorRoute = std::function<QString(const QString& instanceId, const QString& tabId, DashboardOrientation)>;

struct DashboardWidgetDefinition {
  std::string id;
  LocalizedText title;
  LocalizedText description;
  int schemaVersion = 1;
  std::vector<DashboardWidgetSize> allowedSizes;
  DashboardWidgetSize defaultSize = DashboardWidgetSize::small;
  std::function<Json()> defaultProps;   // a new map on every call
  std::function<Json()> previewProps;   // empty: defaultProps serves
  std::optional<Json> defaultDataSource;
  // The QML components of the live or preview view and of the editor page
  // (opened with the instance id "new", the tab id and the orientation).
  QString viewComponent;
  QString editorComponent;
  WidgetEditorRoute editorRoute;

  bool supports(DashboardWidgetSize size) const;
  Json previewConfiguration() const;
  DashboardWidgetInstance sampleInstance(std::string widgetId, DashboardTime now = dashboardNow()) const;

  // The default props of kinds without configuration: always empty.
  static const Json& emptyProps();
};

// What a widget view is given.
struct DashboardWidgetBuildContext {
  DashboardWidgetInstance instance;
  DashboardWidgetSize size = DashboardWidgetSize::medium;
  bool editing = false;
  bool preview = false;
  std::function<void()> onExitEditing;  // none in previews
  std::optional<Json> previewData;      // the fixed sample data of previews
  std::string baseCurrency = "USD";
  // When the widget is built: previews draw their sample around this day.
  DashboardTime now = dashboardNow();
};

// What an editor opened for a new widget hands back.
struct DashboardWidgetDraft {
  std::string type;
  DashboardWidgetSize size = DashboardWidgetSize::medium;
  Json props = Json::object();
  std::optional<std::string> accentColor;
  std::optional<Json> dataSource;
  std::optional<std::string> logicalId;  // the chosen target group of the holdings editors
};

class DashboardWidgetRegistry {
 public:
  // The picker order of both orientations, as JSON text.
  static const std::string_view kDefaultOrderText;

  // A later definition with a known id replaces the earlier one in its place.
  // Throws std::invalid_argument when a kind's default size is not allowed.
  // Bad order text gives registration order.
  explicit DashboardWidgetRegistry(std::vector<DashboardWidgetDefinition> definitions,
                                   std::string_view orderText = kDefaultOrderText);

  const DashboardWidgetDefinition* find(std::string_view id) const;
  bool isSupported(const DashboardWidgetInstance& instance) const;
  std::vector<const DashboardWidgetDefinition*> definitionsFor(DashboardOrientation o) const;
  // Registration order.
  const std::vector<DashboardWidgetDefinition>& definitions() const { return definitions_; }

 private:
  std::vector<DashboardWidgetDefinition> definitions_;
  std::vector<std::size_t> portraitOrder_;
  std::vector<std::size_t> landscapeOrder_;
};

}  // namespace cindral::dashboard
