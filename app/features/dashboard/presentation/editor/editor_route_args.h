/*
 * Turns a matched editor route into WidgetEditorArgs by handing its parameters to the string
 * overload.
 */
#pragma once
// The editor frame's arguments from an editor route
// ("/dashboard/widgets/<kind>/:instanceId?tab=&orientation=").

#include <QString>

#include "core/routing/route_matcher.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"

namespace cindral::dashboard {

inline WidgetEditorArgs widgetEditorArgs(const router::RouteMatch& match) {
  // An absent orientation goes on as a null QString, which the overload treats differently from
  // one that is merely empty.
  return widgetEditorArgs(match.param("instanceId"), match.queryValue("tab"),
                          match.query.contains(QStringLiteral("orientation")) ? match.queryValue("orientation")
                                                                              : QString());
}

}  // namespace cindral::dashboard
