// The platforms with their account counts, a menu per platform and the
// platform form.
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

    objectName: "PlatformsPage"
    pageTitle: L10n.platformsTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    floatingActionButton: ExtendedFab {
        objectName: "platformsAdd"
        text: L10n.platformsAdd
        onClicked: page.openForm(page.viewModel.addPlatform())
    }

    function openForm(formModel) {
        if (!formModel) return
        formDialog.createObject(page, { model: formModel }).open()
    }

    PageBridgeConnections { bridge: page.viewModel ? page.viewModel.bridge : null }

    Component {
        id: formDialog
        PlatformFormDialog {}
    }

    AsyncValueView {
        anchors.fill: parent
        status: !page.viewModel || page.viewModel.loading ? "loading"
                : page.viewModel.errorText.length > 0 ? "error" : "data"
        failureMessage: page.viewModel ? page.viewModel.errorText : ""
        canRetry: true
        onRetryRequested: page.viewModel.retry()
        isEmpty: page.viewModel ? page.viewModel.empty : false
        emptyTitle: L10n.platformsEmpty
        emptyMessage: L10n.platformsEmptyMessage
        emptyIcon: "account_balance"
        content: AppListView {
            objectName: "platformsList"
            clip: true
            model: page.viewModel ? page.viewModel.rows : null
            topMargin: 16
            bottomMargin: Math.max(16, page.fabInset) + page.navInset
            leftMargin: 16
            rightMargin: 16
            spacing: 8
            delegate: ItemDelegate {
                id: card
                required property int index
                required property string name
                required property string subtitle
                required property string kindIcon
                required property bool active
                required property string toggleLabel
                width: ListView.view.width - 32
                height: 72
                Accessible.name: name
                onClicked: page.openForm(page.viewModel.editPlatform(index))
                background: Rectangle {
                    radius: Theme.cardRadius
                    color: card.down || card.hovered ? Theme.surfaceContainer : Theme.surface
                }
                contentItem: RowLayout {
                    spacing: 12
                    Rectangle {
                        width: 40
                        height: 40
                        radius: 20
                        color: card.active ? Theme.secondaryContainer : Theme.surfaceContainerHighest
                        AppIcon {
                            anchors.centerIn: parent
                            name: card.kindIcon
                            size: 22
                            color: Theme.onSecondaryContainer
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: card.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 16
                            color: Theme.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            text: card.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                    }
                    ToolButton {
                        Accessible.name: [L10n.commonEdit, card.toggleLabel, L10n.commonDelete].join(" / ") + " · " + card.name
                        contentItem: AppIcon { name: "more_vert"; size: 22 }
                        onClicked: menu.popup(0, height)
                        ActionMenu {
                            id: menu
                            entries: [
                                { text: L10n.commonEdit, action: "edit" },
                                { text: card.toggleLabel, action: "toggleActive" },
                                { text: L10n.commonDelete, action: "delete" }
                            ]
                            onTriggeredAction: action => {
                                if (action === "edit") page.openForm(page.viewModel.editPlatform(card.index))
                                else if (action === "toggleActive") page.viewModel.toggleActive(card.index)
                                else page.viewModel.remove(card.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
