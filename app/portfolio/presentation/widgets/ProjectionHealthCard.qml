// The projection health card: status icon and text, the detail lines and a
// recalculate button when the projection failed or needs recalculation.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme

Pane {
    id: card

    // A ProjectionStatusModel.
    required property var model

    readonly property color statusColor: {
        switch (model.cardColor) {
        case "error": return Material.color(Material.Red)
        case "primary": return Material.primaryColor
        case "tertiary": return Material.color(Material.Orange)
        default: return Material.hintTextColor
        }
    }
    readonly property string glyph: {
        switch (model.cardIcon) {
        case "errorOutline": return "\u26A0"
        case "sync": return "\u27F3"
        case "hourglassEmpty": return "\u231B"
        case "checkCircleOutline": return "\u2714"
        default: return "\u21BB"
        }
    }

    padding: 16
    background: Rectangle {
        color: card.Material.dialogColor
        radius: 12
    }

    RowLayout {
        width: parent.width
        spacing: 12

        Label {
            Layout.alignment: Qt.AlignTop
            text: card.glyph
            color: card.statusColor
            font.pixelSize: 22
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Label {
                text: card.model.cardTitle
                font.pixelSize: 16
                font.weight: Font.Medium
            }
            Label {
                objectName: "projectionHealthStatus"
                text: card.model.cardStatus
                color: card.statusColor
            }
            Repeater {
                model: card.model.cardDetails
                Label {
                    required property string modelData
                    Layout.fillWidth: true
                    text: modelData
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
            Button {
                objectName: "projectionHealthRetry"
                visible: card.model.cardShowRetry
                text: card.model.cardRetryText
                flat: true
                onClicked: card.model.retry()
            }
        }
    }
}
