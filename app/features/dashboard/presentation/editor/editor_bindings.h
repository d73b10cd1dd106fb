#pragma once
// Wires an editor frame to the live providers: the dashboard workspace (the
// edited instance is looked up again on every change), every account
// (archived ones included) and the base currency; saving goes through the
// workspace controller. The subscriptions end with the frame.

#include <functional>

#include "features/dashboard/presentation/editor/widget_editor_frame.h"

namespace cindral {
class ProviderContainer;
}

namespace cindral::dashboard {

// The services of a frame on the real providers; messages go to QML through
// the frame's own signal.
WidgetEditorServices liveEditorServices(ProviderContainer& scope);
const DashboardWorkspace& currentWorkspace(ProviderContainer& scope);
void bindEditorFrame(WidgetEditorFrame* frame, ProviderContainer& scope);

}  // namespace cindral::dashboard
