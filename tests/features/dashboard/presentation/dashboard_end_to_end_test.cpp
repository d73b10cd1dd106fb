// End to end on real files: widgets placed, dragged and resized through the
// dashboard view come back the same per orientation after closing and
// reopening, and the upload from the cloud sync page leaves its outbox record
// in the database file.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "core/preferences/settings_preferences_store.h"
#include "features/dashboard/data/dashboard_sync_service.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/presentation/dashboard_grid_controller.h"
#include "features/dashboard/presentation/dashboard_sync_page_view_model.h"
#include "features/dashboard/presentation/dashboard_view_model.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"

namespace cindral::dashboard {
namespace {

using O = DashboardOrientation;
using S = DashboardWidgetSize;

// Runs a fixed eight rounds because work handled in one round may queue more for the next. It does
// not wait for a result; the upload below uses pumpUntil for that.
void pumpE2e() {
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
}

// Finishes at once, so the page can call pullOnly without reaching a remote store.
QCoro::Task<void> noPull() { co_return; }

// Keeps what must outlast a provider container: the temporary directory with the preferences file,
// and the base fixture's db. A test can therefore drop the container and call openScope again on
// the same stored data. View models refer to the container, so they have to be destroyed before
// scope is reset.
class DashboardFilesTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    // A fatal failure here skips the test body, but TearDown still runs; resetting the empty scope
    // is then harmless.
    ASSERT_TRUE(iniDir.isValid());
    openScope();
  }
  void TearDown() override {
    // The container's providers were given db, so it goes before the base fixture takes the
    // database down.
    scope.reset();
    DaoTest::TearDown();
  }
  void openScope() {
    // Each call makes a new service over the same ini path. The load is awaited before the
    // container exists, so providers start from the stored values.
    preferences = std::make_shared<PreferencesService>(
        std::make_shared<SettingsPreferencesStore>(iniDir.filePath(QStringLiteral("prefs.ini"))),
        AppLogger::named("Cindral.偏好"));
    db::testing::waitTask(preferences->load());
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::appDatabaseProvider.overrideWithValue(db),
        preferencesServiceProvider.overrideWithValue(preferences),
    });
  }
  // The window size picks the orientation: 400 x 800 edits the portrait layout, 1400 x 800 the
  // landscape one. No picker opens; its completion callback is parked in picked for place to call.
  std::unique_ptr<DashboardViewModel> view(qreal w, qreal h) {
    DashboardViewServices s;
    s.pickWidget = [this](const QString&, O, double, std::function<void(std::optional<DashboardWidgetDraft>)> done) {
      picked = std::move(done);
    };
    auto vm = std::make_unique<DashboardViewModel>(*scope, dashboardWidgetRegistry(), "home", "Dashboard", s);
    vm->setWindowSize(w, h);
    return vm;
  }
  // Plays the user's choice in the picker. addWidget has to reach pickWidget before it returns,
  // because picked is called straight afterwards.
  void place(DashboardViewModel& vm, const char* kind, S size) {
    vm.addWidget();
    DashboardWidgetDraft d;
    d.type = kind;
    d.size = size;
    picked(d);
    pumpE2e();
  }
  // Reads the stored workspace and not the grid controller, so a change that stayed in the view
  // would be noticed. The tuples hold type, size, x and y in list order; the "home" tab must
  // exist.
  std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t>> layoutOf(O o) {
    std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t>> out;
    for (const auto& w : scope->read(dashboardWorkspaceProvider).workspace.findTab("home")->layout(o).widgets) {
      out.emplace_back(w.type, w.size, w.x, w.y);
    }
    return out;
  }

  QTemporaryDir iniDir;
  std::shared_ptr<PreferencesService> preferences;
  std::unique_ptr<ProviderContainer> scope;
  std::function<void(std::optional<DashboardWidgetDraft>)> picked;
};

TEST_F(DashboardFilesTest, LayoutsSurviveReopeningAndTheUploadLeavesItsOutboxRecord) {
  auto portrait = view(400, 800);
  place(*portrait, "holdings_detail", S::medium);
  place(*portrait, "data_sync", S::small);
  place(*portrait, "quick_add", S::small);
  auto* grid = portrait->gridController();
  ASSERT_EQ(grid->items().size(), 3u);
  // Ids are handed out when a widget is placed, so they are read back from the grid, in the order
  // of placing.
  const QString detail = QString::fromStdString(grid->items()[0].id);
  ASSERT_TRUE(grid->resizeItem(detail, 4, 4));  // large, pushes the others down
  pumpE2e();
  const QString sync = QString::fromStdString(grid->items()[1].id);
  // Column 2, row 4 lies directly under the detail widget, which now covers rows 0 to 3; row 4 is
  // what the stored layout must show later.
  ASSERT_TRUE(grid->moveItem(sync, 2, 4));
  pumpE2e();
  portrait.reset();

  auto landscape = view(1400, 800);
  place(*landscape, "pnl_statistics", S::medium);
  place(*landscape, "quick_add", S::small);
  landscape->gridController()->moveItem(QString::fromStdString(landscape->gridController()->items()[1].id), 12, 0);
  pumpE2e();
  landscape.reset();

  const auto portraitBefore = layoutOf(O::portrait);
  const auto landscapeBefore = layoutOf(O::landscape);
  ASSERT_EQ(portraitBefore.size(), 3u);
  EXPECT_EQ(std::get<1>(portraitBefore[0]), "large");
  EXPECT_EQ(std::get<3>(portraitBefore[1]), 4);
  EXPECT_EQ(std::get<2>(landscapeBefore[1]), 12);

  // Close everything, then read the files again.
  scope.reset();
  // Dropping the old service as well as the container means the next values come from the ini file
  // and not from memory.
  preferences.reset();
  openScope();
  EXPECT_EQ(layoutOf(O::portrait), portraitBefore);
  EXPECT_EQ(layoutOf(O::landscape), landscapeBefore);
  auto reopened = view(400, 800);
  EXPECT_EQ(reopened->gridController()->items().size(), 3u);

  // The cloud sync page's upload writes the backup record with its outbox row.
  auto service = scope->read(dashboardSyncServiceProvider);
  // Wires the page to the real service and workspace. Only the sign-in state and the pull are
  // replaced, so preview and upload run their normal course.
  DashboardSyncPageBackend b;
  b.signedIn = [] { return true; };
  b.localWorkspace = [this] { return scope->read(dashboardWorkspaceProvider).workspace; };
  b.notice = [this] { return scope->read(dashboardSyncNoticeProvider); };
  b.hasPendingBackupChanges = [service](const DashboardWorkspace& ws) { return service->hasPendingBackupChanges(ws); };
  b.beginManualOperation = [service] { service->beginManualOperation(); };
  b.endManualOperation = [service] { service->endManualOperation(); };
  b.pullOnly = [] { return noPull(); };
  b.preview = [service] { return service->preview(); };
  b.upload = [service](DashboardConflictChoices c, DashboardWorkspace ws, DashboardSyncPreview p) {
    return service->upload(std::move(c), std::move(ws), std::move(p));
  };
  b.replaceFromSync = [this](DashboardWorkspace ws) {
    scope->notifier(dashboardWorkspaceProvider)->replaceFromSync(std::move(ws));
  };
  b.clearNotice = [this] { scope->notifier(dashboardSyncNoticeProvider)->clear(); };
  DashboardSyncPageViewModel page(b);
  // Editing the layouts alone must not queue a backup, so the record counted after the upload can
  // only come from the upload.
  EXPECT_EQ(count("sync_outbox_records", "entity_id = 'dashboard.backup.v1'"), 0);
  page.upload();
  ASSERT_TRUE(db::testing::pumpUntil([&] { return !page.busy(); }, 5000));
  EXPECT_TRUE(page.message().isEmpty()) << page.message().toStdString();
  EXPECT_EQ(count("sync_outbox_records", "entity_id = 'dashboard.backup.v1'"), 1);
  // Zero shows that each beginManualOperation was matched by an endManualOperation once the page
  // stopped being busy.
  EXPECT_EQ(service->manualOperations(), 0);
  EXPECT_FALSE(service->hasPendingBackupChanges(scope->read(dashboardWorkspaceProvider).workspace));
}

}  // namespace
}  // namespace cindral::dashboard
