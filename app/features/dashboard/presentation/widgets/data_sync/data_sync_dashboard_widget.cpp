/*
 * Connects the sync rings to the dashboard in two places: as a widget body and as an editor page.
 * Registration hands the view table the QML address together with the factory, and makes the rings
 * type known to QML, so it has to run before QML that imports that type loads. The factory builds
 * a still model for previews and otherwise attaches live data to it. The editor pairs the shared
 * frame with a preview model, and the frame's size is passed on to that model.
 */
#include "features/dashboard/presentation/widgets/data_sync/data_sync_dashboard_widget.h"

#include <QQmlEngine>

#include "core/routing/route_matcher.h"
#include "features/dashboard/domain/dashboard_widget.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/editor/editor_route_args.h"
#include "features/dashboard/presentation/editor/editor_bindings.h"
#include "features/data_sync/presentation/data_sync_widget_view_model.h"
#include "features/sync/presentation/data_sync_widget_live.h"

namespace cindral::dashboard {

namespace {

// The length goes along because a string_view need not end in a null character.
QString sizeText(DashboardWidgetSize size) {
  const std::string_view key = storageKey(size);
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace

void registerDataSyncDashboardWidget() {
  registerDashboardWidgetView({"data_sync", kDataSyncWidgetUrl, makeDataSyncWidgetViewModel});
  qmlRegisterType<data_sync::DataSyncPreviewRings>("Cindral.DataSync", 1, 0, "DataSyncPreviewRings");
}

QObject* makeDataSyncWidgetViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                     const DashboardWidgetPreviewData*, QObject* parent) {
  auto* model = new data_sync::DataSyncWidgetViewModel(context.preview, parent);
  model->setSize(sizeText(context.size));
  if (context.preview) return model;
  // The callbacks re-emit the live object's requests as signals of the model. They hold the plain
  // model pointer, so they must not run after the model is gone.
  new sync::DataSyncWidgetLive(
      scope, model, [model](const QString& path) { emit model->openRequested(path); },
      [model](const QString& text, bool isError) { emit model->messageRequested(text, isError); });
  return model;
}

DataSyncEditorModel::DataSyncEditorModel(WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                                         const DashboardWorkspace& workspace, WidgetEditorServices services,
                                         QObject* parent)
    : QObject(parent) {
  WidgetEditorKind kind;
  kind.kindId = "data_sync";
  kind.previewCell = 56;
  // The kind has no data source: a draft carries none, a save keeps the stored one.
  kind.writesDataSource = false;
  frame_ = new WidgetEditorFrame(std::move(kind), std::move(args), registry, workspace, std::move(services), this);
  preview_ = new data_sync::DataSyncWidgetViewModel(true, this);
  // The signal below reports later changes only, so the starting size is set by hand.
  preview_->setSize(frame_->sizeKey());
  connect(frame_, &WidgetEditorFrame::changed, preview_, [this] { preview_->setSize(frame_->sizeKey()); });
}

QObject* DataSyncEditorModel::frameObject() const { return frame_; }
QObject* DataSyncEditorModel::previewObject() const { return preview_; }

QObject* makeDataSyncEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  // Made without a parent, so the caller has to take ownership.
  auto* editor = new DataSyncEditorModel(
      widgetEditorArgs(match),
      dashboardWidgetRegistry(), currentWorkspace(scope), liveEditorServices(scope));
  bindEditorFrame(editor->frame(), scope);
  return editor;
}

}  // namespace cindral::dashboard
