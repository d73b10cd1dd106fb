// Stands in for a widget kind whose view this build does not have yet: the
// kind's title and a plain note, inside the widget's card.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Dashboard
import Cindral.L10n
import Cindral.Theme

DashboardWidgetCard {
    id: root

    property var widgetContext: ({})
    property QtObject viewModel
    property Item widgetHost

    // The kind's localised title.
    property string kindTitle: widgetContext && widgetContext.title ? widgetContext.title : ""

    title: kindTitle
    size: widgetContext && widgetContext.size ? widgetContext.size : "medium"
    accentColor: DashboardUi.accentColor(widgetContext ? widgetContext.accentColor : undefined, Theme.primary)
    icon: "widgets"
    Accessible.name: kindTitle

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        Label {
            Layout.fillWidth: true
            visible: root.small
            text: root.kindTitle
            textFormat: Text.PlainText
            font.bold: true
            elide: Text.ElideRight
            color: Theme.onSurface
        }
        Label {
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: L10n.dashboardUnsupportedWidget
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            color: Theme.onSurfaceVariant
        }
    }
}
