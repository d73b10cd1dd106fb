// Stored quotes, 100 a page, newest day first; tap a row to correct it,
// the floating button to add one.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel

    objectName: "QuoteListPage"
    pageTitle: viewModel ? viewModel.title : ""
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            Accessible.name: page.viewModel ? page.viewModel.refreshTooltip : ""
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "refresh"; size: 24 }
            onClicked: page.viewModel.refresh()
        }
    ]

    floatingActionButton: AppButton {
        id: addButton
        round: true
        highlighted: true
        Accessible.name: page.viewModel ? page.viewModel.addLabel : ""
        contentItem: AppIcon { name: "add"; size: 24; color: addButton.onAccent }
        onClicked: page.openDialog(page.viewModel.addQuote())
    }

    function openDialog(dialogModel) {
        if (!dialogModel) return
        const dialog = editDialog.createObject(page, { model: dialogModel })
        dialog.open()
    }

    Component {
        id: editDialog
        QuoteEditDialog {}
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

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
                onRetryRequested: page.viewModel.refresh()
            }
            EmptyState {
                anchors.fill: parent
                visible: page.viewModel && page.viewModel.empty
                emptyTitle: page.viewModel ? page.viewModel.emptyText : ""
                emptyMessage: page.viewModel ? page.viewModel.emptyMessage : ""
            }
            AppListView {
                id: list
                anchors.fill: parent
                clip: true
                visible: page.viewModel && !page.viewModel.loading && !page.viewModel.empty
                model: page.viewModel ? page.viewModel.rows : null
                delegate: ItemDelegate {
                    width: ListView.view.width
                    height: 56
                    Accessible.name: model.title
                    enabled: model.assetKnown
                    onClicked: page.openDialog(page.viewModel.editQuote(index))
                    contentItem: RowLayout {
                        spacing: 8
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
                        Label {
                            visible: model.adjusted
                            text: page.viewModel ? page.viewModel.adjustedLabel : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            padding: 4
                            color: Theme.onSurfaceVariant
                            background: Rectangle { radius: 8; border.color: Theme.onSurfaceVariant; color: "transparent" }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 8 + page.navInset
            spacing: 8
            ToolButton {
                enabled: page.viewModel && page.viewModel.canGoBack
                Accessible.name: "‹"
                contentItem: AppIcon { name: "chevron_left"; size: 24 }
                onClicked: page.viewModel.previousPage()
            }
            Label {
                text: page.viewModel ? page.viewModel.pageLabel : ""
                textFormat: Text.PlainText
                color: Theme.onSurface
            }
            ToolButton {
                Accessible.name: "›"
                contentItem: AppIcon { name: "chevron_right"; size: 24 }
                onClicked: page.viewModel.nextPage()
            }
        }
    }
}
