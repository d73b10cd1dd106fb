// Name, description and colour of a portfolio; save stays put while the
// name is blank.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Widgets

AppDialog {
    id: dialog

    property var model

    objectName: "PortfolioPromptDialog"
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 420, 420)
    title: model ? model.title : ""
    onClosed: destroy()
    Component.onCompleted: nameField.field.forceActiveFocus()

    Connections {
        target: dialog.model
        function onFinished() { dialog.close() }
    }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: 12
        LabeledTextField {
            id: nameField
            Layout.fillWidth: true
            label: L10n.commonName
            text: dialog.model ? dialog.model.name : ""
            onTextEdited: dialog.model.name = text
        }
        LabeledTextField {
            Layout.fillWidth: true
            label: L10n.portfoliosDescription
            text: dialog.model ? dialog.model.description : ""
            onTextEdited: dialog.model.description = text
        }
        LabeledTextField {
            Layout.fillWidth: true
            label: L10n.portfoliosColor
            hint: "#334155"
            text: dialog.model ? dialog.model.color : ""
            onTextEdited: dialog.model.color = text
        }
    }

    footer: DialogFooter {
        saveObjectName: "portfoliosPromptSave"
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }
}
