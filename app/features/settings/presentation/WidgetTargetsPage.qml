// Every live widget target with the placed widgets that use it: search, the
// target-key and value-kind filters, add, edit and clear.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page
    objectName: "widgetTargetsPage"
    pageTitle: L10n.widgetTargetsTitle

    // WidgetTargetsViewModel.
    property var viewModel

    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    Connections {
        target: page.viewModel
        function onSnackbar(text, isError) { AppSnackbar.show(text, isError) }
        function onDialogOpened(dialog) {
            const d = dialogComponent.createObject(page, { model: dialog })
            d.open()
        }
        function onConfirmRequested(title, message, targetId) {
            AppDialogs.confirm(title, message, L10n.widgetTargetsClear, true, function (yes) {
                if (yes && page.viewModel) page.viewModel.confirmClear(targetId)
            })
        }
    }

    Component { id: dialogComponent; WidgetTargetDialog {} }

    floatingActionButton: AppButton {
        objectName: "widgetTargetsAddButton"
        highlighted: true
        text: L10n.widgetTargetsAdd
        Accessible.name: L10n.widgetTargetsAdd
        onClicked: page.viewModel.openEditor("")
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: page.viewModel && page.viewModel.loading
        running: visible
    }
    Label {
        anchors.centerIn: parent
        visible: page.viewModel && page.viewModel.errorText.length > 0
        text: page.viewModel ? page.viewModel.errorText : ""
        textFormat: Text.PlainText
        color: Theme.errorText
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        visible: page.viewModel && !page.viewModel.loading && page.viewModel.errorText.length === 0

        AppTextField {
            Layout.fillWidth: true
            objectName: "widgetTargetsSearch"
            label: L10n.widgetTargetsSearchHint
            Accessible.name: L10n.widgetTargetsSearchHint
            onTextChanged: page.viewModel.query = text
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppComboBox {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                objectName: "widgetTargetsKeyFilter"
                Accessible.name: L10n.widgetTargetsTargetKey
                model: page.viewModel ? page.viewModel.targetKeyChoices : []
                textRole: "label"
                valueRole: "value"
                onActivated: page.viewModel.targetKeyFilter = currentValue
            }
            AppComboBox {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                objectName: "widgetTargetsKindFilter"
                Accessible.name: L10n.widgetTargetsValueKind
                model: page.viewModel ? page.viewModel.valueKindChoices : []
                textRole: "label"
                valueRole: "value"
                onActivated: page.viewModel.valueKindFilter = currentValue
            }
        }
        Label {
            text: page.viewModel ? page.viewModel.countText : ""
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
        AppListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: page.viewModel ? page.viewModel.rows : []
            footer: Item { height: Math.max(16, page.fabInset) + page.navInset }
            delegate: AppListRowCard {
                id: card
                required property var modelData
                width: ListView.view.width
                implicitHeight: tile.implicitHeight + 24

                MouseArea {
                    anchors.fill: parent
                    Accessible.role: Accessible.Button
                    activeFocusOnTab: true
                    Accessible.name: card.modelData.title
                    onClicked: page.viewModel.openEditor(card.modelData.id)
                }
                RowLayout {
                    id: tile
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 16
                    anchors.rightMargin: 8
                    spacing: 16
                    AppIcon { Layout.alignment: Qt.AlignTop; name: card.modelData.icon; color: Theme.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: card.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            color: Theme.onSurface
                        }
                        Repeater {
                            model: card.modelData.lines
                            delegate: Label {
                                required property string modelData
                                Layout.fillWidth: true
                                text: modelData
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                        }
                        Label {
                            visible: card.modelData.shared.length > 0
                            text: card.modelData.shared
                            font.pixelSize: 12
                            color: Theme.primary
                        }
                        Label {
                            text: card.modelData.updated
                            font.pixelSize: 11
                            color: Theme.onSurfaceVariant
                        }
                    }
                    ToolButton {
                        contentItem: AppIcon { name: "edit" }
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.commonEdit
                        Accessible.name: L10n.commonEdit
                        onClicked: page.viewModel.openEditor(card.modelData.id)
                    }
                    ToolButton {
                        contentItem: AppIcon { name: "delete_outline"; color: Theme.error }
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.widgetTargetsClear
                        Accessible.name: L10n.widgetTargetsClear
                        onClicked: page.viewModel.requestClear(card.modelData.id)
                    }
                }
            }
        }
    }
    Label {
        anchors.centerIn: parent
        visible: page.viewModel && !page.viewModel.loading && page.viewModel.errorText.length === 0 && list.count === 0
        text: L10n.widgetTargetsEmpty
        color: Theme.onSurfaceVariant
    }
}
