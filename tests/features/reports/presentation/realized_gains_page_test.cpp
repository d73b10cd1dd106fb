// The realised-gains page and the benchmark choice on real database files:
// the filters offered by the report, the group lines, the saved CSV bytes
// and the key-value row of the benchmark without an outbox record.
#include <gtest/gtest.h>

#include <QFile>

#include "core/database/database_providers.h"
#include "core/database/daos/dao_fixture.h"
#include "core/logging/logging_providers.h"
#include "features/activities/data/activity_repository.h"
#include "features/assets/data/asset_repository.h"
#include "features/export/data/export_file_saver.h"
#include "features/export/domain/csv_export_dataset.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/data/valuation_providers.h"
#include "features/reports/data/realized_gains_providers.h"
#include "features/reports/presentation/realized_gains_page.h"
#include "features/reports/presentation/reports_hub_view_model.h"
#include "features/taxonomy/data/taxonomy_repository.h"
#include "l10n/generated/app_localizations_en.h"
#include "portfolio/data/store_fixture.h"
#include "support/model_check.h"

namespace cindral::reports {
namespace {

using db::testing::pumpUntil;
using projection::testing::at;
using projection::testing::waitTask;

// Plays the user at the save dialog. Each call records the suggested name and the type as
// "label/extension", then hands back whatever `answer` holds at that moment, so one instance can
// cancel first and accept later in the same test.
class FakeSaveDialog final : public SaveFileDialog {
 public:
  QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName, QString typeLabel,
                                                     QString extension) override {
    names << suggestedName;
    types << typeLabel + "/" + extension;
    co_return answer;
  }
  // Empty means the user cancelled. A test must set it to a path before the export that should
  // write a file.
  std::optional<QString> answer;
  QStringList names;
  QStringList types;
};

// Keeps the message texts in order and drops the flag, so a test can check both what was shown and
// that nothing was shown.
class Messages final : public PageNotifier {
 public:
  void showMessage(const QString& message, bool) override { shown << message; }
  QStringList shown;
};

class RealizedGainsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected labels and headings below are English texts, so the English localisation has to
    // be in place before a view model builds them.
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    store = std::make_unique<projection::testing::LedgerDatabase>(dir.path());
    store->account("a", "USD");
    store->account("b", "USD");
    store->asset("X");
    store->asset("Y", "USD", "equity", "Y,1");  // a symbol the CSV must quote
    // Both accounts start alike, with 10000 in cash and 10 X bought for 100. The id prefix keeps
    // the records apart: "adep" and "abx" for the first account, "bdep" and "bbx" for the second.
    for (const char* acc : {"a", "b"}) {
      const std::string id = acc;
      store->activity(id + "dep", id, "deposit", at(2022, 1, 3), std::nullopt, {.amount = "10000"});
      store->activity(id + "bx", id, "buy", at(2022, 2, 1), "X", {.quantity = "10", .price = "10", .amount = "100"});
    }
    // Account "a" sells its X in two halves that each cost 50. The first brings 40, a loss of 10
    // in 2023; the second brings 50, exactly zero in 2024.
    store->activity("sx1", "a", "sell", at(2023, 5, 2), "X", {.quantity = "5", .price = "8", .amount = "40"});
    store->activity("sx2", "a", "sell", at(2024, 6, 3), "X", {.quantity = "5", .price = "10", .amount = "50"});
    // Two Y cost 20 and bring 30, a gain of 10 in 2024. That leaves one disposal in 2023 and two
    // in 2024, one for each account, and the row counts awaited in the tests rest on this split.
    store->activity("by", "b", "buy", at(2022, 3, 1), "Y", {.quantity = "2", .price = "10", .amount = "20"});
    store->activity("sy", "b", "sell", at(2024, 7, 1), "Y", {.quantity = "2", .price = "15", .amount = "30"});
    store->quote("X", at(2024, 6, 3), "10");
    store->quote("Y", at(2024, 7, 1), "15");
    dialog = std::make_shared<FakeSaveDialog>();
    // The container reads the real database of the store, but its save dialog is the recording
    // one. The saver is built from the overridden dialog provider, so an export in the test goes
    // through `dialog`.
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::databaseStateProvider.overrideWith(
            [database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral"))),
        saveFileDialogProvider.overrideWithValue(std::shared_ptr<SaveFileDialog>(dialog)),
        exportFileSaverProvider.overrideWith(
            [this](Ref ref) { return std::make_shared<ExportFileSaver>(ref.watch(saveFileDialogProvider), dir.path()); })});
  }
  // Waits until a report is there, loading has ended and the table has exactly `rows` rows. The
  // old report may still be shown just after a filter changes, so the count is what tells the new
  // result from the old. Give each filter step a count that differs from the step before, as the
  // sequence 3, 1, 3, 2, 1, 3 below does.
  bool settled(RealizedGainsViewModel& vm, std::size_t rows) {
    return pumpUntil([&] { return vm.hasReport() && !vm.loading() && vm.rowsModel().rowCount() == int(rows); },
                     20000);
  }

  // Members are destroyed in reverse order, so the directory, declared first, outlives the
  // container and the database whose files lie in it.
  QTemporaryDir dir;
  std::unique_ptr<projection::testing::LedgerDatabase> store;
  std::shared_ptr<FakeSaveDialog> dialog;
  std::unique_ptr<ProviderContainer> scope;
  std::shared_ptr<Messages> messages = std::make_shared<Messages>();
};

// The chip texts in the order the page offers them, so that a comparison checks the order of the
// years too.
QStringList chipLabels(const RealizedGainsViewModel& vm) {
  QStringList out;
  for (const auto& c : vm.yearChips()) out << c.toMap().value("label").toString();
  return out;
}

TEST_F(RealizedGainsPageTest, FiltersGroupsAndTheSavedFile) {
  // The last service is the clock in milliseconds. Its fixed value makes the suggested file name
  // predictable further down.
  RealizedGainsViewModel vm(*scope, {{messages, nullptr, nullptr, nullptr}, nullptr, [] { return 1700000000123; }});
  cindral::testing::checkModel(vm.rowsModel());
  ASSERT_TRUE(settled(vm, 3));
  // The newest year comes first.
  EXPECT_EQ(chipLabels(vm), (QStringList{"2024", "2023"}));
  EXPECT_TRUE(vm.allYearsSelected());
  ASSERT_TRUE(pumpUntil([&] { return vm.showAccountSelector(); }, 20000));
  // Three entries for two accounts: index 0 stands for all accounts, then "a" and "b".
  EXPECT_EQ(vm.accountLabels().size(), 3);
  EXPECT_EQ(vm.groupingLabels(), (QStringList{"Symbol", "Accounts", "Month"}));
  // Symbol groups: X lost 10 in 2023 and made 0 in 2024; "Y,1" gained 10.
  const QVariantList groups = vm.groups();
  // Three disposals make two groups, because both sales of X fall under one symbol: -10 and 0 add
  // up to -10.
  ASSERT_EQ(groups.size(), 2);
  for (const auto& g : groups) {
    const QVariantMap m = g.toMap();
    // Groups are told apart by title, so this check does not depend on their order.
    if (m.value("title") == "X") {
      EXPECT_EQ(m.value("value").toString(), QStringLiteral("-$10.00"));
      EXPECT_EQ(m.value("tone").toInt(), -1);
    } else {
      EXPECT_EQ(m.value("tone").toInt(), 1);  // the gain of "Y,1"
    }
    EXPECT_TRUE(m.value("subtitle").toString().startsWith("Cost basis "));
  }
  // The fourth tile counts disposals, not groups.
  EXPECT_EQ(vm.summaryMetrics().at(3).toMap().value("value").toString(), QStringLiteral("3"));
  EXPECT_TRUE(vm.currencyLines().isEmpty());  // one currency only
  EXPECT_EQ(vm.rowsModel().data(vm.rowsModel().index(0), RealizedRowsModel::SubtitleRole).toString(),
            QStringLiteral("2024-07-01 · 2 @ $15.00"));  // the unit price, not the proceeds of both

  vm.chooseYear(2023);
  ASSERT_TRUE(settled(vm, 1));
  // With a year chosen the chips name that year alone, so the test returns to all years before it
  // picks 2024.
  EXPECT_EQ(chipLabels(vm), QStringList{"2023"});
  EXPECT_FALSE(vm.allYearsSelected());
  EXPECT_EQ(vm.groups().at(0).toMap().value("tone").toInt(), -1);
  vm.chooseAllYears();
  ASSERT_TRUE(settled(vm, 3));
  vm.chooseYear(2024);
  ASSERT_TRUE(settled(vm, 2));
  vm.setAccountIndex(1);  // account "a": X at exactly zero in 2024
  ASSERT_TRUE(settled(vm, 1));
  EXPECT_EQ(vm.groups().at(0).toMap().value("value").toString(), QStringLiteral("$0.00"));
  EXPECT_EQ(vm.groups().at(0).toMap().value("tone").toInt(), 0);  // neither gain nor loss: no market colour
  // Both filters are cleared before the export. The saved file is later compared with the
  // unfiltered report.
  vm.setAccountIndex(0);
  vm.chooseAllYears();
  ASSERT_TRUE(settled(vm, 3));

  // Cancelled: no file, no message.
  waitTask(vm.runExport());
  // The dialog was asked even though the user then cancelled, and the name carries the clock value
  // given to the view model.
  ASSERT_EQ(dialog->names, QStringList{"cindral-realized-gains-1700000000123.csv"});
  EXPECT_EQ(dialog->types, QStringList{"CSV/csv"});
  EXPECT_TRUE(messages->shown.isEmpty());

  // This test does not create the "out" folder itself, yet the file must open after the export.
  const QString path = dir.path() + "/out/report.csv";
  dialog->answer = path;
  waitTask(vm.runExport());
  // Exactly one message after two exports: the cancelled run added none.
  ASSERT_EQ(messages->shown.size(), 1);
  EXPECT_TRUE(messages->shown[0].contains(path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The expected bytes are built from the report the provider holds now, so they follow the
  // filters in force rather than a fixed text.
  const auto report = scope->read(realizedGainsProvider).value();
  const std::string csv = exporting::encodeCsvFile(realizedGainsCsvRows(report));
  // The file is the encoded CSV behind a three-byte UTF-8 mark. The next check skips those bytes
  // with mid(3) to reach the header row.
  EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF") + QByteArray::fromStdString(csv));
  EXPECT_TRUE(bytes.mid(3).startsWith(QByteArray::fromStdString(
      exporting::encodeCsvRow(realizedGainsCsvRows(report).front()))));
  EXPECT_EQ(realizedGainsCsvRows(report).front().size(), 13u);
  // The comma inside the symbol would split the field in two without the quotes.
  EXPECT_TRUE(bytes.contains("\"Y,1\""));
}

TEST_F(RealizedGainsPageTest, OneAccountShowsNoAccountDropDown) {
  // One blank account record is enough here, since only the number of accounts matters for the
  // drop-down.
  ProviderContainer one{{accounts::allAccountsProvider.overrideWithValue(std::vector<db::AccountRecord>(1)),
                         realizedGainsProvider.overrideWithValue(RealizedGainsReport{})}};
  RealizedGainsViewModel vm(one, {});
  cindral::testing::checkModel(vm.rowsModel());
  EXPECT_FALSE(vm.showAccountSelector());
  EXPECT_TRUE(vm.empty());
}

TEST_F(RealizedGainsPageTest, ChoosingABenchmarkWritesTheSettingWithoutAnOutboxRecord) {
  auto db = store->db;
  std::vector<db::AssetRecord> assets(2);
  assets[0].id = "X";
  assets[0].symbol = "X";
  assets[1].id = "Y";
  assets[1].symbol = "Y";
  std::vector<db::QuoteRecord> quotes(4);
  // Two quotes for each asset: rows 0 and 1 belong to X, rows 2 and 3 to Y.
  for (int i = 0; i < 4; ++i) quotes[static_cast<std::size_t>(i)].assetId = i < 2 ? "X" : "Y";
  // Only the database is real here; the other overrides are fixed values that let the hub be
  // built. X and Y are both named as having several quotes, so the benchmark list reads none, X,
  // Y.
  ProviderContainer hub{{db::databaseStateProvider.overrideWith([db] { return std::make_shared<db::DatabaseState>(db); }),
                         appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral"))),
                         portfolio::portfolioSummaryProvider.overrideWithValue(kernel::PortfolioSummary{}),
                         portfolio::kernelResultProvider.overrideWithValue(kernel::SharedKernelResult()),
                         portfolio::performanceMetricsProvider.overrideWithValue(kernel::PerformanceMetrics{}),
                         assets::assetsProvider.overrideWithValue(assets),
                         assets::quotesProvider.overrideWithValue(quotes),
                         assets::multiQuotedAssetIdsProvider.overrideWithValue(std::vector<std::string>{"X", "Y"}),
                         activities::activitiesProvider.overrideWithValue(activities::ActivityList()),
                             activities::chargeMetadataProvider.overrideWithValue(activities::ChargeMetadataList()),
                         taxonomy::taxonomyBootstrapProvider.overrideWithValue(true)}};
  // Only the difference matters, so records the fixture may have left in the outbox do not disturb
  // the check.
  const auto outboxBefore = store->count("sync_outbox_records");
  ReportsHubViewModel vm(hub, {});
  // The subscription lives to the end of the test, so the provider has a listener while the loops
  // below poll it.
  auto sub = hub.listen(portfolio::benchmarkAssetIdProvider, [](const auto&) {});
  vm.setBenchmarkIndex(2);
  ASSERT_TRUE(pumpUntil(
      [&] {
        const auto v = hub.read(portfolio::benchmarkAssetIdProvider);
        return v.hasValue() && v.value() == std::optional<std::string>("Y");
      },
      20000));
  // The helper returns the value as a quoted SQL text, hence the inner quotes around Y.
  EXPECT_EQ(store->lines("SELECT value FROM app_kv WHERE key = 'performance.benchmark_asset_id'"),
            std::vector<std::string>{"'Y'"});
  vm.setBenchmarkIndex(0);  // none stores the empty text
  ASSERT_TRUE(pumpUntil(
      [&] {
        const auto v = hub.read(portfolio::benchmarkAssetIdProvider);
        // A value must be present and hold no id. Testing for the missing id alone would not tell
        // a provider without a value from a stored choice of none.
        return v.hasValue() && !v.value().has_value();
      },
      20000));
  // Choosing none keeps the row and empties its value; the row is not deleted.
  EXPECT_EQ(store->count("app_kv", "key = 'performance.benchmark_asset_id' AND value = ''"), 1);
  EXPECT_EQ(store->count("sync_outbox_records"), outboxBefore);
}

}  // namespace
}  // namespace cindral::reports
