// The daily P&L calendar card: the title (and in the large size the month
// navigation), the FX note, and the two-week strip or the month grid; or a
// spinner, the error with a retry, or a message. `viewModel` (or `model`) is
// a DailyPnlWidgetModel; a click on a day opens the day detail dialog.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import Cindral.Dashboard

AccentCard {
    id: card

    property var widgetContext: ({})
    property QtObject viewModel: null
    property Item widgetHost: null
    property QtObject model: viewModel
    accentColor: model && model.accent.length > 0 ? model.accent : Theme.primary
    readonly property string state_: model ? model.state : "loading"
    readonly property bool large: model ? model.large : false
    readonly property bool hasHeader: model && (model.showTitle || (large && state_ === "data"))

    objectName: "daily_pnl_widget"
    Accessible.role: Accessible.Grouping
    Accessible.name: model ? model.accessibleLabel : ""

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            visible: card.hasHeader
            spacing: 4
            Label {
                Layout.fillWidth: true
                visible: card.model && card.model.showTitle
                text: card.model ? card.model.title : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: card.large ? 13 : 12
                font.weight: Font.Bold
                color: Theme.onSurface
                Accessible.ignored: true
            }
            Item { Layout.fillWidth: true; visible: card.model && !card.model.showTitle }
            DashboardGestureExclusion {
                visible: card.large && card.state_ === "data"
                Row {
                    spacing: 2
                    ToolButton {
                        objectName: "daily_pnl_prev_month"
                        width: 22; height: 22; padding: 0
                        enabled: card.model && card.model.canGoBack
                        Accessible.name: card.model ? card.model.prevMonthText : ""
                        ToolTip.visible: hovered
                        ToolTip.text: card.model ? card.model.prevMonthText : ""
                        contentItem: AppIcon { name: "chevron_left"; size: 16; opacity: parent.enabled ? 1 : 0.38 }
                        onClicked: card.model.shiftMonth(-1)
                    }
                    Label {
                        objectName: "daily_pnl_month_label"
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.model ? card.model.monthLabel : ""
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Theme.onSurfaceVariant
                        Accessible.ignored: true
                    }
                    ToolButton {
                        objectName: "daily_pnl_next_month"
                        width: 22; height: 22; padding: 0
                        enabled: card.model && card.model.canGoForward
                        Accessible.name: card.model ? card.model.nextMonthText : ""
                        ToolTip.visible: hovered
                        ToolTip.text: card.model ? card.model.nextMonthText : ""
                        contentItem: AppIcon { name: "chevron_right"; size: 16; opacity: parent.enabled ? 1 : 0.38 }
                        onClicked: card.model.shiftMonth(1)
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: card.model && card.model.fxNote.length > 0
            spacing: 3
            AppIcon { name: "info"; size: 10; color: Theme.tertiary }
            Label {
                Layout.fillWidth: true
                text: card.model ? card.model.fxNote : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 9
                color: Theme.tertiaryText
            }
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
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, body.width)
                        text: card.model ? card.model.errorText : ""
                        textFormat: Text.PlainText
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 8
                        font.pixelSize: 11
                        color: Theme.errorText
                    }
                    DashboardGestureExclusion {
                        anchors.horizontalCenter: parent.horizontalCenter
                        ToolButton {
                            objectName: "daily_pnl_retry"
                            width: 28; height: 28; padding: 0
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

            // Made only when shown: the root view's first frame builds less (bench_window, first_frame_ms).
            Loader {
                anchors.centerIn: parent
                width: body.width
                active: card.state_ === "empty"
                sourceComponent: Column {
                    spacing: 4
                    AppIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: card.model ? card.model.messageIcon : ""
                        size: 20
                        color: Qt.rgba(card.accentColor.r, card.accentColor.g, card.accentColor.b, 0.7)
                    }
                    Label {
                        objectName: "daily_pnl_message"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: card.model ? card.model.message : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        fontSizeMode: Text.Fit
                        minimumPixelSize: 8
                        font.pixelSize: 11
                        color: Theme.onSurfaceVariant
                    }
                }
            }

            ColumnLayout {
                id: calendar
                objectName: "daily_pnl_calendar"
                anchors.fill: parent
                visible: card.state_ === "data"
                spacing: 2
                readonly property var rows: card.model && visible ? card.model.rows : []

                Row {
                    objectName: "daily_pnl_weekdays"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 14
                    visible: card.large
                    Repeater {
                        model: card.model && card.large ? card.model.weekdayNames : []
                        Label {
                            required property string modelData
                            width: calendar.width / 7
                            height: 14
                            text: modelData
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 9
                            color: Qt.rgba(Theme.onSurfaceVariant.r, Theme.onSurfaceVariant.g, Theme.onSurfaceVariant.b, 0.72)
                        }
                    }
                }

                Item {
                    id: grid
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    readonly property real rowHeight: calendar.rows.length > 0 ? height / calendar.rows.length : 0
                    Repeater {
                        model: calendar.rows
                        delegate: Row {
                            id: week
                            required property var modelData
                            required property int index
                            y: index * grid.rowHeight
                            Repeater {
                                model: week.modelData
                                delegate: DailyPnlDayCell {
                                    required property var modelData
                                    width: grid.width / 7
                                    height: grid.rowHeight
                                    cell: modelData
                                    compact: !card.large
                                    large: card.large
                                    showAmount: card.model ? card.model.showAmount : true
                                    showPercent: card.model ? card.model.showPercent : false
                                    onTapped: (dateKey) => {
                                        if (card.widgetHost) card.widgetHost.exitEditing()
                                        card.model.openDay(dateKey)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The open day dialog; it goes with the card (its model is the card's).
    property var openDialog: null
    Component.onDestruction: if (openDialog) openDialog.close()

    Connections {
        target: card.model
        function onDialogRequested(dialog) {
            const d = dialogComponent.createObject(card.Window.window ? card.Window.window.contentItem : card,
                                                   { model: dialog })
            if (!d) {
                console.warn(dialogComponent.errorString())
                dialog.release()
                return
            }
            card.openDialog = d
            d.open()
        }
    }
    Component {
        id: dialogComponent
        DailyPnlDayDetailDialog {
            id: dayDialog
            onClosed: {
                if (card.openDialog === dayDialog) card.openDialog = null
                if (model) model.release()
                destroy()
            }
        }
    }
}
