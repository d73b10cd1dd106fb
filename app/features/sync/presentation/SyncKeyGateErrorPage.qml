// The key gate could not decide: the reason and Retry; the back arrow
// signs out.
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
    property string message

    objectName: "SyncKeyGateErrorPage"
    pageTitle: L10n.cloudSyncKeyGateTitle
    showBack: true
    onBackRequested: page.viewModel.signOut()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(480, parent.width - 48)
        spacing: 16
        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "cloud_off"
            size: 48
            color: Theme.onSurfaceVariant
        }
        Label {
            objectName: "keyGateErrorMessage"
            Layout.fillWidth: true
            text: page.message
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.onSurface
        }
        AppButton {
            objectName: "keyGateRetry"
            Layout.alignment: Qt.AlignHCenter
            highlighted: true
            text: L10n.commonRetry
            onClicked: page.viewModel.retry()
        }
    }
}
