// The bodies of a holdings widget without a chart: a loading ring, an error
// with retry, or an empty message.
import QtQuick
import Cindral.Dashboard
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets
import Cindral.L10n
import QtQuick.Controls.Material

Item {
    id: body

    property string state: "loading"   // loading, error, empty
    property string message
    property color accent: Theme.primary
    signal retry()

    AppBusyIndicator {
        objectName: "holdingsLoadingState"
        visible: body.state === "loading"
        running: visible
        anchors.centerIn: parent
        width: 18; height: 18
        Material.accent: body.accent
    }
    // Made only when shown: the root view's first frame builds less (bench_window, first_frame_ms).
    Loader {
        active: body.state !== "loading"
        anchors.centerIn: parent
        sourceComponent: ColumnLayout {
            objectName: body.state === "error" ? "holdingsErrorState" : "holdingsEmptyState"
            width: Math.min(implicitWidth, body.width)
            spacing: 4
            AppIcon {
                Layout.alignment: Qt.AlignHCenter
                name: body.state === "error" ? "error_outline" : "pie_chart_outline"
                size: 20
                color: body.state === "error" ? Theme.error : body.accent
                opacity: body.state === "error" ? 1 : 0.7
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: body.width
                text: body.message
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                maximumLineCount: body.state === "error" ? 1 : 2
                elide: Text.ElideRight
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                font.pixelSize: 11
                color: body.state === "error" ? Theme.errorText : Theme.onSurfaceVariant
            }
            DashboardGestureExclusion {
                Layout.alignment: Qt.AlignHCenter
                visible: body.state === "error"
                ToolButton {
                    objectName: "holdingsRetryButton"
                    width: 28; height: 28
                    padding: 0
                    contentItem: AppIcon { name: "refresh"; size: 18; color: Theme.primary }
                    Accessible.name: L10n.commonRetry
                    ToolTip.text: L10n.commonRetry
                    ToolTip.visible: hovered
                    onClicked: body.retry()
                }
            }
        }
    }
}
