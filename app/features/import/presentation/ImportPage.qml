// CSV activity import: numbered sections from the target account down to
// the preview and the issues, and a bar fixed at the bottom with the import
// button. Lays out and binds; the view model decides.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets
import "qrc:/cindral/portfolio/presentation/widgets"

AppPage {
    id: page

    property var viewModel
    readonly property var vm: viewModel
    readonly property var dialogs: viewModel ? viewModel.dialogs : null
    readonly property bool ready: vm !== null && vm !== undefined && vm.accountsState === "ready"
    // Below 520 px the bottom bar stacks its summary above the button.
    readonly property bool narrow: bottomBar.width < 520

    objectName: "ImportPage"
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    pageTitle: L10n.importTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            objectName: "importReviewAssets"
            visible: page.ready && page.vm.canReviewAssets
            Accessible.name: L10n.importAssetReview
            ToolTip.visible: hovered
            ToolTip.text: L10n.importAssetReview
            contentItem: AppIcon { name: "fact_check"; size: 24 }
            onClicked: page.vm.reviewAssets()
        }
    ]

    // A numbered section: "01" in the primary colour before the title, the
    // content below inside a card.
    component ImportSection: ColumnLayout {
        id: section
        property string number
        property string title
        default property alias content: cardColumn.data
        Layout.fillWidth: true
        spacing: 8
        RowLayout {
            spacing: 10
            Layout.leftMargin: 4
            Label {
                text: section.number
                textFormat: Text.PlainText
                font.weight: 700
                color: Theme.primary
            }
            Label {
                Layout.fillWidth: true
                text: section.title
                textFormat: Text.PlainText
                font.weight: 600
                color: Theme.onSurface
                Accessible.role: Accessible.Heading
                Accessible.name: section.number + " " + section.title
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: cardColumn.implicitHeight + 32
            radius: Theme.cardRadius
            color: Theme.surface
            ColumnLayout {
                id: cardColumn
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 8
            }
        }
    }

    // A labelled dropdown of the parsing settings.
    component LabelledCombo: ColumnLayout {
        id: labelled
        property string label
        property string comboName
        property var options: []
        property int index: 0
        signal chosen(int index)
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 4
        Label {
            text: labelled.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
        AppComboBox {
            objectName: labelled.comboName
            Layout.fillWidth: true
            Accessible.name: labelled.label
            model: labelled.options
            currentIndex: labelled.index
            onActivated: (i) => {
                labelled.chosen(i)
                // A choice replaces the binding; the view model's value leads again.
                currentIndex = Qt.binding(() => labelled.index)
            }
        }
    }

    // A tile that opens and closes its content (parsing settings, mapping).
    component ExpansionTile: ColumnLayout {
        id: tile
        property string title
        property string subtitle
        property bool expanded: false
        default property alias content: tileBody.data
        Layout.fillWidth: true
        spacing: 8
        ItemDelegate {
            id: tileHeader
            objectName: tile.objectName.length > 0 ? tile.objectName + "Header" : ""
            Layout.fillWidth: true
            padding: 4
            Accessible.role: Accessible.Button
            Accessible.name: tile.title + (tile.subtitle.length > 0 ? ", " + tile.subtitle : "")
            onClicked: tile.expanded = !tile.expanded
            contentItem: RowLayout {
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: tile.title
                        textFormat: Text.PlainText
                        color: Theme.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: tile.subtitle.length > 0
                        text: tile.subtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                }
                AppIcon { name: tile.expanded ? "expand_less" : "expand_more"; size: 24; color: Theme.onSurfaceVariant }
            }
        }
        ColumnLayout {
            id: tileBody
            Layout.fillWidth: true
            visible: tile.expanded
            spacing: 8
        }
    }

    Connections {
        target: page.vm
        function onErrorShown(message) { AppSnackbar.show(message, true) }
        function onMessageShown(message) { AppSnackbar.show(message, false) }
        function onLeaveRequested() {
            if (typeof appRouter === "undefined") return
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
            d.closed.connect(() => d.destroy())
            d.open()
        }
        function onRowEditRequested(labels, values) {
            rowDialog.values = values.slice()
            rowDialog.labels = labels
            rowDialog.open()
        }
        function onTemplateNameRequested(initial) {
            nameField.text = initial
            nameDialog.open()
        }
        function onAssetReviewRequested(keys, choices, selected) {
            assetDialog.selected = selected.slice()
            assetDialog.choices = choices
            assetDialog.keys = keys
            assetDialog.open()
        }
        function onResultRequested(summary, assets, issues) {
            resultDialog.summary = summary
            resultDialog.assets = assets
            resultDialog.issues = issues
            resultDialog.open()
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: visible
        visible: page.vm !== null && page.vm !== undefined && page.vm.accountsState === "loading"
    }

    ErrorState {
        objectName: "importAccountsError"
        anchors.fill: parent
        visible: page.vm !== null && page.vm !== undefined && page.vm.accountsState === "error"
        message: page.vm ? page.vm.accountsError : ""
        canRetry: true
        onRetryRequested: page.vm.retryAccounts()
    }

    EmptyState {
        objectName: "importNoAccounts"
        anchors.fill: parent
        visible: page.vm !== null && page.vm !== undefined && page.vm.accountsState === "empty"
        icon: "account_balance_wallet"
        emptyTitle: L10n.importNoAccountsTitle
        emptyMessage: L10n.importNoAccountsMessage
        action: AppButton {
            id: addAccountButton
            objectName: "importAddAccount"
            text: L10n.accountsAdd
            Accessible.name: L10n.accountsAdd
            iconComponent: Component {
                AppIcon { name: "add"; size: 20; color: addAccountButton.foregroundColor }
            }
            onClicked: appRouter.go("/settings/accounts")
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.bottomMargin: bottomBar.height + page.navInset
        visible: page.ready
        contentHeight: column.implicitHeight + 24
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            y: 12
            width: scroller.width - 32
            spacing: 20

            // A calculation running or failed (none in a scope without a projection).
            Loader {
                Layout.fillWidth: true
                active: !!(page.vm && page.vm.status)
                visible: active && !!item && item.visible
                sourceComponent: ProjectionProgressBanner {
                    objectName: "importProjectionBanner"
                    model: page.vm.status
                }
            }

            ImportSection {
                number: "01"
                title: L10n.importTargetAccount
                AppComboBox {
                    id: accountBox
                    objectName: "importAccount"
                    Layout.fillWidth: true
                    Accessible.name: L10n.importTargetAccount
                    model: page.vm ? page.vm.accountOptions : []
                    textRole: "label"
                    valueRole: "id"
                    currentIndex: selectedIndex()
                    displayText: currentIndex < 0 ? L10n.importSelectAccountFirst : currentText
                    onActivated: {
                        page.vm.selectAccount(currentValue)
                        currentIndex = Qt.binding(() => accountBox.selectedIndex())
                    }
                    function selectedIndex() {
                        if (!page.vm) return -1
                        const opts = page.vm.accountOptions
                        for (let i = 0; i < opts.length; ++i) if (opts[i].id === page.vm.accountId) return i
                        return -1
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: L10n.importTargetAccountHint
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
                Label {
                    objectName: "importMismatch"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: page.vm ? page.vm.mismatchText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.errorText
                }
            }

            ImportSection {
                number: "02"
                title: L10n.importUploadSection
                Rectangle {
                    id: uploadZone
                    objectName: "importUploadZone"
                    readonly property bool dragging: page.vm ? page.vm.dragging : false
                    Layout.fillWidth: true
                    implicitHeight: zoneColumn.implicitHeight + 40
                    radius: 12
                    color: dragging ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08) : "transparent"
                    border.width: dragging ? 2 : 1
                    border.color: dragging ? Theme.primary : Theme.outline
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: L10n.importDropHint
                    Accessible.onPressAction: page.vm.pickFile()
                    Keys.onSpacePressed: page.vm.pickFile()
                    Keys.onReturnPressed: page.vm.pickFile()
                    ColumnLayout {
                        id: zoneColumn
                        anchors.centerIn: parent
                        width: parent.width - 32
                        spacing: 6
                        Rectangle {
                            Layout.alignment: Qt.AlignHCenter
                            width: 48
                            height: 48
                            radius: 24
                            color: Theme.primaryContainer
                            AppIcon { anchors.centerIn: parent; name: "upload_file"; size: 26; color: Theme.onPrimaryContainer }
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: uploadZone.dragging ? L10n.importDropActive : L10n.importDropHint
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: L10n.importOnlyCsv
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                        Rectangle {
                            objectName: "importFileTag"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: zoneColumn.width
                            visible: fileTagText.text.length > 0
                            implicitWidth: fileTagText.implicitWidth + 20
                            implicitHeight: fileTagText.implicitHeight + 8
                            radius: 8
                            color: Theme.secondaryContainer
                            Label {
                                id: fileTagText
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, parent.width - 20)
                                text: page.vm ? page.vm.fileInfoText : ""
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                maximumLineCount: 1
                                color: Theme.onSecondaryContainer
                            }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.vm.pickFile()
                    }
                    DropArea {
                        anchors.fill: parent
                        onEntered: page.vm.dragging = true
                        onExited: page.vm.dragging = false
                        onDropped: (drop) => page.vm.dropFiles(drop.urls)
                    }
                }
            }

            ImportSection {
                number: "03"
                title: L10n.importChooseFormat
                RowLayout {
                    objectName: "importTemplateRow"
                    Layout.fillWidth: true
                    visible: page.vm && page.vm.templateOptions.length > 0
                    spacing: 8
                    AppComboBox {
                        id: templatePicker
                        // The id last chosen; lives as long as the row.
                        property string selectedId
                        objectName: "importTemplatePicker"
                        Layout.fillWidth: true
                        Accessible.name: L10n.importTemplate
                        model: page.vm ? page.vm.templateOptions : []
                        textRole: "name"
                        valueRole: "id"
                        function selectedIndex() {
                            const opts = page.vm ? page.vm.templateOptions : []
                            for (let i = 0; i < opts.length; ++i) if (opts[i].id === selectedId) return i
                            return -1
                        }
                        currentIndex: selectedIndex()
                        displayText: currentIndex < 0 ? L10n.importTemplate : currentText
                        onActivated: {
                            selectedId = currentValue
                            currentIndex = Qt.binding(() => templatePicker.selectedIndex())
                            page.vm.applyTemplateById(selectedId)
                        }
                    }
                    ToolButton {
                        objectName: "importSaveTemplate"
                        Accessible.name: L10n.importSaveTemplate
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.importSaveTemplate
                        contentItem: AppIcon { name: "save"; size: 24 }
                        onClicked: page.vm.saveTemplate()
                    }
                }
                AppComboBox {
                    objectName: "importPreset"
                    Layout.fillWidth: true
                    Accessible.name: L10n.importChooseFormat
                    model: page.vm ? page.vm.presetLabels : []
                    currentIndex: page.vm ? page.vm.presetIndex : 0
                    onActivated: (i) => {
                        page.vm.choosePreset(i)
                        currentIndex = Qt.binding(() => page.vm ? page.vm.presetIndex : 0)
                    }
                }
                ExpansionTile {
                    objectName: "importParseSettings"
                    title: L10n.importParseSettings
                    AppSwitch {
                        text: L10n.importFirstRowHeader
                        Accessible.name: L10n.importFirstRowHeader
                        checked: page.vm ? page.vm.hasHeader : true
                        onToggled: page.vm.setHasHeader(checked)
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            spacing: 4
                            Label { text: L10n.importSkipTop; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                            AppTextField {
                                objectName: "importSkipTop"
                                Layout.fillWidth: true
                                Accessible.name: L10n.importSkipTop
                                inputMethodHints: Qt.ImhDigitsOnly
                                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                                text: page.vm ? page.vm.skipTopText : "0"
                                onTextEdited: page.vm.setSkipTopText(text)
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            spacing: 4
                            Label { text: L10n.importSkipBottom; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                            AppTextField {
                                objectName: "importSkipBottom"
                                Layout.fillWidth: true
                                Accessible.name: L10n.importSkipBottom
                                inputMethodHints: Qt.ImhDigitsOnly
                                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                                text: page.vm ? page.vm.skipBottomText : "0"
                                onTextEdited: page.vm.setSkipBottomText(text)
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        LabelledCombo {
                            label: L10n.importDelimiter
                            options: page.vm ? page.vm.delimiterLabels : []
                            index: page.vm ? page.vm.delimiterIndex : 0
                            onChosen: (i) => page.vm.setDelimiter(i)
                        }
                        LabelledCombo {
                            label: L10n.importDateFormat
                            options: page.vm ? page.vm.dateFormatLabels : []
                            index: page.vm ? page.vm.dateFormatIndex : 0
                            onChosen: (i) => page.vm.setDateFormat(i)
                        }
                    }
                    LabelledCombo {
                        comboName: "importDecimalSeparatorBox"
                        label: L10n.importDecimalSeparator
                        options: page.vm ? page.vm.decimalSeparatorLabels : []
                        index: page.vm ? page.vm.decimalSeparatorIndex : 0
                        onChosen: (i) => page.vm.setDecimalSeparator(i)
                    }
                }
            }

            ImportSection {
                number: "04"
                title: L10n.importMapping
                visible: page.vm && page.vm.hasResult
                ExpansionTile {
                    objectName: "importMappingTile"
                    title: page.vm ? page.vm.mappingCountText : ""
                    subtitle: L10n.importMappingHint
                    Repeater {
                        model: page.vm ? page.vm.mappingFields : null
                        delegate: RowLayout {
                            id: mappingLine
                            required property int field
                            required property string label
                            required property int column
                            Layout.fillWidth: true
                            spacing: 8
                            Label {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 2
                                text: mappingLine.label
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.onSurface
                            }
                            AppComboBox {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 3
                                Accessible.name: mappingLine.label
                                model: [L10n.importNotMapped].concat(page.vm ? page.vm.headers : [])
                                currentIndex: mappingLine.column + 1
                                onActivated: (i) => {
                                    page.vm.setMappedColumn(mappingLine.field, i - 1)
                                    currentIndex = Qt.binding(() => mappingLine.column + 1)
                                }
                            }
                        }
                    }
                }
            }

            ImportSection {
                number: "05"
                title: L10n.importPreview
                visible: page.vm && page.vm.hasResult
                Label {
                    objectName: "importPreviewSummary"
                    Layout.fillWidth: true
                    text: page.vm ? page.vm.summaryText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurface
                }
                Label {
                    objectName: "importDecimalHint"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: page.vm ? page.vm.decimalSeparatorHint : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.errorText
                }
                ProgressBar {
                    Layout.fillWidth: true
                    visible: page.vm && page.vm.previewLoading
                    indeterminate: true
                }
                Label {
                    objectName: "importPreviewCounts"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: page.vm ? page.vm.previewCountsText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
                ItemDelegate {
                    objectName: "importIssueBanner"
                    Layout.fillWidth: true
                    visible: page.vm && page.vm.issueCount > 0
                    Accessible.role: Accessible.Button
                    Accessible.name: L10n.importIssues + " " + (page.vm ? page.vm.issueCount : 0)
                    onClicked: issuesDialog.open()
                    background: Rectangle { radius: 10; color: Theme.errorContainer }
                    contentItem: RowLayout {
                        spacing: 8
                        AppIcon { name: "error_outline"; size: 20; color: Theme.error }
                        Label {
                            Layout.fillWidth: true
                            text: L10n.importIssues
                            textFormat: Text.PlainText
                            color: Theme.onErrorContainer
                        }
                        Label {
                            text: page.vm ? String(page.vm.issueCount) : ""
                            textFormat: Text.PlainText
                            font.weight: 600
                            color: Theme.errorText
                        }
                    }
                }
                Flickable {
                    objectName: "importPreviewTable"
                    Layout.fillWidth: true
                    visible: previewRepeater.count > 0
                    implicitHeight: table.implicitHeight
                    contentWidth: table.implicitWidth
                    contentHeight: table.implicitHeight
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ScrollBar.horizontal: ScrollBar {}
                    Column {
                        id: table
                        readonly property var widths: [64, 108, 88, 72, 80, 80, 96, 76, 28]
                        Row {
                            Repeater {
                                model: [L10n.importColumn, L10n.commonDate, L10n.importLabelType, L10n.importFieldSymbol,
                                        L10n.importLabelQuantity, L10n.importLabelPrice, L10n.importLabelAmount,
                                        L10n.importLabelCurrency, ""]
                                delegate: Label {
                                    required property int index
                                    required property string modelData
                                    width: table.widths[index]
                                    padding: 6
                                    text: modelData
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    font.weight: 600
                                    color: Theme.onSurfaceVariant
                                }
                            }
                        }
                        Repeater {
                            id: previewRepeater
                            model: page.vm ? page.vm.previewRows : null
                            delegate: Row {
                                id: tableRow
                                required property int rowNumber
                                required property string date
                                required property string typeLabel
                                required property string symbol
                                required property string quantity
                                required property string price
                                required property string amount
                                required property string currency
                                required property bool hasIssues
                                Repeater {
                                    model: [String(tableRow.rowNumber), tableRow.date, tableRow.typeLabel, tableRow.symbol,
                                            tableRow.quantity, tableRow.price, tableRow.amount, tableRow.currency]
                                    delegate: Label {
                                        required property int index
                                        required property string modelData
                                        width: table.widths[index]
                                        padding: 6
                                        text: modelData
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: Theme.onSurface
                                    }
                                }
                                AppIcon {
                                    width: table.widths[8]
                                    height: 28
                                    name: tableRow.hasIssues ? "error" : "check_circle"
                                    size: 18
                                    color: tableRow.hasIssues ? Theme.error : Theme.primary
                                }
                            }
                        }
                    }
                }
                Label {
                    Layout.fillWidth: true
                    visible: page.vm && page.vm.noRowsShown
                    text: L10n.importNoRows
                    textFormat: Text.PlainText
                    color: Theme.onSurfaceVariant
                }
            }

            ImportSection {
                objectName: "importIssueList"
                number: "06"
                title: L10n.importIssues
                visible: page.vm && page.vm.issueCount > 0
                Repeater {
                    model: page.vm ? page.vm.issues : null
                    delegate: RowLayout {
                        id: issueLine
                        required property int rowNumber
                        required property string text
                        required property bool editable
                        Layout.fillWidth: true
                        spacing: 8
                        AppIcon { name: "error_outline"; size: 16; color: Theme.error }
                        Label {
                            Layout.fillWidth: true
                            text: issueLine.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: Theme.onSurface
                        }
                        AppButton {
                            visible: issueLine.rowNumber >= 0 && issueLine.editable
                            flat: true
                            text: L10n.importEditRow
                            Accessible.name: L10n.importEditRow + " " + issueLine.rowNumber
                            onClicked: page.vm.editRow(issueLine.rowNumber)
                        }
                    }
                }
                AppButton {
                    objectName: "importShowAllIssues"
                    visible: page.vm && page.vm.issueCount > 8
                    flat: true
                    text: page.vm ? page.vm.showAllIssuesText : ""
                    Accessible.name: text
                    onClicked: issuesDialog.open()
                }
            }

            Label {
                objectName: "importFooterHint"
                Layout.fillWidth: true
                visible: page.vm && page.vm.footerHintVisible
                text: L10n.importFooterHint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }

            Item { Layout.preferredHeight: 24 }
        }
    }

    Pane {
        id: bottomBar
        objectName: "importBottomBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: page.navInset
        visible: page.ready
        padding: 12
        background: Rectangle {
            color: Theme.surface
            Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }
        }
        ColumnLayout {
            anchors.fill: parent
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                visible: page.vm && page.vm.importing && page.vm.progressText.length > 0
                Label {
                    objectName: "importProgressText"
                    Layout.fillWidth: true
                    text: page.vm ? page.vm.progressText : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.onSurface
                }
                Label {
                    objectName: "importProgressPercent"
                    text: page.vm ? page.vm.progressPercentText : ""
                    textFormat: Text.PlainText
                    color: Theme.onSurface
                }
            }
            ProgressBar {
                objectName: "importProgressBar"
                Layout.fillWidth: true
                visible: page.vm && page.vm.importing && page.vm.progressText.length > 0
                from: 0
                to: 1
                value: page.vm ? page.vm.progressFraction : 0
            }
            CheckBox {
                id: forceDuplicatesBox
                objectName: "importForceDuplicates"
                Layout.fillWidth: true
                text: L10n.importForceDuplicates
                Accessible.name: L10n.importForceDuplicates
                Accessible.description: L10n.importForceDuplicatesSubtitle
                enabled: page.vm && !page.vm.importing
                checked: page.vm ? page.vm.forceDuplicates : false
                onToggled: page.vm.forceDuplicates = checked
            }
            Label {
                Layout.fillWidth: true
                // Under the check box's text, not its box.
                Layout.leftMargin: forceDuplicatesBox.contentItem ? forceDuplicatesBox.contentItem.x : 8
                Layout.topMargin: -8
                text: L10n.importForceDuplicatesSubtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            Label {
                objectName: "importBlockingText"
                Layout.fillWidth: true
                visible: text.length > 0
                text: page.vm ? page.vm.blockingText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.errorText
            }
            GridLayout {
                Layout.fillWidth: true
                columns: page.narrow ? 1 : 2
                columnSpacing: 12
                rowSpacing: 8
                Label {
                    objectName: "importBottomSummary"
                    Layout.fillWidth: true
                    text: page.vm ? page.vm.bottomSummaryText : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.onSurface
                }
                AppButton {
                    id: importButton
                    objectName: "importButton"
                    Layout.fillWidth: page.narrow
                    highlighted: true
                    enabled: page.vm && page.vm.canImport && !page.vm.importing
                    text: page.vm ? (page.vm.importing ? L10n.importImporting : page.vm.importButtonText) : ""
                    Accessible.name: text
                    onClicked: page.vm.startImport()
                    // The upload icon, or a small busy ring while importing.
                    iconComponent: Component {
                        Item {
                            implicitWidth: 20
                            implicitHeight: 20
                            AppIcon {
                                anchors.centerIn: parent
                                name: "upload"
                                size: 20
                                color: importButton.foregroundColor
                                visible: !(page.vm && page.vm.importing)
                            }
                            AppBusyIndicator {
                                anchors.fill: parent
                                running: page.vm && page.vm.importing
                                visible: running
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: confirmComponent
        ConfirmDialog {}
    }

    AppDialog {
        id: issuesDialog
        objectName: "importIssuesDialog"
        title: L10n.importIssues
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(page.width - 32, 640)
        contentItem: AppListView {
            implicitHeight: page.height * 0.6
            clip: true
            model: page.vm ? page.vm.allIssues : null
            ScrollBar.vertical: ScrollBar {}
            delegate: RowLayout {
                id: dialogLine
                required property int rowNumber
                required property string text
                required property bool editable
                width: ListView.view.width
                spacing: 8
                AppIcon { name: "error_outline"; size: 18; color: Theme.error }
                Label {
                    Layout.fillWidth: true
                    text: dialogLine.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurface
                }
                AppButton {
                    visible: dialogLine.rowNumber >= 0 && dialogLine.editable
                    flat: true
                    text: L10n.importEditRow
                    Accessible.name: L10n.importEditRow + " " + dialogLine.rowNumber
                    onClicked: {
                        const row = dialogLine.rowNumber
                        issuesDialog.close()
                        page.vm.editRow(row)
                    }
                }
            }
        }
        footer: DialogFooter {
            showCancel: false
            saveFlat: true
            saveText: L10n.commonDone
            onSaveClicked: issuesDialog.accept()
        }
    }

    // The row editor: one labelled field per text of the row.
    AppDialog {
        id: rowDialog
        objectName: "importRowDialog"
        property var labels: []
        property var values: []
        title: L10n.importEditRow
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(page.width - 32, 480)
        footer: DialogFooter {
            saveObjectName: "importRowSave"
            cancelObjectName: "importRowCancel"
            onCancelClicked: rowDialog.reject()
            onSaveClicked: rowDialog.accept()
        }
        contentItem: Flickable {
            implicitHeight: Math.min(rowGrid.implicitHeight, page.height * 0.6)
            contentHeight: rowGrid.implicitHeight
            clip: true
            GridLayout {
                id: rowGrid
                width: parent.width
                columns: rowDialog.width >= 400 ? 2 : 1
                columnSpacing: 12
                rowSpacing: 8
                Repeater {
                    model: rowDialog.labels.length
                    ColumnLayout {
                        id: rowField
                        required property int index
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 4
                        Label {
                            text: rowDialog.labels[rowField.index] || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                        AppTextField {
                            objectName: "importRowField" + rowField.index
                            Layout.fillWidth: true
                            Accessible.name: rowDialog.labels[rowField.index] || ""
                            text: rowDialog.values[rowField.index] || ""
                            onTextEdited: rowDialog.values[rowField.index] = text
                        }
                    }
                }
            }
        }
        onAccepted: page.dialogs.answerRow(values)
        onRejected: page.dialogs.answerRow([])
    }

    AppDialog {
        id: nameDialog
        objectName: "importTemplateNameDialog"
        title: L10n.importSaveTemplate
        modal: true
        anchors.centerIn: Overlay.overlay
        footer: DialogFooter {
            saveObjectName: "importTemplateNameSave"
            onCancelClicked: nameDialog.reject()
            onSaveClicked: nameDialog.accept()
        }
        onOpened: nameField.forceActiveFocus()
        ColumnLayout {
            spacing: 4
            Label {
                text: L10n.importTemplateName
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            AppTextField {
                id: nameField
                objectName: "importTemplateNameField"
                Layout.preferredWidth: Math.min(300, page.width - 96)
                Accessible.name: L10n.importTemplateName
            }
        }
        onAccepted: page.dialogs.answerName(true, nameField.text.trim())
        onRejected: page.dialogs.answerName(false, "")
    }

    AppDialog {
        id: assetDialog
        objectName: "importAssetReviewDialog"
        property var keys: []
        property var choices: []
        property var selected: []
        title: L10n.importAssetReview
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(page.width - 32, 480)
        footer: DialogFooter {
            onCancelClicked: assetDialog.reject()
            onSaveClicked: assetDialog.accept()
        }
        ColumnLayout {
            width: parent.width
            Label {
                Layout.fillWidth: true
                text: L10n.importAssetReviewHint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Repeater {
                model: assetDialog.keys
                ColumnLayout {
                    id: assetLine
                    required property int index
                    required property string modelData
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        text: assetLine.modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                    AppComboBox {
                        Layout.fillWidth: true
                        Accessible.name: assetLine.modelData
                        model: assetDialog.choices
                        textRole: "label"
                        valueRole: "id"
                        Component.onCompleted: currentIndex = Math.max(0, indexOfValue(assetDialog.selected[assetLine.index]))
                        onActivated: assetDialog.selected[assetLine.index] = currentValue
                    }
                }
            }
        }
        onAccepted: page.dialogs.answerAssets(true, selected)
        onRejected: page.dialogs.answerAssets(false, [])
    }

    AppDialog {
        id: resultDialog
        objectName: "importResultDialog"
        property string summary
        property string assets
        property var issues: []
        title: L10n.importResultTitle
        modal: true
        anchors.centerIn: Overlay.overlay
        ColumnLayout {
            Label { objectName: "importResultSummary"; text: resultDialog.summary; textFormat: Text.PlainText }
            Label { visible: resultDialog.assets.length > 0; text: resultDialog.assets; textFormat: Text.PlainText }
            Label { visible: resultDialog.issues.length > 0; text: L10n.importIssues; textFormat: Text.PlainText; font.bold: true }
            AppListView {
                Layout.preferredWidth: 360
                Layout.preferredHeight: Math.min(contentHeight, 180)
                visible: resultDialog.issues.length > 0
                clip: true
                model: resultDialog.issues
                delegate: Label {
                    required property string modelData
                    width: ListView.view.width
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.errorText
                }
            }
        }
        footer: DialogFooter {
            showCancel: false
            saveFlat: true
            saveObjectName: "importResultDone"
            saveText: L10n.commonDone
            onSaveClicked: resultDialog.accept()
        }
        onClosed: page.dialogs.resultClosed()
    }
}
