// The daily P&L calendar on a 20-year daily series. Targets: building the
// month model (42 cells with their texts) and a month step of the widget
// under 1 ms; opening the day detail dialog (the day and both neighbours)
// and a day step under 1 ms.

#include <QCoreApplication>
#include <QLocale>

#include <benchmark/benchmark.h>

#include "core/formatting/dashboard_formatter.h"
#include "features/dashboard/domain/pnl_series_scope.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_calendar_view.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_day_detail.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_widget.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/measure_fixtures.h"
#include "l10n/generated/app_localizations_en.h"

namespace cindral::dashboard {
namespace {

// Times the calendar on data built in memory: the month grid, as bare rows and through the widget
// model, and the day dialog, opened and stepped. The month side reads a synthetic point list,
// while the day side runs a small ledger through the kernel and gives its dialogs that result and
// a series cache. The month model and the dialog opening make one untimed pass first, and the step
// benchmarks alternate direction to stay around one date. The five extra days are the leap days
// from 2005 to 2024, 7305 days in all.
constexpr int kDays = 20 * 365 + 5;

DailyPnlCalendarData twentyYears() {
  DailyPnlCalendarData d;
  d.displayCurrency = "USD";
  d.accountCount = 1;
  d.availableAccountCount = 1;
  d.asOf = QDate(2024, 12, 31);
  d.points.reserve(kDays);
  for (int i = 0; i < kDays; ++i) {
    // Ranges from -1100 to 1299, so cells show losses as well as gains: i = 0 gives -1100 and i =
    // 30 gives 1110 - 1100 = 10. The ratio beside it is the same figure over 100000, -0.011 on the
    // first day, 2005-01-01.
    const int units = (37 * i) % 2400 - 1100;
    d.points.push_back({d.asOf.addDays(i - kDays + 1), Decimal(units), Decimal::divide(Decimal(units), Decimal(100000), 6)});
  }
  return d;
}

void BM_MonthModel(benchmark::State& state) {
  const DailyPnlCalendarData data = twentyYears();
  const DashboardFormatter f(QStringLiteral("en"));
  const DailyPnlCellOptions options{true, true, true};
  dailyPnlMonthRows(QDate(2014, 6, 1), 1, data, data.asOf, options, f);  // ICU objects built once
  for (auto _ : state) {
    auto rows = dailyPnlMonthRows(QDate(2014, 6, 1), 1, data, data.asOf, options, f);
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["points"] = static_cast<double>(data.points.size());
}

// What a tap on the month buttons costs the widget: the rows as QML sees them.
void BM_WidgetMonthStep(benchmark::State& state) {
  // Fixes the default locale so the timing does not depend on the machine's settings.
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  DailyPnlWidgetModel model;
  DashboardWidgetInstance instance;
  instance.type = "daily_pnl";
  instance.props = Json{{"showPercent", true}};
  model.setContext(instance, DashboardWidgetSize::large, false, false);
  model.setData(twentyYears());
  // Back one month, then forward again: however many iterations run, the model moves between the
  // same two months and never drifts off the series.
  int step = -1;
  for (auto _ : state) {
    model.shiftMonth(step);
    step = -step;
    benchmark::DoNotOptimize(model.rows().size());
  }
}

// Deposits 100000 and spends 6000 of it on three holdings of 100 each, then quotes all three on
// every day.
kernel::SharedKernelResult twentyYearLedger() {
  using namespace kernel::testing;
  const kernel::KernelDate first = day(2005, 1, 1);
  const kernel::KernelDate last = first.plusDays(kDays - 1);
  KernelRun k(last);
  k.account("a");
  for (const char* id : {"x", "y", "z"}) k.asset(id);
  k.add("a", "DEPOSIT", first, {.amount = "100000"});
  k.add("a", "BUY", first, {.amount = "1000", .quantity = "100", .price = "10"}, "x");
  k.add("a", "BUY", first, {.amount = "2000", .quantity = "100", .price = "20"}, "y");
  k.add("a", "BUY", first, {.amount = "3000", .quantity = "100", .price = "30"}, "z");
  for (int i = 0; i < kDays; ++i) {
    const kernel::KernelDate d = first.plusDays(i);
    // Cycles through 0 to 12. Day 1 has 7, so the quotes are 10.07, 19.93 and 30.14; x and y
    // cancel out and z moves the total by 14. Day 0 has 0, which makes the quotes equal the
    // purchase prices.
    const int wobble = (i * 7) % 13;
    k.quote("x", d, Decimal(1000 + wobble).shifted(-2).toString().c_str());
    k.quote("y", d, Decimal(2000 - wobble).shifted(-2).toString().c_str());
    k.quote("z", d, Decimal(3000 + 2 * wobble).shifted(-2).toString().c_str());
  }
  return k.run();
}

void BM_DayDetailOpen(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the ledger is then computed once.
  static const kernel::SharedKernelResult result = twentyYearLedger();
  const auto cache = std::make_shared<const PnlSeriesCache>(result);
  const QDate day(2014, 6, 18);
  { DailyPnlDayDetailDialogModel warm(day, {}, result, cache, {}); }  // the cache's aggregate
  for (auto _ : state) {
    DailyPnlDayDetailDialogModel dialog(day, {}, result, cache, {});
    benchmark::DoNotOptimize(dialog.detail());
  }
  state.counters["days"] = static_cast<double>(result->portfolioSeries().valuations.size());
}

void BM_DayDetailStep(benchmark::State& state) {
  static const kernel::SharedKernelResult result = twentyYearLedger();
  const auto cache = std::make_shared<const PnlSeriesCache>(result);
  // Opened outside the loop, so the timing holds the steps and not the construction.
  DailyPnlDayDetailDialogModel dialog(QDate(2014, 6, 18), {}, result, cache, {});
  bool back = true;
  for (auto _ : state) {
    dialog.shiftDay(back ? -1 : 1);
    back = !back;
    benchmark::DoNotOptimize(dialog.rows().size());
  }
}

BENCHMARK(BM_MonthModel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WidgetMonthStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DayDetailOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DayDetailStep)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace cindral::dashboard

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Installed before the benchmarks run, since the models they build produce texts.
  cindral::AppLocalizations::install(std::make_shared<cindral::AppLocalizationsEn>());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
