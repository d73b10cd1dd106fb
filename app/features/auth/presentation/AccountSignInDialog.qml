// The account and password sign-in. Validates only on submit; clicking
// outside dismisses it like cancel.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Widgets

AppDialog {
    id: dialog
    objectName: "accountSignInDialog"

    // AccountSignInDialogModel.
    property QtObject model

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    title: L10n.settingsAccountLogin

    function submit() { dialog.model.submit(accountField.text, passwordField.text) }

    Connections {
        target: dialog.model
        function onFinished() { dialog.close() }
    }
    onRejected: if (dialog.model) dialog.model.cancel()
    onClosed: if (dialog.model) dialog.model.cancel()

    ScrollView {
        implicitWidth: 340
        implicitHeight: Math.min(fields.implicitHeight, dialog.parent ? dialog.parent.height * 0.6 : fields.implicitHeight)
        clip: true

        ColumnLayout {
            id: fields
            width: 340
            spacing: 12

            TextField {
                placeholderTextColor: Theme.onSurfaceVariant
                id: accountField
                objectName: "accountSignInAccount"
                Layout.fillWidth: true
                placeholderText: L10n.accountSignInAccountLabel
                Accessible.name: L10n.accountSignInAccountLabel
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                focus: true
                onAccepted: passwordField.forceActiveFocus()
            }
            Label {
                objectName: "accountSignInAccountError"
                visible: text.length > 0
                text: dialog.model ? dialog.model.accountError : ""
                textFormat: Text.PlainText
                color: dialog.Material.color(Material.Red)
                Layout.topMargin: -8
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                TextField {
                    placeholderTextColor: Theme.onSurfaceVariant
                    id: passwordField
                    objectName: "accountSignInPassword"
                    Layout.fillWidth: true
                    placeholderText: L10n.accountSignInPasswordLabel
                    Accessible.name: L10n.accountSignInPasswordLabel
                    echoMode: dialog.model && dialog.model.obscurePassword ? TextInput.Password : TextInput.Normal
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onAccepted: dialog.submit()
                }
                ToolButton {
                    id: eyeToggle
                    objectName: "accountSignInToggleObscure"
                    readonly property bool hidden: dialog.model ? dialog.model.obscurePassword : true
                    Accessible.name: hidden ? L10n.accountSignInShowPassword : L10n.accountSignInHidePassword
                    ToolTip.visible: hovered
                    ToolTip.text: Accessible.name
                    contentItem: Item {
                        implicitWidth: 24
                        implicitHeight: 24
                        EyeIcon {
                            anchors.centerIn: parent
                            crossed: !eyeToggle.hidden
                            color: dialog.Material.foreground
                        }
                    }
                    onClicked: dialog.model.toggleObscure()
                }
            }
            Label {
                objectName: "accountSignInPasswordError"
                visible: text.length > 0
                text: dialog.model ? dialog.model.passwordError : ""
                textFormat: Text.PlainText
                color: dialog.Material.color(Material.Red)
                Layout.topMargin: -8
            }
        }
    }

    footer: DialogFooter {
        cancelObjectName: "accountSignInCancel"
        saveObjectName: "accountSignInSubmit"
        saveText: L10n.accountSignInSubmit
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.submit()
    }

    onOpened: accountField.forceActiveFocus()
}
