// Covers the application while the sync key gate keeps the user out: the
// gate page or its error page at the root of its own stack, and the
// pairing and recovery import pages pushed above them.
import QtQuick
import QtQuick.Controls
import Cindral.Theme
import Cindral.Widgets

Item {
    id: host

    // SyncKeyGateHostModel.
    property var model
    readonly property bool covering: model ? (model.screen === "gate" || model.screen === "error") : false

    visible: covering
    enabled: covering

    Rectangle { anchors.fill: parent; color: Theme.background }

    StackView {
        id: stack
        objectName: "syncKeyGateStack"
        anchors.fill: parent
        focus: true
    }

    Component { id: gateComponent; SyncKeyGatePage {} }
    Component { id: errorComponent; SyncKeyGateErrorPage {} }

    function showRoot() {
        if (!host.covering) { stack.clear(); return }
        const gate = host.model.screen === "gate"
        const current = stack.depth > 0 ? stack.get(0) : null
        if (current && current.objectName === (gate ? "SyncKeyGatePage" : "SyncKeyGateErrorPage")) {
            if (!gate) current.message = host.model.message
            return
        }
        stack.clear()
        stack.push(gate ? gateComponent : errorComponent,
                   gate ? { viewModel: host.model.gatePage }
                        : { viewModel: host.model.gatePage, message: host.model.message })
    }

    Connections {
        target: host.model
        function onChanged() { host.showRoot() }
        function onMessageRequested(text) { AppSnackbar.show(text, false) }
        function onPageRequested(ticket, url, viewModel) {
            const m = host.model
            let ended = false
            const finish = function(result) {
                if (ended) return
                ended = true
                if (stack.depth > 1) stack.pop()
                m.finishPage(ticket, result === true)
            }
            const component = Qt.createComponent(url)
            if (component.status !== Component.Ready) { finish(false); return }
            stack.push(component, { viewModel: viewModel, finished: finish })
        }
    }

    Component.onCompleted: showRoot()
}
