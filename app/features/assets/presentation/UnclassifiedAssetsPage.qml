// The assets without any classification: select some and assign one
// category, classify automatically from their fields, or edit one.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel
    readonly property bool hasSelection: viewModel && viewModel.selectionCount > 0

    objectName: "UnclassifiedAssetsPage"
    pageTitle: L10n.taxonomyUnclassifiedTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            Accessible.name: page.hasSelection ? L10n.taxonomyClearSelection : L10n.dashboardMonthlyFlowSelectAll
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: page.hasSelection ? "clear" : "checklist"; size: 24 }
            onClicked: page.viewModel.toggleSelectAll()
        },
        ToolButton {
            Accessible.name: L10n.taxonomyAutoClassify
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "auto_fix_high"; size: 24 }
            onClicked: page.viewModel.autoClassify()
        }
    ]

    Connections {
        target: page.viewModel
        function onSnackbarRequested(message, isError) { AppSnackbar.show(message, isError) }
        function onAssignmentDialogRequested(dialog) { assignDialog.createObject(page, { model: dialog }).open() }
    }

    Component { id: assignDialog; AssignmentDialog {} }
    Component { id: profileDialog; AssetProfileDialog {} }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                running: page.viewModel && page.viewModel.loading
                visible: running
            }
            ErrorState {
                anchors.fill: parent
                visible: page.viewModel && page.viewModel.errorText.length > 0
                message: page.viewModel ? page.viewModel.errorText : ""
                canRetry: true
                onRetryRequested: page.viewModel.retry()
            }
            EmptyState {
                anchors.fill: parent
                visible: page.viewModel && page.viewModel.empty
                icon: "verified"
                emptyTitle: L10n.taxonomyUnclassifiedEmpty
                emptyMessage: L10n.taxonomyUnclassifiedEmptyMessage
            }
            AppListView {
                anchors.fill: parent
                anchors.margins: 16
                clip: true
                visible: page.viewModel && !page.viewModel.loading && !page.viewModel.empty
                         && page.viewModel.errorText.length === 0
                model: page.viewModel ? page.viewModel.rows : null
                delegate: ItemDelegate {
                    width: ListView.view.width
                    Accessible.name: model.title
                    onClicked: page.viewModel.toggle(index)
                    contentItem: RowLayout {
                        spacing: 8
                        CheckBox {
                            checked: model.selected
                            Accessible.name: model.title
                            onToggled: page.viewModel.toggle(index)
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: model.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.onSurface
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: text.length > 0
                                text: model.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                        }
                        ToolButton {
                            Accessible.name: L10n.commonEdit
                            ToolTip.visible: hovered
                            ToolTip.text: Accessible.name
                            contentItem: AppIcon { name: "chevron_right"; size: 22 }
                            onClicked: {
                                const d = page.viewModel.editAsset(index)
                                if (d) profileDialog.createObject(page, { model: d }).open()
                            }
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width; height: 1
                        color: Theme.outlineVariant
                    }
                }
            }
        }

        Rectangle {
            objectName: "bulkBar"
            Layout.fillWidth: true
            visible: page.hasSelection
            implicitHeight: bar.implicitHeight + 24 + page.navInset
            color: Theme.surfaceContainer
            RowLayout {
                id: bar
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 12
                Label {
                    Layout.fillWidth: true
                    text: page.viewModel ? L10n.fn.taxonomyBulkSelected(page.viewModel.selectionCount) : ""
                    textFormat: Text.PlainText
                    color: Theme.onSurface
                }
                AppButton {
                    highlighted: true
                    enabled: page.viewModel && !page.viewModel.busy
                    text: L10n.taxonomyBulkAssign
                    Accessible.name: text
                    onClicked: page.viewModel.assignSelected()
                }
            }
        }
    }
}
