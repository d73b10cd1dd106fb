// The widget picker: the templates, then every widget kind with a preview.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Dashboard
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel
    readonly property var vm: viewModel

    objectName: "WidgetPickerPage"
    pageTitle: L10n.dashboardWidgetPickerTitle
    showBack: true

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 16 + 32
        clip: true
        ScrollBar.vertical: ScrollBar { }

        Column {
            id: column
            x: 16
            y: 16
            width: Math.min(scroller.width, 1600) - 32
            spacing: 0
            onWidthChanged: if (page.vm) page.vm.setContentWidth(width)
            Component.onCompleted: if (page.vm) page.vm.setContentWidth(width)

            PickerSectionTitle {
                visible: page.vm && page.vm.templates.length > 0
                text: L10n.dashboardTemplateSectionTitle
            }
            Flow {
                width: column.width
                spacing: 16
                visible: page.vm && page.vm.templates.length > 0
                Repeater {
                    model: page.vm ? page.vm.templates : []
                    AbstractButton {
                        id: tcard
                        required property var modelData
                        objectName: "template_" + modelData.id
                        width: page.vm.templateCardWidth
                        height: tcol.implicitHeight
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.title
                        onClicked: page.vm.pickTemplate(modelData.id)
                        contentItem: Column {
                            id: tcol
                            spacing: 6
                            Rectangle {
                                width: tcard.width
                                height: tcard.width
                                radius: 16
                                color: Qt.alpha(Theme.primary, 0.12)
                                AppIcon {
                                    anchors.centerIn: parent
                                    name: tcard.modelData.icon
                                    size: page.vm.templateIconSize
                                    color: Theme.primary
                                }
                            }
                            CardTexts { width: tcard.width; title: tcard.modelData.title; description: tcard.modelData.description }
                        }
                        background: null
                    }
                }
            }
            Item { width: 1; height: 24; visible: page.vm && page.vm.templates.length > 0 }

            PickerSectionTitle { text: L10n.dashboardTemplateWidgetsSectionTitle }
            Flow {
                width: column.width
                spacing: 16
                Repeater {
                    model: page.vm ? page.vm.widgets : []
                    AbstractButton {
                        id: wcard
                        required property var modelData
                        objectName: "picker_" + modelData.kind
                        width: modelData.width
                        height: wcol.implicitHeight
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.title
                        onClicked: page.vm.pickWidget(modelData.kind)
                        contentItem: Column {
                            id: wcol
                            spacing: 6
                            DashboardWidgetPreview {
                                built: wcard.modelData.built
                                defaultSize: wcard.modelData.defaultSize
                                orientation: page.vm.orientation
                                maxWidth: wcard.width
                                cellSide: page.vm.cellSize
                                interactive: false
                            }
                            CardTexts { width: wcard.width; title: wcard.modelData.title; description: wcard.modelData.description }
                        }
                        background: null
                    }
                }
            }
        }
    }

    component PickerSectionTitle: Label {
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.bold: true
        color: Theme.onSurfaceVariant
        bottomPadding: 12
        Accessible.role: Accessible.Heading
    }

    component CardTexts: Column {
        property string title
        property string description
        spacing: 2
        Label {
            width: parent.width
            text: parent.title
            textFormat: Text.PlainText
            font.bold: true
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.onSurface
        }
        Label {
            width: parent.width
            text: parent.description
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
    }
}
