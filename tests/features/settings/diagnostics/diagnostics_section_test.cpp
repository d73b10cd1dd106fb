// The diagnostics hub's view model: its rows, the network self-check
// against a loopback server, the database self-check, freshness and
// clearing the projection cache.
#include "features/settings/diagnostics/presentation/diagnostics_section_view_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVariantMap>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/database_check_store.h"
#include "core/diagnostics/api_client.h"
#include "core/diagnostics/diagnostics_providers.h"
#include "core/network/interceptors/create_http_client.h"
#include "core/network/support/network_test_support.h"
#include "features/portfolio/data/freshness_service.h"
#include "features/settings/diagnostics/diagnostics_fixture.h"
#include "support/test_http_server.h"

namespace cindral::diagnostics {
namespace {

using namespace std::chrono_literals;
using cindral::testing::ScriptedReply;
using cindral::testing::TestHttpServer;
using testing::DiagnosticsTest;
using testing::pumpUntil;
using testing::waitTask;

// Drives the hub's view model against a temporary database and an HTTP client pointed at a
// loopback server, then checks its rows, the signals it emits and what it leaves in the tables.
// SetUp swaps the base container for one that also supplies a diagnostics service built on that
// client and database. Tests create the view model from this container and attach signal spies
// before acting, because a spy records only what is emitted after it is attached.
class DiagnosticsSectionTest : public DiagnosticsTest {
 protected:
  static void SetUpTestSuite() { cindral::testing::useNoProxy(); }
  void SetUp() override {
    // The base set-up has to run first: it opens the store whose database the service and the new
    // container use.
    DiagnosticsTest::SetUp();
    HttpClientTimings t;
    // A one-second receive timeout and an empty retry list keep a failing check short.
    t.receiveTimeout = 1000ms;
    t.retryDelays = {};
    auto client = createHttpClient(cindral::testing::testEnv(server.baseUrl()), cindral::testing::networkLogger(),
                                   std::make_shared<cindral::testing::FakeNetworkInfo>(),
                                   std::make_shared<cindral::testing::FakeSecureStorage>(), t);
    auto service = std::make_shared<DiagnosticsService>(
        std::make_shared<db::AppKvDatabaseCheckStore>(db::appKvDao(*store->db)), std::make_shared<ApiClient>(client),
        AppLogger::named("Cindral.诊断"));
    // This assignment destroys the base container. Its overrides do not carry over, so the
    // database and logger are given again beside the service.
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::databaseStateProvider.overrideWith(
            [database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral"))),
        diagnosticsServiceProvider.overrideWithValue(service)});
  }
  static QVariantMap row(const DiagnosticsSectionViewModel& vm, const QString& key) {
    for (const auto& r : vm.rows())
      if (r.toMap().value("key") == key) return r.toMap();
    // A missing key gives an empty map, whose values read as an empty string or false, so a wrong
    // key fails the expectation instead of crashing.
    return {};
  }
  // As a member, the server is up before SetUp asks for its address and outlives the container
  // that TearDown drops.
  TestHttpServer server;
};

TEST_F(DiagnosticsSectionTest, RowsInOrderWithTheFreshnessCounts) {
  store->account("acc");
  store->asset("A");
  DiagnosticsSectionViewModel vm(*scope);
  const auto rows = vm.rows();
  // An assertion rather than an expectation, because the indexes up to 18 below would be out of
  // range on a shorter list.
  ASSERT_EQ(rows.size(), 19);
  EXPECT_EQ(rows[0].toMap().value("title").toString(), "Network self-check");
  EXPECT_EQ(rows[2].toMap().value("kind").toString(), "card");
  EXPECT_EQ(rows[3].toMap().value("subtitle").toString(), "Page 1");
  EXPECT_EQ(rows[15].toMap().value("title").toString(), "Holdings snapshots");
  EXPECT_TRUE(rows[17].toMap().value("chevron").toBool());
  EXPECT_FALSE(rows[18].toMap().value("chevron").toBool());  // clearing the cache is the last row

  // Freshness loads after the view model is built, so the counts in the subtitle can be checked
  // only once it is in.
  ASSERT_TRUE(pumpUntil([&] { return vm.freshnessLoaded(); }, 20000));
  EXPECT_EQ(row(vm, "quoteHealth").value("subtitle").toString(), "1 stale accounts · 1 stale assets");
  QSignalSpy dialogs(&vm, &DiagnosticsSectionViewModel::freshnessDialogRequested);
  vm.activate("quoteHealth");
  ASSERT_EQ(dialogs.size(), 1);
  // The test adds no activity or quote, so a dash stands where the number of days would be. The
  // lines are the signal's second argument.
  EXPECT_EQ(dialogs[0][1].toStringList(), (QStringList{"Stale account: acc · -d", "Stale asset: A · -d"}));

  QSignalSpy routes(&vm, &DiagnosticsSectionViewModel::routeRequested);
  vm.activate("health");
  vm.activate("imports");
  ASSERT_EQ(routes.size(), 2);
  EXPECT_EQ(routes[0][0].toString(), "/settings/health");
  EXPECT_EQ(routes[1][0].toString(), "/settings/imports");
}

TEST(FreshnessLinesTest, NothingStaleGivesNoLine) {
  // This test does not use the fixture, so it installs the English texts itself.
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  portfolio::FreshnessReport report;
  report.accounts.push_back({"a", db::UnixTime(1), 2, false});
  report.assets.push_back({"x", db::UnixTime(1), 9, true});
  // The stale flag decides, not the age: the account at 2 days is not flagged and gives no line,
  // while the flagged asset gives "9d". Clearing that flag below leaves nothing.
  EXPECT_EQ(freshnessLines(report), QStringList{"Stale asset: x · 9d"});
  report.assets[0].stale = false;
  EXPECT_TRUE(freshnessLines(report).isEmpty());
}

TEST_F(DiagnosticsSectionTest, NetworkCheckAgainstTheLoopbackServer) {
  DiagnosticsSectionViewModel vm(*scope);
  QSignalSpy snacks(&vm, &DiagnosticsSectionViewModel::snackbarRequested);
  server.script("/v1/health", {ScriptedReply::json(200, R"({"url":"https://api.example.test"})", 200)});
  // The task is kept rather than awaited, so the busy state can be seen while the request is still
  // pending.
  auto task = vm.runNetworkCheck();
  EXPECT_TRUE(vm.networkRunning());
  EXPECT_TRUE(row(vm, "network").value("busy").toBool());
  vm.activate("network");  // ignored while running
  waitTask(std::move(task));
  EXPECT_FALSE(vm.networkRunning());
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_EQ(snacks[0][0].toString(), "Connection successful.");
  // One request in all shows that the second activation was dropped and not queued.
  EXPECT_EQ(server.requestsTo("/v1/health").size(), 1);

  server.script("/v1/health", {ScriptedReply::json(500, "{}")});
  waitTask(vm.runNetworkCheck());
  ASSERT_EQ(snacks.size(), 2);
  EXPECT_TRUE(snacks[1][0].toString().startsWith("Connection failed: ")) << snacks[1][0].toString().toStdString();
  // The second argument marks the message as an error.
  EXPECT_TRUE(snacks[1][1].toBool());
}

TEST_F(DiagnosticsSectionTest, DatabaseCheckAndClearingTheCache) {
  DiagnosticsSectionViewModel vm(*scope);
  QSignalSpy snacks(&vm, &DiagnosticsSectionViewModel::snackbarRequested);
  waitTask(vm.runDatabaseCheck());
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_TRUE(snacks[0][0].toString().startsWith("Database read/write succeeded: ")) << snacks[0][0].toString().toStdString();
  // The self-check really writes: its key is still in the table afterwards.
  EXPECT_EQ(store->count("app_kv", "key = 'last_database_check'"), 1);

  // A planted row gives the clearing something to delete; its scope is then counted to show it has
  // gone.
  store->exec("INSERT INTO projection_state_records (scope, version, failed_version, updated_at) VALUES ('x', 1, 0, 1)");
  waitTask(vm.clearProjectionCache());
  EXPECT_EQ(store->count("projection_state_records", "scope = 'x'"), 0);
  ASSERT_EQ(snacks.size(), 2);
  EXPECT_EQ(snacks[1][0].toString(), "Projection cache cleared");
}

}  // namespace
}  // namespace cindral::diagnostics
