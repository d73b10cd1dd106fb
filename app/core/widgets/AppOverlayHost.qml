// The host of toasts, snack bars and the shared dialogs; the root view puts
// one over the whole application. Toasts go to the window's overlay layer
// so that they float above open dialogs too.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

Item {
    id: host

    anchors.fill: parent
    // Bottom space the snack bar keeps free (the floating navigation bar).
    property int bottomInset: 0
    // Left space the snack bar keeps free (the navigation rail): it sits
    // over the page it speaks of.
    property int leftInset: 0
    readonly property int toastCount: toastLayer.children.length
    readonly property string snackbarText: snackbar.visible ? snackbar.text : ""

    Component.onCompleted: {
        AppToast.host = host
        AppToast.snackbarHost = host
        AppSnackbar.host = host
        AppDialogs.host = host
    }
    Component.onDestruction: {
        if (AppToast.host === host) AppToast.host = null
        if (AppToast.snackbarHost === host) AppToast.snackbarHost = null
        if (AppSnackbar.host === host) AppSnackbar.host = null
        if (AppDialogs.host === host) AppDialogs.host = null
    }

    function showToast(message) {
        const layer = Overlay.overlay ? Overlay.overlay : toastLayer
        toastComponent.createObject(toastLayer.parent === layer ? toastLayer : toastLayer, { message: message })
    }

    function showSnackbar(message, isError) {
        snackbar.text = message
        snackbar.isError = isError
        snackbar.visible = true
        snackbarTimer.restart()
    }

    function hideSnackbar() {
        snackbar.visible = false
        snackbarTimer.stop()
    }

    function openConfirm(title, message, confirmLabel, destructive, done) {
        const d = confirmComponent.createObject(host, {
            title: title, message: message, confirmLabel: confirmLabel, destructive: destructive, done: done })
        d.open()
        return d
    }

    function openSupport(address) {
        const d = supportComponent.createObject(host, { address: address, snackbarHost: host })
        d.open()
        return d
    }

    Component { id: confirmComponent; ConfirmDialog {} }
    Component { id: supportComponent; SupportEmailDialog {} }

    // Above everything in the window, dialogs included; never takes input.
    Item {
        id: toastLayer
        parent: Overlay.overlay ? Overlay.overlay : host
        anchors.fill: parent
        z: 10000
        enabled: false
    }

    Component {
        id: toastComponent
        Rectangle {
            id: toast
            property string message
            readonly property real keyboard: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
            x: 16
            width: toastLayer.width - 32
            height: toastText.implicitHeight + 24
            y: toastLayer.height - height - (keyboard > 0 ? keyboard + 16 : 80)
            radius: 12
            color: Theme.inverseSurface
            layer.enabled: false
            Label {
                id: toastText
                anchors.fill: parent
                anchors.margins: 12
                text: toast.message
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 14
                font.weight: 600
                color: Theme.inverseOnSurface
            }
            Timer {
                interval: 2200
                running: true
                onTriggered: toast.destroy()
            }
        }
    }

    Rectangle {
        id: snackbar
        objectName: "snackbar"
        property string text
        property bool isError: false
        visible: false
        z: 9000
        anchors.left: parent.left
        anchors.leftMargin: host.leftInset
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: host.bottomInset
        height: Math.max(48, snackRow.implicitHeight + 16)
        radius: 12
        color: isError ? Theme.errorContainer : Theme.inverseSurface
        RowLayout {
            id: snackRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 4
            Label {
                Layout.fillWidth: true
                text: snackbar.text
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: snackbar.isError ? Theme.onErrorContainer : Theme.inverseOnSurface
            }
            ToolButton {
                Accessible.name: L10n.commonClose
                contentItem: AppIcon {
                    name: "close"; size: 20
                    color: snackbar.isError ? Theme.onErrorContainer : Theme.inverseOnSurface
                }
                onClicked: host.hideSnackbar()
            }
        }
        Timer {
            id: snackbarTimer
            interval: 4000
            onTriggered: snackbar.visible = false
        }
    }
}
