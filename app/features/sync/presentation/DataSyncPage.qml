// Everything kept in step with the outside world: market quotes, the
// encrypted events sync and the mailbox, each with its ring, its status and
// its main action, and the rows below each area.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/accounts/presentation"
import "qrc:/cindral/features/data_sync/presentation"

AppPage {
    id: page

    property var viewModel
    readonly property var vm: viewModel
    readonly property var ringGeometry: vm ? vm.ringGeometry(104, 0.32) : undefined

    objectName: "DataSyncPage"
    pageTitle: L10n.dashboardDataSyncWidgetTitle
    // Always over the shell on the full-screen stack, whose first page can go back too.
    showBack: true
    onBackRequested: appRouter.pop()

    function go(location) {
        if (typeof appRouter !== "undefined" && appRouter) appRouter.push(location)
    }
    function pushColors() {
        if (vm) vm.setThemeColors(Theme.dark, Theme.primary, Theme.tertiary, Theme.error, Theme.outline,
                                  Theme.surfaceContainerHighest)
    }

    Component.onCompleted: {
        pushColors()
        Qt.callLater(function() { if (page.vm) page.vm.refreshServerFigures() })
    }
    Connections {
        target: Theme
        function onChanged() { page.pushColors() }
    }

    PageBridgeConnections { bridge: page.vm ? page.vm.bridge : null }

    component RingCard: AppCard {
        id: card
        property alias ring: ringItem
        default property alias side: sideColumn.data
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        padding: 0
        implicitHeight: cardRow.implicitHeight + 32
        RowLayout {
            id: cardRow
            anchors.fill: parent
            anchors.margins: 16
            spacing: 16
            SyncRing {
                id: ringItem
                Layout.alignment: Qt.AlignVCenter
                geometry: page.ringGeometry
            }
            ColumnLayout {
                id: sideColumn
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 6
            }
        }
    }

    component RingButton: AppButton {
        id: ringButton
        property bool busy: false
        property string iconName
        highlighted: true
        Layout.topMargin: 4
        iconComponent: busy ? spinner : glyph
        Component { id: spinner; BusyIndicator { implicitWidth: 18; implicitHeight: 18; running: true } }
        Component { id: glyph; AppIcon { name: iconName; size: 18; color: ringButton.foregroundColor } }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24 + page.navInset
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(820, flick.width)
            x: (flick.width - width) / 2
            spacing: 8

            AppSectionHeader { title: L10n.dataSyncMarketSection }
            RingCard {
                ring.objectName: "data_sync_page_market_ring"
                ring.slices: page.vm ? page.vm.marketRing.slices : []
                ring.icon: page.vm ? page.vm.marketRing.icon : ""
                ring.label: page.vm ? page.vm.marketRing.text : ""
                ring.ringColor: page.vm ? page.vm.marketRing.ringColor : Theme.primary
                ring.running: page.vm ? page.vm.marketRing.busy : false
                Label {
                    Layout.fillWidth: true
                    text: page.vm ? page.vm.marketDetail : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: Theme.onSurface
                }
                RingButton {
                    objectName: "dataSyncMarketButton"
                    busy: page.vm ? page.vm.marketRunning : false
                    enabled: !busy
                    iconName: "sync"
                    text: busy ? L10n.cloudSyncSyncing : L10n.settingsSyncNow
                    onClicked: page.vm.syncMarket()
                }
            }
            AppGroupedSection {
                Layout.fillWidth: true
                SyncNavRow {
                    visible: page.vm ? page.vm.hasReport : false
                    iconName: "history"
                    title: L10n.settingsLastSync
                    subtitle: page.vm ? page.vm.reportTime : ""
                    onClicked: reportDialog.open()
                }
                AppGroupDivider { visible: page.vm ? page.vm.hasReport : false }
                SyncNavRow {
                    iconName: "hub"
                    title: L10n.dataSourcesTitle
                    subtitle: L10n.settingsDataSourcesSubtitle
                    onClicked: page.go("/settings/data-sources")
                }
            }

            AppSectionHeader { title: L10n.dataSyncEventsSection }
            RingCard {
                ring.objectName: "data_sync_page_events_ring"
                ring.slices: page.vm ? page.vm.eventsRing.slices : []
                ring.icon: page.vm ? page.vm.eventsRing.icon : ""
                ring.label: page.vm ? page.vm.eventsRing.text : ""
                ring.ringColor: Theme.primary
                ring.running: page.vm ? page.vm.cloudRunning : false
                Label {
                    Layout.fillWidth: true
                    text: page.vm ? page.vm.transferLine : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    color: Theme.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    text: page.vm ? page.vm.cursorLine : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
                Label {
                    objectName: "dataSyncErrorLine"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: page.vm ? page.vm.syncErrorLine : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.errorText
                    Accessible.name: text
                }
                Label {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: page.vm ? page.vm.issueSummary : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.weight: 600
                    color: Theme.errorText
                }
                RingButton {
                    objectName: "dataSyncEventsButton"
                    readonly property bool signedIn: page.vm ? page.vm.signedIn : false
                    busy: signedIn && page.vm.cloudRunning
                    enabled: !busy
                    iconName: signedIn ? "sync" : "login"
                    text: !signedIn ? L10n.dashboardSyncGoToSignIn
                          : busy ? L10n.cloudSyncSyncing : L10n.cloudSyncSyncNow
                    onClicked: signedIn ? page.vm.syncNow() : page.go("/settings/sync")
                }
            }
            AppGroupedSection {
                id: eventsRows
                Layout.fillWidth: true
                readonly property bool issues: page.vm ? page.vm.issueSummary.length > 0 : false
                SyncNavRow {
                    visible: eventsRows.issues
                    iconName: "warning"
                    iconColor: Theme.error
                    title: L10n.dataSyncResolveIssues
                    subtitle: page.vm ? page.vm.issueSummary : ""
                    onClicked: page.go("/settings/sync/diagnostics?focus=issues")
                }
                AppGroupDivider { visible: eventsRows.issues }
                SyncNavRow {
                    objectName: "dataSyncCreateSnapshot"
                    iconName: "cloud_upload"
                    title: L10n.cloudSyncSnapshotCreate
                    subtitle: L10n.dataSyncSnapshotCreateSubtitle
                    enabled: page.vm ? page.vm.snapshotRowsEnabled : false
                    busy: page.vm ? page.vm.snapshotBusy : false
                    onClicked: page.vm.createSnapshot()
                }
                AppGroupDivider {}
                SyncNavRow {
                    objectName: "dataSyncRestoreSnapshot"
                    iconName: "cloud_download"
                    title: L10n.cloudSyncSnapshotRestore
                    subtitle: L10n.dataSyncSnapshotRestoreSubtitle
                    enabled: page.vm ? page.vm.snapshotRowsEnabled : false
                    busy: page.vm ? page.vm.snapshotBusy : false
                    onClicked: page.vm.restoreSnapshot()
                }
            }

            AppSectionHeader { title: L10n.mailTitle }
            RingCard {
                ring.objectName: "data_sync_page_mail_ring"
                ring.slices: page.vm ? page.vm.mailRing.slices : []
                ring.icon: page.vm ? page.vm.mailRing.icon : ""
                ring.label: page.vm ? page.vm.mailRing.text : ""
                ring.ringColor: Theme.primary
                ring.badge: page.vm ? page.vm.mailRing.badge : ""
                ring.running: page.vm ? page.vm.mailRing.busy : false
                Label {
                    Layout.fillWidth: true
                    text: page.vm ? page.vm.mailStatus : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: Theme.onSurface
                }
                RingButton {
                    iconName: "mark_email_unread"
                    text: L10n.dashboardQuickFunctionsMail
                    onClicked: page.go("/settings/mail")
                }
            }
            AppGroupedSection {
                Layout.fillWidth: true
                SyncNavRow {
                    iconName: "support_agent"
                    title: L10n.supportTitle
                    subtitle: L10n.supportSubtitle
                    onClicked: AppDialogs.supportEmail(page.vm ? page.vm.supportAddress : "")
                }
            }
        }
    }

    // The progress of a snapshot operation; only the operation's end closes it.
    AppDialog {
        id: progressDialog
        objectName: "dataSyncProgressDialog"
        modal: true
        visible: page.vm ? page.vm.progressOpen : false
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        width: Math.min(400, page.width - 48)
        title: page.vm && page.vm.progressRestoring ? "" : L10n.cloudSyncSnapshotUploading
        ColumnLayout {
            width: parent.width
            spacing: 16
            RowLayout {
                visible: page.vm ? page.vm.progressRestoring : false
                spacing: 16
                BusyIndicator { implicitWidth: 28; implicitHeight: 28; running: parent.visible }
                Label {
                    Layout.fillWidth: true
                    text: page.vm ? page.vm.restorePhaseText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurface
                }
            }
            ProgressBar {
                Layout.fillWidth: true
                visible: page.vm ? !page.vm.progressRestoring : false
                indeterminate: page.vm ? page.vm.uploadProgress < 0 : true
                value: page.vm ? Math.max(0, page.vm.uploadProgress) : 0
            }
            AppButton {
                Layout.alignment: Qt.AlignRight
                visible: page.vm ? !page.vm.progressRestoring : false
                flat: true
                text: L10n.commonCancel
                onClicked: page.vm.cancelUpload()
            }
        }
    }

    AppDialog {
        id: reportDialog
        objectName: "dataSyncReportDialog"
        modal: true
        anchors.centerIn: parent
        width: Math.min(560, page.width - 32)
        height: Math.min(page.height - 32, Math.max(320, page.height * 0.6 + 120))
        title: L10n.settingsSyncReport
        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: page.vm ? page.vm.reportSummary : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.outlineVariant }
            AppListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: page.vm ? page.vm.reportItems : []
                delegate: RowLayout {
                    required property var modelData
                    width: ListView.view.width
                    spacing: 12
                    height: Math.max(40, texts.implicitHeight + 12)
                    AppIcon {
                        size: 20
                        name: modelData.status === "success" ? "check_circle"
                              : modelData.status === "failed" ? "error" : "remove_circle_outline"
                        color: modelData.status === "success" ? Theme.primary
                               : modelData.status === "failed" ? Theme.error : Theme.onSurfaceVariant
                    }
                    ColumnLayout {
                        id: texts
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: modelData.subtitle.length > 0
                            text: modelData.subtitle
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                    }
                }
            }
            AppButton {
                Layout.alignment: Qt.AlignRight
                flat: true
                text: L10n.dashboardDoneEditing
                onClicked: reportDialog.close()
            }
        }
    }
}
