// End to end on a real database file: a short ledger run through the
// kernel; the widget's days equal the day-on-day changes of the kernel's
// daily valuations of the chosen account, and a click opens the day on the
// current result (and nothing once the widget is gone).
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QSignalSpy>

#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "features/dashboard/data/pnl_providers.h"
#include "features/dashboard/domain/pnl_series_scope.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_calendar_view.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_day_detail.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_widget.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::dashboard {
namespace {

using db::testing::pumpUntil;
using projection::testing::LedgerDatabase;

db::UnixTime daysAgo(int n) {
  const QDate d = QDate::currentDate().addDays(-n);
  return projection::testing::at(d.year(), d.month(), d.day());
}

TEST(DailyPnlEndToEndTest, DaysAreTheKernelsDayOnDayChangesOfTheChosenAccount) {
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  QTemporaryDir dir;
  auto store = std::make_unique<LedgerDatabase>(dir.path());
  store->account("a");
  store->account("b");
  store->asset("X");
  store->activity("dep", "a", "deposit", daysAgo(20), std::nullopt, {.amount = "1000"});
  store->activity("buy", "a", "buy", daysAgo(12), "X", {.quantity = "10", .price = "10", .amount = "100"});
  store->activity("dep2", "a", "deposit", daysAgo(6), std::nullopt, {.amount = "300"});
  store->activity("depb", "b", "deposit", daysAgo(9), std::nullopt, {.amount = "5000"});
  store->quote("X", daysAgo(12), "10");
  store->quote("X", daysAgo(8), "11.5");
  store->quote("X", daysAgo(3), "9");
  store->quote("X", daysAgo(1), "12");

  ProviderContainer scope{std::vector<Override>{
      db::databaseStateProvider.overrideWith([database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))}};

  DashboardWidgetBuildContext context;
  context.instance.id = "d1";
  context.instance.type = "daily_pnl";
  context.instance.size = "medium";
  context.instance.props = Json::object();
  context.instance.dataSource = Json::parse(R"({"kind": "accounts", "accountIds": ["a"]})");
  auto* model = qobject_cast<DailyPnlWidgetModel*>(makeDailyPnlWidgetViewModel(scope, context, nullptr, nullptr));
  ASSERT_TRUE(model);
  ASSERT_TRUE(pumpUntil([&] { return model->state() != QLatin1String("loading"); }, 20000));
  ASSERT_EQ(model->state(), "data") << model->message().toStdString();
  const DailyPnlCalendarData& data = *model->data();
  EXPECT_EQ(data.accountCount, 1u);
  EXPECT_EQ(data.availableAccountCount, 2u);

  const auto kernelState = scope.read(portfolio::kernelResultProvider);
  ASSERT_TRUE(kernelState.hasValue());
  const kernel::SharedKernelResult result = kernelState.value();
  const kernel::ValuationSeries* series = result->accountSeries().find("a");
  ASSERT_TRUE(series);
  ASSERT_GE(series->valuations.size(), 15u);
  std::map<int, Decimal> expected;
  for (std::size_t i = 1; i < series->valuations.size(); ++i) {
    const auto& today = series->valuations[i];
    const auto& before = series->valuations[i - 1];
    const Decimal change = today.totalValueBase - before.totalValueBase -
                           (today.flow.inflowBase() - today.flow.outflowBase());
    expected[dailyPnlDateKey(pnlQDate(today.date))] = change;
  }
  ASSERT_EQ(data.points.size(), expected.size());
  for (const DailyPnlCalendarPoint& p : data.points) {
    SCOPED_TRACE(p.date.toString(Qt::ISODate).toStdString());
    ASSERT_TRUE(p.amount);
    EXPECT_EQ(*p.amount, expected.at(dailyPnlDateKey(p.date)));
  }
  // Spot checks of the ledger: the price move from 10 to 11.5 on 10 shares,
  // and the deposit that leaves the day's P&L at zero.
  EXPECT_EQ(expected.at(dailyPnlDateKey(QDate::currentDate().addDays(-8))), Decimal(15));
  EXPECT_EQ(expected.at(dailyPnlDateKey(QDate::currentDate().addDays(-6))), Decimal(0));
  EXPECT_EQ(expected.at(dailyPnlDateKey(QDate::currentDate().addDays(-1))), Decimal(30));

  // The strip's cells carry the same days, the as-of day last.
  const QVariantList lastRow = model->rows().last().toList();
  const QVariantMap asOfCell = lastRow.last().toMap();
  EXPECT_EQ(asOfCell.value("dateKey").toInt(), dailyPnlDateKey(data.asOf));
  EXPECT_TRUE(asOfCell.value("tappable").toBool());

  // A click opens the day on the current result.
  QSignalSpy requested(model, &DailyPnlWidgetModel::dialogRequested);
  const int key = dailyPnlDateKey(QDate::currentDate().addDays(-8));
  model->openDay(key);
  ASSERT_TRUE(pumpUntil([&] { return requested.count() == 1; }, 5000));
  auto* dialog = requested.at(0).at(0).value<DailyPnlDayDetailDialogModel*>();
  ASSERT_TRUE(dialog && dialog->detail());
  EXPECT_EQ(dialog->detail()->amount, std::optional<Decimal>(Decimal(15)));
  dialog->release();

  // The widget goes before the result arrives: nothing opens, nothing breaks.
  scope.invalidate(portfolio::kernelResultProvider);
  model->openDay(key);
  delete model;
  pumpUntil([&] { return !scope.read(portfolio::kernelResultProvider).isLoading(); }, 20000);
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

}  // namespace
}  // namespace cindral::dashboard
