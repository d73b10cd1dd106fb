// The registered profiles: the active one marked, a tap chooses the profile
// of the next start, the floating button registers a new one.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page
    objectName: "profilesPage"
    pageTitle: L10n.profilesTitle

    // ProfilesViewModel.
    property var viewModel

    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    Connections {
        target: page.viewModel
        function onSnackbar(text) { AppSnackbar.show(text, false) }
    }

    floatingActionButton: AppButton {
        objectName: "profilesAddButton"
        highlighted: true
        text: L10n.profilesAdd
        Accessible.name: L10n.profilesAdd
        onClicked: { nameField.text = ""; page.viewModel.clearCreateError(); createDialog.open() }
    }

    AppListView {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        model: page.viewModel ? page.viewModel.rows : []
        header: Label {
            width: ListView.view.width
            bottomPadding: 12
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            opacity: 0.75
            text: L10n.profilesRestart
        }
        delegate: AppListRowCard {
            id: card
            required property var modelData
            width: ListView.view.width
            implicitHeight: 64

            Rectangle {
                anchors.fill: parent
                radius: card.cornerRadius
                color: Theme.onSurface
                opacity: rowTap.pressed ? 0.10 : (rowTap.containsMouse && card.modelData.tappable ? 0.04 : 0)
            }
            MouseArea {
                id: rowTap
                anchors.fill: parent
                hoverEnabled: true
                enabled: card.modelData.tappable
                Accessible.role: Accessible.Button
                activeFocusOnTab: true
                Accessible.name: card.modelData.title
                onClicked: page.viewModel.tapRow(card.modelData.name)
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                spacing: 16
                AppIcon {
                    name: card.modelData.active ? "check_circle" : "person_outline"
                    color: card.modelData.active ? Theme.primary : Theme.onSurface
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: card.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 16
                    }
                    Label {
                        visible: text.length > 0
                        text: card.modelData.subtitle
                        font.pixelSize: 13
                        opacity: 0.7
                    }
                }
                ToolButton {
                    visible: card.modelData.deletable
                    objectName: "profilesDelete_" + card.modelData.name
                    contentItem: AppIcon { name: "delete" }
                    Accessible.name: L10n.commonDelete
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.commonDelete
                    onClicked: page.viewModel.remove(card.modelData.name)
                }
            }
        }
    }

    AppDialog {
        id: createDialog
        objectName: "profilesCreateDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: L10n.profilesAdd
        Material.theme: Theme.dark ? Material.Dark : Material.Light
        contentWidth: 320
        onOpened: nameField.forceActiveFocus()

        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            AppTextField {
                id: nameField
                objectName: "profilesNameField"
                Layout.fillWidth: true
                label: L10n.commonName
                Accessible.name: L10n.commonName
                onTextEdited: page.viewModel.clearCreateError()
                onAccepted: createFooter.saveClicked()
            }
            Label {
                visible: page.viewModel && page.viewModel.createError.length > 0
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: createDialog.Material.color(Material.Red)
                text: page.viewModel ? page.viewModel.createError : ""
            }
        }
        footer: DialogFooter {
            id: createFooter
            onCancelClicked: createDialog.close()
            onSaveClicked: {
                if (!page.viewModel.validateNewName(nameField.text)) return
                const name = nameField.text
                createDialog.close()
                page.viewModel.create(name)
            }
        }
    }
}
