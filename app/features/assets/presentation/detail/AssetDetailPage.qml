// One instrument: header, the interactive daily price chart with trade
// badges, and the positions, lots, classification, activities and quotes
// cards. The chart's visible range and selection live in the model.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtCharts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/portfolio/presentation/widgets/GainTone.js" as Gain

AppPage {
    id: page

    property var viewModel
    // The route's argument (the view model reads the same from the route).
    property string assetId
    readonly property var vm: viewModel
    readonly property var chartModel: vm ? vm.chart : null

    objectName: "AssetDetailPage"
    pageTitle: vm ? vm.title : ""
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    function openQuoteDialog(model) {
        if (!model) return
        const component = Qt.createComponent("qrc:/cindral/features/quotes/presentation/QuoteEditDialog.qml")
        const dialog = component.createObject(Overlay.overlay, { model: model })
        if (dialog) dialog.open()
    }

    function openProfileDialog(model) {
        if (!model) return
        const component = Qt.createComponent("qrc:/cindral/features/assets/presentation/AssetProfileDialog.qml")
        const dialog = component.createObject(Overlay.overlay, { model: model })
        if (dialog) dialog.open()
    }

    actions: [
        ToolButton {
            objectName: "assetEditProfileButton"
            visible: page.vm ? page.vm.found && page.vm.classification : false
            Accessible.name: L10n.assetDetailEditProfile
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "edit"; size: 22 }
            onClicked: page.openProfileDialog(page.vm.editProfile())
        },
        ToolButton {
            objectName: "assetAddQuoteButton"
            visible: page.vm ? page.vm.found : false
            Accessible.name: L10n.assetDetailAddQuote
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "add_chart"; size: 22 }
            onClicked: page.openQuoteDialog(page.vm.addQuote())
        }
    ]

    Connections {
        target: page.vm ? page.vm : null
        ignoreUnknownSignals: true
        function onSnackbarRequested(message, isError) { AppSnackbar.show(message, isError) }
        function onRouteRequested(path) { appRouter.push(path) }
    }

    AsyncValueView {
        anchors.fill: parent
        anchors.bottomMargin: page.navInset
        status: page.vm ? page.vm.status : "loading"
        failureMessage: page.vm ? page.vm.errorText : ""
        canRetry: true
        onRetryRequested: page.vm.retry()
        isEmpty: page.vm ? !page.vm.found : false
        emptyTitle: L10n.assetsProfileTitle
        emptyMessage: " "
        emptyIcon: "inventory_2"
        content: detailBody
    }

    Component {
        id: detailBody
        Flickable {
            id: scroller
            clip: true
            contentHeight: cards.implicitHeight + 40
            interactive: !(page.chartModel && page.chartModel.selectedIndex >= 0)
            ColumnLayout {
                id: cards
                x: 16
                y: 8
                width: scroller.width - 32
                spacing: 12

                // Header
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 0
                        spacing: 2
                        Label { Layout.fillWidth: true; text: page.vm.name; textFormat: Text.PlainText; font.pixelSize: 20; font.bold: true; color: Theme.onSurface; elide: Text.ElideRight }
                        Label { Layout.fillWidth: true; text: page.vm.subtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant; elide: Text.ElideRight }
                    }
                    ColumnLayout {
                        Layout.maximumWidth: cards.width * 0.52
                        spacing: 2
                        Label {
                            objectName: "assetHeaderPrice"
                            Layout.alignment: Qt.AlignRight
                            Layout.maximumWidth: cards.width * 0.52
                            text: page.vm.priceText
                            textFormat: Text.PlainText
                            font.pixelSize: 20
                            font.bold: true
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 10
                            color: Theme.onSurface
                        }
                        Label {
                            objectName: "assetHeaderChange"
                            Layout.alignment: Qt.AlignRight
                            visible: page.vm.changeText.length > 0
                            text: page.vm.changeText
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Gain.color(Theme, page.vm.changeTone)
                        }
                    }
                }
                Rectangle {
                    objectName: "assetStaleChip"
                    visible: page.vm.stale
                    Layout.preferredHeight: 24
                    Layout.preferredWidth: staleText.implicitWidth + 16
                    radius: 8
                    color: Theme.errorContainer
                    Label { id: staleText; anchors.centerIn: parent; text: L10n.assetDetailStale; font.pixelSize: 12; color: Theme.onErrorContainer }
                }

                // Price chart
                AppCard {
                    objectName: "assetPriceChartCard"
                    Layout.fillWidth: true
                    Layout.preferredHeight: page.vm.chartStatus === "loading" ? 320 : implicitHeight
                    ColumnLayout {
                        width: parent.width
                        spacing: 6
                        RowLayout {
                            spacing: 8
                            AppIcon { name: "candlestick_chart"; size: 20; color: Theme.onSurfaceVariant }
                            Label { text: L10n.assetDetailPriceChart; font.bold: true; color: Theme.onSurface }
                        }
                        Label {
                            visible: page.vm.chartStatus === "empty"
                            text: L10n.assetDetailNoQuotes
                            color: Theme.onSurfaceVariant
                        }
                        Item {
                            id: chartBox
                            visible: page.vm.chartStatus === "data"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 240

                            ChartView {
                                id: chart
                                objectName: "assetPriceChart"
                                anchors.fill: parent
                                antialiasing: true
                                legend.visible: false
                                backgroundColor: "transparent"
                                margins { left: 0; right: 0; top: 4; bottom: 4 }
                                onPlotAreaChanged: if (page.chartModel) page.chartModel.setPlotArea(chart.plotArea.x, chart.plotArea.width)
                                Component.onCompleted: page.chartModel.setPlotArea(plotArea.x, plotArea.width)

                                ValueAxis {
                                    id: timeAxis
                                    min: page.chartModel ? page.chartModel.visibleMin : 0
                                    max: page.chartModel ? page.chartModel.visibleMax : 1
                                    labelsVisible: false
                                    gridVisible: false
                                    lineVisible: false
                                }
                                ValueAxis {
                                    id: valueAxis
                                    min: page.chartModel ? page.chartModel.valueMin : 0
                                    max: page.chartModel ? page.chartModel.valueMax : 1
                                    lineVisible: false
                                    tickCount: page.chartModel ? page.chartModel.valueTicks : 3
                                    labelFormat: page.chartModel ? page.chartModel.valueLabelFormat : "%.2f"
                                    labelsColor: Theme.onSurfaceVariant
                                    gridLineColor: Qt.rgba(Theme.outlineVariant.r, Theme.outlineVariant.g, Theme.outlineVariant.b, 0.45)
                                }
                                CandlestickSeries {
                                    id: candles
                                    axisX: timeAxis
                                    axisY: valueAxis
                                    increasingColor: Theme.marketUp
                                    decreasingColor: Theme.marketDown
                                    bodyOutlineVisible: false
                                    capsVisible: false
                                    visible: page.chartModel ? page.chartModel.candleMode : false
                                }
                                LineSeries {
                                    id: closes
                                    axisX: timeAxis
                                    axisY: valueAxis
                                    color: Theme.primary
                                    width: 2
                                    // One close alone draws no line: show it as a point.
                                    pointsVisible: page.chartModel ? page.chartModel.count === 1 : false
                                    visible: page.chartModel ? !page.chartModel.candleMode : false
                                }

                                function fill() {
                                    candles.clear()
                                    closes.clear()
                                    const pts = page.chartModel.points
                                    for (let i = 0; i < pts.length; ++i) {
                                        const p = pts[i]
                                        if (page.chartModel.candleMode) {
                                            const set = Qt.createQmlObject('import QtCharts; CandlestickSet {}', candles)
                                            set.timestamp = p.index
                                            set.open = p.open; set.high = p.high; set.low = p.low; set.close = p.close
                                            candles.append(set)
                                        } else {
                                            closes.append(p.index, p.close)
                                        }
                                    }
                                }
                                Connections {
                                    target: page.chartModel
                                    function onDataChanged() { chart.fill() }
                                }
                                Component.onDestruction: {}
                            }
                            Timer { interval: 0; running: true; onTriggered: chart.fill() }

                            // Trade badges, placed by the model's coordinates; hidden outside the plot.
                            Repeater {
                                model: page.chartModel ? page.chartModel.badges : []
                                delegate: Rectangle {
                                    readonly property real ax: {
                                        page.chartModel.visibleMin; page.chartModel.visibleMax; chart.plotArea.x; chart.plotArea.width
                                        return page.chartModel.xOfIndex(modelData.index)
                                    }
                                    readonly property real ay: chart.plotArea.y + (page.chartModel.valueMax - modelData.y) /
                                                                (page.chartModel.valueMax - page.chartModel.valueMin) * chart.plotArea.height
                                    objectName: "tradeBadge"
                                    x: ax - width / 2
                                    y: modelData.buy ? ay : ay - height
                                    visible: ax >= chart.plotArea.x && ax <= chart.plotArea.x + chart.plotArea.width
                                    width: badgeText.implicitWidth + 8
                                    height: badgeText.implicitHeight + 2
                                    radius: 8
                                    color: modelData.buy ? Theme.primary : Theme.tertiaryFill
                                    Accessible.name: modelData.accessibleName
                                    Label {
                                        id: badgeText
                                        anchors.centerIn: parent
                                        text: modelData.text
                                        textFormat: Text.PlainText
                                        font.pixelSize: 10
                                        font.bold: true
                                        color: modelData.buy ? Theme.onPrimary : Theme.onTertiary
                                    }
                                }
                            }

                            // Day labels of the time axis.
                            Repeater {
                                model: 5
                                delegate: Label {
                                    readonly property real at: page.chartModel.visibleMin + (index + 0.5) / 5 *
                                                               (page.chartModel.visibleMax - page.chartModel.visibleMin)
                                    x: { chart.plotArea.x; chart.plotArea.width; return page.chartModel.xOfIndex(at) - width / 2 }
                                    y: chartBox.height - height
                                    text: page.chartModel.tickLabel(at)
                                    font.pixelSize: 10
                                    color: Theme.onSurfaceVariant
                                }
                            }

                            // Dashed vertical line at the selected candle.
                            Item {
                                objectName: "chartDashedLine"
                                readonly property real lineX: page.chartModel ? page.chartModel.selectedX : NaN
                                visible: page.chartModel && page.chartModel.selectedIndex >= 0 && !isNaN(lineX)
                                x: Math.max(0, Math.min(chartBox.width, lineX))
                                width: 1
                                height: chartBox.height
                                Repeater {
                                    model: Math.ceil(chartBox.height / 8)
                                    delegate: Rectangle {
                                        x: 0
                                        y: index * 8
                                        width: 1
                                        height: Math.min(4, chartBox.height - y)
                                        color: Theme.outline
                                    }
                                }
                            }

                            Rectangle {
                                objectName: "asset_detail_chart_tooltip"
                                visible: page.chartModel && page.chartModel.selectedIndex >= 0
                                anchors.top: parent.top
                                anchors.right: parent.right
                                width: Math.min(260, tipColumn.implicitWidth + 16)
                                height: tipColumn.implicitHeight + 16
                                radius: 8
                                color: Theme.inverseSurface
                                Column {
                                    id: tipColumn
                                    x: 8; y: 8
                                    spacing: 2
                                    readonly property color valueColor: Gain.color(Theme, page.chartModel && page.chartModel.tooltipRising ? 1 : -1)
                                    Label { objectName: "tooltipDay"; text: page.chartModel ? page.chartModel.tooltipDay : ""; font.weight: Font.DemiBold; font.pixelSize: 12; color: Theme.inverseOnSurface }
                                    Label { text: page.chartModel ? page.chartModel.tooltipFirstLine : ""; font.pixelSize: 11; color: Theme.inverseOnSurface }
                                    Label { text: page.chartModel ? page.chartModel.tooltipSecondLine : ""; font.pixelSize: 11; color: Theme.inverseOnSurface }
                                }
                            }

                            PinchArea {
                                anchors.fill: parent
                                property real lastScale: 1
                                onPinchStarted: lastScale = 1
                                onPinchUpdated: pinch => {
                                    page.chartModel.zoomAt(pinch.scale / lastScale, pinch.center.x)
                                    lastScale = pinch.scale
                                }
                                MouseArea {
                                    id: pointer
                                    objectName: "chartPointer"
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    preventStealing: true
                                    property real lastX: 0
                                    onPressed: mouse => { lastX = mouse.x; page.chartModel.press(mouse.x, mouse.y) }
                                    onPositionChanged: mouse => {
                                        if (!pressed) { page.chartModel.hover(mouse.x); return }
                                        page.chartModel.move(mouse.x, mouse.y)
                                        if (!page.chartModel.longPressActive && !page.chartModel.longPressPending) {
                                            page.chartModel.panPixels(mouse.x - lastX)
                                        }
                                        lastX = mouse.x
                                    }
                                    onReleased: page.chartModel.release()
                                    onCanceled: page.chartModel.release()
                                    onExited: if (!pressed) page.chartModel.hoverExit()
                                    onWheel: wheel => page.chartModel.zoomAt(wheel.angleDelta.y > 0 ? 1.2 : 1 / 1.2, wheel.x)
                                }
                            }
                        }
                        Label {
                            visible: page.vm.chartStatus === "data"
                            text: page.chartModel ? page.chartModel.rangeText : ""
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                        RowLayout {
                            visible: page.vm.chartStatus === "data" && page.chartModel.note.length > 0
                            spacing: 6
                            AppIcon { name: "info"; size: 16; color: Theme.onSurfaceVariant }
                            Label { Layout.fillWidth: true; text: page.chartModel ? page.chartModel.note : ""; font.pixelSize: 12; color: Theme.onSurfaceVariant; wrapMode: Text.Wrap }
                        }
                    }
                }

                // Positions
                AppCard {
                    objectName: "assetPositionsCard"
                    visible: page.vm.advanced
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        spacing: 6
                        RowLayout {
                            spacing: 8
                            AppIcon { name: "pie_chart"; size: 20; color: Theme.onSurfaceVariant }
                            Label { text: L10n.assetDetailPositions; font.bold: true; color: Theme.onSurface }
                        }
                        Label { visible: page.vm.positions.length === 0; text: L10n.assetDetailNoHoldings; color: Theme.onSurfaceVariant }
                        Repeater {
                            model: page.vm.positions
                            delegate: RowLayout {
                                Layout.fillWidth: true
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Label { Layout.fillWidth: true; text: modelData.title; textFormat: Text.PlainText; color: Theme.onSurface; elide: Text.ElideRight }
                                    Label { Layout.fillWidth: true; text: modelData.subtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                                }
                                ColumnLayout {
                                    spacing: 0
                                    Label { Layout.alignment: Qt.AlignRight; text: modelData.value; textFormat: Text.PlainText; color: Theme.onSurface }
                                    Label { Layout.alignment: Qt.AlignRight; visible: modelData.weight.length > 0; text: modelData.weight; font.pixelSize: 11; color: Theme.onSurfaceVariant }
                                }
                            }
                        }
                    }
                }

                // Lots and disposals
                AppCard {
                    objectName: "assetLotsCard"
                    visible: page.vm.advanced && page.vm.lots.length > 0
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        spacing: 6
                        RowLayout {
                            spacing: 8
                            AppIcon { name: "layers"; size: 20; color: Theme.onSurfaceVariant }
                            Label { text: L10n.assetDetailLots; font.bold: true; color: Theme.onSurface }
                        }
                        Repeater {
                            model: page.vm.lots
                            delegate: RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                AppIcon { name: modelData.icon; size: 18; color: Theme.onSurfaceVariant }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Label { Layout.fillWidth: true; text: modelData.title; textFormat: Text.PlainText; color: Theme.onSurface; elide: Text.ElideRight }
                                    Label { text: modelData.subtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                                }
                            }
                        }
                    }
                }

                // Classification (read-only)
                AppCard {
                    objectName: "assetClassificationCard"
                    visible: page.vm.classification
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        spacing: 6
                        RowLayout {
                            spacing: 8
                            AppIcon { name: "category"; size: 20; color: Theme.onSurfaceVariant }
                            Label { text: L10n.taxonomyTitle; font.bold: true; color: Theme.onSurface }
                        }
                        Label { visible: page.vm.profileTags.length === 0; text: L10n.assetDetailNoClassifications; color: Theme.onSurfaceVariant }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 4
                            Repeater {
                                model: page.vm.profileTags
                                delegate: Rectangle {
                                    height: 24
                                    width: tagText.implicitWidth + 16
                                    radius: 8
                                    color: Theme.secondaryContainer
                                    Label { id: tagText; anchors.centerIn: parent; text: modelData; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSecondaryContainer }
                                }
                            }
                        }
                    }
                }

                // Activities
                AppCard {
                    objectName: "assetActivitiesCard"
                    visible: page.vm.advanced && page.vm.activityRows.length > 0
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        spacing: 0
                        RowLayout {
                            spacing: 8
                            AppIcon { name: "receipt_long"; size: 20; color: Theme.onSurfaceVariant }
                            Label { text: L10n.assetDetailActivities; font.bold: true; color: Theme.onSurface }
                        }
                        Repeater {
                            model: page.vm.activityRows
                            delegate: ItemDelegate {
                                Layout.fillWidth: true
                                Accessible.name: modelData.title + " " + modelData.subtitle
                                onClicked: page.vm.openActivity(modelData.activityId)
                                contentItem: RowLayout {
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        Layout.preferredWidth: 0
                                        spacing: 0
                                        Label { Layout.fillWidth: true; text: modelData.title; textFormat: Text.PlainText; color: Theme.onSurface }
                                        Label { Layout.fillWidth: true; text: modelData.subtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                                    }
                                    Label { text: modelData.amount; textFormat: Text.PlainText; color: Theme.onSurface }
                                }
                            }
                        }
                    }
                }

                // Quotes
                AppCard {
                    id: quotesCard
                    objectName: "assetQuotesCard"
                    property bool expanded: false
                    visible: page.vm.quoteRows.length > 0
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        spacing: 0
                        ItemDelegate {
                            Layout.fillWidth: true
                            Accessible.name: L10n.assetDetailQuotes
                            onClicked: quotesCard.expanded = !quotesCard.expanded
                            contentItem: RowLayout {
                                spacing: 8
                                AppIcon { name: "price_change"; size: 20; color: Theme.onSurfaceVariant }
                                Label { Layout.fillWidth: true; text: L10n.assetDetailQuotes; font.bold: true; color: Theme.onSurface }
                                AppIcon { name: quotesCard.expanded ? "expand_less" : "expand_more"; size: 20; color: Theme.onSurfaceVariant }
                            }
                        }
                        Repeater {
                            model: quotesCard.expanded ? page.vm.quoteRows : []
                            delegate: ItemDelegate {
                                Layout.fillWidth: true
                                Accessible.name: modelData.title
                                onClicked: page.openQuoteDialog(page.vm.editQuote(index))
                                contentItem: RowLayout {
                                    Label { Layout.fillWidth: true; text: modelData.title; textFormat: Text.PlainText; color: Theme.onSurface; elide: Text.ElideRight }
                                    Label { text: modelData.trailing; textFormat: Text.PlainText; color: Theme.onSurfaceVariant }
                                    ToolButton {
                                        visible: modelData.manual
                                        objectName: "deleteQuoteButton"
                                        Accessible.name: L10n.commonDelete
                                        ToolTip.visible: hovered
                                        ToolTip.text: Accessible.name
                                        contentItem: AppIcon { name: "delete"; size: 18; color: Theme.onSurfaceVariant }
                                        onClicked: page.vm.deleteQuote(index)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
