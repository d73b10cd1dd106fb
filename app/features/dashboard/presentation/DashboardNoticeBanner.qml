// The cloud copy's notice above the grid: merged and restored can be
// dismissed; conflicts and bad backups offer "Review".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

Rectangle {
    id: banner
    // {kind, text, icon, tone, dismissible} or empty.
    property var notice: ({})
    signal reviewRequested()
    signal dismissRequested()

    visible: !!notice && !!notice.kind
    implicitHeight: visible ? content.implicitHeight + 16 : 0
    radius: 12
    color: !notice ? "transparent"
         : notice.tone === "error" ? Theme.errorContainer
         : notice.tone === "tertiary" ? Qt.alpha(Theme.tertiary, 0.18)
         : Theme.secondaryContainer
    readonly property color ink: notice && notice.tone === "error" ? Theme.onErrorContainer
                                                                  : Theme.onSecondaryContainer

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 8
        anchors.leftMargin: 12
        spacing: 8
        AppIcon { name: banner.notice ? (banner.notice.icon || "") : ""; size: 20; color: banner.ink }
        Label {
            Layout.fillWidth: true
            text: banner.notice ? (banner.notice.text || "") : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: banner.ink
        }
        ToolButton {
            visible: banner.notice && banner.notice.dismissible === true
            Accessible.name: L10n.commonClose
            ToolTip.text: L10n.commonClose
            ToolTip.visible: hovered
            contentItem: AppIcon { name: "close"; size: 20; color: banner.ink }
            onClicked: banner.dismissRequested()
        }
        AppButton {
            visible: banner.notice && banner.notice.dismissible === false
            flat: true
            text: L10n.dashboardHandleNow
            onClicked: banner.reviewRequested()
        }
    }
}
