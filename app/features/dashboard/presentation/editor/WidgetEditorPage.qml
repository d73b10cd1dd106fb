// The page skeleton every widget editor shares: the app bar's save action,
// the kind's title, the live preview with the description, the size chips,
// the editor's own sections (the page's children), the settings list
// (`settings`), the accent choice and the filled save button. A removed
// widget shows only "This widget no longer exists.".
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import Cindral.Dashboard

AppPage {
    id: page

    property QtObject frame: null
    // The route's arguments; the view model reads them from the route itself.
    property string instanceId
    property string orientation
    property string tabId
    // The widget body drawn in the preview box, given `instance` and `cell`.
    property Component preview: null
    // Rows of the settings list (EditorSettingsRow items).
    property alias settings: settingsList.rows
    default property alias sections: ownSections.data

    pageTitle: frame ? frame.pageTitle : ""
    showBack: true
    onBackRequested: appRouter.pop()

    actions: [
        AppButton {
            flat: true
            visible: page.frame && !page.frame.missing
            text: page.frame ? page.frame.saveLabel : ""
            onClicked: page.frame.save()
        }
    ]

    Connections {
        target: page.frame
        function onCloseRequested() { if (typeof appRouter !== "undefined" && appRouter) appRouter.pop() }
        function onMessageRequested(text, isError) { AppSnackbar.show(text, isError) }
    }

    Label {
        anchors.centerIn: parent
        visible: page.frame && page.frame.missing
        text: L10n.dashboardWidgetMissing
        textFormat: Text.PlainText
        color: Theme.onSurfaceVariant
    }

    Flickable {
        id: scroller
        objectName: "widget_editor_scroll"
        anchors.fill: parent
        visible: page.frame && !page.frame.missing
        contentHeight: column.implicitHeight + 44
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(720, scroller.width - 32)
            x: (scroller.width - width) / 2
            y: 12
            spacing: 0

            Label {
                Layout.fillWidth: true
                text: page.frame ? page.frame.kindTitle : ""
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 18
                color: Theme.onSurface
            }
            Item { implicitHeight: 8 }
            // The draft drawn at its grid size (at most 320 wide) and the
            // kind's description under it.
            Rectangle {
                id: previewBox
                Layout.fillWidth: true
                implicitHeight: previewColumn.implicitHeight + 32
                radius: 16
                color: Theme.surfaceContainer
                border.width: 1
                border.color: Theme.outlineVariant
                ColumnLayout {
                    id: previewColumn
                    x: 16
                    y: 16
                    width: previewBox.width - 32
                    spacing: 12
                    DashboardWidgetPreview {
                        Layout.alignment: Qt.AlignHCenter
                        body: page.preview
                        size: page.frame ? page.frame.size : ""
                        orientation: page.frame ? page.frame.orientation : "portrait"
                        maxWidth: 320
                        cellSide: page.frame ? page.frame.previewCell : 72
                        availableWidth: previewColumn.width
                    }
                    Label {
                        Layout.fillWidth: true
                        text: page.frame ? page.frame.kindDescription : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                }
            }
            Item { implicitHeight: 16 }

            ColumnLayout {
                Layout.fillWidth: true
                visible: page.frame && page.frame.showSizeSection
                spacing: 8
                EditorSectionHeader { Layout.fillWidth: true; title: L10n.dashboardWidgetSize }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: page.frame ? page.frame.sizes : []
                        delegate: AppButton {
                            required property var modelData
                            objectName: modelData.controlKey
                            text: modelData.label
                            highlighted: modelData.selected
                            checkable: true
                            checked: modelData.selected
                            onClicked: page.frame.setSize(modelData.key)
                        }
                    }
                }
                Item { implicitHeight: 8 }
            }

            ColumnLayout {
                id: ownSections
                Layout.fillWidth: true
                spacing: 8
            }
            Item { implicitHeight: 16 }
            EditorSettingsList {
                id: settingsList
                Layout.fillWidth: true
                visible: rows.length > 0
            }
            Item { implicitHeight: 16; visible: settingsList.visible }

            DashboardAccentPicker {
                Layout.fillWidth: true
                selected: page.frame ? page.frame.accent : ""
                onAccentChanged: (value) => page.frame.setAccent(value)
            }
            Item { implicitHeight: 24 }
            AppButton {
                objectName: "widget_editor_save"
                Layout.fillWidth: true
                highlighted: true
                text: page.frame ? page.frame.saveLabel : ""
                iconComponent: Component { AppIcon { name: page.frame && page.frame.creating ? "add" : "check"; size: 18; color: Theme.onPrimary } }
                onClicked: page.frame.save()
            }
        }
    }
}
