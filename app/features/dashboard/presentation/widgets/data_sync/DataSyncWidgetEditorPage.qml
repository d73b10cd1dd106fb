// The data sync editor: the shared frame alone (size and accent); the
// preview switches between the 2 x 2 and the one-row layout with the size.
import QtQuick
import Cindral.Dashboard
import Cindral.Theme
import "../../editor"
import "../../../../data_sync/presentation"

WidgetEditorPage {
    id: page

    property QtObject viewModel: null
    readonly property QtObject editor: viewModel

    frame: editor ? editor.frame : null
    preview: Component {
        DataSyncWidget {
            model: page.editor ? page.editor.preview : null
            accent: DashboardUi.accentColor(page.frame && page.frame.accent.length > 0 ? page.frame.accent : undefined, Theme.primary)
        }
    }
}
