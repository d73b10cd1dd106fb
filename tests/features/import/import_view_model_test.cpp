// The import page's view model: fakes of the backend and dialogs for the
// workflow, and the real service on a database file end to end.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroTimer>

#include <chrono>
#include <deque>

#include "core/database/daos/dao_fixture.h"
#include "features/import/data/import_template_repository.h"
#include "features/import/presentation/import_labels.h"
#include "features/import/presentation/import_view_model.h"
#include "import_fixture.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/model_check.h"

namespace cindral::csvimport {
namespace {

using db::testing::pumpUntil;
using namespace std::chrono_literals;

// Only id, name and currency are set; the braces value-initialise the record, so the remaining
// fields hold their defaults and not leftover memory.
db::AccountRecord account(const std::string& id, const std::string& name, const std::string& currency) {
  db::AccountRecord a{};
  a.id = id;
  a.name = name;
  a.currency = currency;
  return a;
}

// Records what the view model hands over and answers from the public fields, so a test sets the
// fields first and reads the records afterwards. Tests hold it by shared_ptr, which keeps the
// records readable after the view model is destroyed.
class FakeBackend final : public ImportPageBackend {
 public:
  QCoro::Task<ImportPreviewStats> preview(db::AccountRecord target, std::vector<db::AccountRecord>,
                                          std::shared_ptr<const ImportParseResult>) override {
    // Calls are numbered from 1, and the number is returned in the first field of the stats, which
    // the tests read back as `errors`. A test can thus tell which preview call an answer came
    // from.
    const int call = ++previews;
    targets.push_back(target.id);
    // Delays go by call: with {300ms, 10ms} the first preview waits 300 ms and the second 10 ms.
    // Calls past the end of the list get 0 ms and finish without suspending.
    const auto delay = call <= static_cast<int>(delays.size()) ? delays[static_cast<std::size_t>(call - 1)] : 0ms;
    if (delay > 0ms) co_await QCoro::sleepFor(delay);
    co_return ImportPreviewStats{call, 0, 0, 0};
  }
  QCoro::Task<ImportCommitResult> commit(db::AccountRecord account, std::shared_ptr<const ImportParseResult> result,
                                         ImportCommitOptions options) override {
    // The arguments are recorded before the first suspension. A QCoro task runs eagerly up to that
    // point, so a test can check `commits` right after startImport, without running the event
    // loop.
    ++commits;
    committedAccount = account.id;
    committedRows = static_cast<int>(result->validRows().size());
    committedOverrides = options.assetOverrides;
    committedForce = options.forceDuplicates;
    // The reports are sent in one go, with no return to the event loop between them, as a fast
    // commit would do.
    if (options.onProgress) {
      for (const ImportCommitProgress& p : progressReports) options.onProgress(p);
    }
    // This await suspends the commit, so the view model is seen in its importing state before an
    // answer or an error arrives.
    co_await QCoro::sleepFor(commitDelay);
    // Thrown after the delay, so the error reaches the caller through the awaited task, with
    // progress already reported.
    if (failCommit) throw std::runtime_error("disk full");
    co_return commitResult;
  }
  QCoro::Task<void> saveTemplate(std::optional<std::string> accountId, std::string name,
                                 ImportTemplateConfig config) override {
    saved.push_back({accountId, name, config});
    co_return;
  }

  // One entry for each preview call in order; empty means that previews answer at once.
  std::vector<std::chrono::milliseconds> delays;
  int previews = 0;
  std::vector<std::string> targets;
  int commits = 0;
  std::string committedAccount;
  int committedRows = 0;
  std::map<std::string, std::string> committedOverrides;
  bool committedForce = false;
  bool failCommit = false;
  // One report by default, 1 of 2 written, which the page shows as 50%.
  std::vector<ImportCommitProgress> progressReports{{ImportCommitPhase::writing, 1, 2, std::nullopt}};
  // Raise this to keep an import running long enough to look at its progress.
  std::chrono::milliseconds commitDelay{1};
  ImportCommitResult commitResult{2, 0, 0, 1, {}};
  struct Saved {
    std::optional<std::string> accountId;
    std::string name;
    ImportTemplateConfig config;
  };
  std::vector<Saved> saved;
};

// Answers each dialog from preset fields and keeps what the dialog was given. An optional answer
// left unset acts as a cancelled dialog.
class FakeDialogs final : public ImportPageDialogs {
 public:
  QCoro::Task<bool> confirm(QString title, QString message) override {
    // Title and message are joined with " | " so one string comparison covers both. The entry is
    // made before the delay, so a test can see a question that is still unanswered.
    confirms.push_back(title + QStringLiteral(" | ") + message);
    if (confirmDelay > 0ms) co_await QCoro::sleepFor(confirmDelay);
    // Queued answers are used up in order, and an empty queue means yes. After {true, false} the
    // first question is accepted, the second refused and later ones accepted again.
    bool answer = confirmAnswers.empty() ? true : confirmAnswers.front();
    if (!confirmAnswers.empty()) confirmAnswers.pop_front();
    co_return answer;
  }
  QCoro::Task<std::optional<RowFields>> editRow(RowFields initial) override {
    editShown.push_back(initial);
    co_return editAnswer;
  }
  QCoro::Task<std::optional<QString>> templateName(QString initial) override {
    nameShown.push_back(initial);
    co_return nameAnswer;
  }
  QCoro::Task<std::optional<std::map<std::string, std::string>>> reviewAssets(
      std::vector<std::string> keys, std::map<std::string, std::string> working) override {
    reviewKeys = keys;
    reviewWorking = working;
    co_return reviewAnswer;
  }
  QCoro::Task<void> showResult(ImportCommitResult result) override {
    results.push_back(result);
    co_return;
  }

  QStringList confirms;
  std::deque<bool> confirmAnswers;
  // Above zero, the question stays open this long, which leaves time to destroy the view model
  // while it waits.
  std::chrono::milliseconds confirmDelay{0};
  std::vector<RowFields> editShown;
  std::optional<RowFields> editAnswer;
  QStringList nameShown;
  std::optional<QString> nameAnswer;
  std::vector<std::string> reviewKeys;
  std::map<std::string, std::string> reviewWorking;
  std::optional<std::map<std::string, std::string>> reviewAnswer;
  std::vector<ImportCommitResult> results;
};

// Stands in for the file chooser. `next` is not cleared by a pick, so a second pick gives the same
// file; left unset, it acts as a cancelled choice.
class ScriptedPicker final : public CsvFilePicker {
 public:
  QCoro::Task<std::optional<PickedCsvFile>> pick() override {
    std::optional<PickedCsvFile> answer = next;
    co_return answer;
  }
  std::optional<PickedCsvFile> next;
};

// The byte array is a copy of the text up to its terminating NUL, so the file needs no storage
// that outlives the call.
PickedCsvFile csv(const char* text, QString name = QStringLiteral("trades.csv")) {
  return PickedCsvFile{std::move(name), QByteArray(text)};
}

// Two valid buys in one currency. The columns are numbered from 0, so date is 0 and currency is 7,
// the numbers the mapping test uses.
const char* kUsdFile =
    "date,type,symbol,quantity,unit_price,amount,fee,currency\n"
    "2024-01-02,BUY,AAPL,10,150,1500,1,USD\n"
    "2024-01-03,BUY,MSFT,5,300,1500,1,USD\n";
// One valid buy in HKD, 100 x 300 = 30000, for the tests where the file's currency has to pick or
// contradict the account.
const char* kHkdFile =
    "date,type,symbol,quantity,unit_price,amount,fee,currency\n"
    "2024-01-02,BUY,700,100,300,30000,10,HKD\n";

// Every item model the page shows, under the model tester for the view
// model's life.
void checkModels(ImportViewModel& vm) {
  cindral::testing::checkModel(vm.previewRowsModel());
  cindral::testing::checkModel(vm.issuesModel());
  cindral::testing::checkModel(vm.allIssuesModel());
  cindral::testing::checkModel(vm.mappingModel());
}

// A view model wired to the fakes, with accounts but no file and no selection. A test that needs
// other dialogs replaces `vm` in its body.
class ImportViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Texts are compared word for word in English, so the localisation is installed before the
    // view model is built.
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    backend = std::make_shared<FakeBackend>();
    dialogs = std::make_shared<FakeDialogs>();
    picker = std::make_shared<ScriptedPicker>();
    vm = std::make_unique<ImportViewModel>(backend, dialogs, picker);
    // The testers are attached while the models are still empty, so the first fill is checked as
    // well as later changes.
    checkModels(*vm);
    // One USD account and two HKD ones: an HKD file has two candidates, which shows that the first
    // in the list is taken.
    vm->setAccounts({account("usd1", "Broker", "USD"), account("hk1", "HK one", "HKD"), account("hk2", "HK two", "HKD")});
  }
  // Runs the event loop until neither a preview nor an import is under way. The result of the wait
  // is dropped, so a timeout does not fail the test here; the expectations that follow have to
  // catch it.
  void settle() { pumpUntil([&] { return !vm->previewLoading() && !vm->importing(); }); }

  std::shared_ptr<FakeBackend> backend;
  std::shared_ptr<FakeDialogs> dialogs;
  std::shared_ptr<ScriptedPicker> picker;
  std::unique_ptr<ImportViewModel> vm;
};

TEST_F(ImportViewModelTest, StalePreviewOfAnEarlierParseIsDropped) {
  vm->selectAccount(QStringLiteral("usd1"));
  // The first answer is made slower than the second, so the two arrive in reverse order: the
  // second after about 10 ms, the first after about 300 ms.
  backend->delays = {300ms, 10ms};
  vm->loadFile(csv(kUsdFile));
  const auto first = vm->result();
  vm->setDateFormat(1);  // a second parse before the first preview answers
  ASSERT_NE(vm->result(), first);
  EXPECT_TRUE(vm->previewLoading());
  ASSERT_TRUE(pumpUntil([&] { return vm->previewStats().has_value(); }));
  // The fake puts its call number in `errors`, so 2 means the stats belong to the second parse.
  EXPECT_EQ(vm->previewStats()->errors, 2);
  ASSERT_TRUE(pumpUntil([&] { return backend->previews == 2; }));
  QCoreApplication::processEvents();
  // The condition is never true, so this runs the loop for the full 400 ms, past the 300 ms of the
  // first answer. Without the wait the next check would pass before the stale answer had a chance
  // to do harm.
  pumpUntil([] { return false; }, 400);  // the slow first answer arrives and is dropped
  EXPECT_EQ(vm->previewStats()->errors, 2);
  EXPECT_FALSE(vm->previewLoading());
  // The summary counts the parsed rows and not the preview stats: it shows 0 errors although the
  // fake's stats say 2.
  EXPECT_EQ(vm->summaryText(), "2 valid · 0 errors · 2 rows");
  EXPECT_TRUE(vm->canImport());
}

TEST_F(ImportViewModelTest, AutomaticAccountForASingleCurrencyFile) {
  vm->selectAccount(QStringLiteral("usd1"));
  vm->loadFile(csv(kHkdFile));
  // The load moved the selection from usd1 to hk1, the first of the two accounts in the file's
  // currency.
  EXPECT_EQ(vm->selectedAccountId(), "hk1");
  EXPECT_FALSE(vm->mismatchCurrency());
  EXPECT_TRUE(vm->canImport());

  // No HKD account: the selection stays and the mismatch shows.
  vm->setAccounts({account("usd1", "Broker", "USD")});
  vm->selectAccount(QStringLiteral("usd1"));
  vm->loadFile(csv(kHkdFile));
  // With no account to switch to, the USD account stays chosen, the file's currency is named as
  // the mismatch and the import is off.
  EXPECT_EQ(vm->selectedAccountId(), "usd1");
  EXPECT_EQ(vm->mismatchCurrencyText(), "HKD");
  EXPECT_FALSE(vm->canImport());

  // Two currencies pick nothing.
  vm->setAccounts({account("hk1", "HK one", "HKD"), account("usd1", "Broker", "USD")});
  // An empty id clears the selection, so an account found after the load could only come from the
  // automatic choice.
  vm->selectAccount(QString());
  vm->loadFile(csv("date,type,symbol,quantity,unit_price,currency\n2024-01-02,BUY,A,1,1,USD\n2024-01-02,BUY,B,1,1,HKD\n"));
  EXPECT_FALSE(vm->selectedAccountId());
  EXPECT_FALSE(vm->canImport());
}

TEST_F(ImportViewModelTest, TemplateOfferedOnAccountChangeWithTheFingerprintCheck) {
  db::ImportTemplateRecord t{};
  t.id = "t1";
  t.name = "Broker export";
  t.accountId = "usd1";
  CsvImportConfig cfg = importPresetDefaults(CsvFormatPreset::cindral);
  cfg.skipTopRows = 0;
  // The date format is the mark of this template: the checks below read it to tell whether the
  // template was applied.
  cfg.dateFormat = CsvDateFormat::yearMonthDay;
  // The fingerprint names columns that no file here has, so comparing it with a loaded file has to
  // raise the second question.
  ImportTemplateConfig tc{cfg, ColumnMapping(), "other|columns"};
  t.configJson = tc.toJsonText();
  vm->setTemplates({t});

  // Before any file: asked once, never about columns.
  vm->selectAccount(QStringLiteral("usd1"));
  // The confirmation queue is empty, so the fake accepts the offer; with no file loaded there are
  // no headers to compare.
  ASSERT_TRUE(pumpUntil([&] { return vm->config().dateFormat == CsvDateFormat::yearMonthDay; }));
  ASSERT_EQ(dialogs->confirms.size(), 1);
  EXPECT_EQ(dialogs->confirms[0],
            "Recommended template | Apply template “Broker export”? This replaces the current column mapping.");

  // With a file of other headers: asked again, then about the columns; refusing that keeps the settings.
  vm->loadFile(csv(kUsdFile));
  // Going back to the automatic preset clears the date format the template had set. Otherwise a
  // refused template could not be told from an applied one.
  vm->changePreset(CsvFormatPreset::autoDetect);
  // Yes to the recommended template, then no to the warning about different columns.
  dialogs->confirmAnswers = {true, false};
  // Choosing the account that is already selected still makes the offer again. The count goes from
  // 1 to 3, so loading the file asked nothing by itself.
  vm->selectAccount(QStringLiteral("usd1"));
  ASSERT_TRUE(pumpUntil([&] { return dialogs->confirms.size() == 3; }));
  settle();
  EXPECT_TRUE(dialogs->confirms[2].startsWith("Import template | The template was saved with different columns."));
  EXPECT_EQ(vm->config().dateFormat, CsvDateFormat::autoDetect);

  // Equal fingerprints: no second question.
  tc.columnsFingerprint = ImportTemplateConfig::fingerprintColumns(vm->result()->headers);
  t.configJson = tc.toJsonText();
  vm->setTemplates({t});
  vm->selectAccount(QStringLiteral("usd1"));
  ASSERT_TRUE(pumpUntil([&] { return vm->config().dateFormat == CsvDateFormat::yearMonthDay; }));
  // Three earlier questions and one new offer make 4; a question about columns would have made it
  // 5.
  EXPECT_EQ(dialogs->confirms.size(), 4);

  // A stored text that is no object is ignored.
  t.configJson = "[1]";
  vm->applyTemplate(t);
  EXPECT_EQ(vm->config().dateFormat, CsvDateFormat::yearMonthDay);
}

TEST_F(ImportViewModelTest, PresetsSettingsAndMapping) {
  vm->loadFile(csv(kUsdFile));
  // The first manual change copies the parser's mapping and then alters one field, so the fields
  // not touched keep their columns.
  vm->changeMapping(ActivityField::notes, 7);
  ASSERT_TRUE(vm->mapping());
  EXPECT_EQ((*vm->mapping())[ActivityField::notes], 7);
  EXPECT_EQ((*vm->mapping())[ActivityField::date], 0);  // started from the parser's mapping
  vm->setDateFormat(2);
  vm->setDecimalSeparator(1);
  vm->setSkipTopText(QStringLiteral("0"));
  // A date format, a decimal separator and a skip-top text of 0 do not change how the lines split
  // into columns, so the manual mapping survives them.
  EXPECT_TRUE(vm->mapping());
  vm->setDelimiter(1);
  // Column numbers only mean something for the split they were made on, so another delimiter drops
  // the manual mapping.
  EXPECT_FALSE(vm->mapping());
  vm->changeMapping(ActivityField::notes, std::nullopt);
  vm->setHasHeader(true);
  // The header setting drops a manual mapping as well, here one that was started by clearing a
  // field.
  EXPECT_FALSE(vm->mapping());

  vm->setSkipBottomText(QStringLiteral("ab"));
  // Text that is not a number stays in the input as typed, while the setting used for parsing
  // remains 0.
  EXPECT_EQ(vm->config().skipBottomRows, 0);
  EXPECT_EQ(vm->skipBottomText(), "ab");
  vm->setSkipBottomText(QStringLiteral("1"));
  // Leaving out the last line keeps one of the file's two rows, which shows that the setting
  // causes a new parse.
  EXPECT_EQ(vm->result()->rows.size(), 1u);

  vm->changeMapping(ActivityField::notes, 7);
  vm->changePreset(CsvFormatPreset::interactiveBrokers);
  // A preset replaces the whole configuration: the skipped bottom row, its text and the manual
  // mapping from the steps above all go back to the start.
  EXPECT_EQ(vm->config(), importPresetDefaults(CsvFormatPreset::interactiveBrokers));
  EXPECT_EQ(vm->config().dateFormat, CsvDateFormat::yearMonthDay);
  EXPECT_EQ(vm->skipBottomText(), "0");
  EXPECT_FALSE(vm->mapping());

  // Hidden fields: the tax column is read only with the advanced fields on.
  vm->changePreset(CsvFormatPreset::autoDetect);
  vm->loadFile(csv("date,type,symbol,quantity,unit_price,tax,currency\n2024-01-02,BUY,A,1,1,3,USD\n"));
  // The default stands in for a missing value, so this holds whether the tax is absent or zero and
  // fails only if the hidden column was read.
  EXPECT_FALSE(vm->result()->rows[0].draft->tax.value_or(Decimal()) == Decimal::parse("3"));
  vm->setAdvancedFieldsVisible(true);
  // The setting parses the loaded file again by itself; no second load is needed.
  EXPECT_EQ(vm->result()->rows[0].draft->tax, Decimal::parse("3"));
}

// The editor's texts by field (fields not named stay as shown).
ImportPageDialogs::RowFields rowTexts(const ImportPageDialogs::RowFields& shown,
                                      std::initializer_list<std::pair<ActivityField, const char*>> changes) {
  ImportPageDialogs::RowFields out = shown;
  for (const auto& [field, text] : changes) {
    // A field's position in kRowEditFields is its index in `texts`; quantity, for one, is at 3.
    // The field must be in that list, since the position is used without a check.
    const auto at = std::find(kRowEditFields.begin(), kRowEditFields.end(), field);
    out.texts[static_cast<std::size_t>(at - kRowEditFields.begin())] = QString::fromUtf8(text);
  }
  return out;
}

// Makes one list of the texts, so a whole editor can be compared in one expectation and a failure
// prints each of them.
QStringList shownTexts(const ImportPageDialogs::RowFields& f) { return QStringList(f.texts.begin(), f.texts.end()); }

// Answers the row editor from what it showed.
class RepairingDialogs final : public ImportPageDialogs {
 public:
  QCoro::Task<bool> confirm(QString, QString) override { co_return true; }
  QCoro::Task<std::optional<RowFields>> editRow(RowFields initial) override {
    // Recorded before the answer is worked out, so a cancelled edit is also counted.
    shown.push_back(initial);
    // With no function set, the editor acts as if cancelled.
    if (!repair) co_return std::nullopt;
    co_return repair(initial);
  }
  QCoro::Task<std::optional<QString>> templateName(QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<std::map<std::string, std::string>>> reviewAssets(
      std::vector<std::string>, std::map<std::string, std::string>) override {
    co_return std::nullopt;
  }
  QCoro::Task<void> showResult(ImportCommitResult result) override {
    results.push_back(result);
    co_return;
  }
  // Tests replace this between edits; it gets the texts as shown and returns them as the user
  // would leave them.
  std::function<RowFields(const RowFields&)> repair;
  std::vector<RowFields> shown;
  std::vector<ImportCommitResult> results;
};

TEST_F(ImportViewModelTest, RepairedRowIsReadAsAFreshParseOfItsTexts) {
  // The fixture's view model holds the other dialogs, so a new one is built around these. It has a
  // single USD account, which the USD file selects by itself.
  auto repairing = std::make_shared<RepairingDialogs>();
  vm = std::make_unique<ImportViewModel>(backend, repairing, picker);
  checkModels(*vm);
  vm->setAccounts({account("usd1", "Broker", "USD")});
  // Row numbers count the header as row 1, so these are rows 2, 3 and 4, found at rows[0], rows[1]
  // and rows[2]. Row 2 has an unreadable quantity; row 4 has an unreadable date and type.
  vm->loadFile(csv("date,type,symbol,quantity,unit_price,fee,currency\n"
                   "2024-01-02,BUY,MSFT,abc,400,1,USD\n"
                   "2024-01-03,BUY,AAPL,5,300,1,USD\n"
                   "15.01.2024,BUYX,AAPL,5,300,1,USD\n"));
  settle();
  EXPECT_FALSE(vm->canImport());

  // The quantity repaired: the amount is worked out as for any fresh row
  // (1 x 400 + 1), not left empty.
  repairing->repair = [](const ImportPageDialogs::RowFields& shown) {
    return rowTexts(shown, {{ActivityField::quantity, "1"}});
  };
  // The argument is the row number, not the index. The dialog answers without suspending, so the
  // edit is complete when the call returns.
  vm->editRow(2);
  ASSERT_EQ(repairing->shown.size(), 1u);
  // The editor shows the file's own texts, including the unreadable "abc"; fields the file has no
  // column for are empty.
  EXPECT_EQ(shownTexts(repairing->shown[0]),
            (QStringList{"2024-01-02", "BUY", "MSFT", "abc", "400", "", "1", "", "USD"}));
  const ImportRow& repaired = vm->result()->rows[0];
  ASSERT_TRUE(repaired.isValid());
  EXPECT_EQ(repaired.draft->quantity, Decimal::parse("1"));
  EXPECT_EQ(repaired.draft->unitPrice, Decimal::parse("400"));
  EXPECT_EQ(repaired.draft->fee, Decimal::parse("1"));
  EXPECT_EQ(repaired.draft->amount, Decimal::parse("401"));
  EXPECT_EQ(repaired.values[3], "abc");  // the file's cells stay as they were
  // Only the field whose text changed is kept as a repair, not the whole row as shown.
  EXPECT_EQ(vm->rowEdits().at(2), (ImportRowRepair{{ActivityField::quantity, "1"}}));

  // A row without a draft (unreadable date and type) opens the editor too.
  repairing->repair = [](const ImportPageDialogs::RowFields& shown) {
    return rowTexts(shown, {{ActivityField::date, "2024-01-15"}, {ActivityField::type, "Sell"}});
  };
  vm->editRow(4);
  ASSERT_EQ(repairing->shown.size(), 2u);
  EXPECT_EQ(repairing->shown[1].texts[0], "15.01.2024");
  const ImportRow& sell = vm->result()->rows[2];
  ASSERT_TRUE(sell.isValid());
  EXPECT_EQ(sell.draft->type, ActivityType::sell);
  // A sale takes the fee off: 5 x 300 - 1 = 1499. The buy above added it.
  EXPECT_EQ(sell.draft->amount, Decimal::parse("1499"));
  EXPECT_TRUE(vm->canImport());

  // A repair that is still wrong is reported as a fresh parse would, and
  // keeps the import off; emptying a text empties the value.
  repairing->repair = [](const ImportPageDialogs::RowFields& shown) {
    // Both texts are bad under the current settings: the quantity is empty and the date is in a
    // form that was unreadable in row 4 too.
    return rowTexts(shown, {{ActivityField::quantity, ""}, {ActivityField::date, "31.12.2024"}});
  };
  vm->editRow(2);
  EXPECT_EQ(repairing->shown[2].texts[3], "1");  // the earlier repair is shown
  EXPECT_FALSE(vm->result()->rows[0].isValid());
  // Without a readable date the row has no draft at all, so rows must be tested for a draft before
  // its values are used.
  EXPECT_FALSE(vm->result()->rows[0].draft);
  EXPECT_FALSE(vm->canImport());
  const auto issues = vm->collectIssues();
  ASSERT_FALSE(issues.empty());
  // Issues come in row order, and the invalid date is the first one reported for this row.
  EXPECT_EQ(issues.front().rowNumber, 2);
  EXPECT_EQ(issues.front().issue.code, ImportIssueCode::invalidDate);

  // Repairs apply by row number through a change of settings; another
  // file drops them and keeps account and choices.
  repairing->repair = [](const ImportPageDialogs::RowFields& shown) {
    return rowTexts(shown, {{ActivityField::quantity, "1"}, {ActivityField::date, "2024-02-01"}});
  };
  vm->editRow(2);
  // The change of format parses the file again. The repairs are applied to the new result, and the
  // repaired date still reads as 1 February.
  vm->setDateFormat(2);
  EXPECT_TRUE(vm->result()->rows[0].isValid());
  EXPECT_EQ(vm->result()->rows[0].draft->date, QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
  EXPECT_TRUE(vm->canImport());
  vm->setForceDuplicates(true);
  vm->loadFile(csv(kUsdFile));
  // Repairs are keyed by row number, so keeping them would alter unrelated rows of the new file.
  EXPECT_TRUE(vm->rowEdits().empty());
  EXPECT_EQ(vm->selectedAccountId(), "usd1");
  EXPECT_TRUE(vm->forceDuplicates());
  EXPECT_TRUE(vm->canImport());
}

TEST_F(ImportViewModelTest, InvalidRowsBlockAndThePageSaysWhichAndHow) {
  vm->selectAccount(QStringLiteral("usd1"));
  vm->loadFile(csv("date,type,symbol,quantity,unit_price,currency\n"
                   "2024-01-02,BUY,A,1,1,USD\n"
                   "bad,BUY,A,1,1,USD\n"
                   "2024-01-02,BUY,A,x,1,USD\n"));
  settle();
  // The button counts the valid rows even while the import is blocked by the other two.
  EXPECT_EQ(vm->importButtonText(), "Import 1 activities");
  EXPECT_FALSE(vm->canImport());
  EXPECT_EQ(vm->blockingText(),
            "Rows that stop the import (2): 3, 4. Repair each with “Edit row” in the issue list, or leave it out by "
            "deleting it from the file and loading the file again.");
  // Every issue line with a row can be repaired, also the row without a draft.
  QAbstractItemModel* issues = vm->issuesModel();
  // Two bad rows give three lines, so a row can have more than one issue.
  ASSERT_EQ(issues->rowCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(issues->index(i, 0).data(ImportIssuesModel::EditableRole).toBool());

  // Long lists name the first six rows.
  std::string text = "date,type,symbol,quantity,unit_price,currency\n";
  // Nine bad rows have the numbers 2 to 10. The text gives the full count, names 2 to 7 and puts
  // an ellipsis for the other three.
  for (int i = 0; i < 9; ++i) text += "bad,BUY,A,1,1,USD\n";
  vm->loadFile(PickedCsvFile{QStringLiteral("t.csv"), QByteArray::fromStdString(text)});
  EXPECT_TRUE(vm->blockingText().startsWith("Rows that stop the import (9): 2, 3, 4, 5, 6, 7, …. "));
  vm->loadFile(csv(kUsdFile));
  EXPECT_TRUE(vm->blockingText().isEmpty());
}

// Decimal commas in a semicolon file: under "Dot" the number cells are
// errors, never read ten times too large; under "Comma" they read right.
TEST_F(ImportViewModelTest, DecimalCommasAreNeverReadAsLargerNumbers) {
  vm->selectAccount(QStringLiteral("usd1"));
  vm->loadFile(csv("date;type;symbol;quantity;unit_price;fee;currency\n"
                   "2024-01-02;BUY;AAPL;24,5;150,25;1,5;USD\n"
                   "2024-01-03;BUY;MSFT;2;1.234,50;0;USD\n"));
  settle();
  // The delimiter is found by the parser; the test never sets it. The commas inside the numbers
  // must not be taken for separators.
  ASSERT_EQ(vm->result()->delimiterLabel, ";");
  EXPECT_EQ(vm->summaryText(), "0 valid · 2 errors · 2 rows");
  EXPECT_FALSE(vm->canImport());
  const auto issues = vm->collectIssues();
  ASSERT_GE(issues.size(), 1u);
  EXPECT_EQ(importIssueMessage(AppLocalizations::of(), issues[0].issue), "Invalid Quantity: 24,5");
  // "1.234,50" under a decimal point is an error too, not 1.2345 or 123450.
  EXPECT_FALSE(vm->result()->rows[1].isValid());
  // The row keeps its draft, since date and type are readable, but the unreadable price is left
  // unset and not guessed.
  EXPECT_FALSE(vm->result()->rows[1].draft->unitPrice);

  // The hint quotes the first cell that would be readable with the other separator.
  EXPECT_EQ(vm->decimalSeparatorHint(),
            "“24,5” is a number only with the decimal separator Comma (,): choose it under Parsing settings.");

  vm->setDecimalSeparator(1);
  EXPECT_EQ(vm->decimalSeparatorHint(), "");
  EXPECT_EQ(vm->summaryText(), "2 valid · 0 errors · 2 rows");
  EXPECT_EQ(vm->result()->rows[0].draft->quantity, Decimal::parse("24.5"));
  // 24.5 x 150.25 = 3681.125, and the fee of 1.5 makes it 3682.625. A fault in reading one of the
  // three numbers would show here.
  EXPECT_EQ(vm->result()->rows[0].draft->amount, Decimal::parse("3682.625"));
  // With a decimal comma the dot groups thousands: "1.234,50" is 1234.50.
  EXPECT_EQ(vm->result()->rows[1].draft->unitPrice, Decimal::parse("1234.50"));
  EXPECT_TRUE(vm->canImport());
}

// What the screen reads in each state: the account list, before a file, a
// file-level issue, a loaded file, an import under way.
TEST_F(ImportViewModelTest, ScreenTextsFollowEachState) {
  // The fixture's view model already has accounts, so the states before that need one of their
  // own.
  ImportViewModel fresh(backend, dialogs, picker);
  checkModels(fresh);
  EXPECT_EQ(fresh.accountsState(), "loading");
  fresh.setAccountsFailed(QStringLiteral("database is locked"));
  EXPECT_EQ(fresh.accountsState(), "error");
  EXPECT_EQ(fresh.accountsError(), "database is locked");
  int retried = 0;
  fresh.setAccountsRetry([&] { ++retried; });
  fresh.retryAccounts();
  EXPECT_EQ(retried, 1);
  // A delivered list clears the earlier failure, and a list with nothing in it is a state of its
  // own, apart from loading and error.
  fresh.setAccounts({});
  EXPECT_EQ(fresh.accountsState(), "empty");
  EXPECT_EQ(vm->accountsState(), "ready");

  // Before a file.
  EXPECT_EQ(vm->bottomSummaryText(), "");
  EXPECT_EQ(vm->importButtonText(), "Import 0 activities");
  EXPECT_EQ(vm->fileInfoText(), "");
  EXPECT_TRUE(vm->footerHintVisible());
  EXPECT_FALSE(vm->canReviewAssets());
  vm->changePreset(CsvFormatPreset::futu);
  EXPECT_FALSE(vm->footerHintVisible());
  vm->changePreset(CsvFormatPreset::cindral);
  EXPECT_TRUE(vm->footerHintVisible());

  // Only a file-level issue.
  vm->selectAccount(QStringLiteral("usd1"));
  vm->loadFile(csv("", QStringLiteral("empty.csv")));
  // The file-level issue counts as an error although there are no rows, while the bottom summary
  // stays empty.
  EXPECT_EQ(vm->summaryText(), "0 valid · 1 errors · 0 rows");
  EXPECT_EQ(vm->bottomSummaryText(), "");
  EXPECT_EQ(vm->fileInfoText(), "empty.csv · 0 rows");
  EXPECT_FALSE(vm->noRowsShown());  // the issue says it
  ASSERT_EQ(vm->issuesModel()->rowCount(), 1);
  EXPECT_EQ(vm->issuesModel()->index(0, 0).data(ImportIssuesModel::TextRole).toString(), "The file is empty.");
  // The issue belongs to no row, so there is nothing for the row editor to open.
  EXPECT_FALSE(vm->issuesModel()->index(0, 0).data(ImportIssuesModel::EditableRole).toBool());

  // Loaded: the counts, the mapping count with its required marks, the table of drafts.
  vm->loadFile(csv("date,type,symbol,quantity,unit_price,currency\n2024-01-02,BUY,AAPL,10,150.5,USD\n"
                   "2024-01-03,DEPOSIT,,,,USD\n"));
  settle();
  EXPECT_EQ(vm->fileInfoText(), "trades.csv · 2 rows");
  EXPECT_EQ(vm->bottomSummaryText(), "1 valid · 1 errors · 2 rows");
  // The fake's error figure is its call number, which depends on how many previews ran before. It
  // is read back and not written as a constant.
  EXPECT_EQ(vm->previewCountsText(), "New assets 0 · Reused 0 · Duplicates 0 · Errors " +
                                         QString::number(vm->previewStats()->errors));
  // Six columns are matched out of the eleven fields visible without the advanced ones.
  EXPECT_EQ(vm->mappingCountText(), "6/11");
  EXPECT_EQ(vm->mappingModel()->index(0, 0).data(ImportMappingModel::LabelRole).toString(), "Date *");
  EXPECT_EQ(vm->mappingModel()->index(2, 0).data(ImportMappingModel::LabelRole).toString(), "Symbol");
  QAbstractItemModel* table = vm->previewRowsModel();
  const QModelIndex buy = table->index(0, 0);
  EXPECT_EQ(buy.data(ImportPreviewRowsModel::DateRole).toString(), "2024-01-02");
  EXPECT_EQ(buy.data(ImportPreviewRowsModel::TypeRole).toString(), "Buy");
  EXPECT_EQ(buy.data(ImportPreviewRowsModel::PriceRole).toString(), "150.5");
  // The file has no amount column: 10 x 150.5 = 1505 is worked out, with no fee to add.
  EXPECT_EQ(buy.data(ImportPreviewRowsModel::AmountRole).toString(), "1505");
  EXPECT_FALSE(buy.data(ImportPreviewRowsModel::HasIssuesRole).toBool());
  const QModelIndex deposit = table->index(1, 0);
  // Missing values show as an em dash, so an empty cell is not mistaken for a lost one.
  EXPECT_EQ(deposit.data(ImportPreviewRowsModel::SymbolRole).toString(), "\u2014");
  EXPECT_EQ(deposit.data(ImportPreviewRowsModel::AmountRole).toString(), "\u2014");
  EXPECT_TRUE(deposit.data(ImportPreviewRowsModel::HasIssuesRole).toBool());
  EXPECT_TRUE(vm->canReviewAssets());

  // Templates: offered by name, applied by id; an unknown id does nothing.
  db::ImportTemplateRecord t{};
  t.id = "t1";
  t.name = "Broker";
  CsvImportConfig cfg = importPresetDefaults(CsvFormatPreset::autoDetect);
  // A format that differs from the preset's, so the checks below can see whether the template took
  // effect.
  cfg.dateFormat = CsvDateFormat::dayMonthYear;
  t.configJson = ImportTemplateConfig{cfg, ColumnMapping(), ""}.toJsonText();
  vm->setTemplates({t});
  ASSERT_EQ(vm->templateOptions().size(), 1);
  EXPECT_EQ(vm->templateOptions()[0].toMap().value("name").toString(), "Broker");
  vm->applyTemplateById(QStringLiteral("nope"));
  EXPECT_NE(vm->config().dateFormat, CsvDateFormat::dayMonthYear);
  vm->applyTemplateById(QStringLiteral("t1"));
  ASSERT_TRUE(pumpUntil([&] { return vm->config().dateFormat == CsvDateFormat::dayMonthYear; }));
}

TEST_F(ImportViewModelTest, ProgressShowsThePhaseMessageAndPercentage) {
  vm->loadFile(csv(kUsdFile));
  vm->selectAccount(QStringLiteral("usd1"));
  settle();
  std::vector<std::pair<QString, QString>> seen;
  // Texts are noted only while an import runs, so signals before and after it do not shift the
  // positions checked below.
  QObject::connect(vm.get(), &ImportViewModel::changed, [&] {
    if (vm->importing()) seen.emplace_back(vm->progressText(), vm->progressPercentText());
  });
  vm->startImport();
  ASSERT_TRUE(pumpUntil([&] { return !vm->importing() && !dialogs->results.empty(); }));
  ASSERT_GE(seen.size(), 2u);
  // The fake never reports this phase, so the first text comes from the view model itself, before
  // the backend is heard.
  EXPECT_EQ(seen[0], std::make_pair(QStringLiteral("Resolving assets"), QStringLiteral("0%")));
  EXPECT_EQ(seen[1], std::make_pair(QStringLiteral("Writing activities"), QStringLiteral("50%")));
}

// A large import reports its counts often: each new phase shows at once,
// and the latest count of a phase shows while the import still runs.
TEST_F(ImportViewModelTest, ProgressCountsWithinAPhaseShowTheirLatest) {
  vm->loadFile(csv(kUsdFile));
  vm->selectAccount(QStringLiteral("usd1"));
  settle();
  backend->progressReports.clear();
  // Together 502 reports: 0 to 300 of writing, the start of linking, then 1 to 200 of linking,
  // with no pause between them.
  for (int done = 0; done <= 300; ++done) backend->progressReports.push_back({ImportCommitPhase::writing, done, 400, {}});
  backend->progressReports.push_back({ImportCommitPhase::linking, 0, 400, {}});
  for (int done = 1; done <= 200; ++done) backend->progressReports.push_back({ImportCommitPhase::linking, done, 400, {}});
  // Long enough for a held-back count to be shown while the import is still running.
  backend->commitDelay = 600ms;
  std::vector<QString> shown;
  QObject::connect(vm.get(), &ImportViewModel::changed, [&] {
    if (vm->importing()) shown.push_back(vm->progressText() + " " + vm->progressPercentText());
  });
  vm->startImport();
  // The last report is 200 of 400, so 50% shows that the latest count is not lost when reports are
  // held back.
  ASSERT_TRUE(pumpUntil([&] { return !shown.empty() && shown.back() == "Linking transfers 50%"; }))
      << (shown.empty() ? std::string("nothing shown") : shown.back().toStdString());
  EXPECT_TRUE(vm->importing());
  // Both phases must be seen from their first report, although later counts of the same phase
  // follow at once.
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Writing activities 0%"), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Linking transfers 0%"), shown.end());
  // A signal for each report would give about 500 entries; the limit proves that counts within a
  // phase are merged.
  EXPECT_LT(shown.size(), 50u) << "every count re-read the whole page";
  ASSERT_TRUE(pumpUntil([&] { return !vm->importing(); }, 5000));
}

TEST_F(ImportViewModelTest, ListModelsShowTheFirstRowsIssuesAndVisibleFields) {
  std::string text = "date,type,symbol,quantity,unit_price,currency\n";
  // Even values of i give bad rows: 13 bad and 12 good out of 25, starting with a bad one at row
  // 2.
  for (int i = 0; i < 25; ++i) text += i % 2 ? "2024-01-02,BUY,A,1,1,USD\n" : "bad,BUY,A,1,1,USD\n";
  vm->loadFile(PickedCsvFile{QStringLiteral("t.csv"), QByteArray::fromStdString(text)});
  // The lists are cut short, 20 of 25 rows and 8 issues, while issueCount gives the full 13.
  EXPECT_EQ(vm->previewRowsModel()->rowCount(), 20);
  EXPECT_EQ(vm->issuesModel()->rowCount(), 8);
  EXPECT_EQ(vm->issueCount(), 13);
  const QModelIndex first = vm->issuesModel()->index(0, 0);
  EXPECT_TRUE(first.data(ImportIssuesModel::TextRole).toString().startsWith("Row 2: "));
  EXPECT_EQ(first.data(ImportIssuesModel::RowNumberRole).toInt(), 2);
  // Index 1 is row 3, the first good row.
  EXPECT_EQ(vm->previewRowsModel()->index(1, 0).data(ImportPreviewRowsModel::CellsRole).toStringList().value(0),
            "2024-01-02");
  EXPECT_TRUE(vm->previewRowsModel()->index(1, 0).data(ImportPreviewRowsModel::ValidRole).toBool());

  QAbstractItemModel* mapping = vm->mappingModel();
  EXPECT_EQ(mapping->rowCount(), 11);
  EXPECT_EQ(mapping->index(0, 0).data(ImportMappingModel::ColumnRole).toInt(), 0);
  // A column of -1 stands for no column, both when it is set here and when the model is read.
  vm->setMappedColumn(static_cast<int>(ActivityField::date), -1);
  EXPECT_EQ(mapping->index(0, 0).data(ImportMappingModel::ColumnRole).toInt(), -1);
  vm->setAdvancedFieldsVisible(true);
  EXPECT_EQ(mapping->rowCount(), 24);
}

TEST_F(ImportViewModelTest, DropHandling) {
  QTemporaryDir dir;
  // The file is closed when `f` goes out of scope on return, so its content is on disk before the
  // view model reads it.
  auto write = [&](const QString& name, const char* text) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return QUrl::fromLocalFile(f.fileName());
  };
  QStringList errors;
  QObject::connect(vm.get(), &ImportViewModel::errorShown, [&](const QString& m) { errors << m; });
  vm->setDragging(true);
  // The content is good CSV, so only the file name can be the cause of the refusal. The drag state
  // ends all the same.
  vm->dropFiles({write(QStringLiteral("trades.xlsx"), kUsdFile)});
  EXPECT_EQ(errors, QStringList{"CSV only"});
  EXPECT_FALSE(vm->dragging());
  EXPECT_FALSE(vm->file());

  // Of several files the first is loaded and the others are ignored. The extension is compared
  // without regard to case.
  vm->dropFiles({write(QStringLiteral("Trades.CSV"), kUsdFile), write(QStringLiteral("b.xlsx"), kHkdFile),
                 write(QStringLiteral("c.csv"), kHkdFile)});
  EXPECT_EQ(vm->fileName(), "Trades.CSV");
  EXPECT_EQ(vm->result()->rows.size(), 2u);
  // A drop without files leaves the loaded file in place.
  vm->dropFiles({});
  EXPECT_EQ(vm->fileName(), "Trades.CSV");

  // The extension check belongs to dropped files: a picked file ending in .txt is loaded.
  picker->next = csv(kHkdFile, QStringLiteral("picked.txt"));
  vm->pickFile();
  ASSERT_TRUE(pumpUntil([&] { return vm->fileName() == "picked.txt"; }));
}

TEST_F(ImportViewModelTest, ImportWithProgressResultAndErrors) {
  QStringList errors;
  int left = 0;
  int invalidated = 0;
  QObject::connect(vm.get(), &ImportViewModel::errorShown, [&](const QString& m) { errors << m; });
  QObject::connect(vm.get(), &ImportViewModel::leaveRequested, [&] { ++left; });
  QObject::connect(vm.get(), &ImportViewModel::dataInvalidated, [&] { ++invalidated; });

  // The three attempts run into one obstacle each, in order: no file, then two currencies and so
  // no account, then an account but no valid row.
  vm->startImport();
  vm->loadFile(csv("date,type,symbol,quantity,unit_price,currency\n2024-01-02,BUY,A,1,1,USD\n2024-01-02,BUY,B,1,1,HKD\n"));
  vm->startImport();
  vm->loadFile(csv("date,type,symbol,quantity,unit_price,currency\nxx,BUY,A,1,1,USD\n"));
  vm->selectAccount(QStringLiteral("usd1"));
  vm->startImport();
  EXPECT_EQ(errors, (QStringList{"Choose a CSV file first.", "Select a target account.", "No valid rows to import."}));

  vm->loadFile(csv(kUsdFile));
  settle();
  dialogs->reviewAnswer = std::map<std::string, std::string>{{"AAPL|USD", "asset-1"}};
  vm->reviewAssets();
  // A key is symbol and currency joined by "|", one for each asset in the file. The chosen
  // overrides are stored under the same keys.
  EXPECT_EQ(dialogs->reviewKeys, (std::vector<std::string>{"AAPL|USD", "MSFT|USD"}));
  EXPECT_EQ(vm->assetOverrides().at("AAPL|USD"), "asset-1");

  // One refusal only. The queue is empty afterwards, so the next attempt is accepted.
  dialogs->confirmAnswers = {false};
  vm->startImport();
  ASSERT_TRUE(pumpUntil([&] { return dialogs->confirms.size() == 1; }));
  EXPECT_EQ(dialogs->confirms[0], "Import activities? | Import 2 activities into Broker?");
  EXPECT_EQ(backend->commits, 0);

  std::vector<ImportCommitPhase> phases;
  // Connected after the refused attempt, so the list holds only the phases of the import that goes
  // ahead.
  QObject::connect(vm.get(), &ImportViewModel::changed, [&] {
    if (vm->progress()) phases.push_back(vm->progress()->phase);
  });
  vm->startImport();
  ASSERT_TRUE(pumpUntil([&] { return left == 1; }));
  EXPECT_EQ(backend->committedAccount, "usd1");
  EXPECT_EQ(backend->committedRows, 2);
  EXPECT_EQ(backend->committedOverrides.size(), 1u);
  EXPECT_EQ(phases, (std::vector<ImportCommitPhase>{ImportCommitPhase::resolvingAssets, ImportCommitPhase::writing}));
  ASSERT_EQ(dialogs->results.size(), 1u);
  EXPECT_EQ(invalidated, 1);
  EXPECT_FALSE(vm->importing());

  backend->failCommit = true;
  // No file is loaded again, so this also shows that a finished import leaves the file and the
  // account in place.
  vm->startImport();
  // Three refusals from the start of the test and this failure make 4.
  ASSERT_TRUE(pumpUntil([&] { return errors.size() == 4; }));
  EXPECT_EQ(errors.back(), "disk full");
  EXPECT_FALSE(vm->importing());
  EXPECT_FALSE(vm->progress());
  EXPECT_TRUE(vm->canImport());  // everything kept for another attempt
  EXPECT_EQ(left, 1);
}

TEST_F(ImportViewModelTest, SaveTemplate) {
  QStringList messages;
  QObject::connect(vm.get(), &ImportViewModel::messageShown, [&](const QString& m) { messages << m; });
  vm->saveTemplate();  // no result: nothing
  EXPECT_TRUE(dialogs->nameShown.isEmpty());
  vm->loadFile(csv(kUsdFile, QStringLiteral("ib.csv")));
  vm->selectAccount(QStringLiteral("usd1"));
  dialogs->nameAnswer = QStringLiteral("   ");
  vm->saveTemplate();
  EXPECT_EQ(dialogs->nameShown, QStringList{"ib.csv"});
  // The name is trimmed before use, so one made of blanks counts as empty and nothing is saved.
  EXPECT_TRUE(backend->saved.empty());
  dialogs->nameAnswer = QStringLiteral("  IB  ");
  vm->saveTemplate();
  ASSERT_TRUE(pumpUntil([&] { return !messages.isEmpty(); }));
  ASSERT_EQ(backend->saved.size(), 1u);
  EXPECT_EQ(backend->saved[0].name, "IB");
  EXPECT_EQ(backend->saved[0].accountId, "usd1");
  // The fingerprint is the file's headers joined by "|", in file order.
  EXPECT_EQ(backend->saved[0].config.columnsFingerprint,
            "date|type|symbol|quantity|unit_price|amount|fee|currency");
  EXPECT_EQ(messages, QStringList{"Template saved."});
  // The name offered in the dialog is a copy: the page keeps its own.
  EXPECT_EQ(vm->fileName(), "ib.csv");
}

TEST_F(ImportViewModelTest, DestroyedDuringADialogChangesNothingAfterwards) {
  vm->loadFile(csv(kUsdFile));
  vm->selectAccount(QStringLiteral("usd1"));
  settle();
  // Keeps the question open, so the view model can be destroyed while its coroutine waits for the
  // answer.
  dialogs->confirmDelay = 50ms;
  vm->startImport();
  ASSERT_EQ(dialogs->confirms.size(), 1);
  vm.reset();
  // Runs past the 50 ms of the question, so the yes is given after the view model is gone. It must
  // not start a commit.
  pumpUntil([] { return false; }, 150);
  EXPECT_EQ(backend->commits, 0);
}

TEST_F(ImportViewModelTest, DestroyedDuringTheCommitStillRefreshesOtherPages) {
  vm->loadFile(csv(kUsdFile));
  vm->selectAccount(QStringLiteral("usd1"));
  settle();
  int invalidated = 0;
  // A callback and not a signal, since the view model that would emit the signal is gone by the
  // time the commit ends.
  vm->setDataInvalidator([&] { ++invalidated; });
  vm->startImport();  // the confirmation answers at once; the commit is under way
  ASSERT_EQ(backend->commits, 1);
  vm.reset();
  // The data has changed whether or not the page still exists, so the callback must run; the
  // result dialog belongs to the page and is not shown.
  ASSERT_TRUE(pumpUntil([&] { return invalidated == 1; }));
  EXPECT_TRUE(dialogs->results.empty());
}

// The real service on a database file: the GBK fixture through the page.
class ImportPageEndToEnd : public testing::ImportTest {};

QByteArray gbkFixture() {
  // Without the variable, the path is taken from the working directory.
  const char* dir = std::getenv("CINDRAL_TEST_DATA");
  QFile f(QString::fromUtf8(dir ? dir : ".") + QStringLiteral("/import/gbk_semicolon.csv"));
  // A failed open marks the test as failed but does not stop it; the bytes returned are then
  // empty.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

TEST_F(ImportPageEndToEnd, GbkFixtureImported) {
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  const auto cny = addAccount("cn", "A股", "CNY");
  auto repo = std::make_shared<ImportTemplateRepository>(db);
  auto dialogs = std::make_shared<FakeDialogs>();
  // No picker is needed, because the file is handed over directly and pickFile is never called.
  ImportViewModel page(serviceImportPageBackend(service, repo), dialogs, nullptr);
  page.setAccounts({acc1, cny});
  page.loadFile(PickedCsvFile{QStringLiteral("gbk_semicolon.csv"), gbkFixture()});
  // Set after the load, so the file is parsed a second time; the checks below see that second
  // result.
  page.setDecimalSeparator(1);
  // Nothing was selected by hand: the file's currency picked the CNY account, although another one
  // stands first in the list.
  EXPECT_EQ(page.selectedAccountId(), "cn");
  EXPECT_EQ(page.summaryText(), "3 valid · 0 errors · 3 rows");
  // Previews and commits now go through a real database, so the limits on waiting are much longer
  // than with the fakes.
  ASSERT_TRUE(pumpUntil([&] { return page.previewStats().has_value(); }, 10000));
  EXPECT_EQ(page.previewStats()->newAssets, 1);
  int left = 0;
  QObject::connect(&page, &ImportViewModel::leaveRequested, [&] { ++left; });
  page.startImport();
  ASSERT_TRUE(pumpUntil([&] { return left == 1; }, 20000));
  ASSERT_EQ(dialogs->results.size(), 1u);
  EXPECT_EQ(AppLocalizations::of().importResultSummary(dialogs->results[0].imported, dialogs->results[0].duplicates,
                                        dialogs->results[0].failed),
            "3 imported · 0 duplicates · 0 failed");
  // Read back from the database, so this checks the stored rows and not just the reported result.
  EXPECT_EQ(activities().size(), 3u);
}

// A repaired buy reaches the ledger with the amount a fresh row would have.
TEST_F(ImportPageEndToEnd, RepairedRowStoredWithItsAmount) {
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  auto repo = std::make_shared<ImportTemplateRepository>(db);
  auto dialogs = std::make_shared<RepairingDialogs>();
  dialogs->repair = [](const ImportPageDialogs::RowFields& shown) {
    return rowTexts(shown, {{ActivityField::quantity, "1"}});
  };
  ImportViewModel page(serviceImportPageBackend(service, repo), dialogs, nullptr);
  page.setAccounts({acc1});
  page.selectAccount(QString::fromStdString(acc1.id));
  page.loadFile(PickedCsvFile{QStringLiteral("broker.csv"),
                              QByteArray("date,type,symbol,quantity,unit_price,fee,currency\n"
                                         "2024-01-02,BUY,MSFT,abc,400,1,USD\n")});
  // Row 2 is the file's only row. Without the repair its quantity "abc" would keep the import off.
  page.editRow(2);
  ASSERT_TRUE(page.canImport());
  int left = 0;
  QObject::connect(&page, &ImportViewModel::leaveRequested, [&] { ++left; });
  page.startImport();
  ASSERT_TRUE(pumpUntil([&] { return left == 1; }, 20000));
  const auto stored = activities();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].quantity, Decimal::parse("1"));
  EXPECT_EQ(stored[0].unitPrice, Decimal::parse("400"));
  EXPECT_EQ(stored[0].fee, Decimal::parse("1"));
  // 1 x 400 + 1, taken from the stored activity. An amount left empty by the repair would show
  // here even if the page looked right.
  EXPECT_EQ(stored[0].amount, Decimal::parse("401"));
}

}  // namespace
}  // namespace cindral::csvimport
