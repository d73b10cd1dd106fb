// The quick functions editor: the selected functions in their order (drag
// the handle to move one), the eight available ones with a switch each.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "../../editor"

WidgetEditorPage {
    id: page

    property QtObject viewModel: null
    readonly property QtObject editor: viewModel

    frame: editor ? editor.frame : null
    preview: Component {
        QuickFunctionsDashboardWidget { viewModel: page.editor ? page.editor.preview : null }
    }

    EditorSectionHeader {
        Layout.fillWidth: true
        title: L10n.dashboardQuickFunctionsSelectedTitle
        note: page.editor ? page.editor.selectedNote : ""
    }
    Rectangle {
        Layout.fillWidth: true
        visible: page.editor && page.editor.selected.length === 0
        implicitHeight: 56
        radius: 16
        color: Theme.surfaceContainer
        border.width: 1
        border.color: Theme.outlineVariant
        Label {
            anchors.centerIn: parent
            text: L10n.dashboardQuickFunctionsNoSelection
            textFormat: Text.PlainText
            color: Theme.onSurfaceVariant
        }
    }
    EditorSettingsList {
        Layout.fillWidth: true
        visible: page.editor && page.editor.selected.length > 0
        implicitHeight: selectedColumn.implicitHeight
        Column {
            id: selectedColumn
            width: parent.width
            Repeater {
                model: page.editor ? page.editor.selected : []
                delegate: EditorSettingsRow {
                    id: selectedRow
                    required property var modelData
                    required property int index
                    objectName: modelData.key
                    first: index === 0
                    leftPadding: 32
                    iconName: modelData.icon
                    title: modelData.label
                    subtitle: modelData.subtitle
                    isSwitch: true
                    on: true
                    onToggledTo: (value) => page.editor.toggle(modelData.id, value)
                    // Drag handle: dropping on another row moves this one there.
                    AppIcon {
                        id: handle
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        name: "drag_indicator"
                        size: 18
                        color: Theme.onSurfaceVariant
                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -8
                            cursorShape: Qt.SizeVerCursor
                            preventStealing: true
                            property real startY: 0
                            onPressed: (mouse) => startY = mouse.y
                            onReleased: (mouse) => {
                                const steps = Math.round((mouse.y - startY) / selectedRow.height)
                                if (steps !== 0) page.editor.reorder(selectedRow.index, selectedRow.index + steps)
                            }
                        }
                    }
                }
            }
        }
    }
    Item { implicitHeight: 8 }
    EditorSectionHeader {
        Layout.fillWidth: true
        title: L10n.dashboardQuickFunctionsAvailableTitle
        note: L10n.dashboardQuickFunctionsMaxSelected
    }
    EditorSettingsList {
        Layout.fillWidth: true
        implicitHeight: availableColumn.implicitHeight
        Column {
            id: availableColumn
            width: parent.width
            Repeater {
                model: page.editor ? page.editor.available : []
                delegate: EditorSettingsRow {
                    required property var modelData
                    required property int index
                    objectName: modelData.key
                    first: index === 0
                    enabled: modelData.enabled
                    iconName: modelData.icon
                    title: modelData.label
                    subtitle: modelData.subtitle
                    isSwitch: true
                    on: modelData.on
                    onToggledTo: (value) => page.editor.toggle(modelData.id, value)
                }
            }
        }
    }
}
