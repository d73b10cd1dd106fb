// The cumulative profit-and-loss card: the header (title and total), then
// the group chart, a message in its place, a spinner while the first
// numbers load, or the error with a retry. A tap on a group opens its
// dialog. `model` is a CumulativePnlWidgetModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets
import Cindral.Dashboard.Holdings

AccentCard {
    id: card

    property QtObject model: null
    accentColor: model ? model.accent : Theme.primary
    readonly property color accent: accentColor
    readonly property bool large: model ? model.large : false
    readonly property string state_: model ? model.state : "loading"
    readonly property bool hasChart: state_ === "data" && model.message.length === 0

    objectName: "cumulative_pnl_card"
    Accessible.role: Accessible.Grouping
    Accessible.name: model ? model.accessibleLabel : ""
    Accessible.description: model ? model.accessibleHint : ""

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        RowLayout {
            objectName: "cumulative_pnl_header"
            Layout.fillWidth: true
            Layout.minimumHeight: card.large ? 18 : 15
            spacing: 6
            Label {
                objectName: "cumulative_pnl_title"
                Layout.fillWidth: true
                visible: card.model !== null && card.model.showTitle
                text: card.model ? card.model.title : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.bold: true
                font.pixelSize: card.large ? 14 : 12
                color: Theme.onSurface
            }
            Label {
                id: total
                objectName: "cumulative_pnl_total"
                visible: text.length > 0
                Layout.maximumWidth: card.large ? 180 : 140
                Layout.preferredWidth: Math.min(implicitWidth, Layout.maximumWidth)
                horizontalAlignment: card.model && card.model.showTitle ? Text.AlignRight : Text.AlignLeft
                text: card.model ? card.model.totalText : ""
                textFormat: Text.PlainText
                maximumLineCount: 1
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 7
                font.bold: true
                font.pixelSize: card.large ? 12 : 10.5
                color: card.accent
            }
            IncompleteMark {
                objectName: "cumulative_pnl_incomplete"
                Layout.alignment: Qt.AlignVCenter
                note: card.model ? card.model.incompleteNote : ""
            }
            Item { Layout.fillWidth: true; visible: !(card.model && card.model.showTitle) }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            CumulativePnlChart {
                anchors.fill: parent
                visible: card.hasChart
                chart: card.model ? card.model.chart : null
            }
            // The message of the view: icon above at most two lines.
            ColumnLayout {
                objectName: "cumulative_pnl_empty"
                visible: card.state_ === "data" && !card.hasChart
                anchors.centerIn: parent
                width: parent.width
                spacing: 4
                AppIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "stacked_bar_chart"
                    size: 20
                    color: card.accent
                    opacity: 0.7
                }
                Label {
                    Layout.fillWidth: true
                    text: card.model ? card.model.message : ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    font.pixelSize: 11
                    color: Theme.onSurfaceVariant
                }
            }
            HoldingsStateBody {
                anchors.fill: parent
                visible: card.state_ === "loading" || card.state_ === "error"
                state: card.state_ === "error" ? "error" : "loading"
                message: card.model ? card.model.errorText : ""
                accent: card.accent
                onRetry: if (card.model) card.model.retry()
            }
        }
    }

    Connections {
        target: card.model
        function onDialogRequested(dialog) {
            const host = card.Window.window ? card.Window.window.contentItem : card
            const d = dialogComponent.createObject(host, { model: dialog })
            if (!d) {
                dialog.release()
                return
            }
            d.open()
        }
    }
    Component {
        id: dialogComponent
        CumulativePnlDetailDialog {
            onClosed: {
                if (model) model.release()
                destroy()
            }
        }
    }
}
