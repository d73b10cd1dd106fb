// Rows into kernel inputs: the accounting settings of the account meta, the
// text rules of each field and the FX pairs taken from quote rows.

#include <gtest/gtest.h>

#include "features/portfolio/data/kernel_input_mapper.h"

namespace cindral::portfolio {
namespace {

using kernel::KernelAccountKind;
using kernel::KernelTrackingMode;

// The currency is lower case on purpose: the account test expects "USD" back, so this default is
// what shows that the mapper normalises it. Without a meta the accounting method can come only
// from the column, here "fifo".
db::AccountRecord accountRow(std::string id, std::optional<std::string> meta = std::nullopt,
                             std::string method = "fifo") {
  db::AccountRecord r;
  r.id = std::move(id);
  r.name = "Account";
  r.type = "securities";
  r.currency = "usd";
  r.costBasisMethod = std::move(method);
  r.trackingMode = "transactions";
  r.metaJson = std::move(meta);
  return r;
}

// The kind "investment" and the padded " usd" are raw values the mapper must not hand on as they
// stand. The FX test relies on both: an "fx" row comes out with kind "fx" and currency "USD".
db::AssetRecord assetRow(std::string id, std::string symbol, std::string instrumentType = "equity") {
  db::AssetRecord r;
  r.id = std::move(id);
  r.symbol = std::move(symbol);
  r.name = r.symbol;
  r.kind = "investment";
  r.instrumentType = std::move(instrumentType);
  r.quoteCurrency = " usd";
  r.contractMultiplier = Decimal(1);
  return r;
}

db::QuoteRecord quoteRow(std::string assetId, std::int64_t day, const char* close) {
  db::QuoteRecord r;
  // The id is built before assetId is moved from on the next line; swapped, it could lose its
  // asset part. Days are seconds since the epoch, so ("p1", 100) gives the id "p1100".
  r.id = assetId + std::to_string(day);
  r.assetId = std::move(assetId);
  r.day = db::UnixTime(day);
  r.close = Decimal::parse(close);
  r.currency = "USD";
  r.source = "YAHOO";
  r.createdAt = db::UnixTime(day);
  return r;
}

// One row of the table: the stored meta and the column's method, then the issue text and the
// method expected. An issue does not void the method, so both are stated for each row.
struct AccountingCase {
  const char* meta;  // nullptr: no meta at all
  const char* column;
  std::optional<std::string> issue;
  CostBasisMethod method;
};

TEST(KernelInputMapper, AccountingSettingsOfTheMeta) {
  using M = CostBasisMethod;
  // The column is the fallback when the meta names no usable method, and an unknown column value
  // ends as fifo without an issue. Meta values are trimmed but a method's case counts: " lifo " is
  // accepted, " LIFO " is refused and quoted in the issue with its spaces. A method accepted
  // before a later issue stays: "hifo" with the strategy "x" reports the strategy and still yields
  // hifo over the column's fifo.
  const AccountingCase cases[] = {
      {nullptr, "lifo", std::nullopt, M::lifo},
      {"   ", "lifo", std::nullopt, M::lifo},
      {"[]", "lifo", "account meta 不是 JSON 对象", M::lifo},
      {"{", "lifo", "account meta JSON 无法解析", M::lifo},
      {R"({"accounting": 5})", "fifo", "accounting meta 不是对象", M::fifo},
      {R"({"accounting": null})", "hifo", std::nullopt, M::hifo},
      {"{}", "hifo", std::nullopt, M::hifo},
      {R"({"accounting": {"costBasisMethod": "wac"}})", "fifo", std::nullopt, M::wac},
      {R"({"accounting": {"costBasisMethod": "LIFO"}})", "hifo", "不支持的 cost basis method: LIFO", M::hifo},
      {R"({"accounting": {"costBasisMethod": " lifo "}})", "fifo", std::nullopt, M::lifo},
      {R"({"accounting": {"costBasisMethod": " LIFO "}})", "fifo", "不支持的 cost basis method:  LIFO ", M::fifo},
      {R"({"accounting": {"costBasisMethod": 3}})", "lifo", std::nullopt, M::lifo},
      {R"({"accounting": {"costBasisProfile": "Generic", "poolingScope": " ACCOUNT "}})", "fifo", std::nullopt, M::fifo},
      {R"({"accounting": {"costBasisProfile": "tax"}})", "fifo", "不支持的 cost basis profile: tax", M::fifo},
      {R"({"accounting": {"poolingScope": "portfolio"}})", "fifo", "不支持的 pooling scope: portfolio", M::fifo},
      {R"({"accounting": {"costBasisMethod": "hifo", "costBasisProfile": "generic", "lotSelectionStrategy": "x"}})",
       "fifo", "不支持的 lot selection strategy: x", M::hifo},
      // The first issue ends the evaluation.
      {R"({"accounting": {"costBasisProfile": "tax", "lotSelectionStrategy": "x"}})", "fifo",
       "不支持的 cost basis profile: tax", M::fifo},
      {R"({"accounting": {"lotSelectionStrategy": "  "}})", "nonsense", std::nullopt, M::fifo},
  };
  for (const AccountingCase& c : cases) {
    SCOPED_TRACE(c.meta ? c.meta : "(none)");
    // A null meta has to become nullopt here, as building a std::string from a null pointer is
    // undefined.
    auto row = accountRow("a", c.meta ? std::optional<std::string>(c.meta) : std::nullopt, c.column);
    const auto accounts = mapKernelAccounts({row});
    // An account with an issue is still mapped, not dropped; the issue travels with it.
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].accountingIssue, c.issue);
    EXPECT_EQ(accounts[0].costBasisMethod, c.method);
  }
}

TEST(KernelInputMapper, AccountKindsTrackingModesAndCurrencies) {
  auto cash = accountRow("c");
  cash.type = "cash";
  auto odd = accountRow("o");
  // An unknown type falls back to securities instead of failing. The tracking mode is trimmed and
  // matched without regard to case, unlike the method in the accounting meta.
  odd.type = "brokerage?";
  odd.trackingMode = " Holdings ";
  odd.isArchived = true;
  odd.groupName = "Family";
  const auto accounts = mapKernelAccounts({cash, odd});
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].kind, KernelAccountKind::cash);
  EXPECT_EQ(accounts[0].currency, "USD");
  EXPECT_EQ(accounts[0].trackingMode, KernelTrackingMode::transactions);
  EXPECT_EQ(accounts[1].kind, KernelAccountKind::securities);
  EXPECT_EQ(accounts[1].trackingMode, KernelTrackingMode::holdings);
  EXPECT_TRUE(accounts[1].isArchived);
  EXPECT_EQ(accounts[1].groupName, "Family");
}

TEST(KernelInputMapper, ActivitiesArePassedAsStored) {
  db::ActivityRecord r;
  r.id = "act";
  r.accountId = "a";
  r.assetId = "X";
  r.type = "Buy";
  r.subtype = "drip";
  r.status = "posted";
  r.activityDate = db::UnixTime(1'709'290'800);
  r.createdAt = db::UnixTime(5);
  r.updatedAt = db::UnixTime(6);
  r.quantity = Decimal::parse("1.50");
  // Kept with its spaces and lower case in the result, whereas account and asset currencies are
  // normalised.
  r.currency = " usd ";
  r.isExternal = std::nullopt;
  r.isUserModified = true;
  r.activityTypeOverride = "Sell";
  r.sourceGroupId = "g-0000-0000-0000-0000-0000-0000-0001";
  r.sourceSystem = "broker import of a long name";
  r.fxRate = Decimal::parse("7.1");
  const std::vector<db::ActivityRecord> rows{r};
  const auto out = mapKernelActivities(rows);
  // Rows given up map to the same activities, their texts moved.
  std::vector<db::ActivityRecord> given = rows;
  // `out` came from the const rows, so it is the reference the consuming call must equal.
  // std::move by itself empties nothing: the check after it holds that the mapper really takes the
  // rows.
  EXPECT_EQ(mapKernelActivities(std::move(given)), out);
  EXPECT_TRUE(given.empty());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].activityTypeOverride, "Sell");
  EXPECT_EQ(out[0].sourceGroupId, r.sourceGroupId);
  EXPECT_EQ(out[0].sourceSystem, r.sourceSystem);
  EXPECT_EQ(out[0].type, "Buy");
  EXPECT_EQ(out[0].subtype, "drip");
  EXPECT_EQ(out[0].status, "posted");
  EXPECT_EQ(out[0].currency, " usd ");
  EXPECT_EQ(out[0].quantity, Decimal::parse("1.5"));
  // An unset flag stays unset and does not become false.
  EXPECT_FALSE(out[0].isExternal.has_value());
  EXPECT_TRUE(out[0].isUserModified);
  EXPECT_EQ(out[0].activityDate, out[0].timestamp);
  // The time is marked as local, yet the instant is unchanged: 1'709'290'800 s become the same
  // number times 1'000'000 in microseconds.
  EXPECT_FALSE(out[0].activityDate.isUtc());
  EXPECT_EQ(out[0].activityDate.instantMicros(), 1'709'290'800LL * 1'000'000);
  EXPECT_EQ(out[0].updatedAt->instantMicros(), 6'000'000);
}

TEST(KernelInputMapper, FxRatesOnlyFromParsablePairAssets) {
  // Two of the five give a rate. "USD/CNY" and "usdcny" both parse; "USD-CNY" has a separator that
  // is not accepted, "EURUSD" is left out because its instrument type is "FX" and not "fx", and
  // AAPL is no pair.
  const std::vector<db::AssetRecord> assets = {assetRow("p1", "USD/CNY", "fx"), assetRow("p2", "usdcny", "fx"),
                                               assetRow("p3", "USD-CNY", "fx"), assetRow("p4", "EURUSD", "FX"),
                                               assetRow("eq", "AAPL")};
  const std::vector<db::QuoteRecord> quotes = {quoteRow("p1", 100, "7.1"), quoteRow("p2", 200, "7.2"),
                                               quoteRow("p3", 300, "7.3"), quoteRow("p4", 400, "1.1"),
                                               quoteRow("eq", 500, "180")};
  const auto rates = mapKernelFxRates(assets, quotes);
  ASSERT_EQ(rates.size(), 2u);
  EXPECT_EQ(rates[0].from, "USD");
  EXPECT_EQ(rates[0].to, "CNY");
  EXPECT_EQ(rates[0].rate, Decimal::parse("7.1"));
  EXPECT_EQ(rates[1].rate, Decimal::parse("7.2"));
  EXPECT_EQ(rates[1].source, "YAHOO");
  // Every quote still maps, those of pairs included.
  EXPECT_EQ(mapKernelQuotes(quotes).size(), 5u);
  EXPECT_EQ(mapKernelAssets(assets)[0].quoteCurrency, "USD");
  EXPECT_EQ(mapKernelAssets(assets)[0].kind, "fx");
  // An empty half and a third part are both refused, so no rate can arise with a missing or
  // ambiguous currency.
  EXPECT_FALSE(parseFxPairSymbol("USD/").has_value());
  EXPECT_FALSE(parseFxPairSymbol("A/B/C").has_value());
}

// The test runs with TZ=Europe/Berlin (UTC+1 in winter, +2 in summer).
TEST(KernelInputMapper, QuoteDaysAreTheDatesTheyWereStoredFor) {
  using kernel::KernelDate;
  struct Case {
    std::int64_t seconds;
    KernelDate day;
  };
  // The UTC date alone would be wrong for local midnights: 1704668400 is 23:00 UTC on 7 January
  // but 00:00 on the 8th in Berlin, and 1719784800 is 22:00 UTC on 30 June but already 1 July
  // there.
  const Case cases[] = {
      {1704672000, KernelDate::fromCivil(2024, 1, 8)},   // midnight UTC: synchronised close
      {1704668400, KernelDate::fromCivil(2024, 1, 8)},   // local midnight: saved by the user
      {1719784800, KernelDate::fromCivil(2024, 7, 1)},   // local midnight in summer time
      {1704711600, KernelDate::fromCivil(2024, 1, 8)},   // 11:00 UTC, noon local
      {1704756600, KernelDate::fromCivil(2024, 1, 9)},   // 23:30 UTC is 00:30 of the next local day
      {-86400, KernelDate::fromCivil(1969, 12, 31)},     // before the epoch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // The same day is asked of the helper, the quote and the FX rate, so a price and a rate stored
    // at one moment cannot land on different days.
    EXPECT_EQ(kernelQuoteDayOf(db::UnixTime(c.seconds)).date(), c.day);
    const std::vector<db::QuoteRecord> rows = {quoteRow("p", c.seconds, "7.1")};
    EXPECT_EQ(mapKernelQuotes(rows)[0].day.date(), c.day);
    EXPECT_EQ(mapKernelFxRates({assetRow("p", "USD/CNY", "fx")}, rows)[0].day.date(), c.day);
  }
}

TEST(KernelInputMapper, PolicyTakesTheLocalCalendarDate) {
  const auto late = kernel::KernelTime::localWall(2024, 3, 5, 23, 59);
  // The base currency is trimmed and upper-cased. The time zone is "UTC" when left out and is
  // otherwise passed through as given.
  const auto p = mapKernelPolicy(late, " eur ");
  EXPECT_EQ(p.baseCurrency, "EUR");
  EXPECT_EQ(p.asOf, kernel::KernelDate::fromCivil(2024, 3, 5));
  EXPECT_EQ(p.timezone, "UTC");
  EXPECT_EQ(mapKernelPolicy(late, "USD", "Asia/Shanghai").timezone, "Asia/Shanghai");
}

TEST(KernelInputMapper, EmptyInputsAndFactsWithoutActivities) {
  EXPECT_TRUE(mapKernelAccounts({}).empty());
  EXPECT_TRUE(mapKernelActivities({}).empty());
  EXPECT_TRUE(mapKernelFxRates({}, {}).empty());
  // The activities are left out of the call and must come out empty. The quote's 1'709'600'000 is
  // 00:53:20 UTC on 5 March 2024, the same date as the time passed in.
  const auto facts = buildKernelFacts({accountRow("a")}, kernel::KernelTime::localWall(2024, 3, 5), {assetRow("X", "X")},
                                      "USD", {quoteRow("X", 1'709'600'000, "10")}, "UTC");
  EXPECT_TRUE(facts.activities.empty());
  EXPECT_EQ(facts.accounts.size(), 1u);
  EXPECT_EQ(facts.quotes.size(), 1u);
}

}  // namespace
}  // namespace cindral::portfolio
