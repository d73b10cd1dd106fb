// The quote import page's view model with a scripted file picker.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/csv/csv_file_picker.h"
#include "core/database/daos/dao_fixture.h"
#include "features/quotes/presentation/quote_import_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/model_check.h"

namespace cindral::quotes {
namespace {

using db::testing::DaoTest;
using db::testing::pumpUntil;

// Drives the view model from picking a file through the preview to the commit, against a test
// database. The scripted picker hands back whatever the test last put in next, and an empty value
// plays the part of a cancelled dialog. Picking and committing finish later, so each step pumps
// events until the view model reports its new state before anything is checked.
class ScriptedPicker final : public CsvFilePicker {
 public:
  QCoro::Task<std::optional<PickedCsvFile>> pick() override {
    ++picks;
    std::optional<PickedCsvFile> answer = next;  // a copy: the next pick answers the same
    co_return answer;
  }
  std::optional<PickedCsvFile> next;
  int picks = 0;
};

class QuoteImportViewModelTest : public DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    // The file rows below give no currency, so the CNY in the preview comes from this asset.
    run([](db::DatabaseSession& s) { s.insert(db::AssetRecordsTable(), asset("f1", "FUND1", "CNY")); });
    picker = std::make_shared<ScriptedPicker>();
    vm = std::make_unique<QuoteImportViewModel>(std::make_shared<QuoteImportService>(db), picker);
    cindral::testing::checkModel(vm->rowsModel());
  }
  std::shared_ptr<ScriptedPicker> picker;
  std::unique_ptr<QuoteImportViewModel> vm;
};

TEST_F(QuoteImportViewModelTest, PickPreviewCommit) {
  vm->pickFile();  // cancelled
  ASSERT_TRUE(pumpUntil([&] { return !vm->loading(); }));
  EXPECT_FALSE(vm->hasRows());
  EXPECT_EQ(vm->emptyMessage(), "CSV columns: symbol,date,close,currency,source");

  // The first line leaves out currency and source; the second has too few fields and stays in the
  // preview as invalid.
  picker->next = PickedCsvFile{QStringLiteral("prices.csv"), QByteArray("FUND1,2024-01-03,1.5\nx,1\n")};
  vm->pickFile();
  ASSERT_TRUE(pumpUntil([&] { return vm->hasRows() && !vm->loading(); }));
  EXPECT_EQ(vm->fileName(), "prices.csv");
  ASSERT_EQ(vm->rowsModel()->rowCount(), 2);
  const QModelIndex first = vm->rowsModel()->index(0, 0);
  EXPECT_EQ(first.data(QuoteImportRowsModel::TitleRole).toString(), "FUND1 · 2024-01-03 · 1.5");
  EXPECT_EQ(first.data(QuoteImportRowsModel::SubtitleRole).toString(), "CNY · import · create");
  EXPECT_EQ(vm->rowsModel()->index(1, 0).data(QuoteImportRowsModel::StatusRole).toString(), "invalid");
  // Two rows are shown but only the valid one is counted.
  EXPECT_EQ(vm->commitLabel(), "Import 1");
  EXPECT_TRUE(vm->canCommit());

  // Attached before the commit, so the signal cannot be missed.
  QSignalSpy done(vm.get(), &QuoteImportViewModel::done);
  vm->commit();
  ASSERT_TRUE(pumpUntil([&] { return done.count() == 1; }));
  EXPECT_EQ(done.at(0).at(0).toString(), "Imported 1 quotes.");
  EXPECT_FALSE(vm->hasRows());
  EXPECT_FALSE(vm->committing());

  // The same file again: nothing left to import.
  vm->pickFile();
  // The commit emptied the preview, so waiting for rows really waits for the second load. The
  // quote is now stored, which leaves nothing to import.
  ASSERT_TRUE(pumpUntil([&] { return vm->hasRows() && !vm->loading(); }));
  EXPECT_FALSE(vm->canCommit());
  EXPECT_EQ(vm->commitLabel(), "Import 0");
}

}  // namespace
}  // namespace cindral::quotes
