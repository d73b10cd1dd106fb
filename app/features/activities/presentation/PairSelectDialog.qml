// Picks the other leg: create a counterpart, one of the candidates, or
// unlink the current pair.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppDialog {
    id: dialog

    property var pair

    objectName: "pair_select_dialog"
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 480, 480)
    title: L10n.activityPairSelect
    onClosed: destroy()

    component Option: ItemDelegate {
        id: option
        property string iconName
        property string title
        property string subtitle
        Layout.fillWidth: true
        Accessible.name: title
        contentItem: RowLayout {
            spacing: 12
            AppIcon { name: option.iconName; size: 22 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    Layout.fillWidth: true
                    text: option.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: option.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 12
                }
            }
        }
    }

    contentItem: Flickable {
        implicitHeight: Math.min(column.implicitHeight, 460)
        contentHeight: column.implicitHeight
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0
            Option {
                iconName: "add_link"
                title: L10n.activityPairCreate
                subtitle: L10n.activityPairCreateHint
                onClicked: {
                    const form = dialog.parent
                    const model = dialog.pair.createCounterpart()
                    dialog.close()
                    if (form && form.openDialog) form.openDialog(counterpart, { model: model })
                }
            }
            Label {
                Layout.fillWidth: true
                Layout.margins: 16
                visible: dialog.pair && dialog.pair.candidates.length === 0
                text: L10n.activityPairNoCandidates
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
            }
            Repeater {
                model: dialog.pair ? dialog.pair.candidates : []
                delegate: Option {
                    required property var modelData
                    required property int index
                    iconName: modelData.icon
                    title: modelData.title
                    subtitle: modelData.subtitle
                    onClicked: {
                        dialog.pair.choose(index)
                        dialog.close()
                    }
                }
            }
            Option {
                visible: dialog.pair && dialog.pair.canUnlink
                iconName: "link_off"
                title: L10n.activityPairUnlink
                onClicked: {
                    dialog.pair.unlink()
                    dialog.close()
                }
            }
        }
    }

    Component { id: counterpart; CounterpartDialog {} }
}
