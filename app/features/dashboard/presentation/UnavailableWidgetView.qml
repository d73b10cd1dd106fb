// Stands in for a widget kind whose view this build does not have yet: the
// kind's title and a plain note, inside the widget's card.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Widgets

AppCard {
    id: root

    padding: 12

    // The kind's localised title.
    property string kindTitle

    Accessible.role: Accessible.StaticText
    Accessible.name: kindTitle

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        Label {
            Layout.fillWidth: true
            text: root.kindTitle
            textFormat: Text.PlainText
            font.bold: true
            elide: Text.ElideRight
        }
        Label {
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: L10n.dashboardUnsupportedWidget
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            opacity: 0.7
        }
    }
}
