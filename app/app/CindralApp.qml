// The root view: the shell with its branches, the full-screen pages above
// it, the maintenance overlay above all routed screens, all inside the app
// lock gate slot; toasts, snack bars and dialogs come from the overlay host.
//
// The lock gate slot: when `lockGateComponent` is set, it is created with
// the property `content` holding the gated item (routed screens and the
// maintenance overlay), which the gate shows inside itself and covers while
// locked.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme
import Cindral.Widgets
import "qrc:/cindral/core/database/maintenance"
import "qrc:/cindral/app/router"
import "qrc:/cindral/app/shell"

Item {
    id: app

    // DatabaseMaintenanceOverlayModel: whether maintenance runs.
    property QtObject maintenance
    property QtObject router
    property QtObject shell
    property Component lockGateComponent: null
    // SyncErrorBannerModel while a user is signed in and sync may run.
    property QtObject syncBanner: null

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.onSurface

    Rectangle { anchors.fill: parent; color: Theme.background }

    Item {
        id: gated
        anchors.fill: parent

        AppShell {
            id: shellView
            objectName: "appShell"
            anchors.fill: parent
            shell: app.shell
            router: app.router
            // Hidden under full-screen pages, so Tab stays on the page shown.
            visible: !app.router || app.router.fullScreenDepth === 0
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
            visible: depth > 0
            Component.onCompleted: load()
            background: Rectangle { color: Theme.background }
        }

        DatabaseMaintenanceOverlay {
            active: app.maintenance ? app.maintenance.active : false
        }
    }

    Loader {
        id: gateLoader
        anchors.fill: parent
        active: app.lockGateComponent !== null
        sourceComponent: app.lockGateComponent
        onLoaded: item.content = gated
    }

    AppOverlayHost {
        id: overlayHost
        bottomInset: app.shell && !app.shell.useRail && fullScreen.depth === 0 ? 88 : 0
    }

    Shortcut {
        sequences: [StandardKey.Back, "Escape", "Alt+Left"]
        enabled: app.router !== null && (app.router.location, app.router.canPop())
        onActivated: app.router.pop()
    }
}
