// One holdings snapshot: its positions, then its balances, each with edit
// and delete; "Add snapshot" adds an entry to it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppDialog {
    id: dialog

    // A SnapshotDetailViewModel.
    property var model

    objectName: "SnapshotDetailDialog"
    parent: Overlay.overlay
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 520, 520)
    title: model ? model.title : ""
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: {
        // The model goes once it finished.
        const m = model
        model = null
        if (m) m.close()
        destroy()
    }

    function openEntry(entryModel) {
        if (entryModel) entryDialog.createObject(dialog.parent, { model: entryModel }).open()
    }

    Component {
        id: entryDialog
        HoldingEntryDialog {}
    }

    contentItem: Item {
        implicitHeight: dialog.model && dialog.model.loading ? 64
                        : dialog.model && dialog.model.empty ? emptyLabel.implicitHeight + 24
                        : Math.min(list.contentHeight, (dialog.parent ? dialog.parent.height : 600) * 0.6)
        BusyIndicator {
            anchors.centerIn: parent
            visible: dialog.model && dialog.model.loading
            running: visible
        }
        Label {
            id: emptyLabel
            anchors.centerIn: parent
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: dialog.model && dialog.model.empty
            text: L10n.holdingsNoEntries
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.onSurfaceVariant
        }
        AppListView {
            id: list
            objectName: "snapshotEntries"
            anchors.fill: parent
            clip: true
            visible: dialog.model && !dialog.model.loading
            model: dialog.model ? dialog.model.entries : null
            delegate: ItemDelegate {
                id: tile
                required property int index
                required property string entryKind
                required property string iconName
                required property string title
                required property string subtitle
                required property string trailing
                width: ListView.view.width
                Accessible.name: tile.title + ", " + tile.subtitle
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: tile.iconName; size: 22; color: Theme.onSurfaceVariant }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: tile.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            text: tile.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                    }
                    Label {
                        visible: text.length > 0
                        text: tile.trailing
                        textFormat: Text.PlainText
                        color: Theme.onSurface
                    }
                    ToolButton {
                        Accessible.name: L10n.commonEdit
                        contentItem: AppIcon { name: "edit"; size: 20; color: Theme.onSurfaceVariant }
                        onClicked: dialog.openEntry(dialog.model.editEntry(tile.index))
                    }
                    ToolButton {
                        Accessible.name: L10n.commonDelete
                        contentItem: AppIcon { name: "delete"; size: 20; color: Theme.error }
                        onClicked: dialog.model.deleteEntry(tile.index)
                    }
                }
            }
        }
    }

    footer: DialogFooter {
        showDelete: true
        deleteObjectName: "snapshotAddEntry"
        deleteText: L10n.holdingsAdd
        deleteEnabled: dialog.model ? !dialog.model.loading : false
        showSave: false
        cancelText: L10n.commonClose
        onDeleteClicked: dialog.openEntry(dialog.model.addEntry())
        onCancelClicked: dialog.close()
    }
}
