// The price chart's values: shown quotes and completed candles, the initial
// window, badge days and grouping, the value-axis fit, pointer index, stale
// quotes, and the visible range's pan and zoom.
#include <gtest/gtest.h>

#include <set>

#include <QDateTime>
#include <QTimeZone>

#include "features/assets/domain/asset_price_chart.h"

namespace cindral::assets {
namespace {

db::UnixTime utcDay(int y, int m, int d) {
  return db::UnixTime(QDateTime(QDate(y, m, d), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
}

// Open, high and low stay unset, so the candle builder has to fill them in.
AssetDailyQuote closeOnly(db::UnixTime day, int close) {
  AssetDailyQuote q;
  q.day = day;
  q.close = Decimal(close);
  return q;
}

AssetDailyQuote full(db::UnixTime day, int open, int high, int low, int close) {
  AssetDailyQuote q = closeOnly(day, close);
  q.open = Decimal(open);
  q.high = Decimal(high);
  q.low = Decimal(low);
  return q;
}

// Built in local time, unlike utcDay, because badges follow the user's local date. The id is type
// plus date, so two trades of one type on one day would share it.
db::ActivityRecord trade(const char* type, const QDate& localDay, int hour = 12) {
  db::ActivityRecord a;
  a.id = std::string(type) + localDay.toString(Qt::ISODate).toStdString();
  a.type = type;
  a.activityDate = db::UnixTime(QDateTime(localDay, QTime(hour, 0)).toSecsSinceEpoch());
  return a;
}

// All closes are equal: these candles serve tests where only the days matter.
std::vector<CandlePoint> candlesOn(const std::vector<db::UnixTime>& days) {
  std::vector<AssetDailyQuote> quotes;
  for (const auto& d : days) quotes.push_back(closeOnly(d, 10));
  return buildCandlePoints(quotes);
}

TEST(AssetPriceChart, FourHundredQuotesShowTheLast180AndTheFirstOpensAtItsOwnClose) {
  std::vector<db::QuoteRecord> rows;
  for (int i = 0; i < 400; ++i) {
    db::QuoteRecord r;
    r.id = "q" + std::to_string(i);
    r.assetId = "a";
    r.day = db::UnixTime(utcDay(2023, 1, 1).seconds() + i * 86'400 + 12 * 3600);
    r.close = Decimal(100 + i);
    r.source = "YAHOO";
    rows.push_back(r);
  }
  const auto series = AssetQuoteSeries::fromRecords(rows);
  const auto shown = shownQuotes(series);
  ASSERT_EQ(shown.size(), 180u);
  // Rows 220 to 399 remain, and row 220 closed at 100 + 220.
  EXPECT_EQ(shown.front().close, Decimal(320));
  const auto candles = buildCandlePoints(shown);
  EXPECT_EQ(candles.front().index, 0);
  EXPECT_EQ(candles.front().open, Decimal(320));  // not the close before the window
  // A candle without an open takes the previous close, 320, while its own close is 321.
  EXPECT_EQ(candles[1].open, Decimal(320));
  EXPECT_FALSE(hasCandleData(shown));
  // No row has a full set of prices, so the data counts as partial and not as candle data. A mixed
  // list, as in the next test, counts as both.
  EXPECT_TRUE(hasPartialData(shown));
}

TEST(AssetPriceChart, CandlesCompleteMissingPricesAndWidenToOpenAndClose) {
  const std::vector<AssetDailyQuote> quotes{
      full(utcDay(2024, 1, 2), 10, 12, 9, 11),
      closeOnly(utcDay(2024, 1, 3), 8),      // opens at 11, high 11, low 8
      full(utcDay(2024, 1, 4), 8, 9, 7, 10),  // stored high below the close
      [] {
        auto q = full(utcDay(2024, 1, 5), 10, 12, 11, 9);  // stored low above the close
        return q;
      }(),
  };
  EXPECT_TRUE(hasCandleData(quotes));
  EXPECT_TRUE(hasPartialData(quotes));
  const auto c = buildCandlePoints(quotes);
  ASSERT_EQ(c.size(), 4u);
  // Filled from the neighbours: open is the previous close 11, high the larger of 11 and 8, low
  // the smaller.
  EXPECT_EQ(c[1].open, Decimal(11));
  EXPECT_EQ(c[1].high, Decimal(11));
  EXPECT_EQ(c[1].low, Decimal(8));
  // The stored high of 9 is raised to the close of 10. In the next candle the stored low of 11 is
  // lowered to the close of 9.
  EXPECT_EQ(c[2].high, Decimal(10));
  EXPECT_EQ(c[3].low, Decimal(9));
  EXPECT_EQ(c[3].index, 3);
}

TEST(AssetPriceChart, InitialWindowStartsAtTheFirstCandleOfTheLastThirtyDays) {
  std::vector<db::UnixTime> days;
  for (QDate d(2024, 1, 1); d <= QDate(2024, 3, 31); d = d.addDays(1)) {
    // Weekends are left out, so the window has to be found by date; counting back thirty candles
    // would give another start.
    if (d.dayOfWeek() <= 5) days.push_back(utcDay(d.year(), d.month(), d.day()));
  }
  const auto candles = candlesOn(days);
  const int start = initialVisibleStartIndex(candles);
  // 2024-03-31 is a Sunday, so the last candle is 29 March; the cutoff is 28 February.
  EXPECT_GE(candles[static_cast<std::size_t>(start)].day, db::UnixTime(candles.back().day.seconds() - 30 * 86'400));
  // Together with the check above this pins the exact start: candle start is on or after the
  // cutoff and the one before it is earlier. It needs a start above zero.
  EXPECT_LT(candles[static_cast<std::size_t>(start - 1)].day,
            db::UnixTime(candles.back().day.seconds() - 30 * 86'400));

  std::vector<db::UnixTime> every;
  for (QDate d(2024, 1, 1); d <= QDate(2024, 3, 31); d = d.addDays(1)) every.push_back(utcDay(d.year(), d.month(), d.day()));
  const auto daily = candlesOn(every);
  // The last day is 31 March, and thirty days back is 1 March, which is itself included.
  EXPECT_EQ(daily[static_cast<std::size_t>(initialVisibleStartIndex(daily))].day, utcDay(2024, 3, 1));

  std::vector<db::UnixTime> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back(utcDay(2024, 3, i));
  // All twenty days lie within the last thirty, so the window opens at the first candle.
  EXPECT_EQ(initialVisibleStartIndex(candlesOn(twenty)), 0);
}

TEST(AssetPriceChart, TradeBadgesLandOnTheirCandleDay) {
  // The 4th has no candle, so a trade of that day has to move on to the next one, the 5th.
  const auto candles = candlesOn({utcDay(2024, 1, 2), utcDay(2024, 1, 3), utcDay(2024, 1, 5)});
  const std::vector<db::ActivityRecord> trades{
      trade("buy", QDate(2024, 1, 4), 23),  // late evening local time stays the 4th
      trade("buy", QDate(2024, 1, 5), 0),
      trade("dividend", QDate(2024, 1, 5)),
      trade("sell", QDate(2024, 1, 10)),    // after the last candle, within 7 days
      trade("sell", QDate(2024, 1, 20)),    // 15 days after: none
      trade("buy", QDate(2023, 12, 25)),    // 8 days before the first: none
  };
  const auto markers = buildTradeMarkers(candles, trades);
  ASSERT_EQ(markers.size(), 2u);
  // The buys of the 4th and the 5th share candle 2 and become one marker with a count of 2. The
  // dividend adds none.
  EXPECT_EQ(markers[0], (TradeMarker{ActivityType::buy, 2, 2}));
  // The sell of the 10th has no later candle to go to, so it falls back to the last one, five days
  // earlier.
  EXPECT_EQ(markers[1], (TradeMarker{ActivityType::sell, 2, 1}));
  EXPECT_TRUE(buildTradeMarkers({}, trades).empty());
}

TEST(AssetPriceChart, ValueAxisFitPadsSixPercentAndWidensAFlatRange) {
  const std::vector<double> flat(5, 10.0);
  const auto fit = fitValueAxis(flat, flat, {-0.5, 4.5});
  ASSERT_TRUE(fit);
  // A flat 10 is first widened by one each way to 9 to 11; 6% of that height of 2 is 0.12, giving
  // 8.88 and 11.12.
  EXPECT_NEAR(fit->min, 8.88, 1e-9);
  EXPECT_NEAR(fit->max, 11.12, 1e-9);

  const std::vector<double> lows{1, 5, 6, 2};
  const std::vector<double> highs{2, 7, 8, 3};
  const auto part = fitValueAxis(lows, highs, {0.5, 2.5});  // indexes 1 and 2 only
  ASSERT_TRUE(part);
  // Lows 5 and 6 with highs 7 and 8 give a height of 3 and a padding of 0.18. The lower values at
  // indexes 0 and 3 must not pull the axis down.
  EXPECT_NEAR(part->min, 5 - 0.18, 1e-9);
  EXPECT_NEAR(part->max, 8 + 0.18, 1e-9);
  // No whole index lies between 1.2 and 1.8, so there is nothing to fit and no axis comes back.
  EXPECT_FALSE(fitValueAxis(lows, highs, {1.2, 1.8}));
  EXPECT_FALSE(fitValueAxis({}, {}, {0, 1}));
}

// The labels of a flat range around a large price must still differ from
// each other (three labels, printed with the decimals the step needs).
TEST(AssetPriceChart, ValueAxisLabelsTellTheirLinesApart) {
  struct Case {
    double price;
    int decimals;
  };
  for (const Case c : {Case{134400, 1}, Case{10, 1}, Case{0.5, 1}, Case{0, 1}}) {
    const std::vector<double> one{c.price};
    // The window 0 to 0 still takes in index 0, the only price.
    const auto fit = fitValueAxis(one, one, {0, 0});
    ASSERT_TRUE(fit);
    const int decimals = valueAxisDecimals(*fit);
    EXPECT_EQ(decimals, c.decimals) << c.price;
    std::set<QString> labels;
    for (int i = 0; i < kValueAxisTicks; ++i) {
      // Spreads the ticks evenly from min to max, as on the axis. For a price of 10 they are 8.88,
      // 10 and 11.12, printed as 8.9, 10.0 and 11.1.
      labels.insert(QString::number(fit->min + (fit->max - fit->min) * i / (kValueAxisTicks - 1), 'f', decimals));
    }
    // A set drops repeats, so a full count means that no two labels read the same.
    EXPECT_EQ(labels.size(), static_cast<std::size_t>(kValueAxisTicks)) << c.price;
  }
  // With three ticks the step here is 0.01. In the next case it is 50, and a range of no height
  // falls back to 0 decimals.
  EXPECT_EQ(valueAxisDecimals({10.00, 10.02}), 3);
  EXPECT_EQ(valueAxisDecimals({100, 200}), 0);
  EXPECT_EQ(valueAxisDecimals({5, 5}), 0);
}

TEST(AssetPriceChart, PointerIndexRoundsAndClamps) {
  struct Case {
    double x;
    std::optional<int> index;
  };
  // Five candles across 100 to 200 stand 25 apart, so the switch from 0 to 1 is at 112.5.
  // Positions outside the plot go to the nearest end.
  for (const Case& c : {Case{100, 0}, Case{50, 0}, Case{112.4, 0}, Case{112.6, 1}, Case{200, 4}, Case{999, 4}}) {
    EXPECT_EQ(pointerIndex(c.x, 100, 200, 5), c.index) << c.x;
  }
  // No index comes back for a single candle, for a right edge left of the left one, or for an edge
  // that is not a number.
  EXPECT_EQ(pointerIndex(150, 100, 200, 1), std::nullopt);
  EXPECT_EQ(pointerIndex(150, 200, 100, 5), std::nullopt);
  EXPECT_EQ(pointerIndex(150, std::nan(""), 100, 5), std::nullopt);
}

TEST(AssetPriceChart, StaleAfterMoreThanSevenWholeDays) {
  const db::UnixTime day = utcDay(2024, 1, 1);
  EXPECT_TRUE(isStaleQuote(day, db::UnixTime(day.seconds() + 8 * 86'400 + 3600)));
  // Seven whole days is the last age that still counts as fresh; the leftover hours are dropped.
  EXPECT_FALSE(isStaleQuote(day, db::UnixTime(day.seconds() + 7 * 86'400 + 23 * 3600)));
  EXPECT_FALSE(isStaleQuote(day, day));
}

TEST(AssetPriceChart, WindowPansAndZoomsInsideTheFullRange) {
  ChartWindow w(180);
  EXPECT_EQ(w.full(), (AxisRange{-0.5, 179.5}));
  w.setVisible({149.5, 179.5});
  // Pushing against an end leaves the window as it is and must not shrink it.
  w.pan(10);  // already at the end
  EXPECT_EQ(w.visible(), (AxisRange{149.5, 179.5}));
  w.pan(-20);
  EXPECT_EQ(w.visible(), (AxisRange{129.5, 159.5}));
  // The stop at the start also keeps the width of 30.
  w.pan(-1000);
  EXPECT_EQ(w.visible(), (AxisRange{-0.5, 29.5}));
  // Factors above 1 narrow the window, here down to the smallest width; the factor of 0.5 below
  // widens it until the full range stops it.
  for (int i = 0; i < 50; ++i) w.zoom(2, 10);
  EXPECT_NEAR(w.visible().max - w.visible().min, 1.8, 1e-9);  // a hundredth of 180
  for (int i = 0; i < 50; ++i) w.zoom(0.5, 10);
  EXPECT_EQ(w.visible(), w.full());
  // Zooming keeps the anchor where it was.
  w.zoom(4, 90);
  EXPECT_NEAR((90 - w.visible().min) / (w.visible().max - w.visible().min), (90 + 0.5) / 180, 1e-9);
}

}  // namespace
}  // namespace cindral::assets
