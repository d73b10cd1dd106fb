// The account's devices in the server's order; every device but this one
// can be revoked after a confirmation. Pull down (or the app bar's
// refresh) loads the list again.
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

    objectName: "DevicesPage"
    pageTitle: L10n.cloudSyncDevices
    showBack: true
    onBackRequested: if (typeof appRouter !== "undefined" && appRouter) appRouter.pop()
    actions: [
        ToolButton {
            objectName: "devicesReload"
            enabled: page.vm ? !page.vm.loading : false
            Accessible.name: L10n.cloudSyncPairingRefresh
            ToolTip.visible: hovered
            ToolTip.text: L10n.cloudSyncPairingRefresh
            contentItem: AppIcon { name: "refresh"; color: Theme.onSurface }
            onClicked: page.vm.load()
        }
    ]

    Component.onCompleted: if (vm) vm.load()

    PageBridgeConnections { bridge: page.vm ? page.vm.bridge : null }
    Connections {
        target: page.vm ? page.vm : null
        function onMessage(text) { AppSnackbar.show(text, false) }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: visible
        visible: page.vm ? page.vm.loading && list.count === 0 : true
    }
    Label {
        objectName: "devicesError"
        anchors.fill: parent
        anchors.margins: 24
        visible: page.vm ? page.vm.errorText.length > 0 : false
        text: page.vm ? page.vm.errorText : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.errorText
    }
    Label {
        anchors.fill: parent
        anchors.margins: 24
        visible: page.vm ? !page.vm.loading && page.vm.errorText.length === 0 && page.vm.empty : false
        text: L10n.cloudSyncNoDevices
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.onSurfaceVariant
    }

    AppListView {
        id: list
        objectName: "devicesList"
        anchors.fill: parent
        anchors.margins: 24
        visible: page.vm ? page.vm.errorText.length === 0 : false
        clip: true
        spacing: 8
        model: page.vm
        bottomMargin: page.navInset
        // Pull down past the top to reload.
        onDragEnded: if (contentY < -64 && page.vm) page.vm.load()
        delegate: AppListRowCard {
            id: rowCard
            required property int index
            required property string title
            required property string subtitle
            required property bool current
            required property string name
            width: ListView.view.width
            implicitHeight: rowLayout.implicitHeight + 24
            RowLayout {
                id: rowLayout
                anchors.fill: parent
                anchors.margins: 12
                anchors.leftMargin: 16
                spacing: 16
                AppIcon {
                    name: rowCard.current ? "smartphone" : "devices"
                    color: Theme.onSurfaceVariant
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: rowCard.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        color: Theme.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        text: rowCard.subtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                }
                AppButton {
                    objectName: "devicesRevoke"
                    visible: !rowCard.current
                    flat: true
                    text: L10n.cloudSyncRevokeDevice
                    Accessible.name: L10n.cloudSyncRevokeDevice + " " + rowCard.name
                    onClicked: page.vm.revoke(rowCard.index)
                }
            }
        }
    }
}
