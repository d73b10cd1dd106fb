// Metrics side by side, wrapping onto more rows on narrow windows.
import QtQuick

Flow {
    id: root

    property var metrics: []

    spacing: 20
    Repeater {
        model: root.metrics
        ReportMetric {
            required property var modelData
            metric: modelData
            width: Math.max(implicitWidth, 120)
        }
    }
}
