// Moves the sync key between two devices of one account. The new device
// shows a pairing id, a code, their QR code and a check code; the old
// device types the id and code, compares the check code and approves.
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
    // The route's argument (the view model reads the same from the route).
    property string role
    readonly property var vm: viewModel
    // Set by whoever opened the page as the new device: called with the result.
    property var finished: null

    objectName: "PairingPage"
    pageTitle: L10n.cloudSyncPairing
    showBack: true
    onBackRequested: {
        if (page.finished) page.finished(false)
        else if (typeof appRouter !== "undefined" && appRouter) appRouter.pop()
    }

    // A "waiting for approval" left from an earlier Refresh is stale once
    // the key came.
    readonly property bool completed: vm ? vm.completed : false
    onCompletedChanged: if (completed) AppSnackbar.hide()

    Connections {
        target: page.vm ? page.vm : null
        function onMessage(text) { AppSnackbar.show(text, false) }
        function onDone(result) { if (page.finished) page.finished(result) }
    }

    component Spinner: BusyIndicator { implicitWidth: 18; implicitHeight: 18; running: true }
    component Heading: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 18
        font.weight: 500
        color: Theme.onSurface
    }
    component Body: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.onSurfaceVariant
    }
    // Selectable, for copying the id and the code by hand.
    component Field: TextEdit {
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font.pixelSize: 15
        color: Theme.onSurface
        selectionColor: Theme.primaryContainer
        selectedTextColor: Theme.onPrimaryContainer
    }
    component CheckCode: ColumnLayout {
        property string code
        Layout.fillWidth: true
        spacing: 4
        Label {
            text: L10n.cloudSyncPairingCheckCode
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.onSurfaceVariant
        }
        Label {
            objectName: "pairingCheckCode"
            Layout.fillWidth: true
            text: parent.code
            textFormat: Text.PlainText
            // Twenty-four digits: on a narrow window the groups wrap.
            wrapMode: Text.Wrap
            font.pixelSize: 22
            font.weight: 600
            font.letterSpacing: 1
            font.family: "monospace"
            color: Theme.primary
            Accessible.name: L10n.cloudSyncPairingCheckCode + " " + parent.code
        }
        Body { text: L10n.cloudSyncPairingCheckShowHint }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48 + page.navInset
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(640, flick.width - 32)
            x: (flick.width - width) / 2
            y: 16

            AppCard {
                Layout.fillWidth: true
                implicitHeight: (page.vm && page.vm.newDevice ? newCard.implicitHeight : oldCard.implicitHeight) + 32

                // The new device.
                ColumnLayout {
                    id: newCard
                    visible: page.vm ? page.vm.newDevice : false
                    width: parent.width
                    spacing: 12

                    Heading { text: L10n.cloudSyncPairingNewDevice }
                    Body { text: L10n.cloudSyncPairingIntroNew }
                    AppButton {
                        objectName: "pairingCreate"
                        highlighted: true
                        enabled: page.vm ? !page.vm.creating : false
                        text: L10n.cloudSyncPairingCreate
                        iconComponent: page.vm && page.vm.creating ? spinner : qrGlyph
                        onClicked: page.vm.createInvite()
                        Component { id: spinner; Spinner {} }
                        Component { id: qrGlyph; AppIcon { name: "qr_code"; size: 18; color: Theme.onPrimary } }
                    }

                    // Completed.
                    RowLayout {
                        visible: page.vm ? page.vm.completed : false
                        Layout.fillWidth: true
                        spacing: 12
                        AppIcon { name: "check_circle"; color: Theme.primary }
                        Body { text: L10n.cloudSyncPairingApprovedDesc; color: Theme.onSurface }
                    }
                    AppButton {
                        objectName: "pairingDone"
                        visible: page.vm ? page.vm.completed : false
                        Layout.alignment: Qt.AlignRight
                        highlighted: true
                        text: L10n.commonDone
                        iconComponent: Component { AppIcon { name: "check"; size: 18; color: Theme.onPrimary } }
                        onClicked: page.vm.finish()
                    }

                    // Waiting for the old device.
                    ColumnLayout {
                        visible: page.vm ? page.vm.hasInvite && !page.vm.completed : false
                        Layout.fillWidth: true
                        spacing: 10
                        Rectangle {
                            Layout.alignment: Qt.AlignHCenter
                            implicitWidth: 232
                            implicitHeight: 232
                            color: "white"
                            radius: 8
                            Image {
                                objectName: "pairingQr"
                                anchors.fill: parent
                                anchors.margins: 4
                                source: page.vm ? page.vm.qrImageUrl : ""
                                fillMode: Image.PreserveAspectFit
                                smooth: false
                                mipmap: false
                                Accessible.role: Accessible.Graphic
                                Accessible.name: L10n.cloudSyncPairingScanHint
                            }
                        }
                        Body {
                            text: L10n.cloudSyncPairingScanHint
                            horizontalAlignment: Text.AlignHCenter
                        }
                        Field { text: L10n.cloudSyncPairingPairId + ": " + (page.vm ? page.vm.pairId : "") }
                        Field { text: L10n.cloudSyncPairingCode + ": " + (page.vm ? page.vm.code : "") }
                        CheckCode { code: page.vm ? page.vm.checkCode : "" }
                        Label {
                            objectName: "pairingStatus"
                            Layout.fillWidth: true
                            text: page.vm ? page.vm.statusText : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: page.vm && page.vm.expired ? Theme.errorText : Theme.onSurface
                        }
                        AppButton {
                            objectName: "pairingRefresh"
                            visible: page.vm ? !page.vm.expired : false
                            enabled: page.vm ? !page.vm.refreshing : false
                            text: L10n.cloudSyncPairingRefresh
                            iconComponent: page.vm && page.vm.refreshing ? spinner2 : refreshGlyph
                            onClicked: page.vm.refresh()
                            Component { id: spinner2; Spinner {} }
                            Component { id: refreshGlyph; AppIcon { name: "refresh"; size: 18; color: Theme.primary } }
                        }
                    }
                }

                // The old device.
                ColumnLayout {
                    id: oldCard
                    visible: page.vm ? !page.vm.newDevice : false
                    width: parent.width
                    spacing: 12

                    Heading { text: L10n.cloudSyncPairingApproveDevice }
                    Body { text: L10n.cloudSyncPairingIntroApprove }
                    AppTextField {
                        objectName: "pairingPairIdInput"
                        Layout.fillWidth: true
                        label: L10n.cloudSyncPairingPairId
                        text: page.vm ? page.vm.pairIdInput : ""
                        onTextChanged: if (page.vm) page.vm.pairIdInput = text
                        inputMethodHints: Qt.ImhNoPredictiveText
                    }
                    AppTextField {
                        objectName: "pairingCodeInput"
                        Layout.fillWidth: true
                        label: L10n.cloudSyncPairingCode
                        text: page.vm ? page.vm.codeInput : ""
                        onTextChanged: if (page.vm) page.vm.codeInput = text
                        inputMethodHints: Qt.ImhDigitsOnly
                    }
                    AppButton {
                        objectName: "pairingCheck"
                        visible: page.vm ? !page.vm.sessionChecked : true
                        enabled: page.vm ? !page.vm.checking : false
                        text: L10n.cloudSyncPairingCheck
                        iconComponent: page.vm && page.vm.checking ? spinner3 : arrowGlyph
                        onClicked: page.vm.check()
                        Component { id: spinner3; Spinner {} }
                        Component { id: arrowGlyph; AppIcon { name: "arrow_forward"; size: 18; color: Theme.primary } }
                    }
                    AppTextField {
                        objectName: "pairingCheckCodeInput"
                        visible: page.vm ? page.vm.sessionChecked : false
                        Layout.fillWidth: true
                        label: L10n.cloudSyncPairingCheckInput
                        text: page.vm ? page.vm.checkCodeInput : ""
                        onTextChanged: if (page.vm) page.vm.checkCodeInput = text
                        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
                    }
                    Body {
                        visible: page.vm ? page.vm.sessionChecked : false
                        text: L10n.cloudSyncPairingCheckHint
                    }
                    AppButton {
                        objectName: "pairingApprove"
                        visible: page.vm ? page.vm.sessionChecked : false
                        enabled: page.vm ? !page.vm.approving && page.vm.checkCodeInput.trim().length > 0 : false
                        text: L10n.cloudSyncPairingApprove
                        iconComponent: page.vm && page.vm.approving ? spinner4 : checkGlyph
                        onClicked: page.vm.approve()
                        Component { id: spinner4; Spinner {} }
                        Component { id: checkGlyph; AppIcon { name: "check"; size: 18; color: Theme.primary } }
                    }
                }
            }
        }
    }
}
