// The developer options: category switches, experimental flags, debug tools,
// the logging and diagnostics sections, legacy pages and the lock. Everything
// it shows and does comes from DeveloperOptionsViewModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page
    objectName: "developerOptionsPage"
    pageTitle: L10n.developerOptionsTitle

    // DeveloperOptionsViewModel.
    property var viewModel

    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    Connections {
        target: page.viewModel
        function onSnackbar(text, isError) { AppSnackbar.show(text, isError) }
        function onPushRequested(location) { appRouter.push(location) }
        function onGoRequested(location) { appRouter.go(location) }
    }
    Connections {
        target: page.viewModel ? page.viewModel.dialogBridge : null
        ignoreUnknownSignals: true
        function onConfirmRequested(title, message) {
            const bridge = page.viewModel.dialogBridge
            const dialog = confirmComponent.createObject(Overlay.overlay, {
                "title": title, "message": message, "done": (yes) => bridge.answerConfirm(yes) })
            dialog.open()
        }
        function onTypedConfirmationRequested(model) {
            typedDialog.model = model
            typedDialog.open()
        }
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
                delegate: Loader {
                    id: sectionLoader
                    required property var modelData
                    Layout.fillWidth: true
                    sourceComponent: modelData.kind === "intro" ? introSection
                                     : modelData.kind === "collapsible" ? collapsibleSection : groupSection
                }
            }
        }
    }

    Component {
        id: introSection
        // Inset like the grouped sections below it.
        Item {
            implicitHeight: card.implicitHeight + 8
            AppCard {
                id: card
                objectName: "developerIntro"
                x: 16
                y: 8
                width: parent.width - 32
                RowLayout {
                    width: parent.width
                    spacing: 12
                    AppIcon { name: "science"; color: Theme.primary; Layout.alignment: Qt.AlignTop }
                    Label {
                        Layout.fillWidth: true
                        text: page.viewModel.introText
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }
    }

    Component {
        id: groupSection
        ColumnLayout {
            property var section: parent.modelData
            spacing: 0
            AppSectionHeader { Layout.fillWidth: true; title: section.title }
            AppGroupedSection {
                Layout.fillWidth: true
                RowList { Layout.fillWidth: true; rows: section.rows }
            }
        }
    }

    Component {
        id: collapsibleSection
        ColumnLayout {
            id: collapsible
            property var section: parent.modelData
            spacing: 0
            Item { implicitHeight: 16 }
            AppGroupedSection {
                Layout.fillWidth: true
                ItemDelegate {
                    objectName: "developerSection_" + collapsible.section.key
                    Layout.fillWidth: true
                    leftPadding: 16
                    rightPadding: 12
                    Accessible.name: collapsible.section.title
                    onClicked: page.viewModel.toggleSection(collapsible.section.key)
                    contentItem: RowLayout {
                        spacing: 16
                        AppIcon { name: collapsible.section.icon; color: Theme.onSurfaceVariant }
                        Label {
                            Layout.fillWidth: true
                            text: collapsible.section.title
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            color: Theme.onSurface
                        }
                        AppIcon {
                            name: "expand_more"
                            color: Theme.onSurfaceVariant
                            rotation: collapsible.section.expanded ? 180 : 0
                            Behavior on rotation { NumberAnimation { duration: 180 } }
                        }
                    }
                }
                Loader {
                    Layout.fillWidth: true
                    active: collapsible.section.expanded
                    visible: active
                    sourceComponent: collapsible.section.key === "experimentalFlags" ? flagsBody
                                     : collapsible.section.key === "logging" ? loggingBody : diagnosticsBody
                }
            }
            Component {
                id: flagsBody
                ColumnLayout {
                    spacing: 0
                    Repeater {
                        model: collapsible.section.modules
                        delegate: ColumnLayout {
                            id: module
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 0
                            AppGroupDivider { indent: 0 }
                            Label {
                                objectName: "developerModule_" + module.modelData.key
                                Layout.fillWidth: true
                                leftPadding: 16
                                Accessible.role: Accessible.Heading
                                topPadding: 12
                                bottomPadding: 4
                                text: module.modelData.title
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: Theme.primary
                            }
                            RowList { Layout.fillWidth: true; rows: module.modelData.rows }
                        }
                    }
                }
            }

            Component {
                id: loggingBody
                Loader {
                    Component.onCompleted: setSource("qrc:/cindral/features/settings/presentation/LoggingSettingsSection.qml",
                                                     { "viewModel": page.viewModel.loggingSection })
                    Connections {
                        target: item
                        ignoreUnknownSignals: true
                        function onOpenLogs() { appRouter.push("/settings/logs") }
                    }
                }
            }

            Component {
                id: diagnosticsBody
                Loader {
                    Component.onCompleted: setSource("qrc:/cindral/features/settings/diagnostics/presentation/DiagnosticsSettingsSection.qml",
                                                     { "viewModel": page.viewModel.diagnosticsSection })
                }
            }
        }
    }

    component RowList: ColumnLayout {
        property var rows: []
        spacing: 0
        Repeater {
            model: parent.rows
            delegate: ColumnLayout {
                id: rowItem
                required property var modelData
                required property int index
                Layout.fillWidth: true
                spacing: 0
                AppGroupDivider { visible: rowItem.index > 0 }
                DeveloperRow {
                    Layout.fillWidth: true
                    row: rowItem.modelData
                }
            }
        }
    }

    component DeveloperRow: ItemDelegate {
        id: r
        property var row
        readonly property bool danger: row.kind === "danger"
        readonly property color titleColor: !row.enabled ? Theme.onSurfaceVariant : danger ? Theme.error : Theme.onSurface
        objectName: "developerRow_" + row.key
        implicitHeight: Math.max(56, content.implicitHeight + topPadding + bottomPadding)
        leftPadding: 16
        rightPadding: 12
        topPadding: 8
        bottomPadding: 8
        enabled: row.kind === "switch" || (row.enabled && !row.busy)
        opacity: row.enabled || row.kind === "switch" ? 1 : 0.6
        Accessible.name: row.title
        onClicked: {
            if (row.kind === "switch") {
                if (row.enabled) page.viewModel.setSwitch(row.key, !row.checked)
            } else {
                page.viewModel.tapRow(row.key)
            }
        }
        background: Rectangle { color: r.pressed ? Theme.surfaceContainerHighest : "transparent" }

        contentItem: RowLayout {
            id: content
            spacing: 16
            AppIcon { name: r.row.icon; color: r.danger && r.row.enabled ? Theme.error : Theme.onSurfaceVariant }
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
                    color: r.titleColor
                }
                Label {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: r.row.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: r.danger && r.row.enabled ? Theme.errorText : Theme.onSurfaceVariant
                }
            }
            BusyIndicator {
                visible: r.row.busy
                running: visible
                implicitWidth: 24
                implicitHeight: 24
            }
            CompactSwitch {
                visible: r.row.kind === "switch"
                key: "developerSwitch_" + r.row.key
                checked: r.row.checked
                interactive: r.row.enabled
                tooltip: r.row.title
                Accessible.name: r.row.title
                onToggled: (value) => page.viewModel.setSwitch(r.row.key, value)
            }
            AppIcon {
                visible: r.row.chevron
                name: "chevron_right"
                color: Theme.onSurfaceVariant
            }
        }
    }

    Component {
        id: confirmComponent
        ConfirmDialog {
            objectName: "developerConfirmDialog"
            confirmLabel: L10n.commonConfirm
        }
    }

    TypedConfirmationDialog {
        id: typedDialog
        parent: Overlay.overlay
    }
}
