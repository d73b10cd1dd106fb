// The gate lays the lock screen or the cover over the routed content and
// keeps input away from it; the lock screen and the PIN dialog answer on
// screen. Screenshots are kept in the build tree.
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "app/lock/app_lock_gate_model.h"
#include "app/lock/app_lock_test_support.h"
#include "app/lock/lock_screen_model.h"
#include "core/lock/pin_dialog.h"
#include "core/logging/qt_test_printers.h"
#include "core/widgets/widgets_qml.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using testing::AppLockFixture;
using testing::waitTask;

constexpr const char* kPage = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import "qrc:/cindral/app/lock"

Item {
    id: page
    property QtObject model
    property bool dark: false
    property int keys: 0
    property int clicks: 0
    width: 420
    height: 640
    Material.theme: dark ? Material.Dark : Material.Light
    AppLockGate {
        objectName: "gate"
        anchors.fill: parent
        model: page.model
        Rectangle {
            anchors.fill: parent
            color: "#d8ecff"
            TextField { objectName: "contentField"; focus: true; x: 20; y: 20; width: 200
                Keys.onPressed: page.keys++ }
            MouseArea { anchors.fill: parent; z: -1; onClicked: page.clicks++ }
        }
    }
}
)";

// The types are registered once per process, but the locale is set on every call: L10n is a
// singleton and keeps the language of the test that ran before.
void ensureL10n(const char* locale) {
  static bool registered = false;
  // The widgets bring the shared controls and register the L10n singleton.
  if (!registered) registerWidgetQmlTypes();
  registered = true;
  L10n::instance()->setLocale(QLocale(QString::fromLatin1(locale)));
}

// Builds the page in a real window over the fixture's scope. Members are destroyed in reverse
// order, so the page goes first, then its component and model, then the window, the engine and at
// last the scope the model refers to. page is only a view into object.
class AppLockGateTest : public ::testing::Test {
 protected:
  void open(bool enabled, bool dark = false) {
    // An ASSERT inside openPage returns from openPage alone, so the page is checked again here.
    openPage(enabled, dark);
    if (!page) FAIL() << "the test page did not build";
  }
  void openPage(bool enabled, bool dark) {
    // The model takes the scope by reference, and start creates the scope, so this must come
    // first. What the gate should find on its first frame, such as available biometrics, has to be
    // set before open.
    f.start(enabled);
    model = std::make_unique<AppLockGateModel>(*f.scope, nullptr, false);
    component = std::make_unique<QQmlComponent>(&engine);
    component->setData(kPage, QUrl(QStringLiteral("qrc:/app_lock_gate_test.qml")));
    object.reset(component->createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())},
                                                         {QStringLiteral("dark"), dark}}));
    page = qobject_cast<QQuickItem*>(object.get());
    ASSERT_TRUE(page) << component->errorString().toStdString();
    window.resize(420, 640);
    // This sets the visual parent only; object still owns the page.
    page->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
  }
  void settle() {
    // Several rounds, because handling one event can post the next; the short wait then gives
    // timers and rendering a chance to run.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QTest::qWait(20);
  }
  QQuickItem* item(const char* name) { return page->findChild<QQuickItem*>(QString::fromLatin1(name)); }
  // An item that does not exist counts as not shown. isVisible also takes the parents into
  // account, so an item inside a hidden screen is not shown either.
  bool shown(const char* name) {
    QQuickItem* i = item(name);
    return i && i->isVisible();
  }
  void type(const char* text) {
    // The keys go to the window, not to an item, so the text lands wherever the focus is. That
    // makes typing a test of focus as well.
    for (const char* c = text; *c; ++c) QTest::keyClick(&window, *c);
  }
  void screenshot(const QString& name) {
    QDir().mkpath(QStringLiteral(CINDRAL_SCREENSHOT_DIR));
    window.grabWindow().save(QStringLiteral(CINDRAL_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
  }

  AppLockFixture f;
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<AppLockGateModel> model;
  std::unique_ptr<QQmlComponent> component;
  std::unique_ptr<QObject> object;
  QQuickItem* page = nullptr;
};

TEST_F(AppLockGateTest, TheLockScreenTakesInputAndAnswersAWrongPin) {
  ensureL10n("en");
  open(true);
  EXPECT_TRUE(model->locked());
  EXPECT_TRUE(shown("lockScreen"));
  EXPECT_TRUE(shown("lockPinField"));
  EXPECT_FALSE(shown("lockBiometricButton"));
  // The content stays alive but is out of reach.
  ASSERT_TRUE(item("contentField"));
  EXPECT_FALSE(item("appLockContent")->isEnabled());
  // Hidden, so neither the screen nor accessibility tools see it.
  EXPECT_FALSE(item("appLockContent")->isVisible());
  EXPECT_FALSE(item("contentField")->hasActiveFocus());
  EXPECT_TRUE(item("lockPinField")->hasActiveFocus());

  type("12a3");  // letters are not taken
  // The three digits left are also too few, so Return must bring up the length message without a
  // PIN check.
  EXPECT_EQ(item("lockPinField")->property("text").toString(), QStringLiteral("123"));
  QTest::keyClick(&window, Qt::Key_Return);
  settle();
  EXPECT_EQ(item("lockErrorText")->property("text").toString(), QStringLiteral("The PIN must be 6 digits."));
  // Emptied by hand, since the length error leaves the text in place and the next digits would be
  // added to 123.
  item("lockPinField")->setProperty("text", QString());
  type("000000");
  QTest::keyClick(&window, Qt::Key_Return);
  // The PIN check is asynchronous, so the text is polled instead of read once.
  QTRY_COMPARE(item("lockErrorText")->property("text").toString(), QStringLiteral("Incorrect PIN."));
  // After a wrong PIN the field is empty and still focused, which is why the right PIN can be
  // typed below without a click.
  EXPECT_EQ(item("lockPinField")->property("text").toString(), QString());
  EXPECT_TRUE(item("lockPinField")->hasActiveFocus());
  EXPECT_EQ(page->property("keys").toInt(), 0);
  // The point lies well below the text field, where only the content's mouse area could count the
  // click.
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(30, 600));
  EXPECT_EQ(page->property("clicks").toInt(), 0);
  screenshot(QStringLiteral("lock_screen_en_light"));

  type("123456");
  QTest::keyClick(&window, Qt::Key_Return);
  QTRY_VERIFY(!model->locked());
  settle();
  EXPECT_FALSE(shown("lockScreen"));
  EXPECT_TRUE(item("appLockContent")->isEnabled());
}

TEST_F(AppLockGateTest, TheLockoutCountsDownAndThePinEntryReturnsByItself) {
  ensureL10n("zh");
  open(true, true);
  // The failures go straight to the controller, so the lock screen has to follow a state it did
  // not cause itself.
  for (int i = 0; i < 5; ++i) waitTask(f.controller()->unlockWithPin(QStringLiteral("000000")));
  settle();
  EXPECT_TRUE(shown("lockoutText"));
  EXPECT_FALSE(shown("lockPinField"));
  EXPECT_FALSE(shown("lockUnlockButton"));
  const QString first = item("lockoutText")->property("text").toString();
  EXPECT_TRUE(first.contains(QLatin1String("30"))) << first.toStdString();
  screenshot(QStringLiteral("lock_screen_zh_dark_lockout"));

  f.clock->advance(10s);
  // The fake clock now stands still at 20 seconds left. The wait is in real time, for the screen
  // to read the clock again and redraw the text.
  QTRY_VERIFY_WITH_TIMEOUT(item("lockoutText")->property("text").toString().contains(QLatin1String("20")), 2500);
  // With the 10 seconds before, this makes the full 30. No key is pressed, so the entry must come
  // back through the screen's own refresh.
  f.clock->advance(20s);
  QTRY_VERIFY_WITH_TIMEOUT(shown("lockPinField"), 2500);
  EXPECT_FALSE(shown("lockoutText"));
  screenshot(QStringLiteral("lock_screen_zh_dark"));
}

TEST_F(AppLockGateTest, BiometricsFirstThenUsePin) {
  ensureL10n("en");
  // Set before open, so that the first availability check already finds it.
  f.biometrics->available = true;
  open(true);
  // The gate asks after its first frame.
  QTRY_VERIFY(f.state().biometricAvailable);
  settle();
  EXPECT_TRUE(shown("lockBiometricButton"));
  EXPECT_FALSE(shown("lockPinField"));
  screenshot(QStringLiteral("lock_screen_en_light_biometrics"));
  auto* lockScreen = qobject_cast<LockScreenModel*>(model->lockScreen());
  ASSERT_TRUE(lockScreen);
  // Called on the model rather than through a click; the screen must then swap the button for the
  // PIN field and give it focus.
  lockScreen->usePin();
  settle();
  EXPECT_TRUE(shown("lockPinField"));
  QTRY_VERIFY(item("lockPinField")->hasActiveFocus());

  // The platform is still available and only the check fails, so the screen has to show an error
  // instead of unlocking.
  f.biometrics->succeed = false;
  lockScreen->useBiometrics();
  QTRY_COMPARE(lockScreen->errorText(), QStringLiteral("Authentication failed. Please try again."));
}

TEST_F(AppLockGateTest, TheCoverFollowsTheLifecycleWithTheLockOff) {
  ensureL10n("en");
  open(false);
  EXPECT_FALSE(shown("appLockCover"));
  EXPECT_EQ(lifecycleStateOf(Qt::ApplicationSuspended), AppLifecycleState::paused);
  EXPECT_EQ(lifecycleStateOf(Qt::ApplicationHidden), AppLifecycleState::hidden);
  // Losing activation is enough to raise the cover; the app need not be suspended or hidden.
  model->handleLifecycle(lifecycleStateOf(Qt::ApplicationInactive));
  settle();
  EXPECT_TRUE(shown("appLockCover"));
  EXPECT_FALSE(item("appLockContent")->isEnabled());
  // The content field had asked for the focus, so a key that got through would raise the counter.
  QTest::keyClick(&window, Qt::Key_A);
  EXPECT_EQ(page->property("keys").toInt(), 0);
  screenshot(QStringLiteral("cover_en_light"));
  model->handleLifecycle(AppLifecycleState::resumed);
  settle();
  EXPECT_FALSE(shown("appLockCover"));
  // The lock is off, so lifting the cover must not leave a lock screen behind.
  EXPECT_FALSE(f.state().locked);
  EXPECT_TRUE(item("appLockContent")->isEnabled());
}

TEST_F(AppLockGateTest, AwayPastTheTimeoutLocksAndTheCoverDoesNotReturnAfterUnlock) {
  ensureL10n("en");
  open(false);
  waitTask(f.controller()->enable(QStringLiteral("123456")));
  // start stored a timeout of 0, which locks at once, so the clock need not move between pausing
  // and resuming.
  model->handleLifecycle(AppLifecycleState::paused);
  model->handleLifecycle(AppLifecycleState::resumed);
  settle();
  EXPECT_TRUE(model->locked());
  // The lock screen replaces the cover; if both stayed set, the cover would still block the
  // content after unlocking.
  EXPECT_FALSE(model->cover());
  EXPECT_TRUE(waitTask(f.controller()->unlockWithPin(QStringLiteral("123456"))));
  settle();
  EXPECT_FALSE(model->contentBlocked());
}

TEST(PinDialogModelTest, LengthMismatchAndCancel) {
  ensureL10n("en");
  PinDialogModel confirm(QStringLiteral("Create PIN"), true);
  std::vector<std::optional<QString>> answers;
  QObject::connect(&confirm, &PinDialogModel::finished, [&](std::optional<QString> pin) { answers.push_back(pin); });
  confirm.submit(QStringLiteral("12345"), QStringLiteral("12345"));
  EXPECT_EQ(confirm.errorText(), QStringLiteral("The PIN must be 6 digits."));
  confirm.submit(QStringLiteral("123456"), QStringLiteral("123457"));
  EXPECT_EQ(confirm.errorText(), QStringLiteral("PINs do not match."));
  // A refused submit sets the error text only. finished is emitted for an accepted PIN or a
  // cancel, so the caller gets no answer for a mismatch.
  EXPECT_TRUE(answers.empty());
  confirm.submit(QStringLiteral("123456"), QStringLiteral("123456"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], QStringLiteral("123456"));

  PinDialogModel single(QStringLiteral("Enter PIN"), false);
  // The outer optional tells whether finished was emitted at all, the inner one holds the answer.
  // A cancel is therefore an outer value holding an empty inner one.
  std::optional<std::optional<QString>> got;
  QObject::connect(&single, &PinDialogModel::finished, [&](std::optional<QString> pin) { got = pin; });
  single.cancel();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::nullopt);
}

TEST(PinDialogTest, ShowPinDialogAnswersTheTypedPin) {
  ensureL10n("en");
  QQmlEngine engine;
  QQuickWindow window;
  window.resize(480, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::optional<QString> answer;
  bool done = false;
  // The lambda captures nothing and takes references as parameters: captures would die with the
  // lambda object while the coroutine is suspended. The referenced variables must outlive the
  // dialog, as the test's locals do here.
  auto run = [](QQmlEngine& e, QQuickItem* parent, std::optional<QString>& out, bool& finished) -> QCoro::Task<void> {
    out = co_await showPinDialog(e, parent, QStringLiteral("Create PIN"), true);
    finished = true;
  };
  // The returned task is not awaited. The coroutine starts at once and runs on through the event
  // loop, and done tells when the dialog has answered.
  run(engine, window.contentItem(), answer, done);
  QTest::qWait(300);
  auto* field = window.contentItem()->findChild<QQuickItem*>(QStringLiteral("pinDialogField"));
  ASSERT_TRUE(field);
  QTRY_VERIFY(field->hasActiveFocus());
  for (char c : std::string("123456")) QTest::keyClick(&window, c);
  QTest::keyClick(&window, Qt::Key_Return);  // moves on to the repeat field
  for (char c : std::string("654321")) QTest::keyClick(&window, c);
  QTest::keyClick(&window, Qt::Key_Return);
  QTest::qWait(50);
  auto* error = window.contentItem()->findChild<QQuickItem*>(QStringLiteral("pinDialogError"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->property("text").toString(), QStringLiteral("PINs do not match."));
  QDir().mkpath(QStringLiteral(CINDRAL_SCREENSHOT_DIR));
  window.grabWindow().save(QStringLiteral(CINDRAL_SCREENSHOT_DIR "/pin_dialog_en_light.png"));
  // A mismatch must keep the dialog open, so the awaiting caller has not been resumed yet.
  EXPECT_FALSE(done);
  auto* repeat = window.contentItem()->findChild<QQuickItem*>(QStringLiteral("pinDialogRepeatField"));
  // Only the repeat field is corrected. The first field must still hold 123456 after the error, or
  // this Return could not succeed.
  repeat->setProperty("text", QStringLiteral("123456"));
  QTest::keyClick(&window, Qt::Key_Return);
  QTRY_VERIFY(done);
  EXPECT_EQ(answer, QStringLiteral("123456"));
}

}  // namespace
}  // namespace cindral
