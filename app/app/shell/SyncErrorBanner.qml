// The last sync error over the bottom of the page area: tapping it opens
// the data-sync page; closing it hides it until the error text changes.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

Rectangle {
    id: banner

    // SyncErrorBannerModel: visible, errorText, dismiss(), open().
    property QtObject model

    visible: model ? model.visible : false
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.margins: 12
    height: row.implicitHeight + 20
    radius: 12
    color: Theme.errorContainer
    border.color: Theme.outlineVariant

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: banner.model.open()
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 4
        spacing: 12
        AppIcon { name: "sync_problem"; size: 24; color: Theme.onErrorContainer }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: banner.model ? L10n.fn.cloudSyncErrorBanner(banner.model.errorText) : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.onErrorContainer
            }
            Label {
                text: L10n.cloudSyncViewDiagnostics
                font.pixelSize: 12
                font.underline: true
                color: Theme.onErrorContainer
            }
        }
        ToolButton {
            objectName: "bannerClose"
            Accessible.name: L10n.commonCancel
            ToolTip.visible: hovered
            ToolTip.text: L10n.commonCancel
            contentItem: AppIcon { name: "close"; size: 20; color: Theme.onErrorContainer }
            onClicked: banner.model.dismiss()
        }
    }
}
