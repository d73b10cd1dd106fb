// CSV activity import: account, file, format settings, mapping, preview and
// issues, then the import. Lays out and binds; the view model decides.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel
    readonly property var vm: viewModel
    readonly property var dialogs: viewModel ? viewModel.dialogs : null
    // Below 520 px the bottom bar stacks its summary above the button.
    readonly property bool narrow: width < 520

    objectName: "ImportPage"
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    pageTitle: L10n.importTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            enabled: page.vm && page.vm.hasResult
            Accessible.name: L10n.importAssetReview
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "fact_check"; size: 24 }
            onClicked: page.vm.reviewAssets()
        },
        ToolButton {
            enabled: page.vm && page.vm.hasResult
            Accessible.name: L10n.importSaveTemplate
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "bookmark_add"; size: 24 }
            onClicked: page.vm.saveTemplate()
        }
    ]

    Connections {
        target: page.vm
        function onErrorShown(message) { AppSnackbar.show(message, true) }
        function onMessageShown(message) { AppSnackbar.show(message, false) }
        function onLeaveRequested() {
            if (appRouter.canPop()) appRouter.pop()
            else appRouter.go("/transactions")
        }
    }

    Connections {
        target: page.dialogs
        function onConfirmRequested(title, message) {
            const d = confirmComponent.createObject(page, {
                title: title, message: message, done: (yes) => page.dialogs.answerConfirm(yes)
            })
            d.open()
        }
        function onRowEditRequested(labels, values) {
            rowDialog.labels = labels
            rowDialog.values = values.slice()
            rowDialog.open()
        }
        function onTemplateNameRequested(initial) {
            nameField.text = initial
            nameDialog.open()
        }
        function onAssetReviewRequested(keys, choices, selected) {
            assetDialog.keys = keys
            assetDialog.choices = choices
            assetDialog.selected = selected.slice()
            assetDialog.open()
        }
        function onResultRequested(summary, assets, issues) {
            resultDialog.summary = summary
            resultDialog.assets = assets
            resultDialog.issues = issues
            resultDialog.open()
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.bottomMargin: bottomBar.height
        contentHeight: column.implicitHeight + 24
        clip: true

        ColumnLayout {
            id: column
            x: 16
            y: 12
            width: scroller.width - 32
            spacing: 16

            AppSectionHeader { leftPadding: 4; text: L10n.importTargetAccount }
            AppComboBox {
                id: accountBox
                Layout.fillWidth: true
                Accessible.name: L10n.importTargetAccount
                model: page.vm ? page.vm.accountOptions : []
                textRole: "name"
                valueRole: "id"
                currentIndex: {
                    if (!page.vm) return -1
                    const opts = page.vm.accountOptions
                    for (let i = 0; i < opts.length; ++i) if (opts[i].id === page.vm.accountId) return i
                    return -1
                }
                displayText: currentIndex < 0 ? L10n.importSelectAccountFirst : currentText
                onActivated: page.vm.selectAccount(currentValue)
            }
            Label {
                Layout.fillWidth: true
                visible: text.length > 0
                text: page.vm ? page.vm.mismatchText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }

            AppSectionHeader { leftPadding: 4; text: L10n.importUploadSection }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 96
                radius: 12
                color: page.vm && page.vm.dragging ? Theme.primaryContainer : "transparent"
                border.width: 1
                border.color: Theme.outline
                Accessible.role: Accessible.Button
                Accessible.name: L10n.importDropHint
                ColumnLayout {
                    anchors.centerIn: parent
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: page.vm && page.vm.dragging ? L10n.importDropActive : L10n.importDropHint
                        textFormat: Text.PlainText
                        color: Theme.onSurface
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        visible: text.length > 0
                        text: page.vm ? page.vm.fileName : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        color: Theme.onSurfaceVariant
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: page.vm.pickFile() }
                DropArea {
                    anchors.fill: parent
                    onEntered: page.vm.dragging = true
                    onExited: page.vm.dragging = false
                    onDropped: (drop) => page.vm.dropFiles(drop.urls)
                }
            }

            AppSectionHeader { leftPadding: 4; text: L10n.importParseSettings }
            GridLayout {
                id: parseGrid
                Layout.fillWidth: true
                columns: page.narrow ? 1 : 2
                columnSpacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: page.narrow ? parseGrid.width : (parseGrid.width - parseGrid.columnSpacing) / 2
                    spacing: 4
                    Label {
                        text: L10n.importChooseFormat
                        color: Theme.onSurfaceVariant
                    }
                    AppComboBox {
                        Layout.fillWidth: true
                        Accessible.name: L10n.importChooseFormat
                        model: page.vm ? page.vm.presetLabels : []
                        currentIndex: page.vm ? page.vm.presetIndex : 0
                        onActivated: (i) => page.vm.choosePreset(i)
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: page.narrow ? parseGrid.width : (parseGrid.width - parseGrid.columnSpacing) / 2
                    spacing: 4
                    Label {
                        text: L10n.importDelimiter
                        color: Theme.onSurfaceVariant
                    }
                    AppComboBox {
                        Layout.fillWidth: true
                        Accessible.name: L10n.importDelimiter
                        model: page.vm ? page.vm.delimiterLabels : []
                        currentIndex: page.vm ? page.vm.delimiterIndex : 0
                        onActivated: (i) => page.vm.setDelimiter(i)
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: page.narrow ? parseGrid.width : (parseGrid.width - parseGrid.columnSpacing) / 2
                    spacing: 4
                    Label {
                        text: L10n.importDateFormat
                        color: Theme.onSurfaceVariant
                    }
                    AppComboBox {
                        Layout.fillWidth: true
                        Accessible.name: L10n.importDateFormat
                        model: page.vm ? page.vm.dateFormatLabels : []
                        currentIndex: page.vm ? page.vm.dateFormatIndex : 0
                        onActivated: (i) => page.vm.setDateFormat(i)
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: page.narrow ? parseGrid.width : (parseGrid.width - parseGrid.columnSpacing) / 2
                    spacing: 4
                    Label {
                        text: L10n.importDecimalSeparator
                        color: Theme.onSurfaceVariant
                    }
                    AppComboBox {
                        Layout.fillWidth: true
                        Accessible.name: L10n.importDecimalSeparator
                        model: page.vm ? page.vm.decimalSeparatorLabels : []
                        currentIndex: page.vm ? page.vm.decimalSeparatorIndex : 0
                        onActivated: (i) => page.vm.setDecimalSeparator(i)
                    }
                }
                Label {
                    Layout.fillWidth: true
                    Layout.columnSpan: page.narrow ? 1 : 2
                    text: L10n.importSkipTop
                    color: Theme.onSurfaceVariant
                }
                AppTextField {
                    Layout.fillWidth: true
                    Layout.columnSpan: page.narrow ? 1 : 2
                    placeholderText: L10n.importSkipTop
                    Accessible.name: L10n.importSkipTop
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: page.vm ? page.vm.skipTopText : "0"
                    onTextEdited: page.vm.setSkipTopText(text)
                }
                Label {
                    Layout.fillWidth: true
                    Layout.columnSpan: page.narrow ? 1 : 2
                    text: L10n.importSkipBottom
                    color: Theme.onSurfaceVariant
                }
                AppTextField {
                    Layout.fillWidth: true
                    Layout.columnSpan: page.narrow ? 1 : 2
                    placeholderText: L10n.importSkipBottom
                    Accessible.name: L10n.importSkipBottom
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: page.vm ? page.vm.skipBottomText : "0"
                    onTextEdited: page.vm.setSkipBottomText(text)
                }
                Switch {
                    text: L10n.importFirstRowHeader
                    Accessible.name: text
                    checked: page.vm ? page.vm.hasHeader : true
                    onToggled: page.vm.setHasHeader(checked)
                }
            }

            AppSectionHeader { leftPadding: 4; text: L10n.importMapping; visible: page.vm && page.vm.hasResult }
            ListView {
                Layout.fillWidth: true
                Layout.preferredHeight: contentHeight
                interactive: false
                visible: page.vm && page.vm.hasResult
                model: page.vm ? page.vm.mappingFields : null
                delegate: RowLayout {
                    width: ListView.view.width
                    required property int field
                    required property string label
                    required property int column
                    Label {
                        Layout.preferredWidth: 140
                        text: label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.onSurface
                    }
                    AppComboBox {
                        Layout.fillWidth: true
                        Accessible.name: label
                        model: [L10n.importNotMapped].concat(page.vm ? page.vm.headers : [])
                        currentIndex: column + 1
                        onActivated: (i) => page.vm.setMappedColumn(field, i - 1)
                    }
                }
            }

            AppSectionHeader { leftPadding: 4; text: L10n.importPreview; visible: page.vm && page.vm.hasResult }
            Label {
                visible: page.vm && page.vm.hasResult
                text: page.vm ? page.vm.summaryText : ""
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
            }
            ListView {
                Layout.fillWidth: true
                Layout.preferredHeight: contentHeight
                interactive: false
                model: page.vm ? page.vm.previewRows : null
                delegate: Label {
                    width: ListView.view.width
                    required property int rowNumber
                    required property var cells
                    required property bool valid
                    padding: 4
                    text: rowNumber + "  " + cells.join(" · ")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: valid ? Theme.onSurface : Theme.error
                }
            }

            ListView {
                Layout.fillWidth: true
                Layout.preferredHeight: contentHeight
                interactive: false
                model: page.vm ? page.vm.issues : null
                delegate: RowLayout {
                    width: ListView.view.width
                    required property int rowNumber
                    required property string text
                    required property bool editable
                    Label {
                        Layout.fillWidth: true
                        text: parent.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.error
                    }
                    AppButton {
                        visible: rowNumber >= 0
                        enabled: editable
                        text: L10n.importEditRow
                        onClicked: page.vm.editRow(rowNumber)
                    }
                }
            }
        }
    }

    Pane {
        id: bottomBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: page.navInset
        padding: 12
        background: Rectangle { color: Theme.surface }
        GridLayout {
            anchors.fill: parent
            columns: page.narrow ? 1 : 3
            Label {
                Layout.fillWidth: true
                text: page.vm ? (page.vm.importing ? page.vm.progressText : page.vm.summaryText) : ""
                textFormat: Text.PlainText
                color: Theme.onSurface
                elide: Text.ElideRight
            }
            CheckBox {
                text: L10n.importForceDuplicates
                Accessible.name: text
                checked: page.vm ? page.vm.forceDuplicates : false
                onToggled: page.vm.forceDuplicates = checked
            }
            AppButton {
                Layout.fillWidth: page.narrow
                highlighted: true
                enabled: page.vm && page.vm.canImport
                text: page.vm ? (page.vm.importing ? L10n.importImporting : page.vm.importButtonText) : ""
                onClicked: page.vm.startImport()
            }
        }
    }

    Component {
        id: confirmComponent
        ConfirmDialog {}
    }

    AppDialog {
        id: rowDialog
        property var labels: []
        property var values: []
        title: L10n.importEditRow
        modal: true
        anchors.centerIn: Overlay.overlay
        standardButtons: Dialog.Cancel | Dialog.Save
        ColumnLayout {
            Repeater {
                model: rowDialog.labels
                AppTextField {
                    required property int index
                    required property string modelData
                    Layout.fillWidth: true
                    placeholderText: modelData
                    Accessible.name: modelData
                    text: rowDialog.values[index] ?? ""
                    onTextEdited: rowDialog.values[index] = text
                }
            }
        }
        onAccepted: page.dialogs.answerRow(values)
        onRejected: page.dialogs.answerRow([])
    }

    AppDialog {
        id: nameDialog
        title: L10n.importSaveTemplate
        modal: true
        anchors.centerIn: Overlay.overlay
        standardButtons: Dialog.Cancel | Dialog.Save
        onOpened: nameField.forceActiveFocus()
        AppTextField {
            id: nameField
            width: 280
            placeholderText: L10n.importTemplateName
            Accessible.name: L10n.importTemplateName
        }
        onAccepted: page.dialogs.answerName(true, nameField.text.trim())
        onRejected: page.dialogs.answerName(false, "")
    }

    AppDialog {
        id: assetDialog
        property var keys: []
        property var choices: []
        property var selected: []
        title: L10n.importAssetReview
        modal: true
        anchors.centerIn: Overlay.overlay
        standardButtons: Dialog.Cancel | Dialog.Save
        ColumnLayout {
            Label {
                Layout.maximumWidth: 360
                text: L10n.importAssetReviewHint
                wrapMode: Text.Wrap
            }
            Repeater {
                model: assetDialog.keys
                AppComboBox {
                    required property int index
                    required property string modelData
                    Layout.fillWidth: true
                    Accessible.name: modelData
                    model: assetDialog.choices
                    textRole: "label"
                    valueRole: "id"
                    Component.onCompleted: currentIndex = Math.max(0, indexOfValue(assetDialog.selected[index]))
                    onActivated: assetDialog.selected[index] = currentValue
                }
            }
        }
        onAccepted: page.dialogs.answerAssets(true, selected)
        onRejected: page.dialogs.answerAssets(false, [])
    }

    AppDialog {
        id: resultDialog
        property string summary
        property string assets
        property var issues: []
        title: L10n.importResultTitle
        modal: true
        anchors.centerIn: Overlay.overlay
        standardButtons: Dialog.Ok
        ColumnLayout {
            Label { text: resultDialog.summary; textFormat: Text.PlainText }
            Label { visible: resultDialog.assets.length > 0; text: resultDialog.assets; textFormat: Text.PlainText }
            Label { visible: resultDialog.issues.length > 0; text: L10n.importIssues; font.bold: true }
            ListView {
                Layout.preferredWidth: 360
                Layout.preferredHeight: Math.min(contentHeight, 180)
                clip: true
                model: resultDialog.issues
                delegate: Label {
                    required property string modelData
                    width: ListView.view.width
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.error
                }
            }
        }
        onClosed: page.dialogs.resultClosed()
    }
}
