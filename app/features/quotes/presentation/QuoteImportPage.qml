// Quotes from a CSV file: pick, preview each line's planned action, import.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel

    objectName: "QuoteImportPage"
    pageTitle: viewModel ? viewModel.title : ""
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            enabled: page.viewModel && !page.viewModel.loading
            Accessible.name: page.viewModel ? page.viewModel.pickLabel : ""
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "upload_file"; size: 24 }
            onClicked: page.viewModel.hasPicker ? page.viewModel.pickFile() : fileDialog.open()
        }
    ]

    FileDialog {
        id: fileDialog
        nameFilters: ["CSV (*.csv *.txt)"]
        onAccepted: page.viewModel.openFile(selectedFile)
    }

    Connections {
        target: page.viewModel
        function onErrorShown(message) { AppSnackbar.show(message, true) }
        function onDone(message) { AppToast.show(message) }
    }

    function iconFor(status) {
        switch (status) {
        case "create": return "add_circle_outline"
        case "update": return "update"
        case "skip": return "check_circle_outline"
        case "conflict": return "warning"
        default: return "error_outline"
        }
    }

    EmptyState {
        anchors.fill: parent
        visible: page.viewModel && !page.viewModel.hasRows
        emptyTitle: page.viewModel ? page.viewModel.emptyTitle : ""
        emptyMessage: page.viewModel ? page.viewModel.emptyMessage : ""
    }
    AppButton {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 48 + page.navInset
        visible: page.viewModel && !page.viewModel.hasRows
        enabled: page.viewModel && !page.viewModel.loading
        highlighted: true
        text: page.viewModel ? page.viewModel.pickLabel : ""
        onClicked: page.viewModel.hasPicker ? page.viewModel.pickFile() : fileDialog.open()
    }

    ColumnLayout {
        anchors.fill: parent
        visible: page.viewModel && page.viewModel.hasRows
        spacing: 0

        AppListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: page.viewModel ? page.viewModel.rows : null
            delegate: ItemDelegate {
                width: ListView.view.width
                height: 56
                Accessible.name: model.title
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: page.iconFor(model.status); size: 24 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: model.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            text: model.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.bottomMargin: 12 + page.navInset
            Label {
                Layout.fillWidth: true
                text: page.viewModel ? page.viewModel.fileName : ""
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                color: Theme.onSurfaceVariant
            }
            AppButton {
                highlighted: true
                enabled: page.viewModel && page.viewModel.canCommit
                text: page.viewModel ? page.viewModel.commitLabel : ""
                icon.name: ""
                BusyIndicator {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    visible: page.viewModel && page.viewModel.committing
                    running: visible
                }
                onClicked: page.viewModel.commit()
            }
        }
    }
}
