// The root view: the shell with its branches, the full-screen pages above
// it, the maintenance overlay above all routed screens, all inside the app
// lock gate, so that neither a page nor the overlay shows while locked;
// toasts, snack bars and dialogs come from the overlay host.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme
import Cindral.Widgets
import "qrc:/cindral/core/database/maintenance"
import "qrc:/cindral/app/router"
import "qrc:/cindral/app/shell"
import "qrc:/cindral/app/lock"
import "qrc:/cindral/features/sync/presentation"

Item {
    id: app

    // DatabaseMaintenanceOverlayModel: whether maintenance runs.
    property QtObject maintenance
    property QtObject router
    property QtObject shell
    // AppLockGateModel; without one (tests) the gate never covers.
    property QtObject lockGate: null
    // ShellSessionGate: whether a user is signed in, and the sync error
    // banner while sync may run; without one (tests) the shell is signed out.
    property QtObject session: null
    // SyncErrorBannerModel while a user is signed in and sync may run.
    property QtObject syncBanner: session ? session.syncBanner : null
    // SyncKeyGateHostModel: covers the application while the signed-in
    // user's device lacks the sync key; without one (tests) it never covers.
    property QtObject keyGate: null
    readonly property bool keyGateCovering: keyGateHost.covering

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    // Check boxes, radio buttons and switches; buttons and fields set their own.
    Material.accent: Theme.controlAccent
    Material.background: Theme.background
    Material.foreground: Theme.onSurface

    Rectangle { anchors.fill: parent; color: Theme.background }

    AppLockGate {
        id: gated
        objectName: "appLockGate"
        anchors.fill: parent
        model: app.lockGate

        AppShell {
            id: shellView
            objectName: "appShell"
            anchors.fill: parent
            shell: app.shell
            router: app.router
            // Hidden under full-screen pages, so Tab stays on the page shown.
            visible: (!app.router || app.router.fullScreenDepth === 0) && !app.keyGateCovering
            enabled: visible

            SyncErrorBanner {
                objectName: "syncErrorBanner"
                model: app.syncBanner
            }
        }

        RoutedStack {
            id: fullScreen
            objectName: "fullScreenStack"
            anchors.fill: parent
            stackIndex: -1
            router: app.router
            visible: depth > 0 && !app.keyGateCovering
            enabled: visible
            Component.onCompleted: load()
            background: Rectangle { color: Theme.background }
        }

        SyncKeyGateHost {
            id: keyGateHost
            objectName: "syncKeyGateHost"
            anchors.fill: parent
            model: app.keyGate
        }

        DatabaseMaintenanceOverlay {
            objectName: "maintenanceOverlay"
            active: app.maintenance ? app.maintenance.active : false
        }
    }

    AppOverlayHost {
        id: overlayHost
        bottomInset: app.shell && !app.shell.useRail && fullScreen.depth === 0 ? 88 : 0
        leftInset: shellView.visible ? shellView.pageLeft : 0
    }

    // The focus stays where the user can see it: a closing menu or dialog
    // hands it to the window itself, and a full-screen page hides the shell
    // control that had it; the page shown then takes it, so that Tab and a
    // screen reader go on there.
    Connections {
        target: app.Window.window
        function onActiveFocusItemChanged() { Qt.callLater(app.focusShownPage) }
    }
    Connections {
        target: fullScreen
        function onCurrentItemChanged() { Qt.callLater(app.focusShownPage) }
    }

    function focusShownPage() {
        const w = app.Window.window
        if (!w || app.keyGateCovering || gated.blocked) return
        const focused = w.activeFocusItem
        if (focused && focused !== w.contentItem && focused.visible && focused.enabled) return
        if (fullScreen.depth > 0 && fullScreen.currentItem) fullScreen.currentItem.forceActiveFocus()
        else shellView.focusCurrentPage()
    }

    Shortcut {
        sequences: [StandardKey.Back, "Escape", "Alt+Left"]
        // The key gate page stays on the system back.
        enabled: app.router !== null && !app.keyGateCovering && (app.router.location, app.router.canPop())
        onActivated: app.router.pop()
    }
}
