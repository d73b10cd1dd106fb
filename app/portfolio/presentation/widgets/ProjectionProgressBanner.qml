// A running calculation with its percentage and bar, or a failed one;
// nothing while idle or done.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Widgets

Pane {
    id: banner

    required property var model

    readonly property bool failed: model.bannerKind === "failed"

    visible: model.bannerKind !== "hidden"
    implicitHeight: visible ? implicitContentHeight + topPadding + bottomPadding : 0
    padding: 12
    background: Rectangle {
        color: banner.failed ? Qt.lighter(Material.color(Material.Red), 1.8) : banner.Material.dialogColor
        radius: 12
    }

    ColumnLayout {
        width: parent.width
        spacing: 8

        RowLayout {
            spacing: 8
            AppBusyIndicator {
                visible: !banner.failed
                running: visible
                implicitWidth: 20
                implicitHeight: 20
            }
            Label {
                visible: banner.failed
                text: "\u26A0"
                color: Material.color(Material.Red)
            }
            Label {
                objectName: "projectionBannerText"
                Layout.fillWidth: true
                text: banner.model.bannerText
            }
        }
        ProgressBar {
            Layout.fillWidth: true
            visible: !banner.failed
            value: banner.model.bannerOverall
        }
    }
}
