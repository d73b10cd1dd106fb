// Wraps the routed application. While the app is locked the lock screen
// lies over it; while the application is not in the foreground a plain
// cover does. Either way the content underneath stays alive but takes no
// input, holds no focus and is hidden from accessibility tools.
//
//   import "qrc:/cindral/app/lock"
//   AppLockGate { model: appLockGateModel; anchors.fill: parent; MyRoutedPages {} }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Item {
    id: gate

    // AppLockGateModel.
    property QtObject model
    default property alias content: contentHolder.data

    readonly property bool blocked: gate.model ? gate.model.contentBlocked : false

    Item {
        id: contentHolder
        objectName: "appLockContent"
        anchors.fill: parent
        enabled: !gate.blocked
        visible: !gate.blocked
    }

    Loader {
        id: lockLayer
        objectName: "appLockScreenLoader"
        anchors.fill: parent
        z: 10
        active: gate.model ? gate.model.locked : false
        focus: active
        sourceComponent: LockScreen {
            model: gate.model ? gate.model.lockScreen : null
        }
        onLoaded: item.forceActiveFocus()
    }

    FocusScope {
        id: cover
        objectName: "appLockCover"
        anchors.fill: parent
        z: 10
        visible: !lockLayer.active && gate.model !== null && gate.model.cover
        focus: visible
        Keys.onPressed: (event) => { event.accepted = true }
        Keys.onShortcutOverride: (event) => { event.accepted = true }
        Rectangle {
            anchors.fill: parent
            color: gate.Material.backgroundColor
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => { wheel.accepted = true }
        }
        LockIcon {
            anchors.centerIn: parent
            size: 40
            color: gate.Material.accentColor
        }
    }

    Component.onCompleted: if (gate.model) Qt.callLater(gate.model.start)
}
