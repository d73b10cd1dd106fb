// Shows the widget picker, and the template page above it, over the whole
// window; back closes the top page, and the picker's end closes it all.
import QtQuick
import QtQuick.Controls
import Cindral.Theme

Popup {
    id: host

    property QtObject picker: null

    function openWith(p) {
        picker = p
        stack.clear()
        stack.push(pickerPage, { viewModel: p })
        open()
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    closePolicy: Popup.NoAutoClose
    background: Rectangle { color: Theme.background }

    // While a kind's editor page is open (in the app, below this popup) the
    // picker steps aside, and comes back when the editor closes unsaved.
    readonly property bool suspended: !!picker && picker.editorOpen
    onSuspendedChanged: {
        if (suspended) close()
        else if (picker && !picker.isFinished()) open()
    }

    Connections {
        target: host.picker
        function onFinished() {
            if (host.visible) host.close()
            else host.release()
        }
        function onTemplatePageRequested(page) { stack.push(templatePage, { viewModel: page }) }
    }
    onClosed: if (!suspended) release()
    function release() {
        if (picker) picker.cancel()
        stack.clear()
        picker = null
    }

    StackView {
        id: stack
        anchors.fill: parent
        Keys.onEscapePressed: host.back()
    }

    function back() {
        if (stack.depth > 1) {
            const top = stack.currentItem
            stack.pop()
            if (top && top.viewModel && top.viewModel.closeWithoutApply) top.viewModel.closeWithoutApply()
        } else {
            host.close()
        }
    }

    Component {
        id: pickerPage
        WidgetPickerPage { onBackRequested: host.back() }
    }
    Component {
        id: templatePage
        DashboardTemplatePage {
            onBackRequested: host.back()
            Connections {
                target: viewModel
                function onFinished(applied) { if (applied) stack.pop() }
            }
        }
    }
}
