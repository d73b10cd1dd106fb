// The recorded runs of the CSV activity import with their counts; a tap
// opens the run.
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

    objectName: "ImportHistoryPage"
    pageTitle: L10n.importsHistoryTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    AsyncValueView {
        anchors.fill: parent
        anchors.bottomMargin: page.navInset
        status: page.viewModel ? page.viewModel.status : "loading"
        failureMessage: page.viewModel ? page.viewModel.errorText : ""
        canRetry: true
        onRetryRequested: page.viewModel.retry()
        isEmpty: page.viewModel ? page.viewModel.empty : false
        emptyTitle: L10n.importsEmpty
        emptyMessage: L10n.importsHistorySubtitle
        emptyIcon: "upload_file"
        content: Component {
            AppListView {
                clip: true
                spacing: 6
                topMargin: 12
                leftMargin: 12
                rightMargin: 12
                model: page.viewModel ? page.viewModel.runs : null
                delegate: AppListRowCard {
                    width: ListView.view.width - 24
                    implicitHeight: tile.implicitHeight
                    ItemDelegate {
                        id: tile
                        width: parent.width
                        Accessible.name: model.title
                        onClicked: appRouter.push(page.viewModel.runLocation(index))
                        contentItem: RowLayout {
                            spacing: 16
                            AppIcon {
                                name: model.icon
                                color: model.icon === "check_circle" ? Theme.primary : Theme.error
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label { color: Theme.onSurface; Layout.fillWidth: true; text: model.title; textFormat: Text.PlainText; elide: Text.ElideRight }
                                Label {
                                    Layout.fillWidth: true
                                    text: model.subtitle
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    color: Theme.onSurfaceVariant
                                }
                            }
                            Label { text: model.status; textFormat: Text.PlainText; color: Theme.onSurfaceVariant }
                        }
                    }
                }
            }
        }
    }
}
