// The hub of the data tools, as one column of rows: the self-checks, the
// projection health card, quote freshness, the data pages and clearing the
// projection cache. Embedded by the developer options page.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/settings/presentation"

ColumnLayout {
    id: section

    // A DiagnosticsSectionViewModel.
    property var viewModel

    objectName: "DiagnosticsSettingsSection"
    spacing: 0

    Connections {
        target: section.viewModel ? section.viewModel : null
        ignoreUnknownSignals: true
        function onSnackbarRequested(message, isError) { AppSnackbar.show(message, isError) }
        function onRouteRequested(path) { appRouter.push(path) }
        function onFreshnessDialogRequested(title, lines, emptyText) {
            freshnessDialog.title = title
            freshnessDialog.lines = lines
            freshnessDialog.emptyText = emptyText
            freshnessDialog.open()
        }
        function onSourceTestDialogRequested(title, sources) {
            sourcesDialog.title = title
            sourcesDialog.sources = sources
            sourcesDialog.open()
        }
    }

    Repeater {
        model: section.viewModel ? section.viewModel.rows : []
        delegate: Loader {
            Layout.fillWidth: true
            required property var modelData
            sourceComponent: modelData.kind === "card" ? cardRow : plainRow
        }
    }

    Component {
        id: cardRow
        Loader {
            Component.onCompleted: setSource("qrc:/cindral/portfolio/presentation/widgets/ProjectionHealthCard.qml",
                                             { "model": section.viewModel.projectionStatus })
        }
    }

    Component {
        id: plainRow
        ItemDelegate {
            objectName: "diagnosticsRow_" + modelData.key
            Accessible.name: modelData.title
            enabled: !modelData.busy
            onClicked: section.viewModel.activate(modelData.key)
            contentItem: RowLayout {
                spacing: 16
                AppIcon { name: modelData.icon; size: 24; color: Theme.onSurfaceVariant }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: modelData.subtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                }
                BusyIndicator {
                    visible: modelData.busy
                    running: visible
                    implicitWidth: 20
                    implicitHeight: 20
                }
                AppIcon {
                    visible: modelData.chevron
                    name: "chevron_right"
                    size: 20
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }

    AppDialog {
        id: freshnessDialog
        property var lines: []
        property string emptyText
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(480, parent ? parent.width - 32 : 480)
        modal: true
        standardButtons: Dialog.NoButton
        contentItem: Item {
            implicitHeight: Math.min(freshnessList.contentHeight, 360) + (freshnessDialog.lines.length === 0 ? 48 : 0)
            Label {
                color: Theme.onSurface
                anchors.centerIn: parent
                visible: freshnessDialog.lines.length === 0
                text: freshnessDialog.emptyText
                textFormat: Text.PlainText
            }
            AppListView {
                id: freshnessList
                anchors.fill: parent
                clip: true
                model: freshnessDialog.lines
                delegate: Label {
                    width: ListView.view.width
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    topPadding: 4
                    bottomPadding: 4
                }
            }
        }
        footer: DialogFooter {
            showCancel: false
            saveFlat: true
            saveText: L10n.commonDone
            onSaveClicked: freshnessDialog.accept()
        }
    }

    // The probed sources in the shared source health list.
    AppDialog {
        id: sourcesDialog
        property var sources: []
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: parent ? parent.width - 32 : 480
        modal: true
        contentItem: Flickable {
            implicitHeight: Math.min(sourcesList.implicitHeight,
                                     (sourcesDialog.parent ? sourcesDialog.parent.height : 600) * 0.6)
            contentHeight: sourcesList.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            SourceHealthList {
                id: sourcesList
                width: parent.width
                rows: sourcesDialog.sources
            }
        }
        footer: DialogFooter {
            showCancel: false
            saveFlat: true
            saveText: L10n.commonDone
            onSaveClicked: sourcesDialog.accept()
        }
    }
}
