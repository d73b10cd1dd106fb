// The root view until the application shell exists: the title on a Material
// page, with the database-maintenance overlay above it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import "qrc:/cindral/core/database/maintenance"

Page {
    id: app

    // DatabaseMaintenanceOverlayModel: whether maintenance runs.
    property QtObject maintenance

    Label {
        anchors.centerIn: parent
        text: "Cindral"
        font.pixelSize: 48
    }

    DatabaseMaintenanceOverlay {
        active: app.maintenance ? app.maintenance.active : false
    }
}
