// A user's first session through the real program's window: the runner's
// engine window loads data/app.so as the program does; the steps click,
// type and read the shipped QML (found by objectName and accessible name).
// The user creates a platform and an account, records a deposit and a buy
// with a fee (adding its asset by hand from the form) and sees both on the
// transactions page; then the program closes, starts again on the same home
// and shows the same rows.
//
// Start-up reads the database key from the desktop keyring, so each start is
// a child of this program on a private D-Bus session with an unlocked GNOME
// Keyring in a fresh home; both starts share that home and keyring. Every
// outside request goes to a loopback proxy that refuses it.
//
// Later page issues add their own step as a function of FirstSessionSteps.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkProxy>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

#include "cindral/engine/engine.h"
#include "cindral/engine/view_controller.h"
#include "core/logging/qt_test_printers.h"
#include "first_session/window_driver.h"
#include "runner/engine_window.h"
#include "runner/win32_shim.h"
#include "support/fake_polkit_authority.h"
#include "support/loopback_http.h"

namespace cindral::testing {
namespace {

using namespace cindral::runner::win32;

// What the user enters (English texts: the children run under an English locale).
constexpr auto kPlatform = "Harbour Securities";
constexpr auto kAccount = "Everyday Brokerage";
constexpr auto kSymbol = "HBRX";
constexpr auto kAssetName = "Harbour Robotics";
// The deposit of 1,000 and a buy of 10 at 25 with a fee of 1.50.
constexpr auto kDepositAmount = "1000";
constexpr auto kBuyQuantity = "10";
constexpr auto kBuyPrice = "25";
constexpr auto kBuyFee = "1.5";

// Each start of the program inside a child: the proxy, the window, the driver.
class ProgramSession {
 public:
  ProgramSession()
      : proxy_("first-session proxy", "Bad Gateway", [this](const LoopbackHttpServer::ExchangePtr& exchange) {
          ++outsideRequests_;
          LoopbackResponse refused;
          refused.status = 502;
          refused.contentType = "text/plain";
          refused.body = "no outside network in this test";
          exchange->respond(refused);
        }) {
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy_.port()));
    // As the program: the runner ends the loop itself when its window goes.
    QGuiApplication::setQuitOnLastWindowClosed(false);
  }
  ~ProgramSession() { close(); }

  // Starts the window as the runner does and waits for the shell (or for
  // what shows first instead, such as the lock screen).
  bool start(const QString& firstItem = QStringLiteral("appShell")) {
    engine::EngineProject project = engine::EngineProject::forFolder(CINDRAL_MODULE_FOLDER);
    window_ = std::make_unique<runner::EngineWindow>(project);
    if (!window_->createWindow(u"Cindral", runner::Point{10, 10}, runner::Size{1280, 720})) return false;
    window_->setQuitOnClose(true);
    QQuickWindow* view = window_->viewController() ? window_->viewController()->view() : nullptr;
    if (!view) return false;
    driver_ = std::make_unique<WindowDriver>(view);
    if (!WindowDriver::waitUntil([&] { return view->isVisible(); }, 20000)) return false;
    return driver_->waitForItem(firstItem, 30000) != nullptr;
  }

  // Closes the window as the user does and runs the loop to its end.
  void close() {
    if (!window_) return;
    // What the window showed when a step failed, for a look.
    if (driver_ && ::testing::Test::HasFailure()) {
      driver_->shot(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                    "-failed.png");
    }
    if (window_->viewController()) {
      QQuickWindow* view = window_->viewController()->view();
      QTimer::singleShot(0, view, &QWindow::close);
      QTimer guard;
      guard.setSingleShot(true);
      QObject::connect(&guard, &QTimer::timeout, [] { PostQuitMessage(99); });
      guard.start(15000);
      MSG message{};
      while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      exitCode_ = static_cast<int>(message.wParam);
    }
    window_.reset();
    driver_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  WindowDriver& ui() { return *driver_; }
  int exitCode() const { return exitCode_; }
  int outsideRequests() const { return outsideRequests_; }

 private:
  LoopbackHttpServer proxy_;
  std::unique_ptr<runner::EngineWindow> window_;
  std::unique_ptr<WindowDriver> driver_;
  int exitCode_ = -1;
  int outsideRequests_ = 0;
};

// The steps of the first session, one function each, so later pages add theirs.
class FirstSessionSteps {
 public:
  explicit FirstSessionSteps(WindowDriver& ui) : ui_(ui) {}

  // Opens a navigation branch and waits for its first page.
  void openBranch(const QString& navId, const QString& pageName) {
    QQuickItem* entry = ui_.navEntry(navId);
    ASSERT_TRUE(entry) << "no navigation entry " << navId.toStdString();
    ui_.click(entry);
    ASSERT_TRUE(ui_.waitForItem(pageName)) << pageName.toStdString() << " did not open";
  }

  void openSettingsRow(const QString& key, const QString& pageName) {
    ASSERT_NO_FATAL_FAILURE(openBranch("nav.mine", "settingsPage"));
    QQuickItem* row = ui_.waitForItem("settingsRow_" + key);
    ASSERT_TRUE(row) << "no settings row " << key.toStdString();
    ui_.click(row);
    ASSERT_TRUE(ui_.waitForItem(pageName)) << pageName.toStdString() << " did not open";
  }

  void createPlatform(const QString& name) {
    ASSERT_NO_FATAL_FAILURE(openSettingsRow("platforms", "PlatformsPage"));
    ui_.click(ui_.waitForItem("platformsAdd"));
    ASSERT_TRUE(ui_.waitForPopup("PlatformFormDialog"));
    ASSERT_TRUE(ui_.type(ui_.waitForItem("platformsName"), name));
    ui_.click(ui_.item("platformsFormSave"));
    ASSERT_TRUE(ui_.waitPopupGone("PlatformFormDialog")) << "the platform form stayed open";
    ASSERT_TRUE(ui_.waitForText(name)) << "the new platform is not listed";
    ui_.key(Qt::Key_Escape);
  }

  void createAccount(const QString& name, const QString& platform) {
    ASSERT_NO_FATAL_FAILURE(openSettingsRow("accounts", "AccountsPage"));
    ui_.click(ui_.waitForItem("accountsAdd"));
    ASSERT_TRUE(ui_.waitForPopup("AccountFormDialog"));
    ASSERT_TRUE(ui_.type(ui_.waitForItem("accountsName"), name));
    ASSERT_TRUE(ui_.choose(ui_.item("accountsPlatform"), platform)) << "the platform is not offered";
    // The base currency the expected amounts are written in.
    ASSERT_EQ(ui_.item("accountsCurrency")->property("displayText").toString().left(3), "USD");
    ui_.click(ui_.item("accountsFormSave"));
    ASSERT_TRUE(ui_.waitPopupGone("AccountFormDialog")) << "the account form stayed open";
    ASSERT_TRUE(ui_.waitForText(name)) << "the new account is not listed";
    ui_.key(Qt::Key_Escape);
  }

  // Opens the activity form from the transactions page, for the one account.
  void openActivityForm(const QString& type) {
    ASSERT_NO_FATAL_FAILURE(openBranch("nav.transactions", "TransactionsPage"));
    ui_.click(ui_.waitForItem("transactionsAddButton"));
    ASSERT_TRUE(ui_.waitForItem("activity_save")) << "the activity form did not open";
    QQuickItem* account = ui_.item("activity_account");
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->property("displayText").toString().startsWith(QString::fromUtf8(kAccount)));
    ASSERT_TRUE(ui_.choose(ui_.item("activity_type"), type)) << type.toStdString() << " is not offered";
  }

  void saveActivity() {
    ui_.click(ui_.item("activity_save"));
    ASSERT_TRUE(ui_.waitGone("ActivityFormPage")) << "the activity form stayed open";
    ASSERT_TRUE(ui_.waitForItem("TransactionsPage"));
  }

  void recordDeposit(const QString& amount) {
    ASSERT_NO_FATAL_FAILURE(openActivityForm("Deposit"));
    ASSERT_TRUE(ui_.type(ui_.waitForItem("activity_amount"), amount));
    ASSERT_NO_FATAL_FAILURE(saveActivity());
  }

  // A buy of an asset the ledger does not know yet: the form's "new asset"
  // dialog adds it by hand (no search hit is picked).
  void recordBuyOfNewAsset(const QString& symbol, const QString& assetName, const QString& quantity,
                           const QString& price, const QString& fee) {
    ASSERT_NO_FATAL_FAILURE(openActivityForm("Buy"));
    ui_.click(ui_.waitForItem("activityNewAsset"));
    ASSERT_TRUE(ui_.waitForItem("assetSaveButton")) << "the asset form did not open";
    ASSERT_TRUE(ui_.type(ui_.item("assetSearchField"), symbol));
    ASSERT_TRUE(ui_.type(ui_.item("assetNameField"), assetName));
    ASSERT_TRUE(ui_.type(ui_.item("assetPriceField"), price));
    ui_.click(ui_.item("assetSaveButton"));
    ASSERT_TRUE(ui_.waitGone("assetSaveButton")) << "the asset form stayed open";
    ASSERT_TRUE(WindowDriver::waitUntil([&] {
      QQuickItem* asset = ui_.item("activity_asset");
      return asset && asset->property("displayText").toString().contains(symbol);
    })) << "the new asset is not chosen in the form";
    ASSERT_TRUE(ui_.type(ui_.item("activity_quantity"), quantity));
    ASSERT_TRUE(ui_.type(ui_.item("activity_unit_price"), price));
    ASSERT_TRUE(ui_.type(ui_.item("activity_fee"), fee));
    ASSERT_NO_FATAL_FAILURE(saveActivity());
  }

  // The tiles' accessible names (type and amount), top to bottom, once
  // `count` of them show.
  QStringList transactionRows(int count) {
    [&] { ASSERT_NO_FATAL_FAILURE(openBranch("nav.transactions", "TransactionsPage")); }();
    QStringList rows;
    WindowDriver::waitUntil([&] {
      rows = tileNames();
      return rows.size() == count;
    });
    return rows;
  }

  QStringList tileNames() const {
    QList<QQuickItem*> tiles = ui_.itemsWhere([](QQuickItem* i) { return i->objectName() == "transactionTile"; });
    std::stable_sort(tiles.begin(), tiles.end(), [](QQuickItem* a, QQuickItem* b) {
      return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    QStringList names;
    for (QQuickItem* tile : tiles) names << WindowDriver::accessibleName(tile);
    return names;
  }


 private:
  WindowDriver& ui_;
};

// The rows as both starts must show them: the buy (10 × 25 + 1.50 fee, out
// of the account) above the deposit, both today.
QStringList expectedRows() {
  return {QStringLiteral("Buy -$251.50"), QStringLiteral("Deposit +$1,000.00")};
}

TEST(FirstSessionChild, DISABLED_FirstStart) {
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  WindowDriver& ui = program.ui();
  FirstSessionSteps steps(ui);
  ui.shot("first-start.png");

  ASSERT_NO_FATAL_FAILURE(steps.createPlatform(kPlatform));
  ASSERT_NO_FATAL_FAILURE(steps.createAccount(kAccount, kPlatform));
  ASSERT_NO_FATAL_FAILURE(steps.recordDeposit(kDepositAmount));
  ASSERT_NO_FATAL_FAILURE(steps.recordBuyOfNewAsset(kSymbol, kAssetName, kBuyQuantity, kBuyPrice, kBuyFee));

  const QStringList rows = steps.transactionRows(2);
  ui.shot("first-start-transactions.png");
  EXPECT_EQ(rows, expectedRows());
  // The buy's subtitle names the account, the symbol, the trade and its fee.
  const QList<QQuickItem*> subtitles = ui.itemsWhere([](QQuickItem* i) {
    return i->property("text").toString().startsWith(QString::fromUtf8(kAccount) + " · " + kSymbol);
  });
  EXPECT_EQ(subtitles.size(), 1);

  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

TEST(FirstSessionChild, DISABLED_SecondStart) {
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  FirstSessionSteps steps(program.ui());
  const QStringList rows = steps.transactionRows(2);
  program.ui().shot("second-start-transactions.png");
  EXPECT_EQ(rows, expectedRows());
  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

bool haveKeyringSession() {
  return !QStandardPaths::findExecutable("dbus-run-session").isEmpty() &&
         !QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty();
}

// The preferences of a user who turned the experimental features on in the
// developer options (platforms and the account's platform field sit there).
void enableExperimentalFeatures(const QTemporaryDir& home) {
  QSettings settings(home.filePath("config/Cindral/Cindral.ini"), QSettings::IniFormat);
  settings.setValue("feature_exposure",
                    QStringLiteral(R"({"version":1,"developerUnlocked":false,)"
                                   R"("categoryOverrides":{"experimental":true},"featureFlags":{}})"));
  settings.sync();
}

// A fresh home under an English locale, offscreen with a desktop screen, so
// the window gets the runner's 1280 x 720 and the rail.
QProcessEnvironment programEnvironment(const QTemporaryDir& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("XDG_DATA_HOME", home.filePath("data"));
  env.insert("XDG_CACHE_HOME", home.filePath("cache"));
  env.insert("XDG_RUNTIME_DIR", home.path());
  env.insert("LANG", "en_US.UTF-8");
  env.insert("LC_ALL", "en_US.UTF-8");
  env.insert("LANGUAGE", "en");
  {
    QFile screens(home.filePath("offscreen-screens.json"));
    if (screens.open(QIODevice::WriteOnly)) {
      screens.write(R"({"screens":[{"name":"desk","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96}]})");
    }
  }
  env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + home.filePath("offscreen-screens.json"));
  env.insert("QT_QUICK_BACKEND", "software");
  env.insert("QT_QUICK_CONTROLS_STYLE", "Material");
  return env;
}

struct StartsOutcome {
  bool finished = false;
  QProcess::ExitStatus status = QProcess::CrashExit;
  int exitCode = -1;
  std::string output;
};

// The named child starts, one after the other and each only after the one
// before passed, in one private D-Bus session with an unlocked keyring. This
// program's event loop runs meanwhile (stand-in services of the test answer
// through it).
StartsOutcome runStarts(const QProcessEnvironment& env, const QStringList& childTests, int timeoutMs) {
  QString script = QStringLiteral("printf 'first-session' | \"$1\" --unlock --components=secrets >/dev/null 2>&1; ");
  for (qsizetype i = 0; i < childTests.size(); ++i) {
    if (i) script += QStringLiteral(" && ");
    if (i + 1 == childTests.size()) script += QStringLiteral("exec ");
    script += QStringLiteral("\"$0\" --gtest_also_run_disabled_tests --gtest_filter=") + childTests[i];
  }
  QProcess child;
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QStandardPaths::findExecutable("dbus-run-session"),
              {"--", "sh", "-c", script, QCoreApplication::applicationFilePath(),
               QStandardPaths::findExecutable("gnome-keyring-daemon")});
  StartsOutcome outcome;
  if (!child.waitForStarted(10000)) return outcome;
  QEventLoop loop;
  QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  if (child.state() != QProcess::NotRunning) loop.exec();
  outcome.finished = child.state() == QProcess::NotRunning;
  if (!outcome.finished) {
    child.kill();
    child.waitForFinished(5000);
  }
  outcome.status = child.exitStatus();
  outcome.exitCode = child.exitCode();
  outcome.output = QString::fromUtf8(child.readAll()).toStdString();
  return outcome;
}

TEST(FirstSession, CreateRecordSeeAndFindAgainAfterARestart) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  enableExperimentalFeatures(home);

  // Both starts in one keyring session; the second runs only after the
  // first has passed and closed.
  const StartsOutcome run =
      runStarts(programEnvironment(home),
                {"FirstSessionChild.DISABLED_FirstStart", "FirstSessionChild.DISABLED_SecondStart"}, 110000);
  const std::string& output = run.output;
  ASSERT_TRUE(run.finished) << "the two starts did not end in time\n" << output;
  EXPECT_EQ(run.status, QProcess::NormalExit) << output;
  EXPECT_EQ(run.exitCode, 0) << output;
  EXPECT_NE(output.find("[       OK ] FirstSessionChild.DISABLED_FirstStart"), std::string::npos) << output;
  EXPECT_NE(output.find("[       OK ] FirstSessionChild.DISABLED_SecondStart"), std::string::npos) << output;
}

// A start with the app lock on: the lock screen offers the device
// credential, and the click has the authority ask the user through the
// desktop's agent, which lets them in.
TEST(FirstSessionChild, DISABLED_DeviceCredentialUnlock) {
  ProgramSession program;
  ASSERT_TRUE(program.start("lockScreen")) << "the lock screen did not show";
  WindowDriver& ui = program.ui();
  QQuickItem* button = ui.waitForItem("lockBiometricButton");
  ASSERT_TRUE(button) << "the device credential is not offered";
  EXPECT_FALSE(WindowDriver::accessibleName(button).isEmpty());
  ui.shot("lock-device-credential.png");
  ui.click(button);
  ASSERT_TRUE(ui.waitForItem("appShell", 20000)) << "the lock did not open";
  ui.shot("lock-device-credential-open.png");
  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

TEST(FirstSession, TheLockOpensWithTheDeviceCredentialThroughPolkit) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  PrivateBus systemBus;
  if (systemBus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon missing";
  FakePolkitAuthority authority;
  authority.probe.challenge = true;
  authority.interactive.authorized = true;
  ASSERT_TRUE(authority.serve(systemBus.address(), QStringLiteral("first-session-polkit")));

  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  {
    QSettings settings(home.filePath("config/Cindral/Cindral.ini"), QSettings::IniFormat);
    settings.setValue("app_lock_enabled", true);
  }
  QProcessEnvironment env = programEnvironment(home);
  // The program asks the system bus; here that is the test's own.
  env.insert("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address());
  const StartsOutcome run = runStarts(env, {"FirstSessionChild.DISABLED_DeviceCredentialUnlock"}, 90000);
  ASSERT_TRUE(run.finished) << "the start did not end in time\n" << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[       OK ] FirstSessionChild.DISABLED_DeviceCredentialUnlock"), std::string::npos)
      << run.output;
  int interactive = 0;
  for (const PolkitQuestion& q : authority.asked) {
    EXPECT_EQ(q.action, QStringLiteral("io.cindral.Cindral.unlock"));
    if (q.flags & FakePolkitAuthority::kAllowUserInteraction) ++interactive;
  }
  EXPECT_EQ(interactive, 1);
}

}  // namespace
}  // namespace cindral::testing
