// A month of daily profit and loss as a Sunday-first calendar; the app bar
// steps to the previous or next month.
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

    objectName: "DailyPnlPage"
    pageTitle: L10n.dailyPnlTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            objectName: "dailyPnlPrev"
            Accessible.name: L10n.dailyPnlPrevMonth
            ToolTip.visible: hovered
            ToolTip.text: L10n.dailyPnlPrevMonth
            contentItem: AppIcon { name: "chevron_left"; size: 24 }
            onClicked: page.vm.previousMonth()
        },
        ToolButton {
            objectName: "dailyPnlNext"
            Accessible.name: L10n.dailyPnlNextMonth
            ToolTip.visible: hovered
            ToolTip.text: L10n.dailyPnlNextMonth
            contentItem: AppIcon { name: "chevron_right"; size: 24 }
            onClicked: page.vm.nextMonth()
        }
    ]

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
                Label {
                    objectName: "dailyPnlMonth"
                    Layout.leftMargin: 16
                    Layout.topMargin: 8
                    text: page.vm.monthTitle
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: 600
                    color: Theme.onSurface
                    Accessible.role: Accessible.Heading
                }
                Label {
                    visible: page.vm.empty
                    Layout.fillWidth: true
                    Layout.topMargin: 48
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n.dailyPnlEmpty
                    textFormat: Text.PlainText
                    color: Theme.onSurfaceVariant
                }
                GridLayout {
                    id: grid
                    objectName: "dailyPnlGrid"
                    visible: !page.vm.empty
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.bottomMargin: 24 + page.navInset
                    columns: 7
                    rowSpacing: 4
                    columnSpacing: 4
                    readonly property real cell: Math.max(0, (scroller.availableWidth - 24 - 6 * columnSpacing) / 7)
                    Repeater {
                        model: page.vm.cells
                        Rectangle {
                            required property var modelData
                            Layout.preferredWidth: grid.cell
                            Layout.preferredHeight: Math.max(48, grid.cell * 0.8)
                            radius: 8
                            color: modelData.blank || !modelData.fill ? "transparent"
                                   : Qt.rgba(modelData.fill > 0 ? Theme.marketUp.r : Theme.marketDown.r,
                                             modelData.fill > 0 ? Theme.marketUp.g : Theme.marketDown.g,
                                             modelData.fill > 0 ? Theme.marketUp.b : Theme.marketDown.b, 0.18)
                            Accessible.name: modelData.blank ? "" : modelData.day + " " + modelData.amount
                            Label {
                                visible: !modelData.blank
                                anchors.top: parent.top
                                anchors.left: parent.left
                                anchors.margins: 4
                                text: modelData.day || ""
                                font.pixelSize: 11
                                color: Theme.onSurfaceVariant
                            }
                            Label {
                                visible: !modelData.blank && (modelData.amount || "").length > 0
                                anchors.bottom: parent.bottom
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.margins: 4
                                text: modelData.amount || ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignRight
                                font.pixelSize: 11
                                font.weight: 600
                                color: modelData.tone < 0 ? Theme.marketDownText : Theme.marketUpText
                            }
                        }
                    }
                }
            }
        }
    }
}
