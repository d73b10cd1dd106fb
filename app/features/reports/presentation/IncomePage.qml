// Income of the whole ledger: the metrics, every month oldest first and the
// amounts by currency.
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

    objectName: "IncomePage"
    pageTitle: L10n.reportsIncome
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    AsyncValueView {
        anchors.fill: parent
        status: !page.vm || page.vm.loading ? "loading" : page.vm.errorText.length > 0 ? "error" : "data"
        failureMessage: page.vm ? page.vm.errorText : ""
        canRetry: true
        onRetryRequested: page.vm.retry()
        content: page.vm && page.vm.empty ? emptyView : body
    }

    Component {
        id: emptyView
        StateMessage { objectName: "incomeEmpty"; icon: "savings"; title: L10n.incomeNoData }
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
                    objectName: "incomeMetrics"
                    Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
                    ReportMetrics { Layout.fillWidth: true; metrics: page.vm.metrics }
                    Label {
                        objectName: "incomeNote"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: page.vm.note
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.tertiary
                    }
                }
                ReportCard {
                    objectName: "incomeMonths"
                    Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
                    heading: L10n.incomeMonthly
                    Repeater {
                        model: page.vm.months
                        ReportLine { required property var modelData; Layout.fillWidth: true; title: modelData.title; value: modelData.value }
                    }
                }
                ReportCard {
                    objectName: "incomeCurrencies"
                    Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16
                    Layout.bottomMargin: 24 + page.navInset
                    heading: L10n.incomeByCurrency
                    Repeater {
                        model: page.vm.currencies
                        ReportLine { required property var modelData; Layout.fillWidth: true; title: modelData.title; value: modelData.value }
                    }
                }
            }
        }
    }
}
