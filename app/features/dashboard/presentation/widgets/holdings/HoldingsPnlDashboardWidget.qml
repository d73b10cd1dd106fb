// The holdings profit-and-loss widget: one bubble per holding (ratio and
// size of the unrealised result) with take-profit and stop-loss lines.
import QtQuick

HoldingsWidgetView {
    objectName: "HoldingsPnlDashboardWidget"
}
