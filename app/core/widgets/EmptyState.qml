// An empty block: the given title or "Nothing here yet", and the page's own
// message (what it shows and how data gets there) when it gives one.
import QtQuick
import Cindral.L10n

StateMessage {
    property string emptyTitle
    property string emptyMessage

    icon: "inbox"
    title: emptyTitle.length > 0 ? emptyTitle : L10n.commonEmptyTitle
    message: emptyMessage
}
