#pragma once
// The engine: one QML engine and one view (a QQuickWindow), the application
// module loaded from the project, the named message channels between the
// module and the native plugins, and the frame callbacks the runner needs.
//
// Engine options for checks, read from the environment at construction:
//   CINDRAL_ENGINE_SCREENSHOT=<file.png>  after the first frame on screen with
//   a root item, grab the view into that PNG and close the view. Unset, it
//   changes nothing. The PNG carries two texts, the steady clock's time in
//   nanoseconds (CLOCK_MONOTONIC) when a frame was on screen: "FirstFrame",
//   the first frame with a start-up or root item, and "RootFrame", the frame
//   the PNG shows.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QString>

#include "cindral/engine/engine_project.h"
#include "cindral/engine/module_api.h"
#include "cindral/engine/plugin_registrar.h"

class QScreen;

namespace cindral::engine {

class Engine final : public QObject, public EngineHost {
  Q_OBJECT

 public:
  Engine(EngineProject project, int width, int height);
  ~Engine() override;

  // Loads the module and runs its entry point. Empty on success, else a line
  // saying what failed.
  std::string run();

  // EngineHost.
  QQmlEngine& qmlEngine() override { return *qmlEngine_; }
  QQuickWindow& view() override { return *view_; }
  void setRootItem(QQuickItem* item) override;
  void setStartupItem(QQuickItem* item) override;
  void invokeMethod(const std::string& channel, const std::string& method, const Json& args,
                    MethodReply reply) override;
  void setMethodHandler(const std::string& channel, MethodHandler handler) override;

  // The registrar for a plugin, created on first request.
  PluginRegistrar& registrarForPlugin(const std::string& pluginName);
  // Plugin names in the order their registrars were first requested.
  const std::vector<std::string>& pluginNames() const { return pluginOrder_; }

  // Runs once, after the next frame the engine draws. While the view is not
  // on screen, a forced redraw with a start-up or root item draws that frame
  // off screen.
  void setNextFrameCallback(std::function<void()> callback);
  void forceRedraw();
  // Qt follows fontconfig by itself; this only redraws with what it has.
  void reloadSystemFonts();
  std::optional<std::intptr_t> handleTopLevelWindowMessage(QWindow* window, unsigned message,
                                                           std::uintptr_t wparam, std::intptr_t lparam);
  // Called when the view cannot render (no graphics); without a handler the
  // error goes to standard error.
  void setFatalErrorHandler(std::function<void(const std::string&)> handler);

  const EngineProject& project() const { return project_; }

  // Plugin side, through PluginRegistrar.
  void setPluginMethodHandler(const std::string& channel, MethodHandler handler);
  void invokeModuleMethod(const std::string& channel, const std::string& method, const Json& args,
                          MethodReply reply);
  int addWindowMessageDelegate(WindowMessageDelegate delegate);
  void removeWindowMessageDelegate(int id);

  // Hides the view now and deletes the engine on the next turn of the event
  // loop, so a release from inside one of the view's own events is safe.
  void releaseLater();

 private:
  void dispatch(std::map<std::string, MethodHandler>& handlers, const std::string& channel,
                const std::string& method, const Json& args, MethodReply reply);
  MethodReply replyOnceLater(MethodReply reply);
  void adopt(QQuickItem* item);
  void drop(QPointer<QQuickItem>& item);
  void renderHiddenFrame();
  void frameDrawn(bool onScreen);
  void takeScreenshotAfterFrame();

  EngineProject project_;
  std::unique_ptr<QQmlEngine> qmlEngine_;
  std::unique_ptr<QQuickWindow> view_;
  QPointer<QQuickItem> rootItem_;
  QPointer<QQuickItem> startupItem_;
  QLibrary module_;
  std::vector<std::string> argumentStorage_;
  std::vector<const char*> argv_;

  std::map<std::string, MethodHandler> pluginHandlers_;
  std::map<std::string, MethodHandler> moduleHandlers_;
  std::map<std::string, std::unique_ptr<PluginRegistrar>> registrars_;
  std::vector<std::string> pluginOrder_;
  std::map<int, WindowMessageDelegate> windowMessageDelegates_;
  int nextDelegateId_ = 1;

  std::function<void()> nextFrameCallback_;
  bool hiddenFrameQueued_ = false;
  std::function<void(const std::string&)> fatalErrorHandler_;
  QString screenshotPath_;
  bool screenshotTaken_ = false;
  // Steady-clock nanoseconds of the first frame on screen with content; 0 before.
  std::int64_t firstFrameTime_ = 0;
};

// The DPI of a monitor as the engine reports it: the screen's logical DPI,
// rounded; 96 when there is no screen. Qt has already taken the device pixel
// ratio out, so this is the factor that is left for the window's geometry.
unsigned dpiForMonitor(const QScreen* monitor);

// Qt writes to the process's standard streams directly; nothing to re-sync.
void resyncOutputStreams();

}  // namespace cindral::engine
