// The parsing templates: the user's own (edit, delete) and the built-in
// ones (copy). The editor opens as a full page over this one.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/accounts/presentation"

AppPage {
    id: page

    property var viewModel
    readonly property var vm: viewModel
    property var editorModel: null

    objectName: "MailModelListPage"
    // The editor takes the whole page: its title, its Save action, and back
    // returns to the list.
    pageTitle: editorModel ? editorModel.title : L10n.mailModelsTitle
    showBack: editorModel !== null || StackView.index > 0
    onBackRequested: { if (page.editorModel) page.closeEditor(); else appRouter.pop() }

    actions: [
        AppButton {
            visible: page.editorModel !== null
            flat: true
            enabled: page.editorModel && !page.editorModel.saving
            text: L10n.mailSave
            Accessible.name: L10n.mailSave
            onClicked: page.editorModel.save()
        }
    ]

    floatingActionButton: ExtendedFab {
        visible: page.editorModel === null
        text: L10n.mailNewModel
        onClicked: page.openEditor(-1)
    }

    function openEditor(row) {
        page.editorModel = page.vm.openEditor(row)
    }
    function closeEditor() {
        page.editorModel = null
        page.vm.editorClosed()
    }

    PageBridgeConnections { bridge: page.vm ? page.vm.bridge : null }
    Connections {
        target: page.editorModel
        ignoreUnknownSignals: true
        function onCloseRequested() { page.closeEditor() }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: !page.vm || page.vm.loading
        running: visible
    }

    component ModelRow: Item {
        id: modelRow
        property string name
        property string keywords
        property string icon
        default property alias trailing: trailingSlot.data
        signal tapped()
        Layout.fillWidth: true
        implicitHeight: rowLayout.implicitHeight + 20
        MouseArea { anchors.fill: parent; onClicked: modelRow.tapped(); Accessible.ignored: true }
        RowLayout {
            id: rowLayout
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 12
            AppIcon { Layout.preferredWidth: 22; name: modelRow.icon; size: 22; color: Theme.primary }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: modelRow.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    text: modelRow.keywords
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
            }
            Item { id: trailingSlot; implicitWidth: childrenRect.width; implicitHeight: childrenRect.height }
        }
    }

    Flickable {
        visible: page.vm && !page.vm.loading && page.editorModel === null
        anchors.fill: parent
        contentHeight: content.implicitHeight + 16 + Math.max(16, page.fabInset) + page.navInset
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            width: Math.min(parent.width, 760)
            x: (parent.width - width) / 2
            y: 12
            spacing: 8

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                radius: 12
                color: Theme.primaryContainer
                implicitHeight: intro.implicitHeight + 24
                RowLayout {
                    id: intro
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10
                    AppIcon { Layout.preferredWidth: 20; name: "auto_awesome"; size: 20; color: Theme.onPrimaryContainer }
                    Label {
                        Layout.fillWidth: true
                        text: L10n.mailModelsIntro
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.onPrimaryContainer
                    }
                }
            }

            AppSectionHeader { Layout.fillWidth: true; title: L10n.mailMyModels }
            AppGroupedSection {
                Layout.fillWidth: true
                ColumnLayout {
                    visible: page.vm && page.vm.userRows.length === 0
                    width: parent.width
                    spacing: 8
                    Item { implicitHeight: 8 }
                    AppIcon { Layout.preferredWidth: 32; Layout.alignment: Qt.AlignHCenter; name: "tune"; size: 32; color: Theme.onSurfaceVariant }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: L10n.mailEmptyModelsTitle
                        textFormat: Text.PlainText
                        font.bold: true
                        color: Theme.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.margins: 8
                        text: L10n.mailEmptyModelsBody
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        color: Theme.onSurfaceVariant
                    }
                    AppButton {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.bottomMargin: 12
                        flat: true
                        text: "+ " + L10n.mailNewModel
                        Accessible.name: L10n.mailNewModel
                        onClicked: page.openEditor(-1)
                    }
                }
                Repeater {
                    model: page.vm ? page.vm.userRows : []
                    ColumnLayout {
                        id: userRow
                        required property int index
                        required property var modelData
                        width: parent ? parent.width : 0
                        spacing: 0
                        AppGroupDivider { visible: userRow.index > 0; Layout.fillWidth: true }
                        ModelRow {
                            name: userRow.modelData.name
                            keywords: userRow.modelData.keywords
                            icon: "tune"
                            onTapped: page.openEditor(userRow.index)
                            ToolButton {
                                id: rowMenuButton
                                Accessible.name: L10n.mailEdit + " · " + userRow.modelData.name
                                ToolTip.visible: hovered
                                ToolTip.text: L10n.mailEdit
                                contentItem: AppIcon { Layout.preferredWidth: 22; name: "more_vert"; size: 22 }
                                onClicked: rowMenu.open()
                                AppMenu {
                                    id: rowMenu
                                    y: rowMenuButton.height
                                    MenuItem { text: L10n.mailEdit; onTriggered: page.openEditor(userRow.index) }
                                    MenuItem { text: L10n.mailDelete; onTriggered: page.vm.remove(userRow.index) }
                                }
                            }
                        }
                    }
                }
            }

            AppSectionHeader { Layout.fillWidth: true; title: L10n.mailSystemModels }
            AppGroupedSection {
                Layout.fillWidth: true
                Repeater {
                    model: page.vm ? page.vm.systemRows : []
                    ColumnLayout {
                        id: systemRow
                        required property int index
                        required property var modelData
                        width: parent ? parent.width : 0
                        spacing: 0
                        AppGroupDivider { visible: systemRow.index > 0; Layout.fillWidth: true }
                        ModelRow {
                            name: systemRow.modelData.name
                            keywords: systemRow.modelData.keywords
                            icon: "auto_awesome"
                            AppButton {
                                flat: true
                                text: L10n.mailCopyModel
                                Accessible.name: L10n.mailCopyModel + " · " + systemRow.modelData.name
                                onClicked: page.vm.copy(systemRow.index)
                            }
                        }
                    }
                }
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: page.editorModel !== null
        sourceComponent: MailModelEditorPage {
            viewModel: page.editorModel
        }
    }
}
