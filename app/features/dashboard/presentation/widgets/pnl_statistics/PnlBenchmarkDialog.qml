// The benchmark choice: "Add asset" (the asset form, then a quote history
// backfill), the status of that flow, the warning for a choice that lacks
// quotes, and the radio list of assets with two or more quotes, rows 72
// high, scrolled so that the chosen one comes to the top.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets
import "../../editor"

EditorDialogFrame {
    id: dialog
    property QtObject model: null
    canSave: function() { if (dialog.model) dialog.model.saveAndClose(); return true }

    readonly property real screenWidth: dialog.parent ? dialog.parent.width : 416
    readonly property real screenHeight: dialog.parent ? dialog.parent.height : 640
    readonly property real boxHeight: Math.max(220, Math.min(460, screenHeight - 220))
    width: Math.max(240, Math.min(420, screenWidth - 96)) + 48

    onClosed: if (dialog.model) dialog.model.close()

    header: Column {
        padding: 24
        bottomPadding: 8
        spacing: 4
        Label {
            width: dialog.width - 48
            text: L10n.dashboardPnlStatisticsBenchmark
            textFormat: Text.PlainText
            font.pixelSize: 20
            color: Theme.onSurface
            Accessible.role: Accessible.Heading
        }
        Label {
            width: dialog.width - 48
            text: L10n.dashboardPnlStatisticsBenchmarkHint
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
    }

    function scrollToPending() {
        if (!dialog.model || !list.visible) return
        const row = dialog.model.takeScrollRow()
        if (row < 0) return
        scrollAnimation.to = Math.max(0, Math.min(row * 72, list.contentHeight - list.height))
        scrollAnimation.restart()
    }
    Connections {
        target: dialog.model
        function onChanged() { Qt.callLater(dialog.scrollToPending) }
    }
    onOpened: Qt.callLater(dialog.scrollToPending)

    contentItem: ColumnLayout {
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppButton {
                objectName: "pnl_statistics_benchmark_add"
                flat: true
                text: L10n.dashboardPnlStatisticsBenchmarkAdd
                enabled: dialog.model && !dialog.model.busy
                iconComponent: Component { AppIcon { name: "add"; size: 18; color: Theme.primary } }
                onClicked: dialog.model.addAsset()
            }
            ProgressBar {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.busy
                indeterminate: true
                implicitHeight: 2
                Accessible.name: dialog.model ? dialog.model.status : ""
            }
        }
        Label {
            objectName: "pnl_statistics_benchmark_status"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.model ? dialog.model.status : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 12
            color: dialog.model && dialog.model.statusIsError ? Theme.errorText : Theme.onSurfaceVariant
        }
        Label {
            objectName: "pnl_statistics_benchmark_unavailable"
            Layout.fillWidth: true
            visible: dialog.model && dialog.model.unavailable
            text: L10n.dashboardPnlStatisticsBenchmarkUnavailable
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.errorText
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The box is boxHeight high; the panel takes what the rows above leave.
            Layout.preferredHeight: dialog.boxHeight - 56
            radius: 12
            color: "transparent"
            border.width: 1
            border.color: Theme.outlineVariant
            clip: true
            AppListView {
                id: list
                objectName: "pnl_statistics_benchmark_list"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                model: dialog.model ? dialog.model.rows : []
                ScrollBar.vertical: ScrollBar {}
                NumberAnimation { id: scrollAnimation; target: list; property: "contentY"; duration: 200; easing.type: Easing.OutCubic }
                delegate: RadioDelegate {
                    id: row
                    required property var modelData
                    width: list.width
                    height: 72
                    enabled: modelData.selectable
                    checked: modelData.selectable && dialog.model && dialog.model.selectedId === modelData.value
                    Material.accent: Theme.controlAccent
                    Accessible.name: modelData.title
                    Accessible.description: modelData.subtitle
                    onClicked: if (modelData.value !== undefined && modelData.value !== null) dialog.model.select(modelData.value)
                    contentItem: Item {
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - (row.modelData.selectable ? row.indicator.width + 8 : 0)
                            spacing: 2
                            Label {
                                width: parent.width
                                text: row.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: row.modelData.selectable ? Theme.onSurface : Theme.onSurfaceVariant
                            }
                            Label {
                                width: parent.width
                                visible: text.length > 0
                                text: row.modelData.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                        }
                    }
                    indicator.visible: modelData.selectable
                }
            }
        }
    }
}
