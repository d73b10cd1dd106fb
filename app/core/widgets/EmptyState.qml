// An empty block: the given title or "Nothing here yet", the given message
// or the common empty message.
import QtQuick
import Cindral.L10n

StateMessage {
    property string emptyTitle
    property string emptyMessage

    icon: "inbox"
    title: emptyTitle.length > 0 ? emptyTitle : L10n.commonEmptyTitle
    message: emptyMessage.length > 0 ? emptyMessage : L10n.commonEmptyMessage
}
