// The export page's view model against fakes of the services, the saver and
// the dialogs: sections, exports and busy handling, the restore flows, the
// encryption switch and the local backups; the dialog bridge's own rules.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTimeZone>

#include <QCoroTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>

#include "core/database/maintenance/database_maintenance_controller.h"
#include "core/security/password_backup_cipher.h"
#include "features/export/presentation/data_export_page.h"
#include "features/export/presentation/data_export_view_model.h"
#include "export_page_fakes.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/model_check.h"

namespace cindral::exporting {
namespace {

using namespace std::chrono_literals;
using namespace cindral::exporting::testing;

// Holds the two fakes that a test shares with the view model it builds. A test scripts answers on
// them and later reads what was recorded. The view model gets both pointers at construction, so a
// test that swaps a fake must call make() again before the new one has any effect.
class DataExportViewModelTest : public ::testing::Test {
 protected:
  // The assertions compare displayed text, so the English strings have to be installed before a
  // view model is built. New fakes for each test keep counters and recorded calls starting from
  // nothing.
  void SetUp() override {
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    backend = std::make_shared<FakeBackend>();
    dialogs = std::make_shared<FakeDialogs>();
  }
  // Pins today to 2024-06-30 before start(), so date defaults do not depend on the day the suite
  // runs. Both list models go to checkModel before start() as well, so the rows loaded while
  // opening come after it. With started false, the view model is returned before start() has run.
  std::unique_ptr<DataExportViewModel> make(bool started = true) {
    auto vm = std::make_unique<DataExportViewModel>(backend, dialogs);
    cindral::testing::checkModel(vm->datasetModel());
    cindral::testing::checkModel(vm->localBackupModel());
    vm->setToday([] { return QDate(2024, 6, 30); });
    if (started) {
      vm->start();
      settle();
    }
    return vm;
  }
  // Runs until the page is idle again.
  static void idle(DataExportViewModel& vm) {
    // An action may wait for a dialog before it turns busy, so busy() could still be false at this
    // point. Settling first gives it the chance to begin; the second settle lets work that follows
    // the end of the busy state finish. The ASSERT returns from this helper alone: after a timeout
    // the calling test carries on with a recorded failure.
    settle();
    ASSERT_TRUE(pump([&] { return !vm.busy(); }));
    settle();
  }

  // Kept as shared pointers so that the fakes can still be inspected after the view model is
  // destroyed. Assigning a new object here leaves view models built earlier on the old one.
  std::shared_ptr<FakeBackend> backend;
  std::shared_ptr<FakeDialogs> dialogs;
};

// ------------------------------------------------------------------ layout and state

TEST_F(DataExportViewModelTest, OpensWithEveryDatasetChosenAndTheDefaultsOfTheState) {
  auto vm = make();
  EXPECT_EQ(vm->selectedDatasets().size(), 14u);
  EXPECT_TRUE(vm->includeBom());
  EXPECT_FALSE(vm->includeArchived());
  EXPECT_FALSE(vm->range());
  EXPECT_EQ(vm->rangeText(), "All dates");
  EXPECT_FALSE(vm->busy());
  EXPECT_FALSE(vm->busyMessage());
  EXPECT_FALSE(vm->pickedFile());
  EXPECT_FALSE(vm->bundle());
  EXPECT_FALSE(vm->preview());
  EXPECT_EQ(vm->restoreMode(), RestoreMode::merge);
  EXPECT_FALSE(vm->restoreError());
  // An optional holding false means the state was read and encryption is off. An empty optional is
  // a different case, a state that could not be read, and it disables the switch.
  EXPECT_EQ(vm->encryptionEnabled(), std::optional<bool>(false));
  EXPECT_TRUE(vm->canExportCsv());
  // The order of the page is part of the contract, so the whole list is compared. While an action
  // runs, an extra "busy" item comes first.
  EXPECT_EQ(vm->pageItems(),
            (QStringList{"csvHeader", "datasets", "dateRange", "includeArchived", "bom", "csvButton", "json", "sqlite",
                         "encryption", "sqliteRestore", "localBackups", "divider", "encrypted", "restore", "note"}));
}

TEST_F(DataExportViewModelTest, DatasetListHasSevenHeadingsInTheirOrder) {
  auto vm = make();
  QAbstractItemModel* model = vm->datasetModel();
  // 14 dataset rows plus 7 headings make 21 rows in one flat list, told apart by HeadingRole.
  ASSERT_EQ(model->rowCount(), 21);
  QStringList headings;
  QStringList underLastHeading;
  for (int r = 0; r < model->rowCount(); ++r) {
    const QModelIndex i = model->index(r, 0);
    if (model->data(i, ExportDatasetListModel::HeadingRole).toBool()) {
      headings << model->data(i, ExportDatasetListModel::LabelRole).toString();
      // Clearing at each heading means that, when the loop ends, just the rows below the last
      // heading are left. That is how the second "Prices and FX" section is shown to hold FX rates
      // alone.
      underLastHeading.clear();
    } else {
      underLastHeading << model->data(i, ExportDatasetListModel::LabelRole).toString();
      EXPECT_TRUE(model->data(i, ExportDatasetListModel::CheckedRole).toBool());
      EXPECT_FALSE(model->data(i, ExportDatasetListModel::IconRole).toString().isEmpty());
    }
  }
  EXPECT_EQ(headings, (QStringList{"Accounts", "Investments", "Income", "Net worth", "Prices and FX",
                                   "Classifications", "Prices and FX"}));
  EXPECT_EQ(underLastHeading, QStringList{"FX rates"});
}

TEST_F(DataExportViewModelTest, UncheckingEveryDatasetDisablesTheCsvExport) {
  auto vm = make();
  // The model identifies datasets by the integer value of the enum, here 0 to 13. Adding a dataset
  // means changing this bound and the counts of 14 elsewhere in these tests.
  for (int d = 0; d < 14; ++d) vm->setDatasetSelected(d, false);
  EXPECT_FALSE(vm->canExportCsv());
  // Calls the action directly, as if the disabled button had been bypassed. The method itself has
  // to refuse an empty selection before it opens the preview dialog.
  vm->exportCsv();
  settle();
  EXPECT_TRUE(dialogs->confirms.empty());
  vm->setDatasetSelected(static_cast<int>(CsvExportDataset::lots), true);
  EXPECT_TRUE(vm->canExportCsv());
  // Rows: heading, accounts, heading, activities, holdings, lots.
  const QModelIndex holdingsRow = vm->datasetModel()->index(4, 0);
  EXPECT_EQ(vm->datasetModel()->data(vm->datasetModel()->index(5, 0), ExportDatasetListModel::LabelRole), "Lots");
  EXPECT_TRUE(vm->datasetModel()->data(vm->datasetModel()->index(5, 0), ExportDatasetListModel::CheckedRole).toBool());
  EXPECT_FALSE(vm->datasetModel()->data(holdingsRow, ExportDatasetListModel::CheckedRole).toBool());
}

TEST(DataExportHelpers, FormatBytes) {
  // The unit is chosen before rounding. 1048575 bytes is one short of a megabyte, so it stays in
  // KB: 1048575 / 1024 = 1023.999, which rounds to "1024.0 KB". One byte more gives "1.0 MB".
  // Below 1024 the count is printed whole, without a decimal.
  const std::vector<std::pair<std::int64_t, QString>> cases{
      {0, "0 B"},           {512, "512 B"},          {1023, "1023 B"},         {1024, "1.0 KB"},
      {2048, "2.0 KB"},     {1048575, "1024.0 KB"},  {1048576, "1.0 MB"},      {10485760, "10.0 MB"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(formatBytes(n), text) << n;
}

TEST(DataExportHelpers, DescribeErrorAndTheSqliteSignature) {
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  // A bundle error gets a localized prefix, while its detail is passed on in the language it was
  // thrown in. Expected texts that mix two languages are therefore intended.
  EXPECT_EQ(describeError(std::make_exception_ptr(BundleValidationException("缺少 schemaVersion。"))),
            "Invalid migration package: 缺少 schemaVersion。");
  // The cipher's reasons read in the user's language; any other cipher message passes as it is.
  using Reason = BackupCipherException::Reason;
  EXPECT_EQ(describeError(std::make_exception_ptr(BackupCipherException("密码错误或备份已损坏。", Reason::authentication))),
            "Wrong password, or the backup is damaged.");
  EXPECT_EQ(describeError(std::make_exception_ptr(BackupCipherException("不是 Cindral 加密备份文件。", Reason::notBackup))),
            "This is not a Cindral encrypted backup file.");
  EXPECT_EQ(describeError(std::make_exception_ptr(BackupCipherException("加密备份文件不完整。", Reason::incomplete))),
            "The encrypted backup file is incomplete.");
  // No reason is passed here, so there is nothing to translate by and the original message comes
  // through.
  EXPECT_EQ(describeError(std::make_exception_ptr(BackupCipherException("备份密码过长。"))), "备份密码过长。");
  EXPECT_EQ(describeError(std::make_exception_ptr(db::DatabaseMaintenanceException("数据库完整性校验失败。"))),
            "数据库完整性校验失败。");
  EXPECT_EQ(describeError(std::make_exception_ptr(std::runtime_error("disk full"))), "disk full");

  EXPECT_TRUE(looksLikeSqlite(QByteArray("SQLite format 3")));
  // Eight bytes are enough to be recognized, and the seven of the next case are not. The check
  // looks at a prefix, so it says nothing about whether the rest is a usable database.
  EXPECT_TRUE(looksLikeSqlite(QByteArray("SQLite f")));
  EXPECT_FALSE(looksLikeSqlite(QByteArray("SQLite ")));
  EXPECT_FALSE(looksLikeSqlite(QByteArray("{\"schemaVersion\":1}")));
}

TEST(DataExportHelpers, DayRangeCoversTheWholeLastDay) {
  // startOfDay() works in local time, so a fixed zone makes the bounds the same on each machine.
  // In this zone 2024-01-01 begins at 2023-12-31 16:00 UTC. The variable is not restored, so tests
  // that run later in the same process see it too.
  qputenv("TZ", "Asia/Shanghai");
  const DayRange range{QDate(2024, 1, 1), QDate(2024, 3, 31)};
  EXPECT_EQ(dayRangeText(range), QString::fromUtf8("2024-01-01 \u2013 2024-03-31"));
  const auto [start, end] = dayRangeBounds(range);
  EXPECT_EQ(start.seconds(), QDate(2024, 1, 1).startOfDay().toSecsSinceEpoch());
  // 00:00:05 and 23:59:59 of the last day are inside; the next midnight is not.
  const std::int64_t lastDay = QDate(2024, 3, 31).startOfDay().toSecsSinceEpoch();
  EXPECT_GE(end.seconds(), lastDay + 5);
  EXPECT_GE(end.seconds(), QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)).toSecsSinceEpoch());
  // Together with the check above this leaves a single whole second. 23:59:59 is lastDay + 86399
  // and the next midnight is lastDay + 86400, so end.seconds() has to be lastDay + 86399.
  EXPECT_LT(end.seconds(), QDate(2024, 4, 1).startOfDay().toSecsSinceEpoch());
}

TEST_F(DataExportViewModelTest, DateRangeDialogStartsAtTheLastYearAndTheRangeReachesTheCsvOptions) {
  auto vm = make();
  dialogs->rangeAnswer = DayRange{QDate(2024, 1, 1), QDate(2024, 3, 31)};
  vm->pickRange();
  settle();
  ASSERT_EQ(dialogs->rangeRequests.size(), 1u);
  EXPECT_EQ(dialogs->rangeRequests[0].first, QDate(1900, 1, 1));
  // The latest selectable day is the pinned today, so a future date cannot be picked.
  EXPECT_EQ(dialogs->rangeRequests[0].last, QDate(2024, 6, 30));
  // With no range set, the dialog proposes the span ending today. Its start is 365 days before
  // 2024-06-30, which is 2023-07-01 and not 2023-06-30 because 29 February 2024 lies in between.
  EXPECT_EQ(dialogs->rangeRequests[0].initial, (DayRange{QDate(2023, 7, 1), QDate(2024, 6, 30)}));
  EXPECT_EQ(vm->rangeText(), QString::fromUtf8("2024-01-01 \u2013 2024-03-31"));
  const CsvExportOptions options = vm->csvOptions();
  ASSERT_TRUE(options.start && options.end);
  // The options must carry the same bounds as the helper, so that the last chosen day is exported
  // up to its final second.
  EXPECT_EQ(std::make_pair(*options.start, *options.end), dayRangeBounds(*vm->range()));

  // A dismissed dialog changes nothing; the next one opens on the range.
  dialogs->rangeAnswer.reset();
  vm->pickRange();
  settle();
  EXPECT_EQ(dialogs->rangeRequests[1].initial, *vm->range());
  EXPECT_TRUE(vm->hasRange());
  vm->clearRange();
  EXPECT_EQ(vm->rangeText(), "All dates");
  // Clearing removes the bound from the options altogether instead of putting a default span in
  // its place.
  EXPECT_FALSE(vm->csvOptions().start);
}

// ------------------------------------------------------------------ exports

TEST_F(DataExportViewModelTest, CsvPreviewOnAnEmptyDatabaseThenEverySaveOffered) {
  auto vm = make();
  QSignalSpy messages(vm.get(), &DataExportViewModel::messageShown);
  QStringList busyTexts;
  // The busy text is gone once the action ends, so it is collected on each change while the action
  // runs. The same text may be recorded more than once, which is why the checks look at the first
  // entry or use contains().
  QObject::connect(vm.get(), &DataExportViewModel::changed, [&] {
    if (vm->busyMessage()) busyTexts << *vm->busyMessage();
  });
  vm->exportCsv();
  idle(*vm);
  // value(0) gives an empty string if nothing was recorded, so the test fails with a readable
  // comparison instead of an out-of-range access.
  EXPECT_EQ(busyTexts.value(0), "Exporting CSV...");
  ASSERT_EQ(dialogs->confirms.size(), 1u);
  EXPECT_EQ(dialogs->confirms[0].title, "Export preview");
  EXPECT_EQ(dialogs->confirms[0].message, "About 0 rows across 14 files will be written. Continue?");
  EXPECT_FALSE(dialogs->confirms[0].destructive);
  EXPECT_EQ(backend->kernelFetches, 1);  // fetched once for all datasets that need it
  // Datasets without rows still produce a file, so 0 rows and 14 files belong together.
  ASSERT_EQ(backend->savedNames.size(), 14u);
  EXPECT_EQ(backend->folderTitles.size(), 1u);  // one folder for all fourteen
  EXPECT_EQ(backend->streams, 1);  // the activities file is streamed
  // Files are written in dataset order. Accounts come first, so index 1 is the activities file.
  EXPECT_TRUE(backend->savedNames[1].startsWith("cindral-activities-"));
  EXPECT_TRUE(backend->savedNames[1].endsWith(".csv"));
  // The whole batch is reported by one message, not one per file.
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0][0].toString(), "14 files exported.");
}

TEST_F(DataExportViewModelTest, CsvAsksOnceForAFolderAndWritesEveryFileThere) {
  // Builds a fresh page with accounts, quotes and FX rates selected. The fakes are replaced before
  // make() so that recorded calls from the previous block do not count. rowsPerDataset is set
  // after opening because it matters at export time: 3 datasets of 4 rows give the 12 in the
  // preview.
  const auto three = [&] {
    backend = std::make_shared<FakeBackend>();
    dialogs = std::make_shared<FakeDialogs>();
    auto vm = make();
    for (int d = 0; d < 14; ++d) vm->setDatasetSelected(d, false);
    vm->setDatasetSelected(static_cast<int>(CsvExportDataset::accounts), true);
    vm->setDatasetSelected(static_cast<int>(CsvExportDataset::quotes), true);
    vm->setDatasetSelected(static_cast<int>(CsvExportDataset::fxRates), true);
    backend->rowsPerDataset = 4;
    return vm;
  };
  {
    auto vm = three();
    QSignalSpy messages(vm.get(), &DataExportViewModel::messageShown);
    vm->exportCsv();
    idle(*vm);
    EXPECT_EQ(dialogs->confirms.at(0).message, "About 12 rows across 3 files will be written. Continue?");
    // A single title shows that the folder is asked for once, although three files follow.
    EXPECT_EQ(backend->folderTitles, std::vector<QString>{"Choose a folder for the CSV files"});
    ASSERT_EQ(backend->savedNames.size(), 3u);
    EXPECT_TRUE(backend->savedNames[1].startsWith("cindral-quotes-"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(), "3 files exported.");
  }
  {
    // A cancelled folder dialog writes nothing and says nothing.
    auto vm = three();
    backend->folderAnswer.reset();
    QSignalSpy messages(vm.get(), &DataExportViewModel::messageShown);
    QSignalSpy errors(vm.get(), &DataExportViewModel::errorShown);
    vm->exportCsv();
    idle(*vm);
    EXPECT_EQ(backend->folderTitles.size(), 1u);
    EXPECT_TRUE(backend->savedNames.empty());
    EXPECT_EQ(messages.size(), 0);
    EXPECT_EQ(errors.size(), 0);
  }
}

TEST_F(DataExportViewModelTest, DecliningThePreviewWritesNothing) {
  auto vm = make();
  // Scripts one refusal. Confirmations without a scripted answer are accepted, which is why most
  // of the other tests do not set this list.
  dialogs->confirmAnswers = {false};
  vm->exportCsv();
  idle(*vm);
  EXPECT_TRUE(backend->savedNames.empty());
  // The activities stream must not be opened before the user agrees, so a refusal costs no export
  // work.
  EXPECT_EQ(backend->streams, 0);
}

TEST_F(DataExportViewModelTest, RunBusyRefusesASecondActionWhileOneRuns) {
  auto vm = make();
  // The delay keeps the first export running while the calls below are made. Without it the export
  // could be over before a second action is tried.
  backend->exportDelay = 30ms;
  vm->exportJson();
  // There is no settle() in between: the action must be busy by the time the call returns.
  // Otherwise a quick second click could slip in before the guard is up.
  EXPECT_TRUE(vm->busy());
  EXPECT_EQ(vm->busyMessage(), std::optional<QString>("Exporting JSON..."));
  EXPECT_EQ(vm->pageItems().first(), "busy");
  EXPECT_FALSE(vm->canExportCsv());
  EXPECT_FALSE(vm->encryptionSwitchEnabled());
  vm->exportJson();
  vm->exportSqlite();
  bool ran = false;
  // Goes past the public actions to the guard they share. When refused, the passed function must
  // not be called at all, so ran stays false.
  auto refused = vm->runBusy("other", [&ran]() -> QCoro::Task<void> {
    ran = true;
    co_return;
  });
  (void)refused;
  idle(*vm);
  EXPECT_FALSE(ran);
  // Checked after the first export has ended, which shows that the refused calls were dropped and
  // not queued for later.
  EXPECT_EQ(backend->jsonExports, 1);
  EXPECT_EQ(backend->sqliteExports, 0);
  EXPECT_FALSE(vm->busyMessage());
}

TEST_F(DataExportViewModelTest, TheFiveExportActionsThroughTheSaver) {
  auto vm = make();
  QSignalSpy messages(vm.get(), &DataExportViewModel::messageShown);
  QSignalSpy errors(vm.get(), &DataExportViewModel::errorShown);

  vm->exportJson();
  idle(*vm);
  ASSERT_EQ(backend->savedNames.size(), 1u);
  EXPECT_EQ(backend->savedNames[0], "cindral-backup-20240501-100000.json");
  // takeFirst() removes the message from the spy, so counts from here on leave out this first
  // export. SQLite brings the count to 1, encrypted JSON to 2 and encrypted SQLite to 3.
  EXPECT_EQ(messages.takeFirst()[0].toString(), "Saved to /out/cindral-backup-20240501-100000.json");

  vm->exportSqlite();
  idle(*vm);
  EXPECT_EQ(backend->savedNames.at(1), "cindral-20240501-100000.sqlite");
  EXPECT_EQ(messages.size(), 1);

  // A cancelled password dialog starts nothing.
  dialogs->password.reset();
  vm->exportEncryptedJson();
  settle();
  // Asking for the password comes before the busy state, so cancelling leaves nothing to undo.
  EXPECT_FALSE(vm->busy());
  EXPECT_EQ(dialogs->passwordTitles.back(), "Encrypted JSON backup");
  EXPECT_TRUE(backend->encrypted.empty());

  dialogs->password = QStringLiteral("correct horse");
  vm->exportEncryptedJson();
  idle(*vm);
  ASSERT_EQ(backend->encrypted.size(), 1u);
  EXPECT_EQ(backend->encrypted[0].first, QByteArray("{\"json\":1}"));
  EXPECT_EQ(backend->encrypted[0].second, "correct horse");
  const QString encName = backend->savedNames.at(2);
  EXPECT_TRUE(encName.startsWith("cindral-backup-"));
  EXPECT_TRUE(encName.endsWith(".cdbackup"));
  // The time in this name is not a fixed value as it is in the unencrypted exports. Prefix, suffix
  // and total length are compared instead, which still requires a stamp of 15 characters like
  // 20240501-100000.
  EXPECT_EQ(encName.size(), QString("cindral-backup-20240501-100000.cdbackup").size());
  // The fake cipher marks its output with "SEALED:". Finding the mark in the saved bytes proves
  // that the encrypted result reached the saver and not the plain JSON.
  EXPECT_EQ(backend->savedBytes.at(2), QByteArray("SEALED:{\"json\":1}"));

  vm->exportEncryptedSqlite();
  idle(*vm);
  EXPECT_EQ(dialogs->passwordTitles.back(), "Encrypted SQLite backup");
  // The encrypted SQLite backup takes its image from the portable export, which the fake counts
  // separately from the plain SQLite export.
  EXPECT_EQ(backend->portableExports, 1);
  EXPECT_TRUE(backend->savedNames.at(3).endsWith(".cdbackup"));
  EXPECT_TRUE(backend->savedBytes.at(3).startsWith("SEALED:SQLite format 3"));
  EXPECT_EQ(messages.size(), 3);

  // A failure ends the action in the error snack bar; a cancelled save shows nothing.
  backend->failExport = true;
  vm->exportJson();
  idle(*vm);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0][0].toString(), "disk full");
  backend->failExport = false;
  backend->saveAnswers = {false};
  vm->exportJson();
  idle(*vm);
  EXPECT_EQ(messages.size(), 3);
  // The cancelled save adds neither a message nor an error, so both counts stay where the earlier
  // steps left them.
  EXPECT_EQ(errors.size(), 1);
}

TEST_F(DataExportViewModelTest, ClosedDuringASaveDialogChangesNothingAfterwards) {
  auto vm = make();
  // Keeps the preview dialog pending for 30 ms, so the view model can be destroyed while its
  // action is still waiting for the answer.
  dialogs->delay = 30ms;
  int shown = 0;
  QObject::connect(vm.get(), &DataExportViewModel::messageShown, [&shown] { ++shown; });
  vm->exportCsv();
  settle();
  vm.reset();  // the page goes while the preview dialog is open
  // The view model is gone, so there is no busy state to wait for. 200 ms is well past the 30 ms
  // of the dialog, so its late answer arrives inside this loop and would show up as a message or a
  // saved file.
  QDeadlineTimer wait(200);
  while (!wait.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(backend->savedNames.empty());
}

// ------------------------------------------------------------------ the dialog bridge

TEST(DataExportDialogBridge, PasswordDialogStaysOpenBelowEightCharacters) {
  DataExportDialogBridge bridge;
  // The outer optional tells whether the call has finished, the inner one whether a password was
  // given. An empty outer value means still open; a set outer value with an empty inner one means
  // cancelled.
  std::optional<std::optional<QString>> answer;
  // The lambda is kept in a named variable because its coroutine reads the captures from the
  // closure object after it resumes. Calling a temporary lambda would leave those captures
  // dangling at the first suspension.
  auto run = [&]() -> QCoro::Task<void> { answer = co_await bridge.askPassword("Encrypted JSON backup"); };
  auto task = run();
  // The return value says whether the dialog may close. Seven characters are refused and the
  // waiting coroutine is not resumed, so the user can go on typing.
  EXPECT_FALSE(bridge.submitPassword("1234567"));
  EXPECT_FALSE(bridge.submitPassword("       "));  // seven blanks count as entered
  settle();
  EXPECT_FALSE(answer);
  EXPECT_TRUE(bridge.submitPassword("12345678"));
  ASSERT_TRUE(pump([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::optional<QString>("12345678"));

  answer.reset();
  // The same bridge serves a second request, so finishing the first one must leave no answer
  // behind.
  auto again = run();
  bridge.cancelPassword();
  ASSERT_TRUE(pump([&] { return answer.has_value(); }));
  // Dereferences the outer optional, which pump() has just shown to be set, and tests the inner
  // one: cancelling yields no password.
  EXPECT_FALSE(*answer);
}

TEST(DataExportDialogBridge, EncryptionRiskNeedsTheAcknowledgementAndRangesParse) {
  DataExportDialogBridge bridge;
  std::optional<bool> yes;
  auto ask = [&]() -> QCoro::Task<void> { yes = co_await bridge.confirmEncryptionEnable(); };
  auto task = ask();
  // Saying yes without ticking the acknowledgement is refused, and the request stays pending. The
  // second call, with both flags true, is the one that completes it.
  EXPECT_FALSE(bridge.answerEncryptionRisk(true, false));
  settle();
  EXPECT_FALSE(yes);
  EXPECT_TRUE(bridge.answerEncryptionRisk(true, true));
  ASSERT_TRUE(pump([&] { return yes.has_value(); }));
  EXPECT_TRUE(*yes);

  std::optional<std::optional<DayRange>> range;
  QSignalSpy requests(&bridge, &DataExportDialogBridge::rangeRequested);
  auto pick = [&]() -> QCoro::Task<void> {
    range = co_await bridge.pickRange(QDate(1900, 1, 1), QDate(2024, 6, 30), {QDate(2023, 7, 1), QDate(2024, 6, 30)});
  };
  auto picking = pick();
  // The request signal is emitted before pickRange() first suspends, so it can be checked without
  // running the event loop.
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0][2].toString(), "2023-07-01");
  // Dates cross the bridge as ISO text in both directions, and the answer is parsed back into a
  // DayRange before the coroutine gets it.
  bridge.answerRange("2024-01-01", "2024-03-31");
  ASSERT_TRUE(pump([&] { return range.has_value(); }));
  EXPECT_EQ(*range, std::optional<DayRange>(DayRange{QDate(2024, 1, 1), QDate(2024, 3, 31)}));
}

// ------------------------------------------------------------------ restore flows

TEST_F(DataExportViewModelTest, JsonFileWithOrWithoutBomPreviewsTheSame) {
  // Runs once without a prefix and once with the three-byte UTF-8 byte order mark, which has to be
  // removed before the JSON is parsed.
  for (const QByteArray& prefix : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
    auto vm = make();
    backend->picked = PickedRestoreFile{"cindral-backup.json", prefix + bundleJson(3)};
    vm->pickRestoreFile();
    idle(*vm);
    ASSERT_TRUE(vm->hasPreview()) << prefix.size();
    EXPECT_EQ(vm->bundle()->counts().accounts, 3);
    EXPECT_EQ(vm->previewCounts(), "Accounts 3 · Assets 0 · Activities 0 · Quotes 0 · Snapshots 0");
    EXPECT_EQ(vm->previewConflicts(), "No conflicts with current data.");
    EXPECT_EQ(vm->pickedFileName(), "cindral-backup.json");
    // The displayed size is that of the file as picked. With the mark it is three bytes larger,
    // even though the preview is the same.
    EXPECT_EQ(vm->pickedFileSize(), QString::number(prefix.size() + bundleJson(3).size()) + " bytes");
    EXPECT_FALSE(vm->restoreError());
  }
}

TEST_F(DataExportViewModelTest, MalformedFilesShowTheErrorCard) {
  struct Case {
    QByteArray bytes;
    QString startsWith;
  };
  // The cases are a C3 byte not followed by a continuation byte, text that is not JSON, an array
  // at the root, and schema version 2. Comparison is by prefix because a message may continue with
  // details that are not fixed here.
  const std::vector<Case> cases{
      {QByteArray("{\"schemaVersion\":1,\"x\":\"\xC3\x28\"}"), "Invalid migration package: "},
      {QByteArray("{not json"), "Invalid migration package: JSON 无法解析"},
      {QByteArray("[1,2]"), "Invalid migration package: JSON 根节点必须是对象。"},
      {QByteArray("{\"schemaVersion\":2}"), "Invalid migration package: 不支持的 schemaVersion：2"},
  };
  for (const Case& c : cases) {
    auto vm = make();
    QSignalSpy errors(vm.get(), &DataExportViewModel::errorShown);
    backend->picked = PickedRestoreFile{"bad.json", c.bytes};
    vm->pickRestoreFile();
    idle(*vm);
    ASSERT_TRUE(vm->restoreError()) << c.bytes.toStdString();
    EXPECT_TRUE(vm->restoreError()->startsWith(c.startsWith)) << vm->restoreError()->toStdString();
    ASSERT_EQ(errors.size(), 1);
    // The same text goes to the snack bar and to the card. The card keeps it after the snack bar
    // has gone.
    EXPECT_EQ(errors[0][0].toString(), *vm->restoreError());
    // The picked file stays listed, so the user can see which file the error belongs to.
    EXPECT_TRUE(vm->hasPickedFile());
    EXPECT_FALSE(vm->hasPreview());
  }
}

TEST_F(DataExportViewModelTest, PreviewCardShowsConflictsAndTheFirstThreeWarnings) {
  auto vm = make();
  backend->previewConflicts.accounts = 2;
  backend->previewConflicts.quotes = 5;
  backend->previewWarnings = {"w1", "w2", "w3", "w4", "w5"};
  backend->picked = PickedRestoreFile{"b.json", bundleJson(2)};
  vm->pickRestoreFile();
  idle(*vm);
  ASSERT_TRUE(vm->hasPreview());
  EXPECT_TRUE(vm->previewHasConflicts());
  // The text shows the sum over all kinds of rows: 2 accounts and 5 quotes make 7.
  EXPECT_EQ(vm->previewConflicts(), "7 rows conflict with current data and are skipped in merge mode.");
  EXPECT_EQ(vm->previewWarningsTitle(), "5 warnings");
  // The list stops at three warnings while the title still counts all five, so the user can tell
  // that some are not listed.
  EXPECT_EQ(vm->previewWarnings(), (QStringList{"• w1", "• w2", "• w3"}));

  // A cancelled pick leaves the preview as it was.
  backend->picked.reset();
  vm->pickRestoreFile();
  settle();
  EXPECT_TRUE(vm->hasPreview());
}

TEST_F(DataExportViewModelTest, MergeAndReplaceRestoresWithTheirConfirmationsAndResult) {
  struct Case {
    bool replace;
    QString message;
    bool backupLine;
  };
  for (const Case& c : {Case{false, "This will merge 2 rows into current data. Continue?", false},
                        Case{true, "This will replace all business data with 2 rows. A JSON backup is created first. Continue?",
                             true}}) {
    // Each mode gets its own fakes and page, so the counts of exactly one confirmation, restore
    // and result hold for both passes.
    backend = std::make_shared<FakeBackend>();
    dialogs = std::make_shared<FakeDialogs>();
    auto vm = make();
    backend->picked = PickedRestoreFile{"b.json", bundleJson(2)};
    vm->pickRestoreFile();
    idle(*vm);
    vm->setReplaceMode(c.replace);
    vm->restore();
    idle(*vm);
    ASSERT_EQ(dialogs->confirms.size(), 1u);
    EXPECT_EQ(dialogs->confirms[0].title, "Confirm restore");
    EXPECT_EQ(dialogs->confirms[0].message, c.message);
    // Replacing deletes current data and is marked destructive; merging is not.
    EXPECT_EQ(dialogs->confirms[0].destructive, c.replace);
    EXPECT_EQ(dialogs->confirms[0].confirmLabel, t().exportRestoreAction());
    ASSERT_EQ(backend->restoredModes.size(), 1u);
    EXPECT_EQ(backend->restoredModes[0], c.replace ? RestoreMode::replace : RestoreMode::merge);
    // The rest of the app is told to reload once, after success. A failed restore leaves this
    // count at 0.
    EXPECT_EQ(backend->invalidations, 1);
    // Success clears the file and its preview, so the same bundle cannot be restored a second time
    // without being picked again.
    EXPECT_FALSE(vm->hasPickedFile());
    EXPECT_FALSE(vm->hasPreview());
    EXPECT_FALSE(vm->restoreError());
    ASSERT_EQ(dialogs->results.size(), 1u);
    const auto& r = dialogs->results[0];
    EXPECT_EQ(r.title, "Restore complete");
    EXPECT_EQ(r.lines.value(0), "Inserted: 2 accounts, 0 assets, 0 activities, 0 quotes, 0 snapshots.");
    // The second line names the backup made beforehand. A merge makes none, so its result has the
    // insert counts alone.
    EXPECT_EQ(r.lines.size(), c.backupLine ? 2 : 1);
    if (c.backupLine) EXPECT_EQ(r.lines.value(1), "Backup saved to: /exports/before.json");
    EXPECT_EQ(r.note, "Projection caches were cleared and will be rebuilt on the next portfolio load.");
  }
}

TEST_F(DataExportViewModelTest, FailedOrDeclinedRestoreKeepsThePreview) {
  auto vm = make();
  QSignalSpy errors(vm.get(), &DataExportViewModel::errorShown);
  backend->picked = PickedRestoreFile{"b.json", bundleJson(1)};
  vm->pickRestoreFile();
  idle(*vm);
  // Covers the first attempt alone. The second restore() is confirmed and then fails in the
  // backend, so both ways of not restoring are tested on the same preview.
  dialogs->confirmAnswers = {false};
  vm->restore();
  idle(*vm);
  EXPECT_TRUE(backend->restoredModes.empty());
  backend->failRestore = true;
  vm->restore();
  idle(*vm);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0][0].toString(), "Invalid migration package: accounts[0] 缺少 id。");
  // Keeping the preview after a failure lets the user try again without picking the file anew.
  EXPECT_TRUE(vm->hasPreview());
  EXPECT_TRUE(vm->hasPickedFile());
  EXPECT_EQ(backend->invalidations, 0);
}

TEST_F(DataExportViewModelTest, EncryptedBackupIsRoutedByItsFirstBytes) {
  // JSON inside: decoded leniently, previewed, the picked file row shown.
  {
    auto vm = make();
    backend->picked = PickedRestoreFile{"x.cdbackup", QByteArray("VAVORORIZ1...")};
    dialogs->password = QStringLiteral("password1");
    backend->decrypted = QByteArray("\xEF\xBB\xBF") + bundleJson(4);
    vm->restoreEncryptedBackup();
    idle(*vm);
    EXPECT_EQ(dialogs->passwordTitles.back(), "Restore encrypted backup");
    EXPECT_EQ(backend->decryptPasswords.back(), "password1");
    ASSERT_TRUE(vm->hasPreview());
    EXPECT_EQ(vm->pickedFileName(), "x.cdbackup");
    EXPECT_EQ(vm->bundle()->counts().accounts, 4);
    // A JSON payload must not reach the database inspection; the decrypted content decides the
    // route, not the file name.
    EXPECT_TRUE(backend->inspected.empty());
  }
  // A database image inside: inspected and confirmed, no picked-file row.
  {
    backend = std::make_shared<FakeBackend>();
    dialogs = std::make_shared<FakeDialogs>();
    auto vm = make();
    backend->picked = PickedRestoreFile{"y.cdbackup", QByteArray("VAVORORIZ1...")};
    dialogs->password = QStringLiteral("password1");
    // The length 16 is given explicitly because the header ends in a zero byte, which the
    // constructor without a length would cut off. The filler brings the image to 10485760 bytes,
    // shown as "10.0 MB" in the confirmation.
    backend->decrypted = QByteArray("SQLite format 3\0", 16) + QByteArray(10485760 - 16, 'x');
    vm->restoreEncryptedBackup();
    idle(*vm);
    ASSERT_EQ(backend->inspected.size(), 1u);
    ASSERT_EQ(dialogs->confirms.size(), 1u);
    EXPECT_EQ(dialogs->confirms[0].title, "Restore database?");
    EXPECT_EQ(dialogs->confirms[0].message,
              "This replaces the current database with schema v30 (10.0 MB). A pre-restore backup will be kept.");
    EXPECT_TRUE(dialogs->confirms[0].destructive);
    EXPECT_FALSE(vm->hasPickedFile());
    ASSERT_EQ(backend->restoredImages.size(), 1u);
    // What gets restored is the decrypted image, not the encrypted bytes of the picked file.
    EXPECT_EQ(backend->restoredImages[0], backend->decrypted);
    ASSERT_EQ(dialogs->results.size(), 1u);
    EXPECT_EQ(dialogs->results[0].title, "Database restored");
    EXPECT_EQ(dialogs->results[0].lines,
              (QStringList{"The database was restored and projections were rebuilt.",
                           "Backup saved to: /docs/cindral.sqlite.pre-restore-1"}));
  }
}

TEST_F(DataExportViewModelTest, EncryptedBackupErrorsAndCancelledPassword) {
  auto vm = make();
  QSignalSpy errors(vm.get(), &DataExportViewModel::errorShown);
  QSignalSpy changes(vm.get(), &DataExportViewModel::changed);
  backend->picked = PickedRestoreFile{"x.cdbackup", QByteArray("nope")};
  dialogs->password.reset();
  vm->restoreEncryptedBackup();
  settle();
  EXPECT_EQ(changes.size(), 0);  // never busy
  EXPECT_TRUE(backend->decryptPasswords.empty());

  // A file that is no backup closes the dialog with the reason in the user's language.
  dialogs->password = QStringLiteral("password1");
  backend->decryptError = QString::fromUtf8("不是 Cindral 加密备份文件。");
  backend->decryptReason = BackupCipherException::Reason::notBackup;
  vm->restoreEncryptedBackup();
  idle(*vm);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0][0].toString(), "This is not a Cindral encrypted backup file.");
  EXPECT_FALSE(vm->restoreError());  // no error card for this flow
  EXPECT_FALSE(errors[0][0].toString().contains("password1"));
  // A reason other than a wrong password cannot be cured by typing again, so the dialog must
  // close.
  EXPECT_FALSE(dialogs->passwordOpen);
  backend->decryptReason = BackupCipherException::Reason::other;

  // Malformed UTF-8 inside a decrypted backup is replaced, not refused: the
  // analysis goes on (this bundle has a bad byte inside a string).
  backend->decryptError.clear();
  backend->decrypted = QByteArray("{\"schemaVersion\":1,\"baseCurrency\":\"C\xC3\x28Y\"}");
  vm->restoreEncryptedBackup();
  idle(*vm);
  // Still the one error from the step before, so the second attempt added none.
  EXPECT_EQ(errors.size(), 1);
  EXPECT_TRUE(vm->hasPreview());
}

TEST_F(DataExportViewModelTest, WrongPasswordKeepsTheDialogOpenWithItsMessage) {
  auto vm = make();
  QSignalSpy errors(vm.get(), &DataExportViewModel::errorShown);
  backend->picked = PickedRestoreFile{"x.cdbackup", QByteArray("VAVORORIZ1...")};
  backend->decrypted = bundleJson(2);
  // The fake rejects these two passwords. The dialog first answers with one, then with the retry
  // answers in order, so the third try succeeds.
  backend->wrongPasswords = {QStringLiteral("wrong-one"), QStringLiteral("wrong-two")};
  dialogs->password = QStringLiteral("wrong-one");
  dialogs->retryAnswers = {QStringLiteral("wrong-two"), QStringLiteral("password1")};
  vm->restoreEncryptedBackup();
  idle(*vm);
  // Each wrong try is said in the dialog, which asks again; the right one goes on to the preview.
  EXPECT_EQ(dialogs->rejections,
            (std::vector<QString>{"Wrong password, or the backup is damaged.", "Wrong password, or the backup is damaged."}));
  // Each try decrypts once with exactly what was typed, and the file is not asked for again.
  EXPECT_EQ(backend->decryptPasswords, (std::vector<QString>{"wrong-one", "wrong-two", "password1"}));
  EXPECT_EQ(errors.size(), 0);
  EXPECT_FALSE(dialogs->passwordOpen);
  // One close for three tries shows that a single dialog stayed open throughout instead of being
  // reopened for each attempt.
  EXPECT_EQ(dialogs->passwordCloses, 1);
  EXPECT_TRUE(vm->hasPreview());
  EXPECT_FALSE(vm->busy());

  // Cancelling after a wrong password ends the flow without an error.
  auto again = make();
  // This page shares the fakes with the first one, so the picked file and the rejected passwords
  // set above still apply.
  QSignalSpy againErrors(again.get(), &DataExportViewModel::errorShown);
  dialogs->password = QStringLiteral("wrong-one");
  dialogs->retryAnswers = {std::nullopt};
  again->restoreEncryptedBackup();
  idle(*again);
  EXPECT_EQ(againErrors.size(), 0);
  EXPECT_FALSE(again->busy());
  EXPECT_FALSE(again->hasPreview());
}

TEST_F(DataExportViewModelTest, DatabaseImageInspectConfirmAndRestore) {
  auto vm = make();
  QSignalSpy errors(vm.get(), &DataExportViewModel::errorShown);
  // 16 header bytes and 2032 filler bytes make 2048, which the confirmation shows as "2.0 KB".
  backend->picked = PickedRestoreFile{"old.sqlite", QByteArray("SQLite format 3\0", 16) + QByteArray(2032, 'x')};
  vm->pickSqliteRestore();
  idle(*vm);
  ASSERT_EQ(backend->pickedKinds.back(), RestoreFileKind::sqlite);
  ASSERT_EQ(dialogs->confirms.size(), 1u);
  EXPECT_EQ(dialogs->confirms[0].message,
            "This replaces the current database with schema v30 (2.0 KB). A pre-restore backup will be kept.");
  EXPECT_EQ(backend->restoredImages.size(), 1u);
  EXPECT_EQ(backend->backupReads, 1);  // the list is not reloaded after an image restore
  EXPECT_EQ(dialogs->results.size(), 1u);

  // Declined: nothing restored. An inspection failure ends before the confirmation.
  dialogs->confirmAnswers = {false};
  vm->pickSqliteRestore();
  idle(*vm);
  EXPECT_EQ(backend->restoredImages.size(), 1u);
  backend->inspectError = QString::fromUtf8(db::maintenance_text::kInspectNeedsKey);
  vm->pickSqliteRestore();
  idle(*vm);
  // One confirmation came from the restore and one from the declined attempt. The failed
  // inspection must add no third.
  EXPECT_EQ(dialogs->confirms.size(), 2u);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0][0].toString(), QString::fromUtf8(db::maintenance_text::kInspectNeedsKey));
  EXPECT_FALSE(vm->busy());
}

// ------------------------------------------------------------------ encryption and backups

db::DatabaseBackupInfo backupInfo(const QString& name, std::int64_t size, const QString& kind) {
  // The time is left null because the subtitles under test are built from kind and size.
  return db::DatabaseBackupInfo{"/docs/" + name, name, size, QDateTime(), kind};
}

TEST_F(DataExportViewModelTest, EncryptionStateReadOnOpenAndAnUnreadableStateLeavesTheSwitchInert) {
  // Encryption state and backup list are read while the page opens, so they have to be set before
  // make().
  backend->encryptedDb = true;
  backend->backups = {backupInfo("cindral.sqlite.pre-migration-1", 2048, "pre-migration"),
                      backupInfo("cindral.sqlite.pre-restore-1", 800, "pre-restore"),
                      backupInfo("cindral.sqlite.pre-restore-0", 10, "pre-restore")};
  auto vm = make();
  EXPECT_TRUE(vm->encryptionOn());
  EXPECT_TRUE(vm->encryptionSwitchEnabled());
  EXPECT_EQ(vm->encryptionSubtitle(), "Encrypted with a key stored in the system credential store.");
  EXPECT_EQ(vm->localBackupsSubtitle(), "3 backups");
  QAbstractItemModel* list = vm->localBackupModel();
  ASSERT_EQ(list->rowCount(), 3);
  EXPECT_EQ(list->data(list->index(0, 0), LocalBackupListModel::SubtitleRole), QString::fromUtf8("Before migration · 2.0 KB"));
  EXPECT_EQ(list->data(list->index(1, 0), LocalBackupListModel::SubtitleRole), QString::fromUtf8("Before restore · 800 B"));

  backend = std::make_shared<FakeBackend>();
  backend->failEncryptionRead = true;
  auto unreadable = make();
  // Tests that the optional is empty, not that it holds false: an unreadable state is unknown, not
  // off. The subtitle is nevertheless the one used for an unencrypted database.
  EXPECT_FALSE(unreadable->encryptionEnabled());
  EXPECT_FALSE(unreadable->encryptionOn());
  EXPECT_FALSE(unreadable->encryptionSwitchEnabled());
  EXPECT_EQ(unreadable->encryptionSubtitle(), "Database is stored as plaintext SQLite on this device.");
  EXPECT_EQ(unreadable->localBackupsSubtitle(), "No restore or migration backups yet");
  // Calls the action although the switch is disabled. The method has to check for the unknown
  // state itself, so no risk dialog may open.
  unreadable->toggleEncryption(true);
  settle();
  EXPECT_EQ(dialogs->riskDialogs, 0);
}

TEST_F(DataExportViewModelTest, EnablingNeedsTheRiskDialogAndDisablingItsConfirmation) {
  auto vm = make();
  QSignalSpy messages(vm.get(), &DataExportViewModel::messageShown);
  QStringList busyTexts;
  QObject::connect(vm.get(), &DataExportViewModel::changed, [&] {
    if (vm->busyMessage()) busyTexts << *vm->busyMessage();
  });

  dialogs->riskAnswer = false;
  vm->toggleEncryption(true);
  idle(*vm);
  EXPECT_EQ(dialogs->riskDialogs, 1);
  EXPECT_TRUE(backend->encryptionChanges.empty());
  EXPECT_FALSE(vm->encryptionOn());

  dialogs->riskAnswer = true;
  // Opening the page has already read the list. Comparing with the count before the switch shows
  // that the conversion causes exactly one more read.
  const int readsBefore = backend->backupReads;
  vm->toggleEncryption(true);
  idle(*vm);
  EXPECT_EQ(backend->encryptionChanges, std::vector<bool>{true});
  EXPECT_TRUE(busyTexts.contains(QString::fromUtf8("Encrypting database…")));
  EXPECT_TRUE(vm->encryptionOn());
  EXPECT_EQ(vm->encryptionSubtitle(), "Encrypted with a key stored in the system credential store.");
  EXPECT_EQ(backend->backupReads, readsBefore + 1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0][0].toString(), "Database encryption enabled.");

  dialogs->confirmAnswers = {false};
  vm->toggleEncryption(false);
  idle(*vm);
  ASSERT_EQ(dialogs->confirms.size(), 1u);
  EXPECT_EQ(dialogs->confirms[0].title, "Database encryption");
  EXPECT_EQ(dialogs->confirms[0].message, t().exportEncryptionDisableConfirm());
  EXPECT_TRUE(dialogs->confirms[0].destructive);
  // The switch follows the stored state, not the click, so a declined confirmation leaves it on.
  EXPECT_TRUE(vm->encryptionOn());

  backend->encryptionError = QString::fromUtf8(db::maintenance_text::kConversionFailed);
  QSignalSpy errors(vm.get(), &DataExportViewModel::errorShown);
  vm->toggleEncryption(false);
  idle(*vm);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0][0].toString(), QString::fromUtf8(db::maintenance_text::kConversionFailed));
  // A failed conversion must not flip the switch either, since the database is still encrypted.
  EXPECT_TRUE(vm->encryptionOn());

  backend->encryptionError.clear();
  vm->toggleEncryption(false);
  idle(*vm);
  EXPECT_FALSE(vm->encryptionOn());
  EXPECT_TRUE(busyTexts.contains(QString::fromUtf8("Decrypting database…")));
  // The failed attempt added no message, so the last one belongs to the successful decryption.
  EXPECT_EQ(messages.last()[0].toString(), "Database encryption disabled.");
}

TEST_F(DataExportViewModelTest, DeletingALocalBackupAndAFailedDeletion) {
  backend->backups = {backupInfo("cindral.sqlite.pre-restore-2", 800, "pre-restore"),
                      backupInfo("cindral.sqlite.pre-restore-1", 900, "pre-restore")};
  auto vm = make();
  QSignalSpy messages(vm.get(), &DataExportViewModel::messageShown);
  QSignalSpy errors(vm.get(), &DataExportViewModel::errorShown);

  dialogs->confirmAnswers = {false};
  vm->deleteLocalBackup(0);
  settle();
  EXPECT_TRUE(backend->deletedPaths.empty());
  EXPECT_EQ(dialogs->confirms.at(0).title, "Delete this local backup?");
  // The user is shown the plain file name, while the deletion further down is made with the full
  // path of the same row.
  EXPECT_EQ(dialogs->confirms.at(0).message, "cindral.sqlite.pre-restore-2");

  vm->deleteLocalBackup(0);
  settle();
  EXPECT_EQ(backend->deletedPaths, std::vector<QString>{"/docs/cindral.sqlite.pre-restore-2"});
  EXPECT_EQ(vm->localBackupList().size(), 1u);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0][0].toString(), "Deleted.");

  // A refused deletion is shown and the list is read again.
  backend->failDelete = true;
  // Adds an entry behind the page's back so that rereading becomes visible. The page shows 1
  // backup, the refused deletion removes none, and 2 can appear only if the list is loaded again.
  backend->backups.push_back(backupInfo("cindral.sqlite.pre-restore-0", 10, "pre-restore"));
  vm->deleteLocalBackup(0);
  settle();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0][0].toString(), QString::fromUtf8(db::maintenance_text::kRefuseDelete));
  EXPECT_EQ(vm->localBackupList().size(), 2u);
  // Still the message of the first deletion; a refused one must not report success.
  EXPECT_EQ(messages.size(), 1);
}

}  // namespace
}  // namespace cindral::exporting
