// This device's sync key as 24 words, loaded only on request, masked
// until shown; Copy puts the words on the clipboard in the clear.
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

    objectName: "RecoveryCodePage"
    pageTitle: L10n.cloudSyncRecoveryCode
    showBack: true
    onBackRequested: if (typeof appRouter !== "undefined" && appRouter) appRouter.pop()

    Connections {
        target: page.vm ? page.vm : null
        function onMessage(text) { AppSnackbar.show(text, false) }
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
                    text: L10n.cloudSyncRecoveryShow
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 18
                    font.weight: 500
                    color: Theme.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    text: L10n.cloudSyncRecoveryWarning
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurfaceVariant
                }
                AppButton {
                    objectName: "recoveryLoad"
                    visible: page.vm ? !page.vm.loaded : false
                    enabled: page.vm ? !page.vm.loading : false
                    highlighted: true
                    text: L10n.cloudSyncRecoveryShow
                    iconComponent: Component { AppIcon { name: "vpn_key"; size: 18; color: Theme.onPrimary } }
                    onClicked: page.vm.loadPhrase()
                }
                Rectangle {
                    visible: page.vm ? page.vm.loaded : false
                    Layout.fillWidth: true
                    implicitHeight: phrase.implicitHeight + 24
                    radius: 12
                    color: Theme.surfaceContainerHighest
                    TextEdit {
                        id: phrase
                        objectName: "recoveryPhrase"
                        Accessible.name: L10n.cloudSyncRecoveryCode
                        anchors.fill: parent
                        anchors.margins: 12
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 15
                        color: Theme.onSurface
                        selectionColor: Theme.primaryContainer
                        selectedTextColor: Theme.onPrimaryContainer
                        text: page.vm ? page.vm.shownText : ""
                    }
                }
                Flow {
                    visible: page.vm ? page.vm.loaded : false
                    Layout.fillWidth: true
                    spacing: 8
                    AppButton {
                        objectName: "recoveryToggle"
                        flat: true
                        text: page.vm && page.vm.revealed ? L10n.commonHide : L10n.cloudSyncRecoveryShow
                        onClicked: page.vm.toggleRevealed()
                    }
                    AppButton {
                        objectName: "recoveryCopy"
                        flat: true
                        text: L10n.cloudSyncRecoveryCopy
                        onClicked: page.vm.copy()
                    }
                }
            }
        }
    }
}
