// The rows of one import run: the stored draft of a row, editing and
// importing a rejected row again, forcing a row skipped as a duplicate.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel
    // The route's argument (the view model reads the same from the route).
    property string importRunId

    objectName: "ImportRunDetailPage"
    pageTitle: L10n.importRunTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    Connections {
        target: page.viewModel ? page.viewModel : null
        ignoreUnknownSignals: true
        function onSnackbarRequested(message, isError) { AppSnackbar.show(message, isError) }
        function onDetailsRequested(title, pairs) {
            detailsDialog.title = title
            detailsDialog.pairs = pairs
            detailsDialog.open()
        }
        function onEditRequested(row, title, fields) {
            editDialog.row = row
            editDialog.title = title
            editDialog.fields = fields
            editDialog.open()
        }
    }

    AsyncValueView {
        anchors.fill: parent
        anchors.bottomMargin: page.navInset
        status: page.viewModel ? page.viewModel.status : "loading"
        failureMessage: page.viewModel ? page.viewModel.errorText : ""
        canRetry: true
        onRetryRequested: page.viewModel.retry()
        isEmpty: page.viewModel ? page.viewModel.empty : false
        emptyTitle: L10n.importNoRows
        emptyMessage: L10n.importRunEmptyMessage
        emptyIcon: "table_rows"
        content: Component {
            AppListView {
                clip: true
                model: page.viewModel ? page.viewModel.rows : null
                delegate: ItemDelegate {
                    width: ListView.view.width
                    Accessible.name: model.title
                    enabled: true
                    onClicked: if (model.hasDraft) page.viewModel.showDetails(index)
                    contentItem: RowLayout {
                        spacing: 16
                        AppIcon {
                            name: model.icon
                            color: model.icon === "check_circle" ? Theme.primary : (model.icon === "error" ? Theme.error : Theme.onSurfaceVariant)
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { color: Theme.onSurface; text: model.title; textFormat: Text.PlainText }
                            Label {
                                Layout.fillWidth: true
                                text: model.subtitle
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                        }
                        AppButton {
                            visible: model.action.length > 0
                            text: model.actionText
                            Accessible.name: text
                            flat: true
                            onClicked: page.viewModel.act(index)
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.outlineVariant
                    }
                }
            }
        }
    }

    AppDialog {
        id: detailsDialog
        property var pairs: []
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(460, parent ? parent.width - 32 : 460)
        modal: true
        contentItem: AppListView {
            implicitHeight: Math.min(contentHeight, 420)
            clip: true
            model: detailsDialog.pairs
            delegate: RowLayout {
                width: ListView.view.width
                spacing: 12
                Label { text: modelData.label; textFormat: Text.PlainText; color: Theme.onSurfaceVariant; topPadding: 4; bottomPadding: 4 }
                Label {
                    color: Theme.onSurface
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    text: modelData.value
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
            }
        }
        footer: DialogFooter {
            showCancel: false
            saveFlat: true
            saveObjectName: "rowDetailsClose"
            saveText: L10n.commonClose
            onSaveClicked: detailsDialog.accept()
        }
    }

    AppDialog {
        id: editDialog
        property int row: -1
        property var fields: []
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, parent ? parent.width - 32 : 420)
        modal: true
        contentItem: ColumnLayout {
            spacing: 8
            Repeater {
                id: editFields
                model: editDialog.fields
                delegate: AppTextField {
                    Layout.fillWidth: true
                    label: modelData.label
                    Accessible.name: modelData.label
                    text: modelData.value
                    property string key: modelData.key
                }
            }
        }
        footer: DialogFooter {
            onCancelClicked: editDialog.reject()
            onSaveClicked: editDialog.accept()
        }
        onAccepted: {
            const values = {}
            for (let i = 0; i < editFields.count; ++i) {
                const f = editFields.itemAt(i)
                values[f.key] = f.text
            }
            page.viewModel.editAndRetry(row, values)
        }
    }
}
