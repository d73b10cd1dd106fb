// The "Me" page: five groups of settings rows, the single-choice dialogs and
// the time-zone list. Everything it shows and does comes from SettingsViewModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page
    objectName: "settingsPage"
    pageTitle: L10n.navMine

    // SettingsViewModel.
    property var viewModel

    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    Connections {
        target: page.viewModel
        function onSnackbar(text, isError) { AppSnackbar.show(text, isError) }
        function onPushRequested(location) { appRouter.push(location) }
        function onReplaceRequested(location) { appRouter.replace(location) }
        function onDialogRequested(dialog) { page.openChoice(dialog) }
        function onAboutRequested() { aboutDialog.open() }
        function onSupportRequested(address) { AppDialogs.supportEmail(address) }
    }

    function openChoice(dialog) {
        if (dialog === "timezone") {
            timezoneDialog.open()
            return
        }
        choiceDialog.dialog = dialog
        choiceDialog.title = page.viewModel.dialogTitle(dialog)
        choiceDialog.options = page.viewModel.options(dialog)
        choiceDialog.open()
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24 + page.navInset
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(scroller.width, 720)
            x: (scroller.width - width) / 2
            spacing: 0

            Repeater {
                model: page.viewModel ? page.viewModel.sections : []
                delegate: ColumnLayout {
                    id: group
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 0

                    AppSectionHeader {
                        Layout.fillWidth: true
                        title: group.modelData.title
                    }
                    AppGroupedSection {
                        Layout.fillWidth: true
                        Repeater {
                            model: group.modelData.rows
                            delegate: ColumnLayout {
                                id: rowItem
                                required property var modelData
                                required property int index
                                Layout.fillWidth: true
                                spacing: 0
                                AppGroupDivider { visible: rowItem.index > 0 }
                                SettingsRow {
                                    Layout.fillWidth: true
                                    row: rowItem.modelData
                                    onTapped: page.viewModel.tapRow(row.key)
                                    onSwitched: (value) => page.viewModel.setSwitch(row.key, value)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    component SettingsRow: ItemDelegate {
        id: r
        property var row
        signal switched(bool value)
        signal tapped()
        objectName: "settingsRow_" + row.key
        implicitHeight: Math.max(56, content.implicitHeight + topPadding + bottomPadding)
        leftPadding: 16
        rightPadding: 12
        topPadding: 8
        bottomPadding: 8
        Accessible.name: row.title
        onClicked: row.kind === "switch" ? r.switched(!row.checked) : r.tapped()
        background: Rectangle { color: r.pressed ? Theme.surfaceContainerHighest : "transparent" }

        contentItem: RowLayout {
            id: content
            spacing: 16
            AppIcon { name: r.row.icon; color: Theme.onSurfaceVariant }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: r.row.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    color: Theme.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: r.row.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
            }
            Rectangle {
                visible: r.row.badge > 0
                objectName: "settingsBadge_" + r.row.key
                implicitWidth: Math.max(20, badgeText.implicitWidth + 10)
                implicitHeight: 20
                radius: 10
                color: Theme.errorFill
                Label {
                    id: badgeText
                    anchors.centerIn: parent
                    text: r.row.badge
                    color: Theme.onError
                    font.pixelSize: 11
                }
            }
            ColumnLayout {
                visible: r.row.kind === "market"
                spacing: 0
                Label { Layout.alignment: Qt.AlignRight; text: "+2.35%"; color: Theme.marketUpText; font.pixelSize: 12 }
                Label { Layout.alignment: Qt.AlignRight; text: "-1.20%"; color: Theme.marketDownText; font.pixelSize: 12 }
            }
            CompactSwitch {
                visible: r.row.kind === "switch"
                key: "settingsSwitch_" + r.row.key
                checked: r.row.checked
                interactive: true
                tooltip: r.row.title
                Accessible.name: r.row.title
                onToggled: (value) => r.switched(value)
            }
            AppIcon {
                visible: r.row.chevron
                name: "chevron_right"
                color: Theme.onSurfaceVariant
            }
        }
    }

    AppDialog {
        id: choiceDialog
        objectName: "settingsChoiceDialog"
        property string dialog
        property var options: []
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(360, page.width - 32)
        padding: 8
        contentItem: AppListView {
            implicitHeight: Math.min(contentHeight, page.height * 0.6)
            clip: true
            model: choiceDialog.options
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                width: ListView.view.width
                Accessible.name: modelData.label
                contentItem: RowLayout {
                    Label {
                        Layout.fillWidth: true
                        text: modelData.label
                        textFormat: Text.PlainText
                    }
                    AppIcon { visible: modelData.selected; name: "check"; color: Theme.primary }
                }
                onClicked: {
                    choiceDialog.close()
                    page.viewModel.choose(choiceDialog.dialog, index)
                }
            }
        }
    }

    AppDialog {
        id: timezoneDialog
        objectName: "settingsTimezoneDialog"
        modal: true
        title: L10n.settingsTimezone
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, page.width - 32)
        height: Math.min(560, page.height - 48)
        contentItem: AppListView {
            id: zoneList
            clip: true
            model: page.viewModel ? page.viewModel.timeZones : []
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                required property string modelData
                width: ListView.view.width
                height: 40
                highlighted: modelData === page.viewModel.currentTimezone
                Accessible.name: modelData
                contentItem: RowLayout {
                    Label {
                        Layout.fillWidth: true
                        text: modelData
                        textFormat: Text.PlainText
                    }
                    AppIcon { visible: parent.parent.highlighted; name: "check"; color: Theme.primary }
                }
                onClicked: {
                    timezoneDialog.close()
                    page.viewModel.chooseTimezone(modelData)
                }
            }
        }
        footer: DialogFooter {
            showSave: false
            onCancelClicked: timezoneDialog.close()
        }
        onOpened: {
            const i = page.viewModel.timeZones.indexOf(page.viewModel.currentTimezone)
            if (i >= 0) zoneList.positionViewAtIndex(i, ListView.Center)
        }
    }

    AppDialog {
        id: aboutDialog
        objectName: "settingsAboutDialog"
        modal: true
        title: "Cindral"
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, page.width - 32)
        contentItem: ColumnLayout {
            spacing: 8
            Label { text: page.viewModel ? page.viewModel.versionText : ""; textFormat: Text.PlainText }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: L10n.settingsAboutDescription
            }
        }
        footer: DialogFooter {
            showCancel: false
            saveFlat: true
            saveText: L10n.commonClose
            onSaveClicked: aboutDialog.close()
        }
    }
}
