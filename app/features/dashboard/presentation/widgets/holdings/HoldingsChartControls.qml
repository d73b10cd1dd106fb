// The two toggle chips of a holdings widget: grouping (risk or P/L) and
// view mode (global or detail). A tap switches to the other value.
import QtQuick
import Cindral.Dashboard
import QtQuick.Controls
import Cindral.Theme
import Cindral.Widgets

DashboardGestureExclusion {
    id: controls

    property var model: null
    property bool compact: false

    Row {
        spacing: 6
        HoldingsToggleSegment {
            objectName: "holdings_grouping_chip"
            iconName: controls.model && controls.model.groupingRisk ? "shield" : "trending_up"
            label: controls.model ? controls.model.groupingLabel(controls.compact) : ""
            onTapped: controls.model.toggleGrouping()
        }
        HoldingsToggleSegment {
            objectName: "holdings_view_mode_chip"
            iconName: controls.model && controls.model.viewDetail ? "view_agenda" : "grid_view"
            label: controls.model ? controls.model.viewModeLabel(controls.compact) : ""
            onTapped: controls.model.toggleViewMode()
        }
    }
}
