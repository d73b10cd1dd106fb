// A combo box whose field and list draw on every renderer: Material's own
// backgrounds go through a shadow layer that the software renderer leaves
// blank. A thin outline stands in for the shadow; text, indicator and the
// highlighted row stay Material's.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ComboBox {
    id: control

    readonly property color outline: Qt.rgba(Material.foreground.r, Material.foreground.g,
                                              Material.foreground.b, control.activeFocus ? 0.38 : 0.16)

    Material.elevation: 0
    Accessible.name: displayText

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: control.Material.buttonHeight
        radius: control.flat || control.editable ? 0 : 8
        color: control.flat || control.editable ? "transparent" : control.Material.dialogColor
        border.width: control.flat || control.editable ? 0 : 1
        border.color: control.visualFocus ? control.Material.accentColor : control.outline

        // Hover and press, where Material would ripple.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: !control.editable
            color: control.Material.foreground
            opacity: !control.enabled ? 0 : control.pressed ? 0.12 : control.hovered ? 0.05 : 0
        }
        // The underline of an editable field.
        Rectangle {
            visible: control.editable
            y: control.baselineOffset - control.topInset
            width: parent.width
            height: control.activeFocus ? 2 : 1
            color: control.activeFocus ? control.Material.accentColor : control.Material.hintTextColor
        }
    }

    popup: Popup {
        y: control.editable ? control.height - 5 : 0
        width: control.width
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding,
                         control.Window.height - topMargin - bottomMargin)
        transformOrigin: Item.Top
        topMargin: 12
        bottomMargin: 12
        padding: 1
        topPadding: 6
        bottomPadding: 6

        Material.theme: control.Material.theme
        Material.accent: control.Material.accent
        Material.primary: control.Material.primary
        Material.elevation: 0

        enter: Transition {
            NumberAnimation { property: "scale"; from: 0.9; easing.type: Easing.OutQuint; duration: 220 }
            NumberAnimation { property: "opacity"; from: 0.0; easing.type: Easing.OutCubic; duration: 150 }
        }
        exit: Transition {
            NumberAnimation { property: "scale"; to: 0.9; easing.type: Easing.OutQuint; duration: 220 }
            NumberAnimation { property: "opacity"; to: 0.0; easing.type: Easing.OutCubic; duration: 150 }
        }

        contentItem: AppListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            ScrollIndicator.vertical: ScrollIndicator { }
        }

        background: Rectangle {
            radius: 8
            color: control.Material.dialogColor
            border.width: 1
            border.color: Qt.rgba(control.Material.foreground.r, control.Material.foreground.g,
                                  control.Material.foreground.b, 0.12)
        }
    }
}
