// One template for the tab the user came from: both layouts in miniature,
// the shared target-group note and the apply button.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Dashboard
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel
    readonly property var vm: viewModel

    objectName: "DashboardTemplatePage"
    pageTitle: vm ? vm.title : ""
    showBack: true

    Connections {
        target: page.vm
        function onMessage(text) { AppToast.show(text) }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: list.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: list
            x: (scroller.width - width) / 2
            y: 16
            width: Math.min(scroller.width - 32, 1100)
            spacing: 16

            Label {
                Layout.fillWidth: true
                text: page.vm ? page.vm.description : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.onSurface
            }
            Label {
                Layout.fillWidth: true
                text: page.vm ? page.vm.currentDashboard : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.onSurfaceVariant
            }

            GridLayout {
                id: previews
                Layout.fillWidth: true
                columns: page.vm && page.vm.sideBySide(list.width) ? 2 : 1
                columnSpacing: 16
                rowSpacing: 16
                Repeater {
                    model: page.vm ? page.vm.previews : []
                    TemplatePreviewCard {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: previews.columns === 2 ? (list.width - 16) / 2 : list.width
                        preview: modelData
                    }
                }
            }

            TargetGroupNote {
                Layout.fillWidth: true
                visible: page.vm && page.vm.showTargetGroupNote
            }

            AppButton {
                Layout.fillWidth: true
                highlighted: true
                enabled: page.vm && page.vm.ready && !page.vm.busy
                text: L10n.dashboardTemplateApply
                icon.name: "dashboard_customize"
                onClicked: page.vm.apply()
            }

            Label {
                Layout.alignment: Qt.AlignHCenter
                visible: page.vm && !page.vm.ready
                text: L10n.dashboardTemplateEmpty
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
            }
        }
    }

    Connections {
        target: page.vm
        function onDialogRequested(dialog) { applyDialog.openWith(dialog) }
    }

    AppDialog {
        id: applyDialog
        property var model: null
        function openWith(m) { model = m; open() }
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(460, (Overlay.overlay ? Overlay.overlay.width : 460) - 32)
        title: model ? model.title : ""
        onRejected: if (model) model.cancel()
        onClosed: if (model) model.cancel()

        contentItem: ColumnLayout {
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: L10n.dashboardTemplateApplyMessage
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
            }
            // The row's own text keeps clear of its check box; the status
            // stands under it.
            CheckDelegate {
                id: portraitBox
                objectName: "applyPortrait"
                Layout.fillWidth: true
                checked: applyDialog.model ? applyDialog.model.portraitSelected : false
                onToggled: applyDialog.model.portraitSelected = checked
                text: applyDialog.model ? applyDialog.model.portraitTitle : ""
                font.bold: true
                bottomPadding: 0
                Accessible.name: text
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.topMargin: -8
                text: applyDialog.model ? applyDialog.model.portraitStatus : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.onSurfaceVariant
                font.pixelSize: 12
            }
            // The row's own text keeps clear of its check box; the status
            // stands under it.
            CheckDelegate {
                objectName: "applyLandscape"
                Layout.fillWidth: true
                checked: applyDialog.model ? applyDialog.model.landscapeSelected : false
                onToggled: applyDialog.model.landscapeSelected = checked
                text: applyDialog.model ? applyDialog.model.landscapeTitle : ""
                font.bold: true
                bottomPadding: 0
                Accessible.name: text
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.topMargin: -8
                text: applyDialog.model ? applyDialog.model.landscapeStatus : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.onSurfaceVariant
                font.pixelSize: 12
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: warnRow.implicitHeight + 16
                radius: 8
                color: Theme.errorContainer
                RowLayout {
                    id: warnRow
                    anchors.fill: parent
                    anchors.margins: 8
                    AppIcon { name: "warning"; size: 20; color: Theme.onErrorContainer }
                    Label {
                        Layout.fillWidth: true
                        text: L10n.dashboardTemplateApplyIrreversible
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.onErrorContainer
                    }
                }
            }
            TargetGroupNote {
                Layout.fillWidth: true
                visible: applyDialog.model && applyDialog.model.showTargetGroupNote
            }
        }
        // On a narrow window the buttons stack inside the dialog.
        footer: DialogFooter {
            saveObjectName: "applyConfirm"
            saveText: L10n.dashboardTemplateApplyConfirm
            destructive: true
            canSave: applyDialog.model ? applyDialog.model.confirmEnabled : false
            onCancelClicked: { applyDialog.model.cancel(); applyDialog.close() }
            onSaveClicked: { applyDialog.model.confirm(); applyDialog.close() }
        }
    }

    component TargetGroupNote: Rectangle {
        implicitHeight: noteRow.implicitHeight + 24
        radius: 12
        color: Qt.alpha(Theme.primary, 0.10)
        RowLayout {
            id: noteRow
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            AppIcon { Layout.alignment: Qt.AlignTop; name: "track_changes"; size: 22; color: Theme.primary }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    Layout.fillWidth: true
                    text: L10n.dashboardTemplateTargetGroupTitle
                    textFormat: Text.PlainText
                    font.bold: true
                    color: Theme.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    text: L10n.dashboardTemplateTargetGroupNote
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }

    component TemplatePreviewCard: AppCard {
        id: card
        property var preview: ({})
        implicitHeight: cardCol.implicitHeight + 32
        ColumnLayout {
            id: cardCol
            width: parent.width
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                AppIcon {
                    name: card.preview.orientation === "landscape" ? "stay_current_landscape" : "stay_current_portrait"
                    size: 20
                }
                Label {
                    Layout.fillWidth: true
                    text: card.preview.title || ""
                    textFormat: Text.PlainText
                    font.bold: true
                    elide: Text.ElideRight
                    color: Theme.onSurface
                }
                Label {
                    text: card.preview.countText || ""
                    textFormat: Text.PlainText
                    color: Theme.onSurfaceVariant
                }
            }
            Item {
                id: box
                Layout.fillWidth: true
                Layout.preferredHeight: card.preview.count > 0 ? 240 : 160
                clip: true
                Column {
                    anchors.centerIn: parent
                    visible: !(card.preview.count > 0)
                    spacing: 8
                    AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "dashboard"; size: 32 }
                    Label { text: L10n.dashboardTemplateEmpty; textFormat: Text.PlainText; color: Theme.onSurfaceVariant }
                }
                Item {
                    id: canvas
                    visible: card.preview.count > 0
                    width: card.preview.canvasWidth || 0
                    height: card.preview.canvasHeight || 0
                    transformOrigin: Item.TopLeft
                    scale: Math.min(1, box.width / Math.max(1, width), 240 / Math.max(1, height))
                    Rectangle {
                        anchors.fill: parent
                        radius: 16
                        color: Qt.alpha(Theme.onSurface, 0.04)
                        border.width: 1
                        border.color: Theme.outlineVariant
                    }
                    Repeater {
                        model: card.preview.placements || []
                        Item {
                            required property var modelData
                            x: modelData.left
                            y: modelData.top
                            width: modelData.width
                            height: modelData.height
                            // A widget's preview keeps to its own tile.
                            clip: true
                            DashboardWidgetPreview {
                                visible: !!parent.modelData.built
                                anchors.fill: parent
                                built: parent.modelData.built || ({})
                                orientation: card.preview.orientation
                                maxWidth: parent.width
                                cellSide: 34
                            }
                            Rectangle {
                                visible: !parent.modelData.built
                                anchors.fill: parent
                                radius: 12
                                color: Theme.surfaceContainer
                                Label {
                                    anchors.fill: parent
                                    anchors.margins: 4
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    text: parent.parent.modelData.label
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WrapAnywhere
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
