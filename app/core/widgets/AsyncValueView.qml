// Anything loaded asynchronously: a spinner while loading, ErrorState on a
// failure (its localised message when it is a known failure, else "An
// unexpected error occurred."), EmptyState when the data is empty, else
// the content.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.L10n

Item {
    id: root

    // "loading", "error" or "data".
    property string status: "loading"
    // The localised message of a known failure; empty for any other error.
    property string failureMessage
    property bool canRetry: false
    property bool isEmpty: false
    property string emptyTitle
    property string emptyMessage
    property string emptyIcon: "inbox"
    property Component content
    signal retryRequested()

    AppBusyIndicator {
        anchors.centerIn: parent
        visible: root.status === "loading"
        running: visible
    }
    ErrorState {
        objectName: "asyncError"
        anchors.fill: parent
        visible: root.status === "error"
        message: root.failureMessage.length > 0 ? root.failureMessage : L10n.commonUnexpectedError
        canRetry: root.canRetry
        onRetryRequested: root.retryRequested()
    }
    EmptyState {
        objectName: "asyncEmpty"
        anchors.fill: parent
        visible: root.status === "data" && root.isEmpty
        icon: root.emptyIcon
        emptyTitle: root.emptyTitle
        emptyMessage: root.emptyMessage
    }
    Loader {
        anchors.fill: parent
        active: root.status === "data" && !root.isEmpty
        sourceComponent: root.content
    }
}
