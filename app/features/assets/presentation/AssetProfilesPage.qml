// Every active asset with its profile fields; the edit button opens the
// profile dialog, the title bar fills empty fields from the providers.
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

    objectName: "AssetProfilesPage"
    pageTitle: L10n.assetsProfileTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            objectName: "syncProfilesButton"
            Accessible.name: L10n.assetsSyncProfiles
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "cloud_download"; size: 24 }
            onClicked: page.viewModel.syncProfiles()
        }
    ]

    Connections {
        target: page.viewModel
        function onSnackbarRequested(message, isError) { AppSnackbar.show(message, isError) }
    }

    function openDialog(dialogModel) {
        if (!dialogModel) return
        profileDialog.createObject(page, { model: dialogModel }).open()
    }

    Component {
        id: profileDialog
        AssetProfileDialog {}
    }

    Item {
        anchors.fill: parent

        BusyIndicator {
            anchors.centerIn: parent
            running: page.viewModel && page.viewModel.loading
            visible: running
        }
        ErrorState {
            anchors.fill: parent
            visible: page.viewModel && page.viewModel.errorText.length > 0
            message: page.viewModel ? page.viewModel.errorText : ""
            canRetry: true
            onRetryRequested: page.viewModel.retry()
        }
        EmptyState {
            anchors.fill: parent
            visible: page.viewModel && page.viewModel.empty
            icon: "category"
            emptyTitle: L10n.assetsProfileTitle
            emptyMessage: L10n.assetsProfileSubtitle
        }
        AppListView {
            anchors.fill: parent
            anchors.bottomMargin: page.navInset
            clip: true
            visible: page.viewModel && !page.viewModel.loading && !page.viewModel.empty
                     && page.viewModel.errorText.length === 0
            model: page.viewModel ? page.viewModel.rows : null
            delegate: ItemDelegate {
                width: ListView.view.width
                Accessible.name: model.title
                onClicked: appRouter.push(page.viewModel.detailLocation(index))
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: "category"; size: 22; color: Theme.onSurfaceVariant }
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
                            visible: text.length > 0
                            text: model.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                    }
                    ToolButton {
                        Accessible.name: L10n.commonEdit
                        ToolTip.visible: hovered
                        ToolTip.text: Accessible.name
                        contentItem: AppIcon { name: "edit"; size: 20 }
                        onClicked: page.openDialog(page.viewModel.edit(index))
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width; height: 1
                    color: Theme.outlineVariant
                }
            }
        }
    }
}
