// The data overview card: one large or two stacked headline numbers, a
// message in their place (no accounts, missing FX rate), a spinner while the
// first numbers load, or the error with a retry. `viewModel` is a
// DataOverviewWidgetModel. A number resting on a day that is not a complete
// valuation has a dot beside it whose tooltip says why.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AccentCard {
    id: card

    // The dashboard host's contract (see dashboard_widget_views.h).
    property var widgetContext: ({})
    property QtObject viewModel: null
    property Item widgetHost: null
    readonly property QtObject model: viewModel
    accentColor: model && model.accent.length > 0 ? model.accent : Theme.primary
    readonly property string state_: model ? model.state : "loading"

    function toneColor(tone) {
        if (tone === "up") return Theme.marketUpText
        if (tone === "down") return Theme.marketDownText
        if (tone === "neutral") return Theme.marketNeutralText
        return card.accentColor
    }

    Accessible.role: Accessible.Grouping
    Accessible.name: model ? model.accessibleLabel : ""

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 2

        Label {
            Layout.fillWidth: true
            visible: card.model && card.model.title.trim().length > 0
            text: card.model ? card.model.title : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12
            font.weight: Font.Bold
            color: Theme.onSurface
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true

            AppBusyIndicator {
                anchors.centerIn: parent
                visible: card.state_ === "loading"
                running: visible
                width: 18
                height: 18
            }

            // Made only when shown: the root view's first frame builds less (bench_window, first_frame_ms).
            Loader {
                anchors.centerIn: parent
                active: card.state_ === "error"
                sourceComponent: Column {
                    spacing: 2
                    AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error_outline"; size: 20; color: Theme.error }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, body.width)
                        text: card.model ? card.model.errorText : ""
                        textFormat: Text.PlainText
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 8
                        font.pixelSize: 11
                        color: Theme.errorText
                    }
                    ToolButton {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 28
                        height: 28
                        padding: 0
                        enabled: card.model && card.model.canRetry
                        Accessible.name: L10n.commonRetry
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.commonRetry
                        contentItem: AppIcon { name: "refresh"; size: 18; opacity: parent.enabled ? 1 : 0.4 }
                        onClicked: card.model.retry()
                    }
                }
            }

            Column {
                anchors.centerIn: parent
                width: body.width
                visible: card.state_ === "data" && card.model.message.length > 0
                spacing: 4
                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: card.model ? card.model.messageIcon : ""
                    size: 20
                    color: Qt.rgba(card.accentColor.r, card.accentColor.g, card.accentColor.b, 0.7)
                }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: card.model ? card.model.message : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    fontSizeMode: Text.Fit
                    minimumPixelSize: 8
                    font.pixelSize: 11
                    color: Theme.onSurfaceVariant
                    opacity: 0.72
                }
            }

            ColumnLayout {
                anchors.fill: parent
                visible: card.state_ === "data" && card.model.message.length === 0
                spacing: 4
                Repeater {
                    model: card.model && card.state_ === "data" ? card.model.tiles : []
                    delegate: ColumnLayout {
                        id: tile
                        required property var modelData
                        required property int index
                        readonly property bool large: card.model.tiles.length === 1
                        objectName: modelData.key
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        spacing: 0
                        Rectangle {
                            visible: tile.index > 0
                            Layout.fillWidth: true
                            Layout.bottomMargin: 4
                            implicitHeight: 1
                            color: Qt.rgba(card.accentColor.r, card.accentColor.g, card.accentColor.b, 0.12)
                        }
                        Item { Layout.fillHeight: true }
                        IncompleteMark {
                            objectName: tile.modelData.key + "_incomplete"
                            note: tile.modelData.incompleteNote
                            Layout.alignment: Qt.AlignRight
                            Layout.rightMargin: 4
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: tile.modelData.value
                            textFormat: Text.PlainText
                            font.pixelSize: tile.large ? 36 : 26
                            font.weight: 800
                            lineHeight: 1.0
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 10
                            color: card.toneColor(tile.modelData.tone)
                            Accessible.ignored: true
                        }
                        Label {
                            Layout.fillWidth: true
                            Layout.topMargin: tile.large ? 12 : 4
                            horizontalAlignment: Text.AlignHCenter
                            text: tile.modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: tile.large ? 15 : 12
                            font.weight: 600
                            color: Theme.onSurfaceVariant
                            Accessible.ignored: true
                        }
                        Item { Layout.fillHeight: true }
                    }
                }
            }
        }
    }
}
