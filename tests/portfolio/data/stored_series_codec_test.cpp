// The compact stored form of a valuation series against what the rows it
// stands for read back as: every decimal with the coefficient and scale its
// stored text parses to, statuses and currencies as written.

#include <gtest/gtest.h>

#include "core/database/converters/decimal_text_converter.h"
#include "features/portfolio/domain/kernel/kernel_time.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "portfolio/data/projection_repository.h"
#include "portfolio/data/stored_series_codec.h"

namespace cindral::projection {
namespace {

using db::DailyAccountValuationRecordsCompanion;
using db::UnixTime;
using kernel::DailyValuation;
using kernel::KernelDate;

// Encodes valuation rows into the compact text, decodes them again, and holds each decoded day
// against the same row taken through the decimal text converter and buildStoredSeries. rowWith
// makes a row from one decimal, readBack turns that row into the expected day, and
// expectSameDecimals compares the two down to scale and text. The second test rebuilds a stored
// text from an earlier one plus new rows and expects identical bytes. kDays gives the decoder the
// local date for a stored count of seconds.
const StoredDayReader kDays = [](std::int64_t seconds) { return localDateOf(UnixTime(seconds)); };

// One decimal fills several columns in different forms: 0.5 gives a cash balance and an inflow of
// 0.5, a total of -0.5 and a base market value of 1.5. Figures not set here keep their defaults.
DailyAccountValuationRecordsCompanion rowWith(std::int64_t seconds, const Decimal& value, const char* status = "complete") {
  DailyValuation v;
  v.scope = "acct";
  v.date = localDateOf(UnixTime(seconds));
  v.currency = "EUR";
  v.fxRateToBase = Decimal::parse("1.0850000000");
  v.cashBalance = value;
  v.totalValue = -value;
  v.investmentMarketValueBase = value * Decimal(3);
  v.flow = kernel::DailyFlow{value, std::nullopt, kernel::FlowSource::cashAmount};
  auto row = valuationRow(v, "USD", UnixTime(1));
  // The status is written over the finished row as text, because the enum in the domain value
  // cannot carry an arbitrary word such as "unheard-of".
  row.valueStatus = std::string(status);
  return row;
}

// The valuation of a row as the row read back gives it.
DailyValuation readBack(const DailyAccountValuationRecordsCompanion& row) {
  db::DailyAccountValuationRecord r;
  r.accountId = row.accountId.value();
  r.date = row.date.value();
  r.accountCurrency = row.accountCurrency.value();
  r.baseCurrency = row.baseCurrency.value();
  // Each decimal goes to its SQL text and back, so the expected scale is the one that parsing the
  // text gives. A column the row leaves unset reads as a default Decimal.
  auto text = [](const db::ColumnValue<Decimal>& c) {
    return db::DecimalTextConverter::fromSql(db::DecimalTextConverter::toSql(c.hasValue() ? c.value() : Decimal()));
  };
  r.fxRateToBase = text(row.fxRateToBase);
  r.cashBalance = text(row.cashBalance);
  r.liabilityBalance = text(row.liabilityBalance);
  r.investmentMarketValue = text(row.investmentMarketValue);
  r.totalValue = text(row.totalValue);
  r.costBasis = text(row.costBasis);
  r.bookBasis = text(row.bookBasis);
  r.netContribution = text(row.netContribution);
  r.cashBalanceBase = text(row.cashBalanceBase);
  r.liabilityBalanceBase = text(row.liabilityBalanceBase);
  r.investmentMarketValueBase = text(row.investmentMarketValueBase);
  r.totalValueBase = text(row.totalValueBase);
  r.costBasisBase = text(row.costBasisBase);
  r.bookBasisBase = text(row.bookBasisBase);
  r.netContributionBase = text(row.netContributionBase);
  r.performanceEligibleValueBase = text(row.performanceEligibleValueBase);
  r.valueStatus = row.valueStatus.value();
  r.basisStatus = row.basisStatus.value();
  r.inflowBase = text(row.inflowBase);
  r.outflowBase = text(row.outflowBase);
  r.flowSource = row.flowSource.value();
  // One record makes one account with one day, so the first entries are the whole result; at()
  // throws if the builder gave none.
  const auto [accounts, portfolio] = buildStoredSeries({r});
  return accounts.at(0).second.valuations.at(0);
}

// Decimal == compares values; the scale and the text must agree as well.
void expectSameDecimals(const DailyValuation& a, const DailyValuation& b, const std::string& why) {
  for (const auto member : {&DailyValuation::fxRateToBase, &DailyValuation::cashBalance, &DailyValuation::totalValue,
                            &DailyValuation::investmentMarketValueBase, &DailyValuation::costBasis}) {
    EXPECT_EQ((a.*member).scale(), (b.*member).scale()) << why;
    EXPECT_EQ((a.*member).toString(), (b.*member).toString()) << why;
  }
  // The inflow is dereferenced without a check, so days compared here must carry one, as rowWith
  // sets it.
  EXPECT_EQ(a.flow.inflow->scale(), b.flow.inflow->scale()) << why;
  EXPECT_TRUE(a == b) << why;
}

TEST(StoredSeriesCodec, ReadsBackAsTheRowsTextsDo) {
  const std::int64_t first = storedDay(KernelDate::fromCivil(2024, 3, 1)).seconds();
  const std::vector<std::string> values = {
      "0", "1", "-1", "0.5", "-0.00000001", "0.000000005", "123.45000000", "1000000", "868330.25",
      "99999999999.99999999", "-92233720368547.75807", "12345678901234567890.123", "1e-9", "3.000000000049"};
  StoredSeriesEncoder encoder;
  std::vector<DailyAccountValuationRecordsCompanion> rows;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The status follows the index: 0 is partialUnpriced, 1 the unknown word, 2 complete, then
    // again from 3. What the unknown word should decode to comes from readBack, not from a
    // constant here.
    rows.push_back(rowWith(first + static_cast<std::int64_t>(i) * 86400, Decimal::parse(values[i]),
                           i % 3 == 0 ? "partialUnpriced" : i % 3 == 1 ? "unheard-of" : "complete"));
    encoder.add(rows.back());
  }
  const std::string stored = encoder.finish();
  // Fourteen values on consecutive days give a shape of 14 rows, the last one 13 * 86400 seconds
  // after the first.
  ASSERT_EQ(storedSeriesShape(stored),
            (StoredSeriesShape{values.size(), first, first + static_cast<std::int64_t>(values.size() - 1) * 86400}));
  std::vector<DailyValuation> out;
  StoredSeriesHead head;
  ASSERT_TRUE(appendStoredSeries(stored, "acct", kDays, out, head));
  EXPECT_EQ(head.accountCurrency, "EUR");
  EXPECT_EQ(head.baseCurrency, "USD");
  ASSERT_EQ(out.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) expectSameDecimals(out[i], readBack(rows[i]), values[i]);
  // The days hold one text of the account id and one of the currency.
  for (const DailyValuation& v : out) {
    EXPECT_EQ(v.scope, "acct");
    EXPECT_TRUE(v.scope.sharesWith(out.front().scope));
    EXPECT_TRUE(v.currency.sharesWith(out.front().currency));
  }

  // Appending keeps what is there; a damaged or cut text adds nothing.
  ASSERT_TRUE(appendStoredSeries(stored, "acct", kDays, out, head));
  EXPECT_EQ(out.size(), 2 * values.size());
  // These lack the last byte, carry one too many, start with four other characters at the same
  // length, or are empty.
  for (const std::string& bad : {stored.substr(0, stored.size() - 1), stored + "x", std::string("CSS2") + stored.substr(4),
                                 std::string()}) {
    std::vector<DailyValuation> none;
    EXPECT_FALSE(appendStoredSeries(bad, "acct", kDays, none, head));
    EXPECT_TRUE(none.empty());
  }
}

TEST(StoredSeriesCodec, KeepsTheDaysBeforeACut) {
  const std::int64_t first = storedDay(KernelDate::fromCivil(2024, 3, 1)).seconds();
  StoredSeriesEncoder whole;
  std::vector<DailyAccountValuationRecordsCompanion> rows;
  for (int i = 0; i < 5; ++i) {
    rows.push_back(rowWith(first + i * 86400, Decimal(i * 10), i == 2 ? "unavailable" : "complete"));
    // The currency changes exactly at the later cut, and the day before it has another status, so
    // the splice must carry on correctly from both.
    rows.back().accountCurrency = std::string(i < 3 ? "EUR" : "GBP");
    whole.add(rows.back());
  }
  // The first three days from the earlier form, the rest as new rows: the
  // same bytes as writing all five.
  StoredSeriesEncoder spliced;
  // The cut is exclusive: days 0, 1 and 2 lie before it and are kept, day 3 is not. finish() is
  // called on this encoder again below, so it must leave the encoder's rows in place.
  ASSERT_TRUE(spliced.addStoredBefore(whole.finish(), first + 3 * 86400));
  EXPECT_EQ(spliced.rows(), 3u);
  spliced.add(rows[3]);
  spliced.add(rows[4]);
  EXPECT_EQ(spliced.finish(), whole.finish());
  StoredSeriesEncoder none;
  EXPECT_FALSE(none.addStoredBefore("no form", first));
  // A cut at the first day succeeds with nothing to keep, unlike a text that is not in the stored
  // form. The zero rows below hold after both calls.
  EXPECT_TRUE(none.addStoredBefore(whole.finish(), first));
  EXPECT_EQ(none.rows(), 0u);
}

}  // namespace
}  // namespace cindral::projection
