// The template editor's body: basic info, one rule card per field, the
// account and action maps and, with advanced fields, the template as JSON.
// The list page around it carries the title, Save and back.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/accounts/presentation"

Item {
    id: editor

    property var viewModel
    readonly property var vm: viewModel

    objectName: "MailModelEditorPage"

    component EditorSection: AppCard {
        id: section
        property string title
        property string hint
        property string actionIcon
        property string actionName
        default property alias body: sectionBody.data
        signal actionClicked()
        Layout.fillWidth: true
        ColumnLayout {
            width: parent.width
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: section.title
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: 16
                    color: Theme.onSurface
                }
                ToolButton {
                    visible: section.actionIcon.length > 0
                    Accessible.name: section.actionName
                    ToolTip.visible: hovered
                    ToolTip.text: section.actionName
                    contentItem: AppIcon { Layout.preferredWidth: 22; name: section.actionIcon; size: 22 }
                    onClicked: section.actionClicked()
                }
            }
            Label {
                visible: section.hint.length > 0
                Layout.fillWidth: true
                text: section.hint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            ColumnLayout { id: sectionBody; Layout.fillWidth: true; spacing: 8 }
        }
    }

    component StringListEditor: ColumnLayout {
        id: listEditor
        property string title
        property string fieldKey
        property string listName
        property var values: []
        Layout.fillWidth: true
        spacing: 4
        Label { text: listEditor.title; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: listEditor.values
                Rectangle {
                    required property string modelData
                    radius: 8
                    color: Theme.surfaceContainerHighest
                    implicitHeight: 30
                    implicitWidth: chipRow.implicitWidth + 16
                    RowLayout {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 4
                        Label { text: parent.parent.modelData; textFormat: Text.PlainText; color: Theme.onSurface }
                        ToolButton {
                            implicitWidth: 24
                            implicitHeight: 24
                            padding: 0
                            Accessible.name: L10n.mailDelete + " · " + parent.parent.modelData
                            contentItem: AppIcon { Layout.preferredWidth: 16; name: "close"; size: 16 }
                            onClicked: editor.vm.removeFieldValue(listEditor.fieldKey, listEditor.listName,
                                                                  parent.parent.modelData)
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            AppTextField {
                id: entry
                Layout.fillWidth: true
                placeholderText: listEditor.title
                Accessible.name: listEditor.title
                onAccepted: listEditor.add()
            }
            ToolButton {
                Accessible.name: L10n.mailAddValue
                ToolTip.visible: hovered
                ToolTip.text: L10n.mailAddValue
                contentItem: AppIcon { Layout.preferredWidth: 22; name: "add"; size: 22 }
                onClicked: listEditor.add()
            }
        }
        function add() {
            if (editor.vm.addFieldValue(listEditor.fieldKey, listEditor.listName, entry.text)) entry.text = ""
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 32, 760)
            x: (parent.width - width) / 2
            y: 12
            spacing: 12

            EditorSection {
                title: L10n.mailBasicInfo
                AppTextField {
                    Layout.fillWidth: true
                    label: L10n.mailModelName
                    text: editor.vm ? editor.vm.name : ""
                    onTextEdited: editor.vm.name = text
                }
                AppTextField {
                    Layout.fillWidth: true
                    label: L10n.mailMatchKeywords
                    text: editor.vm ? editor.vm.keywords : ""
                    onTextEdited: editor.vm.keywords = text
                }
                Label {
                    text: L10n.mailMatchKeywordsHint
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
                AppTextField {
                    Layout.fillWidth: true
                    label: L10n.mailSenders
                    text: editor.vm ? editor.vm.senders : ""
                    onTextEdited: editor.vm.senders = text
                }
                ColumnLayout {
                    visible: editor.vm && editor.vm.advancedFields
                    Layout.fillWidth: true
                    spacing: 2
                    Label { text: L10n.mailDefaultCurrency; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                    AppComboBox {
                        Layout.fillWidth: true
                        model: editor.vm ? editor.vm.currencyChoices : []
                        currentIndex: editor.vm ? editor.vm.currencyChoices.indexOf(editor.vm.currency) : -1
                        Accessible.name: L10n.mailDefaultCurrency
                        onActivated: (index) => editor.vm.setCurrency(editor.vm.currencyChoices[index])
                    }
                }
            }

            EditorSection {
                title: L10n.mailFieldMapping
                hint: L10n.mailFieldMappingHintText
                Repeater {
                    model: editor.vm ? editor.vm.fieldRules : []
                    Rectangle {
                        id: ruleCard
                        required property var modelData
                        property bool expanded: false
                        objectName: "fieldRule_" + modelData.key
                        Layout.fillWidth: true
                        radius: 10
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.outlineVariant
                        implicitHeight: ruleColumn.implicitHeight + 16
                        ColumnLayout {
                            id: ruleColumn
                            x: 12
                            y: 8
                            width: parent.width - 24
                            spacing: 6
                            RowLayout {
                                Layout.fillWidth: true
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Label { text: ruleCard.modelData.label; textFormat: Text.PlainText; color: Theme.onSurface }
                                    Label {
                                        Layout.fillWidth: true
                                        text: ruleCard.modelData.subtitle
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                        font.pixelSize: 12
                                        color: Theme.onSurfaceVariant
                                    }
                                }
                                ToolButton {
                                    Accessible.name: ruleCard.modelData.label
                                    contentItem: AppIcon { Layout.preferredWidth: 22; name: ruleCard.expanded ? "expand_less" : "expand_more"; size: 22 }
                                    onClicked: ruleCard.expanded = !ruleCard.expanded
                                }
                            }
                            StringListEditor {
                                visible: ruleCard.expanded
                                title: L10n.mailLabels
                                fieldKey: ruleCard.modelData.key
                                listName: "labels"
                                values: ruleCard.modelData.labels
                            }
                            StringListEditor {
                                visible: ruleCard.expanded
                                title: L10n.mailExcludeLabels
                                fieldKey: ruleCard.modelData.key
                                listName: "excludeLabels"
                                values: ruleCard.modelData.excludeLabels
                            }
                            StringListEditor {
                                visible: ruleCard.expanded
                                title: L10n.mailPatterns
                                fieldKey: ruleCard.modelData.key
                                listName: "patterns"
                                values: ruleCard.modelData.patterns
                            }
                        }
                    }
                }
            }

            EditorSection {
                title: L10n.mailAccountMapping
                hint: L10n.mailAccountMappingHint
                actionIcon: "add"
                actionName: L10n.mailAddAccountMapping
                onActionClicked: if (editor.vm.canAddAccountMapping()) accountDialog.open()
                Label {
                    visible: editor.vm && editor.vm.accountRows.length === 0
                    text: L10n.mailAccountMappingEmpty
                    textFormat: Text.PlainText
                    color: Theme.onSurfaceVariant
                }
                Repeater {
                    model: editor.vm ? editor.vm.accountRows : []
                    RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Label { text: modelData.keyword; textFormat: Text.PlainText; font.bold: true; color: Theme.onSurface }
                        AppIcon { Layout.preferredWidth: 18; name: "arrow_forward"; size: 18; color: Theme.onSurfaceVariant }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.account
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.onSurface
                        }
                        ToolButton {
                            Accessible.name: L10n.mailDelete + " · " + modelData.keyword
                            ToolTip.visible: hovered
                            ToolTip.text: L10n.mailDelete
                            contentItem: AppIcon { Layout.preferredWidth: 20; name: "delete_outline"; size: 20 }
                            onClicked: editor.vm.removeAccountMapping(modelData.keyword)
                        }
                    }
                }
            }

            EditorSection {
                title: L10n.mailActionMapping
                hint: L10n.mailActionMappingHintText
                actionIcon: "add"
                actionName: L10n.mailAddActionMapping
                onActionClicked: actionDialog.open()
                Label {
                    visible: editor.vm && editor.vm.actionRows.length === 0
                    text: L10n.mailActionMappingEmpty
                    textFormat: Text.PlainText
                    color: Theme.onSurfaceVariant
                }
                Repeater {
                    model: editor.vm ? editor.vm.actionRows : []
                    RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: modelData.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.onSurface
                        }
                        AppIcon { Layout.preferredWidth: 18; name: "arrow_forward"; size: 18; color: Theme.onSurfaceVariant }
                        AppComboBox {
                            // A stored value outside the offered ones shows as itself.
                            model: editor.vm.actionValues.indexOf(modelData.value) < 0
                                   ? editor.vm.actionValues.concat([modelData.value]) : editor.vm.actionValues
                            currentIndex: model.indexOf(modelData.value)
                            Accessible.name: modelData.text
                            onActivated: (index) => editor.vm.setActionValue(modelData.text, model[index])
                        }
                        ToolButton {
                            Accessible.name: L10n.mailDelete + " · " + modelData.text
                            ToolTip.visible: hovered
                            ToolTip.text: L10n.mailDelete
                            contentItem: AppIcon { Layout.preferredWidth: 20; name: "delete_outline"; size: 20 }
                            onClicked: editor.vm.removeActionMapping(modelData.text)
                        }
                    }
                }
            }

            AppCard {
                visible: editor.vm && editor.vm.advancedFields
                Layout.fillWidth: true
                ColumnLayout {
                    width: parent.width
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: L10n.mailAdvancedJson
                            textFormat: Text.PlainText
                            font.bold: true
                            color: Theme.onSurface
                        }
                        ToolButton {
                            id: jsonToggle
                            property bool expanded: false
                            Accessible.name: L10n.mailAdvancedJson
                            contentItem: AppIcon { Layout.preferredWidth: 22; name: jsonToggle.expanded ? "expand_less" : "expand_more"; size: 22 }
                            onClicked: expanded = !expanded
                        }
                    }
                    ScrollView {
                        visible: jsonToggle.expanded
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(Math.max(jsonArea.implicitHeight, 12 * 18), 24 * 18)
                        TextArea {
                            placeholderTextColor: Theme.onSurfaceVariant
                            id: jsonArea
                            text: editor.vm ? editor.vm.json : ""
                            onTextChanged: if (editor.vm && editor.vm.json !== text) editor.vm.json = text
                            textFormat: TextEdit.PlainText
                            font.family: "monospace"
                            font.pixelSize: 12
                            wrapMode: TextEdit.WrapAnywhere
                            Accessible.name: L10n.mailAdvancedJson
                            color: Theme.onSurface
                            background: Rectangle {
                                radius: 8
                                color: "transparent"
                                border.width: 1
                                border.color: Theme.outlineVariant
                            }
                        }
                    }
                    AppButton {
                        visible: jsonToggle.expanded
                        Layout.alignment: Qt.AlignRight
                        flat: true
                        text: "✓ " + L10n.mailApplyJson
                        Accessible.name: L10n.mailApplyJson
                        onClicked: editor.vm.applyJson()
                    }
                }
            }
        }
    }

    AppDialog {
        id: accountDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 400, 420)
        modal: true
        title: L10n.mailAddAccountMapping
        onAboutToShow: { keywordField.text = ""; accountChoice.currentIndex = 0; keywordField.forceActiveFocus() }
        contentItem: ColumnLayout {
            spacing: 10
            AppTextField { id: keywordField; Layout.fillWidth: true; label: L10n.mailAccountMappingKeyword }
            Label { text: L10n.mailFieldAccount; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
            AppComboBox {
                id: accountChoice
                Layout.fillWidth: true
                model: editor.vm ? editor.vm.accountLabels : []
                Accessible.name: L10n.mailFieldAccount
            }
        }
        footer: DialogFooter {
            cancelText: L10n.mailCancel
            saveText: L10n.mailAddValue
            onCancelClicked: accountDialog.close()
            onSaveClicked: if (editor.vm.addAccountMapping(keywordField.text, accountChoice.currentIndex)) accountDialog.close()
        }
    }

    AppDialog {
        id: actionDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 400, 420)
        modal: true
        title: L10n.mailAddActionMapping
        property var values: []
        onAboutToShow: { values = editor.vm.actionValues; textField.text = ""; valueChoice.currentIndex = 0; textField.forceActiveFocus() }
        contentItem: ColumnLayout {
            spacing: 10
            AppTextField { id: textField; Layout.fillWidth: true; label: L10n.mailMailActionText }
            Label { text: L10n.mailStandardAction; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
            AppComboBox {
                id: valueChoice
                Layout.fillWidth: true
                model: actionDialog.values
                Accessible.name: L10n.mailStandardAction
            }
        }
        footer: DialogFooter {
            cancelText: L10n.mailCancel
            saveText: L10n.mailAddValue
            onCancelClicked: actionDialog.close()
            onSaveClicked: if (editor.vm.addActionMapping(textField.text, actionDialog.values[valueChoice.currentIndex])) actionDialog.close()
        }
    }
}
