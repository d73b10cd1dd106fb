// One dashboard tab: the toolbar (backup while editing, add, edit toggle),
// the cloud copy's notice, and the tab's widget grid for the window's
// orientation, or the empty, missing or damaged state.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Dashboard
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets
import "qrc:/cindral/features/accounts/presentation"

AppPage {
    id: page

    property var viewModel
    // The route's argument (the view model reads the same from the route).
    property int tabNumber: 0
    readonly property var vm: viewModel

    objectName: "DashboardView"
    pageTitle: vm ? vm.title : ""

    // A widget's content apart from where it sits.
    function contentKey(context) {
        const c = Object.assign({}, context || {})
        delete c.x
        delete c.y
        delete c.updatedAt
        return JSON.stringify(c)
    }

    readonly property var win: page.Window.window
    function reportSize() {
        if (vm && win) vm.setWindowSize(win.width, win.height)
    }
    Component.onCompleted: reportSize()
    onWinChanged: reportSize()
    Connections {
        target: page.win
        function onWidthChanged() { page.reportSize() }
        function onHeightChanged() { page.reportSize() }
    }

    PageBridgeConnections { bridge: page.vm ? page.vm.bridge : null }
    Connections {
        target: page.vm
        function onMessage(text) { AppSnackbar.show(text, false) }
        function onPickerRequested(picker) { pickerHost.openWith(picker) }
    }

    actions: [
        ToolButton {
            objectName: "dashboard-backup-action"
            visible: page.vm && page.vm.editing
            Accessible.name: L10n.dashboardBackupTitle
            ToolTip.text: L10n.dashboardBackupTitle
            ToolTip.visible: hovered
            contentItem: AppIcon { name: "cloud_upload"; size: 22 }
            onClicked: page.vm.openBackup()
        },
        ToolButton {
            objectName: "dashboardAddAction"
            enabled: page.vm && page.vm.canAdd
            Accessible.name: L10n.dashboardWidgetPickerTitle
            ToolTip.text: L10n.dashboardWidgetPickerTitle
            ToolTip.visible: hovered
            contentItem: AppIcon { name: "add"; size: 22; opacity: parent.enabled ? 1 : 0.38 }
            onClicked: page.vm.addWidget()
        },
        ToolButton {
            objectName: "dashboardEditToggle"
            enabled: page.vm && page.vm.hasWidgets
            Accessible.name: page.vm && page.vm.editing ? L10n.dashboardDoneEditing : L10n.dashboardEditLayout
            ToolTip.text: Accessible.name
            ToolTip.visible: hovered
            contentItem: AppIcon {
                name: page.vm && page.vm.editing ? "check" : "edit"
                size: 22
                opacity: parent.enabled ? 1 : 0.38
            }
            onClicked: page.vm.toggleEditing()
        }
    ]

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        DashboardNoticeBanner {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            notice: page.vm ? page.vm.notice : ({})
            onReviewRequested: page.vm.openBackup()
            onDismissRequested: page.vm.dismissNotice()
        }

        Item {
            id: gridArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            onWidthChanged: if (page.vm) page.vm.setGridWidth(width)

            // The states other than the grid are made only when shown: the
            // root view's first frame builds less (bench_window, first_frame_ms).
            Loader {
                anchors.fill: parent
                active: !!page.vm && page.vm.bodyState === "invalid"
                sourceComponent: ErrorState {
                    message: L10n.dashboardInvalidMessage
                    canRetry: true
                    onRetryRequested: page.vm.resetOrientation()
                }
            }

            Loader {
                anchors.fill: parent
                active: !!page.vm && page.vm.bodyState === "empty"
                sourceComponent: EmptyState {
                    icon: "dashboard"
                    emptyTitle: L10n.dashboardEmptyTitle
                    emptyMessage: L10n.dashboardEmptyMessage
                    action: AppButton {
                        highlighted: true
                        text: L10n.dashboardWidgetPickerTitle
                        icon.name: "add"
                        onClicked: page.vm.addWidget()
                    }
                }
            }

            Loader {
                anchors.fill: parent
                active: !!page.vm && page.vm.bodyState === "noAccounts"
                sourceComponent: EmptyState {
                    objectName: "dashboardNoAccounts"
                    icon: "account_balance_wallet"
                    emptyTitle: L10n.dashboardNoAccountsTitle
                    emptyMessage: L10n.dashboardNoAccountsMessage
                    action: AppButton {
                        objectName: "dashboardAddAccount"
                        highlighted: true
                        text: L10n.accountsAdd
                        icon.name: "add"
                        onClicked: appRouter.go("/settings/accounts")
                    }
                }
            }

            Loader {
                anchors.fill: parent
                active: !!page.vm && page.vm.bodyState === "missing"
                sourceComponent: StateMessage {
                    icon: "dashboard_customize"
                    title: page.vm && page.vm.orientation === "landscape" ? L10n.dashboardLandscapeNotConfigured
                                                                           : L10n.dashboardPortraitNotConfigured
                    action: AppButton {
                        highlighted: true
                        text: L10n.dashboardWidgetPickerTitle
                        onClicked: page.vm.addWidget()
                    }
                }
            }

            DashboardGrid {
                id: grid
                objectName: "dashboardGrid"
                visible: page.vm && page.vm.bodyState === "grid"
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                // Landscape grids stop at 1600 and sit centred at the top.
                width: page.vm && page.vm.orientation === "landscape" ? Math.min(parent.width, 1600) : parent.width
                controller: page.vm ? page.vm.grid : null
                padding: page.vm ? page.vm.gridPadding : 16
                bottomMargin: page.navInset
                onEmptySlotTapped: page.vm.addWidget()

                itemDelegate: Component {
                    DashboardWidgetHost {
                        id: hostItem
                        readonly property string widgetId: parent ? parent.itemId : ""
                        built: page.vm && widgetId ? page.vm.widgetFor(widgetId, hostItem) : ({})
                        // In edit mode the widget lets taps and drags reach the grid.
                        interactive: !grid.editing
                        onExitEditingRequested: page.vm.exitEditing()
                        Connections {
                            target: page.vm
                            // Only a changed instance is built again, so a drag elsewhere
                            // does not reload every widget.
                            function onLayoutChanged() {
                                if (!hostItem.widgetId) return
                                const next = page.vm.widgetFor(hostItem.widgetId, hostItem)
                                if (page.contentKey(next.context) === page.contentKey(hostItem.built.context)) {
                                    page.vm.discard(next.viewModel)
                                    return
                                }
                                const previous = hostItem.built.viewModel
                                hostItem.built = next
                                page.vm.discard(previous)
                            }
                        }
                    }
                }

                overlayDelegate: Component {
                    Item {
                        id: overlay
                        readonly property string widgetId: parent ? parent.itemId : ""
                        readonly property var sizes: page.vm && widgetId ? page.vm.sizesFor(widgetId) : []
                        Row {
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.margins: 4
                            spacing: 4
                            DashboardOverlayAction {
                                iconName: "tune"
                                label: L10n.dashboardWidgetEditorTitle
                                onClicked: page.vm.openEditor(overlay.widgetId)
                            }
                            DashboardOverlayAction {
                                iconName: "close"
                                label: L10n.dashboardDeleteWidget
                                onClicked: page.vm.confirmDeleteWidget(overlay.widgetId)
                            }
                        }
                        DashboardSizeSwitcher {
                            anchors.centerIn: parent
                            visible: overlay.sizes.length >= 2
                            sizes: overlay.sizes
                            scale: Math.min(1, (overlay.width - 8) / Math.max(1, implicitWidth),
                                            (overlay.height - 80) / Math.max(1, implicitHeight))
                            onSizeSelected: (size) => page.vm.changeWidgetSize(overlay.widgetId, size)
                        }
                    }
                }
            }
        }
    }

    WidgetPickerHost { id: pickerHost }
}
