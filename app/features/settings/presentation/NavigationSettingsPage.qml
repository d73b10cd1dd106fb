// The dashboard page and the three custom tabs of the orientation the window
// is in: switch, name and icon, reuse of the other orientation, and the
// dashboard backup row. NavigationSettingsViewModel holds every rule.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page
    objectName: "navigationSettingsPage"
    pageTitle: L10n.navigationSettingsTitle

    // NavigationSettingsViewModel.
    property var viewModel

    // Always over the shell on the full-screen stack, whose first page can go back too.
    showBack: true
    onBackRequested: appRouter.pop()

    readonly property string editorKey: viewModel && viewModel.editingTab > 0 ? viewModel.editor.key : ""
    readonly property var hostWindow: page.Window.window
    function syncOrientation() {
        if (page.viewModel && hostWindow) page.viewModel.setWindowSize(hostWindow.width, hostWindow.height)
    }
    onHostWindowChanged: syncOrientation()
    onViewModelChanged: syncOrientation()
    Connections {
        target: page.hostWindow
        function onWidthChanged() { page.syncOrientation() }
        function onHeightChanged() { page.syncOrientation() }
    }

    Connections {
        target: page.viewModel
        function onSnackbar(text, isError) { AppSnackbar.show(text, isError) }
        function onReuseRequested(request) {
            reuseDialog.request = request
            reuseDialog.open()
        }
        function onChanged() {
            if (page.viewModel.editingTab > 0) Qt.callLater(function () {
                if (editorHeader.visible) scroller.contentY = Math.max(0, editorHeader.y - scroller.height * 0.05)
            })
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24 + page.navInset
        clip: true
        Behavior on contentY { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(scroller.width, 720)
            x: (scroller.width - width) / 2
            spacing: 0

            AppSectionHeader { Layout.fillWidth: true; title: L10n.navigationPages }
            RowLayout {
                Layout.leftMargin: 32
                Layout.bottomMargin: 8
                spacing: 6
                AppIcon {
                    size: 16
                    name: page.viewModel && page.viewModel.orientation === "landscape" ? "stay_current_landscape"
                                                                                        : "stay_current_portrait"
                    color: Theme.onSurfaceVariant
                }
                Label {
                    objectName: "navigationOrientationText"
                    text: page.viewModel ? page.viewModel.orientationText : ""
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
            }
            AppGroupedSection {
                Layout.fillWidth: true
                TabRow {
                    Layout.fillWidth: true
                    iconName: "dashboard"
                    title: L10n.navDashboard
                    subtitle: page.viewModel ? page.viewModel.dashboardStatus : ""
                    reuseKey: "dashboard-reuse-home"
                    onReuse: page.viewModel.requestReuse("home")
                }
                Repeater {
                    model: page.viewModel ? page.viewModel.tabs : []
                    delegate: ColumnLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 0
                        AppGroupDivider {}
                        TabRow {
                            Layout.fillWidth: true
                            iconName: modelData.icon
                            title: modelData.title
                            subtitle: modelData.subtitle
                            reuseKey: "dashboard-reuse-custom-" + modelData.number
                            editable: true
                            enabledFlag: modelData.enabled
                            onReuse: page.viewModel.requestReuse("custom" + modelData.number)
                            onEdit: page.viewModel.openEditor(modelData.number)
                            onSwitched: (value) => page.viewModel.setEnabled(modelData.number, value)
                        }
                    }
                }
            }

            AppSectionHeader {
                id: editorHeader
                Layout.fillWidth: true
                visible: page.viewModel && page.viewModel.editingTab > 0
                title: L10n.navigationEditCustomTab
            }
            // A fresh editor per tab and orientation.
            Repeater {
                model: page.editorKey.length > 0 ? [page.editorKey] : []
                delegate: editorComponent
            }

            AppSectionHeader { Layout.fillWidth: true; title: L10n.dashboardBackupTitle }
            AppGroupedSection {
                Layout.fillWidth: true
                ItemDelegate {
                    Layout.fillWidth: true
                    leftPadding: 16
                    rightPadding: 12
                    Accessible.name: L10n.dashboardBackupTitle
                    onClicked: appRouter.push("/settings/dashboard-sync")
                    contentItem: RowLayout {
                        spacing: 16
                        AppIcon { name: "cloud_sync"; color: Theme.onSurfaceVariant }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            spacing: 2
                            Label { text: L10n.dashboardBackupTitle; color: Theme.onSurface; font.pixelSize: 15 }
                            Label {
                                Layout.fillWidth: true
                                text: page.viewModel ? page.viewModel.backupStatus : ""
                                wrapMode: Text.WordWrap
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                        }
                        AppIcon { name: "chevron_right"; color: Theme.onSurfaceVariant }
                    }
                }
            }
        }
    }

    component TabRow: ItemDelegate {
        id: tabRow
        property string iconName
        property string title
        property string subtitle
        property string reuseKey
        property bool editable: false
        property bool enabledFlag: true
        signal reuse()
        signal edit()
        signal switched(bool value)
        leftPadding: 16
        rightPadding: 8
        topPadding: 8
        bottomPadding: 8
        Accessible.name: title
        onClicked: if (editable) tabRow.edit()
        contentItem: RowLayout {
            spacing: 12
            Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 20
                color: Theme.primaryContainer
                AppIcon { anchors.centerIn: parent; name: tabRow.iconName; color: Theme.onPrimaryContainer }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 2
                Label { Layout.fillWidth: true; text: tabRow.title; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.onSurface; font.pixelSize: 15 }
                Label { Layout.fillWidth: true; text: tabRow.subtitle; wrapMode: Text.WordWrap; color: Theme.onSurfaceVariant; font.pixelSize: 12 }
            }
            ToolButton {
                objectName: tabRow.reuseKey
                contentItem: AppIcon { name: "content_copy"; size: 20 }
                ToolTip.visible: hovered
                ToolTip.text: L10n.dashboardReuseTooltip
                Accessible.name: L10n.dashboardReuseTooltip
                onClicked: tabRow.reuse()
            }
            ToolButton {
                visible: tabRow.editable
                contentItem: AppIcon { name: "edit"; size: 20 }
                ToolTip.visible: hovered
                ToolTip.text: L10n.navigationEditCustomTab
                Accessible.name: L10n.navigationEditCustomTab
                onClicked: tabRow.edit()
            }
            CompactSwitch {
                visible: tabRow.editable
                checked: tabRow.enabledFlag
                interactive: true
                tooltip: tabRow.title
                Accessible.name: tabRow.title
                onToggled: (value) => tabRow.switched(value)
            }
        }
    }

    Component {
        id: editorComponent
        AppGroupedSection {
            id: editorSection
            Layout.fillWidth: true
            property string iconKey: page.viewModel.editor.iconKey
            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 10
                Label {
                    text: page.viewModel.editor.orientationText
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
                AppTextField {
                    id: nameField
                    objectName: "navigationTabNameField"
                    Layout.fillWidth: true
                    label: L10n.commonName
                    placeholderText: page.viewModel.editor.defaultLabel
                    maximumLength: 12
                    text: page.viewModel.editor.label
                    onAccepted: page.viewModel.saveEditor(text, editorSection.iconKey)
                }
                Label { text: nameField.length + " / 12"; font.pixelSize: 11; color: Theme.onSurfaceVariant; Layout.alignment: Qt.AlignRight }
                Label { text: L10n.navigationTabIcon; font.weight: 600; color: Theme.onSurface }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 180
                    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                    GridView {
                        id: grid
                        readonly property int columns: page.viewModel.iconColumns(width)
                        cellWidth: Math.floor(width / columns)
                        cellHeight: 48
                        model: page.viewModel.icons
                        delegate: Item {
                            required property var modelData
                            width: grid.cellWidth
                            height: grid.cellHeight
                            Rectangle {
                                objectName: "nav-icon-" + parent.modelData.key
                                anchors.centerIn: parent
                                width: 40
                                height: 40
                                radius: 10
                                color: "transparent"
                                border.width: parent.modelData.key === editorSection.iconKey ? 2 : 0
                                border.color: Theme.primary
                                AppIcon { anchors.centerIn: parent; name: parent.parent.modelData.icon }
                                MouseArea {
                                    anchors.fill: parent
                                    Accessible.role: Accessible.Button
                                    activeFocusOnTab: true
                                    Accessible.name: parent.parent.modelData.key
                                    Accessible.selected: parent.parent.modelData.key === editorSection.iconKey
                                    onClicked: editorSection.iconKey = parent.parent.modelData.key
                                }
                            }
                        }
                    }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignRight
                    Button {
                        text: L10n.commonCancel
                        flat: true
                        Accessible.name: L10n.commonCancel
                        onClicked: page.viewModel.closeEditor()
                    }
                    Button {
                        objectName: "navigationTabSave"
                        text: L10n.commonSave
                        highlighted: true
                        Accessible.name: L10n.commonSave
                        onClicked: page.viewModel.saveEditor(nameField.text, editorSection.iconKey)
                    }
                }
            }
        }
    }

    AppDialog {
        id: reuseDialog
        objectName: "navigationReuseDialog"
        property var request: ({})
        modal: true
        title: request.title || ""
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, page.width - 32)
        contentItem: ColumnLayout {
            spacing: 8
            ReuseSide { objectName: "dashboard-reuse-row-source"; side: reuseDialog.request.source }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                AppIcon { name: "arrow_downward"; size: 18; color: Theme.primary }
                Label { text: reuseDialog.request.overwrite || ""; font.bold: true; font.pixelSize: 12; color: Theme.primary }
            }
            ReuseSide { objectName: "dashboard-reuse-row-target"; side: reuseDialog.request.target }
        }
        footer: DialogFooter {
            saveText: reuseDialog.request.confirmLabel || ""
            onCancelClicked: reuseDialog.reject()
            onSaveClicked: reuseDialog.accept()
        }
        onAccepted: page.viewModel.confirmReuse(request.tabKey)
    }

    component ReuseSide: Rectangle {
        property var side: ({})
        Layout.fillWidth: true
        implicitHeight: sideRow.implicitHeight + 16
        radius: 8
        color: Theme.surfaceContainer
        ColumnLayout {
            id: sideRow
            anchors.fill: parent
            anchors.margins: 8
            spacing: 2
            RowLayout {
                spacing: 6
                Label { text: parent.parent.parent.side ? parent.parent.parent.side.orientation : ""; font.pixelSize: 11; color: Theme.onSurfaceVariant }
                AppIcon { size: 16; name: parent.parent.parent.side ? parent.parent.parent.side.icon : "" }
                Label {
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    font.weight: 600
                    color: Theme.onSurface
                    text: parent.parent.parent.side ? parent.parent.parent.side.label + " · " + parent.parent.parent.side.count : ""
                }
            }
            Label { text: parent.parent.side ? parent.parent.side.state : ""; font.pixelSize: 11; color: Theme.onSurfaceVariant }
        }
    }
}
