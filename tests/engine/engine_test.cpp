/*
 * These tests exercise the engine from both sides of its channels: as a plugin through a
 * registrar, and as an application module loaded from a shared library. Answers and frames arrive
 * through the event loop, so a test starts something, pumps the loop with waitUntil() until the
 * result is there, and uses settle() where it wants to show that nothing more happens. The channel
 * tests build an Engine directly and play the module themselves, while the module and most frame
 * tests go through ViewController, which loads the test module and runs its entry point. Tests
 * that own a controller reset it first and then flush deferred deletes, so that its objects are
 * gone before the next test.
 */
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cindral/engine/engine.h"
#include "cindral/engine/view_controller.h"
#include "engine/engine_test_support.h"

namespace cindral::engine {
namespace {

using testing::callPlugin;
using testing::errorCodeOf;
using testing::settle;
using testing::valueOf;
using testing::waitUntil;

// Only the module path is replaced. The entry point name stays empty, which makes the engine call
// the module's default entry point.
EngineProject testModuleProject() {
  EngineProject project = EngineProject::forFolder("data");
  project.modulePath = CINDRAL_TEST_MODULE;
  return project;
}

// Calls the test module's own channel, as a plugin would.
std::optional<MethodResult> callModule(Engine& engine, const std::string& method, const Json& args = Json()) {
  std::optional<MethodResult> answer;
  engine.invokeModuleMethod("test/module", method, args, [&](MethodResult result) { answer = std::move(result); });
  // The outcome of the wait is not checked here: after a timeout the result is still empty, and
  // valueOf() turns that into a null pointer for the caller to assert on.
  waitUntil([&] { return answer.has_value(); });
  return answer;
}

// forFolder() only joins names, so the files need not exist for this test.
TEST(EngineProjectTest, FolderPathsResolveBesideTheProgram) {
  const EngineProject project = EngineProject::forFolder("data");
  EXPECT_EQ(project.assetsPath, "data/assets");
  EXPECT_EQ(project.icuDataPath, "data/icudtl.dat");
  EXPECT_EQ(project.modulePath, "data/app.so");
  EXPECT_TRUE(project.entryPointName.empty());
  EXPECT_TRUE(project.entryPointArguments.empty());

  // A relative path is anchored at the program's own directory, not the working directory. An
  // absolute one is only tidied: "x/.." cancels out, leaving /opt/y/app.so.
  EXPECT_EQ(resolveProjectPath("data/app.so"), QCoreApplication::applicationDirPath() + "/data/app.so");
  EXPECT_EQ(resolveProjectPath("/opt/x/../y/app.so"), "/opt/y/app.so");
}

class ChannelTest : public ::testing::Test {
 protected:
  // No module is loaded here, so channels towards the module have no handler until a test sets
  // one. The registrar below is a reference obtained from this engine and must be declared after
  // it.
  Engine engine{EngineProject::forFolder("data"), 200, 100};
  PluginRegistrar& registrar = engine.registrarForPlugin("EchoPlugin");
};

TEST_F(ChannelTest, PluginAnswersArriveLaterWithTheirValueOrError) {
  // The handler covers the three ways a call can end: an error it sends, an exception it throws,
  // and a value. The exception does not reach the caller as such but becomes an error with the
  // code "handler_error".
  registrar.setMethodHandler("test/echo", [](const std::string& method, const Json& args, MethodReply reply) {
    if (method == "fail") {
      reply(MethodError{"bad", "it failed", Json{{"why", 1}}});
    } else if (method == "throw") {
      throw std::runtime_error("boom");
    } else {
      reply(Json{{"method", method}, {"args", args}});
      reply(Json("a second answer is dropped"));
    }
  });

  // Counts deliveries, because the optional alone would not show that a second answer had
  // overwritten the first.
  int answers = 0;
  std::optional<MethodResult> answer;
  engine.invokeMethod("test/echo", "ping", Json::array({1, "two"}), [&](MethodResult result) {
    ++answers;
    answer = std::move(result);
  });
  EXPECT_FALSE(answer.has_value()) << "the reply must not arrive inside the call";
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  // Gives the second reply time to arrive, so that a count of one really means it was dropped.
  settle();
  EXPECT_EQ(answers, 1);
  ASSERT_NE(valueOf(answer), nullptr);
  EXPECT_EQ(*valueOf(answer), (Json{{"method", "ping"}, {"args", Json::array({1, "two"})}}));

  const auto failed = callPlugin(engine, "test/echo", "fail");
  ASSERT_EQ(errorCodeOf(failed), "bad");
  EXPECT_EQ(std::get<MethodError>(*failed).details, (Json{{"why", 1}}));

  EXPECT_EQ(errorCodeOf(callPlugin(engine, "test/echo", "throw")), "handler_error");
}

// An unknown channel, an unknown method on a known channel and a removed handler all look the same
// to the caller, which needs to handle only one error code.
TEST_F(ChannelTest, NobodyAnsweringGivesNotImplemented) {
  registrar.setMethodHandler("test/known", [](const std::string& method, const Json&, MethodReply reply) {
    if (method == "known") {
      reply(Json(true));
    } else {
      reply(notImplemented("test/known", method));
    }
  });

  EXPECT_EQ(errorCodeOf(callPlugin(engine, "test/unknown_channel", "anything")), kNotImplemented);
  EXPECT_EQ(errorCodeOf(callPlugin(engine, "test/known", "unknown_method")), kNotImplemented);
  // Shows that the method works first, so the failure after the next step can only come from
  // removing the handler.
  EXPECT_NE(valueOf(callPlugin(engine, "test/known", "known")), nullptr);

  // Setting a null handler unregisters the channel.
  registrar.setMethodHandler("test/known", nullptr);
  EXPECT_EQ(errorCodeOf(callPlugin(engine, "test/known", "known")), kNotImplemented);
}

TEST_F(ChannelTest, PluginsReachTheModuleOnlyThroughItsHandlers) {
  std::optional<MethodResult> answer;
  // This call goes the other way, from plugin to module, and finds no handler yet.
  registrar.invokeModuleMethod("app/events", "changed", Json::array({"wifi"}),
                               [&](MethodResult result) { answer = std::move(result); });
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(errorCodeOf(answer), kNotImplemented);

  Json received;
  // Through the EngineHost interface the test takes the module's place, registering a handler just
  // as the test module's entry point does.
  EngineHost& host = engine;
  host.setMethodHandler("app/events", [&](const std::string& method, const Json& args, MethodReply reply) {
    received = Json{{method, args}};
    reply(Json());
  });
  // Without this reset the earlier answer would end the next wait at once, before the handler had
  // run.
  answer.reset();
  registrar.invokeModuleMethod("app/events", "changed", Json::array({"wifi"}),
                               [&](MethodResult result) { answer = std::move(result); });
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(received, (Json{{"changed", Json::array({"wifi"})}}));

  // Events without interest in the answer.
  registrar.invokeModuleMethod("app/events", "changed", Json::array({"none"}));
  // With no reply callback, the handler's own record is the only thing to wait for. The argument
  // differs from the earlier call, so the old value cannot satisfy the condition.
  ASSERT_TRUE(waitUntil([&] { return received == Json{{"changed", Json::array({"none"})}}; }));
}

TEST_F(ChannelTest, RegistrarsAreKeptByNameInTheOrderAsked) {
  PluginRegistrar& other = engine.registrarForPlugin("OtherPlugin");
  EXPECT_EQ(&engine.registrarForPlugin("EchoPlugin"), &registrar);
  EXPECT_NE(&other, &registrar);
  EXPECT_EQ(other.pluginName(), "OtherPlugin");
  // EchoPlugin comes first because the fixture asked for it before this test ran; asking again
  // returned the same object and added no second entry.
  EXPECT_EQ(engine.pluginNames(), (std::vector<std::string>{"EchoPlugin", "OtherPlugin"}));
}

TEST_F(ChannelTest, WindowMessagesGoToDelegatesUntilOneAnswers) {
  std::vector<unsigned> seen;
  registrar.registerTopLevelWindowMessageDelegate([&](QWindow*, unsigned message, std::uintptr_t, std::intptr_t) {
    seen.push_back(message);
    // An empty result means "not handled" and passes the message on to the next delegate.
    return std::optional<std::intptr_t>();
  });
  // The returned id is what unregistering needs later.
  const int answering = registrar.registerTopLevelWindowMessageDelegate(
      [](QWindow*, unsigned message, std::uintptr_t, std::intptr_t) -> std::optional<std::intptr_t> {
        if (message == 7) return 42;
        return std::nullopt;
      });
  EXPECT_EQ(engine.handleTopLevelWindowMessage(nullptr, 7, 0, 0), std::optional<std::intptr_t>(42));
  EXPECT_EQ(engine.handleTopLevelWindowMessage(nullptr, 8, 0, 0), std::nullopt);
  registrar.unregisterTopLevelWindowMessageDelegate(answering);
  EXPECT_EQ(engine.handleTopLevelWindowMessage(nullptr, 7, 0, 0), std::nullopt);
  // The first delegate sees all three messages, including the 7 that the second one answers,
  // because it was registered earlier and does not answer itself.
  EXPECT_EQ(seen, (std::vector<unsigned>{7, 8, 7}));
}

TEST(ModuleTest, EntryPointGetsTheArgumentsAndTheHost) {
  EngineProject project = testModuleProject();
  // The empty string and the non-ASCII text show that arguments are neither dropped nor re-encoded
  // on their way through argv.
  project.entryPointArguments = {"--first", "", "Zürich 苏黎世"};
  auto controller = ViewController::create(320, 200, project);
  // A null engine is how a failed start shows itself; the controller still exists and holds the
  // reason, which is printed here.
  ASSERT_NE(controller->engine(), nullptr) << controller->error();
  ASSERT_NE(controller->view(), nullptr);
  EXPECT_EQ(controller->nativeWindow(), controller->view());
  EXPECT_EQ(controller->view()->size(), QSize(320, 200));

  const auto arguments = callModule(*controller->engine(), "arguments");
  ASSERT_NE(valueOf(arguments), nullptr);
  EXPECT_EQ(*valueOf(arguments), Json::array({"--first", "", "Zürich 苏黎世"}));

  // The module reaches a plugin through the host, across the library boundary.
  controller->engine()->registrarForPlugin("EchoPlugin").setMethodHandler(
      "test/echo", [](const std::string&, const Json& args, MethodReply reply) { reply(args); });
  // The call makes a round trip: the module's channel receives it, the module calls the plugin
  // through its host, and the plugin's echo comes back wrapped under "result". An error comes back
  // as its code under "error" instead.
  const auto viaModule = callModule(*controller->engine(), "callPlugin",
                                    Json{{"channel", "test/echo"}, {"method", "m"}, {"args", {{"k", 1}}}});
  ASSERT_NE(valueOf(viaModule), nullptr);
  EXPECT_EQ(*valueOf(viaModule), (Json{{"result", {{"k", 1}}}}));
  const auto unknown = callModule(*controller->engine(), "callPlugin",
                                  Json{{"channel", "test/none"}, {"method", "m"}, {"args", nullptr}});
  EXPECT_EQ(*valueOf(unknown), (Json{{"error", "not_implemented"}}));

  // Ordinary event processing at this level does not carry out deleteLater(), so the deletes are
  // flushed by hand after the controller is gone.
  controller.reset();
  testing::flushDeferredDeletes();
}

TEST(ModuleTest, LoadFailuresSayWhatFailed) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString notALibrary = folder.filePath("app.so");
  {
    // The inner block closes the file, so its contents are written out before the loader opens it.
    QFile file(notALibrary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a shared library");
  }
  struct Case {
    std::string modulePath;
    std::string entryPointName;
    std::string expected;
  };
  const std::string missing = folder.filePath("missing/app.so").toStdString();
  // The cases fail at successive stages: file missing, file not loadable, entry point not found,
  // entry point returning non-zero. For the unloadable file only the fixed start of the message is
  // given, since the rest is the loader's own text.
  const std::vector<Case> cases = {
      {missing, "", "the application module could not be loaded: " + missing + ": no such file"},
      {notALibrary.toStdString(), "", "the application module could not be loaded: "},
      {CINDRAL_TEST_MODULE, "no_such_entry",
       "the application module has no entry point \"no_such_entry\": " CINDRAL_TEST_MODULE},
      {CINDRAL_TEST_MODULE, "cindral_test_failing_main",
       "the application module failed to start (entry point returned 3)"},
  };
  for (const Case& c : cases) {
    EngineProject project = EngineProject::forFolder("data");
    project.modulePath = c.modulePath;
    project.entryPointName = c.entryPointName;
    auto controller = ViewController::create(100, 100, project);
    EXPECT_EQ(controller->engine(), nullptr) << c.modulePath;
    EXPECT_EQ(controller->view(), nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(controller->error().rfind(c.expected, 0), 0u) << controller->error();
  }
}

TEST(FrameTest, FirstFrameWaitsForTheRootItemAndIsDrawnWhileHidden) {
  auto controller = ViewController::create(320, 200, testModuleProject());
  ASSERT_NE(controller->engine(), nullptr) << controller->error();
  Engine& engine = *controller->engine();
  int frames = 0;
  // The callback is set before there is anything to draw and has to survive the early redraw
  // request until the root item arrives.
  engine.setNextFrameCallback([&] { ++frames; });
  engine.forceRedraw();
  settle();
  EXPECT_EQ(frames, 0) << "nothing to draw before the module sets its root item";

  ASSERT_NE(valueOf(callModule(engine, "setRoot")), nullptr);
  ASSERT_TRUE(waitUntil([&] { return frames == 1; }));
  EXPECT_FALSE(engine.view().isVisible());
  EXPECT_EQ(engine.view().contentItem()->childItems().size(), 1);
  // The module creates its item without a size, so 320 x 200 can only have come from the engine.
  EXPECT_EQ(engine.view().contentItem()->childItems().front()->size(), QSizeF(320, 200));

  // Once only; a shown view delivers the next one from its own frames.
  engine.forceRedraw();
  settle();
  EXPECT_EQ(frames, 1);
  // The callback is used up by one frame and has to be set again for the next.
  engine.setNextFrameCallback([&] { ++frames; });
  engine.view().show();
  ASSERT_TRUE(waitUntil([&] { return frames == 2; }));

  controller.reset();
  testing::flushDeferredDeletes();
}

TEST(FrameTest, AStartupItemDrawsTheFirstFrameUntilTheRootItemReplacesIt) {
  auto controller = ViewController::create(320, 200, testModuleProject());
  ASSERT_NE(controller->engine(), nullptr) << controller->error();
  Engine& engine = *controller->engine();
  QQuickItem* content = engine.view().contentItem();
  auto childNames = [&] {
    // A replaced item may still be waiting for its deferred delete; without the flush it could
    // appear among the children.
    testing::flushDeferredDeletes();
    std::vector<std::string> names;
    for (QQuickItem* child : content->childItems()) names.push_back(child->objectName().toStdString());
    return names;
  };
  int frames = 0;
  engine.setNextFrameCallback([&] { ++frames; });

  ASSERT_NE(valueOf(callModule(engine, "setStartup")), nullptr);
  ASSERT_TRUE(waitUntil([&] { return frames == 1; })) << "the start-up item alone draws the first frame";
  EXPECT_EQ(childNames(), std::vector<std::string>{"startup"});
  EXPECT_EQ(content->childItems().front()->size(), QSizeF(320, 200));

  // The root item takes its place; a start-up item after it is only deleted.
  ASSERT_NE(valueOf(callModule(engine, "setRoot")), nullptr);
  // The module gives its root item no name, so one empty string means exactly one child, the root
  // item, and not an empty scene.
  EXPECT_EQ(childNames(), std::vector<std::string>{""});
  ASSERT_NE(valueOf(callModule(engine, "setStartup")), nullptr);
  EXPECT_EQ(childNames(), std::vector<std::string>{""});

  controller.reset();
  testing::flushDeferredDeletes();
}

TEST(FrameTest, TheScreenshotShowsTheRootItemAndCarriesBothFrameTimes) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString file = folder.filePath("shot.png");
  // The variable has to be set while the controller is created. It is cleared straight afterwards
  // so that later tests take no screenshot.
  qputenv("CINDRAL_ENGINE_SCREENSHOT", file.toUtf8());
  auto controller = ViewController::create(320, 200, testModuleProject());
  qunsetenv("CINDRAL_ENGINE_SCREENSHOT");
  ASSERT_NE(controller->engine(), nullptr) << controller->error();
  Engine& engine = *controller->engine();
  engine.view().show();
  // Qt renders a window only once it is exposed, so the frames counted below depend on this wait.
  ASSERT_TRUE(waitUntil([&] { return engine.view().isExposed(); }));
  settle();
  // Taken before any item is set, this is the lower bound for both frame times read from the
  // image.
  const auto before = std::chrono::steady_clock::now().time_since_epoch();

  // Frames of the start-up item are no screenshot.
  int frames = 0;
  QObject::connect(&engine.view(), &QQuickWindow::frameSwapped, &engine, [&] { ++frames; });
  ASSERT_NE(valueOf(callModule(engine, "setStartup")), nullptr);
  ASSERT_TRUE(waitUntil([&] { return frames >= 1; }));
  settle();
  EXPECT_FALSE(QFile::exists(file));

  ASSERT_NE(valueOf(callModule(engine, "setRoot")), nullptr);
  // The file can exist before it is completely written, so the test also waits for the view to be
  // hidden again before loading the image.
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(file) && !engine.view().isVisible(); }));
  const QImage image(file);
  ASSERT_FALSE(image.isNull());
  // Both times are steady-clock nanoseconds stored as text in the PNG. A missing entry converts to
  // 0 and so fails the comparison with the starting time.
  const qint64 first = image.text("FirstFrame").toLongLong();
  const qint64 root = image.text("RootFrame").toLongLong();
  EXPECT_GT(first, std::chrono::duration_cast<std::chrono::nanoseconds>(before).count());
  // The start-up item was drawn first, so the root item's frame must be strictly later.
  EXPECT_GT(root, first);
  EXPECT_LE(root, std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch()).count());

  controller.reset();
  testing::flushDeferredDeletes();
}

TEST(DpiTest, MonitorDpiIsTheScreensLogicalDpi) {
  // Without a screen the function falls back to 96.
  EXPECT_EQ(dpiForMonitor(nullptr), 96u);
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // The screen's value may be fractional and is rounded to the nearest whole number: 95.6 gives
  // 96.
  EXPECT_EQ(dpiForMonitor(screen), static_cast<unsigned>(std::lround(screen->logicalDotsPerInch())));
}

}  // namespace
}  // namespace cindral::engine
