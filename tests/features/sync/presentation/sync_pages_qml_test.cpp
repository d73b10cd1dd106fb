// The sync pages offscreen over their view models: each loads, binds and
// shows the state its view model holds; screenshots in light and dark,
// English and Chinese when CINDRAL_SCREENSHOT_DIR is set.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

#include "core/theme/app_theme.h"
#include "core/theme/theme_model.h"
#include "core/exposure/feature_gate.h"
#include "core/widgets/widgets_qml.h"
#include "core/widgets/page_services.h"
#include "features/auth/domain/auth_session.h"
#include "features/mail/data/mail_unread.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "core/sync_domain/sync_stuck_event.h"
#include "features/sync/application/sync_providers.h"
#include "features/sync/data/pairing/sync_pairing_service.h"
#include "features/sync/presentation/data_sync_page_view_model.h"
#include "features/sync/presentation/devices_page_view_model.h"
#include "features/sync/presentation/pairing_page_view_model.h"
#include "features/sync/presentation/pairing_qr.h"
#include "features/sync/presentation/recovery_code_view_models.h"
#include "features/sync/presentation/sync_key_gate_pages.h"
#include "features/dashboard/presentation/dashboard_qml.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/widgets/data_sync/data_sync_dashboard_widget.h"
#include "features/data_sync/presentation/data_sync_widget_view_model.h"
#include "features/sync/presentation/sync_diagnostics_view_model.h"
#include "features/sync/presentation/sync_route_pages.h"
#include "features/sync/presentation/sync_settings_view_model.h"
#include "l10n/generated/l10n_object.h"
#include "support/pump_events.h"

namespace cindral::sync {
namespace {

using cindral::testing::pumpEvents;

// The pair id and code are the ones the approving side types in the pairing test. The caller
// chooses the expiry, on the same millisecond scale as the services' nowMs.
PairingInvite sampleInvite(std::int64_t expiresAt) {
  PairingInvite i;
  i.pairId = QStringLiteral("pair_7f3a9c");
  i.code = QStringLiteral("482913");
  i.expiresAt = expiresAt;
  i.publicKey = QByteArray(32, '\x07');
  i.privateKey = QByteArray(32, '\x09');
  i.checkSecret = QStringLiteral("48291373310582946617");
  return i;
}

// Twenty-four words. The first, "abandon", is what the recovery test looks for to tell a revealed
// phrase from a masked one.
const char* kPhrase =
    "abandon ability able about above absent absorb abstract absurd abuse access accident account accuse achieve "
    "acid acoustic acquire across act action actor actress actual";

// Each test runs once per parameter pair: a locale name and whether the theme is dark. The
// language and theme objects are process-wide singletons, so SetUp sets both every time and a test
// never inherits them from the previous one.
class SyncPagesQmlTest : public ::testing::TestWithParam<std::pair<const char*, bool>> {
 protected:
  void SetUp() override {
    registerWidgetQmlTypes();
    // SetUp runs for each test and parameter, while this QML type is to be registered once per
    // process; the static initialiser sees to that.
    static const bool gateRegistered = [] {
      registerFeatureGateQmlType();
      return true;
    }();
    (void)gateRegistered;
    const auto [locale, dark] = GetParam();
    L10n::instance()->setLocale(QLocale(QString::fromLatin1(locale)));
    ThemeModel::instance()->setTheme(AppTheme::fallback(dark ? Brightness::dark : Brightness::light), false);
    window.resize(420, 860);
    window.setColor(dark ? QColor(0x12, 0x12, 0x14) : QColor(0xf4, 0xf4, 0xf6));
    window.show();
    // A window that is never exposed does not render, so the test stops here and not at a later,
    // less clear check.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Deletes whatever the test left in pages while the window and engine still exist. A test that
  // deletes a page itself has to clear the list too, or the page would be deleted twice.
  void TearDown() override {
    for (QObject* o : pages) delete o;
    pages.clear();
  }

  // Creates the page from its URL, hands it the view model, fits it to the window and lets events
  // run so bindings and delegates settle. Returns null, with a test failure recorded, when the
  // component does not load or its root is not created. Readiness is checked right after
  // construction, so the URL must be one that loads synchronously.
  QQuickItem* load(const char* url, QObject* viewModel, QVariantMap props = {}) {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    props.insert(QStringLiteral("viewModel"), QVariant::fromValue(viewModel));
    // Initial properties are set before the bindings are first evaluated, so the page never runs a
    // binding against a missing view model.
    QObject* object = component.createWithInitialProperties(props);
    EXPECT_TRUE(object) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item) {
      // This sets the visual parent only and gives the window no ownership, which is why the item
      // is also recorded in pages.
      item->setParentItem(window.contentItem());
      item->setSize(window.size());
      pages.push_back(item);
    }
    pumpEvents(12);
    return item;
  }
  // Through the visual tree too: repeated delegates are not QObject children.
  static QQuickItem* find(QQuickItem* root, const char* name) {
    // Tries the QObject tree first, then walks the visual children depth first, repeating both
    // steps on each. The first match wins and the root itself is not tested. Null means the name
    // is nowhere below the root, which the editor test uses to prove that a size is not offered.
    if (auto* direct = root->findChild<QQuickItem*>(QLatin1String(name))) return direct;
    for (QQuickItem* child : root->childItems()) {
      if (child->objectName() == QLatin1String(name)) return child;
      if (QQuickItem* found = find(child, name)) return found;
    }
    return nullptr;
  }
  // Does nothing unless the variable names a folder, so ordinary runs skip the extra pumping.
  // Files are named by page, locale and theme, for example data_sync_en_dark.png. The folder has
  // to exist already, because saving an image does not create it.
  void shot(const QString& name) {
    const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    const auto [locale, dark] = GetParam();
    pumpEvents(20);
    window.grabWindow().save(QStringLiteral("%1/%2_%3_%4.png")
                                 .arg(dir, name, QLatin1String(locale), dark ? u"dark" : u"light"));
  }

  // Members are destroyed in reverse order, so the window goes before the engine.
  QQmlEngine engine;
  QQuickWindow window;
  std::vector<QObject*> pages;
};

TEST_P(SyncPagesQmlTest, DataSyncPageShowsRingsLinesAndSignedOutActions) {
  quotes::QuoteSyncProgress progress;
  progress.phase = quotes::SyncPhase::syncing;
  progress.total = 10;
  // The ring counts completed items, failures included: 2 succeeded and 1 failed make 3, shown as
  // "3/10".
  progress.completed = 3;
  progress.succeeded = 2;
  progress.failed = 1;
  ProviderContainer scope{{
      syncPendingCountProvider.overrideWithValue(std::int64_t{4}),
      syncDeadCountProvider.overrideWithValue(std::int64_t{2}),
      syncConflictCountProvider.overrideWithValue(std::int64_t{1}),
      syncStateProvider.overrideWithValue(std::optional<db::SyncStateRecord>{}),
      quotes::lastSyncReportProvider.overrideWithValue(std::optional<quotes::SyncReport>{}),
      quotes::marketQuoteSyncPendingProvider.overrideWithValue(quotes::MarketQuoteSyncPending{0}),
  }};
  // These two providers are not overridden but set through their notifiers, the way running code
  // would change them. The 150 unread mails are above what the badge spells out, hence "99+".
  scope.notifier(quotes::syncProgressProvider)->setState(progress);
  scope.notifier(mailUnreadProvider)->updateFromSync(MailPoll{QStringLiteral("active"), 150});
  auto* vm = new DataSyncPageViewModel(scope, new QmlPageBridge());
  pumpEvents(12);
  QQuickItem* page = load(kDataSyncPageUrl, vm);
  ASSERT_TRUE(page);
  pumpEvents(12);
  EXPECT_FALSE(vm->signedIn());
  EXPECT_FALSE(vm->snapshotRowsEnabled());
  EXPECT_EQ(vm->marketRing().value("text").toString(), "3/10");
  EXPECT_EQ(vm->mailRing().value("badge").toString(), "99+");
  // The sync state provider holds no record, so there is no cursor to show and the line ends in a
  // dash.
  EXPECT_TRUE(vm->cursorLine().endsWith(QStringLiteral("—")));
  QQuickItem* mailRing = find(page, "data_sync_page_mail_ring");
  ASSERT_TRUE(mailRing);
  EXPECT_EQ(mailRing->property("badge").toString(), "99+");
  EXPECT_DOUBLE_EQ(mailRing->width(), 104);
  QQuickItem* restore = find(page, "dataSyncRestoreSnapshot");
  ASSERT_TRUE(restore);
  // Restoring a snapshot needs an account, so the signed-out page still shows the row but keeps it
  // disabled.
  EXPECT_FALSE(restore->isEnabled());
  shot(QStringLiteral("data_sync"));
  // Taken down by hand in dependency order: the page that binds to the view model, then the view
  // model, and last the container it reads from, which is a local of this test. Leaving the page
  // to TearDown would delete it after the container.
  delete page;
  pages.clear();
  delete vm;
}

TEST_P(SyncPagesQmlTest, PairingPageShowsTheQrCodeAndCheckCodeOnBothSides) {
  PairingPageServices services;
  // The clock stands still at 1,000 ms and the invites expire at 600,000 ms, so nothing runs out
  // however slow the test machine is.
  services.nowMs = [] { return std::int64_t{1'000}; };
  services.createInvite = []() -> QCoro::Task<PairingInvite> { co_return sampleInvite(600'000); };
  // Echoes the pair id back and accepts any code, which is enough to bring the approver to its
  // second step.
  services.checkPairing = [](QString pairId, QString) -> QCoro::Task<PairingApprovalCheck> {
    co_return PairingApprovalCheck{pairId, 600'000};
  };
  PairingPageViewModel newDevice(true, services);
  QQuickItem* page = load(kPairingPageUrl, &newDevice);
  ASSERT_TRUE(page);
  newDevice.createInvite();
  pumpEvents(12);
  ASSERT_TRUE(newDevice.hasInvite());
  QQuickItem* qr = find(page, "pairingQr");
  ASSERT_TRUE(qr);
  // The page gets the code as a PNG data URL, so the image needs no file and no image provider.
  EXPECT_TRUE(qr->property("source").toString().startsWith(QStringLiteral("data:image/png;base64,")));
  QQuickItem* check = find(page, "pairingCheckCode");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->property("text").toString(), newDevice.checkCode());
  shot(QStringLiteral("pairing_new_device"));
  // The window shows one page at a time; the new device's page goes before the approver's is
  // loaded into the same place.
  delete page;
  pages.clear();

  // The same page and services serve both sides. The first constructor argument decides the role:
  // true creates an invite, false approves one.
  PairingPageViewModel approver(false, services);
  page = load(kPairingPageUrl, &approver);
  ASSERT_TRUE(page);
  approver.setPairIdInput(QStringLiteral("pair_7f3a9c"));
  approver.setCodeInput(QStringLiteral("482913"));
  approver.check();
  pumpEvents(12);
  EXPECT_TRUE(approver.sessionChecked());
  QQuickItem* typed = find(page, "pairingCheckCodeInput");
  ASSERT_TRUE(typed);
  EXPECT_TRUE(typed->isVisible());
  QQuickItem* approve = find(page, "pairingApprove");
  ASSERT_TRUE(approve);
  EXPECT_TRUE(approve->isVisible());
  EXPECT_FALSE(approve->isEnabled());  // until a code is typed
  // Twenty digits in groups of four, spaces included, are enough to enable the button.
  approver.setCheckCodeInput(QStringLiteral("0123 4567 8901 2345 6789"));
  pumpEvents(12);
  EXPECT_TRUE(approve->isEnabled());
  shot(QStringLiteral("pairing_approver"));
}

TEST_P(SyncPagesQmlTest, KeyGatePagesAndRecoveryPages) {
  // Built with no actions at all. The test only displays the pages and must not press their
  // buttons.
  SyncKeyGatePageViewModel gate({});
  QQuickItem* page = load(kSyncKeyGatePageUrl, &gate);
  ASSERT_TRUE(page);
  shot(QStringLiteral("key_gate"));
  delete page;
  pages.clear();
  // The error page shares the gate's view model but takes its message as a property of its own, so
  // load passes it in beside the view model.
  page = load(kSyncKeyGateErrorPageUrl, &gate, {{QStringLiteral("message"), QStringLiteral("Network unreachable")}});
  ASSERT_TRUE(page);
  EXPECT_EQ(find(page, "keyGateErrorMessage")->property("text").toString(), "Network unreachable");
  shot(QStringLiteral("key_gate_error"));
  delete page;
  pages.clear();

  RecoveryCodePageViewModel::Services recovery;
  // The phrase comes from a service on request. Until loadPhrase is called the page is in its
  // unloaded state, which the first recovery screenshot captures.
  recovery.recoveryPhrase = []() -> QCoro::Task<QString> { co_return QString::fromLatin1(kPhrase); };
  RecoveryCodePageViewModel show(recovery);
  page = load(kRecoveryCodePageUrl, &show);
  ASSERT_TRUE(page);
  shot(QStringLiteral("recovery_unloaded"));
  show.loadPhrase();
  pumpEvents(12);
  EXPECT_TRUE(show.loaded());
  EXPECT_TRUE(find(page, "recoveryPhrase")->property("text").toString().startsWith(QStringLiteral("abandon")));
  shot(QStringLiteral("recovery_revealed"));
  // Loading leaves the phrase revealed, so this first toggle hides it. The words must be gone from
  // the text property itself, not just covered on screen.
  show.toggleRevealed();
  pumpEvents(12);
  EXPECT_FALSE(find(page, "recoveryPhrase")->property("text").toString().contains(QStringLiteral("abandon")));
  shot(QStringLiteral("recovery_masked"));
  delete page;
  pages.clear();

  // The input is set before the page loads, in upper case. The field has to take up the text the
  // view model already holds.
  RecoveryCodeImportViewModel import({});
  import.setText(QString::fromLatin1(kPhrase).toUpper());
  page = load(kRecoveryImportPageUrl, &import);
  ASSERT_TRUE(page);
  EXPECT_EQ(find(page, "recoveryInput")->property("text").toString(), import.text());
  shot(QStringLiteral("recovery_import"));
}

TEST_P(SyncPagesQmlTest, DevicesPageListsDevicesWithoutRevokeForThisOne) {
  DevicesPageViewModel::Services services;
  services.listDevices = []() -> QCoro::Task<QList<AuthDevice>> {
    AuthDevice a;
    a.id = QStringLiteral("d1");
    a.name = QStringLiteral("Office desktop");
    a.platform = QStringLiteral("linux");
    // Marks the device the user is on, the one whose row should offer no revoke button in the
    // screenshot.
    a.current = true;
    a.lastSeenAt = 1'714'552'200'000'000;
    AuthDevice b;
    b.id = QStringLiteral("d2");
    // Markup in a device name makes the screenshot tell whether the row draws it as plain text.
    // This device also has no last-seen time set, so the row has to cope without one.
    b.name = QStringLiteral("<b>Old laptop</b>");
    b.platform = QStringLiteral("windows");
    co_return QList<AuthDevice>{a, b};
  };
  DevicesPageViewModel vm(services);
  QQuickItem* page = load(kDevicesPageUrl, &vm);
  ASSERT_TRUE(page);
  pumpEvents(12);
  EXPECT_EQ(vm.rowCount(), 2);
  shot(QStringLiteral("devices"));
}

// Without a Google client id the choice says, in the page's language, that
// it is unavailable here, and cannot be pressed.
TEST_P(SyncPagesQmlTest, GoogleSignInWithoutAClientIdSaysItIsUnavailable) {
  SyncSettingsViewModel::Services services;
  services.session = [] { return std::optional<AuthSession>(); };
  services.sessionLoading = [] { return false; };
  services.supportsGoogle = [] { return false; };
  services.supportsApple = [] { return false; };
  SyncSettingsViewModel vm(services);
  QQuickItem* page = load(kSyncSettingsPageUrl, &vm);
  ASSERT_TRUE(page);
  QQuickItem* google = find(page, "signInGoogle");
  ASSERT_TRUE(google);
  EXPECT_FALSE(google->isEnabled());
  // Both texts are looked up in the current language, so the check holds for English and Chinese
  // alike. The second comparison catches a translation that gives the unavailable text the same
  // wording as the normal button.
  EXPECT_EQ(google->property("title").toString(), L10n::instance()->property("cloudSyncGoogleUnavailable").toString());
  EXPECT_NE(google->property("title").toString(), L10n::instance()->property("cloudSyncSignInGoogle").toString());
  shot(QStringLiteral("sync_settings_google_unavailable"));
}

TEST_P(SyncPagesQmlTest, SyncSettingsSignedOutAndSignedIn) {
  std::optional<AuthSession> session;
  SyncSettingsViewModel::Services services;
  // Captured by reference: assigning the local session below is what signs the user in.
  services.session = [&] { return session; };
  services.sessionLoading = [] { return false; };
  services.supportsGoogle = [] { return true; };
  services.supportsApple = [] { return false; };
  SyncSettingsViewModel vm(services);
  QQuickItem* page = load(kSyncSettingsPageUrl, &vm);
  ASSERT_TRUE(page);
  shot(QStringLiteral("sync_settings_signed_out"));
  AuthSession s;
  s.user.id = QStringLiteral("u1");
  s.user.email = QStringLiteral("ada@example.com");
  s.workspace.name = QStringLiteral("Personal");
  s.device.id = QStringLiteral("dev_2f81");
  s.device.name = QStringLiteral("Office desktop");
  s.device.platform = QStringLiteral("linux");
  session = s;
  // The view model reads the session through a plain function that announces no changes, so it has
  // to be told to look again.
  vm.refresh();
  pumpEvents(12);
  QQuickItem* account = find(page, "syncSettingsAccount");
  ASSERT_TRUE(account);
  EXPECT_TRUE(account->isVisible());
  shot(QStringLiteral("sync_settings_signed_in"));
}

TEST_P(SyncPagesQmlTest, SyncDiagnosticsShowsStateCloudAndIssues) {
  db::SyncConflictRecord conflict;
  conflict.id = "cf_1";
  conflict.entity = "activity";
  conflict.entityId = "act_92";
  conflict.remotePayload = R"({"id":"act_92","amount":"12.50"})";
  conflict.createdAt = db::UnixTime(1'714'545'000);
  db::SyncOutboxRecord dead;
  dead.id = "o1";
  dead.entity = "asset";
  dead.entityId = "as_7";
  dead.status = "dead";
  dead.lastError = "<i>rejected</i> by server";
  db::SyncStateRecord state;
  // The cloud's latest sequence is 130 in the cursor summary below, so this device is 12 behind
  // and lagging() is true.
  state.cursor = 118;
  state.lastPushAt = db::UnixTime(1'714'545'000);
  // Stored in the text form SyncStuckEvent itself writes. The view model has to recognise that
  // form to get the event id out and word the error in the user's language, so the id must appear
  // on the page and the raw reason must not.
  state.lastError = SyncStuckEvent{"ev_bad7", 4, SyncEventCheck::authentication, "authentication failed"}.message();
  ProviderContainer scope{{
      syncCursorProvider.overrideWithValue(SyncCursorSummary{130, 100, std::nullopt}),
      syncStatusProvider.overrideWithValue(SyncStatusSummary{125, 118, 118, 900, 90}),
      syncStateProvider.overrideWithValue(std::optional<db::SyncStateRecord>(state)),
      syncDiagnosticsConflictsProvider.overrideWithValue(std::vector<db::SyncConflictRecord>{conflict}),
      syncDiagnosticsDeadLettersProvider.overrideWithValue(std::vector<db::SyncOutboxRecord>{dead}),
  }};
  SyncDiagnosticsViewModel::Services services;
  // Signed in, since the cloud section is part of what this page shows. The actions are left unset
  // because the test opens a conflict but never settles one.
  services.signedIn = [] { return true; };
  SyncDiagnosticsViewModel vm(scope, false, services);
  pumpEvents(12);
  QQuickItem* page = load(kSyncDiagnosticsPageUrl, &vm);
  ASSERT_TRUE(page);
  EXPECT_TRUE(vm.lagging());
  // A stuck sync names its event on the page, in the user's language.
  QQuickItem* lastError = find(page, "syncDiagnosticsLastError");
  ASSERT_TRUE(lastError);
  EXPECT_TRUE(lastError->isVisible());
  EXPECT_EQ(lastError->property("text").toString(), vm.lastErrorLine());
  EXPECT_TRUE(vm.lastErrorLine().contains(QStringLiteral("ev_bad7"))) << vm.lastErrorLine().toStdString();
  EXPECT_FALSE(vm.lastErrorLine().contains(QStringLiteral("authentication failed"))) << vm.lastErrorLine().toStdString();
  shot(QStringLiteral("sync_diagnostics"));
  QQuickItem* flick = find(page, "conflictRow");
  ASSERT_TRUE(flick);
  // Emits the row's signal directly, so the test does not depend on where the row lies in the
  // scrolled page.
  QMetaObject::invokeMethod(flick, "clicked");
  // Real time has to pass here for the sheet to be in place before the screenshot.
  QTest::qWait(400);
  shot(QStringLiteral("sync_diagnostics_conflict_sheet"));
}

TEST_P(SyncPagesQmlTest, DataSyncWidgetSmallAndMedium) {
  // Holds a small and a wide widget on the same view model at the same spot. The compact flag
  // shows exactly one of them, so changing the size in the view model switches the layout without
  // loading anything anew.
  constexpr const char* kHost = R"(
import QtQuick
import "qrc:/cindral/features/data_sync/presentation"
Item {
    property var viewModel
    DataSyncWidget { objectName: "widget"; x: 16; y: 16; width: 180; height: 180; model: viewModel; visible: viewModel.compact }
    DataSyncWidget { objectName: "wide"; x: 16; y: 16; width: 388; height: 150; model: viewModel; visible: !viewModel.compact }
}
)";
  data_sync::DataSyncWidgetViewModel vm(false);
  vm.setMail({true, 150, false});
  data_sync::CloudEventsRingState events;
  events.signedIn = false;
  vm.setEvents(events);
  QQmlComponent component(&engine);
  // Inline QML has no location of its own, so it is given a URL as its base.
  component.setData(kHost, QUrl(QStringLiteral("qrc:/widget_host.qml")));
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  QObject* object = component.createWithInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&vm)}});
  auto* host = qobject_cast<QQuickItem*>(object);
  ASSERT_TRUE(host);
  host->setParentItem(window.contentItem());
  host->setSize(window.size());
  pages.push_back(host);
  pumpEvents(12);
  // Hidden items are searched too, and find returns the first ring of this name. Either widget
  // would do, as both read the same model.
  QQuickItem* mail = find(host, "data_sync_ring_mail");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->property("badge").toString(), "99+");
  shot(QStringLiteral("data_sync_widget_small"));
  vm.setSize(QStringLiteral("medium"));
  pumpEvents(12);
  shot(QStringLiteral("data_sync_widget_medium"));
}

// The dashboard's view of the kind as the widget host creates it: context,
// view model (none in a gallery without providers) and host.
TEST_P(SyncPagesQmlTest, DataSyncDashboardWidgetThroughTheHostContract) {
  static const bool registered = [] {
    dashboard::registerDashboardQmlTypes();
    dashboard::registerDataSyncDashboardWidget();
    return true;
  }();
  (void)registered;
  QQmlComponent component(&engine, QUrl(QString::fromLatin1(dashboard::kDataSyncWidgetUrl)));
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  // Creates the widget with the context map the dashboard would pass. A null view model means a
  // gallery, so the preview flag follows from it and cannot contradict it. The item is recorded in
  // pages and null is returned if creation failed, which the callers assert.
  const auto make = [&](const QString& size, double x, double width, double height, QObject* viewModel) {
    const QVariantMap context{{"id", "w1"},       {"kind", "data_sync"}, {"size", size},
                              {"accentColor", QVariant()}, {"preview", viewModel == nullptr},
                              {"editing", false}, {"title", "Data sync"}};
    QObject* object = component.createWithInitialProperties(
        {{"widgetContext", context}, {"viewModel", QVariant::fromValue(viewModel)}});
    auto* item = qobject_cast<QQuickItem*>(object);
    EXPECT_TRUE(item) << component.errorString().toStdString();
    if (!item) return item;
    item->setParentItem(window.contentItem());
    item->setPosition({x, 16});
    item->setSize({width, height});
    pages.push_back(item);
    return item;
  };
  // Galleries: the fixed preview rings, small and medium.
  QQuickItem* small = make(QStringLiteral("small"), 16, 180, 180, nullptr);
  ASSERT_TRUE(small);
  pumpEvents(12);
  QQuickItem* market = find(small, "data_sync_ring_market");
  ASSERT_TRUE(market);
  EXPECT_EQ(market->property("label").toString(), "12/15");
  EXPECT_TRUE(market->property("showLabel").toBool());
  // A preview has nothing to act on, so its rings must not take taps.
  EXPECT_FALSE(market->property("tappable").toBool());
  QQuickItem* enter = find(small, "data_sync_ring_enter");
  ASSERT_TRUE(enter);
  EXPECT_FALSE(enter->property("showLabel").toBool());  // the open ring shows its icon only
  shot(QStringLiteral("data_sync_dashboard_small"));
  // Clears the small widget away, so the medium one is alone in the window and its screenshot.
  for (QObject* o : pages) delete o;
  pages.clear();

  QQuickItem* medium = make(QStringLiteral("medium"), 16, 388, 180, nullptr);
  ASSERT_TRUE(medium);
  pumpEvents(12);
  market = find(medium, "data_sync_ring_market");
  ASSERT_TRUE(market);
  EXPECT_FALSE(market->property("showLabel").toBool());  // the text sits under the ring
  shot(QStringLiteral("data_sync_dashboard_medium"));
  for (QObject* o : pages) delete o;
  pages.clear();

  // A live view model: a tap leaves edit mode before it acts.
  QQmlComponent hostComponent(&engine);
  // A minimal widget host: it offers the one function the widget calls and counts the calls in a
  // property the test can read.
  hostComponent.setData("import QtQuick\nItem { property int exits: 0; function exitEditing() { exits++ } }",
                        QUrl(QStringLiteral("qrc:/fake_widget_host.qml")));
  std::unique_ptr<QObject> widgetHost(hostComponent.create());
  ASSERT_TRUE(widgetHost);
  data_sync::DataSyncWidgetViewModel live(false);
  live.setSize(QStringLiteral("small"));
  QQuickItem* widget = make(QStringLiteral("small"), 16, 180, 180, &live);
  ASSERT_TRUE(widget);
  // Set after creation, as the widget host is not among the initial properties. It has to be in
  // place before the tap, or the call to leave edit mode would have no target.
  widget->setProperty("widgetHost", QVariant::fromValue(qobject_cast<QQuickItem*>(widgetHost.get())));
  pumpEvents(12);
  std::vector<data_sync::RingTap> taps;
  QObject::connect(&live, &data_sync::DataSyncWidgetViewModel::requested,
                   [&](data_sync::RingTap tap) { taps.push_back(tap); });
  enter = find(widget, "data_sync_ring_enter");
  ASSERT_TRUE(enter);
  EXPECT_TRUE(enter->property("tappable").toBool());
  // One tap must give exactly one exit from edit mode and one request to open data sync.
  QMetaObject::invokeMethod(enter, "tapped");
  EXPECT_EQ(widgetHost->property("exits").toInt(), 1);
  EXPECT_EQ(taps, std::vector<data_sync::RingTap>{data_sync::RingTap::openDataSync});
}

TEST_P(SyncPagesQmlTest, DataSyncEditorPageOffersTwoSizesAndItsPreviewFollows) {
  // The dashboard widget test keeps a static of its own, so in one process these registrations can
  // run a second time and have to tolerate it.
  static const bool registered = [] {
    dashboard::registerDashboardQmlTypes();
    dashboard::registerDataSyncDashboardWidget();
    return true;
  }();
  (void)registered;
  dashboard::WidgetEditorServices services;
  // Saving and messages do nothing: the test changes the size in the editor but never saves.
  services.updateWidget = [](dashboard::DashboardWorkspaceController::WidgetUpdate) -> QCoro::Task<void> { co_return; };
  services.showMessage = [](const QString&, bool) {};
  dashboard::WidgetEditorArgs args;
  args.instanceId = "new";
  auto* editor = new dashboard::DataSyncEditorModel(args, dashboard::dashboardWidgetRegistry(),
                                                    dashboard::DashboardWorkspace{}, services);
  QQuickItem* page = load(dashboard::kDataSyncEditorPageUrl, editor);
  // Recorded after the page, so TearDown deletes the page first and the editor it binds to second.
  // It comes before the assertion so that the editor is freed even when the page failed to load.
  pages.push_back(editor);
  ASSERT_TRUE(page);
  EXPECT_TRUE(find(page, "data_sync_size_small"));
  EXPECT_TRUE(find(page, "data_sync_size_medium"));
  EXPECT_FALSE(find(page, "data_sync_size_large"));
  ASSERT_TRUE(find(page, "data_sync_ring_market"));
  shot(QStringLiteral("data_sync_editor_small"));
  // The size is set on the frame, not on the preview; the check below proves that the editor
  // passes it on.
  editor->frame()->setSize(QStringLiteral("medium"));
  pumpEvents(12);
  EXPECT_FALSE(editor->preview()->compact());
  shot(QStringLiteral("data_sync_editor_medium"));
}

// Two languages times two themes: each parameterised test above runs four times.
INSTANTIATE_TEST_SUITE_P(Looks, SyncPagesQmlTest,
                         ::testing::Values(std::pair{"en", false}, std::pair{"en", true}, std::pair{"zh", false},
                                           std::pair{"zh", true}));

TEST(PairingQrTest, EncodesThePayloadWithAQuietZone) {
  const QString payload = QStringLiteral(R"({"pairId":"p1","code":"123456","v":1})");
  const QImage image = pairingQrImage(payload);
  ASSERT_FALSE(image.isNull());
  // Version 3 at medium correction holds the payload: 29 modules plus 2 x 4 quiet.
  EXPECT_EQ(image.width(), image.height());
  // The lower bound is the smallest QR code, 21 modules a side, plus 4 quiet modules on either
  // edge. It stays valid if a different version is chosen for the payload.
  EXPECT_GE(image.width(), 21 + 8);
  // The quiet zone is white and the finder pattern's corner black.
  EXPECT_EQ(qGray(image.pixel(0, 0)), 255);
  // One pixel stands for one module here: pixels 0 to 3 are the quiet zone, so (3, 3) is its last
  // and (4, 4) the first module of the code.
  EXPECT_EQ(qGray(image.pixel(3, 3)), 255);
  EXPECT_EQ(qGray(image.pixel(4, 4)), 0);
  // An empty payload gives a null image, not a code that encodes nothing.
  EXPECT_TRUE(pairingQrImage(QString()).isNull());
  EXPECT_TRUE(pairingQrDataUrl(payload).startsWith(QStringLiteral("data:image/png;base64,")));
}

}  // namespace
}  // namespace cindral::sync
