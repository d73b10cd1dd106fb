// One group's realised gains and losses, unrealised and net P&L and its
// contribution weight. `model` is a CumulativePnlDetailDialogModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppDialog {
    id: dialog

    // Guarded: null once the widget that opened the dialog is gone.
    property QtObject model: null

    objectName: "cumulative_pnl_detail_dialog"
    modal: true
    padding: 16
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(392, parent.width - 32) : 392
    height: parent ? Math.min(parent.height - 32, implicitHeight) : implicitHeight
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0

    header: RowLayout {
        spacing: 4
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.topMargin: 16
            spacing: 2
            Label {
                objectName: "cumulative_pnl_detail_title"
                Layout.fillWidth: true
                text: dialog.model ? dialog.model.title : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.bold: true
                font.pixelSize: 16
                color: Theme.onSurface
            }
            Label {
                Layout.fillWidth: true
                text: dialog.model ? dialog.model.subtitle : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Theme.onSurfaceVariant
            }
        }
        ToolButton {
            objectName: "cumulative_pnl_detail_close_icon"
            Layout.topMargin: 8
            Layout.rightMargin: 8
            Layout.alignment: Qt.AlignTop
            contentItem: AppIcon { name: "close"; size: 18; color: Theme.onSurfaceVariant }
            Accessible.name: L10n.commonClose
            ToolTip.text: L10n.commonClose
            ToolTip.visible: hovered
            onClicked: dialog.close()
        }
    }

    contentItem: ScrollView {
        id: scroll
        implicitWidth: 360
        implicitHeight: rows.implicitHeight
        contentWidth: availableWidth
        clip: true
        ColumnLayout {
            id: rows
            width: scroll.availableWidth
            spacing: 10
            Repeater {
                model: dialog.model ? dialog.model.rows : []
                delegate: Loader {
                    required property var modelData
                    Layout.fillWidth: true
                    sourceComponent: modelData.divider ? dividerRow : valueRow
                    property var row: modelData
                }
            }
        }
    }

    Component {
        id: dividerRow
        Rectangle { implicitHeight: 1; color: Theme.outlineVariant }
    }
    Component {
        id: valueRow
        RowLayout {
            spacing: 12
            Label {
                Layout.fillWidth: true
                text: row.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            Label {
                text: row.value
                textFormat: Text.PlainText
                maximumLineCount: 1
                font.bold: true
                font.pixelSize: row.emphasised ? 18 : 14
                color: row.hasColor ? row.color : Theme.onSurface
            }
        }
    }

    footer: DialogFooter {
        showSave: false
        cancelText: L10n.commonClose
        cancelObjectName: "cumulative_pnl_detail_close"
        onCancelClicked: dialog.close()
    }
}
