// The headline card of a portfolio summary; `card` is the map the summary
// card builder gives.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets
import "GainTone.js" as Gain

AppCard {
    id: root

    property var card: ({})

    objectName: "PortfolioSummaryCard"
    implicitHeight: column.implicitHeight + 2 * padding

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 6

        Label {
            text: root.card.totalLabel || ""
            font.pixelSize: 13
            color: Theme.onSurfaceVariant
        }
        Label {
            objectName: "summaryTotalValue"
            Layout.fillWidth: true
            text: root.card.totalValue || ""
            font.pixelSize: 28
            font.bold: true
            color: Theme.onSurface
            // A long amount in a narrow window shrinks rather than loses digits.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 16
            elide: Text.ElideRight
        }
        RowLayout {
            spacing: 8
            Label {
                objectName: "summaryGainLabel"
                text: root.card.gainLabel || ""
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
            }
            Label {
                objectName: "summaryGain"
                text: root.card.gain || ""
                font.weight: Font.DemiBold
                color: Gain.color(Theme, root.card.gainTone || 0)
            }
            Label {
                objectName: "summaryGainPct"
                text: root.card.gainPct || ""
                color: Gain.color(Theme, root.card.gainTone || 0)
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            height: 1
            color: Theme.outlineVariant
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: root.card.metrics || []
                ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: modelData.label
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: modelData.value
                        font.pixelSize: 15
                        font.bold: true
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                        elide: Text.ElideRight
                        color: modelData.coloured ? Gain.color(Theme, modelData.tone) : Theme.onSurface
                    }
                }
            }
        }
        Label {
            objectName: "summaryNotice"
            Layout.fillWidth: true
            visible: (root.card.notice || "").length > 0
            text: root.card.noticeText || ""
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: root.card.notice === "fxMissing" ? Theme.errorText : Theme.tertiaryText
        }
    }
}
