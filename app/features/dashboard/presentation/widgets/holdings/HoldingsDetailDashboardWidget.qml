// The holdings detail widget: one column per holding (market value), the
// dashed entry-target line, and the holding dialog for entry targets.
import QtQuick

HoldingsWidgetView {
    objectName: "HoldingsDetailDashboardWidget"
}
