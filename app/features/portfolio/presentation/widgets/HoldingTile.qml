// One holding as a list row; `tile` is the map the tile builder gives.
// Tapping opens the asset, the edit button (only when editable) asks for the
// quick edit.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "GainTone.js" as Gain

ItemDelegate {
    id: root

    property var tile: ({})
    signal editRequested()

    objectName: "HoldingTile"
    Accessible.name: (tile.title || "") + " " + (tile.value || "")
    padding: 12
    horizontalPadding: 16

    contentItem: RowLayout {
        spacing: 12
        Rectangle {
            width: 36
            height: 36
            radius: 18
            color: Theme.secondaryContainer
            Label {
                anchors.centerIn: parent
                text: root.tile.badge || ""
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 12
                color: Theme.onSecondaryContainer
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: root.tile.title || ""
                textFormat: Text.PlainText
                font.pixelSize: 15
                elide: Text.ElideRight
                color: Theme.onSurface
            }
            Label {
                Layout.fillWidth: true
                text: root.tile.subtitle || ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                elide: Text.ElideRight
                color: Theme.onSurfaceVariant
            }
        }
        ColumnLayout {
            spacing: 2
            Label {
                Layout.alignment: Qt.AlignRight
                text: root.tile.value || ""
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            Label {
                Layout.alignment: Qt.AlignRight
                text: root.tile.detail || ""
                font.pixelSize: 12
                color: root.tile.unpriced ? Theme.onSurfaceVariant : Gain.color(Theme, root.tile.detailTone || 0)
            }
        }
        ToolButton {
            visible: !!root.tile.editable
            Accessible.name: L10n.commonEdit + " · " + (root.tile.title || "")
            ToolTip.visible: hovered
            ToolTip.text: L10n.commonEdit
            contentItem: AppIcon { name: "edit"; size: 18 }
            onClicked: root.editRequested()
        }
    }
}
