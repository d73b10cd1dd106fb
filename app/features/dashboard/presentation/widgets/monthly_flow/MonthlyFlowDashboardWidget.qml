// The monthly flow card: one or two ring sections, the empty state when no
// account is chosen, a spinner before the first numbers, or the error with
// a retry. A tap (outside previews and edit mode) opens the transactions.
// `viewModel` is a MonthlyFlowWidgetModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "../.."

AccentCard {
    id: card

    property var widgetContext: ({})
    property QtObject viewModel: null
    property Item widgetHost: null
    readonly property QtObject model: viewModel

    accentColor: model && model.accent.length > 0 ? model.accent : Theme.primary
    readonly property string state_: model ? model.state : "loading"
    readonly property bool tappable: !!model && model.tappable && !widgetContext.editing

    Accessible.role: tappable ? Accessible.Button : Accessible.Grouping
    Accessible.name: model ? model.accessibleLabel : ""
    Accessible.onPressAction: if (tappable) card.tap()

    function tap() {
        if (!tappable) return
        if (widgetHost && widgetHost.exitEditing) widgetHost.exitEditing()
        if (typeof appRouter !== "undefined" && appRouter) appRouter.go(model.tapRoute)
    }

    MouseArea {
        anchors.fill: parent
        enabled: card.tappable
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: card.tap()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 2

        Label {
            objectName: "monthly_flow_title"
            Layout.fillWidth: true
            visible: card.model && card.model.showTitle
            text: card.model ? card.model.title : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            font.weight: Font.Bold
            color: Theme.onSurface
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true

            AppBusyIndicator {
                anchors.centerIn: parent
                visible: card.state_ === "loading"
                running: visible
                width: 18
                height: 18
            }

            // Made only when shown: the root view's first frame builds less (bench_window, first_frame_ms).
            Loader {
                anchors.centerIn: parent
                width: body.width
                active: card.state_ === "error"
                sourceComponent: Column {
                    spacing: 2
                    AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error_outline"; size: 20; color: Theme.error }
                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: card.model ? card.model.errorText : ""
                        textFormat: Text.PlainText
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 7
                        font.pixelSize: 11
                        color: Theme.errorText
                    }
                    // A press on the retry never drags the widget.
                    DashboardGestureExclusion {
                        anchors.horizontalCenter: parent.horizontalCenter
                        ToolButton {
                            objectName: "monthly_flow_retry"
                            width: 28
                            height: 28
                            padding: 0
                            enabled: card.model && card.model.canRetry
                            Accessible.name: L10n.commonRetry
                            ToolTip.visible: hovered
                            ToolTip.text: L10n.commonRetry
                            contentItem: AppIcon { name: "refresh"; size: 18; opacity: parent.enabled ? 1 : 0.4 }
                            onClicked: card.model.retry()
                        }
                    }
                }
            }

            Column {
                objectName: "monthly_flow_empty"
                anchors.centerIn: parent
                width: body.width
                visible: card.state_ === "data" && card.model.emptyText.length > 0
                spacing: 4
                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "filter_alt_off"
                    size: 20
                    color: Qt.rgba(card.accentColor.r, card.accentColor.g, card.accentColor.b, 0.7)
                }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: card.model ? card.model.emptyText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    fontSizeMode: Text.Fit
                    minimumPixelSize: 7
                    font.pixelSize: 11
                    color: card.model ? card.model.mutedColor : Theme.onSurfaceVariant
                }
            }

            ColumnLayout {
                anchors.fill: parent
                visible: card.state_ === "data" && card.model.emptyText.length === 0
                spacing: 4
                Repeater {
                    model: card.model && card.state_ === "data" ? card.model.sections : []
                    delegate: MonthlyFlowSection {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        model: card.model
                        section: modelData
                        geometry: card.model ? card.model.sectionGeometry(width, height) : ({})
                        accentColor: card.accentColor
                        mutedColor: card.model.mutedColor
                        trackColor: card.model.trackColor
                        showTitle: card.model.showTitle
                        note: card.model.note
                    }
                }
            }
        }
    }
}
