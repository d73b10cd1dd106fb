// Every location that matches no route: the shared error block; Retry
// replaces the location with the dashboard. No detail of the routing error.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.L10n
import Cindral.Widgets
import Cindral.Theme

Page {
    objectName: "routeErrorPage"
    background: Rectangle { color: Theme.background }
    ErrorState {
        anchors.fill: parent
        message: L10n.commonUnexpectedError
        canRetry: true
        onRetryRequested: appRouter.replace("/")
    }
}
