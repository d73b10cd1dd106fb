// Data export, backup and restore: CSV datasets, the JSON and database
// exports, the encryption switch, local backups, password-protected backups
// and the restores. Lays out and binds; the view model decides.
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
    readonly property var dialogs: viewModel ? viewModel.dialogs : null
    readonly property bool busy: vm ? vm.busy : false

    objectName: "DataExportPage"
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    pageTitle: L10n.exportTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    Connections {
        target: page.vm
        function onErrorShown(message) { AppSnackbar.show(message, true) }
        function onMessageShown(message) { AppSnackbar.show(message, false) }
    }

    Connections {
        target: page.dialogs
        function onConfirmRequested(title, message, destructive, confirmLabel) {
            const d = confirmComponent.createObject(page, {
                title: title, message: message, destructive: destructive, confirmLabel: confirmLabel,
                done: (yes) => page.dialogs.answerConfirm(yes)
            })
            d.open()
        }
        function onPasswordRequested(title, keepOpen) {
            passwordDialog.title = title
            passwordDialog.keepOpen = keepOpen
            passwordDialog.open()
        }
        function onPasswordRejected(message) {
            passwordDialog.errorText = message
            passwordDialog.checking = false
            passwordField.forceActiveFocus()
        }
        function onPasswordClosed() {
            passwordDialog.answered = true
            passwordDialog.close()
        }
        function onRangeRequested(firstSelectable, lastSelectable, initialFirst, initialLast) {
            rangeDialog.minimumDate = page.parseDay(firstSelectable)
            rangeDialog.maximumDate = page.parseDay(lastSelectable)
            rangeDialog.startDate = page.parseDay(initialFirst)
            rangeDialog.endDate = page.parseDay(initialLast)
            rangeDialog.open()
        }
        function onEncryptionRiskRequested() { riskDialog.open() }
        function onResultRequested(title, lines, note) {
            resultDialog.title = title
            resultDialog.lines = lines
            resultDialog.note = note
            resultDialog.open()
        }
    }

    function parseDay(text) {
        const p = text.split("-")
        return new Date(Number(p[0]), Number(p[1]) - 1, Number(p[2]))
    }
    function dayText(d) {
        const m = d.getMonth() + 1
        const day = d.getDate()
        return d.getFullYear() + "-" + (m < 10 ? "0" : "") + m + "-" + (day < 10 ? "0" : "") + day
    }

    // ---------------------------------------------------------------- row pieces

    component SectionTitle: Label {
        Layout.fillWidth: true
        Layout.topMargin: 20
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: Theme.primary
        Accessible.role: Accessible.Heading
    }

    component Note: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.onSurfaceVariant
    }

    // An icon, a title with its subtitle, and whatever sits at the end.
    component ActionRow: Item {
        id: row
        property string icon
        property string title
        property string subtitle
        default property alias trailing: trailingBox.data
        Layout.fillWidth: true
        implicitHeight: Math.max(textColumn.implicitHeight, trailingBox.implicitHeight, 24) + 12
        AppIcon {
            id: rowIcon
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            name: row.icon
            size: 24
            color: Theme.onSurfaceVariant
        }
        Row {
            id: trailingBox
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
        }
        Column {
            id: textColumn
            anchors.left: rowIcon.right
            anchors.leftMargin: 16
            anchors.right: trailingBox.left
            anchors.rightMargin: trailingBox.width > 0 ? 12 : 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Label {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurface
            }
            Label {
                width: parent.width
                visible: text.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }
    }

    component MessageCard: Rectangle {
        id: card
        property string icon
        property color tint
        property string text
        Layout.fillWidth: true
        implicitHeight: cardRow.implicitHeight + 24
        radius: 12
        color: Theme.surfaceContainer
        RowLayout {
            id: cardRow
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            AppIcon { name: card.icon; size: 22; color: card.tint; Layout.alignment: Qt.AlignTop }
            Label {
                Layout.fillWidth: true
                text: card.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurface
            }
        }
    }

    // ---------------------------------------------------------------- the list

    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32 + 16 + page.navInset
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(760, scroller.width - 32)
            x: (scroller.width - width) / 2
            y: 8
            spacing: 4

            // 1. Busy strip.
            ColumnLayout {
                Layout.fillWidth: true
                visible: page.busy
                objectName: "busyStrip"
                ProgressBar { Layout.fillWidth: true; indeterminate: true; Accessible.name: page.vm ? page.vm.busyMessage : "" }
                Note { visible: text.length > 0; text: page.vm ? page.vm.busyMessage : "" }
            }

            // 2-7. CSV export.
            SectionTitle { text: L10n.exportSectionCsv; Layout.topMargin: 8 }
            Note { text: L10n.exportSectionCsvSubtitle }

            Repeater {
                model: page.vm ? page.vm.datasets : null
                delegate: Loader {
                    id: entry
                    required property bool heading
                    required property string label
                    required property string description
                    required property string icon
                    required property bool checked
                    required property int dataset
                    Layout.fillWidth: true
                    sourceComponent: heading ? headingRow : datasetRow
                    Component {
                        id: headingRow
                        Label {
                            text: entry.label
                            textFormat: Text.PlainText
                            topPadding: 12
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: Theme.onSurface
                            Accessible.role: Accessible.Heading
                        }
                    }
                    Component {
                        id: datasetRow
                        RowLayout {
                            spacing: 12
                            CheckBox {
                                checked: entry.checked
                                enabled: !page.busy
                                Accessible.name: entry.label
                                onToggled: page.vm.setDatasetSelected(entry.dataset, checked)
                            }
                            AppIcon { name: entry.icon; size: 22; color: Theme.onSurfaceVariant }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Label { Layout.fillWidth: true; text: entry.label; textFormat: Text.PlainText; wrapMode: Text.Wrap; color: Theme.onSurface }
                                Label {
                                    Layout.fillWidth: true
                                    text: entry.description
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    color: Theme.onSurfaceVariant
                                }
                            }
                        }
                    }
                }
            }

            ItemDelegate {
                Layout.fillWidth: true
                Layout.topMargin: 8
                enabled: !page.busy
                padding: 4
                Accessible.name: L10n.exportDateRange
                onClicked: page.vm.pickRange()
                contentItem: ActionRow {
                    icon: "date_range"
                    title: L10n.exportDateRange
                    subtitle: page.vm ? page.vm.rangeText : ""
                    AppIcon { visible: page.vm && !page.vm.hasRange; name: "chevron_right"; color: Theme.onSurfaceVariant }
                    ToolButton {
                        visible: page.vm && page.vm.hasRange
                        enabled: !page.busy
                        Accessible.name: L10n.exportDateRangeAll
                        ToolTip.visible: hovered
                        ToolTip.text: Accessible.name
                        contentItem: AppIcon { name: "close"; size: 20 }
                        onClicked: page.vm.clearRange()
                    }
                }
            }
            ActionRow {
                icon: "archive"
                title: L10n.exportIncludeArchived
                CompactSwitch {
                    checked: page.vm ? page.vm.includeArchived : false
                    interactive: !page.busy
                    tooltip: L10n.exportIncludeArchived
                    onToggled: (value) => page.vm.includeArchived = value
                }
            }
            ActionRow {
                icon: "code"
                title: L10n.exportBom
                subtitle: L10n.exportBomSubtitle
                CompactSwitch {
                    checked: page.vm ? page.vm.includeBom : false
                    interactive: !page.busy
                    tooltip: L10n.exportBom
                    onToggled: (value) => page.vm.includeBom = value
                }
            }
            AppButton {
                objectName: "exportCsvButton"
                Layout.fillWidth: true
                Layout.topMargin: 4
                text: L10n.exportCsvButton
                enabled: page.vm ? page.vm.canExportCsv : false
                onClicked: page.vm.exportCsv()
            }

            // 8. JSON.
            SectionTitle { text: L10n.exportSectionJson }
            ActionRow {
                icon: "inventory_2"
                title: L10n.exportJsonTitle
                subtitle: L10n.exportJsonSubtitle
                AppButton { text: L10n.exportJsonButton; highlighted: true; enabled: !page.busy; onClicked: page.vm.exportJson() }
            }

            // 9-12. Database.
            SectionTitle { text: L10n.exportSectionSqlite }
            ActionRow {
                icon: "storage"
                title: L10n.exportSqliteTitle
                subtitle: L10n.exportSqliteSubtitle
                AppButton { text: L10n.exportSqliteButton; highlighted: true; enabled: !page.busy; onClicked: page.vm.exportSqlite() }
            }
            ActionRow {
                icon: "enhanced_encryption"
                title: L10n.exportEncryptionTitle
                subtitle: page.vm ? page.vm.encryptionSubtitle : ""
                CompactSwitch {
                    objectName: "encryptionSwitch"
                    checked: page.vm ? page.vm.encryptionOn : false
                    interactive: page.vm ? page.vm.encryptionSwitchEnabled : false
                    tooltip: L10n.exportEncryptionTitle
                    onToggled: (value) => page.vm.toggleEncryption(value)
                }
            }
            ActionRow {
                icon: "settings_backup_restore"
                title: L10n.exportSqliteRestore
                subtitle: L10n.exportSqliteRestoreSubtitle
                AppButton { text: L10n.exportSqliteRestoreButton; enabled: !page.busy; onClicked: page.vm.pickSqliteRestore() }
            }
            ItemDelegate {
                id: backupsHeader
                property bool expanded: false
                Layout.fillWidth: true
                padding: 4
                Accessible.name: L10n.exportLocalBackups
                onClicked: expanded = !expanded
                contentItem: ActionRow {
                    icon: "inventory"
                    title: L10n.exportLocalBackups
                    subtitle: page.vm ? page.vm.localBackupsSubtitle : ""
                    AppIcon { name: backupsHeader.expanded ? "expand_less" : "expand_more"; color: Theme.onSurfaceVariant }
                }
            }
            Repeater {
                model: backupsHeader.expanded && page.vm ? page.vm.localBackups : null
                delegate: RowLayout {
                    required property int index
                    required property string fileName
                    required property string subtitle
                    Layout.fillWidth: true
                    Layout.leftMargin: 40
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { Layout.fillWidth: true; text: fileName; textFormat: Text.PlainText; elide: Text.ElideMiddle; color: Theme.onSurface }
                        Label { Layout.fillWidth: true; text: subtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                    }
                    ToolButton {
                        enabled: !page.busy
                        Accessible.name: L10n.commonDelete
                        ToolTip.visible: hovered
                        ToolTip.text: Accessible.name
                        contentItem: AppIcon { name: "delete_outline"; size: 20 }
                        onClicked: page.vm.deleteLocalBackup(index)
                    }
                }
            }

            // 13-14. Password-protected backups.
            MenuSeparator { Layout.fillWidth: true; Layout.topMargin: 8 }
            SectionTitle { text: L10n.exportEncryptedSection; Layout.topMargin: 8 }
            ActionRow {
                icon: "lock"
                title: L10n.exportEncryptedJson
                subtitle: L10n.exportEncryptedJsonSubtitle
                AppButton { objectName: "exportEncryptedJsonButton"; text: L10n.exportEncryptedButton; highlighted: true; enabled: !page.busy; onClicked: page.vm.exportEncryptedJson() }
            }
            ActionRow {
                icon: "lock"
                title: L10n.exportEncryptedSqlite
                subtitle: L10n.exportEncryptedSqliteSubtitle
                AppButton { text: L10n.exportEncryptedButton; highlighted: true; enabled: !page.busy; onClicked: page.vm.exportEncryptedSqlite() }
            }
            ActionRow {
                icon: "lock_open"
                title: L10n.exportEncryptedRestore
                subtitle: L10n.exportEncryptedRestoreSubtitle
                AppButton { objectName: "encryptedRestoreButton"; text: L10n.exportRestoreChooseFile; enabled: !page.busy; onClicked: page.vm.restoreEncryptedBackup() }
            }

            // 15. JSON restore with its file, error and preview.
            SectionTitle { text: L10n.exportSectionRestore }
            ActionRow {
                icon: "restore"
                title: L10n.exportRestorePick
                subtitle: L10n.exportRestorePickSubtitle
                AppButton { text: L10n.exportRestoreChooseFile; enabled: !page.busy; onClicked: page.vm.pickRestoreFile() }
            }
            ActionRow {
                visible: page.vm ? page.vm.hasPickedFile : false
                icon: "description"
                title: page.vm ? page.vm.pickedFileName : ""
                subtitle: page.vm ? page.vm.pickedFileSize : ""
            }
            MessageCard {
                visible: page.vm ? page.vm.restoreError.length > 0 : false
                icon: "error_outline"
                tint: Theme.error
                text: page.vm ? page.vm.restoreError : ""
            }
            Rectangle {
                objectName: "restorePreviewCard"
                visible: page.vm ? page.vm.hasPreview : false
                Layout.fillWidth: true
                implicitHeight: previewColumn.implicitHeight + 32
                radius: 16
                color: Theme.surfaceContainer
                ColumnLayout {
                    id: previewColumn
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 6
                    Label { text: L10n.exportRestorePreviewTitle; textFormat: Text.PlainText; font.pixelSize: 16; font.weight: Font.Medium; color: Theme.onSurface }
                    Label { Layout.fillWidth: true; text: page.vm ? page.vm.previewCounts : ""; textFormat: Text.PlainText; wrapMode: Text.Wrap; color: Theme.onSurface }
                    Label {
                        Layout.fillWidth: true
                        text: page.vm ? page.vm.previewConflicts : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: page.vm && page.vm.previewHasConflicts ? Theme.errorText : Theme.primary
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: page.vm ? page.vm.previewWarningsTitle : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                    Repeater {
                        model: page.vm ? page.vm.previewWarnings : []
                        delegate: Label {
                            required property string modelData
                            Layout.fillWidth: true
                            text: modelData
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                    }
                    MenuSeparator { Layout.fillWidth: true }
                    Label { text: L10n.exportRestoreMode; textFormat: Text.PlainText; font.weight: Font.Medium; color: Theme.onSurface }
                    Repeater {
                        model: [
                            { replace: false, title: L10n.exportRestoreMerge, subtitle: L10n.exportRestoreMergeSubtitle },
                            { replace: true, title: L10n.exportRestoreReplace, subtitle: L10n.exportRestoreReplaceSubtitle }
                        ]
                        delegate: RadioDelegate {
                            required property var modelData
                            Layout.fillWidth: true
                            padding: 4
                            checked: page.vm ? page.vm.replaceMode === modelData.replace : false
                            Accessible.name: modelData.title
                            onClicked: page.vm.replaceMode = modelData.replace
                            contentItem: ColumnLayout {
                                spacing: 0
                                Label { Layout.fillWidth: true; leftPadding: 40; text: modelData.title; textFormat: Text.PlainText; color: Theme.onSurface }
                                Label { Layout.fillWidth: true; leftPadding: 40; text: modelData.subtitle; textFormat: Text.PlainText; wrapMode: Text.Wrap; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                            }
                            indicator: RadioButton {
                                x: 0
                                y: (parent.height - height) / 2
                                checked: parent.checked
                                Accessible.ignored: true
                                onClicked: page.vm.replaceMode = parent.modelData.replace
                            }
                        }
                    }
                    AppButton {
                        Layout.alignment: Qt.AlignRight
                        text: L10n.exportRestoreAction
                        highlighted: true
                        enabled: !page.busy
                        onClicked: page.vm.restore()
                    }
                }
            }

            // 16. The closing note.
            MessageCard {
                Layout.topMargin: 12
                icon: "info_outline"
                tint: Theme.primary
                text: L10n.exportRestoreFilesNote
            }
        }
    }

    // ---------------------------------------------------------------- dialogs

    Component {
        id: confirmComponent
        ConfirmDialog {}
    }

    AppDialog {
        id: passwordDialog
        objectName: "exportPasswordDialog"
        property bool answered: false
        property bool shown: false
        // Restore: the dialog waits after an answer until the password is tried.
        property bool keepOpen: false
        property bool checking: false
        property string errorText: ""
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, page.width - 48)
        closePolicy: checking ? Popup.NoAutoClose : Popup.CloseOnEscape
        onAboutToShow: {
            answered = false; shown = false; checking = false; errorText = ""
            passwordField.text = ""; passwordField.forceActiveFocus()
        }
        onClosed: {
            passwordField.text = ""
            if (!answered) page.dialogs.cancelPassword()
        }
        contentItem: ColumnLayout {
            spacing: 8
            AppTextField {
                id: passwordField
                objectName: "exportPasswordField"
                Layout.fillWidth: true
                label: L10n.exportBackupPassword
                echoMode: passwordDialog.shown ? TextInput.Normal : TextInput.Password
                passwordCharacter: "\u2022"
                rightPadding: 48
                ToolButton {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: L10n.exportBackupPassword
                    contentItem: AppIcon { name: passwordDialog.shown ? "visibility_off" : "visibility"; size: 20 }
                    onClicked: passwordDialog.shown = !passwordDialog.shown
                }
            }
            Note { text: L10n.exportBackupPasswordHint }
            Label {
                objectName: "exportPasswordError"
                Layout.fillWidth: true
                visible: passwordDialog.errorText !== ""
                text: passwordDialog.errorText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.errorText
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }
        footer: DialogFooter {
            saveObjectName: "exportPasswordContinue"
            saveText: L10n.commonContinue
            busy: passwordDialog.checking
            onCancelClicked: passwordDialog.close()
            onSaveClicked: {
                if (passwordDialog.keepOpen) {
                    passwordDialog.checking = true
                    passwordDialog.errorText = ""
                    if (!page.dialogs.submitPassword(passwordField.text)) passwordDialog.checking = false
                } else if (page.dialogs.submitPassword(passwordField.text)) {
                    passwordDialog.answered = true
                    passwordDialog.close()
                }
            }
        }
    }

    AppDateRangePicker {
        id: rangeDialog
        objectName: "exportRangeDialog"
        property bool answered: false
        title: L10n.exportDateRange
        onAboutToShow: answered = false
        // Any close but a save leaves the range as it was.
        onPicked: (start, end) => {
            answered = true
            page.dialogs.answerRange(page.dayText(start), page.dayText(end))
        }
        onClosed: if (!answered) page.dialogs.answerRange("", "")
    }

    AppDialog {
        id: riskDialog
        property bool answered: false
        title: L10n.exportEncryptionRiskTitle
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(460, page.width - 48)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onAboutToShow: { answered = false; ack.checked = false }
        onClosed: if (!answered) page.dialogs.answerEncryptionRisk(false, false)
        contentItem: ColumnLayout {
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: L10n.exportEncryptionEnableConfirm
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }
            CheckBox {
                id: ack
                Layout.fillWidth: true
                text: L10n.exportEncryptionRiskAck
                Accessible.name: text
                contentItem: Label {
                    leftPadding: ack.indicator.width + ack.spacing
                    text: ack.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurface
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
        footer: DialogFooter {
            saveText: L10n.exportEncryptionRiskContinue
            canSave: ack.checked
            onCancelClicked: riskDialog.close()
            onSaveClicked: {
                if (page.dialogs.answerEncryptionRisk(true, ack.checked)) {
                    riskDialog.answered = true
                    riskDialog.close()
                }
            }
        }
    }

    AppDialog {
        id: resultDialog
        property var lines: []
        property string note
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(460, page.width - 48)
        closePolicy: Popup.CloseOnEscape
        onClosed: page.dialogs.resultClosed()
        contentItem: ColumnLayout {
            spacing: 8
            Repeater {
                model: resultDialog.lines
                delegate: Label {
                    required property string modelData
                    Layout.fillWidth: true
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurface
                }
            }
            Note { visible: text.length > 0; text: resultDialog.note }
        }
        footer: DialogFooter {
            showCancel: false
            saveText: L10n.commonDone
            onSaveClicked: resultDialog.close()
        }
    }
}
