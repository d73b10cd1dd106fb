// The stored lots and the latest realised disposals, read only.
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

    objectName: "LotsPage"
    pageTitle: L10n.lotsTitle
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
        emptyTitle: L10n.lotsEmpty
        emptyMessage: L10n.lotsSubtitle
        emptyIcon: "layers"
        content: Component {
            AppListView {
                clip: true
                spacing: 6
                topMargin: 12
                leftMargin: 12
                rightMargin: 12
                bottomMargin: 12
                model: page.viewModel ? page.viewModel.lots : null
                delegate: AppListRowCard {
                    width: ListView.view.width - 24
                    implicitHeight: lotTile.implicitHeight + 12
                    RowLayout {
                        id: lotTile
                        width: parent.width
                        y: 6
                        spacing: 12
                        AppIcon { Layout.leftMargin: 16; name: "layers"; size: 20; color: Theme.onSurfaceVariant }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label { color: Theme.onSurface; Layout.fillWidth: true; text: model.title; textFormat: Text.PlainText; elide: Text.ElideRight }
                            Label { Layout.fillWidth: true; text: model.subtitle; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                        }
                    }
                }
                footer: ColumnLayout {
                    width: ListView.view.width - 24
                    spacing: 6
                    visible: page.viewModel && page.viewModel.disposals.count > 0
                    Label {
                        color: Theme.onSurface
                        text: L10n.lotsDisposals
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                        font.bold: true
                        topPadding: 16
                    }
                    Repeater {
                        model: page.viewModel ? page.viewModel.disposals : null
                        delegate: AppListRowCard {
                            Layout.fillWidth: true
                            implicitHeight: disposalTile.implicitHeight + 12
                            RowLayout {
                                id: disposalTile
                                width: parent.width
                                y: 6
                                spacing: 12
                                AppIcon { Layout.leftMargin: 16; name: "receipt"; size: 20; color: Theme.onSurfaceVariant }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Label { color: Theme.onSurface; Layout.fillWidth: true; text: model.title; textFormat: Text.PlainText; elide: Text.ElideRight }
                                    Label { Layout.fillWidth: true; text: model.subtitle; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
