// The "cumulative_pnl" widget as the dashboard host creates it.
import QtQuick

CumulativePnlView {
    property var widgetContext: ({})
    property QtObject viewModel: null
    property Item widgetHost: null

    objectName: "CumulativePnlDashboardWidget"
    model: viewModel
}
