// The forwarding mailbox: its card, the mails under three filters page by
// page, selection and mark-read. Subjects and addresses are outside text.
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
    readonly property var vm: viewModel

    objectName: "MailInboxPage"
    pageTitle: L10n.mailTitle
    // Always over the shell on the full-screen stack, whose first page can go back too.
    showBack: true
    onBackRequested: appRouter.pop()
    StackView.onActivated: if (vm) vm.pageActivated()

    actions: [
        ToolButton {
            Accessible.name: L10n.mailManualParseTitle
            ToolTip.visible: hovered
            ToolTip.text: L10n.mailManualParseTitle
            contentItem: AppIcon { Layout.preferredWidth: 22; name: "auto_awesome"; size: 22 }
            onClicked: appRouter.push("/settings/mail/parse")
        },
        ToolButton {
            Accessible.name: L10n.mailModelsTooltip
            ToolTip.visible: hovered
            ToolTip.text: L10n.mailModelsTooltip
            contentItem: AppIcon { Layout.preferredWidth: 22; name: "tune"; size: 22 }
            onClicked: appRouter.push("/settings/mail/models")
        },
        ToolButton {
            Accessible.name: L10n.mailRefresh
            ToolTip.visible: hovered
            ToolTip.text: L10n.mailRefresh
            contentItem: AppIcon { Layout.preferredWidth: 22; name: "refresh"; size: 22 }
            onClicked: page.vm.refresh()
        }
    ]

    PageBridgeConnections { bridge: page.vm ? page.vm.bridge : null }

    readonly property string bodyState: vm ? vm.bodyState : "loading"

    BusyIndicator {
        anchors.centerIn: parent
        visible: page.bodyState === "loading"
        running: visible
        Accessible.name: L10n.mailTitle
    }

    // No mailbox yet.
    ColumnLayout {
        objectName: "mailNoMailbox"
        visible: page.bodyState === "noMailbox"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12
        AppIcon { Layout.preferredWidth: 64; name: "mark_email_unread"; size: 64; color: Theme.primary; Layout.alignment: Qt.AlignHCenter }
        Label {
            Layout.fillWidth: true
            text: L10n.mailApplyMailbox
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 20
            font.weight: 600
            color: Theme.onSurface
        }
        Label {
            Layout.fillWidth: true
            text: L10n.mailApplyMailboxBody
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.onSurfaceVariant
        }
        Label {
            Layout.fillWidth: true
            visible: page.vm && page.vm.errorText.length > 0
            text: page.vm ? page.vm.errorText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.errorText
        }
        AppButton {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.mailApplyMailbox
            icon.source: ""
            highlighted: true
            Accessible.name: L10n.mailApplyMailbox
            onClicked: page.vm.applyMailbox()
        }
        AppButton {
            Layout.alignment: Qt.AlignHCenter
            visible: page.vm && page.vm.errorText.length > 0
            flat: true
            text: L10n.mailRetry
            Accessible.name: L10n.mailRetry
            onClicked: page.vm.refresh()
        }
    }

    // The mailbox with its mails.
    AppListView {
        id: list
        objectName: "mailList"
        visible: page.bodyState !== "loading" && page.bodyState !== "noMailbox"
        anchors.fill: parent
        anchors.bottomMargin: selectionBar.visible ? selectionBar.height : 0
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        model: page.bodyState === "items" && page.vm ? page.vm.items : null
        headerPositioning: ListView.PullBackHeader
        spacing: 6
        bottomMargin: 16 + page.navInset
        onContentYChanged: if (page.vm && page.bodyState === "items")
                               page.vm.scrolled(contentY - originY, Math.max(0, contentHeight - height))
        onDragEnded: if (contentY - originY < -64 && page.vm) page.vm.reloadList()

        header: Column {
            width: list.width
            spacing: 8
            bottomPadding: 8

            AppCard {
                x: 16
                width: parent.width - 32
                ColumnLayout {
                    width: parent.width
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        AppIcon { Layout.preferredWidth: 28; name: "alternate_email"; size: 28; color: Theme.primary }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            RowLayout {
                                spacing: 8
                                Label {
                                    text: L10n.mailSystemMailbox
                                    textFormat: Text.PlainText
                                    font.pixelSize: 16
                                    font.weight: 600
                                    color: Theme.onSurface
                                }
                                Rectangle {
                                    radius: 10
                                    implicitHeight: chip.implicitHeight + 4
                                    implicitWidth: chip.implicitWidth + 16
                                    color: "transparent"
                                    border.width: 1
                                    border.color: page.vm && page.vm.statusActive ? Theme.primary : Theme.outline
                                    Label {
                                        id: chip
                                        anchors.centerIn: parent
                                        text: page.vm ? page.vm.statusText : ""
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: page.vm && page.vm.statusActive ? Theme.primary : Theme.onSurfaceVariant
                                    }
                                }
                            }
                            Label {
                                Layout.fillWidth: true
                                text: L10n.mailForwardHint
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                        }
                        ToolButton {
                            id: menuButton
                            Accessible.name: L10n.mailMailLimits
                            contentItem: AppIcon { Layout.preferredWidth: 22; name: "more_vert"; size: 22 }
                            onClicked: cardMenu.open()
                            AppMenu {
                                id: cardMenu
                                y: menuButton.height
                                MenuItem {
                                    text: page.vm ? page.vm.toggleLabel : ""
                                    onTriggered: page.vm.menuAction("toggle")
                                }
                                MenuItem { text: L10n.mailMailLimits; onTriggered: limitsDialog.open() }
                                MenuItem { text: L10n.mailForwardGuide; onTriggered: guideDialog.open() }
                                MenuItem {
                                    visible: page.vm && page.vm.canRotate
                                    height: visible ? implicitHeight : 0
                                    text: L10n.mailRotate
                                    onTriggered: page.vm.menuAction("rotate")
                                }
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        TextEdit {
                            Layout.fillWidth: true
                            readOnly: true
                            selectByMouse: true
                            text: page.vm ? page.vm.address : ""
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.WrapAnywhere
                            font.pixelSize: 15
                            font.family: "monospace"
                            color: Theme.onSurface
                            Accessible.name: L10n.mailSystemMailbox
                        }
                        ToolButton {
                            Accessible.name: L10n.mailCopy
                            ToolTip.visible: hovered
                            ToolTip.text: L10n.mailCopy
                            contentItem: AppIcon { Layout.preferredWidth: 20; name: "content_copy"; size: 20 }
                            onClicked: page.vm.copyAddress()
                        }
                    }
                }
            }

            TabBar {
                id: filters
                x: 16
                width: parent.width - 32
                currentIndex: page.vm ? ["unread", "read", "all"].indexOf(page.vm.filter) : 0
                Repeater {
                    model: page.vm ? page.vm.filterLabels : []
                    TabButton {
                        required property int index
                        required property string modelData
                        text: modelData
                        font.capitalization: Font.MixedCase
                        Accessible.name: modelData
                        onClicked: page.vm.setFilter(["unread", "read", "all"][index])
                    }
                }
            }

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: page.bodyState === "mailboxLoading"
                running: visible
            }
            Column {
                visible: page.bodyState === "empty"
                width: parent.width
                topPadding: 48
                spacing: 8
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 72; height: 72; radius: 36
                    color: Theme.surfaceContainerHighest
                    AppIcon { anchors.centerIn: parent; name: "inbox"; size: 36; color: Theme.onSurfaceVariant }
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.mailNoMail
                    textFormat: Text.PlainText
                    font.bold: true
                    color: Theme.onSurface
                }
                Label {
                    width: parent.width
                    text: L10n.mailNoMailHint
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.onSurfaceVariant
                }
            }
        }

        delegate: AppListRowCard {
            id: row
            required property int index
            required property string title
            required property bool unread
            required property string subtitle
            required property string day
            required property string time
            required property bool selected
            width: list.width - 32
            x: 16
            implicitHeight: rowContent.implicitHeight + 24

            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Theme.primary
                opacity: row.selected ? 0.14 : 0
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                pressAndHoldInterval: 450
                onClicked: page.vm.tap(row.index)
                onPressAndHold: page.vm.longPress(row.index)
                Accessible.role: Accessible.Button
                activeFocusOnTab: true
                Accessible.name: row.title
            }
            RowLayout {
                id: rowContent
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.margins: 12
                spacing: 12
                CheckBox {
                    visible: page.vm && page.vm.selectionMode
                    enabled: row.unread
                    checked: row.selected
                    Accessible.name: row.title
                    onToggled: page.vm.tap(row.index)
                }
                Rectangle {
                    visible: !(page.vm && page.vm.selectionMode)
                    width: 40; height: 40; radius: 20
                    color: row.unread ? Theme.primaryContainer : Theme.surfaceContainerHighest
                    AppIcon {
                        anchors.centerIn: parent
                        name: row.unread ? "mark_email_unread" : "drafts"
                        size: 22
                        color: row.unread ? Theme.onPrimaryContainer : Theme.onSurfaceVariant
                    }
                    Rectangle {
                        visible: row.unread
                        width: 10; height: 10; radius: 5
                        color: Theme.error
                        anchors.right: parent.right
                        anchors.top: parent.top
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: row.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.weight: row.unread ? 600 : 400
                        color: row.unread ? Theme.onSurface : Theme.onSurfaceVariant
                    }
                    Label {
                        visible: row.subtitle.length > 0
                        text: row.subtitle
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.errorText
                    }
                }
                ColumnLayout {
                    spacing: 2
                    Label {
                        Layout.alignment: Qt.AlignRight
                        text: row.day
                        textFormat: Text.PlainText
                        font.weight: 600
                        color: Theme.onSurface
                    }
                    Label {
                        Layout.alignment: Qt.AlignRight
                        text: row.time
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }

        footer: Item {
            width: list.width
            height: 48
            visible: page.bodyState === "items"
            BusyIndicator {
                anchors.centerIn: parent
                height: 32
                visible: page.vm && page.vm.footer === "loadingMore"
                running: visible
            }
            Label {
                anchors.centerIn: parent
                width: parent.width - 32
                visible: page.vm && page.vm.footer === "text"
                text: page.vm ? page.vm.footerText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }
    }

    Rectangle {
        id: selectionBar
        visible: page.vm && page.vm.selectionMode && page.bodyState !== "loading" && page.bodyState !== "noMailbox"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: page.navInset
        height: 64
        color: Theme.surfaceContainerHighest
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: page.vm ? page.vm.selectedText : ""
                textFormat: Text.PlainText
                color: Theme.onSurface
            }
            AppButton {
                flat: true
                text: L10n.mailCancel
                Accessible.name: L10n.mailCancel
                onClicked: page.vm.toggleSelection()
            }
            AppButton {
                highlighted: true
                enabled: page.vm && page.vm.selectedCount > 0
                text: L10n.mailMarkRead
                Accessible.name: L10n.mailMarkRead
                onClicked: page.vm.markSelected()
            }
        }
    }

    AppDialog {
        id: limitsDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 400, 420)
        modal: true
        title: L10n.mailMailLimits
        contentItem: ColumnLayout {
            spacing: 8
            Repeater {
                model: page.vm ? page.vm.limitLines : []
                Label {
                    required property int index
                    required property string modelData
                    Layout.fillWidth: true
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: index === 4 ? Theme.onSurfaceVariant : Theme.onSurface
                }
            }
        }
        footer: DialogFooter {
            showSave: false
            cancelText: L10n.commonClose
            onCancelClicked: limitsDialog.close()
        }
    }

    AppDialog {
        id: guideDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 400, 480)
        height: Math.min(parent ? parent.height - 64 : 400, 420)
        modal: true
        title: L10n.mailForwardGuide
        contentItem: ScrollView {
            clip: true
            ColumnLayout {
                width: guideDialog.availableWidth
                spacing: 12
                Repeater {
                    model: [L10n.mailForwardGuideGmail, L10n.mailForwardGuideICloud, L10n.mailForwardGuideOutlook]
                    Label {
                        required property string modelData
                        Layout.fillWidth: true
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.onSurface
                    }
                }
            }
        }
        footer: DialogFooter {
            showSave: false
            cancelText: L10n.commonClose
            onCancelClicked: guideDialog.close()
        }
    }
}
