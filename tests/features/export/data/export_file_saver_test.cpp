// The export file saver: the dialog's type group, replacing files whole,
// keeping the earlier file when a write fails, and names that must stay
// inside the exports folder. And the base-currency picker's model.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/dao_fixture.h"
#include "core/finance_settings/finance_settings.h"
#include "features/export/data/base_currency_picker_model.h"
#include "features/export/data/export_file_saver.h"

namespace cindral {
namespace {

using db::testing::pumpUntil;
using db::testing::waitTask;

// Plays the save dialog: it notes what it was asked and answers from a field, so a test picks the
// outcome before it calls the saver. Only the save path is overridden, so a folder choice runs the
// base class's answer.
class FakeDialog final : public SaveFileDialog {
 public:
  QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName, QString typeLabel,
                                                     QString extension) override {
    // Noted before answering, so a cancelled save still leaves its arguments to check.
    asked = {suggestedName, typeLabel, extension};
    co_return std::optional<QString>(answer);  // a copy: the member is asked again
  }
  QStringList asked;
  // Empty until a test sets it, which plays a cancelled dialog; a path plays an accepted one.
  std::optional<QString> answer;
};

// Gives a marker for a file that cannot be opened, so a missing file never compares equal to an
// empty one.
QByteArray contents(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

class ExportFileSaverTest : public ::testing::Test {
 protected:
  // Declared before the saver, whose initialiser reads its path: members are built in this order
  // and destroyed in reverse.
  QTemporaryDir dir;
  // Shared with the saver, so an answer set after construction is the one the saver gets.
  std::shared_ptr<FakeDialog> dialog = std::make_shared<FakeDialog>();
  ExportFileSaver saver{dialog, dir.path() + "/Cindral/exports"};
};

// The type comes from the text after the last dot, and its label is the same text in capitals:
// "report.2024.csv" gives CSV and csv. A name with no dot serves whole as its own type, so
// "backup" gives BACKUP and backup.
TEST_F(ExportFileSaverTest, OffersTheExtensionAsTheOnlyTypeGroup) {
  EXPECT_FALSE(waitTask(saver.saveFile("a", "report.2024.csv")));  // cancelled: nothing
  EXPECT_EQ(dialog->asked, (QStringList{"report.2024.csv", "CSV", "csv"}));
  waitTask(saver.saveFile("a", "backup"));
  EXPECT_EQ(dialog->asked, (QStringList{"backup", "BACKUP", "backup"}));
}

TEST_F(ExportFileSaverTest, WritesTheChosenFileMakingItsFolders) {
  // Neither "deep" nor "deep/er" exists yet, so the saver has to make both levels before it can
  // write.
  dialog->answer = dir.path() + "/deep/er/out.csv";
  const auto saved = waitTask(saver.saveFile("x,y\n", "out.csv"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->path, *dialog->answer);
  EXPECT_EQ(contents(saved->path), "x,y\n");
}

TEST_F(ExportFileSaverTest, FilesOfOneExportGoIntoTheChosenFolder) {
  const QString folder = dir.path() + "/picked";
  const SavedExport plain = waitTask(saver.saveFileIn(folder, "a,b\n", "accounts.csv"));
  EXPECT_EQ(plain.path, folder + "/accounts.csv");
  EXPECT_EQ(contents(plain.path), "a,b\n");
  // Counts the calls: the first two give a row each and the third ends the stream with an empty
  // optional, hence two rows in the file.
  int chunk = 0;
  ExportChunkSource chunks = [&chunk]() -> QCoro::Task<std::optional<QByteArray>> {
    if (chunk++ < 2) co_return QByteArray("row\n");
    co_return std::nullopt;
  };
  const SavedExport streamed = waitTask(saver.saveFileStreamIn(folder, chunks, "activities.csv"));
  EXPECT_EQ(contents(streamed.path), "row\nrow\n");
  // A name never leaves the folder.
  for (const char* name : {"", "..", "../x.csv", "a/b.csv"}) {
    EXPECT_THROW(waitTask(saver.saveFileIn(folder, "bad", QString::fromLatin1(name))), ExportFileError) << name;
  }
  // A dialog without a folder choice answers nothing.
  EXPECT_FALSE(waitTask(saver.chooseFolder("Pick")));
}

TEST_F(ExportFileSaverTest, AutomaticSavesReplaceAndStayInTheFolder) {
  waitTask(saver.saveFileAutomatically("first", "a.json"));
  const SavedExport second = waitTask(saver.saveFileAutomatically("second", "a.json"));
  EXPECT_EQ(second.path, dir.path() + "/Cindral/exports/a.json");
  EXPECT_EQ(contents(second.path), "second");
  EXPECT_EQ(QDir(dir.path() + "/Cindral/exports").entryList(QDir::Files), QStringList{"a.json"});
  // Covers an empty name, the dot names, a step up, a subfolder and an absolute path. The
  // backslash form must be refused too, even where the system allows that character in a file
  // name.
  for (const char* name : {"", ".", "..", "../a.json", "sub/a.json", "..\\a.json", "/etc/passwd"}) {
    EXPECT_THROW(waitTask(saver.saveFileAutomatically("bad", QString::fromLatin1(name))), ExportFileError) << name;
  }
  // This is the file "../a.json" would have reached, one level above the exports folder.
  EXPECT_EQ(contents(dir.path() + "/Cindral/a.json"), "<missing>");
}

TEST_F(ExportFileSaverTest, AFailingStreamKeepsTheEarlierFile) {
  dialog->answer = dir.path() + "/s.csv";
  int calls = 0;
  // Gives "a,", then "b", then the end, so the finished file reads "a,b".
  ExportChunkSource good = [&calls]() -> QCoro::Task<std::optional<QByteArray>> {
    ++calls;
    if (calls > 2) co_return std::nullopt;
    co_return std::optional<QByteArray>(calls == 1 ? "a," : "b");
  };
  ASSERT_TRUE(waitTask(saver.saveFileStream(good, "s.csv")));
  EXPECT_EQ(contents(dir.path() + "/s.csv"), "a,b");

  int n = 0;
  // The first chunk succeeds and the second call throws, so the failure comes when data has
  // already been handed over.
  ExportChunkSource failing = [&n]() -> QCoro::Task<std::optional<QByteArray>> {
    if (++n > 1) throw std::runtime_error("query failed");
    co_return std::optional<QByteArray>("partial");
  };
  // The error of the source reaches the caller, and "partial" must not show up in the target.
  EXPECT_THROW(waitTask(saver.saveFileStream(failing, "s.csv")), std::runtime_error);
  EXPECT_EQ(contents(dir.path() + "/s.csv"), "a,b");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"s.csv"});  // no leftovers
}

TEST_F(ExportFileSaverTest, AnUnwritableTargetFails) {
  // A plain file stands where a folder is needed. This fails for each user, while permission bits
  // would not stop an administrator.
  QFile blocker(dir.path() + "/blocked");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  dialog->answer = dir.path() + "/blocked/file.csv";  // its parent is a file
  EXPECT_THROW(waitTask(saver.saveFile("x", "file.csv")), ExportFileError);
}

class BaseCurrencyPickerTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    // The override hands out the fixture's own database, so what the model writes through the
    // container can be read back directly.
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{db::databaseStateProvider.overrideWith(
        [database = db] { return std::make_shared<db::DatabaseState>(database); })});
  }
  void TearDown() override {
    // The container goes first, while the base fixture's database is still up, because its
    // providers hold a share of it.
    scope.reset();
    DaoTest::TearDown();
  }
  std::unique_ptr<ProviderContainer> scope;
};

TEST_F(BaseCurrencyPickerTest, MarksTheCurrentCodeAndRewritesAnEqualChoice) {
  // A local built on the container, so it is gone before TearDown resets that.
  BaseCurrencyPickerModel model(*scope);
  EXPECT_EQ(model.codes(), (QStringList{"USD", "HKD", "CNY", "EUR", "GBP", "JPY", "TWD", "KRW", "SGD", "AUD", "CAD"}));
  EXPECT_EQ(model.currentCode(), "USD");  // also while loading
  int updated = 0;
  QObject::connect(&model, &BaseCurrencyPickerModel::updated, [&] { ++updated; });
  model.choose("HKD");
  // The write runs asynchronously. The signal and the new current code are awaited separately, so
  // the test asks for no order between them.
  ASSERT_TRUE(pumpUntil([&] { return updated == 1; }));
  EXPECT_TRUE(pumpUntil([&] { return model.currentCode() == "HKD"; }));
  model.choose("HKD");  // the same code again: written and confirmed again
  ASSERT_TRUE(pumpUntil([&] { return updated == 2; }));
  // Read through the DAO instead of the model, to prove the code reached the table.
  EXPECT_EQ(waitTask(db::appKvDao(db).read("finance.base_currency")), QString("HKD"));
}

}  // namespace
}  // namespace cindral
