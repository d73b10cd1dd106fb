#pragma once
// CindralApp, the root view of the application, shown by start-up inside
// its provider scope. For now a placeholder page with the maintenance
// overlay; it follows the UI language of the locale controller.

class QQuickItem;

namespace cindral {

class ProviderContainer;

namespace engine {
class EngineHost;
}

QQuickItem* createCindralApp(engine::EngineHost& host, ProviderContainer& scope);

}  // namespace cindral
