// Cancel and save of the taxonomy dialogs; both off while a save runs.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Widgets

RowLayout {
    id: actions

    property QtObject model

    spacing: 8
    Item { Layout.fillWidth: true }
    AppButton {
        Layout.bottomMargin: 16
        enabled: actions.model && !actions.model.saving
        flat: true
        text: L10n.commonCancel
        onClicked: actions.model.cancel()
    }
    AppButton {
        Layout.rightMargin: 24
        Layout.bottomMargin: 16
        enabled: actions.model && !actions.model.saving
        highlighted: true
        text: actions.model && actions.model.saving ? "" : L10n.commonSave
        Accessible.name: L10n.commonSave
        onClicked: actions.model.save()
        BusyIndicator {
            anchors.centerIn: parent
            width: 24; height: 24
            running: actions.model && actions.model.saving
            visible: running
        }
    }
}
