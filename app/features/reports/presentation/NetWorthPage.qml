// Today's net worth: the three totals, the history chart while it is at
// hand, and the asset and liability accounts as positive amounts.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/portfolio/presentation/widgets"

AppPage {
    id: page

    property var viewModel
    readonly property var vm: viewModel

    objectName: "NetWorthPage"
    pageTitle: L10n.reportsNetWorth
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
                ReportCard {
                    objectName: "netWorthMetrics"
                    Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
                    ReportMetrics { Layout.fillWidth: true; metrics: page.vm.metrics }
                }
                ReportCard {
                    objectName: "netWorthHistory"
                    visible: page.vm.hasHistory
                    Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
                    NetWorthChart { Layout.fillWidth: true; Layout.preferredHeight: 220; chart: page.vm.chart }
                }
                ReportCard {
                    objectName: "netWorthAssets"
                    visible: page.vm.assetLines.length > 0
                    Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
                    heading: L10n.reportsAssets
                    Repeater {
                        model: page.vm.assetLines
                        ReportLine { required property var modelData; Layout.fillWidth: true; title: modelData.title; value: modelData.value }
                    }
                }
                ReportCard {
                    objectName: "netWorthLiabilities"
                    visible: page.vm.liabilityLines.length > 0
                    Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
                    heading: L10n.reportsLiabilities
                    Repeater {
                        model: page.vm.liabilityLines
                        ReportLine { required property var modelData; Layout.fillWidth: true; title: modelData.title; value: modelData.value }
                    }
                }
                Item { Layout.preferredHeight: 24 + page.navInset }
            }
        }
    }
}
