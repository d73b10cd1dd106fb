// One metric of a report: a small label over a semi-bold value, coloured
// up or down when the metric is marked (mark 1 or -1).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme

ColumnLayout {
    id: root

    property var metric: ({})

    spacing: 2
    Accessible.name: (metric.label || "") + " " + (metric.value || "")

    Label {
        text: root.metric.label || ""
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.onSurfaceVariant
    }
    Label {
        text: root.metric.value || ""
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.weight: 600
        color: root.metric.mark > 0 ? Theme.marketUpText : root.metric.mark < 0 ? Theme.marketDownText : Theme.onSurface
    }
}
