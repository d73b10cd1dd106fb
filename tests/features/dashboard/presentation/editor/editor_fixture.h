/*
 * Replaces the services a widget editor saves through, so that a test sees its updates and
 * messages and decides when an update finishes. Recorder::services() hands out callbacks that
 * write into the recorder; with a gate set, the update stays suspended until Gate::open(). The
 * builders at the end supply the stored widgets, their workspace and the arguments that open one.
 */
#pragma once
// A workspace with one tab holding one widget per kind, a recording
// updateWidget that can be held open, and helpers to read what was written.

#include <QObject>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <vector>

#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"

namespace cindral::dashboard::testing {

// The signal is not remembered: open() wakes only updates that are already waiting.
class Gate : public QObject {
  Q_OBJECT
 public:
  void open() { emit opened(); }
 signals:
  void opened();
};

struct Recorder {
  std::vector<DashboardWorkspaceController::WidgetUpdate> updates;
  std::vector<std::pair<QString, bool>> messages;
  std::unique_ptr<Gate> gate;  // set: every update waits for it

  // The callbacks hold a pointer to this recorder, so it must stay in place and outlive every
  // editor that uses them.
  WidgetEditorServices services() {
    WidgetEditorServices s;
    s.updateWidget = [this](DashboardWorkspaceController::WidgetUpdate u) { return record(this, std::move(u)); };
    s.showMessage = [this](const QString& text, bool isError) { messages.emplace_back(text, isError); };
    return s;
  }

  static QCoro::Task<void> record(Recorder* self, DashboardWorkspaceController::WidgetUpdate u) {
    self->updates.push_back(std::move(u));
    // The update is recorded before this wait, so a test can inspect it while the save is still
    // pending.
    if (self->gate) co_await qCoro(self->gate.get(), &Gate::opened);
  }
};

inline DashboardWidgetInstance widget(std::string id, std::string type, std::string size, Json props = Json::object()) {
  DashboardWidgetInstance w;
  w.id = std::move(id);
  w.type = std::move(type);
  w.size = std::move(size);
  w.props = std::move(props);
  return w;
}

inline DashboardWorkspace workspaceWith(std::vector<DashboardWidgetInstance> widgets, std::string tab = "home") {
  DashboardWorkspace ws;
  DashboardTab t;
  t.id = std::move(tab);
  t.portrait.widgets = std::move(widgets);
  ws.tabs.push_back(std::move(t));
  return ws;
}

inline WidgetEditorArgs editArgs(std::string id) {
  WidgetEditorArgs a;
  a.instanceId = std::move(id);
  return a;
}

}  // namespace cindral::dashboard::testing
