// The health of the encrypted sync: the local state, the server's figures
// with the backlog and a guide to them, then the dead letters and the
// conflicts with their actions. With focusIssues only the two lists.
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
    property bool focusIssues: false
    readonly property bool full: vm ? !vm.focusIssues : false

    objectName: "SyncDiagnosticsPage"
    pageTitle: L10n.cloudSyncDiagnostics
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    Connections {
        target: page.vm ? page.vm : null
        function onMessage(text) { AppSnackbar.show(text, false) }
    }

    component CardTitle: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.pixelSize: 17
        font.weight: 500
        color: Theme.onSurface
    }
    component Line: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.onSurface
    }
    component Card: AppCard {
        default property alias rows: inner.data
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        padding: 0
        implicitHeight: inner.implicitHeight + 32
        ColumnLayout {
            id: inner
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 4
        }
    }
    component HelpRow: ColumnLayout {
        property string title
        property string description
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 2
        Label { Layout.fillWidth: true; text: parent.title; textFormat: Text.PlainText; font.pixelSize: 14; font.weight: 700; color: Theme.onSurface }
        Label { Layout.fillWidth: true; text: parent.description; textFormat: Text.PlainText; wrapMode: Text.Wrap; font.pixelSize: 13; color: Theme.onSurfaceVariant }
    }

    Label {
        anchors.centerIn: parent
        visible: page.vm ? !page.vm.signedIn : false
        text: L10n.failureUnauthorized
        textFormat: Text.PlainText
        color: Theme.onSurfaceVariant
    }

    Flickable {
        id: flick
        anchors.fill: parent
        visible: page.vm ? page.vm.signedIn : false
        contentHeight: column.implicitHeight + 32 + page.navInset
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(760, flick.width)
            x: (flick.width - width) / 2
            spacing: 8

            Item { implicitHeight: 8; visible: page.full }
            Card {
                visible: page.full
                CardTitle { text: L10n.cloudSyncSyncState }
                Item { implicitHeight: 4 }
                Repeater {
                    model: page.vm ? page.vm.stateLines : []
                    Line { required property string modelData; text: modelData }
                }
                Line {
                    objectName: "syncDiagnosticsLastError"
                    visible: text.length > 0
                    text: page.vm ? page.vm.lastErrorLine : ""
                    color: Theme.error
                }
            }
            Card {
                visible: page.full
                RowLayout {
                    Layout.fillWidth: true
                    CardTitle { text: L10n.cloudSyncRemoteStatus }
                    ToolButton {
                        objectName: "diagnosticsRefresh"
                        Accessible.name: L10n.mailRefresh
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.mailRefresh
                        contentItem: AppIcon { name: "refresh"; color: Theme.onSurface }
                        onClicked: page.vm.refreshRemote()
                    }
                }
                ProgressBar {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    visible: page.vm ? page.vm.remoteState === "loading" : false
                    indeterminate: true
                }
                Line {
                    visible: page.vm ? page.vm.remoteState === "error" : false
                    text: L10n.cloudSyncRemoteUnavailable
                    color: Theme.error
                }
                Repeater {
                    model: page.vm && page.vm.remoteState === "data" ? page.vm.remoteLines : []
                    Line { required property string modelData; text: modelData }
                }
                Line {
                    visible: page.vm ? page.vm.remoteState === "data" : false
                    Layout.topMargin: 6
                    text: page.vm ? page.vm.lagLine : ""
                    font.weight: 600
                    color: page.vm && page.vm.lagging ? Theme.error : Theme.onSurface
                }
            }
            Card {
                visible: page.full
                CardTitle { text: L10n.cloudSyncParamHelpTitle }
                HelpRow { title: L10n.cloudSyncParamLatestSeqTitle; description: L10n.cloudSyncParamLatestSeqDescription }
                HelpRow { title: L10n.cloudSyncParamEventCountTitle; description: L10n.cloudSyncParamEventCountDescription }
                HelpRow { title: L10n.cloudSyncParamCursorTitle; description: L10n.cloudSyncParamCursorDescription }
                HelpRow { title: L10n.cloudSyncParamLastAckTitle; description: L10n.cloudSyncParamLastAckDescription }
                HelpRow { title: L10n.cloudSyncParamSnapshotTitle; description: L10n.cloudSyncParamSnapshotDescription }
                HelpRow { title: L10n.cloudSyncParamLagTitle; description: L10n.cloudSyncParamLagDescription }
            }

            AppSectionHeader { title: L10n.cloudSyncDeadLetters }
            AppGroupedSection {
                Layout.fillWidth: true
                SyncNavRow {
                    visible: page.vm ? page.vm.deadLetters.length === 0 : true
                    iconName: "check_circle"
                    iconColor: Theme.primary
                    title: L10n.cloudSyncNoDeadLetters
                    showChevron: false
                }
                Repeater {
                    model: page.vm ? page.vm.deadLetters : []
                    ColumnLayout {
                        required property int index
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 0
                        AppGroupDivider { visible: index > 0 }
                        SyncNavRow {
                            objectName: "deadLetterRow"
                            iconName: "error"
                            iconColor: Theme.error
                            title: modelData.title
                            subtitle: modelData.subtitle
                            onClicked: deadSheet.openFor(index, modelData)
                        }
                    }
                }
            }

            AppSectionHeader { title: L10n.cloudSyncConflicts }
            AppGroupedSection {
                Layout.fillWidth: true
                SyncNavRow {
                    visible: page.vm ? page.vm.conflicts.length === 0 : true
                    iconName: "check_circle"
                    iconColor: Theme.primary
                    title: L10n.cloudSyncNoConflicts
                    showChevron: false
                }
                Repeater {
                    model: page.vm ? page.vm.conflicts : []
                    ColumnLayout {
                        required property int index
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 0
                        AppGroupDivider { visible: index > 0 }
                        SyncNavRow {
                            objectName: "conflictRow"
                            iconName: "warning"
                            iconColor: Theme.error
                            title: modelData.title
                            subtitle: modelData.subtitle
                            onClicked: conflictSheet.openFor(index, modelData)
                        }
                    }
                }
            }
        }
    }

    // The action sheets: a dialog anchored to the bottom edge.
    component ActionSheet: AppDialog {
        id: sheet
        property int row: -1
        property var item: ({})
        property string heading
        default property alias actions: actionColumn.data
        function openFor(r, data) { row = r; item = data; open() }
        modal: true
        parent: Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? parent.height - height : 0
        width: Math.min(560, parent ? parent.width : 560)
        ColumnLayout {
            width: parent.width
            spacing: 4
            Rectangle { Layout.alignment: Qt.AlignHCenter; width: 32; height: 4; radius: 2; color: Theme.outlineVariant }
            Label { Layout.topMargin: 8; text: sheet.heading; textFormat: Text.PlainText; font.weight: 700; color: Theme.onSurface }
            Label { Layout.fillWidth: true; text: sheet.item.title || ""; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.onSurface }
            Label {
                Layout.fillWidth: true
                text: sheet.item.subtitle || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.outlineVariant }
            ColumnLayout { id: actionColumn; Layout.fillWidth: true; spacing: 0 }
        }
    }

    ActionSheet {
        id: conflictSheet
        heading: L10n.cloudSyncConflictActions
        SyncNavRow {
            iconName: "visibility"
            title: L10n.cloudSyncViewRemotePayload
            showChevron: false
            onClicked: { const r = conflictSheet.row; conflictSheet.close(); payloadDialog.show(r) }
        }
        SyncNavRow {
            objectName: "conflictUseRemote"
            iconName: "cloud_download"
            title: L10n.cloudSyncConflictUseRemote
            showChevron: false
            onClicked: { const r = conflictSheet.row; conflictSheet.close(); page.vm.useRemote(r) }
        }
        SyncNavRow {
            iconName: "smartphone"
            title: L10n.cloudSyncConflictKeepLocal
            showChevron: false
            onClicked: { const r = conflictSheet.row; conflictSheet.close(); page.vm.keepLocal(r) }
        }
    }

    ActionSheet {
        id: deadSheet
        heading: L10n.cloudSyncDeadLetterActions
        SyncNavRow {
            iconName: "refresh"
            title: L10n.cloudSyncRetry
            showChevron: false
            onClicked: { const r = deadSheet.row; deadSheet.close(); page.vm.retryDead(r) }
        }
        SyncNavRow {
            iconName: "delete"
            iconColor: Theme.error
            title: L10n.cloudSyncDiscard
            showChevron: false
            onClicked: { const r = deadSheet.row; deadSheet.close(); page.vm.discardDead(r) }
        }
    }

    AppDialog {
        id: payloadDialog
        objectName: "conflictPayloadDialog"
        function show(r) { payloadText.text = page.vm.conflictPayload(r); open() }
        modal: true
        anchors.centerIn: parent
        width: Math.min(560, page.width - 32)
        height: Math.min(page.height - 64, 480)
        title: L10n.cloudSyncConflictPayload
        ColumnLayout {
            anchors.fill: parent
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                TextArea {
                    placeholderTextColor: Theme.onSurfaceVariant
                    id: payloadText
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: Theme.onSurface
                    background: null
                }
            }
            AppButton {
                Layout.alignment: Qt.AlignRight
                flat: true
                text: L10n.commonClose
                onClicked: payloadDialog.close()
            }
        }
    }
}
