#pragma once
// Registers the holdings widgets' QML ("Cindral.Dashboard.Holdings" 1.0:
// the two widget views, the surface, chips, legend, state bodies, nav
// button, settings list and the holding detail dialog) and the chart kit;
// once.

namespace cindral::dashboard {

void registerHoldingsWidgetQmlTypes();

}  // namespace cindral::dashboard
