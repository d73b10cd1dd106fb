// One card per taxonomy with its categories as an indented tree; menus for
// editing, moving, migrating and deleting; the floating button adds one.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel

    objectName: "TaxonomyPage"
    pageTitle: L10n.taxonomyTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            Accessible.name: L10n.taxonomyUnclassifiedTitle
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "rule"; size: 24 }
            onClicked: appRouter.push("/settings/taxonomy/unclassified")
        },
        ToolButton {
            Accessible.name: L10n.taxonomyBackfill
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "auto_fix_high"; size: 24 }
            onClicked: page.viewModel.backfill()
        }
    ]

    floatingActionButton: AppButton {
        id: addButton
        highlighted: true
        iconComponent: Component { AppIcon { name: "add"; size: 20; color: addButton.onAccent } }
        text: L10n.taxonomyAdd
        Accessible.name: text
        onClicked: page.open(taxonomyDialog, page.viewModel.editTaxonomy(""))
    }

    Connections {
        target: page.viewModel
        function onSnackbarRequested(message, isError) { AppSnackbar.show(message, isError) }
        function onMigrationTargetRequested(dialog) { page.open(migrationDialog, dialog) }
    }

    function open(component, dialogModel) {
        if (!dialogModel) return
        component.createObject(page, { model: dialogModel }).open()
    }

    Component { id: taxonomyDialog; TaxonomyDialog {} }
    Component { id: categoryDialog; CategoryDialog {} }
    Component { id: migrationDialog; MigrationTargetDialog {} }

    Item {
        anchors.fill: parent

        BusyIndicator {
            anchors.centerIn: parent
            running: page.viewModel && page.viewModel.loading
            visible: running
        }
        ErrorState {
            anchors.fill: parent
            visible: page.viewModel && page.viewModel.errorText.length > 0
            message: page.viewModel ? page.viewModel.errorText : ""
            canRetry: true
            onRetryRequested: page.viewModel.retry()
        }
        EmptyState {
            anchors.fill: parent
            visible: page.viewModel && page.viewModel.empty
            icon: "account_tree"
            emptyTitle: L10n.taxonomyNoCategories
            emptyMessage: L10n.taxonomySubtitle
        }
        AppListView {
            id: list
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            clip: true
            bottomMargin: Math.max(16, page.fabInset) + page.navInset
            visible: page.viewModel && !page.viewModel.loading && !page.viewModel.empty
                     && page.viewModel.errorText.length === 0
            model: page.viewModel ? page.viewModel.cards : null
            delegate: Rectangle {
                id: card
                required property string taxonomyId
                required property string title
                required property string subtitle
                required property bool isSystem
                required property bool initiallyExpanded
                required property var categories
                property bool expanded: initiallyExpanded

                width: ListView.view.width
                implicitHeight: cardColumn.implicitHeight
                radius: 12
                color: Theme.surfaceContainer
                border.width: 1
                border.color: Theme.outlineVariant

                ColumnLayout {
                    id: cardColumn
                    width: parent.width
                    spacing: 0

                    ItemDelegate {
                        Layout.fillWidth: true
                        Accessible.name: card.title
                        onClicked: card.expanded = !card.expanded
                        contentItem: RowLayout {
                            spacing: 12
                            AppIcon { name: "account_tree"; size: 22; color: Theme.primary }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: card.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.weight: Font.DemiBold
                                    color: Theme.onSurface
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: card.subtitle
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Theme.onSurfaceVariant
                                }
                            }
                            ToolButton {
                                Accessible.name: L10n.commonEdit + " " + card.title
                                contentItem: AppIcon { name: "more_vert"; size: 20 }
                                onClicked: taxonomyMenu.open()
                                AppMenu {
                                    id: taxonomyMenu
                                    MenuItem { text: L10n.commonEdit; onTriggered: page.open(taxonomyDialog, page.viewModel.editTaxonomy(card.taxonomyId)) }
                                    MenuItem { text: L10n.taxonomyMoveUp; onTriggered: page.viewModel.moveTaxonomy(card.taxonomyId, -1) }
                                    MenuItem { text: L10n.taxonomyMoveDown; onTriggered: page.viewModel.moveTaxonomy(card.taxonomyId, 1) }
                                    MenuItem {
                                        text: L10n.commonDelete
                                        visible: !card.isSystem
                                        height: visible ? implicitHeight : 0
                                        onTriggered: page.viewModel.deleteTaxonomy(card.taxonomyId)
                                    }
                                }
                            }
                            AppIcon { name: card.expanded ? "expand_less" : "expand_more"; size: 22 }
                        }
                    }

                    Label {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.bottomMargin: 4
                        visible: card.expanded && card.categories.length === 0
                        text: L10n.taxonomyNoCategories
                        textFormat: Text.PlainText
                        color: Theme.onSurfaceVariant
                    }

                    Repeater {
                        model: card.expanded ? card.categories : []
                        delegate: ItemDelegate {
                            required property var modelData
                            Layout.fillWidth: true
                            implicitHeight: 40
                            leftPadding: 16 + 16 * modelData.depth
                            Accessible.name: modelData.name
                            contentItem: RowLayout {
                                spacing: 8
                                AppIcon { name: modelData.hasChildren ? "folder" : "label"; size: 18; color: Theme.onSurfaceVariant }
                                Label {
                                    text: modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: Theme.onSurface
                                    Layout.fillWidth: !modelData.residual
                                }
                                Label {
                                    visible: modelData.residual
                                    Layout.fillWidth: true
                                    text: L10n.taxonomyResidual
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    color: Theme.onSurfaceVariant
                                }
                                ToolButton {
                                    implicitHeight: 36
                                    Accessible.name: L10n.commonEdit + " " + modelData.name
                                    contentItem: AppIcon { name: "more_vert"; size: 18 }
                                    onClicked: categoryMenu.open()
                                    AppMenu {
                                        id: categoryMenu
                                        MenuItem { text: L10n.commonEdit; onTriggered: page.open(categoryDialog, page.viewModel.editCategory(card.taxonomyId, modelData.categoryId)) }
                                        MenuItem { text: L10n.taxonomyMoveUp; onTriggered: page.viewModel.moveCategory(modelData.categoryId, -1) }
                                        MenuItem { text: L10n.taxonomyMoveDown; onTriggered: page.viewModel.moveCategory(modelData.categoryId, 1) }
                                        MenuItem { text: L10n.taxonomyMigrate; onTriggered: page.viewModel.migrateCategory(modelData.categoryId) }
                                        MenuItem { text: L10n.commonDelete; onTriggered: page.viewModel.deleteCategory(modelData.categoryId) }
                                    }
                                }
                            }
                        }
                    }

                    ItemDelegate {
                        Layout.fillWidth: true
                        visible: card.expanded
                        implicitHeight: 40
                        leftPadding: 16
                        Accessible.name: L10n.taxonomyAddCategory
                        onClicked: page.open(categoryDialog, page.viewModel.editCategory(card.taxonomyId, ""))
                        contentItem: RowLayout {
                            spacing: 8
                            AppIcon { name: "add"; size: 18; color: Theme.primary }
                            Label { text: L10n.taxonomyAddCategory; textFormat: Text.PlainText; color: Theme.primary; Layout.fillWidth: true }
                        }
                    }
                }
            }
        }
    }
}
