// The cloud copy: record parsing, the three-way merge, manual upload and
// restore, the automatic handling and its keeper, against a real database.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUuid>

#include "core/database/daos/dao_fixture.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/database/database_providers.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "features/dashboard/data/dashboard_sync_service.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/presentation/dashboard_backup_keeper.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "core/app_preferences/app_preference_repository.h"

namespace cindral::dashboard {
namespace {

using db::testing::pumpUntil;
using db::testing::waitTask;
using O = DashboardOrientation;
using Kind = DashboardSyncNoticeKind;

// Only id, type and y are set and the rest keeps its defaults, so two calls with the same
// arguments describe the same widget. The merge tests rely on this when both sides are meant to
// hold an identical widget.
DashboardWidgetInstance widget(const std::string& id, const std::string& type, std::int64_t y = 0) {
  DashboardWidgetInstance w;
  w.id = id;
  w.type = type;
  w.y = y;
  return w;
}

// Works on its own copy of the workspace, so calls can be nested or repeated on one base without
// changing it. An unknown tab id hands the workspace back as it came. The layout is also marked
// configured, like one the user has arranged.
DashboardWorkspace withWidget(DashboardWorkspace ws, const std::string& tab, O o, DashboardWidgetInstance w) {
  for (auto& t : ws.tabs) {
    if (t.id != tab) continue;
    auto& layout = o == O::portrait ? t.portrait : t.landscape;
    layout.widgets.push_back(std::move(w));
    layout.configured = true;
  }
  return ws;
}

// The fixed time keeps separate calls comparable: a base built for the local side and one built
// for the cloud side differ only by what a test adds to them.
DashboardWorkspace base() {
  return DashboardWorkspace::defaults(std::nullopt, DashboardTime{std::chrono::seconds(1'000)});
}

// Absent or blank text is "missing", while text that is there but unusable is "invalid". The
// lenient part is the last case, where a version given as the string "3" still parses.
TEST(DashboardBackupRecord, ParsesLenientlyAndDetectsNewerVersions) {
  // A fragment spliced into the records below. Its revision 9 is what a record without a revision
  // of its own falls back to.
  const auto ws = R"("workspace": {"revision": 9, "tabs": {}})";
  struct Case {
    std::string text;
    DashboardBackupStatus status;
  } cases[] = {
      {"", DashboardBackupStatus::missing},
      {"  ", DashboardBackupStatus::missing},
      {"nope", DashboardBackupStatus::invalid},
      {"[]", DashboardBackupStatus::invalid},
      {std::string(R"({"schema": "other", "version": 3, )") + ws + "}", DashboardBackupStatus::invalid},
      {std::string(R"({"schema": "dashboard.backup", "version": 0, )") + ws + "}", DashboardBackupStatus::invalid},
      {R"({"schema": "dashboard.backup", "version": 3})", DashboardBackupStatus::invalid},
      {R"({"schema": "dashboard.backup", "version": 3, "workspace": []})", DashboardBackupStatus::invalid},
      {std::string(R"({"schema": "dashboard.backup", "version": "3", )") + ws + "}", DashboardBackupStatus::parsed},
  };
  for (const auto& c : cases) EXPECT_EQ(DashboardBackupParseResult::tryParse(c.text).status, c.status) << c.text;
  EXPECT_EQ(DashboardBackupParseResult::tryParse(std::nullopt).status, DashboardBackupStatus::missing);

  // A malformed exportedAt does not spoil the record. It falls back to the epoch, and the
  // workspace is still read.
  const auto parsed = DashboardBackupParseResult::tryParse(std::string(R"({"schema": "dashboard.backup", "version": 3, )") +
                                                           R"("exportedAt": "bad", )" + ws + "}");
  EXPECT_EQ(parsed.backup->revision, 9);  // from the workspace
  EXPECT_EQ(parsed.backup->exportedAt, kDashboardEpoch);
  EXPECT_FALSE(parsed.backup->isNewerVersion());
  // Either version number can mark a backup as newer: here the record says 4, and in the next
  // check the record says 3 but its workspace says 4. Both still parse, so the caller has to ask
  // isNewerVersion() as well as look at the status.
  EXPECT_TRUE(DashboardBackupParseResult::tryParse(std::string(R"({"schema": "dashboard.backup", "version": 4, )") + ws +
                                                   "}")
                  .backup->isNewerVersion());
  EXPECT_TRUE(DashboardBackupParseResult::tryParse(
                  R"({"schema": "dashboard.backup", "version": 3, "workspace": {"version": 4}})")
                  .backup->isNewerVersion());

  DashboardBackup b;
  b.revision = 3;
  b.deviceId = "d";
  b.baseRevision = 2;
  b.workspace = base();
  // Encoding and reparsing shows the key order of the written text, since the expected list is not
  // alphabetical and would fail if either step sorted the keys.
  const Json j = Json::parse(b.encode());
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "version", "revision", "deviceId", "exportedAt", "baseRevision",
                                            "workspace"}));
}

// A unit is smaller than a tab: the portrait layout, the landscape layout and the labels can
// change independently. A unit conflicts only if both sides changed it and the results differ.
TEST(DashboardMerge, DecidesUnitByUnit) {
  const DashboardWorkspace b = base();
  // Same change on both sides: no conflict.
  {
    auto l = withWidget(b, "home", O::portrait, widget("a", "quick_add"));
    auto r = l;
    // Only the timestamp differs between the two sides now. It is left out of the comparison,
    // otherwise the same edit made on two devices would be reported as a conflict.
    r.tabs[0].portrait.widgets[0].updatedAt = DashboardTime{std::chrono::seconds(5)};
    const auto plan = DashboardMergePlan::build(b, l, r);
    EXPECT_FALSE(plan.hasConflicts());
    EXPECT_EQ(plan.resolve().findTab("home")->portrait.widgets.size(), 1u);
  }
  // Different units change: both kept.
  {
    auto l = b;
    // Both edits fall in custom1, the second tab, but in different units: a portrait label on the
    // local side and a landscape widget on the remote side.
    l.tabs[1].portraitMeta.label = "Mine";
    auto r = withWidget(b, "custom1", O::landscape, widget("x", "daily_pnl"));
    const auto plan = DashboardMergePlan::build(b, l, r);
    EXPECT_FALSE(plan.hasConflicts());
    const auto merged = plan.resolve();
    EXPECT_EQ(merged.findTab("custom1")->portraitMeta.label, "Mine");
    EXPECT_EQ(merged.findTab("custom1")->landscape.widgets.size(), 1u);
  }
  // Different changes of one unit: a conflict, local unless remote is chosen.
  {
    auto l = withWidget(b, "home", O::portrait, widget("a", "quick_add"));
    auto r = withWidget(b, "home", O::portrait, widget("b", "data_sync"));
    // The resolved workspace gets the higher of the two revisions plus one, so 5 and 7 give 8,
    // whichever side's content is chosen.
    l.revision = 5;
    r.revision = 7;
    const auto plan = DashboardMergePlan::build(b, l, r);
    ASSERT_EQ(plan.conflicts.size(), 1u);
    EXPECT_EQ(plan.conflicts[0].key(), "home/portrait");
    EXPECT_EQ(plan.resolve().findTab("home")->portrait.widgets[0].id, "a");
    // Choices are looked up by the conflict's key, tab id and orientation joined by a slash. A
    // conflict with no entry stays local, as the call without choices shows.
    const auto remote = plan.resolve({{"home/portrait", DashboardConflictChoice::remote}});
    EXPECT_EQ(remote.findTab("home")->portrait.widgets[0].id, "b");
    EXPECT_EQ(remote.revision, 8);
  }
}

// With no base there is nothing to tell which side changed, so two differing home layouts conflict
// even though each holds just one widget of the same type. Their ids are enough to make them
// differ.
TEST(DashboardMerge, WithoutBaseAndWithForeignTabs) {
  auto l = withWidget(base(), "home", O::portrait, widget("a", "quick_add"));
  auto r = withWidget(base(), "home", O::portrait, widget("b", "quick_add"));
  DashboardTab extraTab;
  extraTab.id = "custom9";
  extraTab.portraitMeta.label = "Remote only";
  extraTab.extra = Json::parse(R"({"k": "remote", "r": 1})");
  r.tabs.push_back(extraTab);
  r.extra = Json::parse(R"({"top": "remote"})");
  l.extra = Json::parse(R"({"top": "local"})");
  l.tabs[0].extra = Json::parse(R"({"k": "local"})");
  r.tabs[0].extra = Json::parse(R"({"k": "remote", "r": 2})");
  const auto plan = DashboardMergePlan::build(std::nullopt, l, r);
  // The local side of the remote-only tab is the empty object: no conflict there.
  ASSERT_EQ(plan.conflicts.size(), 1u);
  // Only the shared home layout is in dispute. The tab known to the remote side alone is taken
  // over and placed after the four default tabs, which makes it index 4.
  EXPECT_EQ(plan.conflicts[0].key(), "home/portrait");
  const auto merged = plan.resolve();
  ASSERT_EQ(merged.tabs.size(), 5u);
  EXPECT_EQ(merged.tabs[4].id, "custom9");
  EXPECT_EQ(merged.tabs[4].portraitMeta.label, "Remote only");
  // Unknown fields are merged key by key: local wins where both sides have the key, so "k" stays
  // "local", and a key only the remote has is added, so "r" arrives as 2.
  EXPECT_EQ(merged.tabs[0].extra, Json::parse(R"({"k": "local", "r": 2})"));
  EXPECT_EQ(merged.extra["top"], "local");
  // Both sides still carry the default revision 0, so the result is max(0, 0) + 1.
  EXPECT_EQ(merged.revision, 1);
}

// Joins the real database of the base fixture with preferences held in memory. Service, controller
// and keeper are all reached through one container, so they share the same database, preferences
// and count of manual operations.
class DashboardSyncTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    store = std::make_shared<InMemoryPreferencesStore>();
    preferences = std::make_shared<PreferencesService>(store, AppLogger::named("Cindral.偏好"));
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::appDatabaseProvider.overrideWithValue(db),
        preferencesServiceProvider.overrideWithValue(preferences),
    });
    // The subscription is held in a member so that the workspace provider has a listener for the
    // whole test, even when no keeper is running.
    stateSub = scope->listen(dashboardWorkspaceProvider, [](const DashboardWorkspaceState&) {});
  }
  // Taken down in reverse order of dependence: the keeper was built on the container, the
  // subscription belongs to it, and the container was given the database that the base fixture
  // owns. Resetting the container first would leave the keeper with a dangling reference.
  void TearDown() override {
    keeper.reset();
    stateSub = {};
    scope.reset();
    DaoTest::TearDown();
  }
  std::shared_ptr<DashboardSyncService> service() { return scope->read(dashboardSyncServiceProvider); }
  std::shared_ptr<DashboardWorkspaceController> controller() { return scope->notifier(dashboardWorkspaceProvider); }
  std::shared_ptr<AppPreferenceRepository> repository() { return scope->read(appPreferenceRepositoryProvider); }
  // Reads the raw stored text through the repository and not through the service, so a test sees
  // exactly what was written. Gives nullopt when the key has no value.
  std::optional<std::string> record() {
    auto v = waitTask(repository()->read(kDashboardBackupKey.toString()));
    return v ? std::optional<std::string>(v->toStdString()) : std::nullopt;
  }
  // Puts a record in the database without the service, so the local workspace and the merge base
  // stay as they were, as if the copy had come from elsewhere.
  void storeRecord(const DashboardBackup& b) {
    waitTask(repository()->set(kDashboardBackupKey.toString(), QString::fromStdString(b.encode())));
  }
  // Stamps the same revision on the record and on the workspace inside it. Tests that later change
  // only the record's revision leave the two unequal on purpose or by indifference, so set both
  // where the merge base is compared afterwards.
  static DashboardBackup backupOf(DashboardWorkspace ws, std::int64_t revision) {
    DashboardBackup b;
    ws.revision = revision;
    b.revision = revision;
    b.workspace = std::move(ws);
    return b;
  }
  // Goes through the controller, so the widget is committed to the preferences and the revision
  // rises by one. The kind must be registered, because the lookup result is dereferenced
  // unchecked.
  std::string add(const char* kind, const char* tab = "home") {
    return waitTask(controller()->addWidget(std::nullopt, std::nullopt, *dashboardWidgetRegistry().find(kind),
                                            std::nullopt, O::portrait, Json::object(),
                                            DashboardWidgetSize::small, tab));
  }
  std::optional<DashboardSyncNotice> notice() { return scope->read(dashboardSyncNoticeProvider); }
  // Parses what was saved in the preferences, which can differ from the controller's workspace:
  // the service writes the preferences, and its caller publishes the result to the controller.
  std::optional<DashboardWorkspace> storedLocal() {
    const auto& t = preferences->dashboardWorkspaceJson();
    return t ? DashboardWorkspace::tryParse(t->toStdString()) : std::nullopt;
  }

  std::shared_ptr<InMemoryPreferencesStore> store;
  std::shared_ptr<PreferencesService> preferences;
  std::unique_ptr<ProviderContainer> scope;
  ProviderSubscription stateSub;
  std::unique_ptr<DashboardBackupKeeper> keeper;
};

// The new revision is one above the highest of the local workspace, the stored record and the
// merge base. That way the upload counts as later than anything this device has seen.
TEST_F(DashboardSyncTest, UploadTakesTheHighestRevisionAndWritesTheSyncedRecord) {
  // Nothing stored yet: current revision + 1, base revision 0.
  add("quick_add");
  const auto firstPreview = waitTask(service()->preview());
  EXPECT_EQ(firstPreview.status, DashboardBackupStatus::missing);
  const auto first = waitTask(service()->upload({}, controller()->workspace(), firstPreview));
  EXPECT_EQ(first.workspace.revision, 2);
  auto parsed = DashboardBackupParseResult::tryParse(record());
  EXPECT_EQ(parsed.backup->revision, 2);
  EXPECT_EQ(parsed.backup->baseRevision, 0);
  const std::string firstDevice = parsed.backup->deviceId;
  EXPECT_EQ(QUuid::fromString(QString::fromStdString(firstDevice)).version(), QUuid::Random);
  EXPECT_EQ(count("sync_outbox_records", "entity_id = 'dashboard.backup.v1'"), 1);
  EXPECT_EQ(storedLocal()->encode(), first.workspace.encode());
  // After an upload local and cloud agree, so the same text is saved as local workspace and as
  // merge base.
  EXPECT_EQ(*preferences->dashboardMergeBaseJson(), *preferences->dashboardWorkspaceJson());
  // The upload returns its result without publishing it. Until the controller takes it over, its
  // workspace still has the old revision. Afterwards no backup is pending.
  controller()->replaceFromSync(first.workspace);
  EXPECT_FALSE(scope->read(dashboardPendingBackupProvider));

  // Local 5, previous record 7, merge base 6: revision 8 with base revision 7.
  auto baseWs = first.workspace;
  baseWs.revision = 6;
  waitTask(preferences->setDashboardMergeBaseJson(QString::fromStdString(baseWs.encode())));
  storeRecord(backupOf(first.workspace, 7));
  auto current = controller()->workspace();
  current.revision = 5;
  // The preview has to be taken after the record with revision 7 is stored, because the upload
  // works from the preview. The result is max(5, 7, 6) + 1 = 8.
  const auto second = waitTask(service()->upload({}, current, waitTask(service()->preview())));
  EXPECT_EQ(second.workspace.revision, 8);
  parsed = DashboardBackupParseResult::tryParse(record());
  EXPECT_EQ(parsed.backup->revision, 8);
  EXPECT_EQ(parsed.backup->baseRevision, 7);
  EXPECT_EQ(parsed.backup->workspace.revision, 8);
  EXPECT_NE(parsed.backup->deviceId, firstDevice);

  // The flag is set by hand on an otherwise ordinary record, so the refusal comes from the
  // preview's newerVersion. Uploading over such a backup would replace data this version may not
  // understand.
  DashboardSyncPreview newer;
  newer.newerVersion = true;
  newer.status = DashboardBackupStatus::parsed;
  newer.backup = parsed.backup;
  try {
    waitTask(service()->upload({}, current, newer));
    ADD_FAILURE();
  } catch (const DashboardStateError& e) {
    EXPECT_STREQ(e.what(), "The cloud backup was created by a newer app version.");
  }
}

TEST_F(DashboardSyncTest, RestoreWritesLocalAndBaseButNeverTheRecord) {
  try {
    // A default preview holds no backup, so the restore must throw. Reaching the next line without
    // an exception counts as a failure.
    waitTask(service()->restore({}, false, DashboardSyncPreview{}));
    ADD_FAILURE();
  } catch (const DashboardStateError& e) {
    EXPECT_STREQ(e.what(), "There is no cloud dashboard backup to restore.");
  }
  add("quick_add");
  auto cloud = withWidget(base(), "home", O::landscape, widget("c", "daily_pnl"));
  storeRecord(backupOf(cloud, 3));
  // Against this plain base, local changed only home/portrait and the cloud only home/landscape,
  // so the plan has no conflict.
  waitTask(preferences->setDashboardMergeBaseJson(QString::fromStdString(base().encode())));
  // Counted after the record is stored, so that only what the restores themselves might queue
  // would change the number.
  const auto outboxBefore = count("sync_outbox_records");
  const auto preview = waitTask(service()->preview());
  ASSERT_TRUE(preview.plan);
  EXPECT_FALSE(preview.hasConflicts());
  const auto merged = waitTask(service()->restore({}, false, preview));
  EXPECT_EQ(merged.findTab("home")->portrait.widgets.size(), 1u);
  EXPECT_EQ(merged.findTab("home")->landscape.widgets.size(), 1u);
  // The base becomes the cloud workspace and not the merged one. The local portrait widget
  // therefore still counts as a local change in the next merge.
  EXPECT_EQ(service()->mergeBase()->encode(), preview.backup->workspace.encode());
  // With true the cloud copy replaces the local workspace instead of being merged: the revision
  // stays 3 with no increment, and the local portrait widget is gone.
  const auto whole = waitTask(service()->restore({}, true, preview));
  EXPECT_EQ(whole.revision, 3);
  EXPECT_TRUE(whole.findTab("home")->portrait.widgets.empty());
  EXPECT_EQ(count("sync_outbox_records"), outboxBefore);
}

TEST_F(DashboardSyncTest, AutomaticHandlingFollowsItsTableInOrder) {
  // Each call passes the controller's current workspace as the local side. The service only
  // returns its result, so a step that depends on an earlier one needs replaceFromSync in between.
  auto handle = [&](std::optional<std::string> text) {
    return waitTask(service()->handleAutoBackup(controller()->workspace(), std::move(text)));
  };
  EXPECT_TRUE(handle(std::nullopt).upToDate);
  auto r = handle("garbage");
  EXPECT_EQ(r.notice, (DashboardSyncNotice{Kind::invalidBackup, std::nullopt}));
  auto newer = backupOf(base(), 4);
  newer.version = 4;
  r = handle(newer.encode());
  EXPECT_EQ(r.notice, (DashboardSyncNotice{Kind::newerBackup, 4}));
  // Neither the garbage nor the newer backup has written anything. The next step needs this too,
  // since a whole adoption happens only while no local workspace is saved.
  EXPECT_FALSE(preferences->dashboardWorkspaceJson());

  // No saved local workspace: the cloud copy is adopted whole.
  const auto cloud = backupOf(withWidget(base(), "home", O::portrait, widget("c", "quick_add")), 3);
  r = handle(cloud.encode());
  EXPECT_EQ(r.notice, (DashboardSyncNotice{Kind::restored, 3}));
  EXPECT_EQ(r.workspace->encode(), cloud.workspace.encode());
  EXPECT_EQ(storedLocal()->encode(), cloud.workspace.encode());
  EXPECT_EQ(service()->mergeBase()->revision, 3);
  controller()->replaceFromSync(*r.workspace);

  // The base already has this revision (or a later one): nothing to do.
  EXPECT_TRUE(handle(backupOf(base(), 3).encode()).upToDate);
  EXPECT_TRUE(handle(backupOf(base(), 2).encode()).upToDate);

  // Both sides changed home/portrait differently: a conflict that changes nothing.
  add("data_sync");
  const auto localText = *preferences->dashboardWorkspaceJson();
  auto conflicting = cloud;
  conflicting.workspace.tabs[0].portrait.widgets.push_back(widget("d", "daily_pnl", 4));
  // Record revision 6 is above the base's 3, so the record gets as far as the merge, although the
  // workspace inside it still says 3.
  conflicting.revision = 6;
  r = handle(conflicting.encode());
  EXPECT_EQ(r.notice, (DashboardSyncNotice{Kind::conflict, 6}));
  EXPECT_FALSE(r.workspace);
  EXPECT_EQ(*preferences->dashboardWorkspaceJson(), localText);
  // Leaving the base at 3 keeps the conflict open. Had it moved to 6, this record would count as
  // up to date the next time and the cloud's change would be lost without notice.
  EXPECT_EQ(service()->mergeBase()->revision, 3);

  // A change elsewhere merges: local keeps its widget, remote adds its tab change.
  auto elsewhere = cloud;
  elsewhere.workspace.tabs[2].landscape.widgets.push_back(widget("e", "holdings_pnl"));
  elsewhere.workspace.tabs[2].landscape.configured = true;
  elsewhere.revision = 9;
  elsewhere.workspace.revision = 9;
  r = handle(elsewhere.encode());
  EXPECT_EQ(r.notice, (DashboardSyncNotice{Kind::merged, 9}));
  // Local stands at 4 after the added widget and the cloud at 9, so the merge gets max(4, 9) + 1 =
  // 10. The notice carries the cloud's 9.
  EXPECT_EQ(r.workspace->revision, 10);
  EXPECT_EQ(r.workspace->findTab("home")->portrait.widgets.size(), 2u);
  EXPECT_EQ(r.workspace->findTab("custom2")->landscape.widgets.size(), 1u);
  EXPECT_EQ(storedLocal()->encode(), r.workspace->encode());
  EXPECT_EQ(service()->mergeBase()->encode(), elsewhere.workspace.encode());
}

TEST_F(DashboardSyncTest, KeeperHandlesEachTextOnceAndStandsAsideDuringManualOperations) {
  const auto cloud = backupOf(withWidget(base(), "home", O::portrait, widget("c", "quick_add")), 3);
  // A record stored before the keeper mounts is handled on start.
  storeRecord(cloud);
  keeper = std::make_unique<DashboardBackupKeeper>(*scope);
  // Waits for both conditions, because a notice alone does not show that the handling has
  // finished.
  ASSERT_TRUE(pumpUntil([&] { return notice().has_value() && !keeper->busy(); }));
  EXPECT_EQ(notice(), (DashboardSyncNotice{Kind::restored, 3}));
  EXPECT_EQ(controller()->workspace().findTab("home")->portrait.widgets[0].id, "c");

  // The same text again: not handled (the notice would come back).
  scope->notifier(dashboardSyncNoticeProvider)->clear();
  keeper->process(QString::fromStdString(cloud.encode()));
  QCoreApplication::processEvents();
  EXPECT_FALSE(notice());

  // During a manual operation a value is ignored and not remembered.
  auto next = cloud;
  next.workspace.tabs[1].portraitMeta.label = "Remote";
  next.revision = 4;
  service()->beginManualOperation();
  keeper->process(QString::fromStdString(next.encode()));
  EXPECT_FALSE(keeper->busy());
  EXPECT_FALSE(notice());
  service()->endManualOperation();
  // A count of -1 would be raised only to 0 by the next begin, and the keeper would not stand
  // aside during that operation.
  service()->endManualOperation();  // never below zero
  EXPECT_EQ(service()->manualOperations(), 0);
  // The text ignored above is now handled, which shows that it was not remembered as seen.
  // Otherwise a change arriving during a manual operation would be dropped for good.
  keeper->process(QString::fromStdString(next.encode()));
  ASSERT_TRUE(pumpUntil([&] { return notice().has_value() && !keeper->busy(); }));
  EXPECT_EQ(notice(), (DashboardSyncNotice{Kind::merged, 4}));
  EXPECT_EQ(controller()->workspace().findTab("custom1")->portraitMeta.label, "Remote");
}

TEST_F(DashboardSyncTest, ValuesArrivingTogetherAreHandledOneAfterAnother) {
  add("quick_add");
  waitTask(preferences->setDashboardMergeBaseJson(QString::fromStdString(base().encode())));
  const auto v1 = backupOf(withWidget(base(), "custom1", O::portrait, widget("one", "quick_add")), 5);
  auto v2ws = withWidget(base(), "custom1", O::portrait, widget("one", "quick_add"));
  v2ws = withWidget(v2ws, "custom2", O::portrait, widget("two", "data_sync"));
  const auto v2 = backupOf(v2ws, 6);
  keeper = std::make_unique<DashboardBackupKeeper>(*scope);
  // Lets the keeper finish its start, with no record stored, so that the two values below are the
  // only work in play.
  ASSERT_TRUE(pumpUntil([&] { return !keeper->busy(); }));
  keeper->process(QString::fromStdString(v1.encode()));
  // Sent before the event loop is pumped again, so the second value follows directly on the first.
  // It contains the first one's change as well, as a later cloud copy would.
  keeper->process(QString::fromStdString(v2.encode()));
  ASSERT_TRUE(pumpUntil([&] { return !keeper->busy(); }));
  // The second merge saw the first one's result: the base and the local
  // workspace come from the same, latest record.
  EXPECT_EQ(notice(), (DashboardSyncNotice{Kind::merged, 6}));
  EXPECT_EQ(service()->mergeBase()->revision, 6);
  const auto local = storedLocal().value();
  EXPECT_EQ(local.findTab("home")->portrait.widgets.size(), 1u);
  EXPECT_EQ(local.findTab("custom1")->portrait.widgets.size(), 1u);
  EXPECT_EQ(local.findTab("custom2")->portrait.widgets.size(), 1u);
  EXPECT_EQ(controller()->workspace().encode(), local.encode());
}

// The local edit reaches the cloud (v1), and another device builds on it
// (v2), which arrives while v1 is being handled (here: as v1's merge is
// published). Handled one after another, v2 meets v1 as its merge base and
// the merged workspace as local: a clean merge, and its notice is the last.
// Handled at once, v2 would meet the old base and the unmerged workspace,
// or v1's handling would finish after it and leave its own notice.
TEST_F(DashboardSyncTest, AValueArrivingDuringAHandlingIsHandledAfterIt) {
  waitTask(preferences->setDashboardMergeBaseJson(QString::fromStdString(base().encode())));
  add("quick_add");
  const auto v1 = backupOf(controller()->workspace(), 5);
  const auto v2 = backupOf(withWidget(v1.workspace, "home", O::portrait, widget("z", "data_sync", 2)), 6);
  keeper = std::make_unique<DashboardBackupKeeper>(*scope);
  ASSERT_TRUE(pumpUntil([&] { return !keeper->busy(); }));
  bool sent = false;
  const auto arrival = scope->listen(dashboardWorkspaceProvider, [&](const DashboardWorkspaceState&) {
    // Sends v2 once, and only from within a handling. Handling v2 publishes a workspace too, so
    // without the flag the listener would send again. The flag is set before process() in case
    // that call publishes at once.
    if (sent || !keeper->busy()) return;
    sent = true;
    keeper->process(QString::fromStdString(v2.encode()));
  });
  keeper->process(QString::fromStdString(v1.encode()));
  ASSERT_TRUE(pumpUntil([&] { return !keeper->busy(); }));
  // Makes sure the overlap really took place, since the checks below are about a value that
  // arrives mid-handling.
  ASSERT_TRUE(sent);
  EXPECT_EQ(notice(), (DashboardSyncNotice{Kind::merged, 6}));
  EXPECT_EQ(service()->mergeBase()->encode(), v2.workspace.encode());
  const auto local = storedLocal().value();
  ASSERT_EQ(local.findTab("home")->portrait.widgets.size(), 2u);
  EXPECT_EQ(local.findTab("home")->portrait.widgets[1].id, "z");
  EXPECT_EQ(controller()->workspace().encode(), local.encode());
}

TEST_F(DashboardSyncTest, AnUnsettledConflictChangesNothingAndReturnsAfterARestart) {
  add("quick_add");
  waitTask(preferences->setDashboardMergeBaseJson(QString::fromStdString(base().encode())));
  const auto cloud = backupOf(withWidget(base(), "home", O::portrait, widget("r", "daily_pnl")), 4);
  storeRecord(cloud);
  // Copies of both texts, taken before the keeper starts, to compare with after the conflict.
  const QString localText = *preferences->dashboardWorkspaceJson();
  const QString baseText = *preferences->dashboardMergeBaseJson();
  keeper = std::make_unique<DashboardBackupKeeper>(*scope);
  ASSERT_TRUE(pumpUntil([&] { return notice().has_value() && !keeper->busy(); }));
  EXPECT_EQ(notice(), (DashboardSyncNotice{Kind::conflict, 4}));
  EXPECT_EQ(*preferences->dashboardWorkspaceJson(), localText);
  EXPECT_EQ(*preferences->dashboardMergeBaseJson(), baseText);
  EXPECT_EQ(record(), cloud.encode());

  scope->notifier(dashboardSyncNoticeProvider)->clear();
  // The base is still at the default revision, so the revision check would not stop this record.
  // Only the keeper's memory of the last text prevents a second notice.
  keeper->process(QString::fromStdString(cloud.encode()));
  QCoreApplication::processEvents();
  EXPECT_FALSE(notice());
  // A new keeper (the next launch) handles the stored record again.
  keeper = std::make_unique<DashboardBackupKeeper>(*scope);
  ASSERT_TRUE(pumpUntil([&] { return notice().has_value() && !keeper->busy(); }));
  EXPECT_EQ(notice(), (DashboardSyncNotice{Kind::conflict, 4}));
}

TEST_F(DashboardSyncTest, EndToEndThroughTheDatabaseFile) {
  // A committed workspace reopens identical.
  add("holdings_weight");
  add("quick_add", "custom3");
  const std::string committed = controller()->workspace().encode();
  auto reopened = std::make_shared<PreferencesService>(store, AppLogger::named("Cindral.偏好"));
  // The second service shares only the store with the first, and must load before the container
  // reads the workspace from it.
  waitTask(reopened->load());
  ProviderContainer second{{preferencesServiceProvider.overrideWithValue(reopened)}};
  EXPECT_EQ(second.read(dashboardWorkspaceProvider).workspace.encode(), committed);

  // Upload, then another device's record arrives as a changed row of the file.
  keeper = std::make_unique<DashboardBackupKeeper>(*scope);
  // The upload writes the very row the keeper watches. The manual operation spans the upload and
  // the publishing, so the keeper does not merge while the controller still holds the old
  // workspace.
  service()->beginManualOperation();
  const auto uploaded = waitTask(service()->upload({}, controller()->workspace(), waitTask(service()->preview())));
  controller()->replaceFromSync(uploaded.workspace);
  service()->endManualOperation();
  EXPECT_EQ(count("app_kv", "key = 'dashboard.backup.v1'"), 1);
  EXPECT_EQ(count("sync_outbox_records", "entity_id = 'dashboard.backup.v1'"), 1);
  ASSERT_TRUE(pumpUntil([&] { return !keeper->busy(); }));
  EXPECT_FALSE(notice());  // its own record is up to date

  auto other = uploaded.workspace;
  other.tabs[1].landscapeMeta.label = "From the tablet";
  // One above the upload, as a device building on it would write. If the upload gave 3, this
  // record has 4 and the merge publishes 5.
  auto remote = backupOf(other, uploaded.workspace.revision + 1);
  remote.baseRevision = uploaded.workspace.revision;
  remote.deviceId = "tablet";
  // As the sync apply step writes it: the row only, no outbox record.
  waitTask(db::appKvDao(db).write(kDashboardBackupKey.toString(), QString::fromStdString(remote.encode())));
  EXPECT_EQ(count("sync_outbox_records", "entity_id = 'dashboard.backup.v1'"), 1);
  ASSERT_TRUE(pumpUntil([&] { return notice().has_value() && !keeper->busy(); }));
  EXPECT_EQ(notice(), (DashboardSyncNotice{Kind::merged, remote.revision}));
  EXPECT_EQ(controller()->workspace().findTab("custom1")->landscapeMeta.label, "From the tablet");
  EXPECT_EQ(controller()->workspace().revision, remote.revision + 1);
  EXPECT_EQ(storedLocal()->findTab("custom1")->landscapeMeta.label, "From the tablet");
}

}  // namespace
}  // namespace cindral::dashboard
