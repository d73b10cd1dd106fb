// One forwarded mail, or pasted text, beside the trade read from it and the
// form that books it. Mail texts are outside text; the HTML part is never
// shown.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/accounts/presentation"

AppPage {
    id: page

    property var viewModel
    // The route's arguments; the view model already holds them.
    property string mailId
    property bool pastedText
    readonly property var vm: viewModel
    readonly property string bodyState: vm ? vm.bodyState : "loading"

    objectName: "MailReviewPage"
    pageTitle: vm ? vm.title : ""
    showBack: true
    onBackRequested: { if (!page.vm || !page.vm.handleBack()) appRouter.pop() }
    Keys.onEscapePressed: (event) => { if (page.vm && page.vm.handleBack()) event.accepted = true }

    actions: [
        ToolButton {
            visible: page.vm && page.vm.manual && page.bodyState === "result"
            Accessible.name: L10n.mailResetInput
            ToolTip.visible: hovered
            ToolTip.text: L10n.mailResetInput
            contentItem: AppIcon { Layout.preferredWidth: 22; name: "edit"; size: 22 }
            onClicked: page.vm.resetManual()
        },
        ToolButton {
            visible: page.vm && !page.vm.manual
            Accessible.name: L10n.mailMarkReadTooltip
            ToolTip.visible: hovered
            ToolTip.text: L10n.mailMarkReadTooltip
            contentItem: AppIcon { Layout.preferredWidth: 22; name: "done_all"; size: 22 }
            onClicked: page.vm.markRead()
        }
    ]

    PageBridgeConnections { bridge: page.vm ? page.vm.bridge : null }
    Connections {
        target: page.vm
        ignoreUnknownSignals: true
        function onCloseRequested(result) { appRouter.pop() }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: page.bodyState === "loading"
        running: visible
    }

    // The paste box.
    Flickable {
        visible: page.bodyState === "paste"
        anchors.fill: parent
        contentHeight: pasteColumn.implicitHeight + 32
        clip: true
        ColumnLayout {
            id: pasteColumn
            x: 16
            y: 16
            width: Math.min(parent.width - 32, 760)
            spacing: 12
            RowLayout {
                spacing: 12
                Rectangle {
                    width: 40; height: 40; radius: 10
                    color: Theme.primaryContainer
                    AppIcon { anchors.centerIn: parent; name: "auto_awesome"; color: Theme.onPrimaryContainer }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { text: L10n.mailManualInputTitle; textFormat: Text.PlainText; font.bold: true; color: Theme.onSurface }
                    Label {
                        Layout.fillWidth: true
                        text: L10n.mailManualInputHint
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                }
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: 300
                TextArea {
                    placeholderTextColor: Theme.onSurfaceVariant
                    id: pasteArea
                    text: page.vm ? page.vm.manualText : ""
                    onTextChanged: if (page.vm && page.vm.manualText !== text) page.vm.manualText = text
                    placeholderText: L10n.mailManualContent
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    Accessible.name: L10n.mailManualContent
                    color: Theme.onSurface
                    background: Rectangle {
                        radius: 12
                        color: "transparent"
                        border.width: 1
                        border.color: pasteArea.activeFocus ? Theme.primary : Theme.outlineVariant
                    }
                }
            }
            AppButton {
                text: L10n.mailPasteClipboard
                flat: true
                Accessible.name: L10n.mailPasteClipboard
                onClicked: page.vm.pasteManual()
            }
            AppButton {
                Layout.fillWidth: true
                highlighted: true
                text: L10n.mailParseContent
                Accessible.name: L10n.mailParseContent
                onClicked: page.vm.parseManual()
            }
        }
    }

    // The load failed.
    ColumnLayout {
        visible: page.bodyState === "error"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 12
        TextEdit {
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            text: page.vm ? page.vm.errorText : ""
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            horizontalAlignment: TextEdit.AlignHCenter
            color: Theme.onSurface
        }
        AppButton {
            Layout.alignment: Qt.AlignHCenter
            highlighted: true
            text: L10n.mailRetry
            Accessible.name: L10n.mailRetry
            onClicked: page.vm.load()
        }
    }

    // The mail (or the pasted text) above the form.
    ColumnLayout {
        visible: page.bodyState === "result"
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(page.height * 0.34, 260)
            Layout.margins: 12
            radius: 12
            color: "transparent"
            border.width: 1
            border.color: Theme.outlineVariant
            Flickable {
                id: preview
                anchors.fill: parent
                anchors.margins: 12
                clip: true
                contentHeight: previewColumn.implicitHeight
                ScrollBar.vertical: ScrollBar {}
                ColumnLayout {
                    id: previewColumn
                    width: preview.width
                    spacing: 6
                    RowLayout {
                        visible: page.vm && page.vm.manual
                        spacing: 6
                        AppIcon { Layout.preferredWidth: 20; name: "article"; size: 20 }
                        Label { text: L10n.mailManualPreviewTitle; textFormat: Text.PlainText; font.bold: true; color: Theme.onSurface }
                    }
                    Label {
                        visible: page.vm && !page.vm.manual
                        Layout.fillWidth: true
                        text: page.vm ? page.vm.previewSubject : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 18
                        font.weight: 600
                        color: Theme.onSurface
                    }
                    Label {
                        visible: page.vm && !page.vm.manual
                        Layout.fillWidth: true
                        text: page.vm ? page.vm.previewSender : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                    Rectangle { visible: page.vm && !page.vm.manual; Layout.fillWidth: true; height: 1; color: Theme.outlineVariant }
                    TextEdit {
                        Layout.fillWidth: true
                        readOnly: true
                        selectByMouse: true
                        text: page.vm ? page.vm.previewText : ""
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 13
                        color: Theme.onSurface
                    }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.outlineVariant }

        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: page.bodyState === "result"
            sourceComponent: page.vm && page.vm.rawStored ? formComponent : noRawComponent
        }
    }

    Component {
        id: formComponent
        MailBookingForm {
            review: page.vm
            form: page.vm ? page.vm.form : null
        }
    }

    Component {
        id: noRawComponent
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 460)
                spacing: 12
                AppIcon { Layout.preferredWidth: 56; Layout.alignment: Qt.AlignHCenter; name: "warning_amber"; size: 56; color: Theme.error }
                Label {
                    Layout.fillWidth: true
                    text: page.vm ? page.vm.noRawMessage : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.onSurface
                }
                AppButton {
                    Layout.alignment: Qt.AlignHCenter
                    highlighted: true
                    text: L10n.mailMarkReadDone
                    Accessible.name: L10n.mailMarkReadDone
                    onClicked: page.vm.markRead()
                }
            }
        }
    }
}
