// The ledger's main list: day headers, tiles, filter bar, load-more near the
// end, the projection-issue banner and the ways to record, edit, delete and
// import activities.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Activities
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel
    readonly property var vm: viewModel
    readonly property var t: vm ? vm.texts : ({})

    objectName: "TransactionsPage"
    pageTitle: t.title || ""
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    function go(path) { if (typeof appRouter !== "undefined") appRouter.push(path) }
    function openForm(activityId) { page.go(page.vm.editPath(activityId || "")) }
    function confirmDelete(activityId) {
        AppDialogs.confirm(page.t.deleteTitle, page.t.deleteMessage, page.t.delete, true, function(ok) {
            if (ok) page.vm.deleteActivity(activityId)
        })
    }

    Connections {
        target: page.vm
        function onMessage(text, isError) { AppSnackbar.show(text, isError) }
    }

    actions: [
        ToolButton {
            objectName: "transactionsSearchButton"
            Accessible.name: page.t.search || ""
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: page.vm && page.vm.filterBarShown ? "close" : "search"; size: 24 }
            onClicked: page.vm.toggleFilterBar()
        },
        ToolButton {
            visible: page.vm && page.vm.extraTypes
            Accessible.name: page.t.fx || ""
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "currency_exchange"; size: 24 }
            onClicked: ActivityDialogs.showSameAccountFxDialog(page, page.vm.makeFxDialog(), null)
        },
        ToolButton {
            objectName: "transactionsImportButton"
            Accessible.name: page.t.import || ""
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "upload_file"; size: 24 }
            onClicked: page.go("/transactions/import")
        }
    ]

    floatingActionButton: AppButton {
        id: addButton
        objectName: "transactionsAddButton"
        highlighted: true
        visible: page.vm && !page.vm.noAccounts
        text: page.t.add || ""
        Accessible.name: text
        icon.name: "add"
        onClicked: page.openForm("")
    }

    Item {
        anchors.fill: parent

        AppBusyIndicator {
            anchors.centerIn: parent
            running: page.vm && page.vm.loading
            visible: running
        }
        ErrorState {
            anchors.fill: parent
            visible: page.vm && page.vm.errorText.length > 0
            message: page.vm ? page.vm.errorText : ""
            canRetry: true
            onRetryRequested: page.vm.retry()
        }
        StateMessage {
            anchors.fill: parent
            visible: page.vm && page.vm.noAccounts
            icon: "account_balance_wallet"
            title: page.t.noAccountsTitle || ""
            message: page.t.noAccountsMessage || ""
            action: AppButton {
                text: page.t.addAccount || ""
                Accessible.name: text
                onClicked: if (typeof appRouter !== "undefined") appRouter.go("/settings/accounts")
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            visible: page.vm && !page.vm.loading && page.vm.errorText.length === 0 && !page.vm.noAccounts

            ColumnLayout {
                objectName: "transactionsFilterBar"
                visible: page.vm && page.vm.filterBarShown
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 12
                Layout.bottomMargin: 8
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    AppComboBox {
                        objectName: "transactionsAccountFilter"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Accessible.name: page.t.accountFilter || ""
                        model: page.vm ? page.vm.accountOptions : []
                        currentIndex: page.vm ? page.vm.accountIndex : 0
                        onActivated: (index) => page.vm.selectAccount(index)
                    }
                    AppComboBox {
                        objectName: "transactionsTypeFilter"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Accessible.name: page.t.typeFilter || ""
                        model: page.vm ? page.vm.typeOptions : []
                        currentIndex: page.vm ? page.vm.typeIndex : 0
                        onActivated: (index) => page.vm.selectType(index)
                    }
                }
                AppTextField {
                    objectName: "transactionsSearchField"
                    Layout.fillWidth: true
                    placeholderText: page.t.searchHint || ""
                    Accessible.name: placeholderText
                    leftPadding: 36
                    text: page.vm ? page.vm.searchText : ""
                    onTextEdited: page.vm.searchText = text
                    AppIcon {
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        name: "search"
                        size: 20
                        color: Theme.onSurfaceVariant
                    }
                }
            }

            Rectangle {
                objectName: "transactionsIssuesBanner"
                visible: page.vm && page.vm.issuesVisible && page.vm.showList
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 12
                implicitHeight: 40
                radius: 12
                color: Theme.errorContainer
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 8
                    AppIcon { name: "warning_amber"; size: 20; color: Theme.onErrorContainer }
                    Label {
                        Layout.fillWidth: true
                        text: page.vm ? page.vm.issuesTitle + page.vm.issuesCount : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.onErrorContainer
                    }
                }
            }

            StateMessage {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: page.vm && page.vm.showEmpty
                icon: "receipt_long"
                title: page.vm ? page.vm.emptyTitle : ""
                message: page.vm ? page.vm.emptyMessage : ""
                action: AppButton {
                    visible: page.vm && page.vm.emptyOffersAdd
                    text: page.t.add || ""
                    Accessible.name: text
                    onClicked: page.openForm("")
                }
            }

            AppListView {
                id: list
                objectName: "transactionsList"
                visible: page.vm && page.vm.showList
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                leftMargin: 16
                rightMargin: 16
                topMargin: 8
                bottomMargin: Math.max(16, page.fabInset) + page.navInset
                model: page.vm ? page.vm.rows : null
                reuseItems: true
                // Within 200 px of the end: the view model decides whether a
                // step is due.
                onContentYChanged: if (contentHeight > height && contentHeight - (contentY + height) < 200) page.vm.nearEnd()

                delegate: Item {
                    id: tile
                    required property bool isHeader
                    required property string headerText
                    required property string activityId
                    required property string icon
                    required property string typeColor
                    required property string title
                    required property string subtitle
                    required property string amountText
                    required property string amountColor
                    required property string problem
                    readonly property color tint: typeColor.length > 0 ? Theme[typeColor] : Theme.onSurfaceVariant

                    width: ListView.view.width - 32
                    implicitHeight: isHeader ? header.implicitHeight : card.implicitHeight + 8

                    Label {
                        id: header
                        visible: tile.isHeader
                        leftPadding: 4
                        rightPadding: 4
                        topPadding: 12
                        bottomPadding: 8
                        text: tile.headerText
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: Theme.onSurfaceVariant
                    }

                    ItemDelegate {
                        id: card
                        objectName: "transactionTile"
                        visible: !tile.isHeader
                        width: parent.width
                        Accessible.name: tile.title + " " + tile.amountText
                        leftPadding: 12
                        rightPadding: 4
                        topPadding: 4
                        bottomPadding: 4
                        background: Rectangle { radius: 12; color: Theme.surfaceContainer }
                        onClicked: page.openForm(tile.activityId)
                        contentItem: RowLayout {
                            spacing: 12
                            Rectangle {
                                Layout.topMargin: 6
                                Layout.bottomMargin: 6
                                implicitWidth: 40
                                implicitHeight: 40
                                radius: 20
                                color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.12)
                                AppIcon { anchors.centerIn: parent; name: tile.icon; size: 20; color: tile.tint }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: tile.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: Theme.onSurface
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: tile.subtitle
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 12
                                    color: Theme.onSurfaceVariant
                                }
                            }
                            Label {
                                objectName: "transactionAmount"
                                Layout.maximumWidth: 180
                                text: tile.amountText
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 14
                                font.weight: 600
                                // A role with a text tone (error) takes it: readable on the card.
                                color: tile.amountColor.length === 0 ? Theme.onSurface
                                     : Theme[tile.amountColor + "Text"] !== undefined ? Theme[tile.amountColor + "Text"]
                                     : Theme[tile.amountColor]
                            }
                            AppIcon {
                                visible: tile.problem.length > 0
                                name: "warning_amber"
                                size: 18
                                color: Theme.error
                                HoverHandler { id: problemHover }
                                ToolTip.visible: problemHover.hovered
                                ToolTip.text: tile.problem
                            }
                            ToolButton {
                                id: more
                                // Made on the first press: a menu in every tile
                                // was most of what a tile cost to create, and
                                // the page's first frame creates a screenful
                                // (bench_window BM_WindowPages/200k,
                                // transactions_list_ms).
                                property var menu: null
                                padding: 8
                                Accessible.name: (page.t.edit || "") + " / " + (page.t.delete || "")
                                contentItem: AppIcon { name: "more_vert"; size: 20; color: Theme.onSurfaceVariant }
                                onClicked: {
                                    if (!more.menu) more.menu = tileMenu.createObject(more)
                                    more.menu.open()
                                }
                                Component {
                                    id: tileMenu
                                    AppMenu {
                                        MenuItem { text: page.t.edit || ""; Accessible.name: text; height: 48; onTriggered: page.openForm(tile.activityId) }
                                        MenuItem { text: page.t.delete || ""; Accessible.name: text; height: 48; onTriggered: page.confirmDelete(tile.activityId) }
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
