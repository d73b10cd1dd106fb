// Through a real database file: a JSON export made by the export page's
// view model, then its replacing restore into the same file.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "export_page_fakes.h"
#include "features/export/data/export_fixture.h"
#include "features/export/data/json_export_service.h"
#include "features/export/data/json_restore_service.h"
#include "l10n/generated/app_localizations_en.h"

namespace cindral::exporting {
namespace {

using namespace cindral::exporting::testing;

// The fakes' saver and picker over the real export and restore services.
class RealServicesBackend final : public FakeBackend {
 public:
  explicit RealServicesBackend(std::shared_ptr<db::AppDatabase> database)
      : exporter_(database, nullptr, std::nullopt, QStringLiteral("1.0.0")), restorer_(database, nullptr, std::nullopt) {}

  QCoro::Task<ExportedFile> exportJson() override { co_return co_await exporter_.exportFile(); }
  QCoro::Task<RestorePreview> previewRestore(std::shared_ptr<const ExportBundle> bundle) override {
    co_return co_await restorer_.preview(std::move(bundle));
  }
  QCoro::Task<RestoreResult> restore(SaveBackup save, std::shared_ptr<const ExportBundle> bundle,
                                     RestoreMode mode) override {
    restoredModes.push_back(mode);
    co_return co_await restorer_.restore(std::move(save), std::move(bundle), mode);
  }

 private:
  JsonExportService exporter_;
  JsonRestoreService restorer_;
};

TEST(DataExportEndToEnd, JsonExportThenItsReplacingRestoreIntoTheSameFile) {
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ExportDatabase d(dir.path(), QStringLiteral("cindral"), std::nullopt);
  d.account("acc-1", "Broker");
  d.asset("asset-1", "AAPL");

  auto backend = std::make_shared<RealServicesBackend>(d.db);
  auto dialogs = std::make_shared<FakeDialogs>();
  DataExportViewModel vm(backend, dialogs);
  vm.start();

  vm.exportJson();
  ASSERT_TRUE(pump([&] { return !backend->savedBytes.empty() && !vm.busy(); }, 5000));
  ASSERT_EQ(backend->savedNames.size(), 1u);
  EXPECT_TRUE(backend->savedNames[0].startsWith("cindral-backup-"));

  // A row added after the export is gone after the replace.
  d.account("acc-2", "Later");
  ASSERT_EQ(d.count("account_records"), 2);

  backend->picked = PickedRestoreFile{backend->savedNames[0], backend->savedBytes[0]};
  vm.pickRestoreFile();
  ASSERT_TRUE(pump([&] { return vm.hasPreview() && !vm.busy(); }, 5000)) << vm.restoreErrorText().toStdString();
  EXPECT_EQ(vm.preview()->counts.accounts, 1);
  EXPECT_EQ(vm.preview()->counts.assets, 1);
  EXPECT_GE(vm.preview()->totalConflicts(), 2);  // both rows exist already

  vm.setReplaceMode(true);
  vm.restore();
  ASSERT_TRUE(pump([&] { return dialogs->results.size() == 1 && !vm.busy(); }, 10000));
  EXPECT_EQ(backend->restoredModes, std::vector<RestoreMode>{RestoreMode::replace});
  EXPECT_EQ(d.count("account_records"), 1);
  EXPECT_EQ(d.count("account_records", "id = 'acc-1'"), 1);
  EXPECT_EQ(d.count("asset_records"), 1);
  EXPECT_EQ(backend->invalidations, 1);
  EXPECT_FALSE(vm.hasPreview());
  const auto& result = dialogs->results[0];
  EXPECT_EQ(result.lines.value(0), "Inserted: 1 accounts, 1 assets, 0 activities, 0 quotes, 0 snapshots.");
  // A plaintext ledger keeps its pre-restore JSON export in the exports folder.
  ASSERT_EQ(backend->autoSaved.size(), 1u);
  EXPECT_TRUE(backend->autoSaved[0].startsWith("cindral-backup-before-restore-"));
  EXPECT_TRUE(result.lines.contains("Backup saved to: /exports/" + backend->autoSaved[0]));
}

}  // namespace
}  // namespace cindral::exporting
