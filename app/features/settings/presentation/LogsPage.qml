// The log entries of the current run, newest first, with a search field and
// a minimum-level filter.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page
    objectName: "logsPage"
    pageTitle: L10n.logsTitle

    // LogHistoryModel.
    property var viewModel

    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            AppTextField {
                objectName: "logsSearch"
                Layout.fillWidth: true
                label: L10n.commonSearch
                Accessible.name: L10n.commonSearch
                onTextChanged: page.viewModel.search = text
            }
            AppComboBox {
                objectName: "logsLevel"
                Layout.preferredWidth: 160
                model: page.viewModel ? page.viewModel.levelNames : []
                Accessible.name: L10n.settingsLogLevel
                onActivated: (index) => page.viewModel.minimumLevel = index
            }
        }
        AppListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 4
            model: page.viewModel
            delegate: AppListRowCard {
                required property string title
                required property string message
                required property string time
                required property string error
                width: ListView.view.width
                implicitHeight: entryColumn.implicitHeight + 16
                ColumnLayout {
                    id: entryColumn
                    x: 12
                    y: 8
                    width: parent.width - 24
                    spacing: 2
                    Label {
                        text: time + "  " + title
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        opacity: 0.7
                    }
                    Label {
                        Layout.fillWidth: true
                        text: message
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        font.pixelSize: 13
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: error.length > 0
                        text: error
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        color: Theme.errorText
                        font.pixelSize: 12
                    }
                }
            }
            EmptyState {
                anchors.fill: parent
                visible: list.count === 0
                emptyTitle: L10n.commonEmptyTitle
                emptyMessage: L10n.logsEmptyMessage
            }
        }
    }
}
