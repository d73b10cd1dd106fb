// The health center: the findings of the data-health check, each with its
// fix (where the kind has one) and an ignore button.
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

    objectName: "HealthPage"
    pageTitle: L10n.healthCenterTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    // A route fix completes when the user comes back to this page.
    StackView.onStatusChanged: if (StackView.status === StackView.Active && viewModel) viewModel.returnedFromRoute()

    actions: [
        ToolButton {
            objectName: "healthRebuildButton"
            Accessible.name: L10n.healthRebuildProjection
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "build"; size: 22 }
            onClicked: page.viewModel.rebuild()
        },
        ToolButton {
            objectName: "healthRefreshButton"
            Accessible.name: L10n.healthRefresh
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "refresh"; size: 22 }
            onClicked: page.viewModel.refresh()
        },
        ToolButton {
            objectName: "healthMenuButton"
            Accessible.name: L10n.healthClearIgnored
            contentItem: AppIcon { name: "more_vert"; size: 22 }
            onClicked: menu.open()
            AppMenu {
                id: menu
                y: parent.height
                MenuItem {
                    text: L10n.healthClearIgnored
                    Accessible.name: text
                    onTriggered: page.viewModel.clearIgnored()
                }
            }
        }
    ]

    Connections {
        target: page.viewModel ? page.viewModel : null
        ignoreUnknownSignals: true
        function onSnackbarRequested(message, isError) { AppSnackbar.show(message, isError) }
        function onRouteRequested(path) { appRouter.push(path) }
    }

    AsyncValueView {
        anchors.fill: parent
        anchors.bottomMargin: page.navInset
        status: page.viewModel ? page.viewModel.status : "loading"
        failureMessage: page.viewModel ? page.viewModel.errorText : ""
        canRetry: true
        onRetryRequested: page.viewModel.refresh()
        isEmpty: page.viewModel ? page.viewModel.healthy : false
        emptyTitle: L10n.healthHealthy
        emptyMessage: page.viewModel ? page.viewModel.checkedAtText : ""
        emptyIcon: "verified"
        content: Component {
            AppListView {
                id: list
                clip: true
                spacing: 8
                topMargin: 12
                bottomMargin: 12
                leftMargin: 12
                rightMargin: 12
                model: page.viewModel ? page.viewModel.rows : null
                delegate: Loader {
                    width: ListView.view.width - 24
                    sourceComponent: model.isSummary ? summaryRow : issueRow
                    property var row: model
                    property int rowIndex: index
                }
            }
        }
    }

    // The rows read `row` through a guard: a row being taken down (the list
    // refilled after a fix) loses it before its items go.
    Component {
        id: summaryRow
        Label {
            text: row ? row.message : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
            leftPadding: 4
        }
    }

    Component {
        id: issueRow
        AppListRowCard {
            implicitHeight: tile.implicitHeight
            RowLayout {
                id: tile
                width: parent.width
                spacing: 12
                AppIcon {
                    Layout.leftMargin: 16
                    name: row ? row.icon : ""
                    size: 24
                    color: Theme.primary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: row ? row.label : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row ? row.message : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                }
                Label {
                    visible: !!row && row.day.length > 0
                    text: row ? row.day : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
                ToolButton {
                    visible: !!row && row.hasFix
                    Accessible.name: L10n.healthFix
                    ToolTip.visible: hovered
                    ToolTip.text: Accessible.name
                    contentItem: AppIcon { name: "build_circle"; size: 22 }
                    onClicked: page.viewModel.fix(rowIndex)
                }
                // Keeps the ignore buttons aligned when a kind has no fix.
                Item {
                    visible: !!row && !row.hasFix
                    implicitWidth: 8
                }
                ToolButton {
                    Layout.rightMargin: 4
                    Accessible.name: L10n.healthIgnore
                    ToolTip.visible: hovered
                    ToolTip.text: Accessible.name
                    contentItem: AppIcon { name: "visibility_off"; size: 22 }
                    onClicked: page.viewModel.ignore(rowIndex)
                }
            }
        }
    }
}
