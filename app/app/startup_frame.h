#pragma once
// The start-up frame: what the window shows from its first frame until the
// root view is built, the root view's page background in the theme of the
// preferences' mode (the palette and the market colours are in the
// database, which is not open yet; the background follows the mode alone).
// Nothing is drawn on it, so a start-up that ends without a root view
// leaves the window empty. A plain item rather than QML: it needs neither a
// QML import nor a compiled file, so the first frame waits for neither.

class QQuickItem;

namespace cindral {

class PreferencesService;

namespace engine {
class EngineHost;
}

// Puts the theme of the preferences' mode in force and builds the frame.
QQuickItem* createStartupFrame(engine::EngineHost& host, const PreferencesService& preferences);

}  // namespace cindral
