// The holdings behind one allocation slice of the hub.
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
    // The route's arguments; the view model reads the same.
    property string group
    property string key

    objectName: "AllocationDetailPage"
    pageTitle: vm ? vm.title : ""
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
        StateMessage { icon: "pie_chart"; title: L10n.reportsNoData; message: L10n.reportsNoDataMessage }
    }

    Component {
        id: body
        AppListView {
            id: list
            objectName: "allocationDetailList"
            clip: true
            model: page.vm.lines
            topMargin: 8
            bottomMargin: 24 + page.navInset
            delegate: ColumnLayout {
                required property var modelData
                required property int index
                x: 16
                width: list.width - 32
                spacing: 0
                Rectangle { visible: index > 0; Layout.fillWidth: true; height: 1; color: Theme.outlineVariant }
                ReportLine {
                    Layout.fillWidth: true
                    title: modelData.title
                    subtitle: modelData.subtitle
                    value: modelData.value
                }
            }
        }
    }
}
