// The cloud account behind the encrypted sync: sign in three ways, or,
// signed in, the account, workspace and device with devices, pairing,
// recovery code, switch account and sign out.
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

    objectName: "SyncSettingsPage"
    pageTitle: L10n.settingsAccountLogin
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    function go(location) {
        if (typeof appRouter !== "undefined" && appRouter) appRouter.push(location)
    }

    Component.onCompleted: {
        if (vm) vm.setDialogHost(page)
        try {
            exportGate = Qt.createQmlObject(
                'import Cindral.Core; FeatureGate { featureKey: "experimental.dataExport" }', page, "exportGate")
        } catch (e) {
            exportGate = null
        }
    }
    PageBridgeConnections { bridge: page.vm ? page.vm.bridge : null }
    Connections {
        target: page.vm ? page.vm : null
        function onMessage(text, isError) { AppSnackbar.show(text, isError) }
    }

    // The data-export group follows the feature settings; without the gate
    // type (a view outside the application) it stays hidden.
    property QtObject exportGate: null
    readonly property bool exportAllowed: exportGate ? exportGate.allowed : false

    BusyIndicator {
        anchors.centerIn: parent
        visible: page.vm ? page.vm.loading : true
        running: visible
    }

    Flickable {
        id: flick
        anchors.fill: parent
        visible: page.vm ? !page.vm.loading : false
        contentHeight: column.implicitHeight + 32 + page.navInset
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(760, flick.width)
            x: (flick.width - width) / 2
            spacing: 8

            // Signed out.
            ColumnLayout {
                visible: page.vm ? !page.vm.signedIn : false
                Layout.fillWidth: true
                spacing: 8

                AppSectionHeader { title: L10n.accountSignInAccountLabel }
                AppGroupedSection {
                    Layout.fillWidth: true
                    SyncNavRow {
                        iconName: "lock_open"
                        title: L10n.cloudSyncLocalOnly
                        showChevron: false
                        hoverEnabled: false
                    }
                }
                Rectangle {
                    objectName: "syncSettingsError"
                    visible: page.vm ? page.vm.errorText.length > 0 : false
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 8
                    implicitHeight: errorRow.implicitHeight + 24
                    radius: 12
                    color: Theme.errorContainer
                    RowLayout {
                        id: errorRow
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 12
                        AppIcon { name: "error"; size: 20; color: Theme.onErrorContainer }
                        Label {
                            Layout.fillWidth: true
                            text: page.vm ? page.vm.errorText : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: Theme.onErrorContainer
                        }
                    }
                }
                AppSectionHeader { title: L10n.settingsAccountLogin }
                AppGroupedSection {
                    id: signInGroup
                    Layout.fillWidth: true
                    readonly property bool signing: page.vm ? page.vm.signingIn : false
                    SyncNavRow {
                        objectName: "signInGoogle"
                        readonly property bool supported: page.vm ? page.vm.supportsGoogle : false
                        iconName: supported ? "login" : "block"
                        title: supported ? L10n.cloudSyncSignInGoogle : L10n.cloudSyncGoogleUnavailable
                        enabled: supported && !signInGroup.signing
                        busy: supported && signInGroup.signing
                        showChevron: supported
                        onClicked: page.vm.signInWithGoogle()
                    }
                    AppGroupDivider {}
                    SyncNavRow {
                        objectName: "signInApple"
                        readonly property bool supported: page.vm ? page.vm.supportsApple : false
                        iconName: supported ? "phone_iphone" : "block"
                        title: supported ? L10n.cloudSyncSignInApple : L10n.cloudSyncAppleUnavailable
                        enabled: supported && !signInGroup.signing
                        busy: supported && signInGroup.signing
                        showChevron: supported
                        onClicked: page.vm.signInWithApple()
                    }
                    AppGroupDivider {}
                    SyncNavRow {
                        objectName: "signInAccount"
                        iconName: "account_circle"
                        title: L10n.cloudSyncSignInAccount
                        enabled: !signInGroup.signing
                        busy: signInGroup.signing
                        onClicked: page.vm.signInWithAccount()
                    }
                }
                AppSectionHeader {
                    visible: page.exportAllowed
                    title: L10n.settingsExportBackup
                }
                AppGroupedSection {
                    visible: page.exportAllowed
                    Layout.fillWidth: true
                    SyncNavRow {
                        iconName: "share"
                        title: L10n.settingsExportBackup
                        subtitle: L10n.settingsExportBackupSubtitle
                        onClicked: page.go("/settings/export")
                    }
                }
            }

            // Signed in.
            ColumnLayout {
                id: signedInColumn
                visible: page.vm ? page.vm.signedIn : false
                Layout.fillWidth: true
                spacing: 8
                readonly property bool busy: page.vm ? page.vm.busy : false

                AppSectionHeader { title: L10n.accountSignInAccountLabel }
                AppGroupedSection {
                    Layout.fillWidth: true
                    SyncNavRow {
                        objectName: "syncSettingsAccount"
                        iconName: "person"
                        title: page.vm ? page.vm.accountTitle : ""
                        subtitle: page.vm ? page.vm.workspaceLine : ""
                        showChevron: false
                    }
                    AppGroupDivider {}
                    SyncNavRow {
                        iconName: "devices"
                        title: page.vm ? page.vm.deviceTitle : ""
                        subtitle: page.vm ? page.vm.deviceSubtitle : ""
                        showChevron: false
                    }
                }
                AppSectionHeader { title: L10n.settingsSecurity }
                AppGroupedSection {
                    Layout.fillWidth: true
                    SyncNavRow {
                        iconName: "devices"
                        title: L10n.cloudSyncDevices
                        onClicked: page.go("/settings/sync/devices")
                    }
                    AppGroupDivider {}
                    SyncNavRow {
                        iconName: "qr_code"
                        title: L10n.cloudSyncPairing
                        onClicked: page.go("/settings/sync/pairing")
                    }
                    AppGroupDivider {}
                    SyncNavRow {
                        iconName: "vpn_key"
                        title: L10n.cloudSyncRecoveryCode
                        onClicked: page.go("/settings/sync/recovery")
                    }
                    AppGroupDivider {}
                    SyncNavRow {
                        objectName: "syncSettingsSwitch"
                        iconName: "switch_account"
                        title: L10n.cloudSyncSwitchAccount
                        enabled: !signedInColumn.busy
                        onClicked: page.vm.switchAccount()
                    }
                }
                Item { implicitHeight: 8 }
                AppGroupedSection {
                    Layout.fillWidth: true
                    SyncNavRow {
                        objectName: "syncSettingsSignOut"
                        iconName: "logout"
                        iconColor: Theme.error
                        titleColor: Theme.error
                        title: L10n.cloudSyncSignOut
                        showChevron: false
                        enabled: !signedInColumn.busy
                        onClicked: page.vm.signOut()
                    }
                }
            }
        }
    }
}
