// The lock screen over the whole application: a badge, the title and
// subtitle, then the lock-out countdown, the PIN entry or the biometric
// button, and the error text. Takes every click and key while shown.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/core/lock"

FocusScope {
    id: screen
    objectName: "lockScreen"

    // LockScreenModel.
    property QtObject model

    focus: true
    Keys.onPressed: (event) => { event.accepted = true }
    Keys.onShortcutOverride: (event) => { event.accepted = true }

    function focusField() {
        if (pinField.visible) pinField.forceActiveFocus()
    }

    Connections {
        target: screen.model
        function onClearPinField() { pinField.clear() }
        function onFocusPinField() { Qt.callLater(screen.focusField) }
    }

    Rectangle {
        anchors.fill: parent
        color: screen.Material.backgroundColor
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(380, screen.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (parent.height - implicitHeight) / 2)
            spacing: 16

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 88
                height: 88
                radius: 44
                color: Qt.rgba(screen.Material.accentColor.r, screen.Material.accentColor.g,
                               screen.Material.accentColor.b, 0.16)
                LockIcon {
                    anchors.centerIn: parent
                    size: 40
                    color: screen.Material.accentColor
                }
            }
            Label {
                objectName: "lockTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: L10n.lockTitle
                font.pixelSize: 28
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: L10n.lockSubtitle
                opacity: 0.75
            }
            Label {
                objectName: "lockoutText"
                visible: screen.model && screen.model.lockedOut
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: screen.Material.color(Material.Red)
                text: screen.model ? screen.model.lockoutText : ""
            }
            Label {
                visible: pinField.visible
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.pinEnterTitle
                font.pixelSize: 13
                opacity: 0.75
            }
            PinField {
                id: pinField
                objectName: "lockPinField"
                visible: screen.model && screen.model.showPinEntry
                enabled: screen.model && !screen.model.busy
                large: true
                focus: visible
                Layout.fillWidth: true
                placeholderText: L10n.pinEnterTitle
                onAccepted: screen.model.submit(text)
                onVisibleChanged: if (visible) Qt.callLater(screen.focusField)
            }
            AppButton {
                highlighted: true
                objectName: "lockUnlockButton"
                visible: pinField.visible
                enabled: screen.model && !screen.model.busy
                Layout.fillWidth: true
                text: L10n.lockUnlockButton
                onClicked: screen.model.submit(pinField.text)
            }
            AppButton {
                highlighted: true
                id: biometricButton
                objectName: "lockBiometricButton"
                visible: screen.model && screen.model.showBiometricButton
                enabled: screen.model && !screen.model.busy
                Layout.fillWidth: true
                text: L10n.lockUseBiometrics
                iconComponent: Component { FingerprintIcon { size: 20; color: biometricButton.onAccent } }
                onClicked: screen.model.useBiometrics()
            }
            AppButton {
                objectName: "lockUsePinButton"
                visible: biometricButton.visible
                flat: true
                Layout.alignment: Qt.AlignHCenter
                text: L10n.lockUsePin
                onClicked: screen.model.usePin()
            }
            Label {
                objectName: "lockErrorText"
                visible: screen.model && screen.model.errorText.length > 0
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: screen.Material.color(Material.Red)
                text: screen.model ? screen.model.errorText : ""
            }
        }
    }

    Component.onCompleted: Qt.callLater(screen.focusField)
}
