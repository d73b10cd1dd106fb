// One page stack of the router (a shell branch, or -1 for the full-screen
// pages), kept in step with it: pages that stay are left alone, so they keep
// their state and scroll position.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

StackView {
    id: stack

    property int stackIndex: 0
    property QtObject router: null
    property bool loaded: false

    function apply(keep, pushes) {
        if (keep === 0) {
            if (depth > 0) clear(StackView.Immediate)
        } else if (depth > keep) {
            pop(get(keep - 1), StackView.Immediate)
        }
        for (let i = 0; i < pushes.length; ++i) {
            const page = pushes[i]
            const item = push(page.component, page.properties,
                              (i === pushes.length - 1 && depth > 0) ? StackView.PushTransition : StackView.Immediate)
            if (item) router.adoptViewModel(item)
        }
    }

    function load() {
        if (!router || loaded) return
        loaded = true
        apply(0, router.pages(stackIndex))
    }

    Connections {
        target: stack.router
        function onStackChanged(index, keep, pushes) {
            if (index !== stack.stackIndex) return
            if (!stack.loaded) { stack.load(); return }
            stack.apply(keep, pushes)
        }
    }
}
