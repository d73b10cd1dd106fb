// The one card every dashboard widget sits on: the container shade with
// the widget's accent as a faint frame and a wash fading out to the right.
// Texts on it keep the theme's text colours; the accent is for values and
// markers only.
import QtQuick
import Cindral.Theme

Rectangle {
    id: card

    property color accentColor: Theme.primary

    radius: Theme.cardRadius
    clip: true
    color: Theme.surfaceContainer
    border.width: 1
    border.color: Qt.alpha(accentColor, 0.24)

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.alpha(card.accentColor, 0.12) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
}
