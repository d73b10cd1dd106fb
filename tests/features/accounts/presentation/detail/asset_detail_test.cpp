// The asset detail page models without a window: the chart model's range,
// refit, long press and tooltip, and the page model over a real database
// file (header, stale chip, privacy, quote rows and their delete).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimeZone>

#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/formatting/number_format.h"
#include "core/logging/logging_providers.h"
#include "features/assets/presentation/detail/asset_detail_view_model.h"
#include "features/assets/presentation/detail/asset_price_chart_model.h"
#include "features/portfolio/data/portfolio_service.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_zh.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::assets {
namespace {

using db::testing::pumpUntil;

// Days are counted from 1 January 2024 at UTC midnight. 2024 is a leap year, so offset 59, the
// last of the 60-day ramp, is 29 February.
db::UnixTime chartDay(int offset) {
  return db::UnixTime(QDateTime(QDate(2024, 1, 1).addDays(offset), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
}

// Closes rise by one a day from 100. With OHLC each high is one above the close and each low one
// below, so candles i to j span 99+i to 101+j, and the axis numbers in the tests follow from that.
AssetQuoteSeries rampSeries(int n, bool withOhlc) {
  std::vector<db::QuoteRecord> rows;
  for (int i = 0; i < n; ++i) {
    db::QuoteRecord r;
    r.id = "q" + std::to_string(i);
    r.assetId = "a";
    // Stamped at noon, not midnight, so the tests also cover quotes whose time of day has to be
    // dropped to find their day.
    r.day = db::UnixTime(chartDay(i).seconds() + 12 * 3600);
    r.close = Decimal(100 + i);
    // Without these three prices the rows hold closes only, which is what turns candle mode off.
    if (withOhlc) {
      r.open = Decimal(100 + i);
      r.high = Decimal(101 + i);
      r.low = Decimal(99 + i);
    }
    r.source = "YAHOO";
    rows.push_back(r);
  }
  return AssetQuoteSeries::fromRecords(rows);
}

class ChartModelTest : public ::testing::Test {
 protected:
  // English is installed first because the tests compare notes, tooltips and badge letters as
  // text.
  void SetUp() override {
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    model.setData(rampSeries(60, true), {});
    model.setPlotArea(10, 590);  // 60 visible... set below
  }
  AssetPriceChartModel model;
};

TEST_F(ChartModelTest, InitialWindowAndValueAxisFitToIt) {
  EXPECT_EQ(model.count(), 60);
  EXPECT_TRUE(model.candleMode());
  EXPECT_TRUE(model.note().isEmpty());
  // Last candle day 59; cutoff day 29; the window starts at day 29.
  EXPECT_DOUBLE_EQ(model.visibleMin(), 28.5);
  // Each candle owns one slot from half an index before it to half after, so the edge after candle
  // 59 is 59.5.
  EXPECT_DOUBLE_EQ(model.visibleMax(), 59.5);
  // Lowest low in the window is 99+29 = 128 and highest high 101+59 = 160. The height of 32 gets
  // 6% at each end, 1.92, giving 126.08 to 161.92.
  EXPECT_NEAR(model.valueMin(), 128 - 32 * 0.06, 1e-9);
  EXPECT_NEAR(model.valueMax(), 160 + 32 * 0.06, 1e-9);
  // The text covers the whole data, not the visible window, which starts only at day 29.
  EXPECT_EQ(model.rangeText(), QStringLiteral("2024-01-01 ~ 2024-02-29"));
}

// One close: the axis spans it one either side and its three labels read
// apart (the middle one the price itself).
TEST_F(ChartModelTest, OnePriceGetsLabelsThatDiffer) {
  model.setData(rampSeries(1, false), {});
  EXPECT_EQ(model.count(), 1);
  EXPECT_FALSE(model.candleMode());
  EXPECT_EQ(model.valueTicks(), 3);
  EXPECT_EQ(model.valueLabelFormat(), QStringLiteral("%.1f"));
  const double mid = (model.valueMin() + model.valueMax()) / 2;
  // The printed strings are compared, not the numbers: two different values could still round to
  // the same label at one decimal.
  EXPECT_NE(QString::number(model.valueMin(), 'f', 1), QString::number(mid, 'f', 1));
  EXPECT_NE(QString::number(mid, 'f', 1), QString::number(model.valueMax(), 'f', 1));
  // Loading a wide series into the same model has to bring the label format back to whole numbers,
  // so the format follows each fit.
  model.setData(rampSeries(60, true), {});
  EXPECT_EQ(model.valueLabelFormat(), QStringLiteral("%.0f"));
}

TEST_F(ChartModelTest, PanAndZoomMoveOnlyTheTimeAxisAndRefitTheValueAxis) {
  // The window becomes 8.5 to 39.5, so candles 9 to 39 set the axis: 99+9 = 108 up to 101+39 =
  // 140, again 32 high.
  model.pan(-20);
  EXPECT_DOUBLE_EQ(model.visibleMin(), 8.5);
  EXPECT_NEAR(model.valueMin(), 108 - 32 * 0.06, 1e-9);
  model.panPixels(-1e6);  // far right: clamped at the end
  EXPECT_DOUBLE_EQ(model.visibleMax(), 59.5);
  // Thirty steps of 1.5 would shrink the window far below the limit, so this ends on the smallest
  // allowed width.
  for (int i = 0; i < 30; ++i) model.zoomAt(1.5, 300);
  EXPECT_NEAR(model.visibleMax() - model.visibleMin(), 0.6, 1e-9);  // a hundredth of 60
  // With padding, one candle takes 2.24, two neighbours 3.36 and three 4.48. A height under 4
  // therefore shows that the value axis followed the zoom in.
  EXPECT_LT(model.valueMax() - model.valueMin(), 4.0);
}

TEST_F(ChartModelTest, LongPressShowsFollowsAndReleaseHides) {
  // Eleven days fit within the initial thirty, so the whole range is shown and candle 3 sits at
  // 3.5 * 600 / 11, about 190.9.
  model.setPlotArea(0, 600);
  model.setData(rampSeries(11, true), {});  // whole range -0.5..10.5: index i at (i+0.5)*600/11
  const double x3 = model.xOfIndex(3);
  model.press(x3, 50);
  // The press alone selects nothing; the selection comes from a timer, so the event loop has to
  // run before it can appear.
  EXPECT_EQ(model.selectedIndex(), -1);
  ASSERT_TRUE(pumpUntil([&] { return model.selectedIndex() >= 0; }, 2000));
  EXPECT_EQ(model.selectedIndex(), 3);
  EXPECT_EQ(model.tooltipDay(), QStringLiteral("Jan 4, 2024"));
  EXPECT_EQ(model.tooltipFirstLine(), QStringLiteral("Open 103.00   High 104.00"));
  EXPECT_NEAR(model.selectedX(), x3, 1e-9);
  // Four candles are about 218 px apart, far more than the slop. Once the tooltip is up, a move
  // changes the candle instead of cancelling.
  model.move(model.xOfIndex(7), 60);
  EXPECT_EQ(model.selectedIndex(), 7);
  model.release();
  EXPECT_EQ(model.selectedIndex(), -1);
  EXPECT_TRUE(model.tooltipDay().isEmpty());
}

TEST_F(ChartModelTest, MovingPastTheSlopFirstCancelsTheLongPress) {
  model.press(100, 100);
  // The distance counts along the diagonal: 8 px each way is 8 * sqrt(2), and one more pixel each
  // way crosses the limit.
  model.move(108, 108);  // 11.3 px: still a press
  EXPECT_TRUE(model.longPressPending());
  model.move(109, 109);  // 12.7 px
  EXPECT_FALSE(model.longPressPending());
  QElapsedTimer t;
  t.start();
  // The condition is never true, so this runs the event loop for the full 600 ms and gives a timer
  // that was not stopped the chance to fire.
  pumpUntil([] { return false; }, 600);
  EXPECT_EQ(model.selectedIndex(), -1);
}

TEST_F(ChartModelTest, CloseOnlyDataDrawsALineWithItsNoteAndBadgesOnTheCloses) {
  db::ActivityRecord buy;
  buy.id = "b";
  buy.type = "buy";
  // Badges go by the local date. 10:00 UTC is on the same date in zones from UTC-10 to UTC+13, so
  // the badge lands on day 5 there.
  buy.activityDate = db::UnixTime(chartDay(5).seconds() + 10 * 3600);
  model.setData(rampSeries(20, false), {buy});
  EXPECT_FALSE(model.candleMode());
  EXPECT_EQ(model.note(), QStringLiteral("Only closing prices are available; showing a closing-price line chart."));
  ASSERT_EQ(model.badges().size(), 1);
  const auto badge = model.badges().at(0).toMap();
  EXPECT_EQ(badge.value("index").toInt(), 5);
  // The badge sits at the close of candle 5, 100 + 5, as these rows carry no high or low.
  EXPECT_DOUBLE_EQ(badge.value("y").toDouble(), 105.0);
  EXPECT_EQ(badge.value("text").toString(), QStringLiteral("B"));
  // One candle: no initial window and no pointer details.
  model.setData(rampSeries(1, true), {});
  EXPECT_DOUBLE_EQ(model.visibleMin(), -0.5);
  EXPECT_DOUBLE_EQ(model.visibleMax(), 0.5);
  // A single candle gives no spacing to turn a pointer position into an index, so hovering selects
  // nothing.
  model.hover(100);
  EXPECT_EQ(model.selectedIndex(), -1);
}

// Runs the page model on a real store, with an empty portfolio summary and kernel result put in
// place of computed ones, so the figures tested come from the quotes.
class AssetDetailModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    store = std::make_unique<projection::testing::LedgerDatabase>(dir.path());
    store->asset("X");
    store->quote("X", projection::testing::at(2024, 1, 2), "10");
    store->quote("X", projection::testing::at(2024, 1, 3), "12.5");
    // Copies the day of the 12.5 quote, so 3 January has a market row and a manual row that
    // compete.
    store->exec("INSERT INTO quote_records (id, asset_id, day, close, currency, source, created_at) "
                "SELECT 'manual1', 'X', day, '12.75', 'USD', 'manual', 1000 FROM quote_records WHERE close = '12.5'");
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::appDatabaseProvider.overrideWithValue(store->db),
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral"))),
        portfolio::portfolioSummaryProvider.overrideWithValue(kernel::PortfolioSummary{}),
        portfolio::kernelResultProvider.overrideWithValue(kernel::SharedKernelResult()),
    });
  }
  void TearDown() override {
    // The mask is global state and would carry over into later tests.
    setPrivacyMaskEnabled(false);
    // The view model was built on a reference to the container, and the container holds the
    // store's database, so they go in that order.
    vm.reset();
    scope.reset();
  }
  // The clock is passed in so that staleness can be tested at an exact moment. It returns once
  // both the header and the chart have loaded; calling it again replaces the earlier view model.
  void open(db::UnixTime now) {
    vm = std::make_unique<AssetDetailViewModel>(*scope, "X", AssetDetailLocations{}, [now] { return now; });
    ASSERT_TRUE(pumpUntil([&] { return vm->found() && vm->chartStatus() == QLatin1String("data"); }));
  }

  // Members are destroyed from last to first, so the database is released before the temporary
  // directory holding its file is removed.
  QTemporaryDir dir;
  std::unique_ptr<projection::testing::LedgerDatabase> store;
  std::unique_ptr<ProviderContainer> scope;
  std::unique_ptr<AssetDetailViewModel> vm;
};

TEST_F(AssetDetailModelTest, HeaderStaleChipAndPrivacy) {
  const auto lastDay = QDateTime(QDate(2024, 1, 3), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
  // Eight whole days and an hour after the last quote: past the limit of seven.
  open(db::UnixTime(lastDay + 8 * 86'400 + 3600));
  EXPECT_EQ(vm->title(), QStringLiteral("X"));
  // The manual quote wins its day.
  EXPECT_EQ(vm->priceText(), QStringLiteral("12.75"));
  // Measured from the previous day, not from the market quote of the same day: 12.75 - 10 = 2.75,
  // and 2.75 / 10 = 27.5%.
  EXPECT_EQ(vm->changeText(), QStringLiteral("+2.75 (+27.50%)"));
  EXPECT_EQ(vm->changeTone(), 1);
  EXPECT_TRUE(vm->stale());
  // Only whole days count, so 7 days and 23 hours is still 7 and not stale.
  open(db::UnixTime(lastDay + 7 * 86'400 + 23 * 3600));
  EXPECT_FALSE(vm->stale());
  setPrivacyMaskEnabled(true);
  EXPECT_EQ(vm->priceText(), QStringLiteral("••••"));
  // The mask hides amounts but leaves the percentage readable.
  EXPECT_TRUE(vm->changeText().startsWith(QStringLiteral("•••• (+27.50%)")));
  // The quotes card's plain numbers stay visible.
  QStringList trailing;
  for (const auto& r : vm->quoteRows()) trailing << r.toMap().value("trailing").toString();
  EXPECT_TRUE(trailing.contains(QStringLiteral("12.75 USD"))) << trailing.join("|").toStdString();
}

// The profile tags read the groupings' own words in the user's language and
// show what the user typed as it stands.
TEST_F(AssetDetailModelTest, ProfileTagsReadTheGroupingWords) {
  // Mixes known words (equity, unknown), which are translated, with free text (Chips, Long hold),
  // which must come through unchanged.
  store->exec("UPDATE asset_records SET asset_class = 'equity', sector = 'Chips', country = 'unknown', "
              "custom_group = 'Long hold' WHERE id = 'X'");
  // Installed before the page model is opened, so the tags are built with the Chinese words.
  AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
  open(db::UnixTime::now());
  EXPECT_EQ(vm->profileTags(), (QStringList{QStringLiteral("股票"), QStringLiteral("Chips"), QStringLiteral("未知"),
                                            QStringLiteral("Long hold")}))
      << vm->profileTags().join(u'|').toStdString();
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
}

TEST_F(AssetDetailModelTest, OnlyManualQuotesCanBeDeleted) {
  open(db::UnixTime::now());
  const auto rows = vm->quoteRows();
  // The list keeps both quotes of 3 January, although the header uses just one of them.
  ASSERT_EQ(rows.size(), 3);
  int manualRow = -1;
  for (int i = 0; i < rows.size(); ++i) {
    if (rows.at(i).toMap().value("manual").toBool()) manualRow = i;
  }
  ASSERT_GE(manualRow, 0);
  EXPECT_EQ(rows.at(manualRow).toMap().value("title").toString(), QStringLiteral("2024-01-03 · manual"));
  // Only one of the three rows is manual, so whichever of rows 0 and 1 is not that one is a market
  // row.
  const int marketRow = manualRow == 0 ? 1 : 0;
  vm->deleteQuote(marketRow);  // refused: not a manual row
  // A market quote can still be opened in the edit dialog; only its delete is refused.
  auto* dialog = vm->editQuote(marketRow);
  ASSERT_TRUE(dialog);
  vm->deleteQuote(manualRow);
  // The rows refresh after the write, so the test waits. Two left out of three also shows that the
  // refused delete removed nothing.
  ASSERT_TRUE(pumpUntil([&] { return vm->quoteRows().size() == 2; }));
  EXPECT_EQ(store->count("quote_records", "source = 'manual' AND deleted_at IS NULL"), 0);
  EXPECT_EQ(store->count("quote_records", "source = 'YAHOO'"), 2);
}

}  // namespace
}  // namespace cindral::assets
