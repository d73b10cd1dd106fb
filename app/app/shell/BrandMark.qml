// The product mark: white on dark themes, dark on light ones.
import QtQuick
import Cindral.Theme

Image {
    property int size: 40

    width: size
    height: size
    sourceSize: Qt.size(size * 2, size * 2)
    fillMode: Image.PreserveAspectFit
    source: Theme.dark ? "qrc:/cindral/app/shell/assets/images/cindral_mark_white.png"
                       : "qrc:/cindral/app/shell/assets/images/cindral_mark_dark.png"
    Accessible.role: Accessible.Graphic
    Accessible.name: "Cindral"
}
