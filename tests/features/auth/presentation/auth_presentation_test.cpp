// The session for the screens, the user id that follows only user changes,
// the error texts and the sign-in dialog (model and on screen). Screenshots
// are kept in the build tree.
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "features/auth/presentation/account_sign_in_dialog.h"
#include "features/auth/presentation/auth_error_text.h"
#include "features/auth/application/session_controller.h"
#include "features/auth/application/session_providers.h"
#include "features/auth/support/auth_test_support.h"
#include "core/widgets/widgets_qml.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::sessionReply;
using testing::waitTask;

void ensureL10n(const char* locale) {
  // The flag lives as long as the process, so the types are registered once while the locale is
  // set again on each call. A test that compares text calls this first, because an earlier test
  // may have left another language active.
  static bool registered = false;
  // The widgets bring the shared controls and register the L10n singleton.
  if (!registered) registerWidgetQmlTypes();
  registered = true;
  L10n::instance()->setLocale(QLocale(QString::fromLatin1(locale)));
}

// The exception is stored under the deduced type E, which lets authErrorText tell an AuthException
// from a plain std::runtime_error.
template <class E>
std::exception_ptr error(E e) {
  return std::make_exception_ptr(std::move(e));
}

// Each row pairs an exception and the account flag with the expected sentence. With the flag on,
// status 401 becomes the fixed sentence, while validation_failed keeps its own text at 422 and
// loses it at 400, so the status matters and not just the code. With the flag off, the same 401
// shows the server's message unchanged.
TEST(AuthErrorText, AccountSignInReadsWrongCredentialsAsOneSentence) {
  ensureL10n("en");
  const QString invalid = "Incorrect account or password. Please try again.";
  struct Case {
    AuthException e;
    bool account;
    QString text;
  } cases[] = {
      {AuthException("bad", "Server says no", 401), true, invalid},
      {AuthException("validation_failed", "Invalid input (account: Required)", 422), true,
       "Invalid input (account: Required)"},
      {AuthException("validation_failed", "Invalid input (account: Required)", 400), true, invalid},
      {AuthException("invalid_credential", "x"), true, invalid},
      {AuthException("bad", "Server says no", 401), false, "Server says no"},
      {AuthException("account_switch_required",
                     "This device has data for another account. Use Switch account to clear it first."),
       true, "This device has data for another account. Use Switch account to clear it first."},
  };
  // The rows share one EXPECT line, so the exception text is streamed out to show which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(authErrorText(error(c.e), c.account), c.text) << c.e.toString().toStdString();
  EXPECT_EQ(authErrorText(error(std::runtime_error("disk full"))), "disk full");
  EXPECT_EQ(authErrorText(nullptr), "An unknown error occurred.");
}

// Drives the model without QML. Answers are collected in a vector, so a second emission of
// finished would show up as a second element.
TEST(AccountSignInDialogModelTest, ValidatesOnSubmitAndAnswersOnce) {
  ensureL10n("en");
  AccountSignInDialogModel model;
  std::vector<std::optional<AccountCredentials>> answers;
  QObject::connect(&model, &AccountSignInDialogModel::finished,
                   [&](std::optional<AccountCredentials> c) { answers.push_back(c); });
  // Three spaces count as an empty account, and only that field gets an error. Validation failure
  // emits nothing, so the dialog stays open.
  model.submit("   ", "pw");
  EXPECT_EQ(model.accountError(), "Required");
  EXPECT_TRUE(model.passwordError().isEmpty());
  EXPECT_TRUE(answers.empty());
  model.submit("me", "");
  EXPECT_EQ(model.passwordError(), "Required");
  EXPECT_TRUE(model.obscurePassword());
  model.toggleObscure();
  EXPECT_FALSE(model.obscurePassword());
  model.submit("  me@x.test ", " ");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], (AccountCredentials{"me@x.test", " "}));
  // Cancelling after a successful submit must not emit again, otherwise the waiting caller would
  // be answered twice.
  model.cancel();
  EXPECT_EQ(answers.size(), 1u);
}

// Root item the dialog is opened in. It supplies the Material theme and background for the
// screenshots, and its 480 x 420 matches the window size set in open().
constexpr const char* kHost = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
Rectangle {
    property bool dark: false
    width: 480
    height: 420
    Material.theme: dark ? Material.Dark : Material.Light
    color: Material.background
}
)";

// Both fields are needed: an empty answer alone could mean that the dialog is still open or that
// it was cancelled, and done tells the two apart.
struct DialogRun {
  std::optional<AccountCredentials> answer;
  bool done = false;
};

// The parameters are references held across the suspension, so the engine, parent and run have to
// outlive the dialog. An exception is turned into a test failure here, and done is set even then,
// so the tests waiting on it don't sit until their timeout.
QCoro::Task<void> runDialog(QQmlEngine& engine, QQuickItem* parent, DialogRun& run) {
  try {
    run.answer = co_await showAccountSignInDialog(engine, parent);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  run.done = true;
}

class SignInDialogScreen : public ::testing::Test {
 protected:
  void open(const char* locale, bool dark) {
    ensureL10n(locale);
    component = std::make_unique<QQmlComponent>(&engine);
    component->setData(kHost, QUrl(QStringLiteral("qrc:/auth_dialog_host.qml")));
    // Passing dark as an initial property sets it before the bindings are first evaluated, so the
    // theme is right from the first frame. If creation fails, the cast gives null and the next
    // line prints the component's errors.
    host.reset(qobject_cast<QQuickItem*>(component->createWithInitialProperties({{QStringLiteral("dark"), dark}})));
    ASSERT_TRUE(host) << component->errorString().toStdString();
    window.resize(480, 420);
    // This sets only the visual parent, which puts the host in the window's scene. Ownership stays
    // with the unique_ptr.
    host->setParentItem(window.contentItem());
    window.show();
    // Key focus and window grabs need a window that is really on screen, so the dialog is started
    // only after exposure.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Not awaited: the coroutine runs until its first suspension and then goes on from the event
    // loop. This lets the test work the dialog while it is open, with the result arriving in run.
    runDialog(engine, host.get(), run);
    QTest::qWait(300);
  }
  // The search is recursive and goes by objectName, so the names used in the tests must match
  // those in the dialog's QML. A missing name gives null.
  QQuickItem* item(const char* name) { return host->findChild<QQuickItem*>(QString::fromLatin1(name)); }
  // The directory macro has to expand to a string literal, because it is joined with the slash at
  // compile time.
  void screenshot(const QString& name) {
    QDir().mkpath(QStringLiteral(CINDRAL_SCREENSHOT_DIR));
    window.grabWindow().save(QStringLiteral(CINDRAL_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
  }
  // Members are destroyed in reverse order, so the host goes before the component, window and
  // engine that it depends on.
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQmlComponent> component;
  std::unique_ptr<QQuickItem> host;
  DialogRun run;
};

TEST_F(SignInDialogScreen, TypedCredentialsComeBackTrimmed) {
  open("en", false);
  QQuickItem* account = item("accountSignInAccount");
  ASSERT_TRUE(account);
  // Key events go to the item with focus, so the test polls for it first. Without the wait, Return
  // could arrive before the account field is ready.
  QTRY_VERIFY(account->hasActiveFocus());
  QTest::keyClick(&window, Qt::Key_Return);  // moves on without validating
  QQuickItem* password = item("accountSignInPassword");
  QTRY_VERIFY(password->hasActiveFocus());
  QTest::keyClick(&window, Qt::Key_Return);  // submits: both empty
  QTest::qWait(50);
  EXPECT_EQ(item("accountSignInAccountError")->property("text").toString(), "Required");
  EXPECT_EQ(item("accountSignInPassword")->property("echoMode").toInt(), 2);  // TextInput.Password
  EXPECT_EQ(item("accountSignInToggleObscure")->property("hidden").toBool(), true);
  screenshot("account_sign_in_en_light_required");
  // A failed validation must leave the coroutine suspended, so the dialog can still be corrected
  // and sent again.
  EXPECT_FALSE(run.done);

  // The spaces around the account check that trimming also works through the real dialog and not
  // only in the model.
  account->setProperty("text", QStringLiteral("  me@x.test "));
  password->setProperty("text", QStringLiteral("secret"));
  // Emitting clicked by name runs the button's handler without needing its position on screen.
  QMetaObject::invokeMethod(item("accountSignInToggleObscure"), "clicked");
  QTest::qWait(30);
  // 0 is TextInput.Normal, so the password is now readable.
  EXPECT_EQ(password->property("echoMode").toInt(), 0);
  screenshot("account_sign_in_en_light_shown");
  QMetaObject::invokeMethod(item("accountSignInSubmit"), "clicked");
  QTRY_VERIFY(run.done);
  ASSERT_TRUE(run.answer);
  EXPECT_EQ(run.answer->account, "me@x.test");
  EXPECT_EQ(run.answer->password, "secret");
}

// The account is filled in before cancelling, which shows that typed text is dropped and not
// handed back as a partial answer.
TEST_F(SignInDialogScreen, CancelAnswersNothing) {
  open("zh", true);
  QQuickItem* account = item("accountSignInAccount");
  ASSERT_TRUE(account);
  account->setProperty("text", QStringLiteral("账号"));
  QTest::qWait(30);
  screenshot("account_sign_in_zh_dark");
  QMetaObject::invokeMethod(item("accountSignInCancel"), "clicked");
  QTRY_VERIFY(run.done);
  EXPECT_FALSE(run.answer);
}

// The harness is declared before the repository because h.make() runs in the second member's
// initializer.
class SessionControllerTest : public ::testing::Test {
 protected:
  testing::AuthHarness h;
  std::shared_ptr<AuthRepository> repo = h.make();
};

TEST_F(SessionControllerTest, FollowsTheRepositoryAndKeepsTheValueOnFailedSignIns) {
  SessionController controller(repo, {});
  // It is built on the controller's address, so it is declared after the controller and destroyed
  // before it.
  SessionUserIdController userId(&controller);
  int userChanges = 0;
  QObject::connect(&userId, &SessionUserIdController::userIdChanged, [&] { ++userChanges; });
  waitTask(controller.start());
  EXPECT_FALSE(controller.loading());
  EXPECT_FALSE(controller.signedIn());

  // The replies are used in order: the first sign-in gets a session with 60 s left, the second
  // gets the 401 that has to leave u1 signed in.
  h.server.script("/v1/auth/account", {ScriptedReply::json(200, sessionReply("u1", "t1", 60)),
                                       ScriptedReply::json(401, R"({"error":{"code":"invalid_credentials"}})")});
  waitTask(controller.signInWithAccount("me", "pw"));
  EXPECT_EQ(controller.userId(), "u1");
  EXPECT_EQ(userId.userIdText(), "u1");
  EXPECT_THROW(waitTask(controller.signInWithAccount("me", "bad")), AuthException);
  EXPECT_EQ(controller.userId(), "u1");

  // 60 s left: ensureFresh refreshes; the same user keeps its id.
  h.server.script("/v1/auth/refresh", {ScriptedReply::json(200, sessionReply("u1", "t2", 3600))});
  // 60 s is under the 120 s margin, so one refresh is sent and the access token changes from t1 to
  // t2.
  waitTask(controller.ensureFresh());
  EXPECT_EQ(h.server.countTo("/v1/auth/refresh"), 1);
  EXPECT_EQ(controller.session()->accessToken, "t2");
  // Only the first sign-in counts so far. The rejected sign-in and the refresh kept u1, so
  // listeners of the id were not woken.
  EXPECT_EQ(userChanges, 1);

  // Plenty left: nothing is sent.
  waitTask(controller.ensureFresh());
  EXPECT_EQ(h.server.countTo("/v1/auth/refresh"), 1);

  h.server.script("/v1/auth/logout", {ScriptedReply::json(200, "{}")});
  waitTask(controller.logout());
  EXPECT_FALSE(controller.signedIn());
  EXPECT_FALSE(userId.userId());
  EXPECT_EQ(userChanges, 2);
}

// The scripted 409 must throw and leave the user signed in, and the 200 that follows ends the
// session.
TEST_F(SessionControllerTest, DeletionFailureKeepsTheSessionAndSuccessSignsOut) {
  SessionController controller(repo, {});
  h.server.script("/v1/auth/account", {ScriptedReply::json(200, sessionReply("u1", "t1", 3600))});
  waitTask(controller.signInWithAccount("me", "pw"));
  h.server.script("/v1/me", {ScriptedReply::json(409, R"({"error":{"code":"busy","message":"Try later"}})"),
                             ScriptedReply::json(200, "{}")});
  EXPECT_THROW(waitTask(controller.deleteAccount(false)), AuthException);
  EXPECT_TRUE(controller.signedIn());
  waitTask(controller.deleteAccount(false));
  EXPECT_FALSE(controller.signedIn());
  // Passing false keeps the local data, so the reset is not called even after the account is gone.
  // The log line must appear once, which means the failed first attempt didn't write it.
  EXPECT_TRUE(h.localReset->clears.isEmpty());
  EXPECT_EQ(h.logs.containing(u"云端账号已删除 | 本地数据=保留").size(), 1);
}

TEST_F(SessionControllerTest, EnsureFreshMarginIs120Seconds) {
  AuthInstant now = systemAuthNow();
  SessionController::Options options;
  // The lambda reads now by reference, so the test moves the controller's time by assigning to it.
  // The harness keeps the system clock, which is why the margin is measured from the session's own
  // expiresAt.
  options.clock = [&now] { return now; };
  SessionController controller(repo, options);
  h.server.script("/v1/auth/account", {ScriptedReply::json(200, sessionReply("u1", "t1", 3600))});
  waitTask(controller.signInWithAccount("me", "pw"));
  h.server.script("/v1/auth/refresh", {ScriptedReply::json(200, sessionReply("u1", "t2", 3600))});
  const AuthInstant expiry = controller.session()->expiresAt;
  // Instants count microseconds: 121'000'000 leaves 121 s and sends nothing, while exactly 120 s
  // left already refreshes, so the limit itself is included.
  now = expiry - 121'000'000;
  waitTask(controller.ensureFresh());
  EXPECT_EQ(h.server.countTo("/v1/auth/refresh"), 0);
  now = expiry - 120'000'000;
  waitTask(controller.ensureFresh());
  EXPECT_EQ(h.server.countTo("/v1/auth/refresh"), 1);
}

}  // namespace
}  // namespace cindral

namespace cindral {
namespace {

TEST(AuthProvidersTest, StorageAndAdaptersComeFromTheirProviders) {
  auto store = std::make_shared<testing::InMemorySecureStore>();
  // Only the lowest layer is replaced. The auth storage is then built by its own provider on top
  // of the in-memory store.
  ProviderContainer scope{
      {secureStorageServiceProvider.overrideWithValue(std::make_shared<SecureStorageService>(store, std::nullopt))}};
  const std::shared_ptr<AuthStorage> storage = scope.read(authStorageProvider);
  EXPECT_TRUE(waitTask(storage->deviceNonce()).startsWith("nonce_"));
  EXPECT_FALSE(scope.read(appleAuthAdapterProvider)->isSupported());
}

// The Google browser flow exists only with a client id: without one the
// sign-in is offered as unavailable instead of opening a browser for nothing.
TEST(AuthProvidersTest, GoogleDesktopFlowOnlyWithAClientId) {
  for (const QString& id : {QString(), QStringLiteral("desktop-client-1")}) {
    DesktopAuthSettings settings;
    settings.googleClientId = id;
    // A new container for each id, so neither result can depend on the other.
    ProviderContainer scope{{desktopAuthSettingsProvider.overrideWithValue(settings)}};
    EXPECT_EQ(scope.read(googleDesktopAuthAdapterProvider) != nullptr, !id.isEmpty()) << id.toStdString();
  }
}

}  // namespace
}  // namespace cindral
