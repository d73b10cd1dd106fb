// The target groups: a sync hint, then the groups by widget kind, each a
// card with its id, counts and a preview drawn from its own targets. As a
// chooser (the view model has a filter) the current group shows "In use",
// the others "Select", and the app bar offers a new group.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import Cindral.Dashboard

AppPage {
    id: page

    property QtObject viewModel: null
    // Set by a chooser host: called instead of leaving through the router.
    property var onBack: null

    objectName: "WidgetTargetGroupsPage"
    pageTitle: viewModel ? viewModel.title : ""
    showBack: true
    onBackRequested: {
        if (viewModel) viewModel.dismiss()
        if (page.onBack) page.onBack()
        else if (typeof appRouter !== "undefined" && appRouter) appRouter.pop()
    }

    actions: [
        AppButton {
            objectName: "target_group_create"
            visible: page.viewModel && page.viewModel.chooser
            flat: true
            text: L10n.widgetTargetGroupCreate
            icon.name: "add"
            onClicked: {
                page.viewModel.createGroup()
                createDialog.open()
            }
        }
    ]

    AppListView {
        id: list
        anchors.fill: parent
        clip: true
        model: page.viewModel ? page.viewModel.sections : []
        bottomMargin: 32
        header: Column {
            width: list.width
            spacing: 0
            ItemDelegate {
                objectName: "target_group_sync_hint"
                x: 16
                width: parent.width - 32
                topInset: 8
                topPadding: 20
                bottomPadding: 12
                leftPadding: 12
                rightPadding: 12
                Accessible.name: L10n.widgetTargetGroupSyncHint
                background: Rectangle {
                    y: 8
                    height: parent.height - 8
                    radius: 12
                    color: Theme.secondaryContainer
                }
                contentItem: RowLayout {
                    spacing: 8
                    AppIcon { name: "cloud_sync"; size: 20; color: Theme.onSurfaceVariant }
                    Label {
                        Layout.fillWidth: true
                        text: L10n.widgetTargetGroupSyncHint
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: Theme.onSurface
                    }
                    AppIcon { name: "chevron_right"; size: 20; color: Theme.onSurfaceVariant }
                }
                onClicked: if (typeof appRouter !== "undefined" && appRouter) appRouter.push("/settings/data-sync")
            }
            Label {
                objectName: "target_group_filter_summary"
                x: 16
                width: parent.width - 32
                topPadding: 12
                visible: page.viewModel && page.viewModel.chooser
                text: page.viewModel ? page.viewModel.filterSummary : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }
        delegate: Column {
            id: section
            required property var modelData
            width: list.width
            AppSectionHeader { title: section.modelData.title; leftPadding: 16 }
            Repeater {
                model: section.modelData.cards
                Rectangle {
                    id: card
                    required property var modelData
                    objectName: "target_group_card_" + modelData.id
                    x: 16
                    width: section.width - 32
                    height: cardColumn.implicitHeight
                    radius: 16
                    clip: true
                    color: Theme.surface
                    border.width: modelData.current ? 2 : 1
                    border.color: modelData.current ? Theme.primary : Theme.outlineVariant
                    Column {
                        id: cardColumn
                        width: parent.width
                        RowLayout {
                            width: parent.width
                            spacing: 8
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.leftMargin: 12
                                Layout.topMargin: 8
                                Layout.bottomMargin: 8
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: card.modelData.id
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.bold: true
                                    font.pixelSize: 14
                                    color: Theme.onSurface
                                    ToolTip.text: card.modelData.id
                                    ToolTip.visible: idHover.hovered
                                    HoverHandler { id: idHover }
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: card.modelData.meta
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    color: Theme.onSurfaceVariant
                                }
                            }
                            Rectangle {
                                objectName: "target_group_current"
                                visible: card.modelData.selectable && card.modelData.current
                                Layout.rightMargin: 8
                                implicitWidth: inUse.implicitWidth + 16
                                implicitHeight: 24
                                radius: 8
                                color: Theme.surfaceContainer
                                border.width: 1
                                border.color: Theme.primary
                                Label {
                                    id: inUse
                                    anchors.centerIn: parent
                                    text: L10n.widgetTargetGroupCurrent
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Theme.primary
                                }
                            }
                            AppButton {
                                objectName: "target_group_select_" + card.modelData.id
                                visible: card.modelData.selectable && !card.modelData.current
                                Layout.rightMargin: 8
                                text: L10n.widgetTargetGroupSelect
                                onClicked: page.viewModel.select(card.modelData.id)
                            }
                        }
                        Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }
                        Item {
                            width: parent.width
                            height: preview.implicitHeight + 24
                            DashboardWidgetPreview {
                                id: preview
                                anchors.centerIn: parent
                                built: card.modelData.built
                                defaultSize: card.modelData.defaultSize
                                orientation: card.modelData.orientation
                                tab: card.modelData.tab
                                maxWidth: 360
                                cellSide: 72
                                availableWidth: card.width - 24
                                interactive: true
                            }
                        }
                    }
                }
            }
            Item { width: 1; height: 12 }
        }
    }

    Label {
        objectName: "target_group_empty"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: page.viewModel && page.viewModel.empty
        text: page.viewModel ? page.viewModel.emptyText : ""
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 14
        color: Theme.onSurfaceVariant
    }

    AppDialog {
        id: createDialog
        objectName: "target_group_create_dialog"
        modal: true
        title: L10n.widgetTargetGroupCreate
        anchors.centerIn: parent
        width: Math.min(440, page.width - 32)
        contentItem: ColumnLayout {
            spacing: 4
            Label {
                Layout.fillWidth: true
                text: L10n.widgetTargetGroupCreateMessage
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.onSurface
            }
            Item { implicitHeight: 8 }
            Label {
                text: L10n.widgetTargetGroupNewId
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.onSurfaceVariant
            }
            TextEdit {
                objectName: "target_group_new_id"
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                textFormat: TextEdit.PlainText
                text: page.viewModel ? page.viewModel.newId : ""
                color: Theme.onSurface
                font.pixelSize: 14
                Accessible.name: L10n.widgetTargetGroupNewId
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                AppButton {
                    objectName: "target_group_copy_id"
                    flat: true
                    text: L10n.widgetTargetGroupCopyId
                    onClicked: page.viewModel.copyId(page.viewModel.newId)
                }
                Item { Layout.fillWidth: true }
                AppButton {
                    flat: true
                    text: L10n.commonCancel
                    onClicked: createDialog.close()
                }
                AppButton {
                    objectName: "target_group_use_new"
                    highlighted: true
                    text: L10n.widgetTargetGroupCreateConfirm
                    onClicked: {
                        createDialog.close()
                        page.viewModel.useNewGroup()
                    }
                }
            }
        }
    }
}
