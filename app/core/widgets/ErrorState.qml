// An error block: "Something went wrong", the message, and a Retry button
// only when retrying is offered.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme

StateMessage {
    id: root

    property bool canRetry: false
    signal retryRequested()

    icon: "error_outline"
    title: L10n.commonErrorTitle
    action: canRetry ? retryButton : null

    Button {
        id: retryButton
        objectName: "retryButton"
        visible: root.canRetry
        text: L10n.commonRetry
        icon.source: ""
        flat: false
        highlighted: false
        background: Rectangle {
            implicitHeight: 40
            radius: 20
            color: retryButton.down ? Qt.darker(Theme.secondaryContainer, 1.1) : Theme.secondaryContainer
            border.width: retryButton.visualFocus ? 2 : 0
            border.color: Theme.tertiary
        }
        leftPadding: 20
        rightPadding: 20
        Accessible.name: L10n.commonRetry
        contentItem: Row {
            spacing: 8
            AppIcon { name: "refresh"; size: 18; color: Theme.onSecondaryContainer; anchors.verticalCenter: parent.verticalCenter }
            Label { text: L10n.commonRetry; color: Theme.onSecondaryContainer; anchors.verticalCenter: parent.verticalCenter }
        }
        onClicked: root.retryRequested()
    }
}
