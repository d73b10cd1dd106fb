// The marker the shell puts around its page area on the floating navigation
// layout: pages under it lift their floating buttons by `inset` (88).
// AppPage.navInsetOf(item) finds it; without it the lift is 0.
import QtQuick

Item {
    objectName: "FloatingNavInset"
    readonly property int inset: 88
}
