// The logging rows of the settings page; the host places them in a grouped
// section. While logging is off only the first row shows.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

ColumnLayout {
    id: section
    objectName: "loggingSettingsSection"
    spacing: 0

    // LoggingSettingsViewModel.
    property var viewModel
    signal openLogs()

    Connections {
        target: section.viewModel
        function onSnackbar(text) { AppSnackbar.show(text, false) }
    }

    component Row: ItemDelegate {
        id: row
        property string iconName
        property string subtitle
        property bool chevron: false
        property alias trailing: trailingSlot.data
        Layout.fillWidth: true
        Accessible.name: text
        contentItem: RowLayout {
            spacing: 16
            AppIcon { name: row.iconName }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { Layout.fillWidth: true; text: row.text; elide: Text.ElideRight; font.pixelSize: 15 }
                Label {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: row.subtitle
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    opacity: 0.7
                }
            }
            Item { id: trailingSlot; implicitWidth: childrenRect.width; implicitHeight: childrenRect.height }
            AppIcon { visible: row.chevron; name: "chevron_right"; opacity: 0.6 }
        }
    }

    component Pick: AppDialog {
        id: pick
        property var options: []
        signal chosen(int value)
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        contentWidth: 280
        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            Repeater {
                model: pick.options
                ItemDelegate {
                    required property var modelData
                    Layout.fillWidth: true
                    text: modelData.label
                    Accessible.name: modelData.label
                    contentItem: RowLayout {
                        Label { Layout.fillWidth: true; text: modelData.label }
                        AppIcon { visible: modelData.selected; name: "check"; color: Theme.primary }
                    }
                    onClicked: { pick.close(); pick.chosen(modelData.value) }
                }
            }
        }
    }

    Row {
        objectName: "logEnabledRow"
        iconName: "receipt_long"
        text: L10n.settingsLogEnabled
        subtitle: L10n.settingsLogEnabledSubtitle
        trailing: CompactSwitch {
            checked: section.viewModel.enabled
            interactive: true
            tooltip: L10n.settingsLogEnabled
            onToggled: (value) => section.viewModel.setEnabled(value)
        }
        onClicked: section.viewModel.setEnabled(!section.viewModel.enabled)
    }
    AppGroupDivider { visible: section.viewModel.enabled }
    Row {
        visible: section.viewModel.enabled
        iconName: "tune"
        chevron: true
        text: L10n.settingsLogLevel
        subtitle: section.viewModel.verbosityLabel
        onClicked: levelDialog.open()
    }
    AppGroupDivider { visible: section.viewModel.enabled }
    Row {
        visible: section.viewModel.enabled
        iconName: "save"
        text: L10n.settingsLogToFile
        subtitle: L10n.settingsLogToFileSubtitle
        trailing: CompactSwitch {
            checked: section.viewModel.writeToFile
            interactive: true
            tooltip: L10n.settingsLogToFile
            onToggled: (value) => section.viewModel.setWriteToFile(value)
        }
        onClicked: section.viewModel.setWriteToFile(!section.viewModel.writeToFile)
    }
    AppGroupDivider { visible: section.viewModel.enabled && section.viewModel.writeToFile }
    Row {
        visible: section.viewModel.enabled && section.viewModel.writeToFile
        iconName: "straighten"
        chevron: true
        text: L10n.settingsLogMaxFileSize
        subtitle: section.viewModel.maxFileSizeLabel
        onClicked: sizeDialog.open()
    }
    AppGroupDivider { visible: section.viewModel.enabled && section.viewModel.writeToFile }
    Row {
        visible: section.viewModel.enabled && section.viewModel.writeToFile
        iconName: "filter_none"
        chevron: true
        text: L10n.settingsLogRetainedFiles
        subtitle: section.viewModel.retainedFilesLabel
        onClicked: countDialog.open()
    }
    AppGroupDivider { visible: section.viewModel.enabled }
    Row {
        visible: section.viewModel.enabled
        iconName: "article"
        chevron: true
        text: L10n.settingsLogOpenPanel
        subtitle: L10n.settingsLogOpenPanelSubtitle
        onClicked: section.openLogs()
    }
    AppGroupDivider { visible: section.viewModel.enabled }
    Row {
        visible: section.viewModel.enabled
        iconName: "delete"
        text: L10n.settingsLogClear
        subtitle: L10n.settingsLogClearSubtitle
        onClicked: clearDialog.open()
    }

    Pick {
        id: levelDialog
        title: L10n.settingsLogLevel
        options: section.viewModel.verbosityOptions
        onChosen: (value) => section.viewModel.chooseVerbosity(value)
    }
    Pick {
        id: sizeDialog
        title: L10n.settingsLogMaxFileSize
        options: section.viewModel.maxFileSizeOptions
        onChosen: (value) => section.viewModel.chooseMaxFileSize(value)
    }
    Pick {
        id: countDialog
        title: L10n.settingsLogRetainedFiles
        options: section.viewModel.retainedFileOptions
        onChosen: (value) => section.viewModel.chooseRetainedFiles(value)
    }
    ConfirmDialog {
        id: clearDialog
        parent: Overlay.overlay
        title: L10n.settingsLogClearConfirmTitle
        message: L10n.settingsLogClearConfirmMessage
        destructive: true
        onAboutToShow: answered = false
        done: (yes) => { if (yes) section.viewModel.clearLogFiles() }
    }
}
