// The quote list page and the quote edit dialog without a window.

#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>

#include "core/database/daos/dao_fixture.h"
#include "core/database/daos/quote_dao.h"
#include "features/quotes/data/manual_quote_writer.h"
#include "features/quotes/presentation/quote_list_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_zh.h"
#include "support/model_check.h"

namespace cindral::quotes {
namespace {

using db::testing::DaoTest;
using db::testing::pumpUntil;
using db::testing::waitTask;

// Runs the list view model and the edit dialogs it hands out against a test database, with the
// real outbox writer behind them. Tests seed assets and quotes, wait for the list to load, act as
// a user would and then read labels, rows or tables back. Saving and loading finish later, so a
// test waits for the finished signal or for loading to end before it goes on. This constant is the
// day of the oldest seeded quote.
constexpr std::int64_t kDay0 = 1'704'153'600;  // 2024-01-02T00:00Z

class QuoteListViewModelTest : public DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    // Installed anew for each test, which also undoes the Chinese texts one test leaves behind.
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    writer = std::make_shared<OutboxManualQuoteWriter>(db);
  }
  // Adds one quote a day to the first asset and none to the second. Only the newest is marked
  // adjusted, so that flag shows which row is the newest.
  void seed(int quotes) {
    run([quotes](db::DatabaseSession& s) {
      auto a = asset("a1", "AAPL");
      a.name = "Apple";
      s.insert(db::AssetRecordsTable(), a);
      s.insert(db::AssetRecordsTable(), asset("f1", "FUND", "CNY"));
      for (int i = 0; i < quotes; ++i) {
        auto q = quote("q" + std::to_string(i), "a1", kDay0 + i * 86'400, "1.50", "YAHOO");
        q.isAdjusted = i == quotes - 1;
        s.insert(db::QuoteRecordsTable(), q);
      }
    });
  }
  // The first load starts without being asked for, so the page is handed out only after that load
  // has ended.
  std::unique_ptr<QuoteListViewModel> page() {
    auto vm = std::make_unique<QuoteListViewModel>(db, writer);
    cindral::testing::checkModel(vm->rows());
    EXPECT_TRUE(pumpUntil([&] { return !vm->loading(); }));
    return vm;
  }
  bool settle(QuoteListViewModel& vm) { return pumpUntil([&] { return !vm.loading(); }); }

  std::shared_ptr<ManualQuoteWriter> writer;
};

TEST_F(QuoteListViewModelTest, PagesOfAHundredNewestFirst) {
  seed(150);
  auto vm = page();
  EXPECT_EQ(vm->pageLabel(), "Page 1");
  EXPECT_FALSE(vm->canGoBack());
  ASSERT_EQ(vm->rowsModel().rows().size(), 100u);
  const auto& first = vm->rowsModel().rows().front();
  EXPECT_EQ(first.title, "AAPL · Apple");
  // The stored 1.50 is shown without its trailing zero. Only the end of the subtitle is compared,
  // which leaves the part before it free.
  EXPECT_TRUE(first.subtitle.endsWith(" · 1.5 USD · YAHOO"));
  // The adjusted quote is the last one seeded, so finding it on top proves the order.
  EXPECT_TRUE(first.adjusted);
  EXPECT_FALSE(vm->rowsModel().rows()[1].adjusted);

  vm->nextPage();
  ASSERT_TRUE(settle(*vm));
  EXPECT_TRUE(vm->canGoBack());
  EXPECT_EQ(vm->rowsModel().rows().size(), 50u);
  // 150 quotes fill one page and half of another, and the pager may still step on to an empty
  // third page.
  vm->nextPage();
  ASSERT_TRUE(settle(*vm));
  EXPECT_TRUE(vm->empty());
  // Two steps back without waiting in between: both must count although the first load may still
  // be running.
  vm->previousPage();
  vm->previousPage();
  ASSERT_TRUE(settle(*vm));
  EXPECT_EQ(vm->pageIndex(), 0);
  EXPECT_EQ(vm->rowsModel().rows().size(), 100u);
}

TEST_F(QuoteListViewModelTest, WithoutAssetsThereIsNothingToAdd) {
  auto vm = page();
  EXPECT_TRUE(vm->empty());
  EXPECT_EQ(vm->emptyText(), "No quotes yet");
  // The empty page says how quotes get there, never a placeholder.
  EXPECT_EQ(vm->emptyMessage(),
            "Your assets' daily prices appear here once they are fetched or imported. You can also add a quote by hand.");
  EXPECT_EQ(vm->addQuote(), nullptr);
  // Texts are looked up when asked for, so the same view model answers in the new language at
  // once.
  AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
  EXPECT_NE(vm->pageLabel(), "Page 1");
  EXPECT_FALSE(vm->pageLabel().isEmpty());
}

TEST_F(QuoteListViewModelTest, AddingValidatesAndRevivesADeletedRow) {
  // Zero quotes still seeds both assets, which the dialog needs.
  seed(0);
  auto vm = page();
  QuoteEditViewModel* dialog = vm->addQuote();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Add quote");
  EXPECT_EQ(dialog->currency(), "USD");  // first asset's
  dialog->selectAsset(1);
  EXPECT_EQ(dialog->currency(), "CNY");
  QSignalSpy finished(dialog, &QuoteEditViewModel::finished);
  // Zero, negative, non-numeric and empty input are refused before anything is written, so the
  // message can be read right after save.
  for (const char* close : {"0", "-1", "abc", ""}) {
    dialog->setCloseText(QString::fromLatin1(close));
    dialog->save();
    EXPECT_EQ(dialog->errorMessage(), "Enter a valid number.") << close;
  }
  dialog->setCloseText("2.5");
  // A blank currency is refused too, with the same message as a bad number.
  dialog->setCurrency("  ");
  dialog->save();
  EXPECT_EQ(dialog->errorMessage(), "Enter a valid number.");
  EXPECT_EQ(finished.count(), 0);

  // The code is stored in upper case, and the blank source below is stored as manual.
  dialog->setCurrency("cny");
  dialog->setSource("  ");
  dialog->setDay(QDate(2024, 2, 1));
  // The day in the locale's own order, not an English pattern.
  const QLocale before;
  QLocale::setDefault(QLocale(QStringLiteral("zh_CN")));
  EXPECT_EQ(dialog->dayText(), QStringLiteral("2024年2月1日"));
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  EXPECT_EQ(dialog->dayText(), QStringLiteral("Feb 1, 2024"));
  // The default locale is shared by the whole process, so it is put back for the tests that
  // follow.
  QLocale::setDefault(before);
  dialog->save();
  ASSERT_TRUE(pumpUntil([&] { return finished.count() == 1; }));
  EXPECT_TRUE(finished.at(0).at(0).toBool());
  auto stored = waitTask(db::quoteDao(db).getForAsset("f1"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].source, "manual");
  EXPECT_EQ(stored[0].currency, "CNY");
  // The day is stored as midnight in local time, not UTC.
  EXPECT_EQ(stored[0].day.seconds(), QDateTime(QDate(2024, 2, 1), QTime(0, 0)).toSecsSinceEpoch());
  // One entry only: the refused saves before it queued nothing.
  EXPECT_EQ(count("sync_outbox_records", "entity = 'manual_quote'"), 1);

  // Deleted, then added again for the same asset, day and source: one row.
  ASSERT_TRUE(settle(*vm));
  QuoteEditViewModel* edit = vm->editQuote(0);
  ASSERT_NE(edit, nullptr);
  QSignalSpy removed(edit, &QuoteEditViewModel::finished);
  edit->remove();
  ASSERT_TRUE(pumpUntil([&] { return removed.count() == 1; }));
  // Removing marks the row and keeps it in the table, which is what lets the next save bring it
  // back.
  EXPECT_EQ(count("quote_records", "deleted_at IS NOT NULL"), 1);

  ASSERT_TRUE(settle(*vm));
  QuoteEditViewModel* again = vm->addQuote();
  again->selectAsset(1);
  again->setDay(QDate(2024, 2, 1));
  again->setCloseText("3");
  QSignalSpy added(again, &QuoteEditViewModel::finished);
  again->save();
  ASSERT_TRUE(pumpUntil([&] { return added.count() == 1; }));
  // The first count includes deleted rows, the second only live ones; together they prove that the
  // old row was reused with the new close.
  EXPECT_EQ(count("quote_records"), 1);
  EXPECT_EQ(count("quote_records", "deleted_at IS NULL AND close = '3'"), 1);
}

TEST_F(QuoteListViewModelTest, EditingAProviderQuoteKeepsItsSourceAndRow) {
  seed(1);
  auto vm = page();
  QuoteEditViewModel* dialog = vm->editQuote(0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Edit quote");
  EXPECT_EQ(dialog->closeText(), "1.5");
  EXPECT_EQ(dialog->source(), "YAHOO");
  dialog->selectAsset(1);  // no change of asset while editing
  EXPECT_EQ(dialog->assetIndex(), 0);
  // Grouping commas are accepted and read as 1601.25.
  dialog->setCloseText("1,601.25");
  QSignalSpy finished(dialog, &QuoteEditViewModel::finished);
  dialog->save();
  ASSERT_TRUE(pumpUntil([&] { return finished.count() == 1; }));
  const auto rows = waitTask(db::quoteDao(db).getForAsset("a1"));
  ASSERT_EQ(rows.size(), 1u);
  // The row keeps its id, its source and its creation time, so the edit is an update and not a new
  // manual quote.
  EXPECT_EQ(rows[0].id, "q0");
  EXPECT_EQ(rows[0].source, "YAHOO");
  EXPECT_EQ(rows[0].close, Decimal::parse("1601.25"));
  EXPECT_EQ(rows[0].createdAt, db::UnixTime(1'000));
  EXPECT_EQ(count("sync_outbox_records", "entity = 'manual_quote' AND entity_id = 'q0'"), 1);
}

}  // namespace
}  // namespace cindral::quotes
