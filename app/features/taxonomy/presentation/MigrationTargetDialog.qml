// Where the assignments of a category go; tapping a row chooses it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppDialog {
    id: dialog

    property QtObject model

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 420, 420)
    title: L10n.taxonomyMigrateTitle
    onClosed: {
        if (dialog.model) dialog.model.cancel()
        dialog.destroy()
    }

    Connections {
        target: dialog.model
        function onFinished(categoryId) { if (dialog.opened) dialog.close() }
    }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: 8
        Label {
            Layout.fillWidth: true
            text: dialog.model ? dialog.model.message : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.onSurface
        }
        Label {
            visible: candidates.count === 0
            text: L10n.taxonomyNoCategories
            textFormat: Text.PlainText
            color: Theme.onSurfaceVariant
        }
        Repeater {
            id: candidates
            model: dialog.model ? dialog.model.candidateLabels : []
            delegate: ItemDelegate {
                required property string modelData
                required property int index
                Layout.fillWidth: true
                implicitHeight: 40
                text: modelData
                Accessible.name: modelData
                onClicked: dialog.model.choose(index)
            }
        }
    }

    footer: DialogFooter {
        showSave: false
        onCancelClicked: dialog.model.cancel()
    }
}
