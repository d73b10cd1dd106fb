// A PIN field: decimal digits only, at most six, shown as "•".
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme

TextField {
    placeholderTextColor: Theme.onSurfaceVariant
    id: field
    property bool large: false

    echoMode: TextInput.Password
    passwordCharacter: "•"
    inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
    validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
    maximumLength: 6
    horizontalAlignment: large ? TextInput.AlignHCenter : TextInput.AlignLeft
    font.pixelSize: large ? 28 : 16
    font.letterSpacing: large ? 12 : 4
    Accessible.name: placeholderText
    Accessible.passwordEdit: true
}
