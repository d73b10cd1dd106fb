// One taxonomy, then one of its categories, for the selected assets.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppDialog {
    id: dialog

    property QtObject model

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 468, 468)
    title: L10n.taxonomyBulkAssignTitle
    onClosed: {
        if (dialog.model) dialog.model.cancel()
        dialog.destroy()
    }

    Connections {
        target: dialog.model
        function onFinished(taxonomyId, categoryId) { if (dialog.opened) dialog.close() }
    }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: 12
        AppComboBox {
            Layout.fillWidth: true
            model: dialog.model ? dialog.model.taxonomyLabels : []
            currentIndex: dialog.model ? dialog.model.taxonomyIndex : 0
            Accessible.name: L10n.taxonomySection
            onActivated: index => dialog.model.selectTaxonomy(index)
        }
        AppComboBox {
            Layout.fillWidth: true
            model: dialog.model ? dialog.model.categoryLabels : []
            currentIndex: dialog.model ? dialog.model.categoryIndex : -1
            displayText: currentIndex < 0 ? L10n.taxonomyNoSelection : currentText
            Accessible.name: L10n.taxonomyCategoryName
            onActivated: index => dialog.model.selectCategory(index)
        }
    }

    footer: DialogFooter {
        canSave: dialog.model ? dialog.model.canAssign : false
        saveText: L10n.taxonomyBulkAssign
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.assign()
    }
}
