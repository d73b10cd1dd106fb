// End to end on a real database file: a ledger with a benchmark asset that
// holds quotes gives the widget the kernel's series, drawn point for point;
// the benchmark dialog's add-asset flow backfills the new asset's quotes
// from a loopback quote server into the file and selects it.
#include <gtest/gtest.h>

#include <QDate>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "core/database/daos/asset_dao.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/market_data/market_data_providers.h"
#include "core/market_data/market_data_test_support.h"
#include "features/dashboard/data/pnl_providers.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_editor.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_widget.h"
#include "features/portfolio/data/portfolio_service.h"
#include "l10n/generated/l10n_object.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::dashboard {
namespace {

using cindral::testing::RecordedRequest;
using cindral::testing::ScriptedReply;
using cindral::testing::TestHttpServer;
using db::testing::pumpUntil;
using projection::testing::LedgerDatabase;

db::UnixTime statsDaysAgo(int n) {
  const QDate d = QDate::currentDate().addDays(-n);
  return projection::testing::at(d.year(), d.month(), d.day());
}

// A Yahoo chart answer with closes on the three days before today.
QByteArray statsChart() {
  const QDate today = QDateTime::currentDateTimeUtc().date();
  QStringList stamps, closes;
  for (int back = 3; back >= 1; --back) {
    stamps << QString::number(QDateTime(today.addDays(-back), QTime(14, 30), Qt::UTC).toSecsSinceEpoch());
    closes << QString::number(100 + back);
  }
  return QStringLiteral(R"({"chart":{"error":null,"result":[{"meta":{"currency":"USD","symbol":"AAPL"},)"
                        R"("timestamp":[%1],"indicators":{"quote":[{"close":[%2]}]}}]}})")
      .arg(stamps.join(u','), closes.join(u','))
      .toUtf8();
}

QCoro::Task<std::optional<db::AssetRecord>> formFound(std::optional<db::AssetRecord> asset) { co_return asset; }

TEST(PnlStatisticsEndToEndTest, LinesAreTheKernelsSeriesAndAnAddedAssetIsBackfilledAndSelected) {
  L10n::instance()->setLocale(QLocale(QLocale::English));
  QTemporaryDir dir;
  auto store = std::make_unique<LedgerDatabase>(dir.path());
  store->account("acc");
  store->asset("x");
  store->asset("spy", "USD", "etf", "SPY");
  store->activity("dep", "acc", "deposit", statsDaysAgo(40), std::nullopt, {.amount = "1000"});
  store->activity("bx", "acc", "buy", statsDaysAgo(20), "x", {.quantity = "10", .price = "10", .amount = "100"});
  store->quote("x", statsDaysAgo(20), "10");
  store->quote("x", statsDaysAgo(10), "11");
  store->quote("x", statsDaysAgo(2), "12");
  store->quote("spy", statsDaysAgo(20), "400");
  store->quote("spy", statsDaysAgo(10), "410");
  store->quote("spy", statsDaysAgo(2), "420");
  {
    auto aapl = db::AssetRecordsCompanion::insert("aapl", "AAPL", "Apple", "USD", db::UnixTime(1000), db::UnixTime(1000));
    aapl.quoteMode = std::string("market");
    store->run([aapl](db::DatabaseSession& s) { s.insert(db::AssetRecordsTable(), aapl); });
  }

  TestHttpServer server;
  server.handleOthers([](const RecordedRequest&) { return ScriptedReply::json(404, "{}"); });
  server.handle(QStringLiteral("/v8/finance/chart/AAPL"),
                [](const RecordedRequest&) { return ScriptedReply::json(200, statsChart()); });
  ProviderContainer scope{std::vector<Override>{
      db::databaseStateProvider.overrideWith([database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral"))),
      market_data::marketDataEndpointsProvider.overrideWithValue(market_data::testing::loopbackEndpoints(server))}};

  DashboardWidgetBuildContext ctx;
  ctx.instance.id = "w-stats";
  ctx.instance.type = "pnl_statistics";
  ctx.instance.size = "large";
  ctx.size = DashboardWidgetSize::large;
  ctx.instance.props = {{"benchmarkAssetId", "spy"},
                        {"lines",
                         {{"cumulative", {{"enabled", true}, {"amount", true}, {"percent", true}}},
                          {"period", {{"enabled", true}, {"amount", true}, {"percent", false}}},
                          {"benchmark", {{"enabled", true}, {"amount", true}, {"percent", false}}}}}};
  std::unique_ptr<PnlStatisticsWidgetModel> widget(makePnlStatisticsWidgetModel(&scope, ctx));
  ASSERT_TRUE(pumpUntil([&] { return widget->state() == QLatin1String("data"); }, 20000)) << widget->state().toStdString();

  // The widget's series are the kernel's.
  const kernel::SharedKernelResult result = cindral::testing::waitTask(scope.future(portfolio::kernelResultProvider));
  ASSERT_TRUE(result);
  const PnlStatisticsData expected = buildPnlStatisticsData(widget->request(), *result);
  const PnlStatisticsData& shown = *widget->data();
  EXPECT_EQ(shown.cumulative, expected.cumulative);
  EXPECT_EQ(shown.period, expected.period);
  EXPECT_EQ(shown.benchmark, expected.benchmark);
  EXPECT_EQ(shown.benchmarkName, std::optional<std::string>("spy"));
  ASSERT_FALSE(shown.cumulative.empty());
  // Ten units bought at 10, last quoted at 12.
  EXPECT_EQ(shown.cumulative.back().amount, std::optional<Decimal>(Decimal(20)));
  ASSERT_FALSE(shown.benchmark.empty());
  EXPECT_TRUE(widget->message().isEmpty()) << widget->message().toStdString();

  // The chart draws those points: one amount series per line plus the
  // cumulative TWR, each value the series' amount.
  widget->chart()->setChartSize(320, 160);
  const auto& series = widget->chart()->layout().series;
  ASSERT_EQ(series.size(), 4u);
  for (std::size_t i = 0; i < shown.cumulative.size(); ++i) {
    const auto& p = shown.cumulative[i];
    EXPECT_EQ(series[0].values[i], p.amount ? std::optional<double>(p.amount->toDouble()) : std::nullopt);
  }
  EXPECT_EQ(series[3].line, PnlStatisticsLine::benchmark);
  EXPECT_EQ(series[3].values.size(), shown.benchmark.size());
  EXPECT_FALSE(widget->chart()->renderModel()->empty());

  // The host builds a new model when the props change: a range chosen on the
  // chips stays while the period and stored range stay, and a period change
  // drops it.
  widget->selectRange(PnlStatisticsRange::month6);
  DashboardWidgetBuildContext retitled = ctx;
  retitled.instance.props["showTitle"] = false;
  std::unique_ptr<PnlStatisticsWidgetModel> rebuilt(makePnlStatisticsWidgetModel(&scope, retitled));
  EXPECT_EQ(rebuilt->shownRange(), PnlStatisticsRange::month6);
  DashboardWidgetBuildContext monthly = retitled;
  monthly.instance.props["period"] = "monthly";
  std::unique_ptr<PnlStatisticsWidgetModel> reset(makePnlStatisticsWidgetModel(&scope, monthly));
  EXPECT_NE(reset->shownRange(), PnlStatisticsRange::month6);
  reset.reset();
  rebuilt.reset();

  // Add asset: the form gives AAPL (found in the ledger, no quotes yet);
  // its history is backfilled into the file and it becomes the choice.
  const std::optional<db::AssetRecord> aapl = cindral::testing::waitTask(db::assetDao(store->db).getById("aapl"));
  ASSERT_TRUE(aapl);
  PnlBenchmarkDialogServices services = livePnlBenchmarkDialogServices(scope, nullptr);
  services.showAssetForm = [aapl](QString) { return formFound(aapl); };
  PnlBenchmarkDialogModel dialog(std::string("spy"), "USD", services);
  bindPnlBenchmarkDialogSources(scope, &dialog);
  ASSERT_TRUE(pumpUntil([&] { return dialog.hasCandidates(); }, 20000));
  EXPECT_EQ(dialog.candidates().size(), 2u);  // x and spy
  cindral::testing::waitTask(dialog.addAssetTask());
  EXPECT_EQ(dialog.status(), "Quotes synced.");
  EXPECT_FALSE(dialog.busy());
  EXPECT_EQ(dialog.selectedId(), "aapl");
  EXPECT_EQ(store->count("quote_records", "asset_id = 'aapl'"), 3);
  // Once its quotes come through the providers it is a candidate and the
  // list scrolls to it (after "No benchmark", AAPL sorts first).
  ASSERT_TRUE(pumpUntil([&] { return !dialog.unavailable(); }, 20000));
  EXPECT_EQ(dialog.takeScrollRow(), 1);
  EXPECT_EQ(dialog.save(), (PnlBenchmarkSelection{std::string("aapl"), {true, true, false}}));
}

}  // namespace
}  // namespace cindral::dashboard
