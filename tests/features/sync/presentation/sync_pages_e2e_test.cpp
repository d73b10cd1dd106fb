// End to end through the sync pages' view models: two devices, each with the
// application's own provider graph over a real database file, against the
// fake sync server. Device A signs in from the sync settings page and syncs
// from the data sync page; device B signs in to the same account, is held at
// the key gate, pairs with A through both pairing pages and, let in, syncs
// A's rows down.

#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include <memory>

#include "core/routing/route_matcher.h"
#include "core/config/config_providers.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/database/tables/platform_records.h"
#include "core/logging/logging_providers.h"
#include "core/network/interceptors/network_providers.h"
#include "core/network/support/network_test_support.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "core/security_storage/in_memory_secure_store.h"
#include "core/security_storage/secure_storage_providers.h"
#include "core/security_storage/secure_storage_service.h"
#include "core/widgets/page_services.h"
#include "features/auth/presentation/account_sign_in_dialog.h"
#include "features/sync/application/sync_providers.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "features/sync/presentation/data_sync_page_view_model.h"
#include "features/sync/presentation/pairing_page_view_model.h"
#include "features/sync/presentation/sync_diagnostics_view_model.h"
#include "features/sync/presentation/sync_key_gate_host.h"
#include "features/sync/presentation/sync_key_gate_pages.h"
#include "features/sync/presentation/sync_route_pages.h"
#include "features/sync/presentation/sync_settings_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/fake_sync_server.h"

namespace cindral::sync {
namespace {

using db::DatabaseSession;
using db::UnixTime;
using db::testing::pumpUntil;
using cindral::testing::waitTask;

constexpr int kWaitMs = 15000;

// One installation: its database file, secrets, preferences and the whole
// provider graph of the application on them.
struct PageDevice {
  std::shared_ptr<db::AppDatabase> database;
  std::shared_ptr<cindral::testing::InMemorySecureStore> secrets =
      std::make_shared<cindral::testing::InMemorySecureStore>();
  std::shared_ptr<PreferencesService> preferences = std::make_shared<PreferencesService>(
      std::make_shared<InMemoryPreferencesStore>(), AppLogger::named(QStringLiteral("Cindral.偏好设置")));
  std::unique_ptr<ProviderContainer> scope;
  std::vector<std::unique_ptr<QObject>> pages;

  template <class T>
  T* keep(QObject* page) {
    pages.emplace_back(page);
    return qobject_cast<T*>(page);
  }
};

class SyncPagesEndToEndTest : public db::testing::DaoTest {
 protected:
  static constexpr const char* kAccount = "me@example.com";
  static constexpr const char* kPassword = "correct horse";

  void SetUp() override {
    DaoTest::SetUp();
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    server.addAccount(kAccount, kPassword, "user_1", "ws_1");
  }
  void TearDown() override {
    for (PageDevice* d : {&a, &b}) {
      d->pages.clear();
      d->scope.reset();
      if (d->database) waitTask(d->database->close());
    }
    DaoTest::TearDown();
  }

  void start(PageDevice& d, const QString& name) {
    d.database = open(std::nullopt, name);
    auto secure = std::make_shared<SecureStorageService>(d.secrets, std::nullopt);
    auto database = d.database;
    d.scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral"))),
        appEnvProvider.overrideWithValue(AppEnv{AppEnvironment::dev, server.baseUrl()}),
        preferencesServiceProvider.overrideWithValue(d.preferences),
        secureStorageServiceProvider.overrideWithValue(secure),
        db::databaseStateProvider.overrideWith([database] { return std::make_shared<db::DatabaseState>(database); }),
        networkInfoProvider.overrideWithValue(
            std::shared_ptr<NetworkInfo>(std::make_shared<cindral::testing::FakeNetworkInfo>())),
    });
  }

  // Signs in from the sync settings page with the account dialog answered.
  SyncSettingsViewModel* signIn(PageDevice& d) {
    auto* settings = d.keep<SyncSettingsViewModel>(makeSyncSettingsViewModel(
        *d.scope, []() -> QCoro::Task<std::optional<AccountCredentials>> {
          co_return AccountCredentials{QString::fromLatin1(kAccount), QString::fromLatin1(kPassword)};
        }));
    EXPECT_TRUE(pumpUntil([&] { return !settings->loading(); }, kWaitMs));
    EXPECT_FALSE(settings->signedIn());
    waitTask(settings->signInWithAccountTask());
    EXPECT_TRUE(pumpUntil([&] { return settings->signedIn(); }, kWaitMs)) << settings->errorText().toStdString();
    return settings;
  }

  // A ledger written the way the application writes it: each row with its outbox change.
  static void recordLedger(PageDevice& d) {
    auto outbox = d.scope->read(syncOutboxServiceProvider);
    waitTask(outbox->transaction([outbox](DatabaseSession& s) {
      s.insert(db::PlatformRecordsTable(),
               db::PlatformRecordsCompanion::insert("pl_1", "Broker", UnixTime(1000), UnixTime(1000)));
      outbox->recordPlatform(s, s.select(db::PlatformRecordsTable(), "WHERE id = 'pl_1'").front());
      for (const std::string id : {"acc_1", "acc_2"}) {
        s.insert(db::AccountRecordsTable(), account(id));
        const std::vector<db::SqlValue> args{id};
        outbox->recordAccount(s, s.select(db::AccountRecordsTable(), "WHERE id = ?", args).front());
      }
    }));
  }

  static std::pair<std::vector<db::PlatformRecord>, std::vector<db::AccountRecord>> rowsOf(PageDevice& d) {
    return waitTask(d.database->run([](DatabaseSession& s) {
      return std::pair(s.select(db::PlatformRecordsTable(), "ORDER BY id"),
                       s.select(db::AccountRecordsTable(), "ORDER BY id"));
    }));
  }

  cindral::testing::FakeSyncServer server;
  PageDevice a;
  PageDevice b;
};

TEST_F(SyncPagesEndToEndTest, ASyncsFromThePageAndBPairsThroughTheGateAndEndsWithARows) {
  // --- Device A: sign in, let the gate register the new key, sync from the page.
  start(a, QStringLiteral("device_a"));
  signIn(a);
  SyncKeyGateHostModel gateA(*a.scope);
  ASSERT_TRUE(pumpUntil([&] { return server.keyFingerprint("ws_1").has_value() && gateA.screen() == "none"; },
                        kWaitMs))
      << gateA.screen().toStdString() << " " << gateA.message().toStdString();

  recordLedger(a);
  auto* pageA = a.keep<DataSyncPageViewModel>(new DataSyncPageViewModel(*a.scope, new QmlPageBridge()));
  ASSERT_TRUE(pumpUntil([&] { return pageA->signedIn(); }, kWaitMs));
  QStringList messagesA;
  QObject::connect(qobject_cast<QmlPageBridge*>(pageA->bridge()), &QmlPageBridge::snackbarRequested,
                   [&](const QString& text, bool) { messagesA << text; });
  pageA->syncNow();
  ASSERT_TRUE(pumpUntil([&] { return !messagesA.isEmpty(); }, kWaitMs));
  // The pull of the same run counts A's own events back; only the push matters here.
  EXPECT_TRUE(messagesA.front().startsWith("Sync complete: 3 pushed")) << messagesA.front().toStdString();
  EXPECT_EQ(server.events("ws_1").size(), 3u);
  // Nothing readable reaches the server.
  for (const auto& e : server.events("ws_1")) EXPECT_EQ(e.event.dump().find("Broker"), std::string::npos);

  // --- Device B: the same account on a new device, held at the gate.
  start(b, QStringLiteral("device_b"));
  signIn(b);
  EXPECT_EQ(server.signedInDevices(), (std::vector<std::string>{"dev_1", "dev_2"}));
  SyncKeyGateHostModel gateB(*b.scope);
  ASSERT_TRUE(pumpUntil([&] { return gateB.screen() == "gate"; }, kWaitMs))
      << gateB.screen().toStdString() << " " << gateB.message().toStdString();
  EXPECT_TRUE(rowsOf(b).second.empty());

  // The gate opens the pairing page as the new device.
  int ticket = -1;
  PairingPageViewModel* pairingB = nullptr;
  QObject::connect(&gateB, &SyncKeyGateHostModel::pageRequested, [&](int t, const QString& url, QObject* model) {
    ticket = t;
    EXPECT_EQ(url, kPairingPageUrl);
    pairingB = qobject_cast<PairingPageViewModel*>(model);
  });
  auto* gatePage = qobject_cast<SyncKeyGatePageViewModel*>(gateB.gatePage());
  ASSERT_NE(gatePage, nullptr);
  gatePage->pair();
  ASSERT_TRUE(pumpUntil([&] { return pairingB != nullptr; }, kWaitMs));
  ASSERT_TRUE(pairingB->newDevice());
  QObject::connect(pairingB, &PairingPageViewModel::done, &gateB, [&](bool result) { gateB.finishPage(ticket, result); });
  QStringList messagesB;
  QObject::connect(pairingB, &PairingPageViewModel::message, [&](const QString& text) { messagesB << text; });
  waitTask(pairingB->createInviteTask());
  ASSERT_TRUE(pairingB->hasInvite()) << messagesB.join(" | ").toStdString();
  EXPECT_EQ(pairingB->code().size(), 6);

  // Refresh before A approved: still waiting.
  waitTask(pairingB->refreshTask());
  EXPECT_FALSE(pairingB->completed());
  EXPECT_EQ(messagesB.value(0), "Waiting for approval…");

  // Device A approves from the route's pairing page with the check code typed from B.
  auto* pairingA = a.keep<PairingPageViewModel>(makePairingPageViewModel(*a.scope, router::RouteMatch{}));
  ASSERT_FALSE(pairingA->newDevice());
  QStringList approvals;
  QObject::connect(pairingA, &PairingPageViewModel::message, [&](const QString& text) { approvals << text; });
  pairingA->setPairIdInput(pairingB->pairId());
  pairingA->setCodeInput(pairingB->code());
  waitTask(pairingA->checkTask());
  ASSERT_TRUE(pairingA->sessionChecked()) << approvals.join(" | ").toStdString();
  // The user types the check code B shows.
  pairingA->setCheckCodeInput(pairingB->checkCode());
  waitTask(pairingA->approveTask());
  EXPECT_EQ(approvals, QStringList{"Device paired"});

  // B fetches the key, finishes with "Done" and the gate lets it in.
  waitTask(pairingB->refreshTask());
  ASSERT_TRUE(pairingB->completed()) << messagesB.join(" | ").toStdString();
  pairingB->finish();
  ASSERT_TRUE(pumpUntil([&] { return gateB.screen() == "none"; }, kWaitMs))
      << gateB.screen().toStdString() << " " << gateB.message().toStdString();

  // --- B syncs from its data sync page and holds A's rows.
  auto* pageB = b.keep<DataSyncPageViewModel>(new DataSyncPageViewModel(*b.scope, new QmlPageBridge()));
  ASSERT_TRUE(pumpUntil([&] { return pageB->signedIn(); }, kWaitMs));
  QStringList messagesPageB;
  QObject::connect(qobject_cast<QmlPageBridge*>(pageB->bridge()), &QmlPageBridge::snackbarRequested,
                   [&](const QString& text, bool) { messagesPageB << text; });
  pageB->syncNow();
  ASSERT_TRUE(pumpUntil([&] { return !messagesPageB.isEmpty(); }, kWaitMs));
  EXPECT_EQ(messagesPageB.front(), "Sync complete: 0 pushed, 3 pulled");
  const auto rowsA = rowsOf(a);
  const auto rowsB = rowsOf(b);
  EXPECT_EQ(rowsA.second.size(), 2u);
  EXPECT_TRUE(rowsA == rowsB);

  // --- The server hands B an event that does not open: B's page and its
  // diagnostics say which, why, and what to do.
  cindral::testing::FakeSyncServer::Json bad = server.events("ws_1").front().event;
  bad["id"] = "ev_bad";
  bad["entityId"] = "pl_other";
  server.appendEvent("ws_1", "dev_1", bad);
  messagesPageB.clear();
  pageB->syncNow();
  ASSERT_TRUE(pumpUntil([&] { return !messagesPageB.isEmpty(); }, kWaitMs));
  const QString expected = QStringLiteral(
      "Sync stopped at event ev_bad (sequence 4): it failed authentication: it was sealed with another sync key or "
      "changed on the server. Make sure this device has the workspace's sync key");
  ASSERT_TRUE(pumpUntil([&] { return pageB->syncErrorLine().startsWith(expected); }, kWaitMs))
      << pageB->syncErrorLine().toStdString();
  std::unique_ptr<QObject> diagnostics(makeSyncDiagnosticsViewModel(*b.scope, false));
  auto* diagnosticsB = qobject_cast<SyncDiagnosticsViewModel*>(diagnostics.get());
  ASSERT_NE(diagnosticsB, nullptr);
  EXPECT_TRUE(pumpUntil([&] { return diagnosticsB->lastErrorLine().contains(expected); }, kWaitMs))
      << diagnosticsB->lastErrorLine().toStdString();
}

}  // namespace
}  // namespace cindral::sync
