// Which accounts a widget reads: "Select all" (ticked, cleared or partly
// ticked) and one tick per account, archived ones marked.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

EditorDialogFrame {
    id: dialog
    property QtObject model: null
    title: model ? model.title : ""
    width: Math.min(428, dialog.parent ? dialog.parent.width - 32 : 428)

    contentItem: ColumnLayout {
        spacing: 8
        Label {
            Layout.fillWidth: true
            text: dialog.model ? dialog.model.countText : ""
            textFormat: Text.PlainText
            color: Theme.onSurfaceVariant
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(380, dialog.parent ? dialog.parent.height - 260 : 380)
            radius: 16
            color: "transparent"
            border.width: 1
            border.color: Theme.outlineVariant
            clip: true

            AppListView {
                id: list
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                model: dialog.model ? dialog.model.accounts : []
                ScrollBar.vertical: ScrollBar {}
                header: Column {
                    width: list.width
                    CheckDelegate {
                        objectName: "account_select_all"
                        width: parent.width
                        text: L10n.dashboardMonthlyFlowSelectAll
                        tristate: true
                        checkState: dialog.model ? dialog.model.selectAllState : Qt.Unchecked
                        Material.accent: Theme.controlAccent
                        // The model decides the next state.
                        nextCheckState: function() { return checkState }
                        onClicked: dialog.model.clickSelectAll()
                    }
                    ProgressBar {
                        visible: dialog.model && dialog.model.loading
                        width: parent.width
                        height: 2
                        indeterminate: true
                    }
                    RowLayout {
                        visible: dialog.model && dialog.model.loadFailed
                        width: parent.width
                        spacing: 8
                        AppIcon { name: "error_outline"; color: Theme.error; Layout.leftMargin: 16 }
                        Label {
                            Layout.fillWidth: true
                            text: L10n.dashboardMonthlyFlowAccountsLoadFailed
                            textFormat: Text.PlainText
                            color: Theme.errorText
                        }
                        ToolButton {
                            Accessible.name: L10n.commonRetry
                            ToolTip.visible: hovered
                            ToolTip.text: L10n.commonRetry
                            contentItem: AppIcon { name: "refresh" }
                            onClicked: dialog.model.retry()
                        }
                    }
                    Label {
                        visible: dialog.model && !dialog.model.loading && !dialog.model.loadFailed
                                 && list.count === 0
                        width: parent.width
                        padding: 16
                        text: L10n.dashboardMonthlyFlowNoAccounts
                        textFormat: Text.PlainText
                        color: Theme.onSurfaceVariant
                    }
                }
                delegate: CheckDelegate {
                    id: row
                    required property var modelData
                    width: list.width
                    // The text places the tick at the end; the content shows it plain.
                    text: modelData.name
                    checked: modelData.checked
                    Material.accent: Theme.controlAccent
                    Accessible.name: modelData.name
                    nextCheckState: function() { return checkState }
                    onClicked: dialog.model.toggleAccount(modelData.id, !modelData.checked)
                    contentItem: Column {
                        rightPadding: row.indicator.width + 8
                        Label {
                            width: row.availableWidth - row.indicator.width - 8
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.onSurface
                        }
                        Label {
                            text: row.modelData.subtitle
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                    }
                    Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant; anchors.top: parent.top }
                }
            }
        }
    }
}
