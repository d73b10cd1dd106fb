// The asset detail chart on 20 years of daily quotes from three sources
// (about 15,000 rows) and 2,000 trades: the merged series, candles, badges
// and the first value-axis fit (target under 50 ms), and one pan or zoom
// step with its refit (target under 2 ms, so dragging stays smooth).

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include "features/assets/domain/asset_quote_series.h"
#include "features/assets/presentation/detail/asset_price_chart_model.h"
#include "l10n/generated/app_localizations_en.h"

namespace cindral::assets {
namespace {

struct Data {
  std::vector<db::QuoteRecord> quotes;
  std::vector<db::ActivityRecord> trades;
};

// Built on the first call and shared by the benchmarks through a const reference, so they all
// measure the same rows.
const Data& data() {
  static const Data d = [] {
    Data out;
    // A Monday, so the first day of the loop already counts as a weekday.
    const std::int64_t start = QDateTime(QDate(2005, 1, 3), QTime(16, 0), QTimeZone::utc()).toSecsSinceEpoch();
    const char* sources[] = {"YAHOO", "SINA", "manual"};
    int days = 0;
    // i counts calendar days and days only weekdays, so the loop runs until 5,000 weekdays are
    // filled: 1,000 full weeks, the last quote day being i = 6997. Three sources each make 15,000
    // quotes.
    for (int i = 0; days < 5000; ++i) {
      const std::int64_t at = start + static_cast<std::int64_t>(i) * 86'400;
      const int weekday = QDateTime::fromSecsSinceEpoch(at, QTimeZone::utc()).date().dayOfWeek();
      if (weekday > 5) continue;
      ++days;
      for (int s = 0; s < 3; ++s) {
        db::QuoteRecord q;
        q.id = std::to_string(i) + sources[s];
        q.assetId = "A";
        q.day = db::UnixTime(at);
        const int cents = 10'000 + (i * 37 % 2'000) + s;
        // Adding 10 keeps the fraction at two digits, from 10 to 99, without padding. For i = 1
        // and s = 2, cents is 10039, which gives 100 and 10 + 49, so "100.59".
        q.close = Decimal::parse(std::to_string(cents / 100) + "." + std::to_string(10 + cents % 90));
        // Only the first source has open, high and low; the other two bring a close for the same
        // instant, which gives the merge something to choose between.
        if (s == 0) {
          q.open = q.close;
          q.high = q.close + Decimal(1);
          q.low = q.close - Decimal(1);
        }
        q.source = sources[s];
        q.createdAt = db::UnixTime(at);
        out.quotes.push_back(std::move(q));
      }
    }
    for (int t = 0; t < 2000; ++t) {
      db::ActivityRecord a;
      a.id = "t" + std::to_string(t);
      a.type = t % 3 == 0 ? "sell" : "buy";
      // One trade every third calendar day, an hour after the quote time. The last falls on day
      // 5997, inside the quoted range, and some fall on weekends without a quote: t = 2 is day 6,
      // a Sunday.
      a.activityDate = db::UnixTime(start + static_cast<std::int64_t>(t) * 3 * 86'400 + 3600);
      a.status = "posted";
      out.trades.push_back(std::move(a));
    }
    return out;
  }();
  return d;
}

void BM_FirstBuild(benchmark::State& state) {
  // Fetched before the loop so that making the rows is not timed.
  const Data& d = data();
  for (auto _ : state) {
    // A new model each time, so that every iteration pays for a first build and not for an update.
    AssetPriceChartModel model;
    const auto series = AssetQuoteSeries::fromRecords(d.quotes);
    model.setData(series, d.trades);
    benchmark::DoNotOptimize(model.valueMax());
  }
  state.counters["quotes"] = static_cast<double>(d.quotes.size());
}
BENCHMARK(BM_FirstBuild)->Unit(benchmark::kMillisecond);

// The merged series alone, to see what the first build spends on it.
void BM_SeriesOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(AssetQuoteSeries::fromRecords(data().quotes).points().size());
}
BENCHMARK(BM_SeriesOnly)->Unit(benchmark::kMillisecond);

void BM_PanStep(benchmark::State& state) {
  AssetPriceChartModel model;
  model.setData(AssetQuoteSeries::fromRecords(data().quotes), data().trades);
  model.setPlotArea(0, 400);
  double step = -0.7;
  for (auto _ : state) {
    model.panPixels(step);
    // Turns round on reaching either end of the full range. Without this a long run would keep
    // pushing against the edge and time steps that move nothing.
    if (model.visibleMin() <= model.fullMin() || model.visibleMax() >= model.fullMax()) step = -step;
    benchmark::DoNotOptimize(model.valueMin());
  }
}
BENCHMARK(BM_PanStep)->Unit(benchmark::kMicrosecond);

void BM_ZoomStep(benchmark::State& state) {
  AssetPriceChartModel model;
  model.setData(AssetQuoteSeries::fromRecords(data().quotes), data().trades);
  model.setPlotArea(0, 400);
  double factor = 1.1;
  int steps = 0;
  for (auto _ : state) {
    model.zoomAt(factor, 200);
    // Forty steps by 1.1 add up to a factor of about 45, and the next forty by 1 / 1.1 undo it, so
    // the zoom swings back and forth however many iterations are run.
    if (++steps % 40 == 0) factor = 1 / factor;
    benchmark::DoNotOptimize(model.valueMax());
  }
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace cindral::assets

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The texts are installed before any benchmark builds a model, so a text lookup made there finds
  // the English table.
  cindral::AppLocalizations::install(std::make_shared<cindral::AppLocalizationsEn>());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
