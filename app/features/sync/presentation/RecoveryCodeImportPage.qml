// Imports the 24 words on a new device after checking them against the
// workspace's registered key; closes with true once the key is stored.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel
    readonly property var vm: viewModel
    property var finished: null

    objectName: "RecoveryCodeImportPage"
    pageTitle: L10n.cloudSyncKeyGateRecovery
    showBack: true
    onBackRequested: {
        if (page.finished) page.finished(false)
        else if (typeof appRouter !== "undefined" && appRouter) appRouter.pop()
    }

    Connections {
        target: page.vm ? page.vm : null
        function onMessage(text) { AppSnackbar.show(text, false) }
        function onDone(result) { if (page.finished) page.finished(result) }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: card.implicitHeight + 48 + page.navInset
        clip: true
        ScrollBar.vertical: ScrollBar {}

        AppCard {
            id: card
            width: Math.min(640, flick.width - 32)
            x: (flick.width - width) / 2
            y: 16
            implicitHeight: content.implicitHeight + 32

            ColumnLayout {
                id: content
                width: parent.width
                spacing: 12
                Label {
                    Layout.fillWidth: true
                    text: L10n.cloudSyncKeyGateRecovery
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 18
                    font.weight: 500
                    color: Theme.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    text: L10n.cloudSyncRecoveryImportHint
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurfaceVariant
                }
                ScrollView {
                    id: scroller
                    Layout.fillWidth: true
                    contentWidth: availableWidth
                    readonly property real lineHeight: input.font.pixelSize * 1.4
                    Layout.preferredHeight: Math.min(5 * lineHeight, Math.max(3 * lineHeight, input.contentHeight)) + 24
                    TextArea {
                        placeholderTextColor: Theme.onSurfaceVariant
                        id: input
                        objectName: "recoveryInput"
                        Accessible.name: L10n.cloudSyncRecoveryImportHint
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhMultiLine
                        font.pixelSize: 15
                        padding: 12
                        color: Theme.onSurface
                        text: page.vm ? page.vm.text : ""
                        onTextChanged: if (page.vm && page.vm.text !== text) page.vm.text = text
                        background: Rectangle {
                            radius: Theme.inputRadius
                            color: "transparent"
                            border.width: input.activeFocus ? 2 : 1
                            border.color: input.activeFocus ? Theme.primary : Theme.outline
                        }
                    }
                }
                AppButton {
                    objectName: "recoveryImport"
                    highlighted: true
                    enabled: page.vm ? !page.vm.importing : false
                    text: L10n.cloudSyncKeyGateRecovery
                    iconComponent: Component { AppIcon { name: "vpn_key"; size: 18; color: Theme.onPrimary } }
                    onClicked: page.vm.importPhrase()
                }
            }
        }
    }
}
