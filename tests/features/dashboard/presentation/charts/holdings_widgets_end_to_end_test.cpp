// End to end on a real database file with three holdings and quotes: the
// columns are the kernel's market values; a take-profit saved from the
// dialog writes the widget target row and its outbox record, and the
// profit-and-loss chart draws its line once the targets come back.
#include <gtest/gtest.h>

#include <QDate>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "features/dashboard/domain/holdings_config.h"
#include "features/dashboard/presentation/widgets/holdings/holding_detail_dialog.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_widget_binding.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_widget_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::dashboard {
namespace {

using db::testing::pumpUntil;
using projection::testing::LedgerDatabase;

// Runs both widgets on one temporary ledger file, from stored rows through the live bindings to
// the chart shapes and back. The ledger is filled first, then a provider container is pointed at
// its database. Each binding feeds its model asynchronously, so the test pumps events until the
// model reports data before it reads entries or shapes. Saving from the dialog writes to the same
// file, which the test then queries directly. Dates are counted back from today by this helper, so
// the quotes are equally old on any run date.
db::UnixTime e2eDaysAgo(int n) {
  const QDate d = QDate::currentDate().addDays(-n);
  return projection::testing::at(d.year(), d.month(), d.day());
}

DashboardWidgetBuildContext e2eContext(const char* type, nlohmann::ordered_json props) {
  DashboardWidgetBuildContext c;
  // The type is part of the id, so the two widgets of the test do not share one.
  c.instance.id = std::string("w-") + type;
  c.instance.type = type;
  c.instance.props = std::move(props);
  return c;
}

TEST(HoldingsWidgetsEndToEndTest, ColumnsTargetsAndLinesFromOneLedgerFile) {
  L10n::instance()->setLocale(QLocale(QLocale::English));
  // Declared before the store, so the store is destroyed first and the directory is removed after
  // it.
  QTemporaryDir dir;
  auto store = std::make_unique<LedgerDatabase>(dir.path());
  store->account("acc");
  for (const char* a : {"X", "Y", "Z"}) store->asset(a);
  // The deposit covers the three buys, 100 + 200 + 180 = 480.
  store->activity("dep", "acc", "deposit", e2eDaysAgo(40), std::nullopt, {.amount = "10000"});
  store->activity("bx", "acc", "buy", e2eDaysAgo(30), "X", {.quantity = "10", .price = "10", .amount = "100"});
  store->activity("by", "acc", "buy", e2eDaysAgo(30), "Y", {.quantity = "5", .price = "40", .amount = "200"});
  store->activity("bz", "acc", "buy", e2eDaysAgo(30), "Z", {.quantity = "2", .price = "90", .amount = "180"});
  store->quote("X", e2eDaysAgo(30), "10");
  store->quote("Y", e2eDaysAgo(30), "40");
  store->quote("Z", e2eDaysAgo(30), "90");
  // The later quotes decide the value: X 10 * 12 = 120, Y 5 * 30 = 150, Z 2 * 100 = 200. At the
  // purchase quotes Y would be worth 200 and Z 180, so the column order would differ as well.
  store->quote("X", e2eDaysAgo(2), "12");
  store->quote("Y", e2eDaysAgo(2), "30");
  store->quote("Z", e2eDaysAgo(2), "100");

  // The overrides hand the providers the database that the test has just filled.
  ProviderContainer scope{std::vector<Override>{
      db::databaseStateProvider.overrideWith([database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))}};

  auto detailCtx = e2eContext("holdings_detail", defaultHoldingsDetailProps());
  HoldingsWidgetModel detail(HoldingsWidgetKind::detail, detailCtx);
  new HoldingsWidgetLiveBinding(scope, &detail, detailCtx.instance);
  ASSERT_TRUE(pumpUntil([&] { return detail.state() == QLatin1String("data"); }, 20000)) << detail.state().toStdString();
  detail.setChartSize(300, 200);
  ASSERT_EQ(detail.entryCount(), 3);
  // Ascending by market value: X 120, Y 150, Z 200.
  const std::vector<std::pair<std::string, Decimal>> expected = {{"X", Decimal(120)}, {"Y", Decimal(150)}, {"Z", Decimal(200)}};
  std::vector<double> heights;
  for (const auto& s : detail.contentModel().value<charts::SharedChartRenderModel>()->shapes) {
    if (const auto* r = std::get_if<charts::ChartRoundedRect>(&s)) heights.push_back(r->rect.height());
  }
  ASSERT_EQ(heights.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(detail.entries()[i].item.id, expected[i].first);
    EXPECT_EQ(detail.entries()[i].item.marketValue, std::optional<Decimal>(expected[i].second));
    // Heights are compared with the tallest column, not in pixels: X gives 120 / 200 = 0.6 and Y
    // 150 / 200 = 0.75. The ratios hold only if the columns start from zero.
    EXPECT_NEAR(heights[i] / heights[2], expected[i].second.toDouble() / 200, 1e-9);
  }

  auto pnlCtx = e2eContext("holdings_pnl", defaultHoldingsPnlProps());
  HoldingsWidgetModel pnl(HoldingsWidgetKind::pnl, pnlCtx);
  new HoldingsWidgetLiveBinding(scope, &pnl, pnlCtx.instance);
  ASSERT_TRUE(pumpUntil([&] { return pnl.state() == QLatin1String("data"); }, 20000));
  pnl.setChartSize(338, 200);
  HoldingDetailDialogModel* dialog = nullptr;
  QObject::connect(&pnl, &HoldingsWidgetModel::dialogRequested, [&](HoldingDetailDialogModel* d) { dialog = d; });
  const auto bubble = pnl.contentModel().value<charts::SharedChartRenderModel>()->hits[0].center;
  ASSERT_EQ(pnl.tap(bubble.x(), bubble.y()), 0);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->editors().size(), 2);
  dialog->setValueText(0, QStringLiteral("15"));  // take-profit at 15, cost per unit 10: +50 %
  // The save is asynchronous; the row counts below need it finished.
  projection::testing::waitTask(dialog->saveAsync());
  EXPECT_TRUE(dialog->changed());
  EXPECT_TRUE(dialog->error().isEmpty()) << dialog->error().toStdString();
  EXPECT_EQ(store->count("widget_target_records", "subject_key = 'X' AND target_key = 'take_profit' AND value_kind = 'price'"), 1);
  // Exactly one record: a single save must not queue the same target twice.
  EXPECT_EQ(store->count("sync_outbox_records", "entity = 'widget_target'"), 1);

  // The targets provider brings the row back and the chart draws the line.
  ASSERT_TRUE(pumpUntil([&] { return pnl.entries()[0].target(HoldingTargetKind::takeProfit).has_value(); }, 20000));
  EXPECT_EQ(pnl.entries()[0].target(HoldingTargetKind::takeProfit), std::optional<Decimal>(Decimal(15)));
  bool line = false;
  for (const auto& s : pnl.contentModel().value<charts::SharedChartRenderModel>()->shapes) {
    // Markers and an undashed stroke pick the target line out of the other polylines.
    if (const auto* l = std::get_if<charts::ChartPolyline>(&s); l && l->markerRadius > 0 && l->dashes.empty()) {
      // The line has one optional point per holding, and the first must be set because X holds the
      // saved target.
      line = l->points.size() == 3 && l->points[0].has_value();
    }
  }
  EXPECT_TRUE(line);
}

}  // namespace
}  // namespace cindral::dashboard
