// The price performance of one asset over the hub's range, chosen from
// every asset; opens the asset's detail page.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel
    readonly property var vm: viewModel

    objectName: "SymbolPerformancePage"
    pageTitle: L10n.reportsPerformance
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    AsyncValueView {
        anchors.fill: parent
        status: !page.vm || page.vm.loading ? "loading" : page.vm.errorText.length > 0 ? "error" : "data"
        failureMessage: page.vm ? page.vm.errorText : ""
        canRetry: true
        onRetryRequested: page.vm.retry()
        content: body
    }

    Component {
        id: body
        ScrollView {
            id: scroller
            contentWidth: availableWidth
            clip: true
            ColumnLayout {
                width: scroller.availableWidth
                spacing: 12
                Item { Layout.preferredHeight: 4 }
                Label {
                    Layout.leftMargin: 16
                    text: L10n.commonAsset
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
                AppComboBox {
                    objectName: "symbolChoice"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Accessible.name: L10n.commonAsset
                    model: page.vm.assetLabels
                    currentIndex: page.vm.assetIndex
                    displayText: currentIndex < 0 ? "" : currentText
                    onActivated: index => page.vm.setAssetIndex(index)
                }
                AppButton {
                    visible: page.vm.hasAsset
                    Layout.alignment: Qt.AlignRight
                    Layout.rightMargin: 16
                    flat: true
                    text: L10n.assetDetailOpen
                    Accessible.name: text
                    icon.name: "open_in_new"
                    onClicked: page.vm.openAsset()
                }
                Label {
                    visible: !page.vm.hasAsset
                    Layout.leftMargin: 16
                    text: L10n.reportsNoData
                    textFormat: Text.PlainText
                    color: Theme.onSurfaceVariant
                }
                ReportCard {
                    objectName: "symbolMetrics"
                    visible: page.vm.hasAsset
                    Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
                    ReportMetrics { Layout.fillWidth: true; metrics: page.vm.metrics }
                    Label {
                        objectName: "symbolNote"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: page.vm.note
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
