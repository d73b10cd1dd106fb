/*
 * Checks the conversions the program makes at start-up and then its windows, which are driven
 * through Win32-style calls on top of Qt windows. The conversions run as tables of input and
 * expected output. The window tests share a fixture that points the registry at a file in a
 * temporary folder and clears overrides and leftover messages, because that state outlives a
 * single window. Tests that close a window queue the close first and then run the message loop,
 * whose result is the quit code. The last tests put an engine with a loaded module inside the
 * window.
 */
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "cindral/engine/view_controller.h"
#include "engine/engine_test_support.h"
#include "runner/engine_window.h"
#include "runner/allocator_setup.h"
#include "runner/program_library.h"
#include "runner/utils.h"
#include "runner/win32_shim.h"
#include "runner/win32_window.h"

namespace cindral::runner {
namespace {

using namespace win32;
using cindral::testing::waitUntil;

// --- Pure conversions ---------------------------------------------------------

TEST(DpiScaleTest, OriginAndSizeScaleByDpiAndTruncate) {
  struct Case {
    unsigned dpi;
    ScaledRect expected;
  };
  // The factor is the DPI divided by 96, so 144 gives 1.5 and turns 1280x720 into 1920x1080. The
  // sizes come out whole in these rows; only the origin shows the truncation.
  const Case cases[] = {
      {96, {10, 10, 1280, 720}},
      {144, {15, 15, 1920, 1080}},
      {120, {12, 12, 1600, 900}},  // 12.5 truncates to 12
      {72, {7, 7, 960, 540}},      // 7.5 truncates to 7
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaleForDpi(Point{10, 10}, Size{1280, 720}, c.dpi), c.expected) << c.dpi;
  }
}

// Text that is not valid UTF-16 gives an empty result as a whole, with no replacement characters:
// a lone surrogate between two letters loses the letters too. The cut to the maximum length comes
// before validation, which is why a valid pair split by the cut also ends up empty.
TEST(Utf8FromUtf16Test, ConvertsCutsAndRejects) {
  // Exactly at the limit, so an off-by-one in the cut would shorten this one.
  const std::u16string longest(kMaxUtf16Length, u'a');
  const std::u16string overLong(40000, u'b');
  // The cut falls between the two halves of a pair and leaves a lone surrogate.
  const std::u16string cutPair = std::u16string(kMaxUtf16Length - 1, u'c') + u"\U0001F600";
  struct Case {
    const char* name;
    std::u16string input;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", u"", ""},
      {"ascii", u"--profile", "--profile"},
      {"latin", u"Zürich", "Z\xC3\xBCrich"},
      {"cjk and euro", u"苏黎世€", "\xE8\x8B\x8F\xE9\xBB\x8E\xE4\xB8\x96\xE2\x82\xAC"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"unpaired high surrogate", std::u16string{u'a', char16_t(0xD800), u'b'}, ""},
      {"unpaired low surrogate", std::u16string{char16_t(0xDC00)}, ""},
      {"high surrogate at the end", std::u16string{u'a', char16_t(0xDBFF)}, ""},
      {"longest allowed", longest, std::string(kMaxUtf16Length, 'a')},
      {"over-long is cut", overLong, std::string(kMaxUtf16Length, 'b')},
      {"cut inside a pair", cutPair, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8FromUtf16(c.input.c_str()), c.expected) << c.name;
  }
  // A null pointer is accepted and reads like empty text.
  EXPECT_EQ(utf8FromUtf16(nullptr), "");
}

TEST(AllocatorTunablesTest, AddsEachTunableOnceAndKeepsTheUsersOwn) {
  struct Case {
    const char* name;
    const char* current;
    // Empty when there is nothing to add, which differs from a string equal to the current one.
    std::optional<std::string> expected;
  };
  // The thresholds are 1 GiB for trimming and 32 MiB for mmap.
  const std::string keep = "glibc.malloc.trim_threshold=1073741824:glibc.malloc.mmap_threshold=33554432";
  const std::string ours = "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=2:" + keep;
  // A tunable counts as present by its name, whatever its value, so a user's 0 is kept. Missing
  // ones are appended after the user's text in a fixed order: hugetlb, arena_max, trim_threshold,
  // mmap_threshold. Feeding the full result back in adds nothing.
  const std::vector<Case> cases = {
      {"unset", nullptr, ours},
      {"empty", "", ours},
      {"other tunables kept", "glibc.malloc.check=3", "glibc.malloc.check=3:" + ours},
      {"already restarted", ours.c_str(), std::nullopt},
      {"the user's own choices",
       "glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=0:glibc.malloc.arena_max=8:glibc.malloc.trim_threshold=0:"
       "glibc.malloc.mmap_threshold=0",
       std::nullopt},
      {"only the missing ones added", "glibc.malloc.hugetlb=0",
       "glibc.malloc.hugetlb=0:glibc.malloc.arena_max=2:" + keep},
      {"the user's arena count kept", "glibc.malloc.arena_max=4",
       "glibc.malloc.arena_max=4:glibc.malloc.hugetlb=1:" + keep},
      {"the user's thresholds kept", "glibc.malloc.trim_threshold=131072:glibc.malloc.mmap_threshold=65536",
       "glibc.malloc.trim_threshold=131072:glibc.malloc.mmap_threshold=65536:glibc.malloc.hugetlb=1:"
       "glibc.malloc.arena_max=2"},
  };
  for (const Case& c : cases) EXPECT_EQ(allocatorTunables(c.current), c.expected) << c.name;
}

TEST(ProgramLibraryTest, SitsBesideTheLauncher) {
  struct Case {
    const char* executable;
    const char* expected;
  };
  // Only the part after the last slash is replaced, so a program in the root folder keeps its
  // single slash and spaces in a folder name pass through. A bare name gets "./" in front.
  const Case cases[] = {
      {"/opt/cindral/bin/Cindral", "/opt/cindral/bin/libcindral_program.so"},
      {"/Cindral", "/libcindral_program.so"},
      {"build dir/bin/Cindral", "build dir/bin/libcindral_program.so"},
      {"Cindral", "./libcindral_program.so"},
  };
  for (const Case& c : cases) EXPECT_EQ(programLibraryPath(c.executable), c.expected) << c.executable;
}

TEST(CommandLineArgumentsTest, TakesEveryArgumentAfterTheProgramName) {
  const std::string overLong(40000, 'x');
  // 40000 characters of three bytes each, 120000 bytes in all. Cut at 32767 units it keeps 98301
  // bytes; a cut counted in bytes would keep far less.
  const std::string wideOverLong = [] {
    std::string text;
    for (int i = 0; i < 40000; ++i) text += "\xE2\x82\xAC";  // one UTF-16 unit each
    return text;
  }();
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::string> expected;
  };
  // An argument that cannot be converted becomes an empty string instead of being dropped, so the
  // ones after it keep their positions.
  const std::vector<Case> cases = {
      {"program only", {"Cindral"}, {}},
      {"plain", {"Cindral", "--a", "", "Zürich 苏黎世"}, {"--a", "", "Zürich 苏黎世"}},
      {"invalid UTF-8 keeps its place", {"Cindral", "x", "\xFF\xFE", "y"}, {"x", "", "y"}},
      {"encoded surrogate is invalid", {"Cindral", "\xED\xA0\x80"}, {""}},
      {"leading U+FEFF is kept", {"Cindral", "\xEF\xBB\xBFx"}, {"\xEF\xBB\xBFx"}},
      {"over-long is cut to 32767 units", {"Cindral", overLong}, {std::string(kMaxUtf16Length, 'x')}},
      {"cut counts UTF-16 units, not bytes", {"Cindral", wideOverLong}, {wideOverLong.substr(0, 3 * kMaxUtf16Length)}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv;
    // The pointers borrow from the strings of the case, which live through the call. No null
    // pointer ends the array, so the count passed along has to be the limit.
    for (const std::string& argument : c.argv) argv.push_back(argument.c_str());
    EXPECT_EQ(commandLineArguments(static_cast<int>(argv.size()), argv.data()), c.expected) << c.name;
  }
  // With a count of 0 there is not even a program name to skip.
  EXPECT_TRUE(commandLineArguments(0, nullptr).empty());
}

// --- Windows ----------------------------------------------------------------

class TestWindow : public Win32Window {
 public:
  int created = 0;
  int destroyed = 0;

 protected:
  // Counts the call before the base class does its work, and passes on the base's result because
  // that decides whether creation succeeds.
  bool onCreated() override {
    ++created;
    return Win32Window::onCreated();
  }
  // A call made from the base class destructor would not reach this override, so the count covers
  // teardowns that happen while the whole object still exists.
  void onDestroyed() override {
    ++destroyed;
    Win32Window::onDestroyed();
  }
};

// Runs the message loop as the program does; a guard ends a loop that would
// never stop with 99.
int runMessageLoop() {
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { PostQuitMessage(99); });
  guard.start(10000);
  MSG message{};
  // GetMessageW returns 0 for the quit message, which ends the loop; that message carries the exit
  // code in wParam.
  while (GetMessageW(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

class WindowTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running. The registry file does not exist
  // yet; a test that needs one writes it.
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    SetRegistryFilePath(folder.filePath("registry.reg").toStdString());
    ClearRegistryOverrides();
  }
  void TearDown() override {
    ClearRegistryOverrides();
    SetRegistryFilePath({});
    // Deferred deletes run before the queue is emptied, so anything they post is removed as well.
    // A quit message left behind would end the loop of the next test at once.
    cindral::testing::flushDeferredDeletes();
    MSG leftover;
    while (PeekMessageW(&leftover, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // Empty when the attribute cannot be read, which keeps a title bar that was left alone apart
  // from one set to light.
  std::optional<bool> darkTitleBar(HWND window) {
    BOOL dark = FALSE;
    if (DwmGetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark)) != S_OK) return {};
    return dark != FALSE;
  }

  // An empty value stands for a missing registry entry.
  void setLightTheme(std::optional<DWORD> value) {
    SetRegistryDwordOverride(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                             u"AppsUseLightTheme", value);
  }

  // Replaces the whole file. The text is flushed and the file closed when the QFile goes out of
  // scope, so it is complete once this returns.
  void writeRegistryFile(const char* text) {
    QFile file(folder.filePath("registry.reg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }

  QTemporaryDir folder;
};

TEST_F(WindowTest, CreatesTheHiddenWindowAtItsLogicalGeometry) {
  TestWindow window;
  ASSERT_TRUE(window.createWindow(u"Cindral", Point{10, 10}, Size{1280, 720}));
  EXPECT_EQ(window.created, 1);
  QWindow* surface = SurfaceOf(window.handle());
  ASSERT_NE(surface, nullptr);
  // The offscreen screen has 96 DPI: no scaling.
  EXPECT_EQ(surface->geometry(), QRect(10, 10, 1280, 720));
  EXPECT_EQ(surface->title(), "Cindral");
  EXPECT_FALSE(surface->isVisible());
  const RECT client = window.clientArea();
  EXPECT_EQ(client.right - client.left, 1280);
  EXPECT_EQ(client.bottom - client.top, 720);

  // The result tells whether the window was visible before the call, as with ShowWindow: false the
  // first time, true the second.
  EXPECT_FALSE(window.show());
  EXPECT_TRUE(surface->isVisible());
  EXPECT_TRUE(window.show());
}

TEST_F(WindowTest, ClosingEndsTheMessageLoopWithZero) {
  TestWindow window;
  ASSERT_TRUE(window.createWindow(u"Cindral", Point{10, 10}, Size{1280, 720}));
  window.setQuitOnClose(true);
  window.show();
  // Kept aside because the window object forgets its handle on closing, and the old value is
  // needed to ask whether that window still exists.
  HWND handle = window.handle();
  // Queued so that the close happens inside the message loop started below.
  QTimer::singleShot(0, SurfaceOf(handle), &QWindow::close);

  EXPECT_EQ(runMessageLoop(), 0);
  EXPECT_EQ(window.handle(), nullptr);
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_GE(window.destroyed, 1);
}

TEST_F(WindowTest, SecondCreateWindowReplacesTheFirst) {
  {
    TestWindow window;
    ASSERT_TRUE(window.createWindow(u"Cindral", Point{10, 10}, Size{1280, 720}));
    HWND first = window.handle();
    // The same object gets a second window: the first must be destroyed, and the creation hook
    // runs again.
    ASSERT_TRUE(window.createWindow(u"Cindral", Point{20, 20}, Size{640, 480}));
    HWND second = window.handle();
    EXPECT_NE(first, second);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindow(second));
    EXPECT_EQ(window.created, 2);
    EXPECT_EQ(SurfaceOf(second)->geometry(), QRect(20, 20, 640, 480));
    // Destroying the first window did not unregister the class; it stays while a window object
    // lives.
    EXPECT_TRUE(Win32Window::isClassRegistered());
  }
  // The last window object gone, the class is unregistered.
  EXPECT_EQ(Win32Window::liveWindowCount(), 0);
  EXPECT_FALSE(Win32Window::isClassRegistered());
  MSG none;
  EXPECT_FALSE(PeekMessageW(&none, nullptr, 0, 0, PM_NOREMOVE)) << "no quit without quit-on-close";
}

TEST_F(WindowTest, TitleBarFollowsAppsUseLightTheme) {
  struct Case {
    std::optional<DWORD> value;
    std::optional<bool> dark;
  };
  // A missing value leaves the title bar untouched, 0 makes it dark, and any other number, here 1
  // and 2, makes it light.
  const Case cases[] = {{std::nullopt, std::nullopt}, {0, true}, {1, false}, {2, false}};
  for (const Case& c : cases) {
    // Set before the window is created, since creation applies the theme. A new window for each
    // row keeps the attribute of an earlier row out of the result.
    setLightTheme(c.value);
    TestWindow window;
    ASSERT_TRUE(window.createWindow(u"Cindral", Point{10, 10}, Size{200, 100}));
    EXPECT_EQ(darkTitleBar(window.handle()), c.dark) << (c.value ? std::to_string(*c.value) : "absent");
  }
}

TEST_F(WindowTest, TitleBarFollowsAChangeWhileRunning) {
  setLightTheme(1);
  TestWindow window;
  ASSERT_TRUE(window.createWindow(u"Cindral", Point{10, 10}, Size{200, 100}));
  EXPECT_EQ(darkTitleBar(window.handle()), false);

  setLightTheme(0);  // the colourisation notification re-applies it
  EXPECT_EQ(darkTitleBar(window.handle()), true);

  setLightTheme(std::nullopt);  // unreadable: the last choice stays
  EXPECT_EQ(darkTitleBar(window.handle()), true);

  // A theme change of the platform also re-reads the value.
  setLightTheme(1);
  // sendEvent delivers before it returns, so the event can live on the stack and the title bar can
  // be read straight after.
  QEvent themeChange(QEvent::ThemeChange);
  QCoreApplication::sendEvent(SurfaceOf(window.handle()), &themeChange);
  EXPECT_EQ(darkTitleBar(window.handle()), false);
}

TEST_F(WindowTest, RegistryFileIsReadAndWatched) {
  writeRegistryFile(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize]\n"
      "\"AppsUseLightTheme\"=dword:00000000\n");
  TestWindow window;
  ASSERT_TRUE(window.createWindow(u"Cindral", Point{10, 10}, Size{200, 100}));
  EXPECT_EQ(darkTitleBar(window.handle()), true);

  // No header line this time, and key and value names in lower case: the lookup has to ignore
  // case.
  writeRegistryFile(
      "[hkey_current_user\\software\\microsoft\\windows\\currentversion\\themes\\personalize]\n"
      "\"appsuselighttheme\"=dword:00000001\n");
  // The change is noticed by watching the file, which needs events to run, hence the wait.
  EXPECT_TRUE(waitUntil([&] { return darkTitleBar(window.handle()) == false; }));

  // Values that are not a DWORD are not read.
  writeRegistryFile(
      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize]\n"
      "\"AppsUseLightTheme\"=\"0\"\n");
  // A marker that is neither of the values used so far; it must survive the failed read.
  DWORD value = 7;
  DWORD size = sizeof(value);
  // There is no wait here: the previous content held a DWORD of 1, so a read of stale data would
  // succeed and fail this check.
  EXPECT_NE(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                         u"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 7u);
}

// --- The engine's window --------------------------------------------------------

engine::EngineProject testModuleProject() {
  // The folder gives the usual project settings; only the module is swapped for the one built for
  // the tests.
  engine::EngineProject project = engine::EngineProject::forFolder("data");
  project.modulePath = CINDRAL_TEST_MODULE;
  return project;
}

void setModuleRoot(engine::Engine& engine) {
  bool done = false;
  // Only the arrival of the reply is awaited; its content is not looked at.
  engine.invokeModuleMethod("test/module", "setRoot", nullptr, [&](engine::MethodResult) { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
}

TEST_F(WindowTest, EngineWindowShowsOnTheFirstFrameAndClosesWithZero) {
  EngineWindow window(testModuleProject());
  ASSERT_TRUE(window.createWindow(u"Cindral", Point{10, 10}, Size{1280, 720}));
  window.setQuitOnClose(true);
  ASSERT_NE(window.viewController(), nullptr);
  // The engine is reached through the view controller, which is gone once the window closes, so
  // this reference must not be used after the loop below.
  engine::Engine& engine = *window.viewController()->engine();

  // Compared as a list, so the order of registration counts as well as the names.
  EXPECT_EQ(engine.pluginNames(),
            (std::vector<std::string>{"ConnectivityPlugin", "FileDropPlugin", "FileDialogsPlugin",
                                      "CredentialStorePlugin", "BiometricsPlugin", "SharePlugin",
                                      "UrlLauncherPlugin"}));
  // The view is the window's content: the window shows it.
  QQuickWindow* view = window.viewController()->view();
  EXPECT_EQ(SurfaceOf(window.handle()), view);
  EXPECT_EQ(view->title(), "Cindral");
  EXPECT_EQ(view->geometry(), QRect(10, 10, 1280, 720));

  cindral::testing::settle();
  EXPECT_FALSE(view->isVisible()) << "not before the module has drawn a frame";
  // Nothing calls show here: the root makes the module draw, and the first frame brings up the
  // window.
  setModuleRoot(engine);
  ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));

  // The view resizing is the window resizing; the root item follows.
  view->resize(800, 600);
  // The new size reaches the root item through events, hence the wait. Taking the first child
  // relies on the root having been set above.
  ASSERT_TRUE(waitUntil([&] { return view->contentItem()->childItems().front()->width() == 800; }));
  const RECT client = window.clientArea();
  EXPECT_EQ(client.right, 800);

  QTimer::singleShot(0, view, &QWindow::close);
  EXPECT_EQ(runMessageLoop(), 0);
  // Closing releases the controller and the handle while the window object itself still exists.
  EXPECT_EQ(window.viewController(), nullptr);
  EXPECT_EQ(window.handle(), nullptr);
}

TEST_F(WindowTest, EngineWindowFailsWhenTheModuleCannotBeLoaded) {
  engine::EngineProject project = engine::EngineProject::forFolder("data");
  // Nothing is written at this path, so loading has to fail.
  project.modulePath = folder.filePath("data/app.so").toStdString();
  EngineWindow window(project);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(window.createWindow(u"Cindral", Point{10, 10}, Size{1280, 720}));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(window.viewController(), nullptr);
  // Only the fixed start of the message is compared, because the reason after the colon depends on
  // the system.
  EXPECT_NE(printed.find("Cindral: the application module could not be loaded: "), std::string::npos) << printed;
}

}  // namespace
}  // namespace cindral::runner
