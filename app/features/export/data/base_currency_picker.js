// showBaseCurrencyPicker(parent, model): opens the picker over `parent`.
.pragma library

function showBaseCurrencyPicker(parent, model) {
    const component = Qt.createComponent("qrc:/cindral/features/export/data/BaseCurrencyPicker.qml")
    if (component.status !== Component.Ready) return null
    const dialog = component.createObject(parent, { model: model })
    dialog.open()
    return dialog
}
