#pragma once
// Registers the holdings widgets' QML ("Cindral.Dashboard.Holdings" 1.0:
// the two widget views, the surface, chips, legend, state bodies, nav
// button, settings list and the holding detail dialog) and the chart kit;
// once.

namespace cindral::dashboard {

void registerHoldingsWidgetQmlTypes();

inline constexpr const char* kHoldingsDetailWidgetUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/holdings/HoldingsDetailDashboardWidget.qml";
inline constexpr const char* kHoldingsPnlWidgetUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/holdings/HoldingsPnlDashboardWidget.qml";

// Registers the QML types and fills the "holdings_detail" and
// "holdings_pnl" lines of the dashboard's kind table.
void registerHoldingsDashboardWidgets();

}  // namespace cindral::dashboard
