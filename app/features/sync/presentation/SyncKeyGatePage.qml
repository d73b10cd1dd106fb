// In place of the application while this device lacks the workspace's
// sync key: pair with a device that has it, or import the recovery code.
// The system back does nothing here; the app bar's back arrow signs out.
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

    objectName: "SyncKeyGatePage"
    pageTitle: L10n.cloudSyncKeyGateTitle
    showBack: true
    onBackRequested: page.viewModel.signOut()
    // Swallows the system back key.
    Keys.onBackPressed: (event) => { event.accepted = true }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 48)
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(480, flick.width - 48)
            x: (flick.width - width) / 2
            y: Math.max(24, (flick.height - implicitHeight) / 2)
            spacing: 16

            AppIcon {
                Layout.alignment: Qt.AlignHCenter
                name: "vpn_key"
                size: 56
                color: Theme.primary
            }
            Label {
                Layout.fillWidth: true
                text: L10n.cloudSyncKeyGateTitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 24
                color: Theme.onSurface
                Accessible.role: Accessible.Heading
            }
            Label {
                Layout.fillWidth: true
                text: L10n.cloudSyncKeyGateBody
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.onSurfaceVariant
            }
            AppButton {
                objectName: "keyGatePair"
                Layout.fillWidth: true
                highlighted: true
                text: L10n.cloudSyncKeyGatePair
                iconComponent: Component { AppIcon { name: "qr_code"; size: 18; color: Theme.onPrimary } }
                onClicked: page.viewModel.pair()
            }
            AppButton {
                objectName: "keyGateRecovery"
                Layout.fillWidth: true
                text: L10n.cloudSyncKeyGateRecovery
                iconComponent: Component { AppIcon { name: "vpn_key"; size: 18; color: Theme.primary } }
                onClicked: page.viewModel.recover()
            }
        }
    }
}
