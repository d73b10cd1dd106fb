// Every contribution limit with what the ledger has used of it; edit and
// delete per row, the floating button adds one.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/accounts/presentation"

AppPage {
    id: page

    property var viewModel

    objectName: "ContributionLimitsPage"
    pageTitle: L10n.limitsTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    floatingActionButton: ExtendedFab {
        objectName: "limitsAdd"
        text: L10n.limitsAdd
        onClicked: page.openDialog(page.viewModel.addLimit())
    }

    function openDialog(dialogModel) {
        if (!dialogModel) return
        limitDialog.createObject(page, { model: dialogModel }).open()
    }

    PageBridgeConnections { bridge: page.viewModel ? page.viewModel.bridge : null }

    Component {
        id: limitDialog
        LimitDialog {}
    }

    AsyncValueView {
        anchors.fill: parent
        status: !page.viewModel || page.viewModel.loading ? "loading"
                : page.viewModel.errorText.length > 0 ? "error" : "data"
        failureMessage: page.viewModel ? page.viewModel.errorText : ""
        canRetry: true
        onRetryRequested: page.viewModel.retry()
        isEmpty: page.viewModel ? page.viewModel.empty : false
        emptyTitle: L10n.limitsEmpty
        emptyMessage: L10n.limitsTitle
        emptyIcon: "savings"
        content: AppListView {
            objectName: "limitsList"
            clip: true
            model: page.viewModel ? page.viewModel.rows : null
            bottomMargin: Math.max(16, page.fabInset) + page.navInset
            delegate: Item {
                id: row
                required property int index
                required property string title
                required property string period
                required property bool hasUsage
                required property real progress
                required property string usageLine
                required property string unconvertedLine
                width: ListView.view.width
                implicitHeight: content.implicitHeight + 24

                RowLayout {
                    id: content
                    anchors.fill: parent
                    anchors.margins: 12
                    anchors.leftMargin: 16
                    spacing: 8
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label {
                            Layout.fillWidth: true
                            text: row.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 16
                            color: Theme.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.period
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            visible: row.hasUsage
                            height: 4
                            radius: 2
                            color: Theme.surfaceContainerHighest
                            Accessible.role: Accessible.ProgressBar
                            Accessible.name: row.usageLine
                            Rectangle {
                                width: parent.width * Math.max(0, Math.min(1, row.progress))
                                height: parent.height
                                radius: 2
                                color: Theme.primary
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: row.hasUsage
                            text: row.usageLine
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: Theme.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: row.hasUsage && row.unconvertedLine.length > 0
                            text: row.unconvertedLine
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: Theme.errorText
                        }
                    }
                    ToolButton {
                        Accessible.name: L10n.commonEdit + " · " + row.title
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.commonEdit
                        contentItem: AppIcon { name: "edit"; size: 22 }
                        onClicked: page.openDialog(page.viewModel.editLimit(row.index))
                    }
                    ToolButton {
                        Accessible.name: L10n.commonDelete + " · " + row.title
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.commonDelete
                        contentItem: AppIcon { name: "delete_outline"; size: 22 }
                        onClicked: page.viewModel.remove(row.index)
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.outlineVariant
                }
            }
        }
    }
}
