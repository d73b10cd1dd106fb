// The page scaffold: an app bar with the title and the actions at its end,
// the body below it, and an optional floating action button lifted clear of
// the floating navigation bar when the page lies under FloatingNavInset.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n

Page {
    id: page

    property string pageTitle
    // Items for the app bar's end (icon buttons with Accessible.name).
    property list<Item> actions
    // The body; fills the space below the app bar.
    default property alias body: bodyArea.data
    // Optional floating action button (an Item), placed bottom-right.
    property Item floatingActionButton
    // Whether the app bar shows a back button (pages above a stack's root).
    property bool showBack: false
    signal backRequested()
    // A page above the shell (the full-screen stack) always has a way back
    // for the mouse: Escape is not the only way out.
    readonly property bool backShown: showBack || (StackView.view !== null && StackView.view.stackIndex === -1)

    readonly property int navInset: navInsetOf(page)
    // The room a list leaves below its last row so that the row scrolls
    // clear of the floating action button (its height, margin and a gap).
    readonly property int fabInset: floatingActionButton && floatingActionButton.visible
                                    ? floatingActionButton.height + 16 + 8 : 0

    function navInsetOf(item) {
        for (let p = item ? item.parent : null; p; p = p.parent) {
            if (p.objectName === "FloatingNavInset") return p.inset
        }
        return 0
    }

    background: Rectangle { color: Theme.background }

    header: ToolBar {
        Material.background: Theme.background
        Material.foreground: Theme.onSurface
        Material.elevation: 0
        height: 56
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: page.backShown ? 4 : 16
            anchors.rightMargin: 8
            spacing: 4
            ToolButton {
                objectName: "pageBack"
                visible: page.backShown
                Accessible.name: L10n.commonBack
                contentItem: AppIcon { name: "arrow_back"; size: 24 }
                onClicked: page.backRequested()
            }
            Label {
                Layout.fillWidth: true
                text: page.pageTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                // A long title on a narrow window shrinks a little before it elides.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 17
                font.pixelSize: 22
                font.weight: 600
                color: Theme.onSurface
                Accessible.role: Accessible.Heading
            }
            Row {
                id: actionRow
                spacing: 4
                children: page.actions
            }
        }
    }

    Item {
        id: bodyArea
        anchors.fill: parent
    }

    Item {
        id: fabSlot
        objectName: "floatingActionSlot"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 16
        anchors.bottomMargin: 16 + page.navInset
        width: childrenRect.width
        height: childrenRect.height
        children: page.floatingActionButton ? [page.floatingActionButton] : []
    }

    // A page that takes the focus itself (its stack pushing it, a closing
    // menu handing it back) passes it on to its first control, so that the
    // keyboard and a screen reader go on from a control, not from the page.
    onActiveFocusChanged: if (activeFocus) Qt.callLater(page.focusFirstControl)
    // Opened above another page or full screen (the router's stack -1), the
    // page takes the focus from the control that opened it.
    StackView.onActivated: {
        const view = page.StackView.view
        if (page.StackView.index > 0 || (view && view.stackIndex === -1)) page.forceActiveFocus()
    }

    function focusFirstControl() {
        if (!page.activeFocus || !page.Window.window || page.Window.window.activeFocusItem !== page) return
        const next = page.nextItemInFocusChain(true)
        for (let p = next; p; p = p.parent) {
            if (p === page) {
                next.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }
}
