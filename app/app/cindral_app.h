#pragma once
// CindralApp, the root view that start-up shows inside its provider scope:
// the themes (mode, palette, market-colour convention), the UI language,
// the privacy flag of the money formatters, the one router with the shell
// and the full-screen pages, all inside the app lock gate slot with the
// database-maintenance overlay on top.

class QQuickItem;

namespace cindral {

class ProviderContainer;

namespace engine {
class EngineHost;
}

QQuickItem* createCindralApp(engine::EngineHost& host, ProviderContainer& scope);

// Starts loading the QML of the root view and of its first page on the QML
// loader thread, so that createCindralApp finds them loaded. About a tenth
// of a second of the first frame (bench_window, first_frame_ms).
void preloadCindralApp(engine::EngineHost& host);

// The QML types of the application (widgets, theme, texts); once.
void registerAppQmlTypes();

}  // namespace cindral
