// The dashboard's cloud copy: upload it, or restore it merged or whole,
// after a fresh pull and a preview that lets the user settle conflicts.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel
    readonly property var vm: viewModel

    objectName: "DashboardSyncPage"
    pageTitle: L10n.dashboardBackupTitle
    showBack: typeof appRouter !== "undefined" && appRouter ? appRouter.canPop() : false
    onBackRequested: if (typeof appRouter !== "undefined" && appRouter) appRouter.pop()

    Connections {
        target: page.vm
        function onToast(text) { AppToast.show(text) }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: list.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: list
            x: (scroller.width - width) / 2
            y: 16
            width: Math.min(scroller.width - 32, 820)
            spacing: 16

            // Status card.
            AppCard {
                Layout.fillWidth: true
                implicitHeight: statusCol.implicitHeight + 32
                ColumnLayout {
                    id: statusCol
                    width: parent.width
                    spacing: 12
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        AppIcon { name: "cloud_queue"; size: 22; color: Theme.primary }
                        Label {
                            Layout.fillWidth: true
                            text: L10n.dashboardBackupSubtitle
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.bold: true
                            color: Theme.onSurface
                        }
                    }
                    // Signed out nothing is backed up: the sign-in line below stands
                    // in for the status.
                    Rectangle {
                        objectName: "backupStatus"
                        Layout.fillWidth: true
                        visible: page.vm && page.vm.signedIn
                        readonly property color tone: page.vm && page.vm.conflictNotice ? Theme.tertiary
                                                    : page.vm && page.vm.pendingBackup ? Theme.primary : Theme.secondary
                        implicitHeight: strip.implicitHeight + 16
                        radius: 8
                        color: Qt.alpha(tone, 0.12)
                        RowLayout {
                            id: strip
                            anchors.fill: parent
                            anchors.margins: 8
                            spacing: 8
                            AppIcon {
                                name: page.vm && page.vm.conflictNotice ? "sync_problem"
                                    : page.vm && page.vm.pendingBackup ? "cloud_upload" : "cloud_done"
                                size: 20
                                color: parent.parent.tone
                            }
                            Label {
                                Layout.fillWidth: true
                                text: page.vm && page.vm.conflictNotice ? L10n.dashboardSyncConflictNotice
                                    : page.vm && page.vm.pendingBackup ? L10n.dashboardBackupPendingStatus
                                    : L10n.dashboardBackupUpToDateStatus
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                color: page.vm && page.vm.conflictNotice ? Theme.tertiaryText : Theme.onSurface
                            }
                        }
                    }
                    Label {
                        objectName: "syncMessage"
                        Layout.fillWidth: true
                        visible: page.vm && page.vm.message.length > 0
                        text: page.vm ? page.vm.message : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.errorText
                    }
                    Flow {
                        Layout.fillWidth: true
                        visible: page.vm && page.vm.signedIn
                        spacing: 8
                        AppButton {
                            highlighted: true
                            enabled: !page.vm.busy
                            icon.name: "cloud_upload"
                            text: page.vm.conflictNotice ? L10n.dashboardApplyAndUpload : L10n.dashboardUploadAction
                            onClicked: page.vm.upload()
                        }
                        AppButton {
                            enabled: !page.vm.busy
                            icon.name: "cloud_download"
                            text: L10n.dashboardRestoreAction
                            onClicked: page.vm.restore()
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: page.vm && !page.vm.signedIn
                        text: L10n.dashboardSyncSignInRequired
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.onSurfaceVariant
                    }
                    AppButton {
                        visible: page.vm && !page.vm.signedIn
                        highlighted: true
                        icon.name: "login"
                        text: L10n.dashboardSyncGoToSignIn
                        onClicked: if (typeof appRouter !== "undefined" && appRouter) appRouter.replace("/settings/sync")
                    }
                }
            }

            ProgressBar {
                Layout.fillWidth: true
                visible: page.vm && page.vm.busy
                indeterminate: true
            }

            // Preview panel.
            AppCard {
                Layout.fillWidth: true
                visible: page.vm && page.vm.panelAction.length > 0
                implicitHeight: panelCol.implicitHeight + 32
                ColumnLayout {
                    id: panelCol
                    width: parent.width
                    spacing: 12
                    RowLayout {
                        spacing: 8
                        AppIcon {
                            name: page.vm && page.vm.panelHasConflicts ? "sync_problem" : "check_circle"
                            size: 22
                            color: page.vm && page.vm.panelHasConflicts ? Theme.tertiary : Theme.primary
                        }
                        Label {
                            Layout.fillWidth: true
                            text: page.vm && page.vm.panelHasConflicts ? L10n.dashboardSyncConflictTitle
                                                                       : L10n.dashboardSyncNoConflict
                            textFormat: Text.PlainText
                            font.bold: true
                            wrapMode: Text.WordWrap
                            color: Theme.onSurface
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: page.vm && page.vm.panelHasConflicts
                        text: L10n.dashboardSyncConflictMessage
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.onSurfaceVariant
                    }
                    Flow {
                        Layout.fillWidth: true
                        visible: page.vm && page.vm.panelHasConflicts
                        spacing: 8
                        AppButton { flat: true; text: L10n.dashboardKeepAllLocal; onClicked: page.vm.keepAllLocal() }
                        AppButton { flat: true; text: L10n.dashboardUseAllCloud; onClicked: page.vm.useAllCloud() }
                    }
                    Repeater {
                        model: page.vm ? page.vm.conflicts : []
                        Rectangle {
                            id: row
                            required property var modelData
                            Layout.fillWidth: true
                            implicitHeight: rowCol.implicitHeight + 24
                            radius: 12
                            color: "transparent"
                            border.width: 1
                            border.color: Theme.outlineVariant
                            ColumnLayout {
                                id: rowCol
                                anchors.fill: parent
                                anchors.margins: 12
                                spacing: 8
                                Label {
                                    Layout.fillWidth: true
                                    text: row.modelData.title
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    wrapMode: Text.WordWrap
                                    color: Theme.onSurface
                                }
                                ScrollView {
                                    Layout.fillWidth: true
                                    contentHeight: seg.implicitHeight
                                    ScrollBar.horizontal.policy: ScrollBar.AsNeeded
                                    Row {
                                        id: seg
                                        spacing: 0
                                        ButtonGroup { id: choiceGroup }
                                        Repeater {
                                            model: [{ value: "local", label: L10n.dashboardKeepLocal },
                                                    { value: "remote", label: L10n.dashboardUseCloud }]
                                            AppButton {
                                                required property var modelData
                                                checkable: true
                                                ButtonGroup.group: choiceGroup
                                                checked: row.modelData.choice === modelData.value
                                                highlighted: checked
                                                text: modelData.label
                                                onClicked: page.vm.setChoice(row.modelData.key, modelData.value)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: page.vm && page.vm.panelAction === "restore"
                        text: L10n.dashboardRestoreHint
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.onSurfaceVariant
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        AppButton {
                            visible: page.vm && page.vm.panelAction === "upload"
                            highlighted: true
                            enabled: !page.vm.busy
                            icon.name: "cloud_upload"
                            text: page.vm && page.vm.panelHasConflicts ? L10n.dashboardApplyAndUpload
                                                                       : L10n.dashboardUploadAction
                            onClicked: page.vm.applyUpload()
                        }
                        AppButton {
                            visible: page.vm && page.vm.panelAction === "restore"
                            highlighted: true
                            enabled: !page.vm.busy
                            icon.name: "merge"
                            text: L10n.dashboardMergeToLocal
                            onClicked: page.vm.mergeIntoLocal()
                        }
                        AppButton {
                            visible: page.vm && page.vm.panelAction === "restore"
                            enabled: !page.vm.busy
                            icon.name: "cloud_download"
                            text: L10n.dashboardOverwriteLocal
                            onClicked: page.vm.overwriteLocal()
                        }
                        AppButton { flat: true; text: L10n.commonCancel; onClicked: page.vm.cancelPanel() }
                    }
                }
            }

            // Help card.
            AppCard {
                Layout.fillWidth: true
                implicitHeight: helpCol.implicitHeight + 32
                ColumnLayout {
                    id: helpCol
                    width: parent.width
                    spacing: 8
                    Label {
                        Layout.fillWidth: true
                        text: L10n.dashboardSyncHelpTitle
                        textFormat: Text.PlainText
                        font.bold: true
                        color: Theme.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        text: L10n.dashboardSyncHelpBody
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }
    }
}
