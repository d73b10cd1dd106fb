// The title above a grouped section, aligned with its content.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme

Label {
    property string title

    text: title
    textFormat: Text.PlainText
    leftPadding: 32
    topPadding: 16
    bottomPadding: 6
    font.pixelSize: 13
    font.weight: 600
    color: Theme.onSurfaceVariant
    Accessible.role: Accessible.Heading
}
