// The extended floating action button: an icon and a label.
import QtQuick
import Cindral.Widgets

AppButton {
    id: fab

    property string iconName: "add"

    highlighted: true
    implicitHeight: 56
    iconComponent: Component { AppIcon { name: fab.iconName; size: 22; color: fab.onAccent } }
}
