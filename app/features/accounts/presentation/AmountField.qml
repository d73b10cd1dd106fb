// A decimal amount with the currency code at its end.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppTextField {
    id: field

    property string currency

    Layout.fillWidth: true
    placeholderText: label + " (" + L10n.commonOptional + ")"
    inputMethodHints: Qt.ImhFormattedNumbersOnly
    rightPadding: 14 + suffix.implicitWidth + 8

    Label {
        id: suffix
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: field.currency
        textFormat: Text.PlainText
        color: Theme.onSurfaceVariant
    }
}
