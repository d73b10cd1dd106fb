// The base-currency picker: one option per code, the current one checked;
// choosing writes it and confirms with "Base currency updated.". Open with
// showBaseCurrencyPicker(parent, model).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppDialog {
    id: dialog

    // BaseCurrencyPickerModel.
    property QtObject model

    modal: true
    anchors.centerIn: parent
    width: Math.min(320, parent ? parent.width - 48 : 320)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    title: L10n.settingsBaseCurrency
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface

    Connections {
        target: dialog.model
        function onUpdated() { AppSnackbar.show(L10n.settingsCurrencyUpdated, false) }
        function onFailed(message) { AppSnackbar.show(message, true) }
    }

    contentItem: AppListView {
        implicitHeight: contentHeight
        clip: true
        model: dialog.model ? dialog.model.codes : []
        delegate: ItemDelegate {
            required property string modelData
            width: ListView.view.width
            text: modelData
            Accessible.name: modelData
            contentItem: Row {
                spacing: 12
                Label {
                    width: 200
                    text: modelData
                    color: Theme.onSurface
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppIcon {
                    visible: dialog.model && dialog.model.currentCode === modelData
                    name: "check"
                    size: 20
                    color: Theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            onClicked: {
                const m = dialog.model
                dialog.close()
                m.choose(modelData)
            }
        }
    }

    onClosed: destroy()
}
