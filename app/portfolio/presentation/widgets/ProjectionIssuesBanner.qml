// The ledger issues of the current result: their number and the first
// three messages; nothing without issues.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Pane {
    id: banner

    required property var model

    visible: model.issuesVisible
    implicitHeight: visible ? implicitContentHeight + topPadding + bottomPadding : 0
    padding: 12
    background: Rectangle {
        color: Qt.lighter(Material.color(Material.Red), 1.8)
        radius: 12
    }

    ColumnLayout {
        width: parent.width
        spacing: 4

        RowLayout {
            spacing: 8
            Label {
                text: "\u26A0"
                color: Material.color(Material.Orange)
            }
            Label {
                text: banner.model.issuesTitle
            }
            Label {
                objectName: "projectionIssuesCount"
                text: banner.model.issuesCount
                font.weight: 600
            }
        }
        Repeater {
            model: banner.model.issuesMessages
            Label {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
